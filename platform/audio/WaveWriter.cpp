/*
 * Writes a PCM wave file whose 58-byte header is kept in step with the samples already on disk.
 * waveHeader builds a whole header for a format and a data length. create truncates the file and
 * writes the header of an empty wave. append writes the samples after the header and the earlier
 * data, then patches the RIFF, fact and data size fields from a freshly built header. Every write
 * goes through writeAt at an explicit offset, and a failing call leaves its errno in error_.
 */
#include "WaveWriter.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace zelan::audio {

namespace {

// Little-endian, low byte first: 0x1234 is stored as 34 12; only the low 16 bits of v are written.
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

} // namespace

std::array<std::uint8_t, kWaveHeaderSize> waveHeader(const PcmFormat& format,
                                                     std::uint32_t dataBytes, FactCount fact) {
    std::array<std::uint8_t, kWaveHeaderSize> h{};
    std::uint8_t* p = h.data();
    std::memcpy(p, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: 50 + dataBytes, so 32000 data bytes
    // give 32050.
    put32(p + 4, std::uint32_t(kWaveHeaderSize - 8) + dataBytes);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    put32(p + 16, 18);
    put16(p + 20, 1);
    put16(p + 22, std::uint32_t(format.channels));
    put32(p + 24, std::uint32_t(format.sampleRate));
    put32(p + 28, std::uint32_t(format.bytesPerSecond()));
    put16(p + 32, std::uint32_t(format.blockAlign()));
    put16(p + 34, std::uint32_t(format.bitsPerSample));
    put16(p + 36, 0);
    std::memcpy(p + 38, "fact", 4);
    put32(p + 42, 4);
    // With 16-bit stereo and 32000 data bytes, Samples divides by 2 giving 16000 and Frames
    // divides by 4 giving 8000.
    const int unit = fact == FactCount::Frames ? format.blockAlign() : format.bytesPerSample();
    // A format with a zero width would otherwise divide by zero.
    const int width = unit > 0 ? unit : 1;
    put32(p + 46, dataBytes / std::uint32_t(width));
    std::memcpy(p + 50, "data", 4);
    put32(p + 54, dataBytes);
    return h;
}

WaveWriter::~WaveWriter() {
    close();
}

bool WaveWriter::create(const std::string& path, const PcmFormat& format) {
    close();
    format_ = format;
    dataBytes_ = 0;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    const auto header = waveHeader(format_, 0);
    // On failure error_ already holds writeAt's errno; close does not clear it.
    if (!writeAt(header.data(), header.size(), 0)) {
        close();
        return false;
    }
    error_ = 0;
    return true;
}

bool WaveWriter::append(const void* data, std::size_t size) {
    if (fd_ < 0)
        return false;
    if (size == 0)
        return true;
    // dataBytes_ grows only after the samples are written, so a failed write leaves both the count
    // and the header as they were.
    if (!writeAt(data, size, kWaveHeaderSize + std::uint64_t(dataBytes_)))
        return false;
    dataBytes_ += std::uint32_t(size);
    // The samples first, then the sizes: the header never claims more than is there.
    const auto header = waveHeader(format_, dataBytes_);
    return writeAt(header.data() + 4, 4, 4) && writeAt(header.data() + 46, 4, 46) &&
           writeAt(header.data() + 54, 4, 54);
}

void WaveWriter::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool WaveWriter::writeAt(const void* data, std::size_t size, std::uint64_t offset) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // pwrite does not move the file offset, and a short write is continued from where it
        // stopped.
        ssize_t n = ::pwrite(fd_, p, size, off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error_ = errno;
            return false;
        }
        p += n;
        size -= std::size_t(n);
        offset += std::uint64_t(n);
    }
    return true;
}

} // namespace zelan::audio
