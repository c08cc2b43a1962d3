/*
 * Asks for the built-in administrator's first password before any users file exists. The note
 * names the administrator and the file to be made, and two masked fields take the password and its
 * confirmation. The apply button runs a check that accepts the dialog only when both fields pass.
 * The owner reads password() after exec() returns Accepted; cancel or closing the window rejects
 * it.
 */
#include "FirstUse.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ApplyCancel.h"
#include "Dialog.h"
#include "Texts.h"

namespace zelan::usersadmin {

TFirstUse::TFirstUse(const QString& adminName, const QString& usersFile, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Учётная запись администратора"));
    auto* note = new QLabel(QStringLiteral("Файл пользователей не найден.\n"
                                           "Он будет создан: %2\n"
                                           "Задайте пароль встроенной учётной записи "
                                           "администратора \"%1\".")
                                .arg(adminName, usersFile),
                            this);
    note->setObjectName(QStringLiteral("Note"));
    EPassword1 = new QLineEdit(this);
    EPassword2 = new QLineEdit(this);
    // Both fields share the 20-character limit, so a confirmation can never be longer than the
    // password it must equal.
    for (QLineEdit* e : {EPassword1, EPassword2}) {
        e->setMaxLength(20);
        e->setEchoMode(QLineEdit::Password);
    }
    const ApplyCancelRow buttons = MakeApplyCancelRow(this);
    bOk = buttons.apply;
    bCancel = buttons.cancel;
    connect(bOk, &QPushButton::clicked, this, &TFirstUse::apply);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Пароль:"), EPassword1);
    form->addRow(QStringLiteral("Подтверждение:"), EPassword2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(form);
    layout->addLayout(buttons.layout);
}

QString TFirstUse::password() const {
    return EPassword1->text();
}

void TFirstUse::apply() {
    if (EPassword1->text().isEmpty()) {
        ShowMessageBox(texts::kAttention, texts::kEmptyPassword, kColourBlue, kBoxOk);
        return;
    }
    // A mismatch empties both fields, so the operator types the pair again rather than correcting
    // one of them.
    if (EPassword1->text() != EPassword2->text()) {
        ShowMessageBox(texts::kAttention, texts::kPasswordNotConfirmed, kColourBlue, kBoxOk);
        EPassword1->clear();
        EPassword2->clear();
        return;
    }
    accept();
}

} // namespace zelan::usersadmin
