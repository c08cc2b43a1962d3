/*
 * Turns each receive-thread reading into per-line counters or calibration tracking, according to
 * the test number the job set. A counter holds consecutive good readings and a bad one zeroes it.
 * Test 7 feeds only the tracked line into Track, which moves the DAC by one every 32 readings.
 * Track marks the current step's generation established after kStableReadings readings within
 * tolerance.
 */
#include "PultReadings.h"

#include <cmath>

namespace zelan::boardtest {

TPultReadings::TPultReadings(TPultConsole& console, std::function<bool(std::uint32_t)> setDac)
    : console_(console), setDac_(std::move(setDac)) {}

void TPultReadings::ClearCounters() {
    for (auto& unit : counters_)
        for (auto& c : unit)
            c = 0;
}

bool TPultReadings::AllAtLeast(const std::vector<unsigned>& channels, std::uint32_t n) const {
    for (unsigned c : channels)
        if (Counter(c) < n)
            return false;
    return true;
}

bool TPultReadings::Good(int test, std::uint32_t m) const {
    switch (test) {
    case 1:
    case 3:
        return m == 0;
    case 2:
    case 5:
        return m != 0;
    case 4:
        return m < 24;
    // Only tests 1 to 6 reach here, so the default case is test 6.
    default: // 6
        return m >= 201 && m <= 799;
    }
}

void TPultReadings::CheckTestReply(unsigned unit, unsigned line, std::uint32_t m) {
    if (unit >= 3 || line >= 6)
        return;
    const int test = testNumber_.load();
    if (test == 7) {
        if (unit == calUnit_.load() && line == calLine_.load())
            Track(m);
        return;
    }
    if (test < 1 || test > 6)
        return;
    if (Good(test, m))
        counters_[unit][line].fetch_add(1, std::memory_order_relaxed);
    else
        counters_[unit][line].store(0, std::memory_order_relaxed);
}

void TPultReadings::CheckLevelReply(unsigned unit, unsigned line, double level) {
    if (unit >= 3 || line >= 6 || testNumber_.load() != 8)
        return;
    if (level >= levelMin_.load() && level <= levelMax_.load())
        counters_[unit][line].fetch_add(1, std::memory_order_relaxed);
    else
        counters_[unit][line].store(0, std::memory_order_relaxed);
}

void TPultReadings::TrackLine(unsigned unit, unsigned line) {
    calUnit_ = unit;
    calLine_ = line;
    // calSum_ belongs to the receive thread, so the reset is a flag that Track consumes on its
    // next call.
    calReset_ = true;
    dacLimit_ = false;
}

std::uint32_t TPultReadings::BeginStep(std::uint32_t step) {
    const std::uint32_t generation = ++generation_;
    // Generation and target share one 64-bit word, so Track always reads a matching pair:
    // generation 3, step 40 gives 0x0000000300000028. Generations start at 1, so an established_
    // of 0 matches no step.
    calStep_ = std::uint64_t(generation) << 32 | step;
    return generation;
}

void TPultReadings::Track(std::uint32_t m) {
    if (calReset_.exchange(false)) {
        calSum_ = 0;
        calCount_ = 0;
    }
    const std::uint64_t word = calStep_.load();
    const auto generation = static_cast<std::uint32_t>(word >> 32);
    const auto target = static_cast<std::uint32_t>(word & 0xFFFFFFFFu);
    // A new generation restarts the run of stable readings.
    if (generation != rxGeneration_) {
        rxGeneration_ = generation;
        rxStable_ = 0;
    }
    TPultState& st = console_.State();
    calSum_ += m;
    if (++calCount_ >= 32) {
        // Mean of 32 readings. A mean below the target raises the DAC by one and a mean above it
        // lowers it by one. Raising from 4095 sets dacLimit_ instead, and 0 is never lowered.
        const double average = calSum_ * 0.03125;
        const std::uint32_t dac = st.DacTracking.load();
        if (target > average) {
            if (dac >= 4095) {
                dacLimit_ = true;
            } else {
                st.DacTracking = dac + 1;
                if (setDac_)
                    setDac_(dac + 1);
            }
        } else if (target < average && dac > 0) {
            st.DacTracking = dac - 1;
            if (setDac_)
                setDac_(dac - 1);
        }
        calSum_ = 0;
        calCount_ = 0;
    }
    // The tolerance narrows from 3 at 10 V and below to 2 at 80 V and above.
    const double v = console_.MeasuredVolts();
    // At 45 V the tolerance is 3 - 35/70 = 2.5.
    const double tolerance = v >= 80 ? 2.0 : v <= 10 ? 3.0 : 3.0 - (v - 10.0) / 70.0;
    if (std::fabs(static_cast<double>(m) - target) <= tolerance) {
        if (++rxStable_ >= kStableReadings) {
            rxStable_ = 0;
            // The count restarts after each 192, so the step is marked established again while the
            // reading holds.
            established_ = generation;
        }
    } else {
        // Leaving the tolerance after being established counts a lost stability and withdraws the
        // step, so StepEstablished turns false again.
        if (established_.load() == generation) {
            st.StabilityLost.fetch_add(1);
            established_ = 0;
        }
        rxStable_ = 0;
    }
}

} // namespace zelan::boardtest
