/*
 * Checks the sogl unit control against a fake board. The fixture gives TSoglProtocol and
 * TSoglUnits hooks that read its own fields, so each test sets network, kind, runActive,
 * lineCount, groupOk or the chosen indices and then calls the code under test. Every command word
 * the protocol emits passes through Take. Take either decodes the word into a Sent record or, once
 * failAfter runs out, refuses it to imitate a broken link. Group switches land in groups and log
 * lines in logs, and tests compare the recorded words, mostly filtered by code, with the sequence
 * they expect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "IniFile.h"
#include "TestDir.h"
#include "device/BoardGlobals.h"
#include "sim/SimSoglUnit.h"
#include "texts/Lng.h"
#include "units/AddonParams.h"
#include "units/SoglUnits.h"

using namespace zelan::boardtest;

namespace {

// One command word as the fixture decodes it: the unit it went to (0 for a network send), then the
// word's bits 16–23, 8–15 and 0–7 as line, code and value. The defaulted == lets whole vectors of
// these be compared.
struct Sent {
    unsigned unit, line, code, value;
    bool operator==(const Sent&) const = default;
};
// Lets gtest print a mismatching Sent as {unit,line,code,value}.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << "{" << s.unit << "," << s.line << "," << s.code << "," << s.value << "}";
}

class SoglUnitsTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so state, pult, protocol and changeLog already
    // exist when units is built from them; declaring units above any of them would hand it unbuilt
    // objects.
    SoglUnitsTest() : protocol(state, pult), units(state, protocol, changeLog) {
        state.Reset(true, "Нет");
        // Every hook reads or writes a fixture field through this, so a test changes the fake
        // hardware just by assigning network, kind, runActive and the rest before the call under
        // test.
        TSoglProtocol::Hooks p;
        p.isNetwork = [this] { return network; };
        // Network words are recorded with unit 0, since the network send gets only the word; local
        // writes keep their unit.
        p.sendNet = [this](std::uint32_t w) { return Take(0, w); };
        p.writeLocal = [this](unsigned unit, std::uint32_t w) { return Take(unit, w); };
        p.deviceKind = [this] { return kind; };
        protocol.SetHooks(p);
        TSoglUnits::Hooks h;
        h.runActive = [this] { return runActive; };
        h.deviceKind = [this] { return kind; };
        h.network = [this] { return network; };
        h.lineCount = [this](unsigned u) { return lineCount[u]; };
        // Records each switch; on the network it succeeds only for groups 0 and 1 while groupOk
        // holds, whereas the local switch below depends on groupOk alone.
        h.enableNetGroup = [this](unsigned g, bool on) {
            groups.emplace_back(g, on);
            return groupOk && g <= 1;
        };
        h.enableLocalGroup = [this](unsigned g, bool on) {
            groups.emplace_back(g, on);
            return groupOk;
        };
        h.log = [this](const std::string& s) { logs.push_back(s); };
        h.dataModeIndex = [this] { return dataModeIndex; };
        h.recordLineIndex = [this] { return recordIndex; };
        units.SetHooks(h);
    }
    // Accepts and records words while failAfter is above zero, counting it down. Once it reaches
    // zero, every later word is refused and not recorded, so failAfter = 15 lets exactly 15 words
    // through.
    bool Take(unsigned unit, std::uint32_t w) {
        if (failAfter == 0)
            return false;
        --failAfter;
        sent.push_back({unit, (w >> 16) & 0xFF, (w >> 8) & 0xFF, w & 0xFF});
        return true;
    }
    // The commands of one code, in order.
    std::vector<Sent> Codes(std::initializer_list<unsigned> codes) const {
        std::vector<Sent> r;
        for (const Sent& s : sent)
            if (std::find(codes.begin(), codes.end(), s.code) != codes.end())
                r.push_back(s);
        return r;
    }
    // The nine parameter-write codes in table order; the unit-start test reads the same parameters
    // with codes 1, 3, 28, 5, 7, 9, 11, 13, 15.
    std::vector<Sent> WriteCodes() const { return Codes({2, 4, 29, 6, 8, 10, 12, 14, 16}); }

    TSoglState state;
    TPultState pult;
    TSoglProtocol protocol;
    std::atomic<bool> changeLog{true};
    TSoglUnits units;
    bool network = false, runActive = true, groupOk = true;
    int kind = 0, dataModeIndex = 0, recordIndex = 0;
    // Lines per unit as the lineCount hook reports them; the start test shows six line slots are
    // still read when this is 3.
    int lineCount[3] = {6, 6, 6};
    // Large enough that no test runs out unless it lowers it.
    int failAfter = 1 << 30;
    std::vector<Sent> sent;
    std::vector<std::pair<unsigned, bool>> groups;
    std::vector<std::string> logs;
};

} // namespace

TEST_F(SoglUnitsTest, ResetSendsOnlyDifferingValuesInTableOrder) {
    state.SoglStarted[0] = true;
    // Line 0 already holds the upper limits of FailLev and RingLev.
    state.SoglCurParams[0][0][kFailLev] = 255;
    state.SoglCurParams[0][0][kRingLev] = 255;
    ASSERT_TRUE(units.FillParams(TSoglUnits::Fill::Reset));
    const std::uint32_t want[9] = {255, 255, 254, 255, 200, 250, 10, 250, 250};
    for (unsigned u = 0; u < 3; ++u)
        for (unsigned l = 0; l < 6; ++l)
            for (unsigned p = 0; p < 9; ++p)
                ASSERT_EQ(state.SoglSetParams[u][l][p].load(), want[p]) << u << l << p;
    const auto w = WriteCodes();
    // Only unit 0 is started: 6 lines × 9 parameters = 54 writes, less the 2 that already match,
    // gives 52.
    ASSERT_EQ(w.size(), 6u * 9 - 2) << "unit 0 only, the equal two left out";
    const std::vector<Sent> line0 = {{0, 0, 4, 255},  {0, 0, 29, 254}, {0, 0, 8, 200},
                                     {0, 0, 10, 250}, {0, 0, 12, 10},  {0, 0, 14, 250},
                                     {0, 0, 16, 250}};
    EXPECT_EQ(std::vector<Sent>(w.begin(), w.begin() + 7), line0);
    EXPECT_EQ(w[7], (Sent{0, 1, 2, 255}));
    // The data mode goes off first and comes back as the box says.
    EXPECT_EQ(sent.front(), (Sent{0, 0, 24, 0}));
    EXPECT_NE(std::find(logs.begin(), logs.end(), "Прием данных от АЦП выключен"), logs.end());
}

TEST_F(SoglUnitsTest, DefaultsAndAFailedUnitGoOnWithTheNextUnit) {
    state.SoglStarted[0] = true;
    state.SoglStarted[1] = true;
    failAfter = 12 + 3; // the data mode off to both units' lines, then three writes
    ASSERT_TRUE(units.FillParams(TSoglUnits::Fill::Default));
    // Unit 0's fourth write is refused and the fill still reports success. With failAfter at zero
    // every later write fails too, so only the three accepted writes are recorded.
    EXPECT_EQ(WriteCodes().size(), 3u);
    failAfter = 1 << 30;
    sent.clear();
    ASSERT_TRUE(units.FillParams(TSoglUnits::Fill::Default));
    const auto w = WriteCodes();
    // Both started units get every parameter, 2 × 6 × 9 = 108 writes, opening with the first
    // default (4) and closing with the last (50).
    ASSERT_EQ(w.size(), 2u * 6 * 9);
    EXPECT_EQ(w.front(), (Sent{0, 0, 2, 4}));
    EXPECT_EQ(w.back(), (Sent{1, 5, 16, 50}));
}

TEST_F(SoglUnitsTest, LoadReadsItsSectionsWithDefaultsAndClampsToEightBits) {
    TestDir dir;
    const std::string ini = dir.file("virktest.ini");
    {
        zelan::IniFile f(ini);
        f.writeInteger("Sogl_0", "FailLevel_0", 300);
        f.writeInteger("Sogl_0", "OnMaxLevel_0", -5);
        f.writeInteger("Sogl_2", "RingPause_3", 77);
    }
    state.SoglStarted[1] = true;
    state.SoglCurParams[1][2][kRingLev] = 140; // equal to the default: not sent
    ASSERT_TRUE(units.LoadStored(ini));
    EXPECT_EQ(state.SoglSetParams[0][0][kFailLev].load(), 255u);
    EXPECT_EQ(state.SoglSetParams[0][0][kActMaxLev].load(), 0u);
    EXPECT_EQ(state.SoglSetParams[2][3][kRingPause].load(), 77u);
    // Unit 1 has no keys in the file, so every parameter of it comes from these defaults.
    const std::uint32_t defaults[9] = {4, 36, 5, 140, 50, 100, 1, 20, 50};
    for (unsigned l = 0; l < 6; ++l)
        for (unsigned p = 0; p < 9; ++p)
            ASSERT_EQ(state.SoglSetParams[1][l][p].load(), defaults[p]) << l << p;
    const auto w = WriteCodes();
    ASSERT_EQ(w.size(), 6u * 9 - 1);
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](const Sent& s) { return s.unit == 1; }));
    EXPECT_EQ(std::count_if(w.begin(), w.end(), [](const Sent& s) { return s.code == 6; }), 5);
}

TEST_F(SoglUnitsTest, StoreKeepsTheSilentUnitFixReportedOrSetValuesNeverTheZerosOfAStart) {
    // A recorded fix: storing the zeros of a unit that never answered would overwrite the
    // operator's stored values with a table the unit never had.
    TestDir dir;
    const std::string ini = dir.file("virktest.ini");
    {
        zelan::IniFile f(ini);
        f.writeInteger("Sogl_0", "ReqLen_0", 120);
    }
    // Unit 0 just started: nothing reported and nothing set, so the file keeps its values.
    state.SoglStarted[0] = true;
    units.Store(ini);
    {
        zelan::IniFile f(ini);
        EXPECT_EQ(f.readInteger("Sogl_0", "ReqLen_0", -1), 120);
        // No key is created for a value the unit never had.
        EXPECT_FALSE(f.valueExists("Sogl_0", "FailLevel_0"));
    }
    // A reported value is written, a reported zero too; the rest after a load are the set ones.
    ASSERT_TRUE(units.LoadStored(ini));
    // HandleReply takes unit, line, value, code; reply code 2 carries FailLev and code 10 carries
    // ReqLen, the same codes as the writes.
    protocol.HandleReply(0, 0, 0, 2);   // FailLev 0
    protocol.HandleReply(0, 1, 33, 10); // ReqLen 33
    units.Store(ini);
    zelan::IniFile f(ini);
    EXPECT_EQ(f.readInteger("Sogl_0", "FailLevel_0", -1), 0);
    EXPECT_EQ(f.readInteger("Sogl_0", "ReqLen_1", -1), 33);
    EXPECT_EQ(f.readInteger("Sogl_0", "ReqLen_0", -1), 120);
    EXPECT_EQ(f.readInteger("Sogl_2", "PauseBetween_5", -1), 50);
    // Unit 1 never started, yet LoadStored gave it set values for all 6 × 9 parameters, so all 54
    // keys are written.
    EXPECT_EQ(f.keys("Sogl_1").size(), 54u);
}

TEST_F(SoglUnitsTest, EntryStartsInRangeAndSendsOnlyAChange) {
    struct Case {
        unsigned param;
        std::uint32_t reported, initial;
    };
    // Each reported value is pulled into the entry range: 255 to 254, 0 to 1, 30 to 50, 251 to
    // 250, 11 to 10, 201 to 200. FailLev's 255 and RingLev's 0 are already in range and stay.
    const Case cases[] = {{kActMinLev, 255, 254}, {kPauseBefore, 0, 1}, {kPauseBetween, 251, 250},
                          {kReqLen, 30, 50},      {kReqLen, 251, 250},  {kReqNum, 11, 10},
                          {kRingPause, 201, 200}, {kFailLev, 255, 255}, {kRingLev, 0, 0}};
    for (const auto& c : cases) {
        state.SoglCurParams[1][2][c.param] = c.reported;
        EXPECT_EQ(units.EntryValue(c.param, 8), c.initial) << c.param << " " << c.reported;
    }
    EXPECT_FALSE(units.EnterParam(kReqNum, 8, 3)) << "unit 1 is not started";
    state.SoglStarted[1] = true;
    EXPECT_TRUE(units.EnterParam(kReqNum, 8, 11));
    EXPECT_TRUE(sent.empty()) << "equal to the reported value";
    EXPECT_TRUE(units.EnterParam(kReqNum, 8, 3));
    EXPECT_EQ(sent, (std::vector<Sent>{{1, 2, 12, 3}}));
    EXPECT_EQ(state.SoglSetParams[1][2][kReqNum].load(), 0u) << "the entry sets no wanted value";
}

TEST_F(SoglUnitsTest, AllLinesStartFromUnitZeroAndGoOutOnlyWhileItIsStarted) {
    EXPECT_FALSE(units.EnterParam(kFailLev, TSoglUnits::kAllLines, 9)) << "no unit started";
    EXPECT_TRUE(sent.empty());
    // Unit 0 stopped, units 1 and 2 started: the entry opens at unit 0 line 0's value and
    // OK sends nothing.
    state.SoglStarted[1] = true;
    state.SoglStarted[2] = true;
    state.SoglCurParams[0][0][kFailLev] = 23;
    state.SoglCurParams[1][0][kFailLev] = 17;
    EXPECT_EQ(units.EntryValue(kFailLev, TSoglUnits::kAllLines), 23u);
    EXPECT_FALSE(units.EnterParam(kFailLev, TSoglUnits::kAllLines, 9));
    EXPECT_TRUE(sent.empty());
    // Unit 0 started too: every line of every started unit, then the chosen data mode.
    state.SoglStarted[0] = true;
    dataModeIndex = 2;
    ASSERT_TRUE(units.EnterParam(kFailLev, TSoglUnits::kAllLines, 9));
    const auto w = Codes({2});
    ASSERT_EQ(w.size(), 18u);
    EXPECT_EQ(w[6], (Sent{1, 0, 2, 9}));
    EXPECT_EQ(w[17], (Sent{2, 5, 2, 9}));
    EXPECT_EQ(sent.back(), (Sent{2, 5, 24, 2})) << "the chosen data mode afterwards";
    // A failed command ends it: the data flow stays off.
    sent.clear();
    // Eighteen other words go out before the FailLev writes here, so the third write is the first
    // one refused, and the entry still returns true.
    failAfter = 18 + 2;
    ASSERT_TRUE(units.EnterParam(kFailLev, TSoglUnits::kAllLines, 9));
    EXPECT_EQ(Codes({2}).size(), 2u);
    EXPECT_EQ(state.SoglDataMode.load(), 0u);
}

TEST_F(SoglUnitsTest, StepsWaitOnTheTimerAndRefuseASecondSequence) {
    std::vector<std::pair<unsigned, std::function<void()>>> timers;
    TSoglSteps steps;
    steps.SetSchedule(
        [&](unsigned ms, std::function<void()> next) { timers.emplace_back(ms, std::move(next)); });
    std::vector<int> ran;
    bool done = false;
    // Each step is {action, delay in ms before the next step, group}. Run performs the first step
    // at once and hands every wait to the schedule hook.
    ASSERT_TRUE(steps.Run({{[&] { return ran.push_back(1), true; }, 200, 0},
                           {[&] { return ran.push_back(2), false; }, 100, 1},
                           {[&] { return ran.push_back(3), true; }, 100, 1},
                           {[&] { return ran.push_back(4), true; }, 0, 0}},
                          [&] { done = true; }));
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_FALSE(steps.Run({{[] { return true; }, 0, 0}})) << "one sequence at a time";
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].first, 200u);
    // Firing the 200 ms timer runs step 2. Its failure skips step 3 of group 1, and exactly one
    // 100 ms timer is then pending.
    timers[0].second();
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_EQ(timers[1].first, 100u);
    timers[1].second();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 4})) << "a failure skips the rest of its group";
    EXPECT_TRUE(done);
    EXPECT_FALSE(steps.Busy());
}

TEST_F(SoglUnitsTest, DataModeAndRecordLine) {
    state.SoglStarted[0] = true;
    state.SoglLevel[0][1] = 9;
    state.SoglMeasurement[0][1] = 700;
    // Mode 1 to started unit 0 zeroes the measurements but keeps the levels; mode 0 below clears
    // the levels too.
    units.SendAdcDataMode(1);
    EXPECT_EQ(state.SoglLevel[0][1].load(), 9u);
    EXPECT_EQ(state.SoglMeasurement[0][1].load(), 0u);
    units.SendAdcDataMode(0);
    EXPECT_EQ(state.SoglLevel[0][1].load(), 0u);
    // Both calls sent one code 24 word to each of unit 0's six lines.
    EXPECT_EQ(Codes({24}).size(), 12u);
    // Data mode off and line 13 recorded: that line alone sends, its unit not started.
    sent.clear();
    recordIndex = 14;
    units.RecordLineChange();
    EXPECT_EQ(state.SoglRecordLine.load(), 14u);
    EXPECT_EQ(sent.back(), (Sent{2, 1, 24, 1}));
    EXPECT_EQ(state.SoglDataMode.load(), 1u);
    EXPECT_EQ(logs.back(), "Запись АЦП канал 13");
    // With the data mode on, the record line sends nothing more.
    sent.clear();
    dataModeIndex = 1;
    units.DataModeChange();
    EXPECT_EQ(logs.back(), "Прием данных от АЦП включен - рабочий режим");
    sent.clear();
    units.RecordLineChange();
    EXPECT_TRUE(sent.empty());
    // Without a run nothing is sent.
    runActive = false;
    units.SendAdcDataMode(2);
    EXPECT_TRUE(sent.empty());
    // The mode is stored even though nothing went out.
    EXPECT_EQ(state.SoglDataMode.load(), 2u);
}

TEST_F(SoglUnitsTest, UnitStartSendsItsSequencePerDeviceKind) {
    struct Case {
        int kind;
        bool network;
        std::vector<std::pair<unsigned, unsigned>> reset; // code, value after 26/0
    };
    // The tail after the six 26/0 words, per kind. Kind 0 sends 27/0 to each of six lines, kind 1
    // sends 26/4 then 26/5 to each, and the network kind 2 sends nothing.
    std::vector<std::pair<unsigned, unsigned>> local0(6, {27, 0});
    std::vector<std::pair<unsigned, unsigned>> kind1(6, {26, 4});
    kind1.insert(kind1.end(), 6, {26, 5});
    const Case cases[] = {{0, false, local0}, {1, false, kind1}, {2, true, {}}};
    for (const auto& c : cases) {
        kind = c.kind;
        network = c.network;
        sent.clear();
        groups.clear();
        state.SoglStarted[0] = false;
        lineCount[0] = 3;
        ASSERT_TRUE(units.CanStart(0));
        units.ClearUnit(0);
        ASSERT_TRUE(units.StartUnit(0));
        EXPECT_TRUE(units.Started(0));
        // Starting unit 0 makes exactly one group switch: group 1 on.
        EXPECT_EQ(groups, (std::vector<std::pair<unsigned, bool>>{{1, true}}));
        // Code 21 (answered with the version by the simulated unit) and code 18 first, then the
        // nine parameter reads on each of six lines, all with value 0.
        std::vector<std::pair<unsigned, unsigned>> want = {{21, 0}, {18, 0}};
        for (unsigned l = 0; l < 6; ++l)
            for (unsigned code : {1, 3, 28, 5, 7, 9, 11, 13, 15})
                want.emplace_back(code, 0);
        want.insert(want.end(), 6, {26, 0});
        want.insert(want.end(), c.reset.begin(), c.reset.end());
        std::vector<std::pair<unsigned, unsigned>> got;
        for (const Sent& s : sent)
            got.emplace_back(s.code, s.value);
        EXPECT_EQ(got, want) << "kind " << c.kind;
    }
    // The start log is the first log of the whole loop.
    EXPECT_EQ(logs.front(), "Start sogl_0");
}

TEST_F(SoglUnitsTest, StartNeedsARunAndChannelsAndAWorkingGroupSwitch) {
    lineCount[2] = 0;
    EXPECT_FALSE(units.CanStart(2));
    runActive = false;
    EXPECT_FALSE(units.CanStart(0));
    runActive = true;
    network = true;
    groupOk = false;
    // A network start whose group switch is refused fails before any command is sent and leaves
    // the unit stopped.
    EXPECT_FALSE(units.StartUnit(0));
    EXPECT_FALSE(units.Started(0));
    EXPECT_TRUE(sent.empty());
}

TEST_F(SoglUnitsTest, StartClearsTheUnitAndStopResetsItsLines) {
    state.SoglVersion[1] = 1.2;
    state.SoglCurParams[1][3][kReqLen] = 99;
    state.SoglLineState[1][3] = 2;
    // Level slots go past six per unit: index 7 is cleared as well.
    state.SoglLevel[1][7] = 5;
    {
        // The dial digits are shared and taken under SoglDialDigitsLock, so the test takes it too.
        std::lock_guard lock(SoglDialDigitsLock);
        SoglDialDigits[1][3] = "123";
    }
    units.ClearUnit(1);
    EXPECT_EQ(state.SoglVersion[1].load(), 0.0);
    EXPECT_EQ(state.SoglCurParams[1][3][kReqLen].load(), 0u);
    EXPECT_EQ(state.SoglLineState[1][3].load(), 0u);
    EXPECT_EQ(state.SoglLevel[1][7].load(), 0u);
    {
        std::lock_guard lock(SoglDialDigitsLock);
        EXPECT_EQ(SoglDialDigits[1][3], "Нет");
    }
    units.StopUnit(1);
    EXPECT_TRUE(sent.empty()) << "a unit not started is not stopped";
    state.SoglStarted[1] = true;
    state.SoglSerial[1] = 5;
    // Stopping a started unit zeroes its serial, switches group 3 off and sends one code 26 and
    // one code 27 word to each of its six lines.
    units.StopUnit(1);
    EXPECT_FALSE(units.Started(1));
    EXPECT_EQ(state.SoglSerial[1].load(), 0u);
    EXPECT_EQ(groups.back(), (std::pair<unsigned, bool>{3, false}));
    EXPECT_EQ(Codes({26}).size(), 6u);
    EXPECT_EQ(Codes({27}).size(), 6u);
    EXPECT_EQ(logs.back(), "Stop Sogl_1");
}

TEST_F(SoglUnitsTest, LineKeysAndCallerIdRequests) {
    units.LineKey(7, true);
    units.CallerIdRequest(7, true);
    EXPECT_TRUE(sent.empty()) << "unit 1 is not started";
    state.SoglStarted[1] = true;
    struct Case {
        int kind;
        bool on;
        Sent want;
    };
    // Kind 1 requests caller id with code 26, value 6 for on and 5 for off; kinds 0 and 2 use code
    // 27 with value 1 or 0.
    const Case cases[] = {{1, true, {1, 1, 26, 6}},
                          {1, false, {1, 1, 26, 5}},
                          {0, true, {1, 1, 27, 1}},
                          {2, true, {1, 1, 27, 1}},
                          {2, false, {1, 1, 27, 0}}};
    for (const auto& c : cases) {
        kind = c.kind;
        sent.clear();
        units.CallerIdRequest(7, c.on);
        EXPECT_EQ(sent, std::vector<Sent>{c.want}) << "kind " << c.kind << " on " << c.on;
    }
    sent.clear();
    units.LineKey(7, true);
    units.LineKey(7, false);
    // Line keys use code 26 with value 1 or 0.
    EXPECT_EQ(sent, (std::vector<Sent>{{1, 1, 26, 1}, {1, 1, 26, 0}}));
}

TEST(SoglTextsTest, UnitBlockAndValues) {
    EXPECT_EQ(SoglVersionText(0.0), "?.??");
    EXPECT_EQ(SoglVersionText(RoundToDigits(105 * 0.01, 2)), "1.05");
    EXPECT_EQ(SoglProgTypeText(RoundToDigits(105 * 0.01, 2), 0), "???");
    EXPECT_EQ(SoglVersionText(RoundToDigits(106 * 0.01, 2)), "1.06");
    EXPECT_EQ(SoglProgTypeText(RoundToDigits(106 * 0.01, 2), 0), "work");
    EXPECT_EQ(SoglProgTypeText(RoundToDigits(106 * 0.01, 2), 3), "Тест");
    // Serials are padded to three digits, 0 reads as unknown, and longer serials print whole.
    EXPECT_EQ(SoglSerialText(7), "007");
    EXPECT_EQ(SoglSerialText(0), "???");
    EXPECT_EQ(SoglSerialText(1234), "1234");
    EXPECT_EQ(SoglCountText(0), "?");
    EXPECT_EQ(SoglCountText(3), "3");
    EXPECT_EQ(SoglSensor5Text(128), "5.02");
    EXPECT_EQ(SoglSensor12Text(213), "12.00");
    // FailLev prints with one decimal, RingLev in halves (141 → 70.5), RingPause in tenths (57 →
    // 5.7), and ReqLen as it stands.
    EXPECT_EQ(SoglParamText(kFailLev, 0), "0.0");
    EXPECT_EQ(SoglParamText(kRingLev, 141), "70.5");
    EXPECT_EQ(SoglParamText(kRingPause, 57), "5.7");
    EXPECT_EQ(SoglParamText(kReqLen, 100), "100");
}

TEST(AddonParamsTest, CallerIdWaveform) {
    // Each point holds its index in the upper 16 bits and the sample in the lower 16 bits, so
    // index 8 reads 0x0008 over 0x7FFE.
    const auto sine = AonReqPoints(kAonSin, 100);
    EXPECT_EQ(sine[0], 0x00000000u);
    EXPECT_EQ(sine[8], 0x00087FFEu);
    EXPECT_EQ(sine[16], 0x0010000Au);
    EXPECT_EQ(sine[24], 0x00188002u);
    const auto rect = AonReqPoints(kAonRect, 50);
    EXPECT_EQ(rect[15], 0x000F3FFFu); // 16383.5 truncated
    EXPECT_EQ(rect[16], 0x0010C001u);
    // At amplitude 0 the sample half is zero while the index half stays.
    EXPECT_EQ(AonReqPoints(kAonSin, 0)[8], 0x00080000u);
}

TEST(AddonParamsTest, DiallingMaskAndLabel) {
    // '0' dials as 10 and ',' as 11; any other non-digit gives 0.
    EXPECT_EQ(DialDigitValue('0'), 10);
    EXPECT_EQ(DialDigitValue(','), 11);
    EXPECT_EQ(DialDigitValue('7'), 7);
    EXPECT_EQ(DialDigitValue('a'), 0);
    EXPECT_TRUE(ValidDialNumber("0,123"));
    EXPECT_FALSE(ValidDialNumber("12-3"));
    // 33 digits is over the length limit.
    EXPECT_FALSE(ValidDialNumber(std::string(33, '1')));
    bool dial[18] = {};
    dial[0] = dial[2] = dial[7] = dial[13] = true;
    const int counts[3] = {6, 0, 3};
    EXPECT_EQ(TxLineMask(dial, counts), 1u | 1u << 2 | 1u << 13) << "unit 1 is absent";
    EXPECT_EQ(WithNumber("Амплитуда (%d %)", 0), "Амплитуда (0 %)");
    // Only %d is replaced; every other % sequence passes through as text.
    EXPECT_EQ(WithNumber("%s %n %d%%", 42), "%s %n 42%%") << "never a format";
}

TEST_F(SoglUnitsTest, DiallingZeroCommaSendsTenThenEleven) {
    bool lines[18] = {};
    lines[4] = true;
    protocol.StartDialling("0,", lines);
    // The first digit 0 goes out as value 10. Its echo (code 27, value 10) sends ',' as 11, the
    // last digit, after which the line no longer counts as dialling.
    protocol.DialFirstDigit(0, 4);
    EXPECT_TRUE(protocol.Dialling(0, 4));
    protocol.HandleReply(0, 4, 10, 27);
    EXPECT_FALSE(protocol.Dialling(0, 4));
    // The echo of the last digit sends nothing more.
    protocol.HandleReply(0, 4, 11, 27);
    EXPECT_EQ(sent, (std::vector<Sent>{{0, 4, 27, 10}, {0, 4, 27, 11}}));
    // One digit: no line keeps dialling after it.
    sent.clear();
    protocol.StartDialling("5", lines);
    protocol.DialFirstDigit(0, 4);
    EXPECT_FALSE(protocol.Dialling(0, 4));
    EXPECT_EQ(sent, (std::vector<Sent>{{0, 4, 27, 5}}));
}

TEST(SimSoglUnitTest, AnswersPerLineAndCanFallSilent) {
    SimSoglUnit unit(0);
    unit.SetVersion(106);
    unit.SetProgType(0);
    // SoglCommandWord takes line, code, value; code 21 returns the version on the asked line.
    auto r = unit.Handle(SoglCommandWord(0, 21, 0));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].line, 0u);
    EXPECT_EQ(r[0].value, 106);
    unit.SetMeasure(3, 50, 0x1234);
    // Data mode 2 returns the level as code 24 and the 16-bit measure as two code 31 bytes, high
    // byte first.
    r = unit.Handle(SoglCommandWord(3, 24, 2));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].code, 24);
    EXPECT_EQ(r[0].value, 50);
    EXPECT_EQ(r[1].code, 31);
    EXPECT_EQ(r[1].value, 0x12);
    EXPECT_EQ(r[2].value, 0x34);
    r = unit.Handle(SoglCommandWord(3, 27, 10));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, 27);
    unit.SetSilent(true);
    EXPECT_TRUE(unit.Handle(SoglCommandWord(3, 1, 0)).empty());
    EXPECT_TRUE(unit.Handle(SoglCommandWord(0, 21, 0)).empty());
}
