#pragma once
// Runs one console job at a time on the window's timer: the job suspends at every wait
// (a condition with a time-out, or a plain delay) and Tick resumes it once the wait is
// over, timed out or stopped. Nothing spins or re-enters an event loop, and the stop
// (the operator's, or the run's stop flag) is answered at the next tick.
#include <atomic>
#include <coroutine>
#include <cstdint>
#include <functional>

#include "PultTask.h"

namespace zelan::boardtest {

class TPultScheduler {
public:
    enum class Wait { Done, TimedOut, Stopped };
    struct Hooks {
        std::function<std::uint64_t()> nowMs; // the clock of every wait
        std::function<bool()> stopFlag;       // the run's stop flag
    };

    // A wait: over when `done` holds (a plain delay has none), on its time-out, or when
    // the job is stopped.
    struct Until {
        TPultScheduler* s;
        std::function<bool()> done;
        std::uint64_t timeoutMs;
        bool await_ready();
        void await_suspend(std::coroutine_handle<> h);
        Wait await_resume() const { return s->lastWait_; }
    };

    explicit TPultScheduler(Hooks hooks) : hooks_(std::move(hooks)) {}
    ~TPultScheduler();
    TPultScheduler(const TPultScheduler&) = delete;
    TPultScheduler& operator=(const TPultScheduler&) = delete;

    Until WaitFor(std::function<bool()> done, std::uint64_t timeoutMs) {
        return Until{this, std::move(done), timeoutMs};
    }
    Until Delay(std::uint64_t ms) { return Until{this, nullptr, ms}; }

    // Starts `job` and runs it to its first wait; false while another job runs.
    bool Start(TPultTask job);
    // The window's timer. Safe to call from inside itself: a nested call returns at once.
    void Tick();
    void Stop() { stopRequested_ = true; }
    bool StopNow() const;
    // Ends the job without resuming it (the caller cleans up after it).
    void Drop();
    bool Busy() const { return root_.Get() != nullptr; }
    bool InTick() const { return inTick_; }
    std::uint64_t Now() const { return hooks_.nowMs ? hooks_.nowMs() : 0; }

private:
    Hooks hooks_;
    TPultTask root_;
    std::coroutine_handle<> waiting_;
    std::function<bool()> waitDone_;
    std::uint64_t deadline_ = 0;
    Wait lastWait_ = Wait::Done;
    bool inTick_ = false;
    std::atomic<bool> stopRequested_{false};
};

} // namespace zelan::boardtest
