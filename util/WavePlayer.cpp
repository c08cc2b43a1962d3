/*
 * Moves PCM from pushPcm through the ring to one output thread, which feeds the sound output when
 * playing and the nonblocking pipe in every mode. startOutput must come first. setPlay and
 * stopOutput join the thread before touching output_, because the thread uses output_ without a
 * lock. Three mutexes split the state: ringMutex_ guards the ring and the stop wake-up, doneMutex_
 * the thread's exit flag, and pipeMutex_ the descriptors that openPipe and closePipe may change
 * while the thread writes.
 */
#include "WavePlayer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace zelan::util {

namespace {

constexpr auto kWake = std::chrono::milliseconds(20);

// A reader that went away must not kill the host with SIGPIPE.
void blockSigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void discardPendingSigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    timespec zero{0, 0};
    // SIGPIPE is blocked in this thread, so the signal an EPIPE write raised stays pending. A zero
    // timeout takes each pending one without waiting.
    while (sigtimedwait(&set, nullptr, &zero) > 0) {
    }
}

} // namespace

AudioOutputFactory noAudioOutput() {
    return [] { return std::unique_ptr<AudioOutput>(); };
}

WavePlayer::WavePlayer(AudioOutputFactory outputs) : outputs_(std::move(outputs)) {
    // A null factory becomes one that returns no device, so outputs_() can always be called.
    if (!outputs_)
        outputs_ = noAudioOutput();
}

WavePlayer::~WavePlayer() {
    stopOutput();
    std::lock_guard lock(pipeMutex_);
    closePipeLocked(nullptr);
}

bool WavePlayer::startOutput(const PcmFormat& format, bool play) {
    format_ = format;
    bytesPerSecond_.store(format.bytesPerSecond());
    const std::size_t align = std::size_t(format.blockAlign());
    // A quarter of a second, in whole frames.
    blockSize_ = std::size_t(format.bytesPerSecond() / 4);
    // Example: 8000 Hz mono 16-bit is 16000 bytes a second, which gives blocks of 4000 bytes and a
    // ring of 32000. A rate too low for one frame per quarter second gets a block of one frame.
    blockSize_ -= blockSize_ % align;
    if (blockSize_ == 0)
        blockSize_ = align;
    {
        std::lock_guard lock(ringMutex_);
        ring_.reset(std::size_t(2 * format.bytesPerSecond()));
        if (ring_.capacity() == 0) {
            setError(kNoRing);
            return false;
        }
    }
    play_.store(play);
    if (play) {
        output_ = outputs_();
        // Having no device is not an error: playing is simply turned off.
        if (!output_)
            play_.store(false);
        else if (!output_->open(format_)) {
            output_.reset();
            setError(kOutputOpenFailed);
            return false;
        }
    }
    if (!startThread())
        return false;
    started_.store(true);
    return true;
}

bool WavePlayer::setPlay(bool play) {
    if (!started_.load() || play == play_.load())
        return true;
    // The running thread is stopped before output_ is replaced, and a new thread starts with the
    // new mode.
    joinThread();
    if (output_) {
        output_->close();
        output_.reset();
    }
    play_.store(play);
    if (play) {
        output_ = outputs_();
        if (!output_)
            play_.store(false);
        else if (!output_->open(format_)) {
            output_.reset();
            play_.store(false);
            setError(kThreadFailed);
            return false;
        }
    }
    if (!startThread())
        return false;
    return true;
}

bool WavePlayer::startThread() {
    outputStop_.store(false);
    {
        std::lock_guard lock(doneMutex_);
        outputDone_ = false;
    }
    try {
        // The thread is told whether a device exists, not the value of play_, so it never touches
        // a null output_.
        outputThread_ = std::thread(&WavePlayer::outputLoop, this, output_ != nullptr);
    } catch (const std::system_error&) {
        std::lock_guard lock(doneMutex_);
        // Marked done so that joinThread does not wait for a thread that never ran.
        outputDone_ = true;
        setError(kThreadFailed);
        return false;
    }
    return true;
}

void WavePlayer::joinThread() {
    {
        // Stored under the ring lock so the thread cannot check its wait predicate between the
        // store and the notify and then sleep through the notify.
        std::lock_guard lock(ringMutex_);
        outputStop_.store(true);
    }
    ringCv_.notify_all();
    if (!outputThread_.joinable())
        return;
    // A write the sound output holds up is cut, and cut again until the thread has
    // seen the stop: a piece it began just after a cut would wait again.
    std::unique_lock lock(doneMutex_);
    while (!outputDone_) {
        lock.unlock();
        if (output_)
            output_->interrupt();
        lock.lock();
        doneCv_.wait_for(lock, kWake, [&] { return outputDone_; });
    }
    lock.unlock();
    outputThread_.join();
}

void WavePlayer::stopOutput() {
    joinThread();
    if (output_) {
        output_->close();
        output_.reset();
    }
    {
        std::lock_guard lock(pipeMutex_);
        closePipeLocked(nullptr);
    }
    {
        std::lock_guard lock(ringMutex_);
        ring_.reset(0);
    }
    started_.store(false);
}

std::size_t WavePlayer::pushPcm(const std::uint8_t* data, std::size_t size, std::size_t unit) {
    std::size_t stored;
    {
        std::lock_guard lock(ringMutex_);
        stored = ring_.write(data, size, unit ? unit : std::size_t(format_.blockAlign()));
    }
    if (stored)
        ringCv_.notify_one();
    return stored;
}

void WavePlayer::outputLoop(bool play) {
    playAndPipe(play);
    {
        std::lock_guard lock(doneMutex_);
        outputDone_ = true;
    }
    doneCv_.notify_all();
}

void WavePlayer::playAndPipe(bool play) {
    blockSigpipe();
    std::vector<std::uint8_t> block(blockSize_);
    const std::size_t align = std::size_t(std::max(1, format_.blockAlign()));
    // Two blocks of silence go first: half a second that the first data follows. The
    // sound output is only ever given what it takes at once, so that a stop or a switch
    // of mode never waits for sound to play.
    std::size_t silence = play ? 2 * blockSize_ : 0;
    while (!outputStop_.load()) {
        if (silence > 0) {
            const auto room = outputRoom(align);
            if (!room)
                break;
            const std::size_t n = std::min({*room, silence, block.size()});
            // With zero room the loop goes back and rechecks the stop flag.
            if (n == 0)
                continue;
            // 0x80 is the midpoint of unsigned 8-bit PCM; wider samples are signed, with 0 as
            // silence. This silence goes only to the device, never to the pipe.
            std::fill_n(block.begin(), n, format_.bytesPerSample == 1 ? 0x80 : 0);
            output_->write(block.data(), n);
            silence -= n;
            continue;
        }
        {
            std::unique_lock lock(ringMutex_);
            ringCv_.wait_for(lock, kWake, [&] { return outputStop_.load() || !ring_.empty(); });
            if (outputStop_.load())
                break;
            if (ring_.empty())
                continue;
        }
        std::size_t want = block.size();
        if (play) {
            const auto room = outputRoom(align);
            if (!room)
                break;
            want = std::min(want, *room);
            if (want == 0)
                continue;
        }
        std::size_t n;
        {
            std::lock_guard lock(ringMutex_);
            // The device takes whole frames; a byte that came alone waits for its pair.
            if (play)
                want = std::min(want, ring_.size() - ring_.size() % align);
            // Example: with 5 bytes queued and 4-byte frames, 4 are read and the fifth waits. When
            // not playing, the pipe takes any byte count.
            n = ring_.read(block.data(), want);
        }
        if (n == 0)
            continue;
        if (play)
            output_->write(block.data(), n);
        // The pipe gets every piece that is read, whether played or not.
        writePipe(block.data(), n);
    }
}

std::optional<std::size_t> WavePlayer::outputRoom(std::size_t align) {
    switch (output_->waitReady(kWake)) {
    case AudioOutput::Wait::Failed:
        return std::nullopt;
    case AudioOutput::Wait::Timeout:
        return 0;
    case AudioOutput::Wait::Ready:
        break;
    }
    const std::size_t room = output_->writable();
    // Rounded down to whole frames: 4099 writable bytes with 4-byte frames give 4096.
    return room - room % align;
}

void WavePlayer::writePipe(const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size && !outputStop_.load()) {
        int fd;
        {
            std::lock_guard lock(pipeMutex_);
            // The write runs under the lock so closePipe cannot close the descriptor mid-write.
            // The copy in fd is what poll waits on afterwards.
            fd = pipeWrite_;
            if (fd < 0)
                return;
            ssize_t w = ::write(fd, data + done, size - done);
            if (w > 0) {
                done += std::size_t(w);
                continue;
            }
            // If the reader has gone away, the piece is dropped. Other errors also give up, while
            // EAGAIN, EINTR and a zero-byte write wait for room.
            if (w < 0 && errno == EPIPE) {
                discardPendingSigpipe();
                return;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                return;
        }
        // A reader that does not read: wait for room, but stay stoppable. The descriptor
        // may be closed meanwhile; poll then only wakes early.
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, int(kWake.count()));
    }
}

int WavePlayer::openPipe() {
    std::lock_guard lock(pipeMutex_);
    closePipeLocked(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return 0;
    // Descriptor 0 would read as failure.
    if (fds[0] == 0) {
        // F_DUPFD_CLOEXEC picks the lowest free descriptor from 3 up.
        int moved = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 3);
        ::close(fds[0]);
        if (moved < 0) {
            ::close(fds[1]);
            return 0;
        }
        fds[0] = moved;
    }
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    // The write end was made nonblocking above, so a stalled reader costs writePipe only short
    // polls and never blocks the thread's stop. Example: at 16000 bytes a second the pipe is asked
    // for 32000 bytes.
    if (int bps = bytesPerSecond_.load(); bps > 0)
        ::fcntl(fds[1], F_SETPIPE_SZ, 2 * bps); // best effort: the system may cap it
    pipeRead_ = fds[0];
    pipeWrite_ = fds[1];
    return pipeRead_;
}

bool WavePlayer::closePipe() {
    std::lock_guard lock(pipeMutex_);
    bool ok = false;
    closePipeLocked(&ok);
    return ok;
}

void WavePlayer::closePipeLocked(bool* lastCloseOk) {
    if (pipeWrite_ >= 0)
        ::close(pipeWrite_);
    bool ok = false;
    // The result reflects only the close of the read end; with no pipe open it is false.
    if (pipeRead_ >= 0)
        ok = ::close(pipeRead_) == 0;
    pipeWrite_ = pipeRead_ = -1;
    if (lastCloseOk)
        *lastCloseOk = ok;
}

} // namespace zelan::util
