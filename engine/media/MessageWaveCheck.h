#pragma once
// The check of a chosen message wave: the line driver plays only PCM, mono,
// 16000 samples per second, 16 bits.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zelan {

struct LanguageTexts;

inline constexpr std::uint16_t kWaveFormatPcm = 1;
// The extensible form: the encoding is named by the subformat's GUID, not the tag.
inline constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;
inline constexpr std::uint32_t kMessageSampleRate = 16000;
inline constexpr std::uint16_t kMessageBits = 16;
inline constexpr std::uint16_t kMessageChannels = 1;

// The first 18 bytes of the "fmt " chunk; all zero where nothing could be read.
struct TWaveFormatBlock {
    std::uint16_t FormatTag = 0;
    std::uint16_t Channels = 0;
    std::uint32_t SamplesPerSec = 0;
    std::uint32_t AvgBytesPerSec = 0;
    std::uint16_t BlockAlign = 0;
    std::uint16_t BitsPerSample = 0;
    std::uint16_t ExtraSize = 0;
    // Of the extensible form: the tag its subformat GUID stands for (1 for PCM); 0 when
    // the GUID is of no tag or the form is another.
    std::uint16_t SubFormat = 0;
};

// Room for the extensible form's block: the 18 bytes and 22 more.
inline constexpr std::size_t kWaveFormatExtensibleSize = 40;

// The block from the start of a "fmt " chunk: raw holds `size` bytes, at least 18; the
// subformat is read when they hold the extensible form's.
TWaveFormatBlock DecodeWaveFormat(const unsigned char* raw, std::size_t size = 18);

// Reads "RIFF\fmt " of the file; any failure leaves the rest of the block zero.
TWaveFormatBlock ReadWaveFormat(const std::string& path);

// The encoding: the tag, or for the extensible form the tag of its subformat.
std::uint16_t WaveEncoding(const TWaveFormatBlock& format);
// Linear PCM, in the plain or the extensible form.
bool IsPcmFormat(const TWaveFormatBlock& format);

// PCM, one channel, 16000 Hz, 16 bits.
bool IsMessageWaveFormat(const TWaveFormatBlock& format);

// "Моно", "Стерео", ... for a channel count.
std::string ChannelCountName(int channels, const LanguageTexts& t);

// The warning shown for a refused file: with the file's own format when one was
// read, else the generic text ending in the required format.
std::string WaveFormatWarning(const TWaveFormatBlock& format, const LanguageTexts& t);

// Empty when the file is a message the line driver can play: the format above and a
// "data" chunk that holds sound and lies wholly in the file (the sizes its headers
// claim included). Else the warning to show: the format warning, or what is damaged.
std::string MessageWaveError(const std::string& path, const LanguageTexts& t);

} // namespace zelan
