#pragma once
// The ADCs of the board under test: per ADC a start switch, a sampling rate and a gain
// per channel, turned into eight parameter words and loaded into a local board through
// its mailbox or into a network board through network commands.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace zelan::boardtest {

struct TAdcValues {
    int gain[3][6] = {};     // index 0..7: 0, 6, 12, 18, 20, 26, 32, 38 dB
    int rate[3] = {1, 1, 1}; // index 0..3: 8, 16, 32, 64 kHz
    bool start[3] = {true, true, true};
};

class TAdcSetup {
public:
    struct Hooks {
        std::function<bool()> deviceOpen;
        std::function<bool(unsigned adc)> present;
        std::function<int()> deviceKind;
        std::function<bool()> network; // the device window's type is "Network"
        std::function<bool(std::uint8_t code, std::uint32_t p1, std::uint32_t p2)> sendNet;
        std::function<bool(unsigned group, bool on)> enableNetGroup;
        std::function<bool(const std::uint32_t* block, std::uint32_t adc)> loadLocal;
        std::function<bool(const std::uint32_t* block, std::uint32_t adc)> haltLocal;
        std::function<void(const std::string&)> log;
        std::function<bool()> changeLogOn;
        std::function<void(unsigned ms)> pause;
    };

    TAdcSetup();
    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    TAdcValues values;
    // Group, word count (8), then the eight parameter words.
    std::uint32_t AdcParamBlock[10];
    std::atomic<std::uint32_t> InitErrors[3] = {};
    std::atomic<std::uint32_t> InitAttempts{0};

    void BuildAdcWords(unsigned n);
    bool ApplyAdc(unsigned n);
    bool StartAdc(unsigned n);
    void StopAdc(unsigned n);
    // Every gain to 0 dB (defaults) or 38 dB (noise test), 16 kHz, every ADC on, applied.
    void SetDefaults();
    void SetNoiseTestSettings();
    void ResetCounters();

private:
    // Every channel to the gain code given, 16 kHz, every ADC on, applied.
    void SetAll(int gain);
    std::string AdcText(const char* key, const char* def, unsigned n) const;
    void Log(const std::string& text) const;
    bool Present(unsigned n) const { return hooks_.present && hooks_.present(n); }

    Hooks hooks_;
};

} // namespace zelan::boardtest
