/*
 * Declares the About dialog. Its widgets are public members, and its language texts are set again
 * each time it is shown.
 */
#pragma once
// The About window.
#include <QDialog>

class QLabel;
class QPushButton;

namespace zelan {

inline constexpr const char* kProgramVersionText = "1.0.0";

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    void ApplyLanguage();

    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Description;
    QLabel* Version;
    QLabel* Data;
    QPushButton* OKButton;

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace zelan
