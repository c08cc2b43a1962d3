#pragma once
// Channel listening during a run: which line is listened to and at what rate. The rate
// is that of the line's ADC as the ADC set-up has it now, so a change in the ADC window
// reopens the output at the rate the board streams; the receive thread asks which line
// to hand over.
#include <atomic>
#include <cstdint>

#include "AdcSetup.h"
#include "stream/WaveOut.h"

namespace zelan::boardtest {

class TListening {
public:
    explicit TListening(const TAdcSetup& adc) : adc_(adc) {}
    void SetOutput(CWaveOut* output) { output_ = output; }

    // Samples per second for a frequency choice (0..3: 8, 16, 32, 64 kHz).
    static int RateOf(int frequencyIndex);
    // The rate of line `line`'s ADC as chosen now.
    int LineRate(int line) const;

    // The listening box: off closes the output; on closes it and opens it for `line`
    // (ADC line / 6, channel line % 6) at that ADC's rate. False when it could not open.
    bool Apply(bool on, int line);
    void Close();
    // The line whose blocks go to the output (-1: none); read by the receive thread.
    int Line() const { return line_.load(); }
    // The rate the output was last opened at (0: closed).
    int OpenRate() const { return openRate_.load(); }
    CWaveOut* Output() const { return output_; }

private:
    const TAdcSetup& adc_;
    CWaveOut* output_ = nullptr;
    std::atomic<int> line_{-1};
    std::atomic<int> openRate_{0};
};

} // namespace zelan::boardtest
