// The sound device interface through its fake and "no device" back ends, the volume
// scaling and the recorded wave header.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <numeric>
#include <thread>

#include "AudioDevice.h"
#include "FakeAudio.h"
#include "WaveWriter.h"

using namespace zelan::audio;
using namespace std::chrono_literals;

namespace {

constexpr PcmFormat k8k{8000, 1, 16}; // 16000 bytes a second

// 7 is odd, so i * 7 runs through all 256 byte values in each block of 256, and i / 256 shifts
// each block; a lost, repeated or reordered byte shows in any comparison.
std::vector<std::uint8_t> ramp(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t(i * 7 + i / 256);
    return v;
}

// The clock only moves when a test advances it, so playback and capture in the fake back end go
// exactly as far as the test says.
struct FakeAudio : ::testing::Test {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeAudioBackend> backend = std::make_shared<FakeAudioBackend>(clock);
};

} // namespace

TEST_F(FakeAudio, OutputPlaysAtTheFormatsRateAndRunsDryWithoutLosingBytes) {
    auto out = backend->createOutput();
    ASSERT_TRUE(out->open(k8k));
    const auto data = ramp(1000);
    EXPECT_EQ(out->write(data.data(), data.size()), 1000u);
    EXPECT_EQ(out->written(), 1000u);
    EXPECT_EQ(out->position(), 0u);
    clock->advance(10ms);
    // At 16000 bytes a second, 10 ms plays 160 bytes.
    EXPECT_EQ(out->position(), 160u);
    clock->advance(1s); // the device runs dry after 1000 bytes
    EXPECT_EQ(out->position(), 1000u);
    const auto rec = backend->snapshot(*backend->lastOutput());
    EXPECT_EQ(rec.played, data);
    // 1000 bytes play in 62.5 ms of the 1010 ms passed, so about 947 ms were silent, over the
    // 900000 us expected.
    EXPECT_GT(rec.silentUs, 900000);
    // Data after a dry spell plays from when it comes, not from where the time was.
    out->write(data.data(), 320);
    clock->advance(10ms);
    // 10 ms after the new write plays 160 more bytes, 1000 + 160 = 1160, so the idle time before
    // the write does not count as playing time.
    EXPECT_EQ(out->position(), 1160u);
}

TEST_F(FakeAudio, ALastPartialFramePlaysInTheTimeOfAWholeOne) {
    auto out = backend->createOutput();
    ASSERT_TRUE(out->open(k8k));
    // A frame is 2 bytes here, one 16-bit mono sample.
    const auto data = ramp(5); // two frames and one byte
    EXPECT_EQ(out->write(data.data(), data.size()), 5u);
    // A frame lasts 1/8000 s = 125 us, so 250 us plays two frames, 4 bytes, and the next 125 us
    // plays the lone fifth byte.
    clock->advance(250us); // two frames
    EXPECT_EQ(out->position(), 4u);
    clock->advance(125us);
    EXPECT_EQ(out->position(), 5u);
    const auto rec = backend->snapshot(*backend->lastOutput());
    EXPECT_EQ(rec.played, data);
    EXPECT_TRUE(rec.queued.empty());
}

TEST_F(FakeAudio, WriteBlocksUntilTheBufferHasRoomAndLosesNothing) {
    backend->setOutputBuffer(100ms); // 1600 bytes
    auto out = backend->createOutput();
    ASSERT_TRUE(out->open(k8k));
    EXPECT_EQ(out->writable(), 1600u);
    const auto data = ramp(8000);
    // write runs on another thread because it blocks until the fake clock frees room in the
    // buffer.
    auto writer = std::async(std::launch::async, [&] { return out->write(data.data(), 8000); });
    auto rec = backend->lastOutput();
    ASSERT_TRUE(backend->waitUntil([&] { return rec->written == 1600; }));
    // The first 1600 bytes fill the buffer at once; 20 ms later the writer must still be blocked.
    EXPECT_EQ(writer.wait_for(20ms), std::future_status::timeout);
    // Each 100 ms played makes room for the next 1600 bytes.
    for (std::uint64_t want = 3200; want <= 8000; want += 1600) {
        clock->advance(100ms);
        ASSERT_TRUE(backend->waitUntil([&] { return rec->written == want; })) << want;
    }
    // The write returns only after all 8000 bytes are in, after four more advances: 3200, 4800,
    // 6400, 8000.
    EXPECT_EQ(writer.get(), 8000u);
    auto drained = std::async(std::launch::async, [&] { out->drain(); });
    EXPECT_EQ(drained.wait_for(20ms), std::future_status::timeout); // waits for the clock
    clock->advance(1s);
    drained.get();
    // After draining, every byte written must have played, in order.
    EXPECT_EQ(backend->snapshot(*rec).played, data);
}

TEST_F(FakeAudio, ResetAndCloseEndABlockedWrite) {
    backend->setOutputBuffer(100ms);
    const auto data = ramp(4000);
    // Both reset and close must end the blocked write with the 1600 bytes it got in and zero the
    // counters; only reset leaves the output open.
    for (bool closeIt : {false, true}) {
        SCOPED_TRACE(closeIt ? "close" : "reset");
        auto out = backend->createOutput();
        ASSERT_TRUE(out->open(k8k));
        auto writer = std::async(std::launch::async, [&] { return out->write(data.data(), 4000); });
        auto rec = backend->lastOutput();
        ASSERT_TRUE(backend->waitUntil([&] { return rec->written == 1600; }));
        if (closeIt)
            out->close();
        else
            out->reset();
        EXPECT_EQ(writer.get(), 1600u);
        EXPECT_EQ(out->position(), 0u);
        EXPECT_EQ(out->written(), 0u);
        EXPECT_EQ(out->isOpen(), !closeIt);
    }
}

TEST_F(FakeAudio, DevicesThatAreMissingOrFailDoNotOpen) {
    // The no-device back end reports no devices, fails to open with an error text and takes no
    // bytes.
    auto none = noAudioBackend();
    EXPECT_FALSE(none->hasOutputDevice());
    EXPECT_FALSE(none->hasInputDevice());
    auto o = none->createOutput();
    EXPECT_FALSE(o->open(k8k));
    EXPECT_FALSE(o->errorText().empty());
    EXPECT_EQ(o->write("ab", 2), 0u);
    EXPECT_FALSE(none->createInput()->open(k8k));

    // Output missing, input present: only the input opens.
    backend->setDevices(false, true);
    EXPECT_FALSE(backend->hasOutputDevice());
    EXPECT_FALSE(backend->createOutput()->open(k8k));
    EXPECT_TRUE(backend->createInput()->open(k8k));
    backend->setDevices(true, true);
    backend->setOpenFails(true);
    EXPECT_FALSE(backend->createOutput()->open(k8k));
    backend->setOpenFails(false);
    EXPECT_FALSE(backend->createOutput()->open(PcmFormat{8000, 3, 16})); // no such format
}

TEST_F(FakeAudio, InputDeliversFedBytesAtTheClocksRateThenSilence) {
    // 100 fed bytes, then 20 ms of clock capture 320 bytes: the read gets the 100 fed bytes and
    // then 220 zeros over the 0xEE fill.
    backend->feedInput(ramp(100));
    auto in = backend->createInput();
    ASSERT_TRUE(in->open(k8k));
    std::vector<std::uint8_t> got(320, 0xEE);
    auto reader = std::async(std::launch::async, [&] { return in->read(got.data(), 320); });
    // The read waits for the clock, not for real time.
    EXPECT_EQ(reader.wait_for(20ms), std::future_status::timeout);
    clock->advance(20ms); // 320 bytes captured
    EXPECT_EQ(reader.get(), 320u);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 100, ramp(100).begin()));
    EXPECT_TRUE(std::all_of(got.begin() + 100, got.end(), [](auto b) { return b == 0; }));
    EXPECT_EQ(in->position(), 320u);

    // stop() ends a waiting read with what was captured.
    clock->advance(5ms); // 80 bytes
    auto partial = std::async(std::launch::async, [&] { return in->read(got.data(), 320); });
    // The sleep lets the read begin waiting before stop(); it must then return the 80 bytes
    // already captured in the 5 ms.
    std::this_thread::sleep_for(20ms);
    in->stop();
    EXPECT_EQ(partial.get(), 80u);
}

TEST_F(FakeAudio, StopAndCloseEndAReadOfASourceThatDeliversNothing) {
    // The clock stands still: the microphone delivers nothing at all.
    for (bool closeIt : {false, true}) {
        SCOPED_TRACE(closeIt ? "close" : "stop");
        auto in = backend->createInput();
        ASSERT_TRUE(in->open(k8k));
        std::vector<std::uint8_t> got(16000);
        auto reader = std::async(std::launch::async, [&] { return in->read(got.data(), 16000); });
        // 50 ms of real time pass with the clock still, and the read must still be waiting.
        EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
        if (closeIt)
            in->close();
        else
            in->stop();
        // The 5 s bound turns a hang into a failure instead of a blocked run.
        ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
        EXPECT_EQ(reader.get(), 0u);
        // Until it is opened again, a read returns at once with what is there.
        EXPECT_EQ(in->read(got.data(), 16000), 0u);
        EXPECT_EQ(in->isOpen(), !closeIt);
        ASSERT_TRUE(in->open(k8k));
        // After reopening, 10 ms on the clock gives 160 bytes.
        clock->advance(10ms);
        EXPECT_EQ(in->read(got.data(), 160), 160u) << "a new open reads again";
        in->close();
    }
}

TEST(AudioVolume, ScalesEachChannelOfEightAndSixteenBitPcm) {
    // Volumes run 0 to 65535 per channel. 32768 halves 16-bit samples: 0x4000 becomes 0x2000 and
    // 0xC000 (-16384) becomes 0xE000 (-8192); 65535 leaves a sample untouched; in stereo the
    // second sample takes the right volume. 8-bit PCM is unsigned, so volume 0 turns every byte
    // into 0x80.
    struct Case {
        PcmFormat format;
        std::vector<std::uint8_t> in;
        int left, right;
        std::vector<std::uint8_t> out;
    } cases[] = {
        {{8000, 1, 16}, {0x00, 0x40, 0x00, 0xC0}, 32768, 32768, {0x00, 0x20, 0x00, 0xE0}},
        {{8000, 1, 16}, {0x34, 0x12}, 65535, 0, {0x34, 0x12}}, // full volume untouched
        {{8000, 2, 16}, {0x00, 0x40, 0x00, 0x40}, 65535, 0, {0x00, 0x40, 0x00, 0x00}},
        {{8000, 1, 8}, {0xFF, 0x00, 0x80}, 0, 0, {0x80, 0x80, 0x80}},
    };
    for (auto& c : cases) {
        auto data = c.in;
        applyVolume(data.data(), data.size(), c.format, c.left, c.right);
        EXPECT_EQ(data, c.out) << c.format.channels << "ch " << c.format.bitsPerSample << " bit";
    }
}

TEST(WaveHeader, EmptyRecordingIsTheExact58ByteHeader) {
    const std::vector<std::uint8_t> expected = {
        0x52, 0x49, 0x46, 0x46, 0x32, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74,
        0x20, 0x12, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x7D,
        0x00, 0x00, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00, 0x66, 0x61, 0x63, 0x74, 0x04, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00};
    // The header is compared byte for byte, so any change to waveHeader's layout for
    // kMessageFormat fails here.
    const auto h = waveHeader(kMessageFormat, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(h.begin(), h.end()), expected);
}

TEST(WaveWriter, FileIsAWholeWaveAfterEveryStep) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("zelan-wave-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = (dir / "wav.tmp").string();
    // Reads the whole file as it stands on disk after each step.
    auto read = [&] {
        std::ifstream f(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
    };
    // The top byte is widened before the 24-bit shift so a value of 128 or more does not overflow
    // int.
    auto u32 = [](const std::vector<std::uint8_t>& v, std::size_t at) {
        return std::uint32_t(v[at] | v[at + 1] << 8 | v[at + 2] << 16 |
                             std::uint32_t(v[at + 3]) << 24);
    };
    WaveWriter w;
    ASSERT_TRUE(w.create(path, kMessageFormat));
    auto header = waveHeader(kMessageFormat, 0);
    EXPECT_EQ(read(), std::vector<std::uint8_t>(header.begin(), header.end()));
    const auto half = ramp(16000);
    for (std::uint32_t n = 1; n <= 2; ++n) {
        ASSERT_TRUE(w.append(half.data(), half.size()));
        const auto file = read();
        // After each 16000-byte append the file must already be a whole wave: the RIFF size at
        // offset 4 is the file size less 8, and the sample count at 46 and data size at 54 grow
        // with it; 16000 bytes count as 8000 samples, two bytes a sample.
        ASSERT_EQ(file.size(), 58u + 16000u * n);
        EXPECT_EQ(u32(file, 4), file.size() - 8);
        EXPECT_EQ(u32(file, 46), 8000u * n); // samples
        EXPECT_EQ(u32(file, 54), 16000u * n);
        EXPECT_TRUE(std::equal(half.begin(), half.end(), file.begin() + 58 + 16000 * (n - 1)));
    }
    w.close();
    // Created anew: a second take does not keep the first one's tail.
    ASSERT_TRUE(w.create(path, kMessageFormat));
    EXPECT_EQ(read().size(), 58u);
    w.close();
    // A path inside a missing folder fails create, and error() must give ENOENT.
    EXPECT_FALSE(w.create((dir / "missing" / "wav.tmp").string(), kMessageFormat));
    EXPECT_EQ(w.error(), ENOENT);
    std::filesystem::remove_all(dir);
}
