/*
 * Tests TSoglProtocol, which sends commands to the units and interprets their replies into
 * TSoglState counters and tables. Commands go as words to a local board's unit mailbox or to a
 * network board, and the console voltage is driven through TPultState. The fixture replaces every
 * hook with lambdas that record what is sent, logged, set or written and answer with adjustable
 * flags. Each test sets those flags, calls SendSoglCommand, HandleReply through Reply, dialling or
 * bulk read and write, and reads the state back. Two tests use the simulated local bus and driver
 * instead, to see the exact words that reach the board.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/BoardGlobals.h"
#include "device/JdxDriver.h"
#include "sim/SimLocalBoard.h"
#include "units/SoglProtocol.h"

using namespace zelan::boardtest;

namespace {

class SoglProtocolTest : public ::testing::Test {
protected:
    SoglProtocolTest() : protocol(state, pult) {
        // The second argument is the text the dialled-digit table starts with; the first dialled
        // digit replaces it.
        state.Reset(true, "Нет");
        TSoglProtocol::Hooks h;
        h.isNetwork = [this] { return network; };
        h.sendNet = [this](std::uint32_t w) {
            netWords.push_back(w);
            return netOk;
        };
        h.writeLocal = [this](unsigned unit, std::uint32_t w) {
            localWords.push_back({unit, w});
            return localOk;
        };
        h.deviceKind = [this] { return kind; };
        h.log = [this](const std::string& s) { logs.push_back(s); };
        h.consoleOpen = [this] { return consoleOpen; };
        h.setDac = [this](std::uint32_t v) {
            dac.push_back(v);
            return true;
        };
        // Register writes succeed and are not recorded.
        h.writeRegister = [](std::uint32_t, std::uint32_t) { return true; };
        h.writeRecord = [this](const std::uint8_t* d, std::size_t n) {
            records.emplace_back(d, d + n);
        };
        protocol.SetHooks(h);
    }
    void Reply(unsigned unit, unsigned line, std::uint8_t v, std::uint8_t code) {
        protocol.HandleReply(unit, line, v, code);
    }

    TSoglState state;
    TPultState pult;
    TSoglProtocol protocol;
    bool network = false, netOk = true, localOk = true, consoleOpen = false;
    int kind = 0;
    std::vector<std::uint32_t> netWords;
    std::vector<std::pair<unsigned, std::uint32_t>> localWords;
    std::vector<std::string> logs;
    std::vector<std::uint32_t> dac;
    std::vector<std::vector<std::uint8_t>> records;
};

} // namespace

TEST(SoglCommandTest, WordReachesTheUnitMailboxOfALocalBoard) {
    SimLocalBus bus;
    auto board = bus.Add(kVirk18LDevice, 0, 0x200666u);
    CJdx32Driver driver;
    ASSERT_TRUE(driver.Open(0, kVirk18LDevice));
    board->ClearCommands();
    TSoglState state;
    TPultState pult;
    TSoglProtocol protocol(state, pult);
    TSoglProtocol::Hooks h;
    h.isNetwork = [] { return false; };
    h.writeLocal = [&](unsigned unit, std::uint32_t w) { return driver.WriteSogl(unit, w); };
    protocol.SetHooks(h);
    ASSERT_TRUE(protocol.SendSoglCommand(1, 3, 2, 26));
    const auto cmds = board->Commands();
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.back(), std::make_pair(0x47470019u, 0x00031A02u));
    // A successful send counts for its unit in CmdTx.
    EXPECT_EQ(state.CmdTx[1].load(), 1u);
}

TEST_F(SoglProtocolTest, NetworkBoardGetsTheWordWithoutTheUnit) {
    network = true;
    ASSERT_TRUE(protocol.SendSoglCommand(2, 5, 7, 1));
    ASSERT_EQ(netWords.size(), 1u);
    EXPECT_EQ(netWords[0], 0x00050107u);
    EXPECT_TRUE(localWords.empty());
}

TEST_F(SoglProtocolTest, LocalTimeOutIsLoggedAndCountsNothing) {
    localOk = false;
    EXPECT_FALSE(protocol.SendSoglCommand(2, 0, 0, 1));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "Ошибка: Таймаут при записи в согласователь 2");
    // A failed write counts neither the command nor an expected reply.
    EXPECT_EQ(state.CmdTx[2].load(), 0u);
    EXPECT_EQ(state.RetCmdTx.load(), 0u);
}

TEST_F(SoglProtocolTest, WhichCommandsExpectAReply) {
    struct Case {
        std::uint8_t code;
        int kind;
        bool expects;
    };
    // Whether a reply is expected depends on the code and, for code 27, on the device kind. Each
    // expected reply adds one to RetCmdTx and one to LostCmd.
    const Case cases[] = {{1, 0, true},  {16, 0, true},  {17, 0, false}, {18, 0, true},
                          {21, 0, true}, {24, 0, false}, {26, 0, false}, {27, 0, false},
                          {27, 1, true}, {28, 0, true},  {29, 0, true},  {30, 0, false}};
    for (const auto& c : cases) {
        state.Reset(true);
        kind = c.kind;
        ASSERT_TRUE(protocol.SendSoglCommand(0, 0, 0, c.code));
        EXPECT_EQ(state.RetCmdTx.load(), c.expects ? 1u : 0u) << int(c.code) << " kind " << c.kind;
        EXPECT_EQ(state.LostCmd.load(), c.expects ? 1 : 0);
    }
}

TEST_F(SoglProtocolTest, RepliesStoreTheirValuesAndCount) {
    Reply(0, 1, 77, 0xE3); // code bits 0-4 only: code 3
    EXPECT_EQ(state.SoglCurParams[0][1][kActMaxLev].load(), 77u);
    Reply(1, 2, 123, 21);
    EXPECT_DOUBLE_EQ(state.SoglVersion[1].load(), 1.23);
    EXPECT_EQ(state.SoglProgType[1].load(), 2u);
    Reply(2, 0, 9, 18);
    EXPECT_EQ(state.SoglSerial[2].load(), 9u);
    Reply(0, 4, 44, 29);
    EXPECT_EQ(state.SoglCurParams[0][4][kActMinLev].load(), 44u);
    // Four good replies with no commands sent leave LostCmd at -4.
    EXPECT_EQ(state.RetCmdRx.load(), 4u);
    EXPECT_EQ(state.LostCmd.load(), -4) << "more good replies than expected shows negative";

    // Values out of range and codes outside the table are bad replies.
    Reply(0, 0, 3, 17);
    Reply(0, 0, 5, 23);
    Reply(0, 0, 0, 0);
    Reply(0, 0, 0, 19);
    Reply(0, 0, 0, 26);
    EXPECT_EQ(state.AnalyseErrors.load(), 5u);
    // The same codes with values in range, 2 for code 17 and 4 for code 23, store the polarity
    // reply and the line state.
    Reply(0, 0, 2, 17);
    Reply(0, 0, 4, 23);
    EXPECT_EQ(state.SoglPolarityReply[0][0].load(), 2u);
    EXPECT_EQ(state.SoglLineState[0][0].load(), 4u);
    // Replies that are not counted either way.
    Reply(0, 0, 1, 20);
    Reply(0, 0, 1, 25);
    Reply(0, 0, 1, 31);
    EXPECT_EQ(state.Unrecognised.load(), 1u);
    EXPECT_EQ(state.RetCmdRx.load(), 4u);
    EXPECT_EQ(state.AnalyseErrors.load(), 5u);
    // On unit 0: 2 good, 5 bad, 2 stored and 3 uncounted replies make 12. The replies for units 1
    // and 2 are not in this figure.
    EXPECT_EQ(state.CmdRx[0].load(), 12u) << "every reply counts for its unit";
}

TEST_F(SoglProtocolTest, OnlyRepliesThatACommandExpectedCountAsGood) {
    // Every sent command that expects a reply, answered as the units answer: nothing
    // stays outstanding, and the unit's own replies (polarity, line state, the caller-ID
    // request of the first kind) never push the figure below zero.
    struct Case {
        std::uint8_t code, value;
        int kind;
        bool good;
    };
    // Codes 17 and 23 are never counted as good. Code 27 is good only for kind 1 with value 3, and
    // codes 3, 18, 21 and 29 are good.
    const Case cases[] = {
        {17, 0, 0, false}, {17, 2, 2, false},  {23, 0, 0, false}, {23, 4, 2, false},
        {27, 0, 0, false}, {27, 1, 2, false},  {27, 3, 1, true},  {3, 9, 0, true},
        {18, 1, 2, true},  {21, 106, 0, true}, {29, 5, 1, true},
    };
    for (const Case& c : cases) {
        state.Reset(true, "Нет");
        kind = c.kind;
        Reply(0, 1, c.value, c.code);
        EXPECT_EQ(state.RetCmdRx.load(), c.good ? 1u : 0u) << int(c.code) << " kind " << c.kind;
        EXPECT_EQ(state.AnalyseErrors.load(), 0u) << int(c.code);
        if (!c.good) {
            EXPECT_EQ(state.LostCmd.load(), 0) << int(c.code) << " kind " << c.kind;
        }
    }
}

TEST_F(SoglProtocolTest, RepliesOnLinesSixAndSevenStayInsideTheTables) {
    for (unsigned line : {6u, 7u}) {
        Reply(2, line, 200, 24);
        Reply(2, line, 3, 23);
        Reply(2, line, 1, 17);
        Reply(2, line, 5, 22);
        EXPECT_EQ(state.SoglLevel[2][line].load(), 200u) << "level of lines 6 and 7 always";
        EXPECT_EQ(state.SoglLineState[2][line].load(), 3u);
        EXPECT_EQ(state.SoglPolarityReply[2][line].load(), 1u);
    }
    // SoglDialDigits is shared and is read under its lock.
    std::lock_guard lock(SoglDialDigitsLock);
    EXPECT_EQ(SoglDialDigits[2][7], "5");
}

TEST_F(SoglProtocolTest, DialledDigitsReplaceTheNoTextThenAppend) {
    Reply(0, 3, 4, 22);
    Reply(0, 3, 0, 22);
    Reply(0, 3, 12, 22);
    std::lock_guard lock(SoglDialDigitsLock);
    EXPECT_EQ(SoglDialDigits[0][3], "40?");
    EXPECT_EQ(SoglDialDigits[0][2], "Нет");
}

TEST_F(SoglProtocolTest, LevelAndMeasurementFollowTheDataMode) {
    Reply(0, 1, 50, 24);
    EXPECT_EQ(state.SoglLevel[0][1].load(), 0u) << "data mode off";
    state.SoglDataMode = 1;
    double seen = -1;
    TSoglProtocol::Hooks h;
    h.consoleOpen = [] { return true; };
    h.consoleLevel = [&](unsigned, unsigned, double v) { seen = v; };
    protocol.SetHooks(h);
    // With data mode on and the console open, level 50 is stored and passed to the console as
    // 25.0, half the reply value.
    Reply(0, 1, 50, 24);
    EXPECT_EQ(state.SoglLevel[0][1].load(), 50u);
    EXPECT_DOUBLE_EQ(seen, 25.0);
    // Code 31 carries the high byte and 30 the low byte. In mode 1 nothing is stored, but in mode
    // 2 a single 30 reply yields 0x1234, so the earlier 0x12 was kept.
    Reply(0, 1, 0x12, 31);
    Reply(0, 1, 0x34, 30);
    EXPECT_EQ(state.SoglMeasurement[0][1].load(), 0u) << "measurement only in debug mode";
    state.SoglDataMode = 2;
    Reply(0, 1, 0x34, 30);
    EXPECT_EQ(state.SoglMeasurement[0][1].load(), 0x1234u);
}

TEST_F(SoglProtocolTest, RecordedLineFillsWholeBuffers) {
    // The recorded line is numbered unit × 6 + line + 1, here 9.
    state.SoglRecordLine = 6 + 2 + 1; // unit 1, line 2
    state.SoglDataMode = 1;
    Reply(1, 2, 3, 23);
    // Each level reply adds a pair (level, line state × 10). 256 pairs fill one 512-byte buffer,
    // so 300 replies write exactly one and leave 44 waiting; pair 255 sits at bytes 510-511.
    for (int i = 0; i < 300; ++i)
        Reply(1, 2, static_cast<std::uint8_t>(i), 24);
    Reply(0, 2, 1, 24); // another line: not recorded
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].size(), 512u);
    EXPECT_EQ(records[0][0], 0);
    EXPECT_EQ(records[0][1], 30) << "line state * 10";
    EXPECT_EQ(records[0][510], 255);
}

TEST_F(SoglProtocolTest, PulseDiallingContinuesOnEachReply27) {
    bool lines[18] = {};
    lines[6 + 4] = true;
    protocol.StartDialling("1,0", lines);
    // Words sent by StartDialling itself are dropped, so only those triggered by replies are
    // checked.
    localWords.clear();
    // Each reply 27 on the dialling line sends the next word, one per character of "1,0", with
    // values 1, 11 and 10. The fourth reply finds dialling over.
    for (int i = 0; i < 4; ++i)
        Reply(1, 4, 0, 27);
    ASSERT_EQ(localWords.size(), 3u);
    EXPECT_EQ(localWords[0], std::make_pair(1u, SoglCommandWord(4, 27, 1)));
    EXPECT_EQ(localWords[1].second, SoglCommandWord(4, 27, 11));
    EXPECT_EQ(localWords[2].second, SoglCommandWord(4, 27, 10));
    EXPECT_FALSE(protocol.Dialling(1, 4));
    Reply(1, 3, 0, 27); // a line not dialling sends nothing
    EXPECT_EQ(localWords.size(), 3u);
}

TEST_F(SoglProtocolTest, BulkReadAndWrite) {
    EXPECT_FALSE(protocol.RequestSoglParams(0)) << "a unit not started gets nothing";
    EXPECT_TRUE(localWords.empty());
    state.SoglStarted[0] = true;
    ASSERT_TRUE(protocol.RequestSoglParams(0));
    ASSERT_EQ(localWords.size(), 2u + 6 * 9);
    EXPECT_EQ(localWords[0].second, SoglCommandWord(0, 21, 0));
    EXPECT_EQ(localWords[1].second, SoglCommandWord(0, 18, 0));
    EXPECT_EQ(localWords[2].second, SoglCommandWord(0, 1, 0));
    EXPECT_EQ(localWords[4].second, SoglCommandWord(0, 28, 0));
    EXPECT_EQ(localWords.back().second, SoglCommandWord(5, 15, 0));

    localWords.clear();
    state.SoglSetParams[0][2][kRingLev] = 99;
    state.SoglSetParams[0][5][kPauseBetween] = 7;
    int pauses = 0;
    // Only changed values are written, and the callback counts just the 100 ms pauses, expected
    // six times.
    ASSERT_TRUE(protocol.SendSoglParams(0, [&](unsigned ms) { pauses += ms == 100; }));
    ASSERT_EQ(localWords.size(), 2u) << "only the values that differ";
    EXPECT_EQ(localWords[0].second, SoglCommandWord(2, 6, 99));
    EXPECT_EQ(localWords[1].second, SoglCommandWord(5, 16, 7));
    EXPECT_EQ(pauses, 6);

    localWords.clear();
    localOk = false;
    EXPECT_FALSE(protocol.RequestSoglParams(0));
    // The first failed write ends the request, so only one word is attempted.
    EXPECT_EQ(localWords.size(), 1u) << "stops at the first failure";
}

TEST_F(SoglProtocolTest, ConsoleVoltage) {
    // 60 V is expected as target 280, with DAC start and tracking both at 1200; with no console
    // open the DAC is not written.
    protocol.SetPultVoltage(60.0f);
    EXPECT_EQ(pult.Target.load(), 280u);
    EXPECT_EQ(pult.DacStart.load(), 1200u);
    EXPECT_EQ(pult.DacTracking.load(), 1200u);
    EXPECT_TRUE(dac.empty()) << "no console open";
    consoleOpen = true;
    protocol.SetPultVoltage(60.0f);
    ASSERT_EQ(dac.size(), 1u);
    EXPECT_EQ(dac[0], 1200u);
}

TEST(SoglConsoleTest, VoltageReachesTheConsoleDac) {
    SimLocalBus bus;
    // The console sits on the simulated bus at index 1, which the driver opens.
    auto console = bus.Add(kVirk18LDevice, 1, 0x101001u);
    CJdx32Driver driver;
    ASSERT_TRUE(driver.Open(1, kVirk18LDevice));
    console->ClearCommands();
    TSoglState state;
    TPultState pult;
    TSoglProtocol protocol(state, pult);
    TSoglProtocol::Hooks h;
    h.consoleOpen = [] { return true; };
    h.setDac = [&](std::uint32_t v) { return driver.SetDac(v); };
    h.writeRegister = [&](std::uint32_t a, std::uint32_t d) {
        return driver.WritePultRegister(a, d);
    };
    protocol.SetHooks(h);
    protocol.SetPultVoltage(60.0f);
    auto cmds = console->Commands();
    ASSERT_FALSE(cmds.empty());
    // Checks the last command after setting 60 V, then after InitPult, which also records 255 as
    // the shadow of register 4.
    EXPECT_EQ(cmds.back(), std::make_pair(0x47470018u, 0x2B4Fu));
    ASSERT_TRUE(protocol.InitPult());
    cmds = console->Commands();
    EXPECT_EQ(cmds.back(), std::make_pair(0x47470018u, 0x34FFu));
    EXPECT_EQ(pult.RegisterShadow[4].load(), 255u);
}

TEST(RoundToDigitsTest, Values) {
    // Rounds to the given number of decimals: 1.234 goes to 1.23 and 1.235001 up to 1.24.
    EXPECT_DOUBLE_EQ(RoundToDigits(1.234, 2), 1.23);
    EXPECT_DOUBLE_EQ(RoundToDigits(1.235001, 2), 1.24);
    // 123 × 0.01 is not exactly 1.23 in binary but still rounds to it. Negative digit counts round
    // left of the point, so 1250 goes to 1300.
    EXPECT_DOUBLE_EQ(RoundToDigits(123 * 0.01, 2), 1.23);
    EXPECT_DOUBLE_EQ(RoundToDigits(1250, -2), 1300);
}
