/*
 * Fake sound devices that play and capture at their format's rate, timed by a FakeClock that the
 * test moves. Every output and input keeps its state in a record it shares with the backend, and
 * the clock's single mutex guards all of it. Before an output reads or changes its record, it
 * calls playUntil to move queued bytes to played up to the clock. Blocking calls wait on the
 * clock's condition variable, which advance, writes, reset, close and stop signal. reset and close
 * bump a generation counter so that a blocked write or drain ends.
 */
#include "FakeAudio.h"

#include <algorithm>

namespace zelan::audio {

namespace {

using Lock = std::unique_lock<std::mutex>;
constexpr std::int64_t kMicro = 1000000;

// Plays what the time since the last look allows; time with nothing queued is silence.
void playUntil(FakeOutputRecord& rec, std::int64_t now) {
    if (!rec.open)
        return;
    const auto& f = rec.format;
    // carryUs brings back the time the last call could not spend on a whole frame. At 16000 Hz,
    // 100 µs is 1 frame (1.6 truncated), which uses 62 µs and carries 38 µs.
    const std::int64_t elapsed = now - rec.lastUs + rec.carryUs;
    rec.lastUs = now;
    const std::int64_t frames = elapsed * f.sampleRate / kMicro;
    // A last partial frame (a data length that is no whole number of frames) plays in
    // the time of a whole one, as a real device ends such a file.
    const std::int64_t queued = std::int64_t(rec.queued.size());
    // Rounds up to count a trailing partial frame. With blockAlign 2, 3 queued bytes count as 2
    // frames.
    const std::int64_t available = (queued + f.blockAlign() - 1) / f.blockAlign();
    const std::int64_t take = std::min(frames, available);
    const std::int64_t usedUs = take * kMicro / f.sampleRate;
    if (take > 0 && rec.dryUs > 0) {
        rec.gapUs += rec.dryUs; // a dry spell that more sound followed: a gap
        rec.dryUs = 0;
    }
    // If the sound covered all the elapsed time, only the leftover is carried. Otherwise the
    // device ran dry: for 16 kHz mono 16-bit with 1000 µs elapsed, frames is 16. With 10 bytes
    // queued, take is 5 and usedUs is 312, so 688 µs go to silentUs and dryUs.
    if (take == frames) {
        rec.carryUs = elapsed - usedUs;
    } else {
        rec.carryUs = 0;
        rec.silentUs += elapsed - usedUs;
        rec.dryUs += elapsed - usedUs;
    }
    // Clamped to what is queued, because the rounded-up frame count can exceed it: 2 frames of 2
    // bytes against 3 queued bytes moves 3.
    const std::size_t bytes = std::size_t(std::min(take * f.blockAlign(), queued));
    rec.played.insert(rec.played.end(), rec.queued.begin(),
                      rec.queued.begin() + std::ptrdiff_t(bytes));
    rec.queued.erase(rec.queued.begin(), rec.queued.begin() + std::ptrdiff_t(bytes));
    rec.position += bytes;
}

} // namespace

std::chrono::microseconds FakeClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

// The waiters are notified after the lock is released, so a woken waiter can take it at once.
void FakeClock::advance(std::chrono::microseconds step) {
    {
        std::lock_guard lock(mutex_);
        now_ += step;
    }
    changed_.notify_all();
}

class FakeOutput : public AudioOutput {
public:
    FakeOutput(std::shared_ptr<FakeAudioBackend> backend, std::shared_ptr<FakeOutputRecord> rec)
        : backend_(std::move(backend)), rec_(std::move(rec)) {}
    ~FakeOutput() override { close(); }

    // Closing first bumps the generation if the output was open, which ends a write blocked on the
    // earlier stream. A failed open leaves the output closed.
    bool open(const PcmFormat& format) override {
        Lock lock(mutex());
        closeLocked();
        if (!backend_->hasOutput_ || backend_->openFails_ || !format.playable()) {
            error_ = "Невозможно открыть устройство вывода звука";
            return false;
        }
        rec_->format = format;
        rec_->open = true;
        ++rec_->opens;
        rec_->position = rec_->written = 0;
        rec_->lastUs = nowLocked();
        rec_->carryUs = 0;
        error_.clear();
        return true;
    }

    std::size_t write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        Lock lock(mutex());
        // reset, close or a reopen changes the generation, which makes this loop stop with the
        // bytes accepted so far.
        const std::uint64_t generation = rec_->generation;
        std::size_t done = 0;
        while (done < size) {
            // Plays out the time that passed while the call waited, so that room can appear.
            update();
            if (!rec_->open || rec_->generation != generation)
                break;
            if (backend_->outputLost_) {
                error_ = "Соединение со звуковым сервером потеряно";
                break;
            }
            // The min keeps room at 0 rather than wrapping when the queue holds more than
            // capacity, for example after setOutputBuffer shrinks the buffer.
            const std::size_t room = capacity() - std::min(capacity(), rec_->queued.size());
            if (room == 0) {
                // Releases the lock while waiting. After waking, the loop rechecks open,
                // generation and loss before it queues anything.
                backend_->clock().changed().wait(lock);
                continue;
            }
            const std::size_t n = std::min(room, size - done);
            // Volume is applied to a copy, so the caller's buffer is left unchanged.
            std::vector<std::uint8_t> scaled(bytes + done, bytes + done + n);
            applyVolume(scaled.data(), n, rec_->format, backend_->outputVolumeLeft(),
                        backend_->outputVolumeRight());
            rec_->queued.insert(rec_->queued.end(), scaled.begin(), scaled.end());
            rec_->written += n;
            done += n;
            // Wakes drain and waitUntil so they can see the new bytes.
            backend_->clock().changed().notify_all();
        }
        return done;
    }

    std::size_t writable() override {
        Lock lock(mutex());
        update();
        return rec_->open ? capacity() - std::min(capacity(), rec_->queued.size()) : 0;
    }

    std::uint64_t written() override {
        Lock lock(mutex());
        return rec_->written;
    }

    std::uint64_t position() override {
        Lock lock(mutex());
        update();
        return rec_->position;
    }

    // Returns once the queue has played out under the clock, or the output was closed, reset or
    // reopened. If the clock never advances, it waits indefinitely.
    void drain() override {
        Lock lock(mutex());
        const std::uint64_t generation = rec_->generation;
        for (;;) {
            update();
            if (!rec_->open || rec_->generation != generation || rec_->queued.empty())
                return;
            backend_->clock().changed().wait(lock);
        }
    }

    // update runs first, so time before the reset counts as played before the queue is discarded.
    void reset() override {
        {
            Lock lock(mutex());
            update();
            ++rec_->generation;
            ++rec_->resets;
            rec_->queued.clear();
            rec_->position = rec_->written = 0;
        }
        backend_->clock().changed().notify_all();
    }

    void close() override {
        {
            Lock lock(mutex());
            // The lost-server reason is recorded only when an open output is closed.
            if (backend_->outputLost_ && rec_->open)
                error_ = "Соединение со звуковым сервером потеряно";
            closeLocked();
        }
        backend_->clock().changed().notify_all();
    }

    bool isOpen() const override {
        Lock lock(mutex());
        return rec_->open;
    }

private:
    std::mutex& mutex() const { return backend_->clock().mutex(); }
    std::int64_t nowLocked() const { return backend_->clock().usLocked(); }
    // Bytes the output buffers. At 16000 Hz mono 16-bit with the 200 ms default, this is 32000 ×
    // 200 / 1000 = 6400 bytes. It is rounded down to whole frames and is at least one frame. The
    // max(1, …) guards a zero blockAlign before any open.
    std::size_t capacity() const {
        const auto& f = rec_->format;
        std::size_t bytes =
            std::size_t(std::int64_t(f.bytesPerSecond()) * backend_->buffer_.count() / 1000);
        bytes -= bytes % std::size_t(std::max(1, f.blockAlign()));
        return std::max(bytes, std::size_t(std::max(1, f.blockAlign())));
    }

    void update() { playUntil(*rec_, nowLocked()); }

    // The generation moves only when the output was open, so repeated closes do not count as new
    // streams.
    void closeLocked() {
        update();
        if (rec_->open)
            ++rec_->generation;
        rec_->open = false;
        rec_->queued.clear();
        rec_->position = rec_->written = 0;
    }

    std::shared_ptr<FakeAudioBackend> backend_;
    std::shared_ptr<FakeOutputRecord> rec_;
};

class FakeInput : public AudioInput {
public:
    FakeInput(std::shared_ptr<FakeAudioBackend> backend, std::shared_ptr<FakeInputRecord> rec)
        : backend_(std::move(backend)), rec_(std::move(rec)) {}
    ~FakeInput() override { close(); }

    bool open(const PcmFormat& format) override {
        Lock lock(mutex());
        if (!backend_->hasInput_ || backend_->openFails_ || !format.playable()) {
            error_ = "Невозможно открыть устройство записи звука";
            return false;
        }
        rec_->format = format;
        rec_->open = true;
        rec_->stopped = false;
        rec_->position = 0;
        rec_->openedUs = nowLocked();
        error_.clear();
        return true;
    }

    // Delivers only what the clock says the microphone has captured since open. Bytes come from
    // the backend's feedInput queue, which all inputs share, and are zero once it is empty. The
    // call blocks for more time unless the input is stopped or closed.
    std::size_t read(void* data, std::size_t size) override {
        auto* bytes = static_cast<std::uint8_t*>(data);
        Lock lock(mutex());
        std::size_t done = 0;
        while (done < size && rec_->open) {
            const std::size_t n = std::min(size - done, captured() - std::size_t(rec_->position));
            for (std::size_t i = 0; i < n; ++i) {
                auto& source = backend_->input_;
                bytes[done + i] = source.empty() ? 0 : source.front();
                if (!source.empty())
                    source.pop_front();
            }
            done += n;
            rec_->position += n;
            // After stop, a read returns whatever is already captured instead of waiting.
            if (done == size || rec_->stopped)
                break;
            backend_->clock().changed().wait(lock);
        }
        return done;
    }

    std::uint64_t position() override {
        Lock lock(mutex());
        return rec_->position;
    }

    void stop() override {
        {
            Lock lock(mutex());
            rec_->stopped = true;
        }
        backend_->clock().changed().notify_all();
    }

    void close() override {
        {
            Lock lock(mutex());
            rec_->open = false;
        }
        backend_->clock().changed().notify_all();
    }

    bool isOpen() const override {
        Lock lock(mutex());
        return rec_->open;
    }

private:
    std::mutex& mutex() const { return backend_->clock().mutex(); }
    std::int64_t nowLocked() const { return backend_->clock().usLocked(); }
    // Whole frames the microphone has delivered since open.
    std::size_t captured() const {
        const auto& f = rec_->format;
        // Example: 1000 µs after open at 16000 Hz mono 16-bit gives 16 frames, which is 32 bytes.
        const std::int64_t frames = (nowLocked() - rec_->openedUs) * f.sampleRate / kMicro;
        return std::size_t(frames * f.blockAlign());
    }

    std::shared_ptr<FakeAudioBackend> backend_;
    std::shared_ptr<FakeInputRecord> rec_;
};

FakeAudioBackend::FakeAudioBackend(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}

bool FakeAudioBackend::hasOutputDevice() {
    std::lock_guard lock(clock_->mutex());
    return hasOutput_;
}

bool FakeAudioBackend::hasInputDevice() {
    std::lock_guard lock(clock_->mutex());
    return hasInput_;
}

std::unique_ptr<AudioOutput> FakeAudioBackend::createOutput() {
    auto rec = std::make_shared<FakeOutputRecord>();
    {
        std::lock_guard lock(clock_->mutex());
        outputs_.push_back(rec);
    }
    // shared_from_this needs the backend to be owned by a shared_ptr. Each device holds that
    // pointer, so the backend outlives its devices.
    return std::make_unique<FakeOutput>(shared_from_this(), rec);
}

std::unique_ptr<AudioInput> FakeAudioBackend::createInput() {
    auto rec = std::make_shared<FakeInputRecord>();
    {
        std::lock_guard lock(clock_->mutex());
        inputs_.push_back(rec);
    }
    return std::make_unique<FakeInput>(shared_from_this(), rec);
}

bool FakeAudioBackend::deviceOutputVolume(int& left, int& right) {
    std::lock_guard lock(clock_->mutex());
    if (!hasOutput_)
        return false;
    left = deviceVolumeLeft_;
    right = deviceVolumeRight_;
    return true;
}

void FakeAudioBackend::setDeviceOutputVolume(int left, int right) {
    std::lock_guard lock(clock_->mutex());
    deviceVolumeLeft_ = left;
    deviceVolumeRight_ = right;
}

void FakeAudioBackend::setDevices(bool output, bool input) {
    std::lock_guard lock(clock_->mutex());
    hasOutput_ = output;
    hasInput_ = input;
}

void FakeAudioBackend::setOpenFails(bool fails) {
    std::lock_guard lock(clock_->mutex());
    openFails_ = fails;
}

void FakeAudioBackend::setOutputLost(bool lost) {
    std::lock_guard lock(clock_->mutex());
    outputLost_ = lost;
}

void FakeAudioBackend::setOutputBuffer(std::chrono::milliseconds buffer) {
    std::lock_guard lock(clock_->mutex());
    buffer_ = buffer;
}

void FakeAudioBackend::feedInput(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(clock_->mutex());
    input_.insert(input_.end(), bytes.begin(), bytes.end());
}

std::vector<std::shared_ptr<FakeOutputRecord>> FakeAudioBackend::outputs() const {
    std::lock_guard lock(clock_->mutex());
    return outputs_;
}

std::vector<std::shared_ptr<FakeInputRecord>> FakeAudioBackend::inputs() const {
    std::lock_guard lock(clock_->mutex());
    return inputs_;
}

std::shared_ptr<FakeOutputRecord> FakeAudioBackend::lastOutput() const {
    std::lock_guard lock(clock_->mutex());
    return outputs_.empty() ? nullptr : outputs_.back();
}

// Called with the clock's mutex held. Records of closed outputs are left as they are.
void FakeAudioBackend::playAllLocked() const {
    for (auto& rec : outputs_)
        playUntil(*rec, clock_->usLocked());
}

// Plays every output up to the clock first, so the copy matches what the device would report now.
FakeOutputRecord FakeAudioBackend::snapshot(const FakeOutputRecord& record) const {
    std::lock_guard lock(clock_->mutex());
    playAllLocked();
    return record;
}

FakeInputRecord FakeAudioBackend::snapshotInput(const FakeInputRecord& record) const {
    std::lock_guard lock(clock_->mutex());
    return record;
}

// The deadline is in real time, not clock time. The 5 ms wait_for lets the loop re-check `ready`
// and the deadline even when no notification comes, and each wake brings the records up to the
// clock again.
bool FakeAudioBackend::waitUntil(const std::function<bool()>& ready,
                                 std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    Lock lock(clock_->mutex());
    playAllLocked();
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        clock_->changed().wait_for(lock, std::chrono::milliseconds(5));
        playAllLocked();
    }
    return true;
}

} // namespace zelan::audio
