/*
 * Sends each message to the test hook when one is set, otherwise to the shared dialog. The hook is
 * a function-local static that setMessageHook and showMessage share.
 */
#include "Messages.h"

#include "common/RPDialog.h"

namespace zelan::logviewer {

namespace {
MessageHook& hook() {
    static MessageHook h;
    return h;
}
} // namespace

int showMessage(const QString& text, const QString& caption, unsigned buttons, int kind) {
    if (hook())
        return hook()(text, caption, buttons, kind);
    return ShowDialog(text.toStdString(), caption.toStdString(), TRPDialogButtons(buttons), kind);
}

void setMessageHook(MessageHook h) {
    hook() = std::move(h);
}

} // namespace zelan::logviewer
