#pragma once
// The log viewer's messages go through the system's message dialog; tests answer
// them through a hook instead.
#include <QString>

#include <functional>

namespace zelan::logviewer {

// The dialog's OK button and its warning and error kinds.
inline constexpr unsigned kButtonOk = 0x0001;
inline constexpr int kKindWarning = 1;
inline constexpr int kKindError = 2;

int showMessage(const QString& text, const QString& caption, unsigned buttons, int kind);

using MessageHook =
    std::function<int(const QString& text, const QString& caption, unsigned buttons, int kind)>;
void setMessageHook(MessageHook hook);

} // namespace zelan::logviewer
