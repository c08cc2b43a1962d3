#pragma once
// Linear PCM as the sound devices and wave files take it.
#include <cstdint>

namespace zelan::audio {

struct PcmFormat {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;

    int bytesPerSample() const { return bitsPerSample / 8; }
    int blockAlign() const { return channels * bytesPerSample(); }
    int bytesPerSecond() const { return sampleRate * blockAlign(); }
    // What a device can be opened with: 8- or 16-bit, 1 or 2 channels, a sane rate.
    bool playable() const {
        return sampleRate >= 1000 && sampleRate <= 192000 && (channels == 1 || channels == 2) &&
               (bitsPerSample == 8 || bitsPerSample == 16);
    }
    friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

// The voice message format: mono, 16000 samples a second, 16 bits.
inline constexpr PcmFormat kMessageFormat{16000, 1, 16};

} // namespace zelan::audio
