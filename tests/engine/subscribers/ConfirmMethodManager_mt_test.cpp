#include "subscribers/ConfirmMethodManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
