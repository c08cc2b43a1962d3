/*
 * Supplies the two TListToolHost helpers; messages go through the host's dialog hook, or through
 * ShowDialog when none is set.
 */
#include "ListToolHost.h"

#include "common/RPDialog.h"
#include "texts/LanguageTexts.h"

namespace zelan {

int TListToolHost::message(const std::string& text, const std::string& caption, int buttons,
                           int kind) const {
    if (MessageDialog)
        return MessageDialog(text, caption, buttons, kind);
    return ShowDialog(text, caption, static_cast<TRPDialogButtons>(buttons), kind);
}

void TListToolHost::refuseWhileRunning() const {
    const auto& t = texts().zelan;
    // Only a warning; nothing is returned to the caller.
    message(t.textAlarmStarted + "!", t.textWarning, RPD_OK, RPD_WARNING);
}

} // namespace zelan
