/*
 * Suspends and resumes console jobs. An Until awaiter either completes at once or parks its
 * coroutine handle, condition and deadline in the scheduler, and Tick resumes that handle once the
 * wait ends.
 */
#include "PultScheduler.h"

namespace zelan::boardtest {

bool TPultScheduler::Until::await_ready() {
    // Stop is checked before the condition, so a stopped job sees Stopped even when its condition
    // holds.
    if (s->StopNow()) {
        s->lastWait_ = Wait::Stopped;
        return true;
    }
    if (done && done()) {
        s->lastWait_ = Wait::Done;
        return true;
    }
    return false;
}

void TPultScheduler::Until::await_suspend(std::coroutine_handle<> h) {
    s->waiting_ = h;
    s->waitDone_ = std::move(done);
    s->deadline_ = s->Now() + timeoutMs;
}

TPultScheduler::~TPultScheduler() {
    Drop();
}

bool TPultScheduler::StopNow() const {
    return stopRequested_.load() || (hooks_.stopFlag && hooks_.stopFlag());
}

bool TPultScheduler::Start(TPultTask job) {
    if (Busy())
        return false;
    stopRequested_ = false;
    root_ = std::move(job);
    waiting_ = {};
    waitDone_ = nullptr;
    Tick();
    return true;
}

void TPultScheduler::Tick() {
    if (inTick_ || !root_.Get())
        return;
    inTick_ = true;
    // With no parked wait, the root itself is resumed, as on the first run from Start.
    std::coroutine_handle<> next = waiting_ ? waiting_ : root_.Get();
    if (waiting_) {
        if (StopNow())
            lastWait_ = Wait::Stopped;
        else if (waitDone_ && waitDone_())
            lastWait_ = Wait::Done;
        else if (Now() >= deadline_)
            lastWait_ = waitDone_ ? Wait::TimedOut : Wait::Done;
        else
            next = {}; // still waiting
    }
    if (next) {
        waiting_ = {};
        waitDone_ = nullptr;
        next.resume();
        if (root_.Done())
            root_ = TPultTask();
    }
    inTick_ = false;
}

void TPultScheduler::Drop() {
    waiting_ = {};
    waitDone_ = nullptr;
    root_ = TPultTask();
}

} // namespace zelan::boardtest
