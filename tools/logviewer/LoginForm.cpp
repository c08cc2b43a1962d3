/*
 * Builds the login dialog: name and password fields limited to 20 characters, with OK and Cancel
 * buttons. OK ends exec with 1 and Cancel with 2, the codes TForm1::startUp tests. The main window
 * replaces the label and button texts with its language texts.
 */
#include "LoginForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelan::logviewer {

TLoginForm::TLoginForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("ZELAN Log Viewer Идентификация"));
    nameLabel_ = new QLabel(QStringLiteral("Имя"), this);
    passwordLabel_ = new QLabel(QStringLiteral("Пароль"), this);
    Edit1 = new QLineEdit(this);
    Edit1->setMaxLength(20);
    Edit2 = new QLineEdit(this);
    Edit2->setMaxLength(20);
    Edit2->setEchoMode(QLineEdit::Password);
    ok_ = new QPushButton(QStringLiteral("Продолжить"), this);
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Отменить"), this);
    // The result codes are fixed here rather than taken from QDialog's accepted and rejected
    // values.
    connect(ok_, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel_, &QPushButton::clicked, this, [this] { done(2); });

    // Room for a 20-character name and for the caption in the title bar.
    Edit1->setMinimumWidth(200);
    Edit2->setMinimumWidth(200);
    auto* grid = new QGridLayout;
    grid->addWidget(nameLabel_, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(passwordLabel_, 1, 0);
    grid->addWidget(Edit2, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

void TLoginForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The dialog is sized again on each show, because the language texts may have changed its
    // labels and buttons since construction. Focus then goes to the name field.
    adjustSize();
    Edit1->setFocus();
}

} // namespace zelan::logviewer
