#include "subscribers/ConfirmMethodManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace zelan;

// The worker matches numbers while the settings window replaces the patterns: every
// answer comes from one whole list, old or new.
TEST(ConfirmMethodManagerThreads, MatchWhileReplacing) {
    TConfirmMethodManager m;
    m.SetDefaultMethod(0);
    m.SetPatterns({{"^8", 1}});
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread worker([&] {
        while (!stop.load()) {
            const int method = m.MethodForNumber("8123");
            if (method != 1 && method != 2)
                wrong.fetch_add(1);
        }
    });
    for (int i = 0; i < 500; ++i) {
        m.SetPatterns({{"^8", 1 + i % 2}, {"([", 3}});
        (void)m.ConfirmTypeText(i % 4);
    }
    stop = true;
    worker.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Numbers matched on several threads at once: a pattern past the step limit is told
// once, not once per thread.
TEST(ConfirmMethodManagerThreads, StepLimitToldOnceAcrossThreads) {
    TConfirmMethodManager m;
    std::atomic<int> told{0};
    m.OnBadPattern = [&](const std::string&, const std::string&) { told.fetch_add(1); };
    m.SetDefaultMethod(3);
    m.SetPatterns({{"(1+)+2|1", 1}});
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(m.MethodForNumber(std::string(40, '1')), 3);
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(told.load(), 1);
}
