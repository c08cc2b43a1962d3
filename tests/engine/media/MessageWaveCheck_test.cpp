/*
 * Tests the message-wave check. ReadWaveFormat reads a file's format block, and
 * IsMessageWaveFormat decides whether the message can use it. WaveFormatWarning and
 * ChannelCountName turn a block into texts from LanguageTexts, and MessageWaveError gives a
 * verdict on the whole file, which is empty when the file is usable. Each test builds WAVE bytes
 * with the WaveBytes helpers, writes them through the fixture and compares the result with exact
 * texts. The verdict cases cover files as recorders leave them: zero or placeholder sizes, a data
 * size of 0 that runs to the end of the file, cut-off headers, and header fields that disagree
 * with the format.
 */
#include "media/MessageWaveCheck.h"
#include "texts/LanguageTexts.h"

#include <QTemporaryDir>

#include "WaveBytes.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace zelan;

namespace {

using zelan::testing::extensibleFormat;
using zelan::testing::le16;
using zelan::testing::le32;
using zelan::testing::minimalWave;
using zelan::testing::riffChunk;
using zelan::testing::waveFormat;

// Every call to write uses the same name, m.wav, so each case replaces the file the previous case
// wrote. The directory and its file go away with the fixture.
class MessageWaveCheckTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string write(const std::string& bytes) {
        std::string path = dir.filePath("m.wav").toStdString();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // it, so the bytes are on disk before the path is returned.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }
};

} // namespace

// Only tag 1, one channel, 16000 Hz and 16 bits are accepted. Each refused row changes exactly one
// of those numbers, so that field alone causes the refusal.
TEST_F(MessageWaveCheckTest, AcceptsOnlyPcmMono16k16) {
    struct Case {
        const char* name;
        unsigned tag, channels;
        std::uint32_t rate;
        unsigned bits;
        bool accepted;
    } cases[] = {
        {"PCM mono 16000 16", 1, 1, 16000, 16, true},
        {"MS-ADPCM with the right numbers", 2, 1, 16000, 16, false},
        {"IEEE float", 3, 1, 16000, 16, false},
        {"stereo", 1, 2, 16000, 16, false},
        {"8000 Hz", 1, 1, 8000, 16, false},
        {"8 bits", 1, 1, 16000, 8, false},
    };
    for (const auto& c : cases) {
        const TWaveFormatBlock f =
            ReadWaveFormat(write(minimalWave(c.tag, c.channels, c.rate, c.bits)));
        // The block keeps the tag and rate as the file states them even for refused formats, so
        // the refusal comes from IsMessageWaveFormat and not from a failed read.
        EXPECT_EQ(f.FormatTag, c.tag) << c.name;
        EXPECT_EQ(f.SamplesPerSec, c.rate) << c.name;
        EXPECT_EQ(IsMessageWaveFormat(f), c.accepted) << c.name;
    }
}

// The specific warning names the file's rate, bits and channel name next to the required format.
// The coding kind appears on both sides only when the tag is not PCM, as in the MS ADPCM row.
TEST_F(MessageWaveCheckTest, WarningTexts) {
    const LanguageTexts t;
    EXPECT_EQ(WaveFormatWarning(ReadWaveFormat(write(minimalWave(1, 1, 8000, 8))), t),
              "Формат файла (8000Hz, 8bit, Моно) не может быть использован для оповещения. "
              "Используйте формат (16000Hz, 16bit, Моно)");
    EXPECT_NE(
        WaveFormatWarning(ReadWaveFormat(write(minimalWave(1, 2, 16000, 16))), t).find("Стерео"),
        std::string::npos);
    EXPECT_EQ(WaveFormatWarning(ReadWaveFormat(write(minimalWave(2, 1, 16000, 16))), t),
              "Формат файла (16000Hz, 16bit, Моно, MS ADPCM) не может быть использован для "
              "оповещения. Используйте формат (16000Hz, 16bit, Моно, PCM)");
    const std::string generic = "Формат файла не может быть использован для оповещения. "
                                "Используйте формат (16000Hz, 16bit, 1 Канал) Wav";
    // A file that is not a wave, or no file at all, yields the same generic text without numbers,
    // so ReadWaveFormat returns a block here instead of throwing.
    EXPECT_EQ(WaveFormatWarning(ReadWaveFormat(write("just some text\n")), t), generic);
    EXPECT_EQ(WaveFormatWarning(ReadWaveFormat(dir.filePath("missing.wav").toStdString()), t),
              generic);
}

// The names are indexed by channel count from 0 through 9, and counts 7 and 8 share a name. The
// count 65535, far past the table, gets the same name as 9.
TEST(ChannelCountName, Table) {
    const LanguageTexts t;
    const char* expected[] = {"NULL",          "Моно",         "Стерео",      "Трио",
                              "Квадро",        "Система 5.0",  "Система 5.1", "DolbySurround",
                              "DolbySurround", "Много каналов"};
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(ChannelCountName(n, t), expected[n]) << n;
    EXPECT_EQ(ChannelCountName(65535, t), "Много каналов");
}

TEST_F(MessageWaveCheckTest, VerdictsOnWavesAsRecordersWriteThem) {
    const LanguageTexts t;
    const std::string sound(3200, '\x11');
    const std::string pcm = riffChunk("fmt ", waveFormat(1, 1, 16000, 16));
    auto wave = [](const std::string& fmt, const std::string& data) {
        return riffChunk("RIFF", "WAVE" + fmt + data);
    };
    // An empty verdict means the file is usable, and a damaged file's verdict is this prefix
    // followed by the reason.
    const std::string usable;
    const std::string damaged = "Файл сообщения повреждён: ";
    auto refused = [](const char* have, const char* want) {
        return std::string("Формат файла ") + have +
               " не может быть использован для "
               "оповещения. Используйте формат " +
               want;
    };
    // In the last row the RIFF size is stated as 4 + 8 + 18 + 8 + 3200 = 3238, which is what the
    // bytes really take, counting the 18-byte format body. Only the data chunk's stated 100000 is
    // out of range. A RIFF size of 0 is damaged even when the data size is 0, while a data size of
    // 0 under a real RIFF size is usable if sound follows.
    struct Case {
        const char* name;
        std::string file;
        std::string verdict;
    } cases[] = {
        {"PCM", wave(pcm, riffChunk("data", sound)), usable},
        {"the extensible form with the PCM subformat",
         wave(riffChunk("fmt ", extensibleFormat(1, 16000, 16)), riffChunk("data", sound)), usable},
        {"the extensible form with the float subformat",
         wave(riffChunk("fmt ", extensibleFormat(1, 16000, 32, 3)), riffChunk("data", sound)),
         refused("(16000Hz, 32bit, Моно, IEEE float)", "(16000Hz, 16bit, Моно, PCM)")},
        {"the extensible form with a subformat of no known kind",
         wave(riffChunk("fmt ", extensibleFormat(1, 16000, 16, 0x1234)), riffChunk("data", sound)),
         refused("(16000Hz, 16bit, Моно, не PCM)", "(16000Hz, 16bit, Моно, PCM)")},
        {"the extensible form of PCM in stereo",
         wave(riffChunk("fmt ", extensibleFormat(2, 16000, 16)), riffChunk("data", sound)),
         refused("(16000Hz, 16bit, Стерео)", "(16000Hz, 16bit, Моно)")},
        {"a format tag of no known kind",
         wave(riffChunk("fmt ", waveFormat(0x1234, 1, 16000, 16)), riffChunk("data", sound)),
         refused("(16000Hz, 16bit, Моно, не PCM)", "(16000Hz, 16bit, Моно, PCM)")},
        {"A-law", wave(riffChunk("fmt ", waveFormat(6, 1, 16000, 8)), riffChunk("data", sound)),
         refused("(16000Hz, 8bit, Моно, A-law)", "(16000Hz, 16bit, Моно, PCM)")},
        {"data size 0 followed by sound: the sound runs to the end of the file",
         wave(pcm, riffChunk("data", sound, 0)), usable},
        {"data size 0 and nothing after it", wave(pcm, riffChunk("data", "")),
         damaged + "нет звука"},
        {"RIFF size 0 with the required format",
         "RIFF" + le32(0) + "WAVE" + pcm + riffChunk("data", sound),
         damaged + "размер в заголовке RIFF равен 0"},
        {"RIFF size 0 and data size 0, as a streaming recorder leaves them",
         "RIFF" + le32(0) + "WAVE" + pcm + riffChunk("data", sound, 0),
         damaged + "размер в заголовке RIFF равен 0"},
        {"a RIFF header longer than the file",
         "RIFF" + le32(100000) + "WAVE" + pcm + riffChunk("data", sound),
         damaged + "заголовок RIFF длиннее файла"},
        {"a data chunk longer than the file",
         riffChunk("RIFF", "WAVE" + pcm + "data" + le32(100000) + sound, 4 + 8 + 18 + 8 + 3200),
         damaged + "блок звука (100000 байт) длиннее файла"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageWaveError(write(c.file), t), c.verdict);
    }
}

// The warning must name every tag by a word, never as a number. For each tag, neither "0x" nor the
// decimal value followed by ")" may appear; for 0x1234 that is "4660)". The 0xFFFE row builds the
// extensible form with subformat 0x50 instead of a minimal wave.
TEST_F(MessageWaveCheckTest, NoFormatTagIsShownAsABareNumber) {
    const LanguageTexts t;
    for (unsigned tag : {2u, 3u, 6u, 7u, 0x11u, 0x31u, 0x55u, 0x1234u, 0xFFFEu}) {
        SCOPED_TRACE(tag);
        const std::string file =
            tag == 0xFFFE
                ? riffChunk("RIFF", "WAVE" +
                                        riffChunk("fmt ", extensibleFormat(1, 16000, 16, 0x50)) +
                                        riffChunk("data", std::string(4, '\0')))
                : minimalWave(tag, 1, 16000, 16);
        const std::string warning = WaveFormatWarning(ReadWaveFormat(write(file)), t);
        EXPECT_EQ(warning.find("0x"), std::string::npos) << warning;
        EXPECT_EQ(warning.find(std::to_string(tag) + ")"), std::string::npos) << warning;
    }
}

TEST_F(MessageWaveCheckTest, CutOffRecordingsPlaceholdersAndFormatsThePlayerRefuses) {
    const LanguageTexts t;
    const std::string sound(3200, '\x11');
    // The 16-byte format chunk a recorder writes, then its header with sizes not yet
    // filled in: the RIFF size stops short of the sound that follows.
    const std::string fmt16 = riffChunk("fmt ", waveFormat(1, 1, 16000, 16).substr(0, 16));
    // With the 16-byte format body, the chunks before the sound take 4 + 24 + 8 = 36 bytes after
    // the RIFF size field. RIFF sizes of 4 to 28 therefore end before the sound, and 36 reaches
    // exactly its start.
    auto header = [&](std::uint32_t riff, std::uint32_t data) {
        return "RIFF" + le32(riff) + "WAVE" + fmt16 + "data" + le32(data) + sound;
    };
    const std::string usable;
    const std::string damaged = "Файл сообщения повреждён: ";
    // The word after the number changes with the number (4 байта but 8, 20 and 28 байт), so each
    // row passes its own spelling.
    auto cut = [&](const char* size) {
        return damaged + "запись оборвана: размер в заголовке RIFF (" + size +
               ") не доходит до блока звука";
    };
    // The byte-rate rows expect 16000 × 1 channel × 2 bytes = 32000. The block-align row
    // overwrites bytes 12–13 of the format body, the block-align field, with 4 where 1 × 2 = 2 is
    // expected. In the one-byte rows the RIFF size 4 + 26 + 8 + 1 = 39 covers the lone byte, and
    // that byte is less than one 2-byte sample.
    struct Case {
        const char* name;
        std::string file;
        std::string verdict;
    } cases[] = {
        {"RIFF size 4", header(4, 0), cut("4 байта")},
        {"RIFF size 8", header(8, 0), cut("8 байт")},
        {"RIFF size 20", header(20, 0), cut("20 байт")},
        {"RIFF size 28", header(28, 0), cut("28 байт")},
        {"RIFF size 28 with the data size filled in", header(28, 3200), cut("28 байт")},
        {"RIFF size 36 and data size 0: the sound runs to the end", header(36, 0), usable},
        {"streaming placeholders 0xFFFFFFFF", header(0xFFFFFFFF, 0xFFFFFFFF), usable},
        {"streaming placeholders 0x7FFFFFFF", header(0x7FFFFFFF, 0x7FFFFFFF), usable},
        {"RIFF placeholder, data size stated", header(0xFFFFFFFF, 3200), usable},
        {"a byte rate of 0",
         riffChunk("RIFF", "WAVE" + riffChunk("fmt ", waveFormat(1, 1, 16000, 16, 0)) +
                               riffChunk("data", sound)),
         damaged + "в заголовке формата 0 байт в секунду, а у этого формата их 32000"},
        {"a byte rate of another format",
         riffChunk("RIFF", "WAVE" + riffChunk("fmt ", waveFormat(1, 1, 16000, 16, 16000)) +
                               riffChunk("data", sound)),
         damaged + "в заголовке формата 16000 байт в секунду, а у этого формата их 32000"},
        {"a block align that does not match the format",
         riffChunk("RIFF",
                   "WAVE" + riffChunk("fmt ", waveFormat(1, 1, 16000, 16).replace(12, 2, le16(4))) +
                       riffChunk("data", sound)),
         damaged + "в заголовке формата отсчёт занимает 4 байта, а у этого формата 2 байта"},
        {"a data chunk of one byte",
         riffChunk("RIFF", "WAVE" + riffChunk("fmt ", waveFormat(1, 1, 16000, 16)) +
                               riffChunk("data", "\x11")),
         damaged + "в блоке звука 1 байт, меньше одного отсчёта"},
        {"one byte after a data size of 0",
         "RIFF" + le32(4 + 26 + 8 + 1) + "WAVE" + riffChunk("fmt ", waveFormat(1, 1, 16000, 16)) +
             "data" + le32(0) + "\x11",
         damaged + "в блоке звука 1 байт, меньше одного отсчёта"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageWaveError(write(c.file), t), c.verdict);
    }
}
