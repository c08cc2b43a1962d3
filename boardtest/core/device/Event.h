#pragma once
// A waitable event named by a 32-bit handle, so that handles can travel inside the
// driver's control blocks and be signalled by whoever received them.
#include <atomic>
#include <cstdint>

namespace zelan::boardtest {

constexpr std::uint32_t kWaitObject0 = 0;
constexpr std::uint32_t kWaitTimeout = 0x102;
constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;
constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

// Signals the event of that handle; false when no such event exists.
bool SetEventHandle(std::int32_t handle);
// Waits for the event of that handle; kWaitFailed when no such event exists.
std::uint32_t WaitEventHandle(std::int32_t handle, std::uint32_t timeoutMs);

class CEvent {
public:
    CEvent() = default;
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Auto-reset, initially not signalled: one Set wakes one Wait.
    bool Create();
    int Set();
    std::uint32_t Wait(std::uint32_t timeoutMs);
    void Close();
    std::int32_t Handle() const { return handle_.load(); }

private:
    std::atomic<std::int32_t> handle_{-1};
};

} // namespace zelan::boardtest
