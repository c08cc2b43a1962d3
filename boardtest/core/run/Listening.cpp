/*
 * Opens the listening output for one line at its ADC's current rate, keeping line_ and openRate_
 * atomic for the receive thread.
 */
#include "Listening.h"

#include <algorithm>

namespace zelan::boardtest {

int TListening::RateOf(int frequencyIndex) {
    // A damaged choice plays at the ADC's default of 16 kHz.
    const int f = frequencyIndex >= 0 && frequencyIndex <= 3 ? frequencyIndex : 1;
    // Each step doubles: index 0 gives 2 * 4000 = 8000, index 3 gives 16 * 4000 = 64000.
    return (2 << f) * 4000;
}

int TListening::LineRate(int line) const {
    const int adc = std::clamp(line, 0, 17) / 6;
    return RateOf(adc_.values.rate[adc]);
}

void TListening::Close() {
    line_ = -1;
    openRate_ = 0;
    if (output_)
        output_->Close();
}

bool TListening::Apply(bool on, int line) {
    // Closing first leaves line_ at -1 if the open fails.
    Close();
    if (!on || !output_)
        return true;
    const int chosen = std::clamp(line, 0, 17);
    const int rate = LineRate(chosen);
    if (!output_->Open(rate, 1, 2, CWaveOut::kPcm))
        return false;
    openRate_ = rate;
    line_ = chosen;
    return true;
}

} // namespace zelan::boardtest
