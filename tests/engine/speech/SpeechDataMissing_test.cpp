// Without the engine's voice data (a program of its own, so that the engine starts
// here for the first time): the speech object cannot start and says so.
#include "speech/TextToSpeech.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace zelan {
namespace {

TEST(SpeechDataMissing, NothingStartsAndSpeakingSaysNoEngine) {
    const auto empty =
        std::filesystem::temp_directory_path() / ("zelan_no_voices_" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    ::setenv("ESPEAK_DATA_PATH", empty.c_str(), 1);

    TTextToSpeech tts;
    EXPECT_FALSE(tts.Init());
    EXPECT_EQ(tts.LastError, "NOT REG");
    std::vector<std::string> engines;
    EXPECT_FALSE(tts.EnumEngines(engines));
    EXPECT_TRUE(engines.empty());
    EXPECT_FALSE(tts.SelectEngine(0));
    EXPECT_EQ(tts.LastError, "NOT REG");
    EXPECT_FALSE(tts.Speak("Проверка"));
    EXPECT_EQ(tts.LastError, "Не выбран звуковой движок!");
    EXPECT_FALSE(tts.SpeakToFile("Проверка", (empty / "x.wav").string()));
    EXPECT_FALSE(std::filesystem::exists(empty / "x.wav"));
    std::filesystem::remove_all(empty);
}

} // namespace
} // namespace zelan
