#pragma once
// PCM from a receiver goes through a two-second ring to the sound output (when one
// exists and playing is asked for) and to an anonymous pipe the host reads.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "AudioOutput.h"
#include "ByteRing.h"

namespace zelan::util {

class WavePlayer {
public:
    enum Error { kNoError = 0, kNoRing = 1, kOutputOpenFailed = 2, kThreadFailed = 3 };

    explicit WavePlayer(AudioOutputFactory outputs);
    virtual ~WavePlayer();
    WavePlayer(const WavePlayer&) = delete;
    WavePlayer& operator=(const WavePlayer&) = delete;

    int lastError() const { return error_.load(); }
    bool started() const { return started_.load(); }
    bool playing() const { return play_.load(); }

    // Creates a new pipe (closing one made before) sized for two seconds of the current
    // format; returns its read end, or 0 on failure. Both ends stay the player's.
    int openPipe();
    // Closes the write end, then the read end; true when the last close succeeded.
    bool closePipe();

protected:
    // Sets the format, makes the ring and starts the output thread. Without a sound
    // output device the play flag is cleared and the PCM only goes to the pipe.
    bool startOutput(const PcmFormat& format, bool play);
    // Switches playing on or off while started: the output thread is restarted.
    bool setPlay(bool play);
    // Joins the output thread, then closes the sound output and the pipe.
    void stopOutput();
    // Queues PCM from a receiver in whole units of `unit` bytes (0: whole frames).
    // Returns the bytes stored.
    std::size_t pushPcm(const std::uint8_t* data, std::size_t size, std::size_t unit = 0);
    void setError(int code) { error_.store(code); }

private:
    bool startThread();
    void joinThread();
    void outputLoop(bool play);
    void playAndPipe(bool play);
    // Waits up to 20 ms for room on the sound output; the bytes it takes at once, in
    // whole frames (0: none yet); nothing when the output failed.
    std::optional<std::size_t> outputRoom(std::size_t align);
    void writePipe(const std::uint8_t* data, std::size_t size);
    void closePipeLocked(bool* lastCloseOk);

    AudioOutputFactory outputs_;
    std::unique_ptr<AudioOutput> output_;
    PcmFormat format_{};
    std::size_t blockSize_ = 0;
    std::atomic<int> bytesPerSecond_{0};
    std::atomic<int> error_{kNoError};
    std::atomic<bool> started_{false};
    std::atomic<bool> play_{true};
    std::atomic<bool> outputStop_{true};
    std::thread outputThread_;
    std::mutex doneMutex_; // the output thread has left its loop
    std::condition_variable doneCv_;
    bool outputDone_ = true;

    std::mutex ringMutex_; // the ring and the output wake-up
    std::condition_variable ringCv_;
    ByteRing ring_;

    std::mutex pipeMutex_;
    int pipeRead_ = -1;
    int pipeWrite_ = -1;
};

} // namespace zelan::util
