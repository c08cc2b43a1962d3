/*
 * Switches the calling thread to SCHED_FIFO at that policy's highest priority and reports whether
 * it took effect.
 */
#include "ThreadPriority.h"

#include <pthread.h>
#include <sched.h>

namespace zelan::boardtest {

bool RaiseThreadPriority() {
    sched_param p{};
    p.sched_priority = sched_get_priority_max(SCHED_FIFO);
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
}

} // namespace zelan::boardtest
