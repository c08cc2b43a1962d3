#include "MessageWaveCheck.h"

#include "RiffExplorer.h"
#include "texts/LanguageTexts.h"
#include "texts/RussianCounts.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace zelan {

namespace {

std::uint16_t le16(const unsigned char* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

std::string formatPart(std::uint32_t rate, int bits, const std::string& channels) {
    return "(" + std::to_string(rate) + "Hz, " + std::to_string(bits) + "bit, " + channels + ")";
}

// What an operator knows an encoding by; a tag number would tell nobody anything.
std::string encodingName(std::uint16_t tag) {
    switch (tag) {
    case 2:
        return "MS ADPCM";
    case 3:
        return "IEEE float";
    case 6:
        return "A-law";
    case 7:
        return "µ-law";
    case 0x11:
        return "IMA ADPCM";
    case 0x31:
        return "GSM 6.10";
    case 0x50:
        return "MPEG";
    case 0x55:
        return "MP3";
    default:
        return "не PCM";
    }
}

// The GUID of a subformat after its first four bytes (the tag): the base all the
// tag-named subformats share.
constexpr unsigned char kSubFormatBase[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                              0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

} // namespace

TWaveFormatBlock ReadWaveFormat(const std::string& path) {
    unsigned char raw[kWaveFormatExtensibleSize] = {};
    std::int64_t got = 0;
    try {
        TRiffExplorer riff(path);
        riff.Descend("RIFF\\fmt");
        got = riff.Read(raw, sizeof raw);
    } catch (const TMMIOError&) {
        // Whatever was read stays; the rest of the block is zero.
    }
    return DecodeWaveFormat(raw, std::size_t(std::max<std::int64_t>(got, 18)));
}

TWaveFormatBlock DecodeWaveFormat(const unsigned char* raw, std::size_t size) {
    TWaveFormatBlock f;
    f.FormatTag = le16(raw);
    f.Channels = le16(raw + 2);
    f.SamplesPerSec = le32(raw + 4);
    f.AvgBytesPerSec = le32(raw + 8);
    f.BlockAlign = le16(raw + 12);
    f.BitsPerSample = le16(raw + 14);
    f.ExtraSize = le16(raw + 16);
    if (f.FormatTag == kWaveFormatExtensible && size >= kWaveFormatExtensibleSize &&
        f.ExtraSize >= 22 &&
        std::equal(std::begin(kSubFormatBase), std::end(kSubFormatBase), raw + 28) &&
        le32(raw + 24) <= 0xFFFF)
        f.SubFormat = le16(raw + 24);
    return f;
}

std::uint16_t WaveEncoding(const TWaveFormatBlock& f) {
    return f.FormatTag == kWaveFormatExtensible ? f.SubFormat : f.FormatTag;
}

bool IsPcmFormat(const TWaveFormatBlock& f) {
    return WaveEncoding(f) == kWaveFormatPcm;
}

bool IsMessageWaveFormat(const TWaveFormatBlock& f) {
    return IsPcmFormat(f) && f.Channels == kMessageChannels &&
           f.SamplesPerSec == kMessageSampleRate && f.BitsPerSample == kMessageBits;
}

std::string ChannelCountName(int channels, const LanguageTexts& t) {
    switch (channels) {
    case 0:
        return "NULL";
    case 1:
        return t.zelan.textMono;
    case 2:
        return t.zelan.textStereo;
    case 3:
        return t.zelan.textTrio;
    case 4:
        return t.zelan.textQuadro;
    case 5:
        return t.zelan.textSystem50;
    case 6:
        return t.zelan.textSystem51;
    case 7:
    case 8:
        return "DolbySurround";
    default:
        return channels < 0 ? "NULL" : t.zelan.textManyChannels;
    }
}

std::string WaveFormatWarning(const TWaveFormatBlock& f, const LanguageTexts& t) {
    const auto& z = t.zelan;
    if (f.FormatTag == 0) {
        return z.textFileFormat + " " + z.textCannotBeUsed + " (" +
               std::to_string(kMessageSampleRate) + "Hz, " + std::to_string(kMessageBits) +
               "bit, " + std::to_string(kMessageChannels) + " " + z.textChannel + ") Wav";
    }
    std::string have = ChannelCountName(f.Channels, t);
    std::string want = ChannelCountName(kMessageChannels, t);
    // A file that differs only in its encoding would otherwise read as the same format twice.
    if (!IsPcmFormat(f)) {
        have += ", " + encodingName(WaveEncoding(f));
        want += ", PCM";
    }
    return z.textFileFormat + " " + formatPart(f.SamplesPerSec, f.BitsPerSample, have) + " " +
           z.textCannotBeUsed + " " + formatPart(kMessageSampleRate, kMessageBits, want);
}

namespace {

// The size field of the chunk header that ends where a chunk's data starts.
std::uint64_t declaredSize(const std::string& path, std::uint64_t dataOffset) {
    std::ifstream in(path, std::ios::binary);
    unsigned char raw[4] = {};
    if (dataOffset < 4 || !in.seekg(static_cast<std::streamoff>(dataOffset - 4)) ||
        !in.read(reinterpret_cast<char*>(raw), 4))
        return 0;
    return le32(raw);
}

// A RIFF header whose size field is 0: the reader finds nothing inside it.
bool riffSizeZero(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[12] = {};
    return in.read(reinterpret_cast<char*>(head), sizeof head) &&
           std::equal(head, head + 4, "RIFF") && le32(head + 4) == 0 &&
           std::equal(head + 8, head + 12, "WAVE");
}

} // namespace

std::string MessageWaveError(const std::string& path, const LanguageTexts& t) {
    const std::string damaged = "Файл сообщения повреждён: ";
    // Said before the format: the format block cannot be reached through such a header.
    if (riffSizeZero(path))
        return damaged + "размер в заголовке RIFF равен 0";
    const TWaveFormatBlock format = ReadWaveFormat(path);
    if (!IsMessageWaveFormat(format))
        return WaveFormatWarning(format, t);
    std::error_code ec;
    const std::uint64_t fileSize = std::filesystem::file_size(path, ec);
    if (ec)
        return damaged + "файл не читается";
    try {
        TRiffExplorer riff(path);
        riff.Descend("RIFF");
        if (declaredSize(path, riff.Chunk().dwDataOffset) + 8 > fileSize)
            return damaged + "заголовок RIFF длиннее файла";
        riff.Descend("RIFF\\data");
        const TMMCKInfo data = riff.Chunk();
        const std::uint64_t declared = declaredSize(path, data.dwDataOffset);
        // A size of 0 (left by a recorder that streams) means the sound runs to the end
        // of the file, as the player plays it.
        if (declared == 0 && data.dwDataOffset >= fileSize)
            return damaged + "нет звука";
        if (data.dwDataOffset + declared > fileSize)
            return damaged + "блок звука (" + RussianCount(declared, "байт", "байта", "байт") +
                   ") длиннее файла";
    } catch (const TMMIOError&) {
        return damaged + "нет блока звука";
    }
    return {};
}

} // namespace zelan
