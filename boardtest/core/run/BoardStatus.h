#pragma once
// The main window's board status display: what the three labels show.
#include <string>

#include "DeviceSearch.h"

namespace zelan::boardtest {

enum class LabelColor { Black, Red, Blue };

struct TStatusLabel {
    std::string text;
    LabelColor color = LabelColor::Black;
};

struct TBoardStatusView {
    bool resetBoxVisible = false;
    bool sendResetWatchdog = false;
    TStatusLabel wdAlarm; // WDAlarmLabel
    TStatusLabel wd;      // WDLabel
    TStatusLabel pd;      // PDLabel
};

struct TBoardFlags {
    bool watchdogOn = false;
    bool watchdogAlarm = false;
    bool photoOpen = false;
};

TBoardStatusView ShowBoardStatus(const TCurrentDevice& device, bool running, bool resetTicked,
                                 const TBoardFlags& flags);

} // namespace zelan::boardtest
