/*
 * Keeps the settings of the board's three ADCs and turns one ADC's settings into the ten-word
 * parameter block, which is then loaded or halted through the hooks the owner supplies.
 * BuildAdcWords fills AdcParamBlock from `values` and the device kind. StartAdc and StopAdc build
 * the block first, then either send it word by word as network commands or hand it whole to the
 * local board. ApplyAdc chooses start or stop from the start switch and counts failed starts in
 * InitErrors, and SetAll rewrites every value and applies all three ADCs.
 */
#include "AdcSetup.h"

#include "network/UdpProtocol.h"
#include "texts/Lng.h"

namespace zelan::boardtest {

TAdcSetup::TAdcSetup() {
    const std::uint32_t initial[10] = {0,      8,      0x810C, 0x82E1, 0x8388,
                                       0x8488, 0x8588, 0x8600, 0x8700, 0x8001};
    for (int i = 0; i < 10; ++i)
        AdcParamBlock[i] = initial[i];
}

void TAdcSetup::ResetCounters() {
    for (auto& e : InitErrors)
        e = 0;
    InitAttempts = 0;
}

void TAdcSetup::BuildAdcWords(unsigned n) {
    if (n >= 3)
        return;
    std::uint32_t* w = AdcParamBlock + 2;
    // The group is twice the ADC number, so ADC 2 is group 4; StartAdc and StopAdc pass it to
    // enableNetGroup. The word count is always 8.
    AdcParamBlock[0] = 2 * n;
    AdcParamBlock[1] = 8;
    const int rate = values.rate[n];
    if (rate >= 0 && rate <= 3)
        w[0] = 0x810C + static_cast<std::uint32_t>(rate);
    // Without a deviceKind hook the kind reads as -1 and gets the last word, the same as any kind
    // other than 0, 1 or 2.
    const int kind = hooks_.deviceKind ? hooks_.deviceKind() : -1;
    w[1] = kind == 0 ? 0x8E61 : (kind == 1 || kind == 2) ? 0x8261 : 0x82E1;
    // A gain outside its list would spill into the register bits: it reads as 0 dB.
    auto gain = [&](int c) {
        const int g = values.gain[n][c];
        return static_cast<std::uint32_t>(g >= 0 && g <= 7 ? g : 0);
    };
    // The mask clears bits 0-2 and 4-6 before the two gains go in, so no gain from an earlier
    // build lingers: channels 0 and 1 at codes 3 and 5 turn 0x8388 into 0x83DB.
    for (int i = 0; i < 3; ++i)
        w[2 + i] = (w[2 + i] & 0xFF88) | gain(2 * i) | gain(2 * i + 1) << 4;
    w[5] = 0x8600;
    w[6] = 0x8700;
    w[7] = 0x8001;
}

void TAdcSetup::Log(const std::string& text) const {
    if (hooks_.log)
        hooks_.log(text);
}

std::string TAdcSetup::AdcText(const char* key, const char* def, unsigned n) const {
    return Tr(key, def) + " " + Tr("capt_ADC", "АЦП") + "_" + std::to_string(n);
}

bool TAdcSetup::ApplyAdc(unsigned n) {
    // An ADC out of range or a closed device counts as done, so SetAll and the run's loops carry
    // on.
    if (n >= 3 || !(hooks_.deviceOpen && hooks_.deviceOpen()))
        return true;
    if (values.start[n] && Present(n)) {
        if (!StartAdc(n)) {
            InitErrors[n].fetch_add(1);
            return false;
        }
        return true;
    }
    // An ADC switched off or absent gets a stop, and StopAdc itself returns at once for an absent
    // one.
    StopAdc(n);
    return true;
}

bool TAdcSetup::StartAdc(unsigned n) {
    if (n >= 3 || !Present(n))
        return true;
    BuildAdcWords(n);
    static const char* const rates[4] = {" 8  KHz", " 16 KHz", " 32 KHz", " 64 KHz"};
    std::string text = AdcText("capt_Start", "Старт", n);
    if (values.rate[n] >= 0 && values.rate[n] <= 3)
        text += rates[values.rate[n]];
    auto fail = [&] {
        Log(text + " - " + Tr("capt_Error", "Ошибка"));
        return false;
    };
    if (hooks_.network && hooks_.network()) {
        auto send = [&](std::uint8_t code, std::uint32_t p2) {
            return hooks_.sendNet && hooks_.sendNet(code, 0, p2);
        };
        // The ADC is stopped before its words go out, and again when a word fails, so it never
        // runs on a partial set. Its group is enabled only after all eight words and a 100 ms
        // pause.
        send(udp::kCmdStopAdc, 0);
        for (int i = 0; i < 8; ++i) {
            if (!send(udp::kCmdAdcWord, AdcParamBlock[2 + i])) {
                send(udp::kCmdStopAdc, 0);
                return fail();
            }
        }
        if (hooks_.pause)
            hooks_.pause(100);
        if (!(hooks_.enableNetGroup && hooks_.enableNetGroup(AdcParamBlock[0], true)))
            return fail();
    } else if (!(hooks_.loadLocal && hooks_.loadLocal(AdcParamBlock, n))) {
        return fail();
    }
    // Success is logged only while the change log is on, but a failure always is.
    if (hooks_.changeLogOn && hooks_.changeLogOn())
        Log(text + " - ОК");
    return true;
}

void TAdcSetup::StopAdc(unsigned n) {
    if (n >= 3 || !Present(n))
        return;
    BuildAdcWords(n);
    Log(AdcText("capt_Stop", "Стоп", n));
    // This reverses the start: the group is disabled, then a 100 ms pause, then the stop command.
    // Send results are not checked.
    if (hooks_.network && hooks_.network()) {
        if (hooks_.enableNetGroup)
            hooks_.enableNetGroup(AdcParamBlock[0], false);
        if (hooks_.pause)
            hooks_.pause(100);
        if (hooks_.sendNet)
            hooks_.sendNet(udp::kCmdStopAdc, 0, 0);
    } else if (hooks_.haltLocal) {
        hooks_.haltLocal(AdcParamBlock, n);
    }
}

void TAdcSetup::SetDefaults() {
    SetAll(0);
}

void TAdcSetup::SetNoiseTestSettings() {
    SetAll(7);
}

void TAdcSetup::SetAll(int gain) {
    for (int n = 0; n < 3; ++n) {
        for (int c = 0; c < 6; ++c)
            values.gain[n][c] = gain;
        values.rate[n] = 1;
        values.start[n] = true;
    }
    for (unsigned n = 0; n < 3; ++n)
        ApplyAdc(n);
}

} // namespace zelan::boardtest
