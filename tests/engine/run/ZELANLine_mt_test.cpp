// The run's worker changes a line's call fields while the window thread changes its
// settings and shows its state.
#include "run/ZELANLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace zelan;

namespace {

// Both threads reach this view (ShowState from each, ShowNumber through Dial), so every counter
// change takes the view's own mutex, and the final check reads under the same lock.
struct CountingView : TLineRowView {
    std::mutex m;
    int states = 0, numbers = 0;
    void ShowState(const TLineStateLook&) override {
        std::lock_guard lock(m);
        ++states;
    }
    void ShowNumber(const std::string&) override {
        std::lock_guard lock(m);
        ++numbers;
    }
    void ShowName(const std::string&) override {}
    void SetCallControlsVisible(bool) override {}
};

} // namespace

TEST(ZELANLineThreads, WorkerAndWindowShareALine) {
    TZELANLine line(0, 0);
    CountingView view;
    line.SetView(&view);
    constexpr int kRounds = 2000;
    std::atomic<bool> go{false};

    // The worker spins until go is set so that its loop and the window loop below overlap as much
    // as possible.
    std::thread worker([&] {
        while (!go.load()) {
        }
        for (int i = 0; i < kRounds; ++i) {
            auto s = std::make_shared<TUserListItem>();
            s->TLF = std::to_string(1000 + i);
            line.SetSubscriber(s);
            line.State = i % 18;
            line.Result = i % 16;
            line.Flag = std::uint8_t(i);
            line.ShowState();
            // Dial runs for i = 0, 50, …, 1950, 40 times in all, each with a subscriber set, which
            // gives the expected kRounds / 50 number calls.
            if (i % 50 == 0) {
                line.Dial();
            }
            line.SetSubscriber(nullptr);
        }
    });
    go = true;
    for (int i = 0; i < kRounds; ++i) {
        TLineSettings s = line.Settings();
        s.Prefix1 = i % 10;
        s.Enabled = i % 2;
        line.SetSettings(s);
        line.ShowState();
        (void)line.Subscriber();
    }
    worker.join();
    line.SetView(nullptr);
    std::lock_guard lock(view.m);
    // Each thread calls ShowState once a round and every code 0 to 17 is expected to reach the
    // view, so 2 × 2000 = 4000 state calls.
    EXPECT_EQ(view.states, 2 * kRounds);
    EXPECT_EQ(view.numbers, kRounds / 50);
}
