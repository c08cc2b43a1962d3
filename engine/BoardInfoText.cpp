/*
 * Converts a TBoardInfo record from the driver into display strings. Versions become major.minor,
 * counts become decimal text, and each present line-matching unit gets its version, its serial,
 * its initialisation and command results by name, and its two raw voltage readings in volts to two
 * decimals.
 */
#include "BoardInfoText.h"

#include "LanguageTexts.h"

#include <cstdio>

namespace zelan {

namespace {
// Rounds to two decimals, e.g. Volts5(128) = 128 / 25.5 = 5.0196…, shown as "5.02".
std::string fixed2(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}
std::string nameOf(const std::vector<std::string>& names, int i) {
    // A value outside the table shows as its number, never an out-of-range read.
    return i >= 0 && i < static_cast<int>(names.size()) ? names[static_cast<size_t>(i)]
                                                        : std::to_string(i);
}
} // namespace

std::vector<std::string> InitResultNames() {
    const auto& t = texts().dllUnitStates;
    // InitState 0 and 1 take the language texts and 2 the fixed literal; any other value shows as
    // its number through nameOf.
    return {t.textInit, t.textFounded, "Сбой"};
}

const std::vector<std::string>& CommandResultNames() {
    // Static so that a reference can be returned; the names are kept exactly as listed.
    static const std::vector<std::string> names{
        "OK",           "Write_Command_Error", "Param_Change_Erroe",
        "Param_Not_Eq", "Acknowledge_Timeout", "Unexpected_Answer"};
    return names;
}

std::string Volts5(int raw) {
    return fixed2(raw / 25.5);
}
std::string Volts12(int raw) {
    // Volts12(213) = 213 / 17.75 = 12 exactly, shown as "12.00".
    return fixed2(raw / 17.75);
}

TBoardInfoText BoardInfoText(const TBoardInfo& b) {
    TBoardInfoText t;
    t.version = std::to_string(b.VersionMajor) + "." + std::to_string(b.VersionMinor);
    t.channels = std::to_string(b.ChannelCount);
    t.units = std::to_string(b.AdapterCount);
    const auto init = InitResultNames();
    for (int k = 0; k < ZELAN_MAX_ADAPTERS; ++k) {
        auto& u = t.unit[static_cast<size_t>(k)];
        // Units past AdapterCount keep their default members, so present stays as TBoardInfoText
        // initialises it.
        if (k >= b.AdapterCount)
            continue;
        const TAdapterInfo& a = b.Adapters[k];
        u.present = true;
        u.version = std::to_string(a.VersionMajor) + "." + std::to_string(a.VersionMinor);
        u.serial = std::to_string(a.SerialNumber);
        u.adc = nameOf(init, a.InitState);
        u.command = nameOf(CommandResultNames(), a.CommandResult);
        u.v5 = Volts5(a.Raw5V);
        u.v12 = Volts12(a.Raw12V);
    }
    return t;
}

} // namespace zelan
