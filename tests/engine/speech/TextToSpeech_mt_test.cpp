// The speech object over the real espeak-ng on its worker thread.
#include "speech/TextToSpeech.h"

#include "AudioDevice.h"
#include "FakeAudio.h"
#include "IniFile.h"

#include "WaveBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace zelan {
namespace {

using zelan::testing::readLe16;
using zelan::testing::readLe32;

namespace fs = std::filesystem;

// Builds a folder unique to this process and test, and empties it first so that leftovers from an
// earlier run cannot spoil the later checks that count the folder's entries.
fs::path scratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir = fs::temp_directory_path() / ("zelan_tts_" + std::to_string(::getpid()) + "_" +
                                            info->test_suite_name() + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string readAll(const fs::path& p) {
    // Reads the file as raw bytes; a file that cannot be opened gives an empty string, which makes
    // checkWave return -1.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Checks the message wave layout; gives the number of samples (-1 when malformed).
long checkWave(const fs::path& p) {
    const std::string d = readAll(p);
    // 58 bytes is the whole header this layout needs: 12 for RIFF and WAVE, 8 plus 18 for fmt, 12
    // for fact, and 8 for the data chunk's header. Anything shorter is refused before any offset
    // is read.
    if (d.size() < 58)
        return -1;
    EXPECT_EQ(d.substr(0, 4), "RIFF");
    // The RIFF size counts every byte after its own first 8.
    EXPECT_EQ(readLe32(d, 4), d.size() - 8);
    EXPECT_EQ(d.substr(8, 8), "WAVEfmt ");
    // An 18-byte fmt body is the 16-byte PCM layout plus a two-byte extra-size field, which must
    // be 0 (offset 36).
    EXPECT_EQ(readLe32(d, 16), 18u);
    EXPECT_EQ(readLe16(d, 20), 1);      // PCM
    EXPECT_EQ(readLe16(d, 22), 1);      // mono
    EXPECT_EQ(readLe32(d, 24), 16000u); // samples per second
    // Bytes per second follow from the format: 16000 samples times 2 bytes gives 32000. The block
    // align of 2 is one 16-bit channel.
    EXPECT_EQ(readLe32(d, 28), 32000u);
    EXPECT_EQ(readLe16(d, 32), 2);
    EXPECT_EQ(readLe16(d, 34), 16);
    EXPECT_EQ(readLe16(d, 36), 0);
    // A fact chunk of 4 bytes sits between fmt and data; its value at offset 46 must equal the
    // sample count.
    EXPECT_EQ(d.substr(38, 4), "fact");
    EXPECT_EQ(readLe32(d, 42), 4u);
    EXPECT_EQ(d.substr(50, 4), "data");
    const std::uint32_t bytes = readLe32(d, 54);
    // The data chunk must run exactly to the end of the file, so nothing may trail it.
    EXPECT_EQ(bytes, d.size() - 58);
    EXPECT_EQ(readLe32(d, 46), bytes / 2);
    // For example, 32000 data bytes gives 16000 samples, one second at this rate.
    return static_cast<long>(bytes / 2);
}

// espeak-ng carries a little state from one text to the next: the same text may
// come out a few hundredths of a second longer or shorter.
void expectNear(long samples, long expected) {
    // The tolerance is a tenth of the expected length: for 16000 samples that is ±1600, or 0.1 s.
    EXPECT_NEAR(static_cast<double>(samples), static_cast<double>(expected), expected * 0.1);
}

// Gives the loudest absolute sample after the 58-byte header. Each little-endian pair is cast to
// int16 first, so halves above 0x7FFF count as negative before abs.
int peak(const fs::path& p) {
    const std::string d = readAll(p);
    int m = 0;
    for (std::size_t i = 58; i + 1 < d.size(); i += 2)
        m = std::max(m, std::abs(static_cast<int>(static_cast<std::int16_t>(readLe16(d, i)))));
    return m;
}

// A sound card that keeps what it is given.
class RecordingCard : public TSpeechSoundCard {
public:
    // Play runs on the speech worker thread while the test reads played, so both sides take the
    // same mutex. It keeps only the length and the rate, and always reports success.
    bool Play(const std::vector<std::int16_t>& samples, int rate, std::string*) override {
        std::lock_guard lock(mutex);
        played.push_back(samples.size());
        lastRate = rate;
        return true;
    }
    std::mutex mutex;
    std::vector<std::size_t> played;
    int lastRate = 0;
};

class TextToSpeechTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory is shared, so the one in use before the test is kept and put back in
        // TearDown; tests that install a broken or audio card then do not leak into the next test.
        // Every card the speech object asks for is the same RecordingCard, which the test can
        // inspect.
        saved_ = SpeechSoundCardFactory();
        SpeechSoundCardFactory() = [this] { return card; };
        dir = scratch();
    }
    void TearDown() override {
        SpeechSoundCardFactory() = saved_;
        fs::remove_all(dir);
    }
    // The samples of one text spoken into a file on its own.
    long alone(const std::string& text, const std::string& name) {
        // A fresh object per call, waited on until idle, gives the reference length of one text
        // with nothing queued beside it.
        TTextToSpeech tts;
        EXPECT_TRUE(tts.Init());
        EXPECT_TRUE(tts.SelectEngine(0));
        EXPECT_TRUE(tts.SpeakToFile(text, (dir / name).string()));
        EXPECT_TRUE(tts.WaitIdle(30000));
        return checkWave(dir / name);
    }

    // Keeps every end the speech object tells.
    void record(TTextToSpeech& tts) {
        // Ends may be told from the worker thread, so the list is filled under toldMutex.
        tts.SetFinishedHandler([this](const TTextToSpeech::Finished& f) {
            std::lock_guard lock(toldMutex);
            told.push_back(f);
        });
    }

    std::shared_ptr<RecordingCard> card = std::make_shared<RecordingCard>();
    fs::path dir;
    std::mutex toldMutex;
    std::vector<TTextToSpeech::Finished> told;

private:
    TSpeechSoundCardFactory saved_;
};

TEST(OleErrorText, KnownCodesHaveNamesOthersTheirHexValue) {
    // Known codes map to fixed names; any other is written as "ERROR $" with eight upper-case hex
    // digits, zero-padded, as 1 and 0xDEADBEEF show.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "OK"},
        {0x80040154, "NOT REG"},
        {0x80040110, "NO AGGR"},
        {0x8007000E, "OUT OF MEMORY"},
        {0x80070057, "INVALID ARG"},
        {0x8000FFFF, "UNEXPECTED"},
        {0x800401F0, "CO_E_NOTINITIALIZED"},
        {0x80040005, "OLE_E_NOTRUNNING"},
        {0x80004005, "Неизвестная ошибка"},
        {0x12345678, "ERROR $12345678"},
        {1, "ERROR $00000001"},
        {0xDEADBEEF, "ERROR $DEADBEEF"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(OleErrorText(code), text) << std::hex << code;
}

TEST_F(TextToSpeechTest, CheckResultTakesOnlyZeroForSuccess) {
    // Only 0 succeeds, and success clears LastError; any other code, even 1, fails and leaves its
    // OleErrorText in LastError.
    TTextToSpeech tts;
    tts.LastError = "old";
    EXPECT_TRUE(tts.CheckResult(0));
    EXPECT_EQ(tts.LastError, "");
    EXPECT_FALSE(tts.CheckResult(1)); // S_FALSE is a failure here
    EXPECT_EQ(tts.LastError, "ERROR $00000001");
}

TEST_F(TextToSpeechTest, EnginesAreListedRussianFirst) {
    TTextToSpeech tts;
    // Before Init no engine is chosen and nothing is routed anywhere; Init turns the destination
    // to the sound card.
    EXPECT_EQ(tts.EngineIndex, -1);
    EXPECT_EQ(tts.Destination(), TTextToSpeech::DestNone);
    ASSERT_TRUE(tts.Init());
    EXPECT_EQ(tts.Destination(), TTextToSpeech::DestSoundCard);
    // The list starts with a stale entry so that the check on list[0] shows EnumEngines replaces
    // the list rather than appending to it.
    std::vector<std::string> list{"stale"};
    ASSERT_TRUE(tts.EnumEngines(list));
    ASSERT_GT(list.size(), 1u);
    EXPECT_EQ(list[0], "Russian");
    ASSERT_TRUE(tts.SelectEngine(0));
    EXPECT_EQ(tts.EngineIndex, 0);
    EXPECT_EQ(tts.ModeName, "Russian");
    // The last valid index must work too, and ModeName must take the listed name.
    const int last = static_cast<int>(list.size()) - 1;
    ASSERT_TRUE(tts.SelectEngine(last));
    EXPECT_EQ(tts.ModeName, list.back());
}

TEST_F(TextToSpeechTest, AnEngineOutsideTheListSelectsNothing) {
    TTextToSpeech tts;
    ASSERT_TRUE(tts.Init());
    std::vector<std::string> list;
    ASSERT_TRUE(tts.EnumEngines(list));
    // The size itself, a far index and -1 are all refused with code 1. Each leaves EngineIndex at
    // -1, so speaking reports no engine and no file is ever created.
    for (int index : {static_cast<int>(list.size()), 100000, -1}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(tts.SelectEngine(index));
        EXPECT_EQ(tts.LastError, "ERROR $00000001");
        EXPECT_FALSE(tts.Speak("Проверка"));
        EXPECT_EQ(tts.LastError, "Не выбран звуковой движок!");
        std::uint32_t speed = 0;
        EXPECT_FALSE(tts.GetSpeed(speed));
        EXPECT_FALSE(tts.SpeakToFile("Проверка", (dir / "x.wav").string()));
        EXPECT_EQ(tts.EngineIndex, -1);
    }
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
}

TEST_F(TextToSpeechTest, SpeedAndPitchKeepToOurLimits) {
    TTextToSpeech tts;
    std::uint32_t smin = 1, smax = 2;
    std::uint16_t pmin = 3, pmax = 4;
    // Without an engine the ranges are left alone.
    EXPECT_TRUE(tts.GetSpeedRange(smin, smax));
    EXPECT_TRUE(tts.GetPitchRange(pmin, pmax));
    EXPECT_EQ(smin, 1u);
    EXPECT_EQ(pmax, 4);
    EXPECT_FALSE(tts.SetSpeed(200));
    // SelectEngine works here without Init.
    ASSERT_TRUE(tts.SelectEngine(0));

    const std::pair<std::uint32_t, std::uint32_t> speeds[] = {
        {0, kSpeedMin}, {200, 200}, {0x7FFFFFFF, kSpeedMax}, {0xFFFFFFFF, kSpeedMax}};
    for (const auto& [set, got] : speeds) {
        std::uint32_t v = 0;
        EXPECT_TRUE(tts.SetSpeed(set));
        EXPECT_TRUE(tts.GetSpeed(v));
        EXPECT_EQ(v, got) << set;
    }
    const std::pair<std::uint16_t, std::uint16_t> pitches[] = {
        {0, 0}, {70, 70}, {101, kPitchMax}, {0xFFFF, kPitchMax}};
    for (const auto& [set, got] : pitches) {
        std::uint16_t v = 0;
        EXPECT_TRUE(tts.SetPitch(set));
        EXPECT_TRUE(tts.GetPitch(v));
        EXPECT_EQ(v, got) << set;
    }

    // Probing the range leaves the live values as they were.
    ASSERT_TRUE(tts.SetSpeed(222));
    ASSERT_TRUE(tts.SetPitch(33));
    EXPECT_TRUE(tts.GetSpeedRange(smin, smax));
    EXPECT_TRUE(tts.GetPitchRange(pmin, pmax));
    EXPECT_EQ(smin, kSpeedMin);
    EXPECT_EQ(smax, kSpeedMax);
    EXPECT_EQ(pmin, kPitchMin);
    EXPECT_EQ(pmax, kPitchMax);
    std::uint32_t speed = 0;
    std::uint16_t pitch = 0;
    tts.GetSpeed(speed);
    tts.GetPitch(pitch);
    EXPECT_EQ(speed, 222u);
    EXPECT_EQ(pitch, 33);

    // Another engine is spoken at the speed the operator chose.
    ASSERT_TRUE(tts.SelectEngine(1));
    tts.GetSpeed(speed);
    EXPECT_EQ(speed, 222u);
}

TEST_F(TextToSpeechTest, SettingsAreReadAsTheyWereWritten) {
    struct Case {
        const char* name;
        const char* ini; // section body, empty = no section
        bool selected;
        std::uint32_t speed;
        std::uint16_t pitch;
    };
    // An empty ini string writes a file with no section at all. Only exactly -1 keeps the engine's
    // defaults. 4294967295 is read as a large number and clamps to the maximum, other negatives
    // clamp to the minimum, and values wider than 32 or 16 bits clamp to the maximum.
    const Case cases[] = {
        {"no section: engine 0, its own speed and pitch", "", true, kSpeedDefault, kPitchDefault},
        {"-1 leaves the engine's own", "EngineIndex=0\nSpeed=-1\nPitch=-1\n", true, kSpeedDefault,
         kPitchDefault},
        {"stored values", "EngineIndex=1\nSpeed=200\nPitch=70\n", true, 200, 70},
        {"a speed written unsigned is no -1", "Speed=4294967295\n", true, kSpeedMax, kPitchDefault},
        {"other negative values take the lowest of the range", "Speed=-7\nPitch=-7\n", true,
         kSpeedMin, kPitchMin},
        {"-2 is no -1", "Speed=-2\nPitch=-2\n", true, kSpeedMin, kPitchMin},
        {"values past the attribute's width take the highest", "Speed=9999999999\nPitch=70000\n",
         true, kSpeedMax, kPitchMax},
        {"malformed values leave the engine's own", "Speed=fast\nPitch=\n", true, kSpeedDefault,
         kPitchDefault},
        {"an engine past the list", "EngineIndex=99999\nSpeed=200\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path ini = dir / "ZELAN.ini";
        {
            // trunc plus the inner scope means each case starts from a fresh file that is closed
            // before LoadSettings reads it.
            std::ofstream out(ini, std::ios::trunc);
            if (*c.ini)
                out << "[TEXTTOSPEECH]\n" << c.ini;
        }
        // A new object for each case, so nothing carries over from the case before.
        TTextToSpeech tts;
        ASSERT_TRUE(tts.Init());
        tts.LoadSettings(ini.string());
        EXPECT_EQ(tts.EngineSelected(), c.selected);
        if (!c.selected) {
            EXPECT_FALSE(tts.Speak("Проверка"));
            EXPECT_EQ(tts.LastError, "Не выбран звуковой движок!");
            continue;
        }
        std::uint32_t speed = 0;
        std::uint16_t pitch = 0;
        EXPECT_TRUE(tts.GetSpeed(speed));
        EXPECT_TRUE(tts.GetPitch(pitch));
        EXPECT_EQ(speed, c.speed);
        EXPECT_EQ(pitch, c.pitch);
    }
}

TEST_F(TextToSpeechTest, SavedSettingsHoldTheThreeKeys) {
    const fs::path ini = dir / "ZELAN.ini";
    {
        TTextToSpeech tts;
        // The engine is selected without Init; SaveSettings writes the index, speed and pitch as
        // decimal text.
        ASSERT_TRUE(tts.SelectEngine(1));
        tts.SetSpeed(300);
        tts.SetPitch(20);
        tts.SaveSettings(ini.string());
        IniFile f(ini.string());
        EXPECT_EQ(f.readString("TEXTTOSPEECH", "EngineIndex", ""), "1");
        EXPECT_EQ(f.readString("TEXTTOSPEECH", "Speed", ""), "300");
        EXPECT_EQ(f.readString("TEXTTOSPEECH", "Pitch", ""), "20");
    }
    {
        // With nothing selected, all three keys are written as -1, which LoadSettings reads as
        // "keep the engine's own".
        TTextToSpeech tts; // nothing selected: the engine's own values next time
        tts.SaveSettings(ini.string());
        IniFile f(ini.string());
        EXPECT_EQ(f.readString("TEXTTOSPEECH", "EngineIndex", ""), "-1");
        EXPECT_EQ(f.readString("TEXTTOSPEECH", "Speed", ""), "-1");
        EXPECT_EQ(f.readString("TEXTTOSPEECH", "Pitch", ""), "-1");
    }
}

TEST_F(TextToSpeechTest, SpeakingToAFileWritesAMessageWaveAndTellsWhenItIsThere) {
    TTextToSpeech tts;
    record(tts);
    ASSERT_TRUE(tts.Init());
    ASSERT_TRUE(tts.SelectEngine(0));
    const fs::path shortWave = dir / "short.wav", longWave = dir / "long.wav";
    // SpeakToFile only queues the work: both calls return before synthesis, and WaitIdle waits for
    // both files.
    ASSERT_TRUE(tts.SpeakToFile("Внимание!", shortWave.string()));
    ASSERT_TRUE(tts.SpeakToFile("Внимание! Учебная тревога. Просим прибыть на рабочее место.",
                                longWave.string()));
    EXPECT_EQ(tts.LastError, "");
    ASSERT_TRUE(tts.WaitIdle(30000));
    EXPECT_EQ(tts.Destination(), TTextToSpeech::DestSoundCard);

    // One end is told per file, in queue order, each carrying its file name.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(told[0].ToFile);
    EXPECT_TRUE(told[0].Ok) << told[0].Why;
    EXPECT_EQ(told[0].FileName, shortWave.string());
    EXPECT_EQ(told[1].FileName, longWave.string());

    const long shortSamples = checkWave(shortWave);
    const long longSamples = checkWave(longWave);
    // About a second for one word, several seconds for the sentence.
    EXPECT_GT(shortSamples, 16000 * 3 / 10);
    EXPECT_LT(shortSamples, 16000 * 3);
    EXPECT_GT(longSamples, 3 * shortSamples);
    EXPECT_LT(longSamples, 16000 * 15);
    EXPECT_GT(peak(shortWave), 3000);
    // Nothing but the two waves is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    // An ordinary file, not the temporary file's private one.
    std::ofstream(dir / "plain") << "x";
    // The wave must get the same permissions as a file made by a plain ofstream.
    EXPECT_EQ(fs::status(shortWave).permissions(), fs::status(dir / "plain").permissions());
}

TEST_F(TextToSpeechTest, LinesAndTableCellsAreHeardApart) {
    // A table's rows are lines and its cells are apart by tabs: each ends a clause, with
    // its pause, where words in one line run on.
    const long glued = alone("Понедельник Петров Вторник Сидоров", "glued.wav");
    const long table = alone("Понедельник\tПетров\nВторник\tСидоров", "table.wav");
    // Three boundaries, a tab, a newline and a tab, at 3200 samples each (0.2 s at 16000 per
    // second), demand at least 9600 extra samples.
    EXPECT_GT(table, glued + 3 * 3200) << "three pauses of at least 0.2 s";
}

TEST_F(TextToSpeechTest, SpeedChangesTheLengthOfTheFile) {
    TTextToSpeech tts;
    ASSERT_TRUE(tts.SelectEngine(0));
    const std::string text = "Просим прибыть на рабочее место.";
    tts.SetSpeed(kSpeedMin);
    ASSERT_TRUE(tts.SpeakToFile(text, (dir / "slow.wav").string()));
    tts.SetSpeed(kSpeedMax);
    ASSERT_TRUE(tts.SpeakToFile(text, (dir / "fast.wav").string()));
    ASSERT_TRUE(tts.WaitIdle(30000));
    // At the lowest speed the same sentence must take more than twice the samples it takes at the
    // highest.
    EXPECT_GT(checkWave(dir / "slow.wav"), 2 * checkWave(dir / "fast.wav"));
}

TEST_F(TextToSpeechTest, TextSpokenWhileAFileIsWrittenGoesToTheSoundCard) {
    const long fileAlone = alone("Раз.", "alone.wav");
    const long speechAlone = alone("Два, три, четыре, пять.", "speech.wav");

    TTextToSpeech tts;
    ASSERT_TRUE(tts.Init());
    ASSERT_TRUE(tts.SelectEngine(0));
    const fs::path wave = dir / "message.wav";
    ASSERT_TRUE(tts.SpeakToFile("Раз.", wave.string()));
    ASSERT_TRUE(tts.Speak("Два, три, четыре, пять."));
    ASSERT_TRUE(tts.WaitIdle(30000));
    // The spoken text must be much longer than the file's text; otherwise a mix-up between the two
    // could go unnoticed.
    ASSERT_LT(2 * fileAlone, speechAlone);
    expectNear(checkWave(wave), fileAlone);
    std::lock_guard lock(card->mutex);
    // The spoken text arrives as a single Play call of about its own length, at 16000 samples per
    // second, while the file holds only "Раз.".
    ASSERT_EQ(card->played.size(), 1u);
    expectNear(static_cast<long>(card->played[0]), speechAlone);
    EXPECT_EQ(card->lastRate, 16000);
}

TEST_F(TextToSpeechTest, SecondFileDoesNotDisturbTheFirst) {
    const long first = alone("Первое сообщение.", "first-alone.wav");
    const long second = alone("Второе, более длинное сообщение.", "second-alone.wav");

    TTextToSpeech tts;
    ASSERT_TRUE(tts.SelectEngine(0));
    ASSERT_TRUE(tts.SpeakToFile("Первое сообщение.", (dir / "a.wav").string()));
    ASSERT_TRUE(tts.SpeakToFile("Второе, более длинное сообщение.", (dir / "b.wav").string()));
    // The same name twice: the later text wins whole.
    ASSERT_TRUE(tts.SpeakToFile("Первое сообщение.", (dir / "c.wav").string()));
    ASSERT_TRUE(tts.SpeakToFile("Второе, более длинное сообщение.", (dir / "c.wav").string()));
    ASSERT_TRUE(tts.WaitIdle(30000));
    // The second text must be at least half again as long as the first, so the lengths tell which
    // text landed in which file.
    ASSERT_LT(first * 3 / 2, second);
    expectNear(checkWave(dir / "a.wav"), first);
    expectNear(checkWave(dir / "b.wav"), second);
    expectNear(checkWave(dir / "c.wav"), second);
}

TEST_F(TextToSpeechTest, AFailedSynthesisLeavesTheOldFile) {
    TTextToSpeech tts;
    record(tts);
    ASSERT_TRUE(tts.SelectEngine(0));
    const fs::path old = dir / "old.wav";
    std::ofstream(old) << "the old message";

    // Refused at once: a format we do not write, a folder that is not there.
    TWaveFormatBlock stereo = kSpeechWaveFormat;
    stereo.Channels = 2;
    // A stereo format and a missing folder are refused on the call itself, so neither is told
    // through the handler; told holds only the later failure. The missing folder's error names
    // that folder.
    EXPECT_FALSE(tts.SpeakToFile("Текст", old.string(), 100, &stereo));
    EXPECT_EQ(tts.LastError, "INVALID ARG");
    EXPECT_FALSE(tts.SpeakToFile("Текст", (dir / "missing" / "x.wav").string()));
    EXPECT_NE(tts.LastError.find((dir / "missing").string()), std::string::npos) << tts.LastError;

    // Failing at the end: the target is a folder that cannot be replaced.
    const fs::path busy = dir / "busy.wav";
    fs::create_directories(busy / "inside");
    // Queuing succeeds; the failure shows only at the end, when the finished wave cannot be
    // renamed over a non-empty folder, and that folder is left as it was.
    ASSERT_TRUE(tts.SpeakToFile("Текст", busy.string()));
    ASSERT_TRUE(tts.WaitIdle(30000));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].Ok);
    EXPECT_NE(told[0].Why.find("rename"), std::string::npos) << told[0].Why;
    EXPECT_TRUE(fs::is_directory(busy / "inside"));

    EXPECT_EQ(readAll(old), "the old message");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(TextToSpeechTest, DestroyingTheObjectFinishesItsFile) {
    const fs::path wave = dir / "late.wav";
    {
        TTextToSpeech tts;
        ASSERT_TRUE(tts.SelectEngine(0));
        // No WaitIdle: the destructor itself must let the queued file be written before it
        // returns.
        ASSERT_TRUE(tts.SpeakToFile("Сообщение перед закрытием окна.", wave.string()));
    }
    EXPECT_GT(checkWave(wave), 0);
}

TEST_F(TextToSpeechTest, ASoundCardThatCannotPlaySaysWhy) {
    class Broken : public TSpeechSoundCard {
    public:
        bool Play(const std::vector<std::int16_t>&, int, std::string* why) override {
            *why = "device busy";
            return false;
        }
    };
    SpeechSoundCardFactory() = [] { return std::make_shared<Broken>(); };
    TTextToSpeech tts;
    record(tts);
    ASSERT_TRUE(tts.Init());
    ASSERT_TRUE(tts.SelectEngine(0));
    // Text of blanks only is still accepted and sent to the card, so the card's reason comes back
    // in Why.
    EXPECT_TRUE(tts.Speak("   ")); // blanks are text too
    ASSERT_TRUE(tts.WaitIdle(30000));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].ToFile);
    EXPECT_FALSE(told[0].Ok);
    EXPECT_EQ(told[0].Why, "device busy");
}

// The sound card over the project's audio output: what is spoken is heard whole, in
// the message format; a machine without a card says so.
TEST_F(TextToSpeechTest, SpokenTextReachesTheAudioOutput) {
    auto clock = std::make_shared<audio::FakeClock>();
    auto fake = std::make_shared<audio::FakeAudioBackend>(clock);
    // Cards built over the fake backend send sound to outputs that the test can inspect; the fake
    // clock controls how fast they consume it.
    SpeechSoundCardFactory() = [fake] { return AudioSpeechSoundCard(fake); };
    const long expected = alone("Проверка воспроизведения текста", "alone.wav");
    {
        TTextToSpeech tts;
        ASSERT_TRUE(tts.Init());
        ASSERT_TRUE(tts.SelectEngine(0));
        ASSERT_TRUE(tts.Speak("Проверка воспроизведения текста"));
        ASSERT_TRUE(tts.WaitIdle(30000));
        ASSERT_NE(fake->lastOutput(), nullptr); // opened when the text was played
        // The clock runs until about the whole text has reached the device, then a
        // little longer to see that nothing more comes.
        std::size_t heard = 0;
        const auto expectedBytes = static_cast<std::size_t>(expected) * 2;
        // Each step moves the fake clock by 100 ms and sleeps 2 ms of real time so the playback
        // side can proceed. The loop ends 20 steps after 90% of the expected bytes are seen, or
        // after 5000 steps. For example, 16000 samples is 32000 bytes, so 28800 bytes marks 90%.
        for (int i = 0, after = 0; i < 5000 && after < 20; ++i) {
            clock->advance(std::chrono::milliseconds(100));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Played, or queued on the device with nothing asking it to play on.
            const auto rec = fake->snapshot(*fake->lastOutput());
            heard = rec.played.size() + rec.queued.size();
            if (heard * 10 >= expectedBytes * 9)
                ++after;
        }
        const auto rec = fake->snapshot(*fake->lastOutput());
        EXPECT_EQ(rec.format, audio::kMessageFormat);
        // One text must open the device exactly once; heard counts bytes, so it is halved to
        // compare samples.
        EXPECT_EQ(rec.opens, 1);
        expectNear(static_cast<long>(heard / 2), expected);
    }

    // With no audio backend, Speak is still accepted, and the missing device is told only through
    // the finished handler.
    SpeechSoundCardFactory() = [] { return AudioSpeechSoundCard(audio::noAudioBackend()); };
    TTextToSpeech tts;
    record(tts);
    ASSERT_TRUE(tts.Init());
    ASSERT_TRUE(tts.SelectEngine(0));
    ASSERT_TRUE(tts.Speak("Проверка"));
    ASSERT_TRUE(tts.WaitIdle(30000));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].Ok);
    EXPECT_EQ(told[0].Why, "Нет устройства вывода звука");
}

} // namespace
} // namespace zelan
