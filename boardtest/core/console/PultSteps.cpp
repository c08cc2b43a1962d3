/*
 * Builds the shared job steps on the env hooks, the readings and the scheduler. A missing hook
 * acts as off: nothing is logged, no unit is selected, and every unit has zero lines.
 */
#include "PultSteps.h"

#include <algorithm>

namespace zelan::boardtest {

void TPultSteps::Log(const std::string& text) const {
    if (env_.log)
        env_.log(text);
}

const char* TPultSteps::PolarityWord(int plus) {
    return plus ? "\"плюс\"" : "\"минус\"";
}

bool TPultSteps::UnitSelected(unsigned unit) const {
    return env_.unitSelected && env_.unitSelected(unit);
}

int TPultSteps::Lines(unsigned unit) const {
    return std::clamp(env_.lineCount ? env_.lineCount(unit) : 0, 0, 6);
}

std::vector<unsigned> TPultSteps::Selected() const {
    std::vector<unsigned> lines;
    for (unsigned u = 0; u < 3; ++u) {
        if (!UnitSelected(u))
            continue;
        for (int l = 0; l < Lines(u); ++l)
            lines.push_back(u * 6 + static_cast<unsigned>(l));
    }
    return lines;
}

void TPultSteps::LogFailing(const std::vector<unsigned>& lines, std::uint32_t n,
                            const std::function<std::string(unsigned)>& text) const {
    for (unsigned c : lines)
        if (readings_.Counter(c) < n)
            Log(text(c));
}

TPultTask TPultSteps::SetVoltageAndWait(float volts) {
    TPultConsole& console = Console();
    console.SetVolts(volts);
    const Wait w = co_await sched_.WaitFor([&console] { return console.Established(); }, 3000);
    if (w == Wait::TimedOut) {
        Log("Ошибка установки напряжения");
        if (env_.setStop)
            env_.setStop();
    }
    // A stop returns false with no message. Only a time-out is logged and stops the run.
    co_return w == Wait::Done;
}

TPultTask TPultSteps::WaitCounters(int test, std::uint64_t ms, std::uint32_t n,
                                   std::vector<unsigned> lines, Wait* outcome) {
    // Test 0 while clearing keeps the receive thread from counting under the old test.
    readings_.SetTestNumber(0);
    readings_.ClearCounters();
    readings_.SetTestNumber(test);
    const Wait w =
        co_await sched_.WaitFor([this, &lines, n] { return readings_.AllAtLeast(lines, n); }, ms);
    readings_.SetTestNumber(0);
    *outcome = w;
    co_return w == Wait::Done;
}

} // namespace zelan::boardtest
