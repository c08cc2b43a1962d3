#include "Password.h"

#include <QFormLayout>
#include <QHBoxLayout>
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
    apply_ = new QPushButton(QStringLiteral("Применить"), this);
    apply_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Отменить"), this);
    connect(apply_, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel_, &QPushButton::clicked, this, [this] { done(2); });

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Имя"), name_);
    form->addRow(QStringLiteral("Пароль"), password_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(apply_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

} // namespace zelan::usersadmin
