#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "InstanceLock.h"

using namespace zelan;

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstEnds) {
    const std::string name = "zelan-test-" + std::to_string(getpid());
    {
        auto first = std::make_unique<InstanceLock>(name);
        ASSERT_TRUE(first->acquired());
        // flock locks belong to the open file: another process is refused.
        const pid_t child = fork();
        if (child == 0) {
            InstanceLock second(name);
            _exit(second.acquired() ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        first.reset();
        InstanceLock third(name);
        EXPECT_TRUE(third.acquired());
    }
    unlink(InstanceLock::lockPath(name).c_str());
}
