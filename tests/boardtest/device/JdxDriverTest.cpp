/*
 * Exercises the board driver against a simulated local bus, checking each mailbox write as a pair
 * of command word and data word. The fixture adds a board, opens the driver on it and clears the
 * board's command log, so each test sees only its own writes. Faults injected through
 * SimLocalFaults show how the driver reports or tolerates them: stuck status bits, a held mailbox,
 * cut reads, garbage bytes, a failed start and error counters. Streaming tests start reception
 * with an event handle, let the board generate 14-byte frames and read them back through Read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "device/Event.h"
#include "device/JdxDriver.h"
#include "sim/SimLocalBoard.h"

using namespace zelan::boardtest;

namespace {

using Cmds = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

class JdxDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The board is added with status 0x200626, which an Open reads back as status word 2, and
        // the driver then reports 18 channels.
        board = bus.Add(kVirk18LDevice, 0, 0x200000u | 0x626u);
        ASSERT_TRUE(driver.Open(0, kVirk18LDevice));
        // Open sends its own commands, so they are cleared before each test.
        board->ClearCommands();
    }
    // Returns the last command pair, or {0, 0} when none was sent, so an empty log compares as a
    // mismatch.
    std::pair<std::uint32_t, std::uint32_t> Last() {
        auto c = board->Commands();
        return c.empty() ? std::pair<std::uint32_t, std::uint32_t>{0, 0} : c.back();
    }
    SimLocalBus bus;
    std::shared_ptr<SimLocalBoard> board;
    CJdx32Driver driver;
};

} // namespace

// A second driver opening the same board ends with the reset command and reads back the
// configuration.
TEST_F(JdxDriverTest, OpenResetsTheBoardAndReadsItsConfiguration) {
    CJdx32Driver other;
    board->ClearCommands();
    ASSERT_TRUE(other.Open(0, kVirk18LDevice));
    EXPECT_EQ(Last(), std::make_pair(0x4747000Bu, 0u));
    EXPECT_EQ(other.GetStatus(2), 0x200626u);
    EXPECT_EQ(other.ChannelCount(), 18u);
    EXPECT_TRUE(other.Capable());
}

TEST_F(JdxDriverTest, CloseOnAClosedObjectSendsNothing) {
    CJdx32Driver closed;
    board->ClearCommands();
    EXPECT_TRUE(closed.Close());
    EXPECT_TRUE(board->Commands().empty());
}

// Slot 1 holds no board, and slot 0 holds no device of the other type; either way the driver stays
// closed.
TEST_F(JdxDriverTest, OpenOfAMissingDeviceFails) {
    CJdx32Driver d;
    EXPECT_FALSE(d.Open(1, kVirk18LDevice));
    EXPECT_FALSE(d.Open(0, kZelanPciDevice));
    EXPECT_FALSE(d.IsOpen());
}

// With the null pointer fault Open fails, and the bus's open count is back where it started.
TEST_F(JdxDriverTest, NullFirstPointerFailsAndClosesTheHandle) {
    SimLocalFaults f;
    f.nullFirstPointer = true;
    board->SetFaults(f);
    const int before = bus.OpenCount();
    CJdx32Driver d;
    EXPECT_FALSE(d.Open(0, kVirk18LDevice));
    EXPECT_FALSE(d.IsOpen());
    EXPECT_EQ(bus.OpenCount(), before) << "a failed probe leaks no handle";
}

// SetDac sends 0x2000 plus 4095 minus the value, so 0 gives 0x2FFF. WritePultRegister uses the
// same command with 0x3000, plus the address times 256, plus the data, so 4 and 0xFF give 0x34FF.
TEST_F(JdxDriverTest, MailboxCommandWords) {
    struct Case {
        const char* name;
        std::function<bool()> call;
        std::uint32_t command;
        std::uint32_t data;
    };
    const Case cases[] = {
        {"Reset", [&] { return driver.Reset(); }, 0x4747000B, 0},
        {"ResetWatchdog", [&] { return driver.ResetWatchdog(); }, 0x4747001E, 0},
        {"SetTxLineMask", [&] { return driver.SetTxLineMask(0x3FFFF); }, 0x4747001F, 0x3FFFF},
        {"WriteAonReqPoint", [&] { return driver.WriteAonReqPoint(0x1F1234); }, 0x47470020,
         0x1F1234},
        {"WriteSogl unit 2", [&] { return driver.WriteSogl(2, 0x55); }, 0x4747001A, 0x55},
        {"SetDac 0", [&] { return driver.SetDac(0); }, 0x47470018, 0x2FFF},
        {"SetDac 4095", [&] { return driver.SetDac(4095); }, 0x47470018, 0x2000},
        {"WritePultRegister 4 FF", [&] { return driver.WritePultRegister(4, 0xFF); }, 0x47470018,
         0x34FF},
    };
    for (const auto& c : cases) {
        board->ClearCommands();
        EXPECT_TRUE(c.call()) << c.name;
        EXPECT_EQ(Last(), std::make_pair(c.command, c.data)) << c.name;
    }
}

// Group n is bit n of the mask, and every call sends the full mask, so enabling 3, then 0, then
// disabling 3 ends with 0x01.
TEST_F(JdxDriverTest, EnableGroupSendsTheWholeMask) {
    driver.EnableGroup(3, true);
    driver.EnableGroup(0, true);
    driver.EnableGroup(3, false);
    EXPECT_EQ(Last(), std::make_pair(0x47470016u, 0x01u));
    EXPECT_EQ(board->GroupMask(), 0x01u);
}

TEST_F(JdxDriverTest, LoadAdcParamsSendsTheBlockAndEnablesTheGroup) {
    const std::uint32_t block[10] = {2, 8, 11, 12, 13, 14, 15, 16, 17, 18};
    EXPECT_TRUE(driver.LoadAdcParams(block, 1));
    // Expected order: the mask with group 2 cleared (0 here), 0x47470012 with 1, 0x47470011 with
    // 0, then block[2] to block[9] each as 0x47470010, and finally the mask with bit block[0] set.
    Cmds expected = {{0x47470016, 0},  {0x47470012, 1},  {0x47470011, 0},  {0x47470010, 11},
                     {0x47470010, 12}, {0x47470010, 13}, {0x47470010, 14}, {0x47470010, 15},
                     {0x47470010, 16}, {0x47470010, 17}, {0x47470010, 18}, {0x47470016, 4}};
    EXPECT_EQ(board->Commands(), expected);
}

// With the load bit stuck the driver stops after 0x47470011, and group 2, enabled before the call,
// stays off.
TEST_F(JdxDriverTest, LoadAdcParamsWithStuckLoadBitFailsAndLeavesTheGroupOff) {
    driver.EnableGroup(2, true);
    SimLocalFaults f;
    f.stuckBits = kStatusAdcLoad;
    board->SetFaults(f);
    const std::uint32_t block[10] = {2, 8, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(driver.LoadAdcParams(block, 1));
    EXPECT_EQ(Last(), std::make_pair(0x47470011u, 0u));
    EXPECT_EQ(board->GroupMask() & 4u, 0u);
}

// Unit n waits on busy bit kStatusSoglBusy0 << n. With unit 1's bit stuck, its write fails before
// any command is sent, while units 0 and 2 still succeed.
TEST_F(JdxDriverTest, WriteSoglWaitsForItsUnitOnly) {
    SimLocalFaults f;
    f.stuckBits = kStatusSoglBusy0 << 1;
    board->SetFaults(f);
    board->ClearCommands();
    EXPECT_FALSE(driver.WriteSogl(1, 7)) << "unit 1 stays busy";
    EXPECT_TRUE(board->Commands().empty());
    EXPECT_TRUE(driver.WriteSogl(0, 7));
    EXPECT_TRUE(driver.WriteSogl(2, 7));
}

// While the mailbox still holds the last command word, status word 1 reads as that command, and
// status reads and waits fail instead of taking it as status. Once the mailbox is released, the
// watchdog bit set by ResetWatchdog shows.
TEST_F(JdxDriverTest, StatusWordHoldingTheMailboxMarkIsIgnored) {
    SimLocalFaults f;
    f.holdMailbox = true;
    board->SetFaults(f);
    driver.ResetWatchdog();
    std::uint32_t word = 0;
    EXPECT_EQ(driver.GetStatus(1), 0x4747001Eu);
    EXPECT_FALSE(driver.ReadBoardStatus(&word));
    EXPECT_FALSE(driver.WaitStatusClear(kStatusSoglBusy0, 20));
    board->ReleaseMailbox();
    ASSERT_TRUE(driver.ReadBoardStatus(&word));
    EXPECT_EQ(word & kStatusWatchdogOn, kStatusWatchdogOn);
}

// Overflow makes the word at least 0x8000, lost interrupts sit in bits 16 to 23 and transfer
// errors in bits 24 to 31. They stay set until Reset.
TEST_F(JdxDriverTest, OverflowCountsStayUntilReset) {
    SimLocalFaults f;
    f.overflow = true;
    f.lostInterrupts = 3;
    f.transferErrors = 5;
    board->SetFaults(f);
    board->SetSensors(true, true);
    std::uint32_t word = 0;
    ASSERT_TRUE(driver.ReadBoardStatus(&word));
    EXPECT_GE(word, 0x8000u);
    EXPECT_EQ((word >> 16) & 0xFF, 3u);
    EXPECT_EQ(word >> 24, 5u);
    EXPECT_TRUE(word & kStatusWatchdogAlarm);
    EXPECT_TRUE(word & kStatusPhotoOpen);
    driver.Reset();
    ASSERT_TRUE(driver.ReadBoardStatus(&word));
    EXPECT_LT(word, 0x8000u);
}

// With zero frames per millisecond, frames come only from Generate. The event fires and one Read
// returns all 280 bytes, each frame starting with a zero header byte and a 'G' sync byte.
TEST_F(JdxDriverTest, StreamSignalsTheEventAndReadsFrames) {
    CEvent rx;
    rx.Create();
    board->SetFramesPerMs(0);
    driver.EnableGroup(0, true);
    ASSERT_TRUE(driver.StartRx(0, rx.Handle()));
    EXPECT_EQ(board->RxTransferBytes(), 256u);
    board->Generate(20); // 20 frames of 14 bytes: past one transfer of 256
    ASSERT_EQ(rx.Wait(5000), kWaitObject0);
    std::vector<std::uint8_t> buf(4096);
    std::uint32_t got = 0;
    ASSERT_TRUE(driver.Read(buf.data(), 4096, &got));
    ASSERT_EQ(got, 20u * 14u);
    for (std::uint32_t i = 0; i < got; i += 14) {
        EXPECT_EQ(buf[i], 0) << "header of frame at " << i;
        EXPECT_EQ(buf[i + 1], 'G') << "sync of frame at " << i;
    }
    EXPECT_TRUE(driver.Close());
    // Close also stops the board's stream.
    EXPECT_FALSE(board->Streaming());
}

// Reads are capped at 100 bytes, and a 0xFF byte is inserted every second frame. 4 frames give 56
// bytes plus 2 garbage bytes, and reading until a read returns 0 collects all 58.
TEST_F(JdxDriverTest, CutReadsAndGarbageBytes) {
    CEvent rx;
    rx.Create();
    SimLocalFaults f;
    f.cutReadsTo = 100;
    f.garbageEvery = 2;
    board->SetFaults(f);
    board->SetFramesPerMs(0);
    driver.EnableGroup(0, true);
    ASSERT_TRUE(driver.StartRx(0, rx.Handle()));
    board->Generate(4);
    std::vector<std::uint8_t> all;
    std::uint8_t buf[1024];
    std::uint32_t got = 0;
    do {
        ASSERT_TRUE(driver.Read(buf, sizeof buf, &got));
        EXPECT_LE(got, 100u);
        all.insert(all.end(), buf, buf + got);
    } while (got);
    EXPECT_EQ(all.size(), 4u * 14u + 2u);
    EXPECT_EQ(std::count(all.begin(), all.end(), 0xFF), 2);
}

TEST_F(JdxDriverTest, StartRxTxTakesBothEventsAndWritesSignalTransmit) {
    CEvent rx, tx;
    rx.Create();
    tx.Create();
    board->SetFramesPerMs(0);
    // The first argument scales the transfer as 256 << n, so 7 gives 32768. A 64-byte write
    // completes in full and signals the transmit event.
    ASSERT_TRUE(driver.StartRxTx(7, 5, rx.Handle(), tx.Handle()));
    EXPECT_EQ(board->RxTransferBytes(), 256u << 7);
    std::uint8_t frame[64] = {};
    std::uint32_t done = 0;
    ASSERT_TRUE(driver.Write(frame, sizeof frame, &done));
    EXPECT_EQ(done, 64u);
    EXPECT_EQ(tx.Wait(5000), kWaitObject0);
    EXPECT_EQ(board->BytesWritten(), 64u);
}

TEST_F(JdxDriverTest, FailedStartIsReported) {
    SimLocalFaults f;
    f.failStart = true;
    board->SetFaults(f);
    // The start fault makes StartRx return false; -1 is the value Handle gives for an event
    // without a handle.
    EXPECT_FALSE(driver.StartRx(5, -1));
}

// Without SetFramesPerMs(0) the board produces frames on its own, so repeated waits and reads
// reach 4096 bytes with groups 0 and 2 enabled.
TEST_F(JdxDriverTest, GeneratedStreamRunsOnItsOwnThread) {
    CEvent rx;
    rx.Create();
    driver.EnableGroup(0, true);
    driver.EnableGroup(2, true);
    ASSERT_TRUE(driver.StartRx(1, rx.Handle()));
    std::vector<std::uint8_t> buf(1 << 20);
    std::uint32_t total = 0;
    while (total < 4096) {
        ASSERT_EQ(rx.Wait(5000), kWaitObject0);
        std::uint32_t got = 0;
        ASSERT_TRUE(driver.Read(buf.data(), static_cast<std::uint32_t>(buf.size()), &got));
        total += got;
    }
    EXPECT_TRUE(driver.Close());
}

// A unit's replies travel in group 2 × unit + 1, which each case enables. Each WriteSogl word
// yields one four-byte record read back at once, and the FailLev write shows up in the next read.
TEST_F(JdxDriverTest, UnitRepliesTravelInTheUnitsGroup) {
    CEvent rx;
    rx.Create();
    board->SetFramesPerMs(0);
    ASSERT_TRUE(driver.StartRx(0, rx.Handle()));
    struct Case {
        const char* name;
        unsigned unit;
        std::uint32_t word; // line << 16 | code << 8 | value
        std::vector<std::uint8_t> record;
    };
    const Case cases[] = {
        {"read FailLev of line 2", 1, 2u << 16 | 1u << 8, {0x29, 'G', 20, 1}},
        {"write FailLev of line 2", 1, 2u << 16 | 2u << 8 | 55, {0x29, 'G', 55, 2}},
        {"read it back", 1, 2u << 16 | 1u << 8, {0x29, 'G', 55, 1}},
        {"unit number", 2, 18u << 8, {0x0A, 'G', 2, 18}},
        {"line key on", 0, 5u << 16 | 26u << 8 | 1, {0x58, 'G', 1, 23}},
    };
    for (const auto& c : cases) {
        driver.EnableGroup(2 * c.unit + 1, true);
        ASSERT_TRUE(driver.WriteSogl(c.unit, c.word)) << c.name;
        std::uint8_t buf[64];
        std::uint32_t got = 0;
        ASSERT_TRUE(driver.Read(buf, sizeof buf, &got));
        EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + got), c.record) << c.name;
    }
    // Group 1 is unit 0's group, so with it off, unit 0's reply is not delivered.
    driver.EnableGroup(1, false);
    driver.WriteSogl(0, 1u << 8);
    std::uint8_t buf[64];
    std::uint32_t got = 1;
    driver.Read(buf, sizeof buf, &got);
    EXPECT_EQ(got, 0u) << "no replies while the unit's group is off";
    ASSERT_TRUE(driver.SetDac(100));
    driver.Read(buf, sizeof buf, &got);
    EXPECT_EQ(got, 0u) << "a DAC word is no unit command";
}
