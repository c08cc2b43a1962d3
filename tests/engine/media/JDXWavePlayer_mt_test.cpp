// The wave player against the fake sound device: what it reads from a file, what the
// "loudspeaker" gets, and the state, position and time texts on the way.
#include "media/JDXWavePlayer.h"

#include <QTemporaryDir>

#include "WaveBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "FakeAudio.h"

using namespace zelan;
using namespace std::chrono_literals;

namespace {

using zelan::testing::extensibleFormat;
using zelan::testing::le32;
using zelan::testing::riffChunk;
using zelan::testing::waveFormat;

std::string fmt(int channels, int rate, int bits, int avg = -1, int tag = 1) {
    return riffChunk("fmt ", waveFormat(tag, channels, rate, bits, avg));
}

std::string samples(std::size_t n, int seed = 0) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char((i * 31 + i / 251 + seed) & 0xFF);
    return s;
}

std::string wave(const std::string& data, int channels = 1, int rate = 16000) {
    return riffChunk("RIFF", "WAVE" + fmt(channels, rate, 16) + riffChunk("data", data));
}

class PlayerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<audio::FakeClock> clock = std::make_shared<audio::FakeClock>();
    std::shared_ptr<audio::FakeAudioBackend> backend =
        std::make_shared<audio::FakeAudioBackend>(clock);

    std::string write(const std::string& bytes, const char* name = "t.wav") {
        std::string path = dir.filePath(name).toStdString();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Lets the fake device play in steps of 20 ms until the player stops or time runs out.
    void playOut(TJDXWavePlayer& p, std::chrono::milliseconds most = 20s) {
        for (auto t = 0ms; t < most && p.GetState() == TJDXWavePlayer::psPlay; t += 20ms) {
            settle();
            clock->advance(20ms);
        }
        settle();
    }
    // Waits (in real time) until the device has what the player means to give it.
    void settle() {
        auto rec = backend->lastOutput();
        if (!rec)
            return;
        std::uint64_t seen = ~0ull;
        backend->waitUntil([&] {
            const bool same = rec->written == seen;
            seen = rec->written;
            return same;
        });
        std::this_thread::sleep_for(2ms);
    }
    // Waits until the device has the first block: the output queue's thread writes it,
    // and a clock step before then would find the device dry and be lost to the position.
    void waitForFirstBlock() {
        auto rec = backend->lastOutput();
        ASSERT_TRUE(rec);
        ASSERT_TRUE(backend->waitUntil([&] { return rec->written > 0; }));
    }
    std::string played() {
        auto rec = backend->snapshot(*backend->lastOutput());
        return std::string(rec.played.begin(), rec.played.end());
    }
};

} // namespace

TEST_F(PlayerTest, OpenReadsTheFormatSizesAndTime) {
    struct Case {
        const char* name;
        std::string file;
        std::int64_t total;
        std::uint32_t samples;
    } cases[] = {
        {"48000 data bytes", wave(samples(48000)), 1500, 24000},
        {"fact chunk counts",
         riffChunk("RIFF", "WAVE" + fmt(1, 16000, 16) + riffChunk("fact", le32(8000)) +
                               riffChunk("data", samples(48000))),
         500, 8000},
        // A zero data size runs to the end of the file.
        {"data size 0",
         riffChunk("RIFF", "WAVE" + fmt(1, 16000, 16) + riffChunk("data", samples(3200), 0)), 100,
         1600},
        {"stereo 8 kHz", wave(samples(32000), 2, 8000), 1000, 8000},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TJDXWavePlayer p(backend);
        ASSERT_EQ(p.Open(-1, write(c.file)), 0) << p.ErrorText();
        EXPECT_EQ(p.TotalTime(), c.total);
        EXPECT_EQ(p.SampleCount(), c.samples);
        EXPECT_EQ(p.GetStateText(), "Open");
        EXPECT_EQ(p.ErrorText(), "");
        EXPECT_EQ(p.OutputBitsPerSample(), 16);
    }
    TJDXWavePlayer p(backend);
    ASSERT_EQ(p.Open(-1, write(wave(samples(48000)))), 0);
    EXPECT_EQ(p.BlockSize(), 32000);
}

TEST_F(PlayerTest, FilesThatCannotBePlayedFailTheOpen) {
    struct Case {
        const char* name;
        std::string file; // empty: no file at all
        std::string error;
    } cases[] = {
        {"missing", "", "Указанный файл не найден!"},
        {"not a wave", "just text", "Невозможно определить формат файла! "},
        {"no byte rate",
         riffChunk("RIFF", "WAVE" + fmt(1, 16000, 16, 0) + riffChunk("data", samples(100))),
         "Невозможно определить формат файла!"},
        {"three channels",
         riffChunk("RIFF", "WAVE" + fmt(3, 16000, 16) + riffChunk("data", samples(96))),
         "Невозможно определить формат файла!"},
        {"not PCM",
         riffChunk("RIFF", "WAVE" + fmt(1, 8000, 8, 8000, 6) + riffChunk("data", samples(96))),
         "Указанный формат не поддерживается"},
        {"a block align that does not match the format",
         riffChunk("RIFF", "WAVE" +
                               riffChunk("fmt ", waveFormat(1, 1, 16000, 16)
                                                     .replace(12, 2, zelan::testing::le16(4))) +
                               riffChunk("data", samples(96))),
         "Указанный формат не поддерживается"},
        {"a recording cut off before its sizes: the RIFF size stops short of the sound",
         "RIFF" + le32(28) + "WAVE" + riffChunk("fmt ", waveFormat(1, 1, 16000, 16).substr(0, 16)) +
             "data" + le32(0) + samples(96),
         "Невозможно определить формат файла! "},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TJDXWavePlayer p(backend);
        const std::string path =
            c.file.empty() ? dir.filePath("none.wav").toStdString() : write(c.file);
        EXPECT_EQ(p.Open(-1, path), -1);
        EXPECT_EQ(p.ErrorText().rfind(c.error, 0), 0u) << p.ErrorText();
        EXPECT_EQ(p.GetStateText(), "Close");
        EXPECT_EQ(p.Play(), 0); // nothing to play, nothing divided by zero
    }
    // No sound card: the device's own text.
    backend->setDevices(false, true);
    TJDXWavePlayer p(backend);
    EXPECT_EQ(p.Open(-1, write(wave(samples(100)))), -1);
    EXPECT_FALSE(p.ErrorText().empty());
}

TEST_F(PlayerTest, TimeTextHasHoursMinutesSecondsAndTenths) {
    struct Case {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        {65300, "00:01:05.3"}, {0, "00:00:00.0"}, {3723456, "01:02:03.4"}, {999, "00:00:00.9"}};
    for (auto& c : cases)
        EXPECT_EQ(TJDXWavePlayer::TimeText(c.ms), c.text) << c.ms;
}

TEST_F(PlayerTest, PlaysEveryByteOnceInOrderAndStopsAtTheEnd) {
    struct Case {
        const char* name;
        std::size_t bytes;
    } cases[] = {
        {"two and a half blocks", 80000},
        {"exact multiple of the block", 64000}, // the last refill reads nothing
        {"shorter than one block", 5000},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = samples(c.bytes, int(c.bytes));
        TJDXWavePlayer p(backend);
        ASSERT_EQ(p.Open(-1, write(wave(data))), 0);
        ASSERT_EQ(p.Play(), 0);
        EXPECT_EQ(p.GetStateText(), "Play");
        playOut(p);
        EXPECT_EQ(p.GetStateText(), "Stop");
        EXPECT_EQ(played(), data);
        EXPECT_EQ(p.GetPosition(), p.TotalTime());
        // At the end Play does nothing.
        EXPECT_EQ(p.Play(), 0);
        EXPECT_EQ(p.GetStateText(), "Stop");
    }
}

TEST_F(PlayerTest, OddLengthsAndTheExtensibleFormPlayToTheEnd) {
    struct Case {
        const char* name;
        std::string fmt;
        std::size_t bytes;
    } cases[] = {
        // An odd data length leaves half a sample for the end.
        {"odd data length", fmt(1, 16000, 16), 1601},
        {"the extensible form of PCM", riffChunk("fmt ", extensibleFormat(1, 16000, 16)), 40000},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = samples(c.bytes, 7);
        TJDXWavePlayer p(backend);
        ASSERT_EQ(p.Open(-1, write(riffChunk("RIFF", "WAVE" + c.fmt + riffChunk("data", data)))), 0)
            << p.ErrorText();
        EXPECT_EQ(p.SampleCount(), c.bytes / 2);
        ASSERT_EQ(p.Play(), 0);
        playOut(p, 5s);
        EXPECT_EQ(p.GetStateText(), "Stop");
        EXPECT_EQ(played(), data);
    }
}

TEST_F(PlayerTest, PositionFollowsTheDeviceAndNewBlockMarksEachBlock) {
    const std::string data = samples(96000);
    TJDXWavePlayer p(backend);
    ASSERT_EQ(p.Open(-1, write(wave(data))), 0);
    EXPECT_TRUE(p.NewBlock.exchange(false));
    ASSERT_EQ(p.Play(), 0);
    waitForFirstBlock();
    for (int i = 0; i < 25; ++i) { // 500 ms
        settle();
        clock->advance(20ms);
    }
    settle();
    EXPECT_EQ(p.GetPosition(), 500);
    EXPECT_EQ(p.GetTimeText(), "00:00:00.5");
    EXPECT_TRUE(p.NewBlock.exchange(false)); // block B was queued: A is the current one
    const auto current = p.CurrentBlockCopy();
    EXPECT_EQ(std::string(current.begin(), current.end()), data.substr(0, 32000));
}

TEST_F(PlayerTest, SeekLandsOnAWholeFrameAndResumesPlaying) {
    struct Case {
        const char* name;
        int channels;
        double ms;
        std::size_t offset; // bytes into the data
        std::int64_t position;
    } cases[] = {
        {"mono, odd byte moves on by one", 1, 1000.03125, 32002, 1000},
        {"stereo, to the next frame", 2, 500.03125, 32004, 500},
        {"exact", 1, 250, 8000, 250},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = samples(64000 * std::size_t(c.channels));
        TJDXWavePlayer p(backend);
        ASSERT_EQ(p.Open(-1, write(wave(data, c.channels))), 0);
        ASSERT_EQ(p.Play(), 0);
        settle();
        clock->advance(100ms);
        settle();
        EXPECT_EQ(p.Seek(c.ms), 0);
        EXPECT_EQ(p.GetStateText(), "Play");
        EXPECT_EQ(p.GetPosition(), c.position);
        const std::size_t before = played().size();
        playOut(p);
        EXPECT_EQ(played().substr(before), data.substr(c.offset));
    }
}

TEST_F(PlayerTest, SeekAndRewindOutsidePlayKeepTheState) {
    const std::string data = samples(64000);
    TJDXWavePlayer p(backend);
    EXPECT_EQ(p.Seek(100), 0); // closed: stays closed
    EXPECT_EQ(p.GetStateText(), "Close");
    EXPECT_EQ(p.Rewind(), 0);
    EXPECT_EQ(p.GetStateText(), "Close");
    ASSERT_EQ(p.Open(-1, write(wave(data))), 0);
    EXPECT_EQ(p.Seek(1500), 0);
    EXPECT_EQ(p.GetStateText(), "Stop");
    EXPECT_EQ(p.GetPosition(), 1500);
    // Played to its end after a seek, then rewound: it plays again from the start.
    ASSERT_EQ(p.Play(), 0);
    playOut(p);
    EXPECT_EQ(p.GetStateText(), "Stop");
    EXPECT_EQ(played(), data.substr(48000));
    EXPECT_EQ(p.Rewind(), 0);
    EXPECT_EQ(p.GetPosition(), 0);
    ASSERT_EQ(p.Play(), 0);
    playOut(p);
    EXPECT_EQ(played(), data.substr(48000) + data);
}

TEST_F(PlayerTest, StopAndCloseReleaseTheDeviceAndTheFile) {
    TJDXWavePlayer p(backend);
    ASSERT_EQ(p.Open(-1, write(wave(samples(96000)))), 0);
    ASSERT_EQ(p.Play(), 0);
    settle();
    clock->advance(100ms);
    EXPECT_EQ(p.Stop(), 0);
    EXPECT_EQ(p.GetStateText(), "Close");
    EXPECT_FALSE(backend->snapshot(*backend->lastOutput()).open);
    EXPECT_EQ(p.GetPosition(), 0);
    EXPECT_EQ(p.Stop(), 0);
    // Opened again, the same thread plays; Close frees the blocks.
    ASSERT_EQ(p.Open(-1, write(wave(samples(1000)), "b.wav")), 0);
    EXPECT_EQ(p.Close(), 0);
    EXPECT_EQ(p.BlockSize(), 0);
    EXPECT_TRUE(p.CurrentBlockCopy().empty());
}

TEST_F(PlayerTest, DestroyedWhilePlayingEndsItsThread) {
    for (int i = 0; i < 3; ++i) {
        TJDXWavePlayer p(backend);
        ASSERT_EQ(p.Open(-1, write(wave(samples(96000)))), 0);
        ASSERT_EQ(p.Play(), 0);
        settle();
        clock->advance(10ms);
    }
}

// A stop whose close fails leaves the state to the playback thread: the reset hands
// the blocks on the device back done, and a block refused afterwards counts as done,
// which is the end of the file in every case.
TEST_F(PlayerTest, AFailedCloseLeavesTheResetBlocksToEndThePlay) {
    enum class StopWhen { firstOnDevice, secondHandedOn, atOnce };
    struct Case {
        const char* name;
        std::size_t bytes;
        StopWhen when;
    } cases[] = {
        {"the first block is the last", 8000, StopWhen::firstOnDevice},
        {"the second block is already on the device", 200000, StopWhen::secondHandedOn},
        // Mostly before the playback thread hands the second block on, which it then
        // does to a device that is gone; either order ends the same.
        {"stopped straight after play", 200000, StopWhen::atOnce},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TJDXWavePlayer p(backend);
        std::vector<std::string> shown;
        p.CloseFailed = [&](const std::string& text) { shown.push_back(text); };
        ASSERT_EQ(p.Open(-1, write(wave(samples(c.bytes)))), 0);
        p.NewBlock = false;
        ASSERT_EQ(p.Play(), 0);
        if (c.when == StopWhen::secondHandedOn) { // the refill marks the new block
            ASSERT_TRUE(backend->waitUntil([&] { return p.NewBlock.load(); }));
        }
        if (c.when != StopWhen::atOnce)
            settle();
        backend->setOutputLost(true);
        EXPECT_EQ(p.Stop(), 0);
        EXPECT_EQ(shown.size(), 1u);
        EXPECT_NE(p.GetStateText(), "Close") << "the device is still there";
        for (int i = 0; i < 500 && p.GetState() == TJDXWavePlayer::psPlay; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(p.GetStateText(), "Stop");
        backend->setOutputLost(false);
        EXPECT_EQ(p.Stop(), 0);
        EXPECT_EQ(p.GetStateText(), "Close");
        EXPECT_EQ(shown.size(), 1u);
    }
}
