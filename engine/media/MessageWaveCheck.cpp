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

// Sizes a streaming writer leaves before it knows the length: the chunk runs to the end
// of the file.
bool toFileEnd(std::uint64_t size) {
    return size == 0 || size == 0xFFFFFFFF || size == 0x7FFFFFFF;
}

// The stated RIFF size of a recording cut off before its recorder wrote the sizes: the
// RIFF chunk, as stated, ends before the "data" chunk that the file holds after it
// (RIFF sizes of 4, 20 or 28 with the sound after them). 0 when the file is no such one.
std::uint32_t cutOffRiffSize(const std::string& path, std::uint64_t fileSize) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[12] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) ||
        !std::equal(head, head + 4, "RIFF") || !std::equal(head + 8, head + 12, "WAVE"))
        return 0;
    const std::uint32_t stated = le32(head + 4);
    if (toFileEnd(stated))
        return 0;
    // The chunks as the file lays them out, whatever the RIFF header says.
    for (std::uint64_t at = 12; at + 8 <= fileSize;) {
        unsigned char chunk[8] = {};
        if (!in.seekg(static_cast<std::streamoff>(at)) ||
            !in.read(reinterpret_cast<char*>(chunk), sizeof chunk))
            return 0;
        if (std::equal(chunk, chunk + 4, "data"))
            return std::uint64_t(stated) + 8 < at + 8 ? stated : 0;
        const std::uint64_t size = le32(chunk + 4);
        at += 8 + size + (size & 1);
    }
    return 0;
}

} // namespace

std::string MessageWaveError(const std::string& path, const LanguageTexts& t) {
    const std::string damaged = "Файл сообщения повреждён: ";
    // Said before the format: the format block cannot be reached through such a header.
    if (riffSizeZero(path))
        return damaged + "размер в заголовке RIFF равен 0";
    std::error_code ec;
    const std::uint64_t fileSize = std::filesystem::file_size(path, ec);
    if (ec)
        return damaged + "файл не читается";
    // Said before the format too: the format block may lie past the stated end.
    if (const std::uint32_t cut = cutOffRiffSize(path, fileSize))
        return damaged + "запись оборвана: размер в заголовке RIFF (" +
               RussianCount(cut, "байт", "байта", "байт") + ") не доходит до блока звука";
    const TWaveFormatBlock format = ReadWaveFormat(path);
    if (!IsMessageWaveFormat(format))
        return WaveFormatWarning(format, t);
    // The player times and plays the sound by these: a file that states others would be
    // accepted here and then not played.
    const std::uint32_t byteRate = kMessageSampleRate * kMessageChannels * kMessageBits / 8;
    const std::uint16_t blockAlign = kMessageChannels * kMessageBits / 8;
    if (format.AvgBytesPerSec != byteRate)
        return damaged + "в заголовке формата " +
               RussianCount(format.AvgBytesPerSec, "байт", "байта", "байт") +
               " в секунду, а у этого формата их " + std::to_string(byteRate);
    if (format.BlockAlign != blockAlign)
        return damaged + "в заголовке формата отсчёт занимает " +
               RussianCount(format.BlockAlign, "байт", "байта", "байт") + ", а у этого формата " +
               RussianCount(blockAlign, "байт", "байта", "байт");
    try {
        TRiffExplorer riff(path);
        riff.Descend("RIFF");
        const std::uint64_t riffSize = declaredSize(path, riff.Chunk().dwDataOffset);
        if (!toFileEnd(riffSize) && riffSize + 8 > fileSize)
            return damaged + "заголовок RIFF длиннее файла";
        riff.Descend("RIFF\\data");
        const TMMCKInfo data = riff.Chunk();
        const std::uint64_t declared = declaredSize(path, data.dwDataOffset);
        // A size of 0 or a streaming placeholder means the sound runs to the end of the
        // file, as the player plays it.
        const bool toEnd = toFileEnd(declared);
        if (toEnd && data.dwDataOffset >= fileSize)
            return damaged + "нет звука";
        if (!toEnd && data.dwDataOffset + declared > fileSize)
            return damaged + "блок звука (" + RussianCount(declared, "байт", "байта", "байт") +
                   ") длиннее файла";
        const std::uint64_t sound = toEnd ? fileSize - data.dwDataOffset : declared;
        if (sound < blockAlign)
            return damaged + "в блоке звука " + RussianCount(sound, "байт", "байта", "байт") +
                   ", меньше одного отсчёта";
    } catch (const TMMIOError&) {
        return damaged + "нет блока звука";
    }
    return {};
}

} // namespace zelan
