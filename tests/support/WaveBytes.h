#pragma once
// Little-endian fields and RIFF chunks built and read byte by byte: the tests of the
// wave readers and writers and of the fixed-layout records share one copy.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zelan::testing {

inline std::string le16(unsigned v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF)};
}

inline std::string le32(std::uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}

inline std::uint16_t readLe16(const std::string& d, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) |
                                      static_cast<unsigned char>(d[at + 1]) << 8);
}

inline std::uint32_t readLe32(const std::string& d, std::size_t at) {
    return readLe16(d, at) | std::uint32_t(readLe16(d, at + 2)) << 16;
}

// One chunk: id, declared size (the data's length unless given), data, and the pad byte
// RIFF puts after odd-sized data.
inline std::string riffChunk(const std::string& id, const std::string& data, long declared = -1) {
    std::string s = id + le32(declared < 0 ? std::uint32_t(data.size()) : std::uint32_t(declared));
    s += data;
    if (data.size() % 2)
        s += '\0';
    return s;
}

// The 18-byte format block (cbSize 0); the average rate follows from the format unless given.
inline std::string waveFormat(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits,
                              long avg = -1) {
    const unsigned align = channels * bits / 8;
    return le16(tag) + le16(channels) + le32(rate) +
           le32(avg < 0 ? rate * align : std::uint32_t(avg)) + le16(align) + le16(bits) + le16(0);
}

// The 40-byte extensible format block (tag 0xFFFE); `subformat` is the tag its GUID names.
inline std::string extensibleFormat(unsigned channels, std::uint32_t rate, unsigned bits,
                                    std::uint32_t subformat = 1) {
    const unsigned align = channels * bits / 8;
    return le16(0xFFFE) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) +
           le16(bits) + le16(22) + le16(bits) + le32(channels == 1 ? 4 : 3) + le32(subformat) +
           std::string("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
}

// A wave of the given format holding four zero bytes of data.
inline std::string minimalWave(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits) {
    return riffChunk("RIFF", "WAVE" + riffChunk("fmt ", waveFormat(tag, channels, rate, bits)) +
                                 riffChunk("data", std::string(4, '\0')));
}

} // namespace zelan::testing
