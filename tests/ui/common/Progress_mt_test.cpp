// Work handed to a thread of its own under the progress window: what it tells and
// what it leaves are taken by the window thread without a race.
#include "UiTestSupport.h"
#include "common/Progress.h"

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zelan;

namespace {

[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

} // namespace

// The work tells its position many times while the window thread shows it and runs
// its timers; what the work made is the caller's once the call returns.
TEST(ProgressThreadsTest, ToldProgressAndTheWorksResultsCrossWithoutARace) {
    int ticks = 0, lastShown = -1;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (TProgress* p = Progress())
            lastShown = p->gauge()->value();
    });
    timer.start(2);
    std::vector<int> made;
    std::atomic<bool> windowRan{false};
    QTimer::singleShot(0, [&windowRan] { windowRan = true; });
    RunWithProgress("start", [&](const ProgressReport& report) {
        for (int i = 0; i < 200000; ++i) {
            made.push_back(i);
            if (i % 100 == 0)
                report(i, 200000, i % 2000 ? std::string() : "step " + std::to_string(i));
        }
        // The window thread has taken its events at least once before the work ends.
        for (int spins = 0; !windowRan && spins < 30000; ++spins)
            QThread::msleep(1);
        report(0, 0, "");
    });
    EXPECT_TRUE(windowRan);
    EXPECT_GT(ticks, 0);
    EXPECT_LE(lastShown, 200000);
    ASSERT_EQ(made.size(), 200000u);
    EXPECT_EQ(made.back(), 199999);
    EXPECT_EQ(Progress(), nullptr);
    EXPECT_THROW(RunWithBusyProgress("save", [] { throw std::runtime_error("disk"); }),
                 std::runtime_error);
    EXPECT_EQ(Progress(), nullptr);
}
