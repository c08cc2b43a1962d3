#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "PultRig.h"

using namespace zelan::boardtest;

namespace {
class PultRunTest : public ::testing::Test, public PultRig {
protected:
    void Start(unsigned units, const SimPultFaults& faults = {}) {
        ASSERT_TRUE(PultRig::Start(units, faults));
    }
};
} // namespace

TEST_F(PultRunTest, VoltageSetOnTheConsoleIsTrackedAndEstablished) {
    Start(1);
    ASSERT_TRUE(RunJob(TPultTests::Job::Set90, 5000));
    EXPECT_EQ(tests->Result(), 1);
    EXPECT_TRUE(console->Established());
    EXPECT_NEAR(console->MeasuredVolts(), 90.0, 0.5);
    EXPECT_NEAR(model->SourceVolts(), 90.0, 0.5);
    EXPECT_GT(model->Dac(), 1725u) << "the source falls short: the tracking raised the DAC";
    // The DAC word of 90 V went out first: 0x2000 | (4095 - 1725).
    bool seen = false;
    for (const auto& [cmd, data] : consoleSim->Commands())
        seen = seen || (cmd == (kMailboxMark | kCmdSogl0) && data == 0x2942);
    EXPECT_TRUE(seen);
    console->SetKey(1, 17, true);
    EXPECT_TRUE(Until([&] { return run->Pult.Registers[4].load() == 0xF7; }, 500))
        << "the register read back from the console";
}

// The thread that ticks the job is held up, as on a loaded machine: the model's clock
// runs no further than its lead ahead of the job's last tick, so every wait of the job
// sees the time it would see on an idle machine; ticking again lets the clock go on.
TEST_F(PultRunTest, ModelClockWaitsForTheJobsTicker) {
    Start(1);
    ASSERT_TRUE(tests->Start(TPultTests::Job::Set90));
    for (int stall = 0; stall < 3; ++stall) {
        SCOPED_TRACE(stall);
        tests->Tick();
        model->JobTicked();
        const std::uint64_t ticked = model->NowMs();
        std::this_thread::sleep_for(150ms); // 30 s of the model's clock at its scale
        EXPECT_LE(model->NowMs(), ticked + kModelLeadMs + 1);
        Until([&] { return model->NowMs() > ticked + 200; }, 1000);
        EXPECT_GT(model->NowMs(), ticked + 200) << "the clock goes on with the ticks";
    }
    ASSERT_TRUE(Until([&] { return !tests->Busy(); }, 5000));
    EXPECT_EQ(tests->Result(), 1) << LastLine();
}

TEST_F(PultRunTest, InitialStatePassesOnASoundUnit) {
    Start(1);
    ASSERT_TRUE(RunJob(TPultTests::Job::TestSrcState, 20000));
    EXPECT_EQ(tests->Result(), 1);
    EXPECT_TRUE(Logged("Тест измерительной цепи"));
    EXPECT_EQ(LastLine(), "Тест прошел");
}

TEST_F(PultRunTest, OpenMeasuringCircuitOnChannel7) {
    SimPultFaults f;
    f.openCircuitLine = 7;
    Start(2, f);
    selectedUnits = 3;
    ASSERT_TRUE(RunJob(TPultTests::Job::TestSrcState, 20000));
    EXPECT_TRUE(Logged("Обрыв измерительной цепи - канал 7"));
    EXPECT_FALSE(Logged("Обрыв измерительной цепи - канал 6"));
    EXPECT_EQ(LastLine(), "Тест не прошел");
    EXPECT_TRUE(ConsoleSafe()) << "0 V and every key off on the console itself";
}

TEST_F(PultRunTest, UnitThatDoesNotAnswerFailsTheTest) {
    SimPultFaults f;
    f.silentUnit = 0;
    Start(1);
    model->SetFaults(f);
    ASSERT_TRUE(RunJob(TPultTests::Job::Porogi, 20000));
    EXPECT_TRUE(Logged("Нижний порог - канал 0 полярность \"минус\""));
    EXPECT_EQ(LastLine(), "Тест не прошел");
    EXPECT_TRUE(ConsoleSafe());
}

TEST_F(PultRunTest, SupplyOutOfRangeStopsAllTests) {
    SimPultFaults f;
    f.supplyOutOfRange = true;
    Start(1, f);
    ASSERT_TRUE(Until([&] { return run->Sogl.SoglLevel[0][6].load() != 0; }, 1000));
    ASSERT_TRUE(RunJob(TPultTests::Job::AllTestTech, 1000));
    EXPECT_EQ(LastLine(), "Напряжение +5В не в пределах");
    EXPECT_FALSE(Logged("Тест исходного состояния"));
}

TEST_F(PultRunTest, CalibrationOfOneLineFollowsItsOptocoupler) {
    Start(1);
    selectedChannels = 1u << 2;
    ASSERT_TRUE(RunJob(TPultTests::Job::Kalibr, 600000));
    ASSERT_EQ(LastLine(), "Калибровка выполнена");
    const auto& table = tests->Table();
    for (int p = 0; p < 2; ++p) {
        const std::size_t base = 2 * 2048 + static_cast<std::size_t>(p) * 1024;
        EXPECT_EQ(table[base], 0) << "step 0";
        for (unsigned step : {1u, 100u, 400u, 599u}) {
            // The voltage at which the line's measurement reaches the step, to 1 V.
            const double gain = 1.02 - (p ? 0.0 : 0.02);
            const double volts = -80.0 * std::log(1.0 - step / 1023.0) / gain;
            EXPECT_NEAR(table[base + step] * 0.5, volts, 1.0)
                << "polarity " << p << " step " << step;
        }
        // A reading taken while the source still settles may lag by a step on a slow
        // (sanitised, loaded) machine; the table must still rise to within the 1 V above.
        for (unsigned i = 1; i < 1024; ++i)
            ASSERT_GE(table[base + i] + 2, table[base + i - 1]) << "rises with the step " << i;
        EXPECT_EQ(table[base + 1023], 255) << "beyond 127.5 V: nothing recorded";
    }
    EXPECT_EQ(table[0], 0) << "line 0 was not calibrated";
    EXPECT_TRUE(ConsoleSafe() || model->SourceVolts() < 0.5) << "ends at 0 V";
}

TEST_F(PultRunTest, RunStoppedDuringATestLeavesTheConsoleSafe) {
    Start(1);
    ASSERT_TRUE(tests->Start(TPultTests::Job::Kalibr));
    ASSERT_TRUE(Until(
        [&] { return tests->Readings().TestNumber() == 7 && model->SourceVolts() > 3.0; }, 60000));
    run->RequestStop();
    ASSERT_TRUE(Until([&] { return !run->Active(); }, 2000));
    EXPECT_FALSE(tests->Busy());
    EXPECT_TRUE(Logged("Калибровка не выполнена"));
    EXPECT_TRUE(ConsoleSafe()) << "0 V and the keys off sent before the console closed";
}

TEST_F(PultRunTest, OperationalFirmwareTests) {
    Start(1);
    ASSERT_TRUE(RunJob(TPultTests::Job::AllTestWork, 200000));
    EXPECT_TRUE(Logged("Тест результатов калибровки"));
    EXPECT_TRUE(Logged("Тест определения полярности"));
    EXPECT_TRUE(Logged("Тест уровня шумов АЦП"));
    EXPECT_TRUE(Logged("Тест запроса АОН"));
    EXPECT_EQ(tests->Result(), 1) << LastLine();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Тест прошел"), 4);
}

TEST_F(PultRunTest, AllTechnologicalTestsWriteTheUnitsTable) {
    Start(0); // unit 0 with one line: every test, then its calibration and its file
    ASSERT_TRUE(RunJob(TPultTests::Job::AllTestTech, 900000));
    EXPECT_EQ(LastLine(), "Калибровка выполнена");
    EXPECT_EQ(std::count(log.begin(), log.end(), "Тест прошел"), 6) << "two per test";
    const std::string file = dir.read("Host_005_1.tbl");
    ASSERT_EQ(file.size(), 12294u);
    EXPECT_EQ(file[0], 5);
    EXPECT_EQ(file[1], 1);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 12290; ++i)
        sum += static_cast<std::uint8_t>(file[i]);
    std::uint32_t stored = 0;
    for (int i = 0; i < 4; ++i)
        stored |= std::uint32_t(static_cast<std::uint8_t>(file[12290 + i])) << (8 * i);
    EXPECT_EQ(stored, sum);
    EXPECT_EQ(static_cast<std::uint8_t>(file[2 + 2048]), 0) << "slot 1: the unit has one line";
}

// Every key on and 90 V by hand, then each way a run or a job can end: the last the
// console was told is 0 V with every key off, and the window shows that. The next start
// energises nothing, whatever the window showed before it.
TEST(PultRunEndTest, EveryEndLeavesTheConsoleAtZeroVoltsWithEveryKeyOff) {
    struct Case {
        const char* end;
        SimPultFaults faults;
        bool waitFor90; // the 90 V established before the end
        std::function<void(PultRig&)> act;
        bool runEnds;
    };
    SimPultFaults noFaults;
    SimPultFaults limited;
    limited.sourceLimitVolts = 50; // 90 V is never established
    SimPultFaults badSupply;
    badSupply.supplyOutOfRange = true;
    const Case cases[] = {
        {"the stop button", noFaults, true, [](PultRig& t) { t.run->RequestStop(); }, true},
        {"the stop button at once after 90 V", noFaults, false,
         [](PultRig& t) { t.run->RequestStop(); }, true},
        {"the device's stop button", noFaults, true, [](PultRig& t) { t.run->StopRequest = true; },
         true},
        {"an error: 90 V not established", limited, false, [](PultRig&) {}, true},
        {"a failed supply check", badSupply, true,
         [](PultRig& t) {
             ASSERT_TRUE(t.tests->Start(TPultTests::Job::AllTestTech));
             ASSERT_TRUE(t.Until([&] { return !t.tests->Busy(); }, 1000));
             EXPECT_EQ(t.LastLine(), "Напряжение +5В не в пределах");
         },
         false},
        {"a test stopped", noFaults, true,
         [](PultRig& t) {
             ASSERT_TRUE(t.tests->Start(TPultTests::Job::Porogi));
             ASSERT_TRUE(t.Until([&] { return t.tests->Readings().TestNumber() == 5; }, 5000));
             t.tests->Stop();
         },
         false},
        {"leaving the program", noFaults, true, [](PultRig& t) { t.run->StopNow(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        PultRig t;
        ASSERT_TRUE(t.Start(1, c.faults));
        t.console->AllKeys(true);
        ASSERT_TRUE(t.tests->Start(TPultTests::Job::Set90));
        if (c.waitFor90) {
            ASSERT_TRUE(t.Until([&] { return !t.tests->Busy(); }, 5000));
            ASSERT_EQ(t.tests->Result(), 1);
            ASSERT_GT(t.model->SourceVolts(), 85.0);
        }
        c.act(t);
        if (c.runEnds)
            ASSERT_TRUE(t.Until([&] { return !t.run->Active(); }, 6000));
        else
            ASSERT_TRUE(t.Until([&] { return !t.tests->Busy(); }, 6000));
        EXPECT_TRUE(t.ToldSafe()) << "the last DAC and register values sent";
        EXPECT_TRUE(t.ShownSafe()) << "the window's state";
        EXPECT_TRUE(t.ConsoleSafe()) << "the console itself";
        if (!c.runEnds)
            continue;
        // The window shows 90 V and every key while no console is open: nothing is sent,
        // and the next start begins from 0 V with the keys off.
        t.console->SetVolts(90);
        t.console->AllKeys(true);
        const std::size_t from = t.consoleSim->Commands().size();
        ASSERT_TRUE(t.Restart());
        EXPECT_TRUE(t.NothingEnergisedSince(from));
        EXPECT_TRUE(t.ShownSafe()) << "the window follows the console's initial state";
        EXPECT_TRUE(t.console->Plus()) << "the initialisation sets the polarity bit";
        EXPECT_TRUE(t.ConsoleSafe());
    }
}

// The request signal of each line, seen on the reference line: a sound unit clips the
// reference's ADC; a weak signal stays inside the range and fails, however high its peak.
TEST(PultRunEndTest, CallerIdRequestCountsTheReferenceSamplesAtFullScale) {
    struct Case {
        int weakLine;
        const char* failure; // the start of the failure line; null: passes
    } cases[] = {
        {-1, nullptr}, {3, "Канал 3 порог "}, // followed by the few samples of polarity checks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weakLine);
        PultRig t;
        SimPultFaults f;
        f.weakRequestLine = c.weakLine;
        ASSERT_TRUE(t.Start(1, f));
        ASSERT_TRUE(t.RunJob(TPultTests::Job::AonReq, 60000));
        if (c.failure) {
            const auto line = std::find_if(t.log.begin(), t.log.end(), [&](const std::string& s) {
                return s.rfind(c.failure, 0) == 0;
            });
            ASSERT_NE(line, t.log.end());
            EXPECT_LT(std::stoi(line->substr(std::string(c.failure).size())), 600);
            EXPECT_EQ(t.LastLine(), "Тест не прошел");
            EXPECT_TRUE(t.ConsoleSafe());
        } else {
            EXPECT_EQ(t.LastLine(), "Тест прошел");
        }
        EXPECT_FALSE(t.run->Parser.OverloadCountOn.load()) << "collection off after the test";
    }
}
