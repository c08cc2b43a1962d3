// Two threads write the event log across its halving: every line stays whole.
#include "logs/EventLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Paths.h"

using namespace zelan;

TEST(EventLogThreads, TwoWritersAcrossHalving) {
    char tmpl[] = "/tmp/zelan_eventlog_mt_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    setProgramDirectory(dir);
    setSysLogFileName("mt.log");

    // 2 × 1500 lines of 100 bytes make 300 000 bytes written, which forces several halvings.
    constexpr int kLines = 1500; // 2 x 1500 x 100 bytes: several halvings
    auto writer = [](char tag) {
        for (int i = 0; i < kLines; ++i) {
            std::string text(1, tag);
            text += std::to_string(i);
            // Padding the text to 53 characters makes each line exactly 100 bytes: 46 fixed bytes,
            // the text and the closing CR.
            text.resize(100 - 47, tag);
            WriteLog(text, 3);
            if (i % 100 == 0) {
                // Changing the user name from both threads also runs while the other thread is
                // writing lines.
                setLogUserName(tag == 'A' ? "alpha" : "beta"); // shared global, under its lock
            }
        }
    };
    std::thread a(writer, 'A');
    std::thread b(writer, 'B');
    a.join();
    b.join();

    const std::string bytes = paths::readFile(dir + "/mt.log").value_or("");
    ASSERT_FALSE(bytes.empty());
    EXPECT_LE(bytes.size(), kEventLogLimit);
    // A torn or interleaved line would break the 100-byte grid that the checks below walk.
    ASSERT_EQ(bytes.size() % 100, 0u) << "only whole 100-byte lines";
    for (std::size_t pos = 0; pos < bytes.size(); pos += 100) {
        // Each line must end with CR at byte 99 and have the date's first dot at byte 2, so each
        // one starts where a line should.
        EXPECT_EQ(bytes[pos + 99], '\r') << "line at " << pos;
        EXPECT_EQ(bytes.substr(pos + 2, 1), ".") << "line at " << pos;
    }
    // Global settings are put back so later tests in the same binary find the defaults.
    setProgramDirectory("");
    setSysLogFileName("ZelanSys.log");
    std::filesystem::remove_all(dir);
}
