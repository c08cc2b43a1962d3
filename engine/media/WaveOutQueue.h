#pragma once
// Blocks queued on a sound output the way the player hands them on: a block is written
// whole in the background, and marked done once the device has played it (tracked by
// byte position), with a call-back each time one completes.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AudioDevice.h"

namespace zelan {

enum : std::uint32_t { WHDR_DONE = 0x01, WHDR_PREPARED = 0x02, WHDR_INQUEUE = 0x10 };

struct TWaveHeader {
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::atomic<std::uint32_t> flags{0};
};

class TWaveOutQueue {
public:
    explicit TWaveOutQueue(std::shared_ptr<audio::AudioBackend> backend);
    ~TWaveOutQueue();
    TWaveOutQueue(const TWaveOutQueue&) = delete;
    TWaveOutQueue& operator=(const TWaveOutQueue&) = delete;

    // Opens the device; onDone runs on the queue's thread after each completed block,
    // and on the caller's after a reset that handed blocks back.
    bool Open(const audio::PcmFormat& format, std::function<void()> onDone);
    // Queues a block: done cleared, in-queue set. False when the device is not open.
    bool Write(TWaveHeader* header);
    // Drops every queued block (each marked done, as played, and onDone told) and the
    // position.
    void Reset();
    // Bytes played since open or the last reset.
    std::uint64_t Position();
    // Closes the device: 0; kNotOpen when there was none; kDeviceFailed, with
    // ErrorText(), when the device had failed while it played.
    enum : int { kNotOpen = 5, kDeviceFailed = 1 };
    int Close();
    bool IsOpen() const { return output_ != nullptr; }
    std::string ErrorText() const { return error_; }

private:
    struct Entry {
        TWaveHeader* header;
        std::uint64_t end; // device byte count at which it has played
    };
    void pump();
    // Marks the blocks played so far done; true when any was.
    bool completeLocked(std::uint64_t position);
    void finish(TWaveHeader* h);
    // Every block queued or playing marked done and forgotten.
    void dropAllLocked();

    std::shared_ptr<audio::AudioBackend> backend_;
    std::unique_ptr<audio::AudioOutput> output_;
    std::function<void()> onDone_;
    std::string error_;
    std::size_t piece_ = 0;
    std::uint64_t rate_ = 1; // bytes a second
    std::uint64_t seen_ = 0; // the position the pump saw last

    std::mutex mutex_; // the two queues, busy_ and generation_
    std::condition_variable wake_;
    std::deque<TWaveHeader*> waiting_; // not yet on the device
    std::deque<Entry> playing_;        // written, not yet played
    bool busy_ = false;                // the pump is writing a block
    std::uint64_t generation_ = 0;     // bumped by Reset: a block being written is dropped
    bool stop_ = false;
    std::thread thread_;
};

} // namespace zelan
