/*
 * Tests the transmit side and the console stream parser. BuildTxFrame spreads one 16-bit sample
 * into a 64-byte frame. TTxThread reads a file and pushes such frames through a write callback one
 * Step at a time, updating TTxCounters as it goes. TPultParser turns the 4-byte console records it
 * is fed into fields of TPultState and DAC writes. The fixtures capture everything written, so the
 * tests check bytes and counters after a given number of steps or records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "TestDir.h"
#include "stream/StreamThreads.h"

using namespace zelan::boardtest;

TEST(TxFrameTest, SampleGoesToTheMaskedSlots) {
    std::uint8_t frame[64];
    std::memset(frame, 0xEE, sizeof frame);
    // Mask bit n selects the 16-bit slot at byte 2n, low byte first. Mask 0x5 fills slots 0 and 2,
    // and every other byte, the 0xEE fill included, becomes 0.
    BuildTxFrame(0x1234, 0x5, frame);
    std::uint8_t want[64] = {0x34, 0x12, 0, 0, 0x34, 0x12};
    EXPECT_EQ(std::vector<std::uint8_t>(frame, frame + 64),
              std::vector<std::uint8_t>(want, want + 64));
    // All mask bits are set, yet only slots 0-17 get the sample: slot 17 starts at byte 34 and
    // slot 18 at byte 36.
    BuildTxFrame(0xABCD, 0x3FFFF | 0xFFFC0000u, frame);
    EXPECT_EQ(frame[34], 0xCD);
    EXPECT_EQ(frame[36], 0) << "slots 18 to 31 stay 0";
}

namespace {
struct TxFixture {
    TestDir dir;
    TTxCounters counters;
    std::vector<std::uint8_t> written;
    std::unique_ptr<TTxThread> tx;
    explicit TxFixture(const std::string& bytes) {
        dir.write("tx.dat", bytes);
        tx = std::make_unique<TTxThread>(
            counters, -1, [this](const std::uint8_t* d, std::uint32_t n, std::uint32_t* done) {
                written.insert(written.end(), d, d + n);
                *done = n;
                return true;
            });
    }
    // Reads the first slot of each complete 64-byte frame, which with mask 1 is the sample sent in
    // that frame.
    std::vector<std::uint16_t> SamplesOfSlot0() const {
        std::vector<std::uint16_t> s;
        for (std::size_t i = 0; i + 64 <= written.size(); i += 64)
            s.push_back(static_cast<std::uint16_t>(written[i] | written[i + 1] << 8));
        return s;
    }
};
} // namespace

TEST(TxThreadTest, OddFileWithoutCyclingHoldsItsLastByte) {
    TxFixture f(std::string("\x01\x02\x03", 3));
    // Three bytes without cycling: the sample 0x0201 goes out as one frame, and the odd third byte
    // is held rather than padded into a sample.
    ASSERT_TRUE(f.tx->Open(f.dir.file("tx.dat"), 1, false));
    ASSERT_TRUE(f.tx->Step());
    EXPECT_EQ(f.written.size(), 64u);
    EXPECT_EQ(f.tx->HeldFileBytes(), 1u);
    EXPECT_FALSE(f.tx->Ended.load()) << "no underflow reported yet";
    // Transmission is reported ended only once the board has reported an underflow; after that,
    // Step returns false.
    f.counters.FifoUnderflows = 1;
    f.tx->Step();
    EXPECT_TRUE(f.tx->Ended.load());
    EXPECT_FALSE(f.tx->Step()) << "the thread ends once transmission ended";
}

// The board ran dry while the file was still being sent (the thread was kept from the
// processor): the file is sent to its end all the same, and only then is it over.
TEST(TxThreadTest, AnUnderflowBeforeTheEndDoesNotCutTheFileShort) {
    std::string samples;
    for (int i = 0; i < 3000; ++i)
        samples += std::string("\x34\x12", 2);
    TxFixture f(samples);
    f.tx = std::make_unique<TTxThread>(
        f.counters, -1, [&f](const std::uint8_t* d, std::uint32_t n, std::uint32_t* done) {
            *done = std::min<std::uint32_t>(n, 4096); // the board's FIFO takes a part
            f.written.insert(f.written.end(), d, d + *done);
            return true;
        });
    ASSERT_TRUE(f.tx->Open(f.dir.file("tx.dat"), 1, false));
    f.counters.FifoUnderflows = 1;
    // 3000 samples × 64 bytes = 192000 bytes at most 4096 per write means at least 47 writes.
    // Frames left over from a partial write must still go out for the full count to arrive.
    for (int step = 0; step < 1000 && f.tx->Step(); ++step) {
    }
    EXPECT_TRUE(f.tx->Ended.load());
    EXPECT_EQ(f.written.size(), 3000u * 64);
}

TEST(TxThreadTest, CyclingAnOddFileDoesNotShiftLaterPasses) {
    // Samples 1 and 2 plus a trailing byte 3. With cycling, slot 0 must alternate 1, 2 and never
    // carry a value built from the 3 and the next pass's first byte.
    TxFixture f(std::string("\x01\x00\x02\x00\x03", 5));
    ASSERT_TRUE(f.tx->Open(f.dir.file("tx.dat"), 1, true));
    ASSERT_TRUE(f.tx->Step());
    ASSERT_TRUE(f.tx->Step());
    const auto s = f.SamplesOfSlot0();
    ASSERT_GE(s.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(s[i], i % 2 + 1) << "sample " << i;
    // Two steps count two passes, and BytesWritten matches every byte the writer took.
    EXPECT_EQ(f.counters.Cycles.load(), 2u);
    EXPECT_EQ(f.counters.BytesWritten.load(), f.written.size());
}

TEST(TxThreadTest, LargestWriteClearedAtTheFourthWakeUp) {
    TxFixture f(std::string(4096, '\x01'));
    ASSERT_TRUE(f.tx->Open(f.dir.file("tx.dat"), 1, true));
    for (int i = 0; i < 3; ++i)
        f.tx->Step();
    EXPECT_GT(f.counters.MaxWrite.load(), 0u);
    // The maximum is overwritten by hand; the fourth wake-up is expected to reset it and record a
    // fresh, smaller value.
    f.counters.MaxWrite = 999999;
    f.tx->Step();
    EXPECT_LT(f.counters.MaxWrite.load(), 999999u);
    EXPECT_EQ(f.counters.WakeUps.load(), 4u);
}

namespace {
struct PultFixture {
    TPultState state;
    std::vector<std::uint32_t> dac;
    // Each DAC value the parser sets is recorded, and the callback reports success.
    TPultParser parser{state, [this](std::uint32_t v) {
                           dac.push_back(v);
                           return true;
                       }};
    // times repeats the same bytes as separate Feed calls.
    void Feed(std::initializer_list<std::uint8_t> bytes, int times = 1) {
        std::vector<std::uint8_t> b(bytes);
        for (int i = 0; i < times; ++i)
            parser.Feed(b.data(), b.size());
    }
};
} // namespace

TEST(PultParserTest, FrameTypes) {
    PultFixture f;
    // Records are 0x00, 'G', value, type. Type 0x25 sets the DAC read-back, 0x34 register 4 and
    // 0x13 the measurement, while types 0x37 and 0x40 count as bad frames.
    f.Feed({0x00, 0x47, 0x05, 0x25});
    EXPECT_EQ(f.state.DacReadBack.load(), 2810u);
    f.Feed({0x00, 0x47, 0xAA, 0x37});
    EXPECT_EQ(f.state.BadFrames.load(), 1u);
    f.Feed({0x00, 0x47, 0xAA, 0x34});
    EXPECT_EQ(f.state.Registers[4].load(), 0xAAu);
    f.Feed({0x00, 0x47, 0x00, 0x40});
    EXPECT_EQ(f.state.BadFrames.load(), 2u);
    f.Feed({0x00, 0x47, 0x00, 0x00});
    f.Feed({0x00, 0x47, 0x00, 0x50});
    f.Feed({0x11, 0x00, 0x33});
    // At this point the stream error count is expected at 4, after the zero type, type 0x50 and
    // three stray bytes.
    EXPECT_EQ(f.state.StreamErrors.load(), 4u);
    f.Feed({0x00, 0x47, 0x10, 0x13});
    EXPECT_EQ(f.state.Measurement.load(), 784u);
}

TEST(PultParserTest, TrackingHoldsAStableTarget) {
    PultFixture f;
    f.state.Target = 784;
    f.state.DacTracking = 1000;
    f.state.Tracking = true;
    // 127 records at the target leave the DAC alone and Stable false; the 128th sets Stable.
    f.Feed({0x00, 0x47, 0x10, 0x13}, 127);
    EXPECT_TRUE(f.dac.empty()) << "on target: no DAC change";
    EXPECT_FALSE(f.state.Stable.load());
    f.Feed({0x00, 0x47, 0x10, 0x13});
    EXPECT_TRUE(f.state.Stable.load());
    // Below target: after 32 frames the DAC value grows by one.
    f.Feed({0x00, 0x47, 0x00, 0x13}, 32);
    ASSERT_EQ(f.dac.size(), 1u);
    EXPECT_EQ(f.dac[0], 1001u);
    // Leaving the target after being stable counts one loss of stability.
    EXPECT_EQ(f.state.StabilityLost.load(), 1u);
}
