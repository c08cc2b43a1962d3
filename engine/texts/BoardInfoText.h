#pragma once
// What the board information window shows of one board record of the driver's
// programme state.
#include <zelan.h>

#include <array>
#include <string>
#include <vector>

namespace zelan {

struct TUnitInfoText {
    bool present = false; // a unit below the board's unit count
    std::string version = "-", serial = "-", adc = "-", command = "-", v5 = "-", v12 = "-";
};

struct TBoardInfoText {
    std::string version, channels, units;
    std::array<TUnitInfoText, ZELAN_MAX_ADAPTERS> unit;
};

// Volts from raw readings, two decimals: 128 -> "5.02", 213 -> "12.00".
std::string Volts5(int raw);
std::string Volts12(int raw);

TBoardInfoText BoardInfoText(const TBoardInfo& board);

} // namespace zelan
