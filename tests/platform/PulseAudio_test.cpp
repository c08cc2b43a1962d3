// Round trips through the private sound server of the tests (PULSE_SERVER): a null sink
// as output, a pipe source fed from ZELAN_TEST_PULSE_FIFO as a byte-exact input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <thread>
#include <unistd.h>
#include <vector>

#include "AudioDevice.h"
#include "OutsidePrograms.h"
#include "ScopedEnv.h"

using namespace zelan::audio;

namespace {

// Only whether PULSE_SERVER is set is checked, not whether a server answers on it; each test hands
// the result to ZELAN_NEED together with the reason it gives when the server is missing.
bool haveServer() {
    return std::getenv("PULSE_SERVER") != nullptr;
}

} // namespace

TEST(PulseAudio, PlaysToTheNullSinkAndTheWholeWriteIsPlayed) {
    ZELAN_NEED(haveServer(), "no test sound server (PULSE_SERVER)");
    auto backend = pulseAudioBackend();
    ASSERT_TRUE(backend->hasOutputDevice());
    auto out = backend->createOutput();
    ASSERT_TRUE(out->open(kMessageFormat)) << out->errorText();
    // The 300 ms floor checked after the drain rests on these 16000 bytes lasting at least that
    // long in kMessageFormat, so a smaller buffer would make that check fail.
    std::vector<std::uint8_t> half(16000, 0x11);
    const auto start = std::chrono::steady_clock::now();
    // One call is expected to take the whole buffer, waiting as long as it must, and written()
    // then counts every byte handed over.
    EXPECT_EQ(out->write(half.data(), half.size()), half.size());
    EXPECT_EQ(out->written(), 16000u);
    // The drain waits until the bytes are played, which is why the elapsed time can be checked
    // against a floor and position() must have reached the written count.
    out->drain();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(out->position(), 16000u);
    // After a reset the written count starts again from zero.
    out->reset();
    EXPECT_EQ(out->written(), 0u);
    out->close();
    EXPECT_FALSE(out->isOpen());
}

// A freshly opened stream may take no sound for over a second after its first piece;
// a reset or close from another thread still ends a write that waits for it at once.
TEST(PulseAudio, ResetAndCloseEndAWriteTheServerHoldsUp) {
    ZELAN_NEED(haveServer(), "no test sound server (PULSE_SERVER)");
    using namespace std::chrono_literals;
    auto backend = pulseAudioBackend();
    for (const bool close : {false, true}) {
        auto out = backend->createOutput();
        ASSERT_TRUE(out->open(PcmFormat{8000, 1, 16})) << out->errorText();
        std::vector<std::uint8_t> second(16000, 0);
        // The write runs on its own thread so this thread can reset or close the stream while that
        // write is still waiting on the server.
        auto write = std::async(std::launch::async,
                                [&] { return out->write(second.data(), second.size()); });
        // The pause lets the write start and be held up before the stream is interrupted.
        std::this_thread::sleep_for(150ms);
        const auto start = std::chrono::steady_clock::now();
        // The first pass of the loop resets and the second closes, each on a freshly opened
        // stream.
        close ? out->close() : out->reset();
        // The wait allows 1 s, but the measured time must stay under 500 ms for the interruption
        // to count as ending the write at once.
        const bool ended = write.wait_for(1s) == std::future_status::ready;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        EXPECT_TRUE(ended) << (close ? "close" : "reset");
        EXPECT_LT(took, 500) << (close ? "close" : "reset") << " took " << took << " ms";
        // A write that was cut short returns fewer bytes than it was given.
        EXPECT_LT(write.get(), second.size()) << (close ? "close" : "reset");
    }
}

TEST(PulseAudio, RecordsWhatThePipeSourceIsFedByteForByte) {
    const char* fifo = std::getenv("ZELAN_TEST_PULSE_FIFO");
    ZELAN_NEED(haveServer() && fifo, "no test sound server input (ZELAN_TEST_PULSE_FIFO)");
    auto in = pulseAudioBackend()->createInput();
    // The input is opened before anything goes into the pipe, so the bytes reach a stream that is
    // already recording.
    ASSERT_TRUE(in->open(kMessageFormat)) << in->errorText();
    std::vector<std::uint8_t> known(8000);
    for (std::size_t i = 0; i < known.size(); ++i)
        known[i] = std::uint8_t(i * 13 + 1);
    // Opening a FIFO for writing waits until it has a reader; here that reader is the server's
    // pipe source.
    int fd = ::open(fifo, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, known.data(), known.size()), ssize_t(known.size()));
    ::close(fd);
    std::vector<std::uint8_t> got(known.size());
    // The read runs on its own thread so a read that never ends fails the test after 10 s instead
    // of hanging it.
    auto reader = std::async(std::launch::async, [&] { return in->read(got.data(), got.size()); });
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reader.get(), known.size());
    EXPECT_EQ(got, known);
    EXPECT_EQ(in->position(), known.size());
}

TEST(PulseAudio, StopAndCloseEndAReadOfASourceThatDeliversNothing) {
    ZELAN_NEED(haveServer() && std::getenv("ZELAN_TEST_PULSE_FIFO"),
               "no test sound server input (ZELAN_TEST_PULSE_FIFO)");
    // Nothing is written into the pipe source: it delivers no byte at all.
    auto backend = pulseAudioBackend();
    ASSERT_TRUE(backend->hasInputDevice());
    for (bool closeIt : {false, true}) {
        SCOPED_TRACE(closeIt ? "close" : "stop");
        auto in = backend->createInput();
        ASSERT_TRUE(in->open(kMessageFormat)) << in->errorText();
        std::vector<std::uint8_t> got(32000);
        auto reader =
            std::async(std::launch::async, [&] { return in->read(got.data(), got.size()); });
        // Timing out here shows the read really waits when the source delivers nothing.
        EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
        if (closeIt)
            in->close();
        else
            in->stop();
        // Either stop or close must release the waiting read, which then returns 0 bytes.
        ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready)
            << "the read is still blocked";
        EXPECT_EQ(reader.get(), 0u);
        EXPECT_EQ(in->read(got.data(), got.size()), 0u) << "after it, a read returns at once";
        EXPECT_EQ(in->position(), 0u);
        // A stopped input stays open, while a closed one does not.
        EXPECT_EQ(in->isOpen(), !closeIt);
    }
}

TEST(PulseAudio, AnInputWithoutAServerDoesNotOpen) {
    // The socket path names no folder that exists, so the connection fails and open must report
    // that with error text instead of throwing or hanging.
    const zelan::testing::ScopedEnv noServer("PULSE_SERVER", "unix:/nonexistent/zelan-no-server");
    auto in = pulseAudioBackend()->createInput();
    EXPECT_FALSE(in->open(kMessageFormat));
    EXPECT_FALSE(in->errorText().empty());
    EXPECT_FALSE(in->isOpen());
    std::uint8_t b[4];
    EXPECT_EQ(in->read(b, sizeof b), 0u);
}

// The output device's own volume, as the status window's volume bar starts from it.
TEST(PulseAudio, TellsTheDefaultOutputsVolume) {
    ZELAN_NEED(haveServer(), "no test sound server (PULSE_SERVER)");
    ZELAN_NEED_OUTSIDE("pactl");
    auto backend = pulseAudioBackend();
    const struct {
        const char* volume;
        int left, right;
    } cases[] = {{"50% 25%", 32767, 16383}, {"100%", 65535, 65535}, {"150%", 65535, 65535}};
    for (const auto& c : cases) {
        const std::string set = std::string("pactl set-sink-volume @DEFAULT_SINK@ ") + c.volume;
        // std::system returns 0 only when pactl exited successfully.
        ASSERT_EQ(std::system(set.c_str()), 0) << set;
        int left = -1, right = -1;
        ASSERT_TRUE(backend->deviceOutputVolume(left, right)) << c.volume;
        EXPECT_NEAR(left, c.left, 1) << c.volume;
        EXPECT_NEAR(right, c.right, 1) << c.volume;
    }
    // The default sink is set back to 100% so later tests start from the usual volume.
    std::system("pactl set-sink-volume @DEFAULT_SINK@ 100%");
}

TEST(PulseAudio, NoServerNoDeviceVolume) {
    const zelan::testing::ScopedEnv noServer("PULSE_SERVER", "unix:/nonexistent/zelan-no-server");
    int left = 7, right = 7;
    EXPECT_FALSE(pulseAudioBackend()->deviceOutputVolume(left, right));
    EXPECT_FALSE(noAudioBackend()->deviceOutputVolume(left, right));
    // A failed call leaves the output arguments as they were.
    EXPECT_EQ(left, 7);
}
