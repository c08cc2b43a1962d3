#pragma once
// The optocoupler calibration: for each chosen line of each ticked unit and each
// polarity, the console's voltage is raised step by step (the receive thread's tracking
// holds the line's measurement on the step) until 127.5 V or the DAC's limit, and the
// voltage of every step goes into the unit's table; in all-tests mode each unit's table
// is written to its file. The frame around it (units prepared, controls, verdict) is
// the caller's.
#include <cstdint>

#include "PultReadings.h"
#include "PultSteps.h"
#include "PultTable.h"
#include "PultTask.h"

namespace zelan::boardtest {

class TPultCalibration {
public:
    static constexpr unsigned kStepRetries = 3; // a step that times out, then it fails

    TPultCalibration(TPultSteps& steps, TPultReadings& readings)
        : steps_(steps), readings_(readings) {}

    TPultTask Run(bool allTests);
    // The table: [slot][polarity][step].
    const TPultTable& Table() const { return table_; }

private:
    TPultTask CalibrateLine(unsigned unit, unsigned line);
    // One polarity of the line: the voltage of each step into `volts` (1024 entries).
    TPultTask RaiseSteps(unsigned unit, unsigned line, int plus, float* volts);
    // Both polarities into the line's slot; false (with its messages) when a step below
    // 600 has no voltage.
    bool Store(unsigned unit, unsigned line, const float* volts);

    TPultSteps& steps_;
    TPultReadings& readings_;
    TPultTable table_;
};

} // namespace zelan::boardtest
