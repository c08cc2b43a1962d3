#pragma once
// The log viewer's login window: name, password, "Продолжить" (1) and "Отменить" (2).
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zelan::logviewer {

class TLoginForm : public QDialog {
    Q_OBJECT
public:
    explicit TLoginForm(QWidget* parent = nullptr);

    QLineEdit* nameEdit() const { return Edit1; }
    QLineEdit* passwordEdit() const { return Edit2; }
    QLabel* nameLabel() const { return nameLabel_; }
    QLabel* passwordLabel() const { return passwordLabel_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    // Esc and the close box cancel like "Отменить".
    void reject() override { done(2); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLabel* nameLabel_;
    QLabel* passwordLabel_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

} // namespace zelan::logviewer
