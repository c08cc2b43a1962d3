#include "media/MessageWaveCheck.h"
#include "texts/LanguageTexts.h"

#include <QTemporaryDir>

#include "WaveBytes.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace zelan;

namespace {

using zelan::testing::minimalWave;

class MessageWaveCheckTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string write(const std::string& bytes) {
        std::string path = dir.filePath("m.wav").toStdString();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }
};

} // namespace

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
        EXPECT_EQ(f.FormatTag, c.tag) << c.name;
        EXPECT_EQ(f.SamplesPerSec, c.rate) << c.name;
        EXPECT_EQ(IsMessageWaveFormat(f), c.accepted) << c.name;
    }
}

TEST_F(MessageWaveCheckTest, WarningTexts) {
    const LanguageTexts t;
    EXPECT_EQ(WaveFormatWarning(ReadWaveFormat(write(minimalWave(1, 1, 8000, 8))), t),
              "Формат файла (8000Hz, 8bit, Моно) не может быть использован для оповещения. "
              "Используйте формат (16000Hz, 16bit, Моно)");
    EXPECT_NE(
        WaveFormatWarning(ReadWaveFormat(write(minimalWave(1, 2, 16000, 16))), t).find("Стерео"),
        std::string::npos);
    EXPECT_EQ(WaveFormatWarning(ReadWaveFormat(write(minimalWave(2, 1, 16000, 16))), t),
              "Формат файла (16000Hz, 16bit, Моно, 0x0002) не может быть использован для "
              "оповещения. Используйте формат (16000Hz, 16bit, Моно, PCM)");
    const std::string generic = "Формат файла не может быть использован для оповещения. "
                                "Используйте формат (16000Hz, 16bit, 1 Канал) Wav";
    EXPECT_EQ(WaveFormatWarning(ReadWaveFormat(write("just some text\n")), t), generic);
    EXPECT_EQ(WaveFormatWarning(ReadWaveFormat(dir.filePath("missing.wav").toStdString()), t),
              generic);
}

TEST(ChannelCountName, Table) {
    const LanguageTexts t;
    const char* expected[] = {"NULL",          "Моно",         "Стерео",      "Трио",
                              "Квадро",        "Система 5.0",  "Система 5.1", "DolbySurround",
                              "DolbySurround", "Много каналов"};
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(ChannelCountName(n, t), expected[n]) << n;
    EXPECT_EQ(ChannelCountName(65535, t), "Много каналов");
}
