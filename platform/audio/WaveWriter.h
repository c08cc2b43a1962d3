#pragma once
// Recorded waves: a 58-byte header (RIFF, an 18-byte "fmt " chunk, a "fact" chunk with
// the sample count, "data") and the samples. The header always matches the samples
// written so far, so that a reader sees a whole wave at any moment.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "AudioFormat.h"

namespace zelan::audio {

inline constexpr std::size_t kWaveHeaderSize = 58;

// What the "fact" chunk counts: single samples (the voice messages), or frames of one
// sample per channel (the board test's recordings, whose readers divide by the block).
enum class FactCount { Samples, Frames };

std::array<std::uint8_t, kWaveHeaderSize>
waveHeader(const PcmFormat& format, std::uint32_t dataBytes, FactCount fact = FactCount::Samples);

class WaveWriter {
public:
    WaveWriter() = default;
    ~WaveWriter();
    WaveWriter(const WaveWriter&) = delete;
    WaveWriter& operator=(const WaveWriter&) = delete;

    // Creates the file anew with the header of an empty wave; false with errno kept.
    bool create(const std::string& path, const PcmFormat& format);
    // Appends samples, then brings the header's sizes up to date.
    bool append(const void* data, std::size_t size);
    void close();

    bool isOpen() const { return fd_ >= 0; }
    std::uint32_t dataBytes() const { return dataBytes_; }
    int error() const { return error_; }

private:
    bool writeAt(const void* data, std::size_t size, std::uint64_t offset);

    int fd_ = -1;
    PcmFormat format_{};
    std::uint32_t dataBytes_ = 0;
    int error_ = 0;
};

} // namespace zelan::audio
