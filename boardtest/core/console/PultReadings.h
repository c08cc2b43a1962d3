#pragma once
// The console tests' reading rules, fed on the receive thread with every measurement and
// level reading of the line-matching units: per line a counter of consecutive good
// readings for the test number in force, and, during the optocoupler calibration, the
// tracking that moves the console's DAC until the calibrated line's measurement holds
// the step's value. The jobs (user interface thread) set the test number, read the
// counters and hand the calibration its line and steps; what they share is atomic.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "PultConsole.h"
#include "run/BoardRun.h"

namespace zelan::boardtest {

class TPultReadings : public IPultChecks {
public:
    static constexpr std::uint32_t kStableReadings = 192; // a step established

    // `setDac` sends a DAC value to the console (from the receive thread).
    TPultReadings(TPultConsole& console, std::function<bool(std::uint32_t)> setDac);

    void CheckTestReply(unsigned unit, unsigned line, std::uint32_t measurement) override;
    void CheckLevelReply(unsigned unit, unsigned line, double level) override;

    // The test number the rules apply (0 ignores every reading).
    int TestNumber() const { return testNumber_.load(); }
    void SetTestNumber(int test) { testNumber_ = test; }
    void ClearCounters();
    std::uint32_t Counter(unsigned unit, unsigned line) const { return counters_[unit][line]; }
    std::uint32_t Counter(unsigned channel) const { return Counter(channel / 6, channel % 6); }
    // Every channel (u * 6 + l) of `channels` has at least `n` good readings in a row.
    bool AllAtLeast(const std::vector<unsigned>& channels, std::uint32_t n) const;
    // The window of the level test (test 8), in volts.
    void SetLevelWindow(float low, float high) {
        levelMin_ = low;
        levelMax_ = high;
    }

    // Calibration: the line the tracking follows (its running sum restarts, the DAC
    // limit is cleared), then each step as a new generation.
    void TrackLine(unsigned unit, unsigned line);
    std::uint32_t BeginStep(std::uint32_t step);
    bool StepEstablished(std::uint32_t generation) const {
        return established_.load() == generation;
    }
    bool DacLimit() const { return dacLimit_.load(); }
    unsigned CalibrationChannel() const { return calUnit_.load() * 6 + calLine_.load(); }
    std::uint32_t CalibrationTarget() const {
        return static_cast<std::uint32_t>(calStep_.load() & 0xFFFFFFFFu);
    }

private:
    bool Good(int test, std::uint32_t m) const;
    void Track(std::uint32_t m);

    TPultConsole& console_;
    std::function<bool(std::uint32_t)> setDac_;
    std::atomic<int> testNumber_{0};
    std::atomic<std::uint32_t> counters_[3][6] = {};
    std::atomic<float> levelMin_{0}, levelMax_{0};
    // Calibration: the line, the step word (generation << 32 | target) and the flags.
    std::atomic<unsigned> calUnit_{0}, calLine_{0};
    std::atomic<std::uint64_t> calStep_{0};
    std::atomic<std::uint32_t> established_{0}; // the generation that was established
    std::atomic<bool> dacLimit_{false};
    std::atomic<bool> calReset_{false};
    std::uint32_t generation_ = 0; // user interface thread
    // Receive thread only.
    double calSum_ = 0;
    unsigned calCount_ = 0;
    std::uint32_t rxGeneration_ = 0;
    std::uint32_t rxStable_ = 0;
};

} // namespace zelan::boardtest
