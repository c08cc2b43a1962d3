#pragma once
// The technological console as its window drives it: the set voltage (a track bar
// position of 0.2 V steps), the polarity, the two keys of each of the 18 lines, the
// measured voltage, the display texts and the state saved in the settings file.
// Headless: the window shows what this keeps; the waits live in TPultTests.
#include <cstdint>
#include <string>

#include "units/SoglProtocol.h"

namespace zelan::boardtest {

class TPultConsole {
public:
    static constexpr int kMaxPosition = 1100; // 220 V
    static constexpr unsigned kLines = 18;

    TPultConsole(TPultState& state, TSoglProtocol& protocol);

    // Position x 0.2 V to the console (target, reference and DAC through the protocol).
    void SetPosition(int position);
    // The position for `volts`, truncated toward zero, then SetPosition.
    void SetVolts(float volts);
    int Position() const { return position_; }
    float Volts() const { return static_cast<float>(position_ * 0.2); }

    void SetPolarity(bool plus);
    bool Plus() const { return plus_; }
    // output 0 or 1, line 0 to 17.
    void SetKey(unsigned output, unsigned line, bool on);
    bool Key(unsigned output, unsigned line) const;
    void AllKeys(bool on);
    // Voltage 0 and every key off, sent at once (no wait): where every end of a run or
    // of a job that did not pass leaves the console.
    void MakeSafe();
    // The console was just initialised (0 V, every key off, polarity plus): the window's
    // state becomes that, whatever it was, and only the 0 V set goes out again.
    void TakeInitialState();

    bool Established() const { return state_.Established(); }
    // The console's own measurement in volts; follows every measurement frame.
    float MeasuredVolts() const;

    // Display texts.
    static std::string VoltageText(float volts);       // "89.9 В"
    static std::string DacText(std::uint32_t dac);     // "1725 ( 6BD )"
    static std::string AdcText(std::uint32_t adc);     // "410 ( 19A ) 89.9 B"
    static std::string RegisterText(std::uint32_t r);  // "247 ( F7 )"
    static std::string CountText(std::uint32_t count); // "# ### ### ##0"
    static float VoltsOfAdc(std::uint32_t adc);

    // Section "Pult" of the settings file.
    struct Stored {
        float volts = 0;
        bool plus = true;
        bool keys[2][kLines] = {};
    };
    void SaveState(const std::string& iniPath) const;
    static Stored LoadState(const std::string& iniPath);

    TPultState& State() { return state_; }
    TSoglProtocol& Protocol() { return protocol_; }

private:
    TPultState& state_;
    TSoglProtocol& protocol_;
    int position_ = 0;
    bool plus_ = false; // the button starts at "Минус (-)"
    bool keys_[2][kLines] = {};
};

} // namespace zelan::boardtest
