/*
 * Keeps the console window's settings (position, polarity, keys) and turns each change into
 * voltage or register writes through the protocol. Register writes start from the protocol's
 * register shadows, so only the intended bit changes. It also converts ADC counts to volts,
 * formats the display texts, and saves or loads the state in the settings file's Pult section.
 */
#include "PultConsole.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "IniFile.h"
#include "texts/NumberFormat.h"

namespace zelan::boardtest {

namespace {
constexpr const char* kSection = "Pult";

std::string KeyName(unsigned line, unsigned output) {
    return "Lin" + std::to_string(line) + "Key" + std::to_string(output + 1);
}

std::string Hex(std::uint32_t value, int digits) {
    char buf[16];
    // Zero-padded uppercase hex: Hex(0x6BD, 3) gives "6BD".
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}
} // namespace

TPultConsole::TPultConsole(TPultState& state, TSoglProtocol& protocol)
    : state_(state), protocol_(protocol) {}

void TPultConsole::SetPosition(int position) {
    // Out-of-range positions are clamped to 0..1100 before the voltage (position x 0.2) is sent.
    position_ = std::clamp(position, 0, kMaxPosition);
    protocol_.SetPultVoltage(Volts());
}

void TPultConsole::SetVolts(float volts) {
    // 89.9 V gives 449.5, which truncates to position 449, that is 89.8 V.
    SetPosition(static_cast<int>(volts * 5.0f));
}

void TPultConsole::SetPolarity(bool plus) {
    plus_ = plus;
    const std::uint32_t r4 = state_.RegisterShadow[4].load() & 0xFF;
    protocol_.SetPultRegister(4, plus ? (r4 | 0x10) : (r4 & ~0x10u));
}

void TPultConsole::SetKey(unsigned output, unsigned line, bool on) {
    if (output > 1 || line >= kLines)
        return;
    keys_[output][line] = on;
    const unsigned address = line / 4;
    const std::uint32_t bit = 1u << ((line % 4) * 2 + output);
    const std::uint32_t shadow = state_.RegisterShadow[address].load();
    protocol_.SetPultRegister(address, on ? (shadow & ~bit & 0xFF) : ((shadow | bit) & 0xFF));
}

bool TPultConsole::Key(unsigned output, unsigned line) const {
    return output < 2 && line < kLines && keys_[output][line];
}

void TPultConsole::AllKeys(bool on) {
    for (unsigned n = 0; n < kLines; ++n) {
        SetKey(0, n, on);
        SetKey(1, n, on);
    }
}

void TPultConsole::MakeSafe() {
    SetPosition(0);
    AllKeys(false);
}

void TPultConsole::TakeInitialState() {
    for (auto& output : keys_)
        std::fill(std::begin(output), std::end(output), false);
    plus_ = (state_.RegisterShadow[4].load() & 0x10) != 0;
    SetPosition(0);
}

float TPultConsole::VoltsOfAdc(std::uint32_t adc) {
    // Linear from 20 counts: 410 gives 390 x 0.2304 = 89.86 V, and counts below 20 give negative
    // volts.
    return static_cast<float>((static_cast<double>(adc) - 20.0) * 0.2304147465437788);
}

float TPultConsole::MeasuredVolts() const {
    return VoltsOfAdc(state_.Measurement.load());
}

std::string TPultConsole::VoltageText(float volts) {
    return FormatFloat("0.0", volts) + " В"; // Cyrillic В, volts
}

std::string TPultConsole::DacText(std::uint32_t dac) {
    // Only the low 12 bits go into the hex part.
    return std::to_string(dac) + " ( " + Hex(dac & 0xFFF, 3) + " )";
}

std::string TPultConsole::AdcText(std::uint32_t adc) {
    return std::to_string(adc) + " ( " + Hex(adc & 0xFFF, 3) + " ) " + VoltageText(VoltsOfAdc(adc));
}

std::string TPultConsole::RegisterText(std::uint32_t r) {
    return std::to_string(r) + " ( " + Hex(r & 0xFF, 2) + " )";
}

std::string TPultConsole::CountText(std::uint32_t count) {
    return FormatFloat("# ### ### ##0", count);
}

void TPultConsole::SaveState(const std::string& iniPath) const {
    IniFile ini(iniPath);
    ini.writeFloat(kSection, "Voltage", Volts());
    ini.writeInteger(kSection, "Polarity", plus_ ? 1 : 0);
    for (unsigned n = 0; n < kLines; ++n) {
        ini.writeBool(kSection, KeyName(n, 0), keys_[0][n]);
        ini.writeBool(kSection, KeyName(n, 1), keys_[1][n]);
    }
}

TPultConsole::Stored TPultConsole::LoadState(const std::string& iniPath) {
    IniFile ini(iniPath);
    Stored s;
    s.volts = static_cast<float>(ini.readFloat(kSection, "Voltage", 0.0));
    // Missing entries load as 0 V, polarity plus and every key off.
    s.plus = ini.readInteger(kSection, "Polarity", 1) != 0;
    for (unsigned n = 0; n < kLines; ++n) {
        s.keys[0][n] = ini.readBool(kSection, KeyName(n, 0), false);
        s.keys[1][n] = ini.readBool(kSection, KeyName(n, 1), false);
    }
    return s;
}

} // namespace zelan::boardtest
