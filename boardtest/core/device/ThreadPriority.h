#pragma once
// The board test program's time-critical threads (the transport's work thread, the
// receive, transmit and console threads) ask for the highest real-time priority. Linux
// grants it only to a process allowed to (root or CAP_SYS_NICE); otherwise the thread
// keeps the normal priority and the call says so.

namespace zelan::boardtest {

// True when the calling thread now runs at the highest real-time priority.
bool RaiseThreadPriority();

} // namespace zelan::boardtest
