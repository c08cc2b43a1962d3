#include "Password.h"

#include "ApplyCancel.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelan::usersadmin {

TPassword::TPassword(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Идентификация"));
    name_ = new QLineEdit(this);
    name_->setMaxLength(20);
    password_ = new QLineEdit(this);
    password_->setMaxLength(20);
    password_->setEchoMode(QLineEdit::Password);
    const ApplyCancelRow buttons = MakeApplyCancelRow(this);
    apply_ = buttons.apply;
    cancel_ = buttons.cancel;
    connect(apply_, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel_, &QPushButton::clicked, this, [this] { done(2); });

    // Room for a 20-character name and for the caption in the title bar.
    name_->setMinimumWidth(200);
    password_->setMinimumWidth(200);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Имя"), name_);
    form->addRow(QStringLiteral("Пароль"), password_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons.layout);
}

void TPassword::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A name kept from the last try: what is typed next is the password, and it must
    // never land in the name field in the clear.
    (name_->text().isEmpty() ? name_ : password_)->setFocus();
}

} // namespace zelan::usersadmin
