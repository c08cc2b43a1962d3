/*
 * Tests the console model and the sequencer built on it, with every hardware write caught by hooks
 * instead of going to a device. ConsoleFixture wires a sogl state, a pult state, a protocol and a
 * console, so that DAC values land in a vector and register writes land in a map. TestsFixture
 * adds a sequencer whose clock, log, stop flag, unit selection and line counts all come from its
 * own fields. Tests drive a job through Step, which advances the fake clock, can mark the current
 * voltage generation as established, and then ticks the sequencer. Readings are fed straight into
 * the sequencer's Readings object, as the receive thread would feed them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "TestDir.h"
#include "console/PultConsole.h"
#include "console/PultTests.h"
#include "stream/FrameParser.h"
#include "units/SoglProtocol.h"

using namespace zelan::boardtest;

namespace {

// A console on a protocol whose writes are recorded; the test establishes the voltage
// itself (or not) and moves a fake clock.
struct ConsoleFixture {
    TSoglState sogl;
    TPultState pult;
    TSoglProtocol protocol{sogl, pult};
    TPultConsole console{pult, protocol};
    // Every DAC value asked for by the protocol or the sequencer, in order, so a test can check
    // the last one or search for one.
    std::vector<std::uint32_t> dac;
    // Last value written to each register address; Safe() reads it with at(), so registers 0 to 4
    // must have been written before it is called.
    std::map<std::uint32_t, std::uint32_t> reg;

    ConsoleFixture() {
        TSoglProtocol::Hooks h;
        // The open check returns true, so protocol calls go ahead without a device.
        h.consoleOpen = [] { return true; };
        h.setDac = [this](std::uint32_t v) {
            dac.push_back(v);
            return true;
        };
        h.writeRegister = [this](std::uint32_t a, std::uint32_t d) {
            reg[a] = d;
            return true;
        };
        protocol.SetHooks(std::move(h));
    }
};

struct TestsFixture : ConsoleFixture {
    TestDir dir;
    TFrameParser parser;
    std::uint64_t now = 0;
    bool stop = false;
    bool establish = true; // the console reaches every voltage at once
    int units = 0;         // units 0 .. units-1 selected
    int lines[3] = {6, 6, 6};
    std::vector<std::string> log;
    std::function<void()> onLog;
    std::unique_ptr<TPultTests> tests;

    explicit TestsFixture(int selectedUnits = 0) : units(selectedUnits) {
        // The registers are initialised before the sequencer is built, so the console starts from
        // its initial state.
        protocol.InitPult();
        TPultTests::Env e;
        e.console = &console;
        e.sogl = &sogl;
        e.protocol = &protocol;
        e.parser = &parser;
        // The sequencer reads time only through nowMs, so its timeouts follow `now` as Step
        // advances it, not the wall clock.
        e.nowMs = [this] { return now; };
        e.log = [this](const std::string& s) {
            log.push_back(s);
            // onLog runs after each line is recorded, which lets a test act from inside the job's
            // own call chain.
            if (onLog)
                onLog();
        };
        e.stopFlag = [this] { return stop; };
        e.setStop = [this] { stop = true; };
        e.setDac = [this](std::uint32_t v) {
            dac.push_back(v);
            return true;
        };
        // Units below `units` count as selected; with the default 0, no unit is ticked.
        e.unitSelected = [this](unsigned u) { return static_cast<int>(u) < units; };
        e.channelSelected = [](unsigned) { return true; };
        // Line count per unit comes from `lines`, 6 by default; units 3 and above report none.
        e.lineCount = [this](unsigned u) { return u < 3 ? lines[u] : 0; };
        e.unitPresent = [](unsigned) { return true; };
        e.deviceType = [] { return 0; };
        e.boardKind = [] { return 0; };
        e.tableFolder = dir.path.string();
        e.settingsPath = dir.file("virktest.ini");
        tests = std::make_unique<TPultTests>(e);
    }
    // One tick after `ms` of the clock; the voltage set is established when asked.
    void Step(std::uint64_t ms = 10) {
        now += ms;
        // Established() checks that StableGeneration equals Generation and that Stable is set.
        // With establish false, every voltage set stays unconfirmed, so a job's voltage timeout
        // can be reached.
        if (establish) {
            pult.StableGeneration = pult.Generation.load();
            pult.Stable = true;
        }
        tests->Tick();
    }
    // Ticks until the job ends or `limitMs` of the clock pass.
    void RunFor(std::uint64_t limitMs, std::uint64_t stepMs = 10) {
        // The loop also ends as soon as the job is no longer busy, so an idle sequencer is never
        // ticked; a limit of 1000 at 10 ms steps is at most 100 ticks.
        for (std::uint64_t t = 0; t < limitMs && tests->Busy(); t += stepMs)
            Step(stepMs);
    }
    bool Logged(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // Readings of every line of the selected units.
    void Readings(std::uint32_t value, int count) {
        // Channel c maps to unit c / 6 and line c % 6; with 2 units, c runs from 0 to 11.
        for (int i = 0; i < count; ++i)
            for (unsigned c = 0; c < static_cast<unsigned>(units) * 6; ++c)
                tests->Readings().CheckTestReply(c / 6, c % 6, value);
    }
    // Lines that answer every test as sound ones would until the job ends; in the
    // calibration the line reaches each step at `voltsPerStep` a step.
    void DriveSoundUnit(const std::vector<unsigned>& channels, double voltsPerStep) {
        // Bounded at 100000 ticks, so a job that never ends cannot hang the test.
        for (int i = 0; i < 100000 && tests->Busy(); ++i) {
            const int test = tests->Readings().TestNumber();
            // Test 7 is the calibration, and the measurement is set to 20 + 4.34 × volts for the
            // target step. At 0.2 V a step and target 100, that is 20 + 86.8 = 106.8, which rounds
            // to 107. Then 192 replies at the target value are sent for the channel under
            // calibration.
            if (test == 7) {
                const unsigned c = tests->Readings().CalibrationChannel();
                const std::uint32_t target = tests->Readings().CalibrationTarget();
                pult.Measurement =
                    static_cast<std::uint32_t>(std::lround(20 + 4.34 * voltsPerStep * target));
                for (int r = 0; r < 192; ++r)
                    tests->Readings().CheckTestReply(c / 6, c % 6, target);
            } else if (test != 0) {
                // Tests 1, 3 and 4 pass on zero readings and the others on 300, which is inside
                // test 6's window and nonzero for tests 2 and 5. Each tick sends 1100 replies per
                // listed channel.
                const std::uint32_t value = test == 1 || test == 3 || test == 4 ? 0 : 300;
                for (int r = 0; r < 1100; ++r)
                    for (unsigned c : channels)
                        tests->Readings().CheckTestReply(c / 6, c % 6, value);
            }
            Step();
        }
    }
    // Safe means registers 0 to 3 at 0xFF, the low four bits of register 4 set (keys off),
    // position 0 and target 20, which maps to 0 V. The polarity bit of register 4 is not checked.
    bool Safe() const {
        for (std::uint32_t a = 0; a < 4; ++a)
            if (reg.at(a) != 0xFF)
                return false;
        return console.Position() == 0 && (reg.at(4) & 0x0F) == 0x0F && pult.Target == 20;
    }
};

} // namespace

TEST(PultConsoleTest, KeysAndPolarityShareTheirRegisters) {
    ConsoleFixture f;
    ASSERT_TRUE(f.protocol.InitPult());
    f.console.SetKey(1, 17, true);
    EXPECT_EQ(f.reg[4], 0xF7u) << "key 2 of line 17: register 4 bit 3 cleared";
    f.console.SetPolarity(false);
    EXPECT_EQ(f.reg[4], 0xE7u) << "minus clears bit 4 and keeps the key";
    f.console.SetPolarity(true);
    EXPECT_EQ(f.reg[4], 0xF7u);
    f.console.SetKey(0, 5, true);
    EXPECT_EQ(f.reg[1], 0xFBu) << "key 1 of line 5: register 1 bit 2";
    f.console.SetKey(0, 5, false);
    EXPECT_EQ(f.reg[1], 0xFFu);
    f.console.AllKeys(true);
    EXPECT_EQ(f.reg[0], 0x00u);
    EXPECT_EQ(f.reg[4], 0xF0u) << "lines 16 and 17 on, polarity still plus";
    // MakeSafe puts every register back to 0xFF and sends DAC 150. Since 90 V gives 1725, the DAC
    // runs 150 + 17.5 per volt; 4 V gives 220.
    f.console.MakeSafe();
    for (std::uint32_t a = 0; a < 4; ++a)
        EXPECT_EQ(f.reg[a], 0xFFu) << "register " << a;
    EXPECT_EQ(f.reg[4], 0xFFu);
    EXPECT_EQ(f.dac.back(), 150u) << "0 V: the reference DAC value";
}

// Position is five steps a volt, so 90 V gives 450 and 60 V gives 300. The target is the expected
// reading, and MeasuredVolts maps a reading of 410 back as (410 - 20) / 4.34 = 89.86.
TEST(PultConsoleTest, VoltageTargetAndDisplay) {
    ConsoleFixture f;
    f.console.SetVolts(90.0f);
    EXPECT_EQ(f.console.Position(), 450);
    EXPECT_EQ(f.pult.Target.load(), 410u);
    ASSERT_FALSE(f.dac.empty());
    EXPECT_EQ(f.dac.back(), 1725u);
    EXPECT_EQ(TPultConsole::DacText(1725), "1725 ( 6BD )");
    EXPECT_EQ(TPultConsole::AdcText(410), "410 ( 19A ) 89.9 В");
    EXPECT_EQ(TPultConsole::RegisterText(0xF7), "247 ( F7 )");
    EXPECT_EQ(TPultConsole::CountText(1234567), "1 234 567");
    EXPECT_EQ(TPultConsole::VoltageText(f.console.Volts()), "90.0 В");
    f.console.SetPosition(5000);
    EXPECT_EQ(f.console.Position(), TPultConsole::kMaxPosition) << "220 V at most";
    f.pult.Measurement = 410;
    EXPECT_NEAR(f.console.MeasuredVolts(), 89.86f, 0.01f);
}

// SetVolts changes Generation, and Established needs StableGeneration to equal the current one. A
// Stable flag left by a reading of the previous voltage is therefore not taken as reaching the new
// one.
TEST(PultConsoleTest, EstablishedOnlyForTheVoltageOfItsGeneration) {
    ConsoleFixture f;
    f.console.SetVolts(60.0f);
    const std::uint32_t first = f.pult.Generation.load();
    f.console.SetVolts(90.0f);
    // The receive thread finishes judging a reading of the old target after the new set.
    f.pult.StableGeneration = first;
    f.pult.Stable = true;
    EXPECT_FALSE(f.console.Established());
    f.pult.StableGeneration = f.pult.Generation.load();
    EXPECT_TRUE(f.console.Established());
}

// SaveState stores the position as volts (300 gives 60), along with polarity and keys. LoadState
// of a missing file gives 0 V, plus polarity and all keys off.
TEST(PultConsoleTest, StateSavedAndRestored) {
    TestsFixture f;
    f.console.SetPosition(300);
    f.console.SetPolarity(false);
    f.console.SetKey(0, 3, true);
    f.console.SetKey(1, 17, true);
    f.console.SaveState(f.dir.file("virktest.ini"));
    const auto s = TPultConsole::LoadState(f.dir.file("virktest.ini"));
    EXPECT_FLOAT_EQ(s.volts, 60.0f);
    EXPECT_FALSE(s.plus);
    EXPECT_TRUE(s.keys[0][3]);
    EXPECT_TRUE(s.keys[1][17]);
    EXPECT_FALSE(s.keys[1][3]);

    const auto none = TPultConsole::LoadState(f.dir.file("absent.ini"));
    EXPECT_FLOAT_EQ(none.volts, 0.0f);
    EXPECT_TRUE(none.plus);
    EXPECT_FALSE(none.keys[0][0]);

    // Restoring with the window: voltage, polarity, keys, the last wait on the timer.
    TestsFixture g;
    g.dir.write("virktest.ini", "[Pult]\nVoltage=90\nPolarity=0\nLin2Key2=1\n");
    ASSERT_TRUE(g.tests->Start(TPultTests::Job::RestoreState));
    g.RunFor(1000);
    EXPECT_EQ(g.console.Position(), 450);
    EXPECT_FALSE(g.console.Plus());
    EXPECT_TRUE(g.console.Key(1, 2));
    EXPECT_FALSE(g.console.Key(0, 2));
}

// Two matching replies must leave the counter at 2, and a failing pair must leave it at 0. Tests 1
// and 3 want 0, tests 2 and 5 want nonzero, test 4 wants at most 23, and test 6 wants values
// strictly between 200 and 800.
TEST(PultTestsTest, ReadingRules) {
    struct Case {
        int test;
        std::uint32_t value;
        bool good;
    } cases[] = {
        {1, 0, true},    {1, 1, false},  {2, 0, false},  {2, 5, true},    {3, 0, true},
        {3, 9, false},   {4, 23, true},  {4, 24, false}, {5, 1, true},    {5, 0, false},
        {6, 200, false}, {6, 201, true}, {6, 799, true}, {6, 800, false},
    };
    for (const Case& c : cases) {
        TestsFixture f(1);
        f.tests->Readings().SetTestNumber(c.test);
        f.tests->Readings().CheckTestReply(0, 2, c.value);
        f.tests->Readings().CheckTestReply(0, 2, c.value);
        EXPECT_EQ(f.tests->Readings().Counter(0, 2), c.good ? 2u : 0u)
            << "test " << c.test << " value " << c.value;
        f.tests->Readings().CheckTestReply(0, 2,
                                           c.good ? 12345u : 0u); // any other reading clears it
        // For tests 2 and 5, 12345 still passes, so only the other tests are checked for the
        // counter dropping back to 0.
        if (c.good && !(c.test == 2 || c.test == 5)) {
            EXPECT_EQ(f.tests->Readings().Counter(0, 2), 0u) << "test " << c.test;
        }
    }
    TestsFixture f(1);
    f.tests->Readings().CheckTestReply(0, 0, 0);
    EXPECT_EQ(f.tests->Readings().Counter(0, 0), 0u) << "no test: readings ignored";
    // Test 8 checks levels against an inclusive window: 5.5 counts, while 6.0 clears the counter.
    f.tests->Readings().SetTestNumber(8);
    f.tests->Readings().SetLevelWindow(4.5f, 5.5f);
    f.tests->Readings().CheckLevelReply(0, 1, 5.0);
    f.tests->Readings().CheckLevelReply(0, 1, 5.5);
    EXPECT_EQ(f.tests->Readings().Counter(0, 1), 2u);
    f.tests->Readings().CheckLevelReply(0, 1, 6.0);
    EXPECT_EQ(f.tests->Readings().Counter(0, 1), 0u);
    f.tests->Readings().CheckTestReply(0, 1, 0);
    EXPECT_EQ(f.tests->Readings().Counter(0, 1), 0u) << "test 8 takes levels only";
}

// With 10 ms steps, the job is still busy at 2990 ms and gives up on the tick that reaches 3000
// ms. It then sets the run's stop flag and leaves the console safe.
TEST(PultTestsTest, VoltageNotEstablishedInThreeSecondsStopsTheRun) {
    TestsFixture f;
    f.establish = false;
    ASSERT_TRUE(f.tests->Start(TPultTests::Job::Set4));
    EXPECT_FALSE(f.tests->Start(TPultTests::Job::Set90)) << "one job at a time";
    f.RunFor(2990);
    EXPECT_TRUE(f.tests->Busy());
    f.Step(10);
    EXPECT_FALSE(f.tests->Busy());
    EXPECT_TRUE(f.Logged("Ошибка установки напряжения"));
    EXPECT_TRUE(f.stop) << "the run's stop flag";
    EXPECT_NE(std::find(f.dac.begin(), f.dac.end(), 220u), f.dac.end()) << "4 V asked for";
    EXPECT_TRUE(f.Safe()) << "a voltage never established is not left asked for";
}

// No unit is selected, so both tests of the job pass without any reading being fed.
TEST(PultTestsTest, NoUnitTickedPassesOnItsVoltages) {
    TestsFixture f;
    ASSERT_TRUE(f.tests->Start(TPultTests::Job::TestSrcState));
    f.RunFor(1000);
    ASSERT_FALSE(f.tests->Busy());
    EXPECT_EQ(f.tests->Result(), 1);
    EXPECT_TRUE(f.tests->Finished());
    const std::vector<std::string> want = {"Тест исходного состояния", "Тест прошел",
                                           "Тест измерительной цепи", "Тест прошел"};
    EXPECT_EQ(f.log, want);
}

TEST(PultTestsTest, OpenMeasuringCircuitFailsAndLeavesTheConsoleSafe) {
    TestsFixture f(2);
    ASSERT_TRUE(f.tests->Start(TPultTests::Job::TestSrcState));
    f.Step();
    ASSERT_EQ(f.tests->Readings().TestNumber(), 1);
    EXPECT_TRUE(f.console.Key(0, 11) && f.console.Key(1, 11)) << "every key on";
    // Test 1 wants zero readings, 1024 on each line; two more ticks then move the job on to test
    // 2.
    f.Readings(0, 1024);
    f.Step();
    f.Step();
    ASSERT_EQ(f.tests->Readings().TestNumber(), 2);
    EXPECT_EQ(f.console.Position(), 300) << "60 V";
    for (int i = 0; i < 600; ++i)
        for (unsigned c = 0; c < 12; ++c)
            f.tests->Readings().CheckTestReply(c / 6, c % 6, c == 7 ? 0 : 300);
    f.RunFor(3100);
    ASSERT_FALSE(f.tests->Busy());
    EXPECT_TRUE(f.Logged("Обрыв измерительной цепи - канал 7"));
    EXPECT_FALSE(f.Logged("Обрыв измерительной цепи - канал 6"));
    EXPECT_EQ(f.log.back(), "Тест не прошел");
    EXPECT_EQ(f.tests->Result(), 0);
    EXPECT_TRUE(f.Safe()) << "0 V and every key off after a failure";
    EXPECT_FALSE(f.console.Key(0, 7));
}

// Each case feeds every line of unit 0 the same reading, four per line every 100 ms, until the job
// ends or the case's wait passes.
TEST(PultTestsTest, FaultMessagesOfTheLineTests) {
    struct Case {
        TPultTests::Job job;
        std::uint32_t reading; // what every line reports
        std::uint64_t waitMs;
        const char* line;
    } cases[] = {
        {TPultTests::Job::Utechki, 40, 121000, "Утечка - канал 0 вывод 0 полярность \"минус\""},
        {TPultTests::Job::Porogi, 0, 6000, "Нижний порог - канал 3 полярность \"минус\""},
        {TPultTests::Job::TestSrcState, 7, 6000, "Исходное значение АЦП не равно 0 - канал 5"},
    };
    for (const Case& c : cases) {
        TestsFixture f(1);
        ASSERT_TRUE(f.tests->Start(c.job));
        for (std::uint64_t t = 0; t < c.waitMs && f.tests->Busy(); t += 100) {
            f.Readings(c.reading, 4);
            f.Step(100);
        }
        EXPECT_FALSE(f.tests->Busy()) << c.line;
        EXPECT_TRUE(f.Logged(c.line)) << c.line;
        EXPECT_EQ(f.log.back(), "Тест не прошел") << c.line;
        EXPECT_TRUE(f.Safe()) << c.line;
    }
}

// onLog calls Tick re-entrantly each time the job logs. Stop then takes effect on the next outer
// Step, which ends the job, logs the failure and sets the test number back to 0.
TEST(PultTestsTest, StopIsAnsweredAtTheNextTick) {
    TestsFixture f(1);
    // A tick asked for from inside the job (a handler it calls) returns at once.
    int nested = 0;
    f.onLog = [&] {
        ++nested;
        f.tests->Tick();
    };
    ASSERT_TRUE(f.tests->Start(TPultTests::Job::Porogi));
    f.Step();
    ASSERT_EQ(f.tests->Readings().TestNumber(), 5);
    f.tests->Stop();
    f.Step();
    EXPECT_FALSE(f.tests->Busy());
    EXPECT_GT(nested, 0);
    EXPECT_EQ(f.log.back(), "Тест не прошел");
    EXPECT_TRUE(f.Safe());
    EXPECT_EQ(f.tests->Readings().TestNumber(), 0) << "readings are ignored again";
}

// No readings are ever fed, so the first calibration step never succeeds. Its error line appears
// kStepRetries + 1 times before the job gives up and restores tracking.
TEST(PultTestsTest, CalibrationStepGivesUpAfterItsRetries) {
    TestsFixture f(1);
    ASSERT_TRUE(f.tests->Start(TPultTests::Job::Kalibr));
    f.RunFor(60000, 100);
    ASSERT_FALSE(f.tests->Busy());
    const std::string line = "Ошибка уст. напряж. канал 0 полярн. \"минус\" шаг 1";
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), line),
              static_cast<long>(TPultTests::kStepRetries + 1));
    EXPECT_EQ(f.log.back(), "Калибровка не выполнена");
    EXPECT_TRUE(f.Safe());
    EXPECT_TRUE(f.pult.Tracking.load()) << "the receive thread tracks again";
}

// After 8000 ms the job is collecting level statistics. Giving all six lines a count of 16384 but
// Max below Min makes it report bad results on the next tick.
TEST(PultTestsTest, NoiseResultsWithMaximumBelowMinimum) {
    TestsFixture f(1);
    ASSERT_TRUE(f.tests->Start(TPultTests::Job::AdcNoise));
    f.RunFor(8000);
    ASSERT_TRUE(f.parser.LevelStatsOn.load()) << "collecting";
    for (unsigned c = 0; c < 6; ++c) {
        TLevelStats& s = f.parser.Level(0, c);
        s.Count = 16384;
        s.Max = -5;
        s.Min = 5;
    }
    f.Step();
    EXPECT_FALSE(f.tests->Busy());
    EXPECT_TRUE(f.Logged("Ошибка в результатах тестирования"));
    EXPECT_EQ(f.log.back(), "Тест не прошел");
}

// FileName builds the prefix from its first two arguments, then a three-digit zero-padded serial,
// then the line count. FileBytes writes the two header values, then the 12288 table bytes, then at
// offset 12290 a four-byte little-endian sum of every byte before it.
TEST(PultTestsTest, TableFileNameSizeAndSum) {
    EXPECT_EQ(TPultTable::FileName(0, 0, 5, 6), "Host_005_6.tbl");
    EXPECT_EQ(TPultTable::FileName(0, 2, 123, 3), "Addon_123_3.tbl");
    EXPECT_EQ(TPultTable::FileName(1, 0, 7, 2), "Analog_007_2.tbl");
    std::vector<std::uint8_t> table(12288);
    // Filling with i * 7, truncated, gives neighbouring bytes different values, so an offset error
    // shows up.
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint8_t>(i * 7);
    const std::string file = TPultTable::FileBytes(5, 6, table);
    ASSERT_EQ(file.size(), TPultTable::kFileSize);
    EXPECT_EQ(file[0], 5);
    EXPECT_EQ(file[1], 6);
    EXPECT_EQ(static_cast<std::uint8_t>(file[2 + 100]), table[100]);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 12290; ++i)
        sum += static_cast<std::uint8_t>(file[i]);
    std::uint32_t stored = 0;
    for (int i = 0; i < 4; ++i)
        stored |= std::uint32_t(static_cast<std::uint8_t>(file[12290 + i])) << (8 * i);
    EXPECT_EQ(stored, sum);
}

TEST(PultTestsTest, AllTestsKeepTheCleanTableFixEachUnitsTableStartsEmpty) {
    // A recorded fix: a table shared by the units carried one unit's steps into the next.
    TestsFixture f(2);
    // Unit 0 has serial 5 and two lines, and unit 1 has serial 9 and one line, so each gets its
    // own file named by serial and line count.
    f.lines[0] = 2;
    f.lines[1] = 1;
    f.sogl.SoglSerial[0] = 5;
    f.sogl.SoglSerial[1] = 9;
    f.sogl.SoglLevel[0][6] = 128; // 5.02 V
    f.sogl.SoglLevel[0][7] = 213; // 12.00 V
    ASSERT_TRUE(f.tests->Start(TPultTests::Job::AllTestTech));
    f.DriveSoundUnit({0, 1, 6}, 0.2);
    ASSERT_FALSE(f.tests->Busy());
    ASSERT_EQ(f.log.back(), "Калибровка выполнена");
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "Тест прошел"), 6);

    const std::string host = f.dir.read("Host_005_2.tbl");
    const std::string addon = f.dir.read("Addon_009_1.tbl");
    ASSERT_EQ(host.size(), TPultTable::kFileSize);
    ASSERT_EQ(addon.size(), TPultTable::kFileSize);
    // After the two header bytes, each line has a 2048-byte slot, 1024 bytes per polarity, one
    // byte per step.
    auto byte = [](const std::string& file, unsigned slot, unsigned p, unsigned step) {
        return static_cast<std::uint8_t>(file[2 + slot * 2048 + p * 1024 + step]);
    };
    // At 0.2 V a step, step 600 is 120 V, giving 240, and step 1023 is 204.6 V, which saturates at
    // 255.
    EXPECT_EQ(byte(host, 0, 0, 100), 40) << "20 V at step 100, in half volts";
    EXPECT_EQ(byte(host, 1, 1, 100), 40);
    EXPECT_EQ(byte(host, 1, 1, 1023), 255) << "beyond 127.5 V";
    EXPECT_EQ(byte(addon, 0, 1, 600), 240);
    // Unit 1 has a single line, so its slot 1 must stay all zero rather than take on unit 0's
    // second line.
    for (unsigned i = 0; i < 2048; ++i)
        ASSERT_EQ(byte(addon, 1, 0, i), 0) << "slot 1 keeps nothing of unit 0, byte " << i;
}

// At 0.25 V a step the table is rejected: the log carries a line starting with the channel,
// polarity and step, and no file is written.
TEST(PultTestsTest, CalibrationStoppingAt127VoltsBeforeStep600WritesNoTable) {
    TestsFixture f(1);
    f.lines[0] = 1;
    f.sogl.SoglLevel[0][6] = 128;
    f.sogl.SoglLevel[0][7] = 213;
    ASSERT_TRUE(f.tests->Start(TPultTests::Job::AllTestTech));
    f.DriveSoundUnit({0}, 0.25); // 127.5 V reached at step 510
    ASSERT_FALSE(f.tests->Busy());
    EXPECT_TRUE(f.Logged("Неверные данные в таблице калибровки"));
    const std::string where = "Канал 0 полярн. \"минус\" шаг 5";
    EXPECT_TRUE(std::any_of(f.log.begin(), f.log.end(),
                            [&](const std::string& s) { return s.rfind(where, 0) == 0; }));
    EXPECT_EQ(f.log.back(), "Калибровка не выполнена");
    EXPECT_TRUE(f.dir.read("Host_000_1.tbl").empty()) << "no file";
    EXPECT_TRUE(f.Safe());
}

// Lines 0 to 5 of every ticked unit start each polarity undecided and uncounted; every
// check the receive thread decides counts, whichever polarity it found.
TEST(PultTestsTest, PolarityDetectionCountsEveryDecidedCheckOfTheTickedUnits) {
    struct Case {
        const char* what;
        std::uint32_t found[2]; // the result the checks end with, per console polarity
        bool passes;
    } cases[] = {
        {"found as the console sets it", {0, 1}, true},
        {"found reversed", {1, 0}, true},
        {"never found", {2, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestsFixture f(1);
        f.lines[0] = 3;
        f.parser.Polarity(0, 4).Finished = 9; // beyond the unit's lines, counted before
        f.parser.Polarity(0, 1).Finished = 9;
        ASSERT_TRUE(f.tests->Start(TPultTests::Job::CheckPolar));
        for (int p = 0; p < 2; ++p) {
            f.RunFor(1200);
            ASSERT_TRUE(f.tests->Busy());
            EXPECT_EQ(f.console.Plus(), p == 1);
            for (unsigned l = 0; l < 6; ++l) {
                EXPECT_EQ(f.parser.Polarity(0, l).Finished.load(), 0u) << "line " << l;
                EXPECT_EQ(f.parser.Polarity(0, l).Result.load(), 2u) << "line " << l;
            }
            // Results left undecided end this loop early, so the job has to finish on its own and
            // fail.
            if (c.found[p] == 2)
                break;
            // Only the unit's three lines are decided, each with 3 finished checks and the case's
            // result.
            for (unsigned l = 0; l < 3; ++l) {
                f.parser.Polarity(0, l).Result = c.found[p];
                f.parser.Polarity(0, l).Finished = 3;
            }
            f.Step();
        }
        // The job then runs to its verdict: it passes whether the polarity was found as set or
        // reversed, and fails when it was never found.
        f.RunFor(11000);
        ASSERT_FALSE(f.tests->Busy());
        EXPECT_EQ(f.tests->Result(), c.passes ? 1 : 0);
        EXPECT_EQ(f.Logged("Канал 2 полярность \"минус\""), !c.passes);
    }
}
