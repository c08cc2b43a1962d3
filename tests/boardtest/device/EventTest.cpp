/*
 * Checks the event wrapper: a new event is unsignalled, and one Set releases exactly one
 * zero-timeout Wait. Without a handle, Handle is -1, Set returns 0 and Wait fails. SetEventHandle
 * on a live handle wakes a waiter blocked on another thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "device/Event.h"

using namespace zelan::boardtest;

TEST(CEvent, StartsNotSignalledAndResetsAutomatically) {
    CEvent ev;
    ASSERT_TRUE(ev.Create());
    EXPECT_EQ(ev.Wait(0), kWaitTimeout) << "a new event is not signalled";
    EXPECT_EQ(ev.Set(), 1);
    EXPECT_EQ(ev.Wait(0), kWaitObject0);
    EXPECT_EQ(ev.Wait(0), kWaitTimeout) << "one Set wakes one Wait";
}

TEST(CEvent, WithoutHandle) {
    CEvent ev;
    EXPECT_EQ(ev.Handle(), -1);
    EXPECT_EQ(ev.Set(), 0);
    EXPECT_EQ(ev.Wait(0), kWaitFailed);
    ev.Create();
    ev.Close();
    EXPECT_EQ(ev.Handle(), -1);
    EXPECT_FALSE(SetEventHandle(12345678));
}

TEST(CEvent, WakesAWaiterOnAnotherThread) {
    CEvent ev;
    ev.Create();
    std::uint32_t got = 1;
    std::thread waiter([&] { got = ev.Wait(kInfinite); });
    EXPECT_TRUE(SetEventHandle(ev.Handle()));
    waiter.join();
    EXPECT_EQ(got, kWaitObject0);
}
