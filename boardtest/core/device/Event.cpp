/*
 * Keeps every created event in one process-wide table keyed by an integer handle, each entry
 * holding a mutex, a condition variable and a signalled flag. Create registers a fresh entry, Set
 * marks it signalled and wakes one waiter, Wait blocks until it is signalled, and Close removes
 * it. Lookups copy the shared pointer under the table lock, so a waiter keeps its entry alive even
 * when Close erases it meanwhile.
 */
#include "Event.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace zelan::boardtest {

namespace {

struct EventObject {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
};

struct EventTable {
    std::mutex mutex;
    std::map<std::int32_t, std::shared_ptr<EventObject>> events;
    std::int32_t next = 0x100;
};

// Never destroyed: global events close after every function-local static is gone.
EventTable& table() {
    static EventTable* t = new EventTable;
    return *t;
}

std::shared_ptr<EventObject> find(std::int32_t handle) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.events.find(handle);
    return it == t.events.end() ? nullptr : it->second;
}

} // namespace

bool SetEventHandle(std::int32_t handle) {
    auto ev = find(handle);
    if (!ev)
        return false;
    {
        std::lock_guard lock(ev->mutex);
        ev->signalled = true;
    }
    ev->cv.notify_one();
    return true;
}

std::uint32_t WaitEventHandle(std::int32_t handle, std::uint32_t timeoutMs) {
    auto ev = find(handle);
    if (!ev)
        return kWaitFailed;
    std::unique_lock lock(ev->mutex);
    auto ready = [&] { return ev->signalled; };
    if (timeoutMs == kInfinite) {
        ev->cv.wait(lock, ready);
    } else if (!ev->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return kWaitTimeout;
    }
    // Clearing the flag makes the event auto-reset: a second Wait blocks until the next Set.
    ev->signalled = false;
    return kWaitObject0;
}

CEvent::~CEvent() {
    Close();
}

bool CEvent::Create() {
    Close();
    auto& t = table();
    std::lock_guard lock(t.mutex);
    std::int32_t h = t.next++;
    // Keeps new handles at 0x100 or above, away from -1, which means no event.
    if (t.next < 0x100)
        t.next = 0x100;
    t.events[h] = std::make_shared<EventObject>();
    handle_ = h;
    return true;
}

int CEvent::Set() {
    std::int32_t h = handle_.load();
    if (h == -1)
        return 0;
    return SetEventHandle(h) ? 1 : 0;
}

std::uint32_t CEvent::Wait(std::uint32_t timeoutMs) {
    return WaitEventHandle(handle_.load(), timeoutMs);
}

void CEvent::Close() {
    std::int32_t h = handle_.exchange(-1);
    if (h == -1)
        return;
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.events.erase(h);
}

} // namespace zelan::boardtest
