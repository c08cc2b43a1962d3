// The simulated line driver, driven only through its C interface and the test control.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim_control.h"
#include "zelan.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Calls last a few real milliseconds.
const char* const kFast = "[Simulator]\nTimeScale=0.001\nStartMs=0\n";
// Calls last long enough to be seen under way.
const char* const kSlow = "[Simulator]\nTimeScale=1\nStartMs=0\n";

// Seven per-line time parameters that every line holds until SetTimeParam changes them; tests
// compare line info against these.
const int32_t kDefaultParams[ZELAN_TIME_PARAM_COUNT] = {5, 3, 30, 3, 30, 5, 3};

// Copies the simulator's last error text, which is empty after a successful InitDll.
std::string lastError() {
    char buf[ZELAN_SIM_TEXT] = "";
    zelanSimLastError(buf, sizeof buf);
    return buf;
}

// A fresh snapshot per call, so the loops below re-poll instead of reusing one buffer.
TLineStateBuffer poll() {
    TLineStateBuffer b;
    GetLineState(&b);
    return b;
}

TProgrammState programme() {
    TProgrammState ps;
    GetProgrammState(&ps);
    return ps;
}

// Polls every millisecond until the programme state equals state, returning false once the limit
// has passed.
bool waitProgramme(int32_t state, std::chrono::milliseconds limit = 3s) {
    const auto end = Clock::now() + limit;
    while (programme().State != state) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Polls until the line is free again; returns its result, or -100 on time-out.
int32_t waitFree(int32_t b, int32_t c, std::chrono::milliseconds limit = 5s) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        const TLineStateBuffer buf = poll();
        // The result comes from the same snapshot that showed the line free.
        if (buf.LineState[b][c] == ZELAN_LS_FREE)
            return buf.Result[b][c];
        std::this_thread::sleep_for(1ms);
    }
    return -100;
}

// Copies PhaseCount phase states, at most 64 of them.
std::vector<int32_t> phases(const ZelanSimCallInfo& call) {
    return std::vector<int32_t>(call.PhaseStates, call.PhaseStates + std::min(call.PhaseCount, 64));
}

std::string describe(const std::vector<int32_t>& v) {
    std::ostringstream out;
    for (int32_t s : v)
        out << s << ' ';
    return out.str();
}

class DriverSim : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per process and test name, emptied first, so files of an earlier run or
        // another process do not reach this test.
        dir_ = fs::temp_directory_path() /
               ("zelansim_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::unsetenv("ZELAN_SIM");
        // Clearing ZELAN_SIM and the control file leaves the program folder as the only place
        // InitDll looks, which the file-search test relies on.
        zelanSimUseFile(nullptr);
    }
    void TearDown() override {
        // The callback is removed first, while the test's Recorder still exists.
        setNotifyResultCallback(nullptr);
        ShutdownDll();
        zelanSimUseFile(nullptr);
        ::unsetenv("ZELAN_SIM");
        fs::remove_all(dir_);
    }

    std::string write(const std::string& name, const std::string& text) {
        const fs::path p = dir_ / name;
        // Binary mode keeps the text's line ends as given, so the CRLF case reaches the parser
        // unchanged.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    int32_t initWith(const std::string& text) {
        write("zelansim.ini", text);
        // The file sits in the folder handed to InitDll, under the name zelansim.ini.
        return InitDll(dir_.c_str());
    }
    // Initialised, running, every line of board 0 seized.
    void runWith(const std::string& text) {
        ASSERT_EQ(initWith(text), ZELAN_OK) << lastError();
        ASSERT_EQ(StartDll(), ZELAN_OK);
        ASSERT_TRUE(waitProgramme(ZELAN_PS_RUN));
        const TProgrammState ps = programme();
        // Every channel of every board the programme state reports is assigned.
        for (int32_t b = 0; b < ps.BoardCount; ++b)
            for (int32_t c = 0; c < ps.Boards[b].ChannelCount; ++c)
                ASSERT_EQ(AssignLine(b, c), ZELAN_OK);
    }
    // One call to its end: its plan, and the result polled.
    ZelanSimCallInfo callAndWait(int32_t b, int32_t c, const char* number,
                                 int32_t method = ZELAN_CONFIRM_DTMF, int32_t* polled = nullptr) {
        // The CallAbonent arguments after the number are dial mode (1 tone, 0 pulse), message
        // slot, confirm slot and confirmation method, as the plan test and the pulse case show.
        ZelanSimCallInfo info{};
        EXPECT_EQ(CallAbonent(b, c, number, 1, 1, 2, method), ZELAN_OK) << number;
        // Waits up to 5 s for the line to read free again; -100 on time-out makes the comparison
        // below fail.
        const int32_t result = waitFree(b, c);
        if (polled)
            *polled = result;
        EXPECT_EQ(zelanSimGetLastCall(b, c, &info), ZELAN_OK);
        // The result seen by polling must match the one the simulator recorded for the call.
        EXPECT_EQ(result, info.Result) << number;
        return info;
    }

    fs::path dir_;
};

} // namespace

TEST(DriverLayout, RecordsSitWhereTheCallersReadThem) {
    // Outside callers read the buffers at fixed offsets. LineState starts 4 bytes in and a board
    // row is 12 four-byte entries (48 bytes), so [1][2] is at 4 + 48 + 8; Result and Flags use the
    // same row size. TBoardInfo is 84 bytes after 8 bytes of header, and adapter records are 24
    // bytes each from offset 12.
    EXPECT_EQ(offsetof(TLineStateBuffer, LineState[1][2]), 4u + 48 + 8);
    EXPECT_EQ(offsetof(TLineStateBuffer, Result[2][11]), 148u + 96 + 44);
    EXPECT_EQ(offsetof(TLineStateBuffer, Flags[1][0]), 436u + 48);
    EXPECT_EQ(offsetof(TProgrammState, Boards[2]), 8u + 2 * 84);
    EXPECT_EQ(offsetof(TBoardInfo, Adapters[2].SerialNumber), 12u + 48 + 20);
    EXPECT_EQ(offsetof(TBoardInfo, Adapters[1].Raw12V), 12u + 24 + 12);
}

TEST_F(DriverSim, WithoutAFileOneBoardOfFourLines) {
    // No file and no overrides gives the built-in set-up: one four-line board, not ready until
    // started, and an empty config source.
    ASSERT_EQ(InitDll(dir_.c_str()), ZELAN_OK);
    const TProgrammState ps = programme();
    EXPECT_EQ(ps.State, ZELAN_PS_INITIALISED);
    EXPECT_EQ(ps.BoardCount, 1);
    EXPECT_EQ(ps.Boards[0].ChannelCount, 4);
    EXPECT_EQ(ps.Boards[1].ChannelCount, 0);
    const TLineStateBuffer buf = poll();
    EXPECT_EQ(buf.DeviceState, ZELAN_DS_NOT_STARTED);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(buf.LineState[0][c], ZELAN_LS_NOT_READY);
    ZelanSimGlobalInfo g;
    ASSERT_EQ(zelanSimGetGlobalInfo(&g), ZELAN_OK);
    EXPECT_STREQ(g.ConfigSource, "");
    EXPECT_EQ(lastError(), "");
}

TEST_F(DriverSim, WithoutAFileEveryCallIsNotifiedAfterAFewSeconds) {
    ASSERT_EQ(InitDll(dir_.c_str()), ZELAN_OK);
    ASSERT_EQ(StartDll(), ZELAN_OK);
    ASSERT_TRUE(waitProgramme(ZELAN_PS_RUN));
    EXPECT_EQ(poll().DeviceState, ZELAN_DS_OK);
    ASSERT_EQ(AssignLine(0, 3), ZELAN_OK);
    EXPECT_EQ(poll().LineState[0][3], ZELAN_LS_FREE);
    const auto begin = Clock::now();
    ASSERT_EQ(CallAbonent(0, 3, "5551234", 1, 1, 2, ZELAN_CONFIRM_DTMF), ZELAN_OK);
    // The line leaves free as soon as the call is accepted.
    EXPECT_NE(poll().LineState[0][3], ZELAN_LS_FREE);
    // Without a file the time is not scaled, so a default call takes seconds of real time; 20 s of
    // waiting and the 2–15 s bounds bracket it.
    EXPECT_EQ(waitFree(0, 3, 20s), ZELAN_LS_NOTIFIED);
    const auto took = Clock::now() - begin;
    EXPECT_GT(took, 2s);
    EXPECT_LT(took, 15s);
}

TEST_F(DriverSim, ProgrammeStateWalksFromInitialisingToRun) {
    // Long enough that a loaded machine under a sanitizer still sees each state.
    ASSERT_EQ(initWith("[Simulator]\nInitMs=1000\nStartMs=1000\n"), ZELAN_OK);
    EXPECT_EQ(programme().State, ZELAN_PS_INITIALISING);
    EXPECT_EQ(StartDll(), ZELAN_ERR_STATE); // not before the boards are ready
    ASSERT_TRUE(waitProgramme(ZELAN_PS_INITIALISED));
    ASSERT_EQ(StartDll(), ZELAN_OK);
    EXPECT_EQ(programme().State, ZELAN_PS_START);
    EXPECT_EQ(poll().DeviceState, ZELAN_DS_NOT_STARTED);
    EXPECT_EQ(StartDll(), ZELAN_OK); // asked again while starting
    ASSERT_TRUE(waitProgramme(ZELAN_PS_RUN));
    EXPECT_EQ(poll().DeviceState, ZELAN_DS_OK);
    EXPECT_EQ(StartDll(), ZELAN_OK); // a repeat run starts a running driver
    EXPECT_EQ(programme().State, ZELAN_PS_RUN);
    EXPECT_EQ(StopDll(), ZELAN_OK);
    EXPECT_EQ(programme().State, ZELAN_PS_INITIALISED);
    EXPECT_EQ(ShutdownDll(), ZELAN_OK);
    // Shutdown zeroes both the state and the board count.
    EXPECT_EQ(programme().State, 0);
    EXPECT_EQ(programme().BoardCount, 0);
}

TEST_F(DriverSim, ALineLeavesFreeAsSoonAsTheCallIsAcceptedAndWalksItsPlan) {
    // TimeScale 0.02 turns the 5000 ms dial-tone wait into 100 ms, long enough for the first poll
    // to see the line-test phase.
    runWith("[Simulator]\nTimeScale=0.02\nStartMs=0\n[Timing]\nDialToneMs=5000\n");
    ASSERT_EQ(CallAbonent(0, 0, "w12,3", 1, 1, 2, ZELAN_CONFIRM_DTMF), ZELAN_OK);
    std::vector<int32_t> seen{poll().LineState[0][0]};
    EXPECT_EQ(seen.front(), ZELAN_LS_LINE_TEST);
    const auto end = Clock::now() + 5s;
    // Keeps only changes of state, polling without sleep, until the line reads free or 5 s pass.
    while (seen.back() != ZELAN_LS_FREE && Clock::now() < end) {
        const int32_t s = poll().LineState[0][0];
        if (s != seen.back())
            seen.push_back(s);
    }
    ZelanSimCallInfo call;
    ASSERT_EQ(zelanSimGetLastCall(0, 0, &call), ZELAN_OK);
    // The phases of "w12,3": the leading w gives phase 3, each run of digits phase 2 with the
    // comma's phase 7 between them, then the phases of the answered call.
    const std::vector<int32_t> plan = {3, 2, 7, 2, 8, 11, 12, 13, 14};
    EXPECT_EQ(phases(call), plan) << describe(phases(call));
    // What polling saw is the plan in order, perhaps with short phases missed.
    ASSERT_EQ(seen.back(), ZELAN_LS_FREE) << describe(seen);
    std::size_t at = 0;
    // Each polled state except the final free one must appear in the plan at or after the previous
    // match. at never moves back, so a state seen out of plan order runs it past the end.
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
        while (at < plan.size() && plan[at] != seen[i])
            ++at;
        EXPECT_LT(at, plan.size()) << "state " << seen[i] << " out of order in " << describe(seen);
    }
    EXPECT_EQ(poll().Result[0][0], ZELAN_LS_NOTIFIED);
    EXPECT_STREQ(call.DialString, "w12,3");
    // The two slots are the arguments after the dial mode.
    EXPECT_EQ(call.MessageSlot, 1);
    EXPECT_EQ(call.ConfirmSlot, 2);
}

TEST_F(DriverSim, OutcomesFollowTheConfirmationMethodAndSwitch) {
    // Rules map a number pattern to an outcome; here the first digit chooses it.
    runWith(std::string(kFast) +
            "[Rules]\n1*=notified\n2*=dtmf\n3*=hangup\n4*=noconfirm\n5*=busy\n6*=noanswer\n"
            "7*=notone\n8*=noline\n");
    struct Case {
        const char* name;
        const char* number;
        int32_t method;
        bool confirmOn;
        int32_t result;
        std::vector<int32_t> states;
    } cases[] = {
        {"notified by touch-tone", "100", 1, true, 14, {2, 8, 11, 12, 13, 14}},
        {"notified by hanging up", "101", 2, true, 14, {2, 8, 11, 12, 13, 14}},
        {"method 0 taken as touch-tone", "102", 0, true, 14, {2, 8, 11, 12, 13, 14}},
        {"digits where hang-up is asked", "200", 2, true, 15, {2, 8, 11, 12, 11, 12, 11, 12, 15}},
        {"digits where either is asked", "201", 3, true, 14, {2, 8, 11, 12, 13, 14}},
        {"hang-up where digits are asked", "300", 1, true, 15, {2, 8, 11, 12, 15}},
        {"hang-up where hang-up is asked", "301", 2, true, 14, {2, 8, 11, 12, 13, 14}},
        {"no confirmation", "400", 3, true, 15, {2, 8, 11, 12, 11, 12, 11, 12, 15}},
        {"no confirmation asked", "401", 1, false, 14, {2, 8, 11, 14}},
        {"hang-up, none asked", "302", 1, false, 14, {2, 8, 11, 14}},
        {"busy", "500", 1, true, 9, {2, 17, 9, 4}},
        {"no answer", "600", 1, true, 16, {2, 8, 16}},
        {"no ring-back tone", "700", 1, true, 10, {2, 8, 10, 4}},
        {"no dial tone", "w701", 1, true, 10, {3, 10, 4}},
        {"no line", "800", 1, true, 6, {3, 6}},
        {"nothing to dial", "w,", 1, true, 16, {3, 7, 2, 16}},
    };
    // One line serves every case, and each call waits for the line to free before the next one
    // starts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetConfirmOn takes -1 for on and 0 for off.
        ASSERT_EQ(SetConfirmOn(c.confirmOn ? -1 : 0), ZELAN_OK);
        // An unconfirmed call plays the message three times (11, 12 three times) before result 15.
        // With confirmation off the call ends at 14 right after 11, whatever the rule.
        int32_t polled = 0;
        const ZelanSimCallInfo call = callAndWait(0, 1, c.number, c.method, &polled);
        EXPECT_EQ(polled, c.result);
        EXPECT_EQ(phases(call), c.states) << describe(phases(call));
        // The method is recorded as given, 0 included.
        EXPECT_EQ(call.ConfirmMethod, c.method);
    }
}

TEST_F(DriverSim, TimeParametersShapeTheCallAndAreKept) {
    runWith(std::string(kFast) + "[Rules]\n5*=busy\n6*=noanswer\n7*=notone\n4*=noconfirm\n");
    // The first value is the dial-tone wait in seconds, the third the no-answer time, the fourth
    // the busy-signal count, the fifth the ring-back wait and the sixth the confirmation time, as
    // the checks below show.
    const int32_t params[ZELAN_TIME_PARAM_COUNT] = {1, 2, 7, 4, 9, 6, 2};
    ASSERT_EQ(SetTimeParam(0, 2, params), ZELAN_OK);
    ZelanSimLineInfo info;
    ASSERT_EQ(zelanSimGetLineInfo(0, 2, &info), ZELAN_OK);
    EXPECT_EQ(std::vector<int32_t>(info.TimeParams, info.TimeParams + 7),
              std::vector<int32_t>(params, params + 7));
    ASSERT_EQ(zelanSimGetLineInfo(0, 1, &info), ZELAN_OK); // other lines keep the defaults
    EXPECT_EQ(std::vector<int32_t>(info.TimeParams, info.TimeParams + 7),
              std::vector<int32_t>(kDefaultParams, kDefaultParams + 7));

    ZelanSimCallInfo c = callAndWait(0, 2, "5");
    ASSERT_EQ(phases(c), (std::vector<int32_t>{2, 17, 9, 4}));
    EXPECT_EQ(c.PhaseMs[1], 4 * 700); // busy signals x their length
    EXPECT_EQ(c.PhaseMs[3], 2000);    // pause after busy
    c = callAndWait(0, 2, "6");
    EXPECT_EQ(c.PhaseMs[1], 7000); // ring-back until "no answer"
    c = callAndWait(0, 2, "w7");
    EXPECT_EQ(c.PhaseMs[0], 1000); // waiting for the dial tone
    c = callAndWait(0, 2, "7");
    EXPECT_EQ(c.PhaseMs[1], 9000); // waiting for the ring-back tone
    c = callAndWait(0, 2, "4");
    ASSERT_EQ(phases(c), (std::vector<int32_t>{2, 8, 11, 12, 11, 12, 15})); // two messages
    EXPECT_EQ(c.PhaseMs[3], 1000 + 6000); // prompt + time for the confirmation
    c = callAndWait(0, 2, "1234");
    EXPECT_EQ(c.PhaseMs[0], 4 * 80); // tone dialling
    // A dial mode of 0 selects pulse dialling for the same four digits.
    ASSERT_EQ(CallAbonent(0, 2, "1234", 0, 1, 2, 1), ZELAN_OK);
    waitFree(0, 2);
    ASSERT_EQ(zelanSimGetLastCall(0, 2, &c), ZELAN_OK);
    EXPECT_EQ(c.PhaseMs[0], 4 * 400); // pulse dialling
    EXPECT_EQ(c.DialMode, 0);
}

TEST_F(DriverSim, RulesGiveTheOutcomeOfEachAttemptOfANumber) {
    // *555? matches any prefix, then 555 and one more character. Its comma list gives the outcomes
    // of attempts 1, 2, 3, and the last outcome repeats.
    runWith(std::string(kFast) + "[Rules]\n; first matching pattern wins\n"
                                 "*555?=busy, busy, notified\n12*=busy\n1*=noanswer\n");
    struct Case {
        const char* number;
        int32_t attempt;
        int32_t result;
    } cases[] = {
        {"w5551", 1, 9}, {"5551", 2, 9},   {"5,551", 3, 14}, {"5551", 4, 14}, // last repeats
        {"95552", 1, 9}, {"55512", 1, 14},                                    // no rule: notified
        {"123", 1, 9},   {"13", 1, 16},    {"999", 1, 14},   {"999", 2, 14},
    };
    // Attempts are counted per number with w and commas ignored, so w5551, 5551 and 5,551 are
    // attempts 1–3 of one number. 55512 has two characters after 555 and matches no rule, and 123
    // meets 12* before 1*.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const ZelanSimCallInfo call = callAndWait(0, 0, c.number);
        EXPECT_EQ(call.Attempt, c.attempt);
        EXPECT_EQ(call.Result, c.result);
    }
}

TEST_F(DriverSim, FlagFollowsATouchToneAfterConfirmationOnlyWhenDetected) {
    // +flag adds a touch-tone after the confirmation. The flag is reported only with advanced DTMF
    // confirmation on, and the next call without it clears the flag.
    runWith(std::string(kFast) + "[Rules]\n777=notified+flag\n");
    ASSERT_EQ(AdvancedDtmfConfirmOn(0), ZELAN_OK);
    callAndWait(0, 0, "777");
    EXPECT_EQ(poll().Flags[0][0], 0);
    ASSERT_EQ(AdvancedDtmfConfirmOn(1), ZELAN_OK);
    callAndWait(0, 0, "777");
    EXPECT_EQ(poll().Flags[0][0], 1);
    callAndWait(0, 0, "778");
    EXPECT_EQ(poll().Flags[0][0], 0);
}

namespace {
// Shared between the test thread and the simulator's callback thread, so both vectors are only
// touched under m.
struct Recorder {
    std::mutex m;
    std::vector<std::array<int32_t, 3>> calls;
    std::vector<std::thread::id> threads;
};
// The callback is a plain function pointer with no user argument, so it reaches the test's
// Recorder through this global; each test sets it before registering and nulls it at the end.
Recorder* g_recorder = nullptr;
void record(int32_t b, int32_t c, int32_t r) {
    std::lock_guard lock(g_recorder->m);
    g_recorder->calls.push_back({b, c, r});
    g_recorder->threads.push_back(std::this_thread::get_id());
}
std::size_t recorded() {
    std::lock_guard lock(g_recorder->m);
    return g_recorder->calls.size();
}
} // namespace

TEST_F(DriverSim, ResultCallbackComesFromTheSimulatorsThreadUntilRemoved) {
    Recorder rec;
    g_recorder = &rec;
    runWith(std::string(kFast) + "[Rules]\n5*=busy\n");
    ASSERT_EQ(setNotifyResultCallback(record), ZELAN_OK);
    // 1… gives notified (14) and 5… busy (9); the calls run one after the other, so the callbacks
    // arrive in that order.
    callAndWait(0, 1, "123");
    callAndWait(0, 2, "555");
    const auto end = Clock::now() + 2s;
    // The wait lets callbacks arrive after polling already saw the line free.
    while (recorded() < 2 && Clock::now() < end)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(setNotifyResultCallback(nullptr), ZELAN_OK);
    {
        std::lock_guard lock(rec.m);
        ASSERT_EQ(rec.calls.size(), 2u);
        EXPECT_EQ(rec.calls[0], (std::array<int32_t, 3>{0, 1, 14}));
        EXPECT_EQ(rec.calls[1], (std::array<int32_t, 3>{0, 2, 9}));
        for (const auto& id : rec.threads)
            EXPECT_NE(id, std::this_thread::get_id());
    }
    callAndWait(0, 1, "124");
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorded(), 2u);
    g_recorder = nullptr;
}

TEST_F(DriverSim, ANeverTakenDialLeavesTheLineFreeWithThePreviousResultAndNoCallback) {
    Recorder rec;
    g_recorder = &rec;
    // The first attempt of a 7… number is accepted but never taken; the second is notified.
    runWith(std::string(kFast) + "[Rules]\n5*=busy\n7*=nevertaken,notified\n");
    ASSERT_EQ(setNotifyResultCallback(record), ZELAN_OK);
    callAndWait(0, 0, "555");
    const auto end = Clock::now() + 2s;
    while (recorded() < 1 && Clock::now() < end)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(recorded(), 1u);

    ASSERT_EQ(CallAbonent(0, 0, "777", 1, 1, 2, ZELAN_CONFIRM_DTMF), ZELAN_OK);
    // However long one polls, the line reads free with the busy call's result.
    for (int i = 0; i < 50; ++i) {
        const TLineStateBuffer b = poll();
        ASSERT_EQ(b.LineState[0][0], ZELAN_LS_FREE) << i;
        ASSERT_EQ(b.Result[0][0], ZELAN_LS_BUSY) << i;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(recorded(), 1u) << "no end is announced";
    ZelanSimCallInfo info{};
    ASSERT_EQ(zelanSimGetLastCall(0, 0, &info), ZELAN_OK);
    EXPECT_STREQ(info.DialString, "777");
    EXPECT_EQ(info.Attempt, 1);
    EXPECT_EQ(info.Result, ZELAN_LS_BUSY);
    ZelanSimLineInfo line{};
    ASSERT_EQ(zelanSimGetLineInfo(0, 0, &line), ZELAN_OK);
    EXPECT_EQ(line.CallCount, 2) << "the dial was accepted";

    // The line takes the next call; the number's next attempt follows its rule.
    info = callAndWait(0, 0, "777");
    // The swallowed dial still counted as attempt 1.
    EXPECT_EQ(info.Attempt, 2);
    EXPECT_EQ(info.Result, ZELAN_LS_NOTIFIED);
    const auto end2 = Clock::now() + 2s;
    while (recorded() < 2 && Clock::now() < end2)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(setNotifyResultCallback(nullptr), ZELAN_OK);
    {
        std::lock_guard lock(rec.m);
        ASSERT_EQ(rec.calls.size(), 2u);
        EXPECT_EQ(rec.calls[1], (std::array<int32_t, 3>{0, 0, 14}));
    }
    g_recorder = nullptr;
}

namespace {
std::atomic<int> g_reentered{0};
// Calls the driver back from inside the callback: the line already reads free here, and the
// callback then removes itself from within its own call.
void reenter(int32_t b, int32_t c, int32_t) {
    TLineStateBuffer buf;
    GetLineState(&buf);
    if (buf.LineState[b][c] == ZELAN_LS_FREE)
        ++g_reentered;
    setNotifyResultCallback(nullptr);
}
} // namespace

TEST_F(DriverSim, CallbackMayCallTheDriver) {
    runWith(kFast);
    g_reentered = 0;
    ASSERT_EQ(setNotifyResultCallback(reenter), ZELAN_OK);
    callAndWait(0, 0, "1");
    const auto end = Clock::now() + 2s;
    while (g_reentered == 0 && Clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(g_reentered, 1);
    callAndWait(0, 0, "2"); // the callback removed itself
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(g_reentered, 1);
}

TEST_F(DriverSim, LineAddressesOutsideTheProgrammeStateChangeNothing) {
    // The call dials for a minute: nothing moves while the bad addresses are tried.
    runWith(std::string(kSlow) + "[Timing]\nDigitMs=60000\n"
                                 "[Board1]\nChannels=12\n[Board2]\nChannels=2\n");
    ASSERT_EQ(CallAbonent(0, 0, "1", 1, 1, 2, 1), ZELAN_OK);
    const TLineStateBuffer before = poll();
    ZelanSimLineInfo infoBefore[2][12];
    for (int b = 0; b < 2; ++b)
        for (int c = 0; c < (b ? 2 : 12); ++c)
            ASSERT_EQ(zelanSimGetLineInfo(b, c, &infoBefore[b][c]), ZELAN_OK);

    // Board 0 has 12 channels and board 1 has two, while board 2 is not configured. So {2, 0}
    // fails like {3, 0}, and {1, 2} and {1, 11} lie beyond board 1's channels though inside the
    // 12-entry rows.
    const std::pair<int32_t, int32_t> bad[] = {{-1, 0}, {0, -1}, {0, 12}, {1, 2},
                                               {1, 11}, {2, 0},  {3, 0},  {-5, 99}};
    for (const auto& [b, c] : bad) {
        SCOPED_TRACE(::testing::Message() << "board " << b << " channel " << c);
        EXPECT_EQ(AssignLine(b, c), ZELAN_ERR_LINE);
        EXPECT_EQ(FreeLine(b, c), ZELAN_ERR_LINE);
        EXPECT_EQ(CallAbonent(b, c, "1", 1, 1, 2, 1), ZELAN_ERR_LINE);
        EXPECT_EQ(ListenLine(b, c, 1), ZELAN_ERR_LINE);
        EXPECT_EQ(SetListenLevel(b, c, 5), ZELAN_ERR_LINE);
        EXPECT_EQ(SetSensLevel(b, c, 5), ZELAN_ERR_LINE);
        EXPECT_EQ(SetDtmfLevel(b, c, 5), ZELAN_ERR_LINE);
        EXPECT_EQ(setLineType(b, c, 1), ZELAN_ERR_LINE);
        EXPECT_EQ(SetTimeParam(b, c, kDefaultParams), ZELAN_ERR_LINE);
        ZelanSimLineInfo info;
        EXPECT_EQ(zelanSimGetLineInfo(b, c, &info), ZELAN_ERR_LINE);
    }
    const TLineStateBuffer after = poll();
    // A byte compare of the whole arrays: no line state or result changed.
    EXPECT_EQ(std::memcmp(before.LineState, after.LineState, sizeof before.LineState), 0);
    EXPECT_EQ(std::memcmp(before.Result, after.Result, sizeof before.Result), 0);
    for (int b = 0; b < 2; ++b)
        for (int c = 0; c < (b ? 2 : 12); ++c) {
            ZelanSimLineInfo info;
            ASSERT_EQ(zelanSimGetLineInfo(b, c, &info), ZELAN_OK);
            // Line info compared byte for byte, so every field, counters included, is unchanged.
            EXPECT_EQ(std::memcmp(&info, &infoBefore[b][c], sizeof info), 0) << b << "/" << c;
        }
}

TEST_F(DriverSim, BadArgumentsAreRefusedAndChangeNothing) {
    runWith(kSlow);
    EXPECT_EQ(GetProgrammState(nullptr), ZELAN_ERR_ARGUMENT);
    EXPECT_EQ(GetLineState(nullptr), ZELAN_ERR_ARGUMENT);
    EXPECT_EQ(SetTimeParam(0, 0, nullptr), ZELAN_ERR_ARGUMENT);
    // One negative time value refuses the whole set.
    const int32_t negative[ZELAN_TIME_PARAM_COUNT] = {5, 3, -1, 3, 30, 5, 3};
    EXPECT_EQ(SetTimeParam(0, 0, negative), ZELAN_ERR_ARGUMENT);
    // The ranges seen here are sensitivity 0–7, DTMF level below 7, listen level below 256 and
    // line type 0 or 1.
    EXPECT_EQ(SetSensLevel(0, 0, 8), ZELAN_ERR_ARGUMENT);
    EXPECT_EQ(SetSensLevel(0, 0, -1), ZELAN_ERR_ARGUMENT);
    EXPECT_EQ(SetDtmfLevel(0, 0, 7), ZELAN_ERR_ARGUMENT);
    EXPECT_EQ(SetListenLevel(0, 0, 256), ZELAN_ERR_ARGUMENT);
    EXPECT_EQ(setLineType(0, 0, 2), ZELAN_ERR_ARGUMENT);
    EXPECT_EQ(CallAbonent(0, 0, nullptr, 1, 1, 2, 1), ZELAN_ERR_ARGUMENT);
    // A letter or a 200-character string is refused.
    EXPECT_EQ(CallAbonent(0, 0, "12a3", 1, 1, 2, 1), ZELAN_ERR_ARGUMENT);
    EXPECT_EQ(CallAbonent(0, 0, std::string(200, '1').c_str(), 1, 1, 2, 1), ZELAN_ERR_ARGUMENT);
    EXPECT_EQ(LoadSoundFile(nullptr, 1), ZELAN_ERR_ARGUMENT);
    EXPECT_EQ(logEnable(nullptr, -1), ZELAN_ERR_ARGUMENT);
    // Device states beyond 9 are refused.
    EXPECT_EQ(zelanSimInjectDeviceState(10), ZELAN_ERR_ARGUMENT);

    ZelanSimLineInfo info;
    ASSERT_EQ(zelanSimGetLineInfo(0, 0, &info), ZELAN_OK);
    EXPECT_EQ(std::vector<int32_t>(info.TimeParams, info.TimeParams + 7),
              std::vector<int32_t>(kDefaultParams, kDefaultParams + 7));
    EXPECT_EQ(info.SensLevel, 3);
    EXPECT_EQ(info.DtmfLevel, 1);
    EXPECT_EQ(info.ListenLevel, 128);
    EXPECT_EQ(info.LineType, 0);
    EXPECT_EQ(info.CallCount, 0);
    EXPECT_EQ(poll().LineState[0][0], ZELAN_LS_FREE);
    EXPECT_EQ(poll().DeviceState, ZELAN_DS_OK);
}

TEST_F(DriverSim, CallsAreRefusedOnLinesThatCannotTakeThem) {
    ASSERT_EQ(initWith(kSlow), ZELAN_OK);
    ASSERT_EQ(AssignLine(0, 0), ZELAN_OK);
    EXPECT_EQ(CallAbonent(0, 0, "1", 1, 1, 2, 1), ZELAN_ERR_STATE); // not started
    ASSERT_EQ(StartDll(), ZELAN_OK);
    ASSERT_TRUE(waitProgramme(ZELAN_PS_RUN));
    EXPECT_EQ(poll().LineState[0][1], ZELAN_LS_NOT_READY); // not seized
    EXPECT_EQ(CallAbonent(0, 1, "1", 1, 1, 2, 1), ZELAN_ERR_NOT_ASSIGNED);
    ASSERT_EQ(CallAbonent(0, 0, "1", 1, 1, 2, 1), ZELAN_OK);
    // A line with a call under way refuses a second call, and its last call stays the first one.
    EXPECT_EQ(CallAbonent(0, 0, "2", 1, 1, 2, 1), ZELAN_ERR_LINE_BUSY);
    ZelanSimCallInfo call;
    ASSERT_EQ(zelanSimGetLastCall(0, 0, &call), ZELAN_OK);
    EXPECT_STREQ(call.DialString, "1");
    // A line that never called has no last call.
    EXPECT_EQ(zelanSimGetLastCall(0, 1, &call), ZELAN_ERR_STATE);
    ZelanSimGlobalInfo g;
    ASSERT_EQ(zelanSimGetGlobalInfo(&g), ZELAN_OK);
    EXPECT_EQ(g.CallCount, 1);
}

TEST_F(DriverSim, MalformedFilesSayWhichLineAndWhy) {
    struct Case {
        const char* text;
        const char* where;
        const char* why;
    } cases[] = {
        {"[Timing]\nRingMs=abc\n", ":2:", "RingMs must be a whole number"},
        {"[Timing]\nRingMs=-5\n", ":2:", "RingMs must lie in"},
        {"[Timing]\r\nRingMs=1\r\nringms=2\r\n", ":3:", "already given on line 2"},
        {"[Timing]\nRing=1\n", ":2:", "unknown key \"Ring\""},
        {"; comment\n[Foo]\n", ":2:", "unknown section [Foo]"},
        {"RingMs=1\n", ":1:", "before any [Section]"},
        {"[Timing\n", ":1:", "without ']'"},
        {"[Timing]\njust text\n", ":2:", "expected [Section] or Key=Value"},
        {"[Simulator]\nTimeScale=0\n", ":2:", "TimeScale"},
        {"[Simulator]\nTimeScale=fast\n", ":2:", "TimeScale"},
        {"[Rules]\n123=busy,bussy\n", ":2:", "unknown outcome \"bussy\""},
        {"[Rules]\n123=\n", ":2:", "unknown outcome"},
        {"[Rules]\n12a=busy\n", ":2:", "may hold only digits"},
        {"[Board2]\nChannels=4\n", ":1:", "[Board2] without [Board1]"},
        {"[Board1]\nChannels=4\n[Board3]\n", ":3:", "[Board3] without [Board2]"},
        {"[Board1]\nChannels=13\n", ":2:", "Channels must be"},
        {"[Board4]\n", ":1:", "unknown section"},
        {"[Board1]\nVersion=x.1\n", ":2:", "Version"},
        {"[Board1]\nAdapter1=1,0,128\n", ":2:", "6 items"},
        {"[Board1]\nAdapters=1\nAdapter2=1,0,128,213,1.0,5\n", ":3:", "has 1 adapters"},
        {"[Faults]\nDeviceState=10\n", ":2:", "DeviceState must lie in 0 .. 9"},
        {"[Faults]\nRunState=0\n", ":2:", "RunState"},
    };
    // Each bad file fails InitDll with a file:line: reason and leaves board error with no boards;
    // ShutdownDll after each case lets the next InitDll start clean.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(initWith(c.text), ZELAN_ERR_FILE);
        // Keys compare without case (ringms repeats RingMs), and CRLF line ends are read like LF.
        const std::string why = lastError();
        EXPECT_NE(why.find("zelansim.ini" + std::string(c.where)), std::string::npos) << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        const TProgrammState ps = programme();
        EXPECT_EQ(ps.State, ZELAN_PS_BOARD_ERROR);
        EXPECT_EQ(ps.BoardCount, 0);
        EXPECT_EQ(AssignLine(0, 0), ZELAN_ERR_LINE);
        EXPECT_EQ(StartDll(), ZELAN_ERR_STATE);
        EXPECT_EQ(ShutdownDll(), ZELAN_OK);
    }
    // A control file that does not exist is a read error, not a fall-back to the folder.
    ASSERT_EQ(zelanSimUseFile((dir_ / "missing.ini").c_str()), ZELAN_OK);
    EXPECT_EQ(InitDll(dir_.c_str()), ZELAN_ERR_FILE);
    EXPECT_NE(lastError().find("missing.ini: the simulator file cannot be read"), std::string::npos)
        << lastError();
    // A good file afterwards clears the reason.
    ASSERT_EQ(zelanSimUseFile(nullptr), ZELAN_OK);
    EXPECT_EQ(initWith(kFast), ZELAN_OK);
    EXPECT_EQ(lastError(), "");
}

TEST_F(DriverSim, TheFileIsFoundByControlThenEnvironmentThenProgramFolder) {
    // The folder copy uses a different letter case from zelansim.ini and is still found.
    const std::string inFolder = write("ZelanSim.INI", "[Board1]\nChannels=5\n");
    const std::string fromEnv = write("env.ini", "[Board1]\nChannels=6\n");
    const std::string fromControl = write("control.ini", "[Board1]\nChannels=7\n");
    ZelanSimGlobalInfo g;

    ASSERT_EQ(InitDll(dir_.c_str()), ZELAN_OK);
    EXPECT_EQ(programme().Boards[0].ChannelCount, 5); // any letter case in the folder
    zelanSimGetGlobalInfo(&g);
    EXPECT_EQ(std::string(g.ConfigSource), inFolder);

    ::setenv("ZELAN_SIM", fromEnv.c_str(), 1);
    ASSERT_EQ(InitDll(dir_.c_str()), ZELAN_OK); // a second InitDll starts afresh
    EXPECT_EQ(programme().Boards[0].ChannelCount, 6);

    // The control file wins over the environment, which is still set.
    zelanSimUseFile(fromControl.c_str());
    ASSERT_EQ(InitDll(dir_.c_str()), ZELAN_OK);
    EXPECT_EQ(programme().Boards[0].ChannelCount, 7);
    zelanSimGetGlobalInfo(&g);
    EXPECT_EQ(std::string(g.ConfigSource), fromControl);
}

TEST_F(DriverSim, BoardsChannelsAndUnitsComeFromTheFile) {
    // Adapter items are InitState, CommandResult, Raw5V, Raw12V, version and serial, six in all;
    // section and key names match in any case ([board3], channels).
    runWith(std::string(kFast) + "[Board1]\nChannels=12\nVersion=3.7\nAdapters=2\n"
                                 "Adapter1=1,0,128,213,2.5,700123\nAdapter2=2,4,100,200,1.1,0\n"
                                 "[Board2]\nChannels=1\nAdapters=0\n[board3]\nchannels=7\n");
    const TProgrammState ps = programme();
    ASSERT_EQ(ps.BoardCount, 3);
    const TBoardInfo& b0 = ps.Boards[0];
    EXPECT_EQ(b0.VersionMajor, 3);
    EXPECT_EQ(b0.VersionMinor, 7);
    EXPECT_EQ(b0.ChannelCount, 12);
    EXPECT_EQ(b0.AdapterCount, 2);
    EXPECT_EQ(b0.Adapters[0].InitState, 1);
    EXPECT_EQ(b0.Adapters[0].Raw5V, 128);
    EXPECT_EQ(b0.Adapters[0].Raw12V, 213);
    EXPECT_EQ(b0.Adapters[0].VersionMajor, 2);
    EXPECT_EQ(b0.Adapters[0].VersionMinor, 5);
    EXPECT_EQ(b0.Adapters[0].SerialNumber, 700123u);
    EXPECT_EQ(b0.Adapters[1].InitState, 2);
    EXPECT_EQ(b0.Adapters[1].CommandResult, 4);
    // A serial of 0 in the file is replaced by a non-zero one.
    EXPECT_NE(b0.Adapters[1].SerialNumber, 0u);
    EXPECT_EQ(b0.Adapters[2].SerialNumber, 0u); // no third unit
    EXPECT_EQ(ps.Boards[1].ChannelCount, 1);
    EXPECT_EQ(ps.Boards[1].AdapterCount, 0);
    EXPECT_EQ(ps.Boards[2].ChannelCount, 7);
    EXPECT_EQ(ps.Boards[2].AdapterCount, 1); // the default unit

    EXPECT_EQ(callAndWait(2, 6, "1").Result, ZELAN_LS_NOTIFIED);
    EXPECT_EQ(callAndWait(0, 11, "1").Result, ZELAN_LS_NOTIFIED);
    // Channel 7 of a 7-channel board and channel 1 of a 1-channel board are outside.
    EXPECT_EQ(AssignLine(2, 7), ZELAN_ERR_LINE);
    EXPECT_EQ(AssignLine(1, 1), ZELAN_ERR_LINE);
    const TLineStateBuffer buf = poll();
    EXPECT_EQ(buf.LineState[1][0], ZELAN_LS_FREE);
    // Slots past a board's channel count read 0, not a line state.
    EXPECT_EQ(buf.LineState[1][1], 0);
    EXPECT_EQ(buf.LineState[2][11], 0);
}

TEST_F(DriverSim, InjectedDeviceFaultsStopTheirBoards) {
    runWith(std::string(kSlow) + "[Board1]\nChannels=2\n[Board2]\nChannels=2\n");
    Recorder rec;
    g_recorder = &rec;
    ASSERT_EQ(setNotifyResultCallback(record), ZELAN_OK);
    ASSERT_EQ(CallAbonent(0, 0, "1", 1, 1, 2, 1), ZELAN_OK);
    ASSERT_EQ(CallAbonent(1, 0, "1", 1, 1, 2, 1), ZELAN_OK);

    ASSERT_EQ(zelanSimInjectDeviceState(7), ZELAN_OK); // board 1
    TLineStateBuffer buf = poll();
    EXPECT_EQ(buf.DeviceState, 7);
    EXPECT_EQ(buf.LineState[0][0], ZELAN_LS_NOT_READY);
    EXPECT_EQ(buf.LineState[0][1], ZELAN_LS_NOT_READY);
    EXPECT_NE(buf.LineState[1][0], ZELAN_LS_NOT_READY); // board 2 goes on
    EXPECT_EQ(buf.LineState[1][1], ZELAN_LS_FREE);
    // A board stopped by the fault refuses calls with ZELAN_ERR_DEVICE.
    EXPECT_EQ(CallAbonent(0, 1, "1", 1, 1, 2, 1), ZELAN_ERR_DEVICE);

    ASSERT_EQ(zelanSimInjectDeviceState(2), ZELAN_OK); // reported only
    buf = poll();
    EXPECT_EQ(buf.DeviceState, 2);
    EXPECT_EQ(buf.LineState[0][0], ZELAN_LS_FREE); // its call ended without a result
    EXPECT_EQ(buf.Result[0][0], 0);

    ASSERT_EQ(zelanSimInjectDeviceState(6), ZELAN_OK); // device not found: every board
    buf = poll();
    EXPECT_EQ(buf.LineState[1][0], ZELAN_LS_NOT_READY);
    ASSERT_EQ(zelanSimInjectDeviceState(0), ZELAN_OK);
    buf = poll();
    EXPECT_EQ(buf.DeviceState, ZELAN_DS_OK);
    // State 0 brings the stopped lines back free.
    EXPECT_EQ(buf.LineState[1][0], ZELAN_LS_FREE);
    std::this_thread::sleep_for(20ms);
    // Calls ended by injected faults never reached the callback.
    EXPECT_EQ(recorded(), 0u);
    setNotifyResultCallback(nullptr);
    g_recorder = nullptr;
}

TEST_F(DriverSim, DeviceFaultFromTheFileComesDuringARun) {
    // DeviceStateAfterMs is scaled like every other time, so 5000 ms at 0.001 is 5 ms into the
    // run; calls on the second board are then refused.
    ASSERT_EQ(initWith(std::string(kFast) + "[Faults]\nDeviceState=8\nDeviceStateAfterMs=5000\n"
                                            "[Board1]\nChannels=1\n[Board2]\nChannels=1\n"),
              ZELAN_OK);
    EXPECT_EQ(poll().DeviceState, ZELAN_DS_NOT_STARTED);
    ASSERT_EQ(StartDll(), ZELAN_OK);
    ASSERT_TRUE(waitProgramme(ZELAN_PS_RUN));
    const auto end = Clock::now() + 3s;
    while (poll().DeviceState != 8 && Clock::now() < end)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(poll().DeviceState, 8);
    ASSERT_EQ(AssignLine(1, 0), ZELAN_OK);
    EXPECT_EQ(CallAbonent(1, 0, "1", 1, 1, 2, 1), ZELAN_ERR_DEVICE);
    ASSERT_EQ(StopDll(), ZELAN_OK);
    // StopDll puts the device state back to not started.
    EXPECT_EQ(poll().DeviceState, ZELAN_DS_NOT_STARTED);
}

TEST_F(DriverSim, StartUpFaultsFromTheFile) {
    // A forced InitResult is what InitDll returns, with no error text.
    EXPECT_EQ(initWith("[Faults]\nInitResult=3\n"), 3);
    EXPECT_EQ(programme().State, ZELAN_PS_INITIALISED); // start-up goes on
    EXPECT_EQ(lastError(), "");

    // ProgrammState=6 forces board error while keeping its one board, so StartDll is refused.
    ASSERT_EQ(initWith("[Faults]\nProgrammState=6\n"), ZELAN_OK);
    EXPECT_EQ(programme().State, ZELAN_PS_BOARD_ERROR);
    EXPECT_EQ(programme().BoardCount, 1);
    EXPECT_EQ(StartDll(), ZELAN_ERR_STATE);

    // A forced StartResult is returned and the driver stays initialised.
    ASSERT_EQ(initWith("[Faults]\nStartResult=5\n"), ZELAN_OK);
    EXPECT_EQ(StartDll(), 5);
    EXPECT_EQ(programme().State, ZELAN_PS_INITIALISED);

    // RunState holds the driver at start, where calls are refused.
    ASSERT_EQ(initWith("[Simulator]\nStartMs=0\n[Faults]\nRunState=3\n"), ZELAN_OK);
    ASSERT_EQ(StartDll(), ZELAN_OK);
    EXPECT_EQ(programme().State, ZELAN_PS_START);
    ASSERT_EQ(AssignLine(0, 0), ZELAN_OK);
    EXPECT_EQ(CallAbonent(0, 0, "1", 1, 1, 2, 1), ZELAN_ERR_STATE);

    // The file holds only RIFF; the forced results are what the two loads return.
    const std::string wave = write("message.wav", "RIFF");
    ASSERT_EQ(initWith("[Faults]\nLoadSoundResult=2\nLoadConfirmResult=4\n"), ZELAN_OK);
    EXPECT_EQ(LoadSoundFile(wave.c_str(), 1), 2);
    EXPECT_EQ(LoadConfirmFile(wave.c_str(), 2), 4);
}

TEST_F(DriverSim, StopDllEndsCallsAndReleasesLines) {
    Recorder rec;
    g_recorder = &rec;
    runWith(kSlow);
    ASSERT_EQ(setNotifyResultCallback(record), ZELAN_OK);
    // kSlow keeps all four calls under way when StopDll comes.
    for (int c = 0; c < 4; ++c)
        ASSERT_EQ(CallAbonent(0, c, "123", 1, 1, 2, 1), ZELAN_OK);
    const auto begin = Clock::now();
    ASSERT_EQ(StopDll(), ZELAN_OK);
    EXPECT_LT(Clock::now() - begin, 500ms);
    EXPECT_EQ(programme().State, ZELAN_PS_INITIALISED);
    const TLineStateBuffer buf = poll();
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(buf.LineState[0][c], ZELAN_LS_NOT_READY);
        ZelanSimLineInfo info;
        zelanSimGetLineInfo(0, c, &info);
        // Stopping releases the seizures, so after a restart the lines read not ready until
        // assigned again.
        EXPECT_EQ(info.Assigned, 0);
    }
    EXPECT_EQ(StopDll(), ZELAN_OK); // once more: nothing to do
    ASSERT_EQ(StartDll(), ZELAN_OK);
    ASSERT_TRUE(waitProgramme(ZELAN_PS_RUN));
    EXPECT_EQ(poll().LineState[0][0], ZELAN_LS_NOT_READY);
    ASSERT_EQ(AssignLine(0, 0), ZELAN_OK);
    EXPECT_EQ(poll().LineState[0][0], ZELAN_LS_FREE);
    std::this_thread::sleep_for(20ms);
    // Calls ended by StopDll produce no callback.
    EXPECT_EQ(recorded(), 0u);
    setNotifyResultCallback(nullptr);
    g_recorder = nullptr;
}

TEST_F(DriverSim, FreeLineEndsItsCall) {
    runWith(kSlow);
    ASSERT_EQ(CallAbonent(0, 2, "123", 1, 1, 2, 1), ZELAN_OK);
    ASSERT_EQ(FreeLine(0, 2), ZELAN_OK);
    // FreeLine ends the call and releases the line, which then reads not ready.
    EXPECT_EQ(poll().LineState[0][2], ZELAN_LS_NOT_READY);
    EXPECT_EQ(FreeLine(0, 2), ZELAN_OK); // a free line stays free
    ASSERT_EQ(AssignLine(0, 2), ZELAN_OK);
    EXPECT_EQ(poll().LineState[0][2], ZELAN_LS_FREE);
    // Once assigned again, the line takes a new call.
    EXPECT_EQ(CallAbonent(0, 2, "123", 1, 1, 2, 1), ZELAN_OK);
}

TEST_F(DriverSim, ShutdownDuringCallsNeverHangsAndInitStartsAfresh) {
    runWith(std::string(kSlow) + "[Board1]\nChannels=12\n");
    for (int c = 0; c < 12; ++c)
        ASSERT_EQ(CallAbonent(0, c, "123", 1, 1, 2, 1), ZELAN_OK);
    const auto begin = Clock::now();
    EXPECT_EQ(ShutdownDll(), ZELAN_OK);
    // Twelve calls under way do not hold ShutdownDll past 1 s.
    EXPECT_LT(Clock::now() - begin, 1s);
    EXPECT_EQ(ShutdownDll(), ZELAN_OK);
    EXPECT_EQ(programme().State, 0);
    // After shutdown everything except a new InitDll is refused.
    EXPECT_EQ(StartDll(), ZELAN_ERR_STATE);
    EXPECT_EQ(StopDll(), ZELAN_ERR_STATE);
    EXPECT_EQ(AssignLine(0, 0), ZELAN_ERR_LINE);
    TLineStateBuffer buf;
    EXPECT_EQ(GetLineState(&buf), ZELAN_ERR_STATE);
    // Even when refused, GetLineState fills the buffer with the not-started device state.
    EXPECT_EQ(buf.DeviceState, ZELAN_DS_NOT_STARTED);

    runWith(kFast);
    ZelanSimLineInfo info;
    ASSERT_EQ(zelanSimGetLineInfo(0, 0, &info), ZELAN_OK);
    // A fresh InitDll forgets call counts and attempt numbers.
    EXPECT_EQ(info.CallCount, 0);
    EXPECT_EQ(callAndWait(0, 0, "123").Attempt, 1);
}

TEST_F(DriverSim, LevelsSwitchesAndFilesAreKept) {
    runWith(kFast);
    // Each setting is stored and shown back in line info.
    ASSERT_EQ(ListenLine(0, 1, 1), ZELAN_OK);
    ASSERT_EQ(SetListenLevel(0, 1, 40), ZELAN_OK);
    ASSERT_EQ(SetSensLevel(0, 1, 7), ZELAN_OK);
    ASSERT_EQ(SetDtmfLevel(0, 1, 0), ZELAN_OK);
    ASSERT_EQ(setLineType(0, 1, 1), ZELAN_OK);
    ZelanSimLineInfo info;
    ASSERT_EQ(zelanSimGetLineInfo(0, 1, &info), ZELAN_OK);
    EXPECT_EQ(info.Listening, 1);
    EXPECT_EQ(info.ListenLevel, 40);
    EXPECT_EQ(info.SensLevel, 7);
    EXPECT_EQ(info.DtmfLevel, 0);
    EXPECT_EQ(info.LineType, 1);
    ASSERT_EQ(SetListenLevel(0, 1, 128), ZELAN_OK);
    ASSERT_EQ(ListenLine(0, 1, 0), ZELAN_OK);
    ASSERT_EQ(zelanSimGetLineInfo(0, 1, &info), ZELAN_OK);
    EXPECT_EQ(info.Listening, 0);
    EXPECT_EQ(info.ListenLevel, 128);

    const std::string wave = write("message.wav", "RIFF....WAVE");
    const std::string confirm = write("Confirm.dat", "RIFF....WAVE");
    // A missing file and a folder are both refused as file errors.
    EXPECT_EQ(LoadSoundFile((dir_ / "none.wav").c_str(), 1), ZELAN_ERR_FILE);
    EXPECT_EQ(LoadSoundFile(dir_.c_str(), 1), ZELAN_ERR_FILE); // a folder
    ASSERT_EQ(LoadSoundFile(wave.c_str(), 1), ZELAN_OK);
    ASSERT_EQ(LoadConfirmFile(confirm.c_str(), 2), ZELAN_OK);
    ASSERT_EQ(SetConfirmOn(0), ZELAN_OK);
    ASSERT_EQ(AdvancedDtmfConfirmOn(1), ZELAN_OK);
    ASSERT_EQ(dumpEnable(1), ZELAN_OK);
    ZelanSimGlobalInfo g;
    ASSERT_EQ(zelanSimGetGlobalInfo(&g), ZELAN_OK);
    EXPECT_EQ(std::string(g.SoundFile), wave);
    EXPECT_EQ(g.SoundSlot, 1);
    EXPECT_EQ(std::string(g.ConfirmFile), confirm);
    EXPECT_EQ(g.ConfirmSlot, 2);
    // SetConfirmOn(0) reads back as 0, and logging was never switched on here.
    EXPECT_EQ(g.ConfirmOn, 0);
    EXPECT_EQ(g.AdvancedDtmfConfirm, 1);
    EXPECT_EQ(g.DumpEnabled, 1);
    EXPECT_EQ(g.LogEnabled, 0);
}

TEST_F(DriverSim, LogFileRecordsTheCalls) {
    runWith(std::string(kFast) + "[Rules]\n5*=busy\n");
    const std::string log = (dir_ / "ZelanDll.log").string();
    // -1 switches logging on into the file and 0 switches it off, so the later 777 call leaves no
    // line.
    ASSERT_EQ(logEnable(log.c_str(), -1), ZELAN_OK);
    callAndWait(0, 0, "555");
    ASSERT_EQ(logEnable(log.c_str(), 0), ZELAN_OK);
    callAndWait(0, 0, "777");
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("dialling \"555\", attempt 1, busy"), std::string::npos) << text;
    EXPECT_NE(text.find("call ended, result 9"), std::string::npos) << text;
    // The dial string in quotes: a time stamp may well hold ".777".
    EXPECT_EQ(text.find("\"777\""), std::string::npos) << text;
    // A log in a folder that does not exist is refused.
    EXPECT_EQ(logEnable((dir_ / "no" / "such" / "x.log").c_str(), -1), ZELAN_ERR_FILE);
}

TEST_F(DriverSim, ExampleFileIsValid) {
    // The file named by ZELAN_SIM_EXAMPLE must parse and give at least one board.
    ASSERT_EQ(zelanSimUseFile(ZELAN_SIM_EXAMPLE), ZELAN_OK);
    EXPECT_EQ(InitDll(dir_.c_str()), ZELAN_OK) << lastError();
    EXPECT_GE(programme().BoardCount, 1);
}

// Polling threads, a thread switching the callback and calls on every line at once:
// the thread sanitizer build checks the simulator's locking.
TEST_F(DriverSim, ConcurrentUseIsSafe) {
    // Two boards of 12 lines. 1… numbers alternate busy and notified and 2… give no answer, so the
    // lines keep turning over.
    runWith(std::string(kFast) + "[Board1]\nChannels=12\n[Board2]\nChannels=12\n"
                                 "[Rules]\n1*=busy,notified\n2*=noanswer\n");
    std::atomic<bool> done{false};
    std::atomic<int> callbacks{0};
    // A lambda without captures converts to the plain ZelanResultCallback pointer, so it reaches
    // the counter through this static.
    static std::atomic<int>* counter = nullptr;
    counter = &callbacks;
    const ZelanResultCallback count = [](int32_t, int32_t, int32_t) { ++*counter; };
    std::vector<std::thread> threads;
    // Two threads poll both state calls without pause.
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&] {
            while (!done) {
                TLineStateBuffer buf;
                GetLineState(&buf);
                TProgrammState ps;
                GetProgrammState(&ps);
            }
        });
    // A third thread sets and removes the callback every millisecond while calls are ending.
    threads.emplace_back([&] {
        while (!done) {
            setNotifyResultCallback(count);
            std::this_thread::sleep_for(1ms);
            setNotifyResultCallback(nullptr);
        }
    });
    int accepted = 0;
    const auto end = Clock::now() + 2s;
    // Dials on every line polling shows free, alternating two numbers with method 3; accepted
    // calls are counted and refusals ignored, for at most 200 calls or 2 s.
    while (accepted < 200 && Clock::now() < end) {
        const TLineStateBuffer buf = poll();
        for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 12; ++c)
                if (buf.LineState[b][c] == ZELAN_LS_FREE &&
                    CallAbonent(b, c, accepted % 2 ? "123" : "234", 1, 1, 2, 3) == ZELAN_OK)
                    ++accepted;
    }
    done = true;
    for (auto& t : threads)
        t.join();
    // More than 24 accepted calls means at least one of the 24 lines took a second call.
    EXPECT_GT(accepted, 24);
    EXPECT_EQ(StopDll(), ZELAN_OK);
    EXPECT_EQ(ShutdownDll(), ZELAN_OK);
}
