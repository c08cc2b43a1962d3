// A session on the simulated boards: start the line driver, seize every line, dial
// a few numbers and print each line's state as it changes.
//   zelan-demo [simulator-file]
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_control.h"
#include "zelan.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The reference point for the seconds printed before every message, taken at static
// initialisation.
const Clock::time_point t0 = Clock::now();
std::mutex outMutex; // the result callback prints from the driver's thread

// The lock covers the time prefix, the message and the newline, so lines from main and from the
// callback do not mix. The flush makes each line appear at once.
void say(const char* format, ...) {
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::lock_guard lock(outMutex);
    std::printf("[%7.3f] ", s);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

// The table starts at code -1, so names[code + 1] is the entry: code 2 gives names[3], "dialling".
// Codes outside -1 to 17 give "unknown".
const char* stateName(int32_t code) {
    static const char* const names[] = {"disabled",
                                        "not ready",
                                        "free",
                                        "dialling",
                                        "line test",
                                        "pause",
                                        "redial",
                                        "no line",
                                        "pause in number",
                                        "ring-back analysis",
                                        "busy",
                                        "no dial tone",
                                        "playing message",
                                        "asking confirmation",
                                        "confirmation",
                                        "notified",
                                        "no confirmation",
                                        "no answer",
                                        "busy-signal analysis"};
    return code >= -1 && code <= 17 ? names[code + 1] : "unknown";
}

// The driver passes board and channel counted from 0; they are printed counted from 1.
extern "C" void onResult(int32_t board, int32_t channel, int32_t result) {
    say("callback: board %d channel %d ended with %d (%s)", board + 1, channel + 1, result,
        stateName(result));
}

// Reads the state up to tries + 1 times, 100 ms apart, so tries 100 means about 10 s. ps keeps the
// last state read even on failure, so callers can print it.
bool waitForState(int32_t wanted, int tries, TProgrammState& ps) {
    for (int i = 0;; ++i) {
        GetProgrammState(&ps);
        if (ps.State == wanted || i == tries)
            return ps.State == wanted;
        std::this_thread::sleep_for(100ms);
    }
}

// shown starts at -100, which no state code uses, so the first reading of each line is always
// printed. calling marks a placed call that has not yet come back to free.
struct LineRun {
    int32_t board, channel;
    int32_t shown = -100; // state last printed
    bool calling = false;
};

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 ||
        (argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")))) {
        std::fprintf(stderr, "usage: %s [simulator-file]\n", argv[0]);
        return 2;
    }
    // The simulator file is named before InitDll runs.
    if (argc == 2)
        zelanSimUseFile(argv[1]);

    // The driver is given this executable's folder. If read_symlink fails, the path is empty and
    // so is the folder string.
    std::error_code ec;
    const std::string folder =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
    const int32_t initResult = InitDll(folder.c_str());
    char why[ZELAN_SIM_TEXT] = "";
    zelanSimLastError(why, sizeof why);
    // Any error text counts as failure, whatever InitDll returned. A non-zero result with no text
    // only gets a note.
    if (why[0]) {
        say("InitDll failed (%d): %s", initResult, why);
        ShutdownDll();
        return 1;
    }
    if (initResult != 0)
        say("InitDll returned %d; going on", initResult);

    TProgrammState ps{};
    // Waits about 10 s. Success is judged from ps.State below, after the boards found have been
    // listed.
    waitForState(ZELAN_PS_INITIALISED, 100, ps);
    say("programme state %d, %d board(s)", ps.State, ps.BoardCount);
    for (int b = 0; b < ps.BoardCount; ++b) {
        const TBoardInfo& bi = ps.Boards[b];
        say("  board %d: version %u.%u, %d channels, %d line-matching unit(s)", b + 1,
            bi.VersionMajor, bi.VersionMinor, bi.ChannelCount, bi.AdapterCount);
    }
    if (ps.State != ZELAN_PS_INITIALISED) {
        say("the boards cannot be used");
        ShutdownDll();
        return 1;
    }

    // The callback is set before StartDll, so results from the first calls already reach onResult.
    setNotifyResultCallback(onResult);
    SetConfirmOn(-1);
    // The start fails if StartDll returns non-zero or the run state is not reached within 52
    // reads, about 5 s.
    if (const int32_t rc = StartDll(); rc != 0 || !waitForState(ZELAN_PS_RUN, 51, ps)) {
        say("the driver did not start (StartDll %d, programme state %d)", rc, ps.State);
        ShutdownDll();
        return 1;
    }
    say("programme state %d: running", ps.State);

    // Every line gets the same seven time parameters before it is seized.
    const int32_t timeParams[ZELAN_TIME_PARAM_COUNT] = {5, 3, 30, 3, 30, 5, 3};
    std::vector<LineRun> lines;
    for (int b = 0; b < ps.BoardCount; ++b)
        for (int c = 0; c < ps.Boards[b].ChannelCount; ++c) {
            SetTimeParam(b, c, timeParams);
            AssignLine(b, c);
            lines.push_back({b, c});
        }

    // The six numbers go to whichever lines are free first. In the simulator, a 'w' inserts a wait
    // for dial tone.
    const std::vector<std::string> numbers = {"5550101", "5550102",    "w5550103",
                                              "5550104", "w9w5550105", "5550106"};
    std::size_t next = 0, finished = 0;
    const auto deadline = Clock::now() + 25s;
    int32_t device = -1;
    // Each pass reads all line states at once. A free line that was calling finishes its call and,
    // if numbers remain, takes the next one. The loop ends when every number has been accounted
    // for, when no lines exist, or after 25 s.
    while (finished < numbers.size() && !lines.empty() && Clock::now() < deadline) {
        TLineStateBuffer buf{};
        GetLineState(&buf);
        if (buf.DeviceState != device) {
            device = buf.DeviceState;
            say("device state %d", device);
        }
        for (LineRun& l : lines) {
            const int32_t state = buf.LineState[l.board][l.channel];
            if (state != l.shown) {
                l.shown = state;
                say("board %d channel %d: %s", l.board + 1, l.channel + 1, stateName(state));
            }
            if (state != ZELAN_LS_FREE)
                continue;
            if (l.calling) {
                l.calling = false;
                ++finished;
                // The result of the call that just ended, read from the same buffer as the state.
                const int32_t result = buf.Result[l.board][l.channel];
                say("board %d channel %d: call finished, result %d (%s)", l.board + 1,
                    l.channel + 1, result, stateName(result));
            }
            if (next < numbers.size()) {
                const std::string& number = numbers[next++];
                const int32_t rc =
                    CallAbonent(l.board, l.channel, number.c_str(), 1, 1, 2, ZELAN_CONFIRM_DTMF);
                say("board %d channel %d: CallAbonent(\"%s\") = %d", l.board + 1, l.channel + 1,
                    number.c_str(), rc);
                // A call refused at once still counts as finished, so the loop does not wait for
                // it.
                if (rc == ZELAN_OK)
                    l.calling = true;
                else
                    ++finished;
            }
        }
        std::this_thread::sleep_for(50ms);
    }

    // The callback is cleared before the lines are freed and the driver stopped, so no late result
    // prints during shutdown.
    setNotifyResultCallback(nullptr);
    for (const LineRun& l : lines)
        FreeLine(l.board, l.channel);
    StopDll();
    ShutdownDll();
    // Status 1 means the deadline cut the run short.
    if (finished < numbers.size()) {
        say("%zu of %zu calls finished before the time ran out", finished, numbers.size());
        return 1;
    }
    say("all %zu calls finished", numbers.size());
    return 0;
}
