// The main window's side of a notification run.
#include "MainWindow.h"

#include "common/RPDialog.h"
#include "logs/EventLog.h"
#include "run/NotifyParam.h"
#include "run/NotifyStatus.h"
#include "subscribers/UserList.h"
#include "texts/LanguageTexts.h"
#include "users/CurrentUser.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

namespace zelan {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// Takes a snapshot of the options and the parameters window. Without a parameters window, the wave
// file and dump are empty and the time limit is 0.
TRunParams TForm1::runParams() const {
    TRunParams p;
    p.ProgramDirectory = ProgramDirectory();
    p.MessageWaveFile = notifyParam_ ? notifyParam_->MessageWaveFile() : std::string();
    p.MaxAttempts = options_.MaxAttempts;
    p.RetryInterval = options_.RetryInterval;
    p.AbonentConfirmation = options_.AbonentConfirmation;
    p.UserDropLines = options_.UserDropLines;
    p.TimeLimitMinutes =
        notifyParam_ ? static_cast<std::uint32_t>(notifyParam_->TimeLimitMinutes()) : 0u;
    p.StateDumpFile = notifyParam_ ? notifyParam_->NotifyDumpFile() : std::string();
    return p;
}

// Shared by NotifyClick, RepeatRun and StartSchemeRun. An empty list is refused with a warning.
// Otherwise the list enters mode 3 and is sorted marked first (+1), and a caller that then gives
// up must restore mode 0 itself.
bool TForm1::PreCheck() {
    const auto& t = texts().zelan;
    if (userList_->GetCount() == 0) {
        message(t.textNoAbonentsToAlarm + "!", t.textWarning + "!", RPD_OK, RPD_WARNING);
        return false;
    }
    if (notifyParam_)
        notifyParam_->PrepareContinueMode();
    SetMode(3);
    userList_->Sort(TUserList::kSortMarked, +1);
    refreshList();
    return true;
}

// The lines are checked before anything changes, so a refusal there leaves the filter and mode
// untouched. Any exception thrown by the filter, the check, the dialog or the start is shown,
// logged, and the mode is reset to 0.
void TForm1::NotifyClick() {
    const auto& t = texts().zelan;
    if (lines_.empty()) {
        message(t.textWorkingLineNotFound + " \"ZELAN\"!", t.textWarning, RPD_OK, RPD_WARNING);
        return;
    }
    try {
        // The whole list first: reloading it later would undo the marked-first order.
        SelectGroupFilter(0);
        if (!PreCheck())
            return;
        GroupFilter->setEnabled(false);
        // A ShowNotifyParams hook, when set, replaces the modal parameters dialog.
        const bool ok =
            ShowNotifyParams ? ShowNotifyParams() : notifyParam_->exec() == QDialog::Accepted;
        if (!ok) {
            SetMode(0);
            GroupFilter->setEnabled(true);
            return;
        }
        StartNotify();
    } catch (...) {
        const std::string text = "EXCEPTION " + t.textDuringInitialization + "!";
        message(text, t.textError + "!", RPD_OK, RPD_ERROR);
        WriteLog(text, kLogLevelError);
        SetMode(0);
    }
}

// The dialog's calls count overrides the stored attempts before both the model and the run read
// it.
bool TForm1::StartNotify() {
    if (notifyParam_)
        options_.MaxAttempts = notifyParam_->CallsCount()->value();
    model_->SetMaxAttempts(options_.MaxAttempts);
    const bool started = startRun(runParams()) == TStartResult::Started;
    // The dump has continued this run; a later run starts afresh unless the
    // operator names a dump again.
    if (started && notifyParam_)
        notifyParam_->fneNotifyDump()->clear();
    return started;
}

// The status window gets its own copy of the options before it starts. Only an outcome other than
// Started or DriverNeverRan returns the window to mode 0 with the filter enabled.
TStartResult TForm1::startRun(const TRunParams& params) {
    status_->Options = options_;
    const TStartResult r = status_->StartRun(params);
    if (r != TStartResult::Started && r != TStartResult::DriverNeverRan) {
        SetMode(0);
        GroupFilter->setEnabled(true);
    }
    marksChanged(); // the start unmarks those outside their time window
    return r;
}

bool TForm1::RunVisible() const {
    return status_->isVisible();
}

void TForm1::CloseRun() {
    status_->close();
}

void TForm1::NotificationFinished() {
    status_->HandleNotificationFinished();
}

// Reselects only the subscribers not yet notified, judged at the current time. If none remain,
// PreCheck warns and no run starts.
void TForm1::RepeatRun() {
    PrepareSelection(*userList_, {.OnlyNotNotified = true}, clock().now());
    if (!PreCheck())
        return;
    // The dump continued the first run; restoring it again would undo the repeat's reset.
    TRunParams p = runParams();
    p.StateDumpFile.clear();
    startRun(p);
}

// Maps a device state to its message. States 7 to 9 number the device error from 1: state 8 gives
// "#2". States 1 to 4 append the state itself, and any other state gives an empty string.
std::string TForm1::DeviceErrorText(int state) {
    const auto& t = texts().zelan;
    switch (state) {
    case 5:
        return "  " + t.textProgramIsNotRunning + " !";
    case 6:
        return "  " + t.textDeviceNotFound + "!";
    case 7:
    case 8:
    case 9:
        return "  " + t.textDeviceError + "#" + std::to_string(state - 6) + " !";
    case 1:
    case 2:
    case 3:
    case 4:
        return "  " + t.textError + std::to_string(state);
    default:
        return {};
    }
}

// The same text goes to the status window and to a modal message, including the empty text of an
// unmapped state.
void TForm1::DeviceError(int state) {
    const std::string text = DeviceErrorText(state);
    status_->ShowDeviceError(q(text));
    message(text, texts().zelan.textError + "!", RPD_OK, RPD_ERROR);
}

// The command-line scheme's path to a run. It checks the user's right, then the lines, then
// PreCheck, and shows no parameters dialog. It returns false at the first refusal.
bool TForm1::StartSchemeRun() {
    const auto& t = texts().zelan;
    if (!CurrentUser().StartNotification || !notifyAvailable_) {
        WriteLog(t.textAccessDenied, kLogLevelError);
        message(t.textAccessDenied + "!", t.textWarning, RPD_OK, RPD_WARNING);
        return false;
    }
    if (lines_.empty()) {
        message(t.textWorkingLineNotFound + " \"ZELAN\"!", t.textWarning, RPD_OK, RPD_WARNING);
        return false;
    }
    if (!PreCheck())
        return false;
    return StartNotify();
}

} // namespace zelan
