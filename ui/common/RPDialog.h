#pragma once
// The system's own modal message box: a text and a caption, a picture and a beep
// by kind, any set of up to nine standard buttons, and the modal result of the
// button pressed (2 for Esc or the close box).
#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;

namespace zelan {

// TRPDialogButtons: a set of these bits.
using TRPDialogButtons = std::uint16_t;
inline constexpr TRPDialogButtons RPD_OK = 0x0001;
inline constexpr TRPDialogButtons RPD_YES = 0x0002;
inline constexpr TRPDialogButtons RPD_NO = 0x0004;
inline constexpr TRPDialogButtons RPD_YESTOALL = 0x0008;
inline constexpr TRPDialogButtons RPD_NOTOALL = 0x0010;
inline constexpr TRPDialogButtons RPD_CANCEL = 0x0020;
inline constexpr TRPDialogButtons RPD_IGNORE = 0x0040;
inline constexpr TRPDialogButtons RPD_RETRY = 0x0080;
inline constexpr TRPDialogButtons RPD_ABORT = 0x0100;

// TRPDialogKind: 0 to 4; any other value shows no picture and plays no sound.
using TRPDialogKind = int;
inline constexpr TRPDialogKind RPD_CONFIRMATION = 0;
inline constexpr TRPDialogKind RPD_WARNING = 1;
inline constexpr TRPDialogKind RPD_ERROR = 2;
inline constexpr TRPDialogKind RPD_INFORMATION = 3;
inline constexpr TRPDialogKind RPD_MESSAGE = 4;

// Modal results.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;
inline constexpr int mrNoToAll = 9;
inline constexpr int mrYesToAll = 10;

// Layout constants.
inline constexpr int kRPDialogMargin = 8;
inline constexpr int kRPDialogButtonWidth = 113;
inline constexpr int kRPDialogButtonHeight = 25;

class TRPDialog : public QDialog {
    Q_OBJECT
public:
    explicit TRPDialog(QWidget* parent = nullptr);

    // Builds the dialog for one message: texts, buttons in their fixed order,
    // picture, colours and size. The beep is played by ShowDialog, not here.
    void setup(const QString& text, const QString& caption, TRPDialogButtons buttons,
               TRPDialogKind kind);

    const std::vector<QPushButton*>& buttons() const { return buttons_; }
    QLabel* messageLabel() const { return MessageLabel; }
    QLabel* dialogTypeImage() const { return DialogTypeImage; }
    QFrame* bottomPanel() const { return BottomPanel; }
    // The MessageBeep type of the kind (0x20, 0x30, 0x10, 0x40, 0), -1 for none.
    static int soundOf(TRPDialogKind kind);

public slots:
    void reject() override; // Esc and the close box give 2

private:
    void addDialogButton(const QString& caption, int modalResult);

    QFrame* BottomPanel;
    QFrame* ClientPanel;
    QLabel* MessageLabel;
    QLabel* DialogTypeImage;
    std::vector<QPushButton*> buttons_;
};

// Shows the dialog modally and returns the modal result of the pressed button (2
// for Esc or the close box). Texts are UTF-8. A call made while another dialog is
// on screen gets a dialog and an answer of its own.
int ShowDialog(const std::string& text, const std::string& caption, TRPDialogButtons buttons,
               TRPDialogKind kind);

} // namespace zelan
