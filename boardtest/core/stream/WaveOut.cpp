/*
 * Put, called from the receive thread, stores bytes in a FIFO under mutex_ and wakes outputThread.
 * That thread takes quarter-second blocks, expands G.711 to 16 bits when needed, and writes them
 * to the sound output while at most one block is queued on it. Open sets the format; start then
 * creates the FIFO, opens the output when there is a sound card and launches the thread. Close and
 * Reopen stop and join the thread before they touch the FIFO or the format. threadAlive_ drops
 * whenever the thread ends, including on a short write, and Put and IsOpen then treat the object
 * as closed.
 */
#include "WaveOut.h"

#include "G711.h"

namespace zelan::boardtest {

namespace {

// The longest the output thread sleeps before looking at the device and the FIFO again.
constexpr auto kWake = std::chrono::milliseconds(20);

} // namespace

CWaveOut::CWaveOut(std::shared_ptr<audio::AudioBackend> backend) : backend_(std::move(backend)) {}

CWaveOut::~CWaveOut() {
    Close();
}

void CWaveOut::setFormat(int samplesPerSecond, int channels, int bytesPerSample) {
    // G.711 expands to 16 bits.
    const int width = mode_ == kPcm ? bytesPerSample : 2;
    format_ = audio::PcmFormat{samplesPerSecond, channels, 8 * width};
    // A quarter second of output; for example, 16000 bytes per second gives 4000-byte blocks, and
    // a negative value gives 0.
    blockSize_ = std::size_t(std::max(0, format_.bytesPerSecond() / 4));
}

int CWaveOut::Open(int samplesPerSecond, int channels, int bytesPerSample, int mode) {
    if (open_.load())
        return 1;
    // Once cleared here, soundCard_ is never set again, and the thread only empties the FIFO.
    if (!backend_->hasOutputDevice())
        soundCard_ = false;
    mode_ = mode;
    setFormat(samplesPerSecond, channels, bytesPerSample);
    // No conversion stream is ever opened here, so converter input cannot be played.
    if (mode < kPcm || mode > kALaw || blockSize_ == 0 || !format_.playable()) {
        error_ = kDeviceFailed;
        // Close also resets mode_ to kPcm.
        Close();
        return 0;
    }
    if (!start()) {
        Close();
        return 0;
    }
    open_ = true;
    error_ = kNoError;
    return 1;
}

bool CWaveOut::start() {
    {
        std::lock_guard lock(mutex_);
        // Two seconds of output bytes; in the G.711 modes the FIFO holds 1-byte codes, so that is
        // four seconds of sound.
        const bool made = fifo_.Create(std::size_t(2 * format_.bytesPerSecond()));
        if (!made) {
            error_ = kNoBuffer;
            return false;
        }
    }
    if (soundCard_) {
        output_ = backend_->createOutput();
        if (!output_->open(format_)) {
            output_.reset();
            error_ = kDeviceFailed;
            return false;
        }
    }
    stop_ = false;
    try {
        // Set before the thread exists, so an early exit by the thread, storing false, is not
        // overwritten afterwards.
        threadAlive_ = true;
        thread_ = std::thread(&CWaveOut::outputThread, this, output_ != nullptr);
    } catch (const std::system_error&) {
        threadAlive_ = false;
        error_ = kThreadFailed;
        return false;
    }
    return true;
}

void CWaveOut::stopThread() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a thread about to wait cannot miss the notification.
        stop_ = true;
    }
    wake_.notify_all();
    if (output_)
        output_->close(); // ends a write that waits for room, and any later one
    // Joined, never killed.
    if (thread_.joinable())
        thread_.join();
    threadAlive_ = false;
    output_.reset();
}

void CWaveOut::Close() {
    stopThread();
    std::lock_guard lock(mutex_);
    fifo_.FreeBuffer();
    raw_.clear();
    open_ = false;
    mode_ = kPcm;
}

int CWaveOut::Reopen(int samplesPerSecond, int channels, int bytesPerSample) {
    // After a Close, mode_ is kPcm, so a closed object reopens as PCM.
    if (!open_.load())
        return Open(samplesPerSecond, channels, bytesPerSample, mode_);
    // The thread is stopped first: no buffer is replaced under it.
    stopThread();
    setFormat(samplesPerSecond, channels, bytesPerSample);
    if (blockSize_ == 0 || !format_.playable() || !start()) {
        // start sets its own error code; kDeviceFailed is used only when nothing else was set.
        if (error_ == kNoError)
            error_ = kDeviceFailed;
        Close();
        return 0;
    }
    error_ = kNoError;
    return 1;
}

std::size_t CWaveOut::Put(const std::uint8_t* data, std::size_t size) {
    std::size_t stored = 0;
    {
        std::lock_guard lock(mutex_);
        if (!open_.load() || !threadAlive_.load())
            return 0;
        stored = fifo_.Put(data, size);
    }
    // The thread is notified outside the lock, and only when something was stored.
    if (stored)
        wake_.notify_one();
    return stored;
}

std::size_t CWaveOut::FifoCapacity() {
    std::lock_guard lock(mutex_);
    return fifo_.Capacity();
}

bool CWaveOut::FifoEmpty() {
    std::lock_guard lock(mutex_);
    return fifo_.IsEmpty();
}

std::size_t CWaveOut::takeBlock(std::vector<std::uint8_t>& out) {
    const bool g711 = mode_ == kMuLaw || mode_ == kALaw;
    std::size_t n;
    {
        std::lock_guard lock(mutex_);
        // A G.711 block takes half the bytes because each code expands to two; for example, a
        // 4000-byte block takes 2000 codes.
        raw_.resize(g711 ? blockSize_ / 2 : blockSize_);
        n = fifo_.Get(raw_.data(), raw_.size());
    }
    if (!g711) {
        out.assign(raw_.begin(), raw_.begin() + std::ptrdiff_t(n));
        return n;
    }
    out.resize(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int16_t s = mode_ == kMuLaw ? MuLawToLinear(raw_[i]) : ALawToLinear(raw_[i]);
        // Little-endian, as the 16-bit format expects.
        out[2 * i] = std::uint8_t(std::uint16_t(s) & 0xFF);
        out[2 * i + 1] = std::uint8_t(std::uint16_t(s) >> 8);
    }
    return out.size();
}

void CWaveOut::outputThread(bool card) {
    std::vector<std::uint8_t> block;
    if (card) {
        // Half a second of silence first: two quarter-second blocks.
        std::vector<std::uint8_t> silence(2 * blockSize_, format_.bitsPerSample == 8 ? 128 : 0);
        // A short write ends the thread unless it came from stopThread closing the output.
        if (output_->write(silence.data(), silence.size()) < silence.size() && !stop_) {
            threadAlive_ = false;
            return;
        }
    }
    while (!stop_) {
        // A block goes out when one of the two queued has played (the device is polled
        // every 20 ms while both are queued) and data waits.
        const bool room = !card || output_->written() - output_->position() <= blockSize_;
        {
            std::unique_lock lock(mutex_);
            if (room)
                wake_.wait_for(lock, kWake, [&] { return stop_.load() || !fifo_.IsEmpty(); });
            else
                wake_.wait_for(lock, kWake, [&] { return stop_.load(); });
        }
        if (stop_)
            break;
        if (!card) {
            // No sound card: the FIFO is only emptied, block by block.
            while (!stop_ && takeBlock(block) > 0) {
            }
            continue;
        }
        // Writes blocks until two are queued or the FIFO is empty.
        while (!stop_ && output_->written() - output_->position() <= blockSize_) {
            if (takeBlock(block) == 0)
                break;
            if (output_->write(block.data(), block.size()) < block.size() && !stop_) {
                threadAlive_ = false; // a dead thread does not count as open
                return;
            }
        }
    }
    threadAlive_ = false;
}

} // namespace zelan::boardtest
