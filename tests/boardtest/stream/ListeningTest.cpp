// Channel listening: the FIFO's arithmetic, G.711 expansion, and the output object
// against the fake sound card (with and without one).
#include <gtest/gtest.h>

#include <numeric>

#include "FakeAudio.h"
#include "stream/Fifo.h"
#include "stream/G711.h"
#include "stream/WaveOut.h"

using namespace zelan::boardtest;
using namespace zelan;
using namespace std::chrono_literals;

// Capacity 4 holds 4 items. Put returns how many it stored and drops the rest, and Get returns how
// many it copied. Both return 0 without a buffer, before Create and after FreeBuffer.
TEST(Fifo, KeepsWhatFitsInOrderAcrossTheWrap) {
    CFifo<std::uint8_t> f;
    std::uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8] = {};
    EXPECT_EQ(f.Put(in, 3), 0u) << "no buffer";
    ASSERT_TRUE(f.Create(4));
    EXPECT_EQ(f.Put(in, 6), 4u) << "capacity 4: two dropped";
    EXPECT_EQ(f.Put(in, 1), 0u);
    EXPECT_EQ(f.Get(out, 3), 3u);
    EXPECT_EQ((std::vector<std::uint8_t>(out, out + 3)), (std::vector<std::uint8_t>{1, 2, 3}));
    // Write index at the end: the free space runs to the end and again from the start.
    EXPECT_EQ(f.Put(in + 4, 3), 3u);
    EXPECT_EQ(f.Size(), 4u);
    EXPECT_EQ(f.Get(out, 8), 4u);
    EXPECT_EQ((std::vector<std::uint8_t>(out, out + 4)), (std::vector<std::uint8_t>{4, 5, 6, 7}));
    EXPECT_TRUE(f.IsEmpty());
    EXPECT_EQ(f.Get(out, 1), 0u);
    f.FreeBuffer();
    EXPECT_EQ(f.Put(in, 1), 0u);
}

TEST(G711, ExpandsTheStandardTables) {
    struct Case {
        std::uint8_t code;
        std::int16_t mu, a;
    } cases[] = {
        {0x00, -32124, -5504}, {0x80, 32124, 5504}, {0xFF, 0, 848},      {0x7F, 0, -848},
        {0xD5, 716, 8},        {0x55, -716, -8},    {0xAA, 5372, 32256}, {0x2A, -5372, -32256},
    };
    // Each pair of codes differs only in bit 7 and is expected to give the same magnitude with
    // opposite sign in both laws.
    for (auto& c : cases) {
        EXPECT_EQ(MuLawToLinear(c.code), c.mu) << int(c.code);
        EXPECT_EQ(ALawToLinear(c.code), c.a) << int(c.code);
    }
}

namespace {

class WaveOutTest : public ::testing::Test {
protected:
    std::shared_ptr<audio::FakeClock> clock = std::make_shared<audio::FakeClock>();
    std::shared_ptr<audio::FakeAudioBackend> fake =
        std::make_shared<audio::FakeAudioBackend>(clock);

    // Plays on until `bytes` were heard (the device runs by the fake clock).
    std::vector<std::uint8_t> hear(std::size_t bytes) {
        // The fake device plays as its clock advances. Each round waits up to 5 ms of real time
        // for the bytes, then moves the fake clock on by 10 ms, for at most 500 rounds (5 s of
        // fake time).
        auto out = fake->lastOutput();
        for (int i = 0; i < 500; ++i) {
            if (fake->waitUntil([&] { return out->played.size() >= bytes; }, 5ms))
                break;
            clock->advance(10ms);
        }
        return fake->snapshot(*out).played;
    }
};

} // namespace

TEST_F(WaveOutTest, OpensForTheRateWithQuarterSecondBlocksAndTwoSecondsOfFifo) {
    CWaveOut w(fake);
    // 8000 Hz, one channel and 2 bytes per sample make 16000 bytes/s, so a quarter-second block is
    // 4000 bytes and two seconds of FIFO is 32000.
    ASSERT_EQ(w.Open(8000, 1, 2, CWaveOut::kPcm), 1);
    EXPECT_TRUE(w.IsOpen());
    EXPECT_EQ(w.BlockSize(), 4000u);
    EXPECT_EQ(w.FifoCapacity(), 32000u);
    // A second Open on an open object returns 1 but keeps the old format, so the block size stays
    // 4000.
    EXPECT_EQ(w.Open(16000, 1, 2, CWaveOut::kPcm), 1) << "open already: unchanged";
    EXPECT_EQ(w.BlockSize(), 4000u);
    w.Close();
    EXPECT_FALSE(w.IsOpen());
    w.Close(); // harmless
    EXPECT_EQ(w.Put(reinterpret_cast<const std::uint8_t*>("ab"), 2), 0u) << "closed takes nothing";
}

TEST_F(WaveOutTest, PlaysHalfASecondOfSilenceThenTheChannel) {
    CWaveOut w(fake);
    ASSERT_EQ(w.Open(8000, 1, 2, CWaveOut::kPcm), 1);
    std::vector<std::uint8_t> block(2048);
    std::iota(block.begin(), block.end(), std::uint8_t(1));
    EXPECT_EQ(w.Put(block.data(), block.size()), 2048u);
    // Half a second at 16000 bytes/s is the 8000 zero bytes played ahead of the channel data. iota
    // on uint8_t wraps after 255, so the block repeats 1..255, 0.
    const auto heard = hear(8000 + 2048);
    ASSERT_GE(heard.size(), 8000u + 2048u);
    EXPECT_TRUE(std::all_of(heard.begin(), heard.begin() + 8000, [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), heard.begin() + 8000));
}

TEST_F(WaveOutTest, G711ModesExpandEachByteToASample) {
    for (int mode : {CWaveOut::kMuLaw, CWaveOut::kALaw}) {
        CWaveOut w(fake);
        // One byte per G.711 code goes in and one 16-bit little-endian sample comes out. The 8000
        // bytes of silence are therefore 4000 samples, and the two codes fill bytes 8000-8003.
        ASSERT_EQ(w.Open(8000, 1, 1, mode), 1);
        const std::uint8_t codes[] = {0x00, 0xD5};
        w.Put(codes, 2);
        const auto heard = hear(8000 + 4);
        ASSERT_GE(heard.size(), 8004u);
        const std::int16_t first = std::int16_t(heard[8000] | heard[8001] << 8);
        const std::int16_t second = std::int16_t(heard[8002] | heard[8003] << 8);
        if (mode == CWaveOut::kMuLaw) {
            EXPECT_EQ(first, -32124);
            EXPECT_EQ(second, MuLawToLinear(0xD5));
        } else {
            EXPECT_EQ(first, ALawToLinear(0x00));
            EXPECT_EQ(second, 8);
        }
    }
}

TEST_F(WaveOutTest, FasterThanPlayedDropsBeyondTwoSeconds) {
    CWaveOut w(fake);
    ASSERT_EQ(w.Open(8000, 1, 2, CWaveOut::kPcm), 1);
    // The device holds its 200 ms; the FIFO two seconds; the rest is dropped.
    std::vector<std::uint8_t> lots(100000, 0x11);
    std::size_t stored = 0;
    for (int i = 0; i < 5; ++i)
        stored += w.Put(lots.data(), 20000);
    // Of the 100000 bytes offered, at least the 32000-byte FIFO must be kept. The upper bound adds
    // the device's 3200 bytes (200 ms at 16000 bytes/s) and another 8000.
    EXPECT_LE(stored, 32000u + 3200u + 8000u);
    EXPECT_GE(stored, 32000u);
}

TEST_F(WaveOutTest, WithoutASoundCardOpensAndOnlyEmptiesTheFifo) {
    // With no devices, Open still returns 1 and the object drains the FIFO, polled here for up to
    // 200 × 5 ms, while no output is ever created on the fake.
    fake->setDevices(false, false);
    CWaveOut w(fake);
    ASSERT_EQ(w.Open(16000, 1, 2, CWaveOut::kPcm), 1);
    EXPECT_FALSE(w.SoundCard());
    EXPECT_TRUE(w.IsOpen());
    std::vector<std::uint8_t> block(2048, 7);
    EXPECT_EQ(w.Put(block.data(), block.size()), 2048u);
    for (int i = 0; i < 200 && !w.FifoEmpty(); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(w.FifoEmpty());
    EXPECT_TRUE(fake->outputs().empty());
}

TEST_F(WaveOutTest, FailuresLeaveItClosed) {
    fake->setOpenFails(true);
    CWaveOut w(fake);
    EXPECT_EQ(w.Open(8000, 1, 2, CWaveOut::kPcm), 0);
    EXPECT_EQ(w.LastError(), CWaveOut::kDeviceFailed);
    EXPECT_FALSE(w.IsOpen());
    fake->setOpenFails(false);
    // kConverter fails even with a working device, and that failure does not prevent the later
    // kPcm Open.
    EXPECT_EQ(w.Open(8000, 1, 2, CWaveOut::kConverter), 0) << "no conversion stream here";
    EXPECT_EQ(w.Open(8000, 1, 2, CWaveOut::kPcm), 1);
}

TEST_F(WaveOutTest, ReopenChangesTheFormatWithTheThreadRestarted) {
    CWaveOut w(fake);
    ASSERT_EQ(w.Open(8000, 1, 2, CWaveOut::kPcm), 1);
    std::vector<std::uint8_t> block(2048, 3);
    w.Put(block.data(), block.size());
    // Reopen with data still queued: 64000 Hz × 2 bytes is 128000 bytes/s, giving a 32000-byte
    // block and a 256000-byte FIFO, and the fake's newest output carries the new rate.
    ASSERT_EQ(w.Reopen(64000, 1, 2), 1);
    EXPECT_TRUE(w.IsOpen());
    EXPECT_EQ(w.BlockSize(), 32000u);
    EXPECT_EQ(w.FifoCapacity(), 256000u);
    EXPECT_EQ(fake->snapshot(*fake->lastOutput()).format.sampleRate, 64000);
    EXPECT_EQ(w.Put(block.data(), block.size()), 2048u);
    w.Close();
    CWaveOut closed(fake);
    // Reopen on an object that was never opened opens it and returns 1.
    EXPECT_EQ(closed.Reopen(16000, 1, 2), 1) << "a closed one opens";
}
