/*
 * Fills the run options from the settings store, reading each key with a default equal to the one
 * TNotifyOptions declares for that field.
 */
#include "NotifyOptions.h"

#include "settings/Settings.h"

namespace zelan {

TNotifyOptions ReadNotifyOptions(const TSettings& s) {
    TNotifyOptions o;
    o.ReportAutoSave = s.ReadValue(SID_REPORT_AUTOSAVE, true);
    o.NotConfirmEditAbonList = s.ReadValue(SID_NOT_CONFIRM_EDIT_ABONLIST, true);
    o.AbonentConfirmation = s.ReadValue(SID_ABONENT_CONFIRMATION, true);
    o.LogSystem = s.ReadValue(SID_LOG_SYSTEM, false);
    o.UserDropLines = s.ReadValue(SID_USER_DROP_LINES, true);
    o.ReportAutoShow = s.ReadValue(SID_REPORT_AUTOSHOW, false);
    o.MaxAttempts = s.ReadValue(SID_MAIN_MAX_CALLS_COUNT, 5);
    o.RetryInterval = 0;
    return o;
}

} // namespace zelan
