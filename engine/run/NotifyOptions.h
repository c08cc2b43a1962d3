#pragma once
// The run options the notification run reads; the main window fills them from
// the settings and the advanced settings change them.
#include <cstdint>

namespace zelan {

class TSettings;

struct TNotifyOptions {
    bool ReportAutoSave = true;
    bool NotConfirmEditAbonList = true;
    bool AbonentConfirmation = true;
    bool LogSystem = false;
    bool UserDropLines = true;
    bool ReportAutoShow = false;
    std::int32_t MaxAttempts = 5;
    std::int32_t RetryInterval = 0; // minutes between attempts; the parameters window sets it
};

// Every stored option with its default; RetryInterval is not stored and stays 0.
TNotifyOptions ReadNotifyOptions(const TSettings& settings);

} // namespace zelan
