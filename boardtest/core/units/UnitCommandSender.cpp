/*
 * Runs one worker thread that takes posted unit commands from a queue under one mutex and passes
 * them to the send function, one at a time in posting order. Start replaces any running worker,
 * and Stop clears the queue and joins the thread.
 */
#include "UnitCommandSender.h"

namespace zelan::boardtest {

void TUnitCommandSender::Start(SendFn send) {
    // Joins any earlier thread before send_ is replaced under it.
    Stop();
    send_ = std::move(send);
    {
        std::lock_guard lock(mutex_);
        running_ = true;
        queue_.clear();
    }
    // The thread starts after running_ is set, so its first wait does not end at once.
    thread_ = std::thread([this] { Execute(); });
}

void TUnitCommandSender::Stop() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        queue_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool TUnitCommandSender::Post(const Command& command) {
    {
        std::lock_guard lock(mutex_);
        if (!running_)
            return false;
        queue_.push_back(command);
    }
    wake_.notify_one();
    return true;
}

std::size_t TUnitCommandSender::Pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void TUnitCommandSender::Execute() {
    for (;;) {
        Command c;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !running_ || !queue_.empty(); });
            // Stop wins over pending commands: once running_ is false, the queue is left.
            if (!running_)
                return;
            c = queue_.front();
            queue_.pop_front();
        }
        // Called outside the lock, so Post never waits on a slow send.
        send_(c);
    }
}

} // namespace zelan::boardtest
