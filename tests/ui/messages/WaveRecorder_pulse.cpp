// The recorder through the private sound server of the tests: a pipe source that
// delivers nothing unless a test writes into ZELAN_TEST_PULSE_FIFO.
#include "UiTestSupport.h"
#include "messages/WaveRecorder.h"

#include <gtest/gtest.h>

#include <QToolButton>

#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "AudioDevice.h"
#include "OutsidePrograms.h"
#include "WaveWriter.h"

using namespace zelan;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

std::vector<std::uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class RecorderPulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        fifo = std::getenv("ZELAN_TEST_PULSE_FIFO");
        ZELAN_NEED(std::getenv("PULSE_SERVER") && fifo,
                   "no test sound server (PULSE_SERVER, ZELAN_TEST_PULSE_FIFO)");
        dir = test::scratchDir("recpulse");
        rec = std::make_unique<TRecorder>(dir.string(), "confirm.dat", audio::kMessageFormat,
                                          audio::pulseAudioBackend());
        rec->Message = [this](const QString& text, int, bool) {
            messages.push_back(text.toStdString());
            return false;
        };
    }
    void TearDown() override {
        rec.reset();
        if (!dir.empty())
            fs::remove_all(dir);
    }

    const char* fifo = nullptr;
    fs::path dir;
    std::unique_ptr<TRecorder> rec;
    std::vector<std::string> messages;
};

} // namespace

TEST_F(RecorderPulseTest, StopEndsARecordingOfASourceThatDeliversNothing) {
    rec->bRecClick();
    ASSERT_TRUE(rec->Recording()) << (messages.empty() ? "" : messages.back());
    test::waitFor([] { return false; }, 300); // the capture thread waits on the silent source
    rec->bStopClick();                        // must not hang on it
    EXPECT_FALSE(rec->Recording());
    EXPECT_TRUE(rec->bRec->isEnabled());
    const auto file = readFile(rec->TempFile());
    const auto header = audio::waveHeader(audio::kMessageFormat, 0);
    EXPECT_EQ(file, std::vector<std::uint8_t>(header.begin(), header.end()));
}

TEST_F(RecorderPulseTest, WhatThePipeSourceIsFedIsRecordedByteForByte) {
    rec->bRecClick();
    ASSERT_TRUE(rec->Recording()) << (messages.empty() ? "" : messages.back());
    // A buffer and a half: the last, partial one is kept on stop.
    std::vector<std::uint8_t> voice(24000);
    for (std::size_t i = 0; i < voice.size(); ++i)
        voice[i] = std::uint8_t(i * 11 + i / 251);
    const int fd = ::open(fifo, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, voice.data(), voice.size()), ssize_t(voice.size()));
    ::close(fd);
    // The first buffer reaches the file; the rest has arrived after another half second.
    ASSERT_TRUE(test::waitFor([&] { return fs::file_size(rec->TempFile()) >= 58 + 16000; }, 10000));
    test::waitFor([] { return false; }, 500);
    rec->bStopClick();
    const auto file = readFile(rec->TempFile());
    ASSERT_EQ(file.size(), 58 + voice.size());
    EXPECT_TRUE(std::equal(voice.begin(), voice.end(), file.begin() + 58));
    const auto header = audio::waveHeader(audio::kMessageFormat, std::uint32_t(voice.size()));
    EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
}
