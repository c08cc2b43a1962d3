/*
 * Builds the rename window: the current name as a label and a 20-character field for the new one.
 * Apply only emits applyRequested, so the owner does the checks and closes the window; cancel
 * rejects it.
 */
#include "RenameUser.h"

#include "ApplyCancel.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelan::usersadmin {

TRenameUser::TRenameUser(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Переименование"));
    oldName_ = new QLabel(this);
    ENewName = new QLineEdit(this);
    ENewName->setMaxLength(20);
    const ApplyCancelRow buttons = MakeApplyCancelRow(this);
    apply_ = buttons.apply;
    cancel_ = buttons.cancel;
    connect(apply_, &QPushButton::clicked, this, &TRenameUser::applyRequested);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Имя пользователя:"), oldName_);
    form->addRow(QStringLiteral("Новое имя:"), ENewName);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons.layout);
}

void TRenameUser::prepare(const QString& oldName) {
    // Clears the result left by the last use, since the same window object is prepared and shown
    // again for each rename.
    setResult(0);
    oldName_->setText(oldName);
    ENewName->clear();
    ENewName->setFocus();
}

} // namespace zelan::usersadmin
