#include <gtest/gtest.h>

#include <cmath>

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
