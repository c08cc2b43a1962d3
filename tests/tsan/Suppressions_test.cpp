// Runs the race probe under ThreadSanitizer with the project's suppressions: a race of
// ours between a worker and a slot run by Qt's event loop must be reported, and Qt's
// own hand-over of a queued signal's argument is reported until it is annotated.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct ProbeRun {
    int exitCode = -1;
    std::string output;
};

ProbeRun probe(const std::string& mode, const std::string& suppressions) {
    // Qt's own event dispatcher: glib's, the default, wakes the window thread through a
    // descriptor the sanitizer sees, which hides Qt's hand-over only by chance.
    const std::string command =
        "TSAN_OPTIONS='halt_on_error=1 exitcode=66 suppressions=" + suppressions +
        "' QT_NO_GLIB=1 QT_QPA_PLATFORM=offscreen " + ZELAN_TSAN_PROBE + " " + mode + " 2>&1";
    ProbeRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        run.output += buffer.data();
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

TEST(TsanSuppressions, ARaceBetweenAWorkerAndASlotIsReported) {
    // The race may need more than one try to be seen: the slot must run while the
    // worker still writes.
    ProbeRun run;
    for (int attempt = 0; attempt < 5 && run.exitCode != 66; ++attempt)
        run = probe("race", ZELAN_TSAN_SUPPRESSIONS);
    EXPECT_EQ(run.exitCode, 66) << run.output;
    EXPECT_NE(run.output.find("WARNING: ThreadSanitizer: data race"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("readInSlot"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("writeInWorker"), std::string::npos) << run.output;
}

TEST(TsanSuppressions, QtsHandOverOfASignalArgumentIsReportedUnlessAnnotated) {
    // Without the annotation the sanitizer cannot see Qt's lock between the copy the
    // worker makes and the slot's reads; nothing in the suppressions hides that.
    const ProbeRun plain = probe("plain", ZELAN_TSAN_SUPPRESSIONS);
    EXPECT_EQ(plain.exitCode, 66) << plain.output;
    EXPECT_NE(plain.output.find("WARNING: ThreadSanitizer: data race"), std::string::npos)
        << plain.output;

    const ProbeRun annotated = probe("handover", ZELAN_TSAN_SUPPRESSIONS);
    EXPECT_EQ(annotated.exitCode, 0) << annotated.output;
    EXPECT_EQ(annotated.output.find("ThreadSanitizer"), std::string::npos) << annotated.output;
    EXPECT_NE(annotated.output.find("seen 2000"), std::string::npos) << annotated.output;
}

TEST(TsanSuppressions, ARaceOfOursOnLibpulsesThreadIsReportedItsOwnAccessesAreNot) {
    // Our callback on libpulse's threaded main loop writes, the main thread reads.
    ProbeRun run;
    for (int attempt = 0; attempt < 5 && run.exitCode != 66; ++attempt)
        run = probe("pulse", ZELAN_TSAN_SUPPRESSIONS);
    EXPECT_EQ(run.exitCode, 66) << run.output;
    EXPECT_NE(run.output.find("readInMain"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("writeOnPulseLoop"), std::string::npos) << run.output;

    // The same under a mutex of ours: libpulse's own accesses are not reported.
    const ProbeRun locked = probe("pulselock", ZELAN_TSAN_SUPPRESSIONS);
    EXPECT_EQ(locked.exitCode, 0) << locked.output;
    EXPECT_EQ(locked.output.find("ThreadSanitizer"), std::string::npos) << locked.output;
    EXPECT_NE(locked.output.find("pulse ran"), std::string::npos) << locked.output;
}
