#pragma once
// The users administration program's own message box: a caption, a text in a chosen
// colour and the buttons "Да" (6), "Нет" (7) or "OK" (1). It has no language file.
#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

namespace zelan::usersadmin {

// Colours as the Windows class library writes them: 0x00BBGGRR.
inline constexpr std::uint32_t kColourBlue = 0xFF0000;
inline constexpr std::uint32_t kColourYellow = 0x00FFFF;
inline constexpr std::uint32_t kColourRed = 0x0000FF;
inline constexpr std::uint32_t kColourBlack = 0x000000;
inline constexpr std::uint32_t kColourWhite = 0xFFFFFF;

// Kinds: 0 "OK" only, 4 "Да" and "Нет".
inline constexpr int kBoxOk = 0;
inline constexpr int kBoxYesNo = 4;

inline constexpr int kResultOk = 1;
inline constexpr int kResultYes = 6;
inline constexpr int kResultNo = 7;

class TDialog : public QDialog {
    Q_OBJECT
public:
    explicit TDialog(QWidget* parent = nullptr);

    // Fills the box and sizes it to its buttons and text.
    void setup(const QString& caption, const QString& text, std::uint32_t colour, int kind);

    QLabel* textLabel() const { return text_; }
    QPushButton* yesButton() const { return yes_; }
    QPushButton* noButton() const { return no_; }
    QPushButton* okButton() const { return ok_; }

    // Closing the box by its close box or Esc answers 2, neither "Да" nor "OK".
    void reject() override { done(2); }

private:
    QLabel* text_;
    QWidget* strip_;
    QPushButton* yes_;
    QPushButton* no_;
    QPushButton* ok_;
};

// Shows the box modally and returns the pressed button's result (2 when closed).
int ShowMessageBox(const QString& caption, const QString& text, std::uint32_t colour, int kind);

// Tests answer the boxes themselves; an empty function restores the real box.
using MessageBoxHook =
    std::function<int(const QString& caption, const QString& text, std::uint32_t colour, int kind)>;
void setMessageBoxHook(MessageBoxHook hook);

} // namespace zelan::usersadmin
