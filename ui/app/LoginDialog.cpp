/*
 * Asks for a user's name and password and checks them against the users file. TPassword::accept
 * copies the typed texts into the shared Login() state. CheckUserAndTell then reads that state and
 * sets NameOK and PasswordOK, telling the operator when the file cannot be read. LoginAgain
 * repeats the dialog until the check passes or the operator cancels, and applies the user's rights
 * only on success.
 */
#include "LoginDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include "common/RPDialog.h"
#include "texts/Branding.h"
#include "texts/LanguageTexts.h"
#include "users/CurrentUser.h"

namespace zelan {

// Added below the read-error text when the users file does not exist.
const char* const kNoUsersFileText =
    "Пароль администратора ещё не задан: задайте его в программе администрирования "
    "пользователей";

namespace {
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
} // namespace

TPassword::TPassword(QWidget* parent) : QDialog(parent) {
    setObjectName("Password");
    setWindowTitle(q(branding().StrResources.ProductName));
    NameLabel = new QLabel(this);
    PasswordLabel = new QLabel(this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    // These limits count characters; they are set to the file's name and password sizes.
    Edit1->setMaxLength(int(UsersFile::kNameSize));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName("Edit2");
    Edit2->setMaxLength(int(UsersFile::kPasswordSize));
    Edit2->setEchoMode(QLineEdit::Password);
    // Room for a 20-character name and for the caption in the title bar.
    Edit1->setMinimumWidth(200);
    Edit2->setMinimumWidth(200);
    NameLabel->setBuddy(Edit1);
    PasswordLabel->setBuddy(Edit2);

    BottomPanel = new QWidget(this);
    bOk = new QPushButton(BottomPanel);
    bOk->setObjectName("bOk");
    bOk->setDefault(true);
    bCancel = new QPushButton(BottomPanel);
    bCancel->setObjectName("bCancel");
    auto* buttons = new QHBoxLayout(BottomPanel);
    buttons->addStretch();
    buttons->addWidget(bOk);
    buttons->addWidget(bCancel);
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject); // Esc too

    auto* grid = new QGridLayout(this);
    grid->addWidget(NameLabel, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(PasswordLabel, 1, 0);
    grid->addWidget(Edit2, 1, 1);
    grid->addWidget(BottomPanel, 2, 0, 1, 2);
    // The window takes the size its layout asks for and cannot be resized.
    grid->setSizeConstraint(QLayout::SetFixedSize);
}

// The captions are set on every show, so they follow the language texts in force at that moment.
void TPassword::showEvent(QShowEvent* e) {
    const auto& t = texts();
    NameLabel->setText(q(t.registr.textName));
    PasswordLabel->setText(q(t.registr.textPassword));
    bOk->setText(q(t.main.textApply));
    bCancel->setText(q(t.advancedParam.textCancel));
    QDialog::showEvent(e);
    Edit1->setFocus();
}

// The typed texts must be in Login() before CheckUserAndTell runs, because that is the only place
// it reads them from.
void TPassword::accept() {
    Login().TypedName = Edit1->text().toStdString();
    Login().TypedPassword = Edit2->text().toStdString();
    QDialog::accept();
}

void CheckUserAndTell(QWidget* parent) {
    (void)parent;
    TLoginState& login = Login();
    const std::string path = usersFilePath();
    const auto result = CheckUser(login.TypedName, login.TypedPassword, path);
    login.NameOK = result.nameOK;
    login.PasswordOK = result.passwordOK;
    // The flags are set whatever the outcome; a file that was read needs no message.
    if (result.file == UsersFile::Check::File::Read)
        return;
    // For example, a missing file gives the read-error text, the path, and then the no-users-file
    // sentence.
    std::string text = texts().zelan.textPasswordFileReadError + "! \n" + path;
    if (result.file == UsersFile::Check::File::Missing)
        text += "\n" + std::string(kNoUsersFileText);
    if (result.file == UsersFile::Check::File::CipherFailed)
        text += "\n" + UsersFile::CipherProblem();
    ShowDialog(text, texts().zelan.textError, RPD_OK, RPD_ERROR);
}

void LoginAgain(TPassword& dialog, const std::function<void()>& applyUserRights) {
    TLoginState& login = Login();
    dialog.Edit1->clear();
    dialog.Edit2->clear();
    // Both flags are cleared, so a success left from an earlier login cannot count.
    login.NameOK = login.PasswordOK = false;
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) {
            // Cancelling sets both flags true without calling applyUserRights, so the rights
            // already in force stay.
            login.NameOK = login.PasswordOK = true;
            return;
        }
        CheckUserAndTell(&dialog);
        if (login.NameOK && login.PasswordOK) {
            if (applyUserRights)
                applyUserRights();
            return;
        }
        const auto& t = texts().zelan;
        // The message names a wrong password when the name was found and an unknown user
        // otherwise; after it, the dialog is shown again.
        const std::string first = login.NameOK ? t.textPasswordIncorrect : t.textUserNotFound;
        ShowDialog(first + "!\n" + t.textAccessLevelRemains + "!", t.textWarning, RPD_OK,
                   RPD_WARNING);
    }
}

} // namespace zelan
