/*
 * Turns one driver board record into the display strings of the board information window. It fills
 * the board version, the channel and unit counts, and for each unit its version, serial, ADC and
 * command result names and two voltages. Slots at or above the record's adapter count keep the "-"
 * defaults with present false.
 */
#include "BoardInfoText.h"

#include "LineState.h"

#include <cstdio>

namespace zelan {

namespace {
// printf rounds to two decimals. For example 255 gives "10.00" in Volts5 (255 / 25.5) and "14.37"
// in Volts12 (255 / 17.75 = 14.366). Any int divided this way fits the 32-byte buffer.
std::string fixed2(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}
} // namespace

std::string Volts5(int raw) {
    return fixed2(raw / 25.5);
}
std::string Volts12(int raw) {
    return fixed2(raw / 17.75);
}

TBoardInfoText BoardInfoText(const TBoardInfo& b) {
    TBoardInfoText t;
    t.version = std::to_string(b.VersionMajor) + "." + std::to_string(b.VersionMinor);
    t.channels = std::to_string(b.ChannelCount);
    t.units = std::to_string(b.AdapterCount);
    // The loop is bounded by the array size. An adapter count above ZELAN_MAX_ADAPTERS fills only
    // the array's units, while `units` still shows the record's count.
    for (int k = 0; k < ZELAN_MAX_ADAPTERS; ++k) {
        auto& u = t.unit[static_cast<size_t>(k)];
        if (k >= b.AdapterCount)
            continue;
        const TAdapterInfo& a = b.Adapters[k];
        u.present = true;
        u.version = std::to_string(a.VersionMajor) + "." + std::to_string(a.VersionMinor);
        u.serial = std::to_string(a.SerialNumber);
        u.adc = initResultName(a.InitState);
        u.command = commandResultName(a.CommandResult);
        u.v5 = Volts5(a.Raw5V);
        u.v12 = Volts12(a.Raw12V);
    }
    return t;
}

} // namespace zelan
