#include "media/WaveOutQueue.h"

#include <algorithm>

namespace zelan {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(10);
constexpr auto kLongestSleep = std::chrono::milliseconds(250);

} // namespace

TWaveOutQueue::TWaveOutQueue(std::shared_ptr<audio::AudioBackend> backend)
    : backend_(std::move(backend)) {}

TWaveOutQueue::~TWaveOutQueue() {
    Close();
}

bool TWaveOutQueue::Open(const audio::PcmFormat& format, std::function<void()> onDone) {
    Close();
    auto output = backend_->createOutput();
    if (!output->open(format)) {
        error_ = output->errorText();
        return false;
    }
    output_ = std::move(output);
    onDone_ = std::move(onDone);
    // Written in pieces of 20 ms: completions are seen while a long block is on its way.
    piece_ =
        std::size_t(std::max(format.blockAlign(), format.bytesPerSecond() / 50 /
                                                      format.blockAlign() * format.blockAlign()));
    stop_ = false;
    thread_ = std::thread(&TWaveOutQueue::pump, this);
    return true;
}

bool TWaveOutQueue::Write(TWaveHeader* header) {
    if (!output_)
        return false;
    {
        std::lock_guard lock(mutex_);
        header->flags = (header->flags & ~WHDR_DONE) | WHDR_INQUEUE;
        waiting_.push_back(header);
    }
    wake_.notify_all();
    return true;
}

void TWaveOutQueue::finish(TWaveHeader* h) {
    h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
}

void TWaveOutQueue::Reset() {
    if (!output_)
        return;
    bool returned;
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        // (a block being written is handed back by the pump before the wait below ends)
        returned = !waiting_.empty() || !playing_.empty() || busy_;
        dropAllLocked();
    }
    output_->reset(); // ends a write that waits for room
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return !busy_; });
    lock.unlock();
    output_->reset(); // drops a piece that slipped in meanwhile
    // Blocks a reset hands back are done, and their owner hears of it as of any other.
    if (returned && onDone_)
        onDone_();
}

std::uint64_t TWaveOutQueue::Position() {
    return output_ ? output_->position() : 0;
}

int TWaveOutQueue::Close() {
    if (!output_)
        return kNotOpen;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        ++generation_;
    }
    wake_.notify_all();
    output_->close(); // ends a write that waits for room, and any later one
    if (thread_.joinable())
        thread_.join();
    // What the device said while it played (the pump thread has ended).
    const std::string failure = output_->errorText();
    output_.reset();
    std::lock_guard lock(mutex_);
    dropAllLocked();
    busy_ = false;
    if (failure.empty())
        return 0;
    error_ = failure;
    return kDeviceFailed;
}

void TWaveOutQueue::dropAllLocked() {
    for (auto* h : waiting_)
        finish(h);
    for (auto& e : playing_)
        finish(e.header);
    waiting_.clear();
    playing_.clear();
}

bool TWaveOutQueue::completeLocked(std::uint64_t position) {
    bool any = false;
    while (!playing_.empty() && playing_.front().end <= position) {
        finish(playing_.front().header);
        playing_.pop_front();
        any = true;
    }
    return any;
}

void TWaveOutQueue::pump() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (waiting_.empty()) {
            if (playing_.empty()) {
                wake_.wait(lock);
            } else {
                // Asleep until the oldest block should have played: a few looks a second
                // rather than a hundred.
                const std::uint64_t left =
                    playing_.front().end - std::min(playing_.front().end, seen_);
                auto due =
                    std::chrono::milliseconds(left * 1000 / std::max<std::uint64_t>(1, rate_));
                wake_.wait_for(lock, std::clamp(due, kPoll, kLongestSleep));
            }
        }
        if (stop_)
            break;
        lock.unlock();
        std::uint64_t position = output_->position();
        lock.lock();
        seen_ = position;
        bool done = completeLocked(position);
        if (!waiting_.empty()) {
            TWaveHeader* h = waiting_.front();
            waiting_.pop_front();
            const std::uint64_t generation = generation_;
            busy_ = true;
            lock.unlock();
            if (done && onDone_)
                onDone_();
            done = false;
            std::uint32_t at = 0;
            while (at < h->length) {
                {
                    std::lock_guard check(mutex_);
                    if (generation_ != generation || stop_)
                        break;
                }
                const std::size_t n = std::min<std::size_t>(piece_, h->length - at);
                const std::size_t put = output_->write(h->data + at, n);
                at += std::uint32_t(put);
                if (put < n)
                    break;
                position = output_->position();
                bool early;
                {
                    std::lock_guard check(mutex_);
                    early = completeLocked(position);
                }
                if (early && onDone_)
                    onDone_();
            }
            const std::uint64_t end = output_->written();
            lock.lock();
            busy_ = false;
            if (generation_ == generation)
                playing_.push_back({h, end});
            else
                finish(h); // dropped by a reset or close while it was written
            wake_.notify_all();
            continue;
        }
        if (done && onDone_) {
            lock.unlock();
            onDone_();
            lock.lock();
        }
    }
}

} // namespace zelan
