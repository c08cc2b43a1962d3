/*
 * Runs the users administration main window. startUp checks the cipher and the users file, makes
 * the file through the first-use dialog when it is missing, then loops on the login dialog and
 * fills the list. entries_ matches the list rows one to one, and each entry carries its record
 * index in the file. Every add, edit, rename and delete writes through base_ first, and changes
 * entries_ and the row only after the write succeeded. Row 0 is treated as the built-in
 * administrator: it cannot be deleted and its rights are locked.
 */
#include "UsersAdmin.h"

#include <QAction>
#include <QBrush>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Cp1251.h"
#include "Dialog.h"
#include "FirstUse.h"
#include "Password.h"
#include "ProgramFolder.h"
#include "RenameUser.h"
#include "Start.h"
#include "SystemError.h"
#include "Texts.h"
#include "UserFolders.h"
#include "UserProperty.h"
#include "UserRights.h"
#include "common/Mnemonics.h"

namespace zelan::usersadmin {

namespace {

// The first character (as typed) that Windows-1251 cannot hold; empty when all fit.
QString firstNotCp1251(const QString& text) {
    // A high surrogate followed by another unit is taken as one character of two units, so a
    // character outside the basic plane is tested and returned whole. A lone high surrogate at the
    // end is tested alone.
    for (int i = 0; i < text.size();) {
        const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const std::string one = text.mid(i, n).toStdString();
        // The character passes only if it survives the Windows-1251 round trip. A Cyrillic letter
        // comes back unchanged; a character with no Windows-1251 code does not come back the same,
        // so it is returned.
        if (cp1251::toUtf8(cp1251::fromUtf8(one)) != one)
            return text.mid(i, n);
        i += n;
    }
    return {};
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string s(const QString& q) {
    return q.toStdString();
}

} // namespace

TUsersAdmin::TUsersAdmin(StartupSettings settings, QWidget* parent)
    : QMainWindow(parent), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("TUsersAdmin"));
    setWindowTitle(settings_.title);
    setMinimumSize(500, 300);
    resize(620, 400);

    UserListView = new QTreeWidget(this);
    UserListView->setColumnCount(3);
    UserListView->setHeaderLabels(
        {QStringLiteral("Пользователь"), QStringLiteral("Полное имя"), QStringLiteral("Описание")});
    UserListView->setColumnWidth(0, 163);
    UserListView->setColumnWidth(1, 183);
    UserListView->setColumnWidth(2, 244);
    UserListView->setRootIsDecorated(false);
    UserListView->setSelectionMode(QAbstractItemView::SingleSelection);
    UserListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    UserListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    UserListView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list stays disabled until a local users file has been read.
    UserListView->setEnabled(false);

    // Every command is reached from the keyboard: Alt and the underlined letters.
    QMenu* userMenu = menuBar()->addMenu(QStringLiteral("&Пользователь"));
    UserAddAction = userMenu->addAction(QStringLiteral("&Добавить пользователя..."));
    UserCopyAction = userMenu->addAction(QStringLiteral("&Копировать..."));
    UserDelAction = userMenu->addAction(QStringLiteral("&Удалить"));
    UserRenameAction = userMenu->addAction(QStringLiteral("&Переименовать..."));
    UserPrpAction = userMenu->addAction(QStringLiteral("&Свойства..."));
    popup_ = new QMenu(this);
    N1 = popup_->addAction(QStringLiteral("&Копировать..."));
    N2 = popup_->addAction(QStringLiteral("&Удалить"));
    N4 = popup_->addAction(QStringLiteral("&Переименовать..."));
    N5 = popup_->addAction(QStringLiteral("&Свойства..."));
    // F10 and Alt alone reach the menu bar too, as in the main program.
    ReachMenuBarByKeyboard(this);

    connect(UserAddAction, &QAction::triggered, this, &TUsersAdmin::UserAdd);
    connect(UserCopyAction, &QAction::triggered, this, &TUsersAdmin::UserCopy);
    connect(N1, &QAction::triggered, this, &TUsersAdmin::UserCopy);
    connect(UserDelAction, &QAction::triggered, this, &TUsersAdmin::UserDel);
    connect(N2, &QAction::triggered, this, &TUsersAdmin::UserDel);
    connect(UserRenameAction, &QAction::triggered, this, &TUsersAdmin::UserRename);
    connect(N4, &QAction::triggered, this, &TUsersAdmin::UserRename);
    connect(UserPrpAction, &QAction::triggered, this, &TUsersAdmin::UserPrp);
    connect(N5, &QAction::triggered, this, &TUsersAdmin::UserPrp);
    connect(UserListView, &QTreeWidget::itemDoubleClicked, this, [this] { UserPrp(); });
    connect(UserListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popup_->popup(UserListView->viewport()->mapToGlobal(p)); });
    connect(UserListView, &QTreeWidget::itemSelectionChanged, this, &TUsersAdmin::selectionChanged);

    closeButton_ = new QPushButton(QStringLiteral("Закрыть"), this);
    connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(UserListView, 1);
    auto* strip = new QHBoxLayout;
    strip->addStretch();
    strip->addWidget(closeButton_);
    layout->addLayout(strip);
    setCentralWidget(central);

    // The properties and rename windows are made once and prepared anew for each use. The login
    // window is reused across tries and keeps the typed name.
    property_ = new TUserProperty(this);
    connect(property_, &TUserProperty::applyRequested, this, &TUsersAdmin::propertyApply);
    rename_ = new TRenameUser(this);
    connect(rename_, &TRenameUser::applyRequested, this, &TUsersAdmin::renameApply);
    password_ = new TPassword(this);
}

TUsersAdmin::~TUsersAdmin() = default;

int TUsersAdmin::execModal(QDialog& dialog) {
    // A hook, when set, answers in place of exec(), so tests can drive the dialogs without showing
    // them.
    if (execHook_)
        return execHook_(dialog);
    return dialog.exec();
}

void TUsersAdmin::showSystemError(const QString& caption, std::uint32_t colour) {
    ShowMessageBox(caption, q(base_.lastError()), colour, kBoxOk);
}

QString TUsersAdmin::programFolderNote() const {
    // Builds the operator's note on the folder: which folder is used, whether it can be written,
    // and what sets it.
    const std::string& dir = settings_.programDir;
    QString note =
        settings_.perUserFolder
            ? QStringLiteral("Папка программы не задана: используется папка %1").arg(q(dir))
            : QStringLiteral("Папка программы: %1").arg(q(dir));
    if (!userfolders::writable(dir))
        note += QStringLiteral("\nПапка %1 недоступна для записи").arg(q(dir));
    return note + QStringLiteral("\nПапку программы задаёт ") +
           q(userfolders::programFolderSetting(settings_.productName, settings_.registryPath));
}

bool TUsersAdmin::firstUse() {
    // The users file goes into the program folder: a missing one is made first (the
    // user's own folder private), and one that cannot be written is named with what
    // sets it before a password is asked for in vain.
    std::string why;
    // A folder made for the user alone gets 0700; a shared program folder gets 0777.
    if (!userfolders::makeFolder(settings_.programDir, settings_.perUserFolder ? 0700 : 0777,
                                 &why)) {
        ShowMessageBox(texts::kErrorExcl,
                       texts::kCannotMakeFolder + ": " + q(why) + "\n" + programFolderNote(),
                       kColourRed, kBoxOk);
        return false;
    }
    if (!userfolders::writable(settings_.programDir)) {
        ShowMessageBox(texts::kErrorExcl, programFolderNote(), kColourRed, kBoxOk);
        return false;
    }
    // A new dialog is made for each first use, and its password is read only after the dialog is
    // accepted.
    firstUse_ = std::make_unique<TFirstUse>(q(settings_.adminName), q(usersPath_), this);
    if (execModal(*firstUse_) != QDialog::Accepted)
        return false;
    std::string error;
    // A failed creation is only reported: the function still returns true, and startUp then checks
    // again whether the file exists. On success the administrator's name is filled in on the login
    // window.
    if (!UsersBase::createWithAdministrator(usersPath_, settings_.adminName,
                                            s(firstUse_->password()), &error))
        ShowMessageBox(texts::kErrorExcl, q(error) + "\n" + programFolderNote(), kColourRed,
                       kBoxOk);
    else
        password_->nameEdit()->setText(q(settings_.adminName));
    return true;
}

bool TUsersAdmin::startUp() {
    // The users file cipher of util: without its key the program does not start.
    if (const std::string problem = UsersFile::CipherProblem(); !problem.empty()) {
        ShowMessageBox(texts::kErrorExcl, q(problem), kColourYellow, kBoxOk);
        cipherRefused_ = true;
        return false;
    }
    if (!settings_.folderWarning.empty())
        ShowMessageBox(texts::kWarning, q(settings_.folderWarning), kColourYellow, kBoxOk);
    usersPath_ = UsersFilePath(settings_.programDir, settings_.productName);
    // A users file written with another pass phrase: no login could succeed, and
    // nothing may be written into it with this key.
    if (const std::string problem = UsersFile(usersPath_).passPhraseProblem(); !problem.empty()) {
        ShowMessageBox(texts::kErrorExcl, q(problem), kColourYellow, kBoxOk);
        cipherRefused_ = true;
        return false;
    }
    startMode_ = ReadStartMode(settings_.programDir);
    std::error_code ec;
    // With the error code a failing check does not throw; it counts as no file.
    bool exists = std::filesystem::exists(usersPath_, ec);
    // Another StartMode says the users may live elsewhere: no local file is made.
    if (!exists && startMode_ == 0) {
        if (!firstUse())
            return false;
        exists = std::filesystem::exists(usersPath_, ec);
    }

    // A refused login with a users file to check against asks again (the name stays).
    int row = -1;
    for (;;) {
        // The password field is emptied before and right after each try, so it never stays in the
        // reused window.
        password_->passwordEdit()->clear();
        if (execModal(*password_) != 1)
            return false;
        const std::string typedName = s(password_->nameEdit()->text());
        const std::string typedPassword = s(password_->passwordEdit()->text());
        password_->passwordEdit()->clear();

        splash_ = std::make_unique<TStart>(settings_.branded, q(settings_.productName));
        splash_->show();

        UserListView->clear();
        entries_.clear();
        localBase_ = false;
        // With no file the list stays empty and startMode_ is 1. A refused login then shows no
        // message and, with no local base, ends the start with every command disabled.
        if (!exists) {
            startMode_ = 1;
        } else if (!base_.open(usersPath_)) {
            DisableUserMenus();
            splash_.reset(); // the splash stays on top: no message behind it
            if (startMode_ == 0)
                ShowMessageBox(texts::kErrorExcl, q(base_.lastError()) + "\n" + texts::kNetworkOnly,
                               kColourYellow, kBoxOk);
        } else {
            localBase_ = true;
            std::vector<UserEntry> read;
            // A record that cannot be deciphered makes the whole list unusable: later
            // writes go by record index and must not land on the wrong record.
            if (!base_.readAll(read))
                read.clear();
            for (const UserEntry& e : read) {
                // At most kMaxUsers entries are listed; the later records stay in the file and out
                // of the list.
                if (entries_.size() >= std::size_t(kMaxUsers))
                    break;
                entries_.push_back(e);
                addRow(e);
            }
            // An empty list, whether the read failed or the file holds no records, ends the start.
            // The message gives the read error, and the cipher problem when there is one.
            if (entries_.empty()) {
                DisableUserMenus();
                splash_.reset();
                const std::string cipher = UsersFile::CipherProblem();
                ShowMessageBox(texts::kErrorExcl,
                               cipher.empty() ? texts::kListReadError
                                              : texts::kListReadError + "\n" + q(cipher),
                               kColourYellow, kBoxOk);
                return false;
            }
            UserListView->setEnabled(true);
            UserListView->setCurrentItem(UserListView->topLevelItem(0));
        }

        row = findLogin(entries_, typedName, typedPassword);
        if (row < 0) {
            splash_.reset();
            if (startMode_ == 0)
                ShowMessageBox(texts::kRefusal, texts::kAccessDenied, kColourYellow, kBoxOk);
            UserListView->clear();
            entries_.clear();
            base_.close();
            // With a local file the login is asked again and the typed name is kept. Without one,
            // the window opens with the user commands disabled and true is returned.
            if (localBase_) {
                localBase_ = false;
                continue;
            }
            startMode_ = 1;
            DisableUserMenus();
            return true;
        }
        break;
    }
    loggedIn_ = true;
    // loggedRow_ starts as the logged-in user's list row and is shifted when rows are deleted.
    loggedRights_ = entries_[std::size_t(row)].rights;
    loggedRow_ = row;
    // Records the list cannot show as users (past the limit, or not deciphering) are
    // told to the one who manages the file.
    if (isAdmin() && !base_.unusedRecordsNote().empty()) {
        splash_.reset();
        ShowMessageBox(texts::kAttention, q(base_.unusedRecordsNote()), kColourYellow, kBoxOk);
    }
    // The reduced list puts the user's own record at row 0, so UserPrp locks its rights just as
    // for the administrator. The properties commands are the ones left untouched here.
    if (!isAdmin()) {
        // An ordinary user sees and changes only the own record.
        const UserEntry own = entries_[std::size_t(row)];
        entries_.assign(1, own);
        UserListView->clear();
        addRow(own);
        loggedRow_ = 0;
        for (QAction* a :
             {UserAddAction, UserCopyAction, UserDelAction, UserRenameAction, N1, N2, N4})
            a->setEnabled(false);
    }
    UserListView->setCurrentItem(UserListView->topLevelItem(0));
    selectionChanged();
    return true;
}

void TUsersAdmin::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The splash lives until the main window first shows, unless an earlier message box closed it.
    if (splash_)
        splash_.reset();
}

void TUsersAdmin::closeEvent(QCloseEvent* event) {
    base_.close();
    QMainWindow::closeEvent(event);
}

void TUsersAdmin::DisableUserMenus() {
    for (QAction* a : {UserAddAction, UserCopyAction, UserDelAction, UserRenameAction,
                       UserPrpAction, N1, N2, N4, N5})
        a->setEnabled(false);
}

int TUsersAdmin::selectedRow() const {
    QTreeWidgetItem* item = UserListView->currentItem();
    // A current item that is not selected counts as no choice, so -1 is returned.
    if (!item || !item->isSelected())
        return -1;
    return UserListView->indexOfTopLevelItem(item);
}

int TUsersAdmin::chosenRow() {
    const int row = selectedRow();
    if (row < 0)
        ShowMessageBox(texts::kHint, texts::kChooseUser, kColourBlack, kBoxOk);
    return row;
}

bool TUsersAdmin::isAdmin() const {
    // Needs a local base and a login as well as the administrator bit; without a local file no one
    // is an administrator.
    return localBase_ && loggedIn_ && (loggedRights_ & kRightAdmin) != 0;
}

void TUsersAdmin::addRow(const UserEntry& e) {
    auto* item = new QTreeWidgetItem(UserListView);
    // The new item is appended last, so its index is the row of the entry just pushed.
    setRowTexts(UserListView->indexOfTopLevelItem(item), e);
}

void TUsersAdmin::setRowTexts(int row, const UserEntry& e) {
    QTreeWidgetItem* item = UserListView->topLevelItem(row);
    // An unreadable record shows only its placeholder, in grey, in column 0; the other columns
    // keep what they held.
    if (!e.readable) {
        item->setText(0, texts::unreadableRecord(e.recordIndex));
        item->setForeground(0, QBrush(Qt::gray));
        return;
    }
    item->setText(0, q(e.name));
    item->setText(1, q(e.fullName));
    item->setText(2, q(e.description));
}

void TUsersAdmin::selectionChanged() {
    const int row = selectedRow();
    // Row 0, the built-in administrator, can never be deleted, so selecting it disables delete, as
    // does having no selection (-1).
    const bool canDelete = row > 0 && isAdmin();
    UserDelAction->setEnabled(canDelete);
    N2->setEnabled(canDelete);
}

void TUsersAdmin::UserAdd() {
    if (!isAdmin())
        return;
    // The limit is checked before the dialog opens, so a full list never shows it.
    if (entries_.size() >= std::size_t(kMaxUsers)) {
        ShowMessageBox(texts::kInformation, texts::kMaxUsers, kColourBlue, kBoxOk);
        return;
    }
    property_->prepareAdd();
    execModal(*property_);
}

void TUsersAdmin::UserCopy() {
    if (!isAdmin())
        return;
    if (entries_.size() >= std::size_t(kMaxUsers)) {
        ShowMessageBox(texts::kInformation, texts::kMaxUsers, kColourBlue, kBoxOk);
        return;
    }
    const int row = chosenRow();
    // An unreadable record has no rights to copy; refusedUnreadable has already told the operator.
    if (row < 0 || refusedUnreadable(row))
        return;
    property_->prepareCopy(entries_[std::size_t(row)].rights);
    execModal(*property_);
}

void TUsersAdmin::UserPrp() {
    if (!localBase_ || !loggedIn_)
        return;
    const int row = chosenRow();
    if (row < 0 || refusedUnreadable(row))
        return;
    const UserEntry& e = entries_[std::size_t(row)];
    editRow_ = row;
    const bool admin = isAdmin();
    // Rights are locked for row 0, the texts for non-administrators, and the password for
    // non-administrators without the password right. For example, an ordinary user with that right
    // edits row 0, the own record: rights and texts are locked and the password is open.
    property_->prepareEdit(q(e.name), q(e.fullName), q(e.description), e.rights, row == 0, !admin,
                           !admin && (loggedRights_ & kRightPassword) == 0);
    execModal(*property_);
}

void TUsersAdmin::propertyApply() {
    const bool edit = property_->editMode();
    const QString name = property_->userName();
    // The checks run in this order: blank name, duplicate name on add, Windows-1251, matching
    // fields, a typed password on add, then an open file. Every failure except the closed file
    // leaves the window open for correction; the closed file rejects it.
    if (isBlankName(s(name))) {
        ShowMessageBox(texts::kError, texts::kBadName, kColourBlue, kBoxOk);
        return;
    }
    if (!edit && findUserByName(entries_, s(name)) >= 0) {
        ShowMessageBox(texts::kAttention, texts::nameExists(name), kColourBlue, kBoxOk);
        return;
    }
    for (const QString& text : {name, property_->fullName(), property_->description(),
                                property_->passwordChanged() ? property_->password1() : QString()})
        if (const QString bad = firstNotCp1251(text); !bad.isEmpty()) {
            ShowMessageBox(texts::kAttention, texts::notCp1251(bad), kColourBlue, kBoxOk);
            return;
        }
    // In edit mode both untouched fields hold the mask and match. Typing into only the second one
    // makes them differ, and both are masked again.
    if (property_->password1() != property_->password2()) {
        ShowMessageBox(texts::kAttention, texts::kPasswordNotConfirmed, kColourBlue, kBoxOk);
        property_->resetPasswords();
        return;
    }
    // A new or copied user always gets a password typed here.
    if (!edit && (!property_->passwordChanged() || property_->password1().isEmpty())) {
        ShowMessageBox(texts::kAttention, texts::kEmptyPassword, kColourBlue, kBoxOk);
        return;
    }
    if (!base_.isOpen()) {
        ShowMessageBox(texts::kErrorExcl, QString::fromStdString(systemErrorText(EBADF)),
                       kColourRed, kBoxOk);
        property_->reject();
        return;
    }
    // An editRow_ outside the list writes nothing and leaves the window open.
    if (edit && (editRow_ < 0 || editRow_ >= int(entries_.size())))
        return;

    UserEntry e;
    if (edit) {
        // Values A and B, which the window does not show, keep their stored values.
        e = entries_[std::size_t(editRow_)];
        // An untouched password keeps the stored one, since the fields hold only the mask.
        if (property_->passwordChanged())
            e.password = s(property_->password1());
    } else {
        e.name = s(name);
        e.password = s(property_->password1());
    }
    e.fullName = s(property_->fullName());
    e.description = s(property_->description());
    // Disabled check boxes still report their state, so locked rights are written back unchanged.
    e.rights = property_->rights();

    // The list and entries_ change only after a Written result, so they stay in step with the
    // file.
    switch (edit ? base_.writeRecord(e) : base_.appendRecord(e)) {
    case WriteStatus::Written:
        if (edit) {
            entries_[std::size_t(editRow_)] = e;
            setRowTexts(editRow_, e);
        } else {
            entries_.push_back(e);
            addRow(e);
        }
        break;
    case WriteStatus::CipherFailed:
        ShowMessageBox(texts::kErrorExcl, texts::kAddError, kColourRed, kBoxOk);
        break;
    case WriteStatus::NotOpen:
    case WriteStatus::WriteFailed:
        showSystemError(texts::kErrorExcl, kColourRed);
        break;
    }
    // The window closes whether or not the write succeeded; a failure has already been reported in
    // a message box.
    property_->accept();
}

void TUsersAdmin::UserRename() {
    if (!isAdmin())
        return;
    const int row = chosenRow();
    if (row < 0 || refusedUnreadable(row))
        return;
    editRow_ = row;
    rename_->prepare(q(entries_[std::size_t(row)].name));
    execModal(*rename_);
}

void TUsersAdmin::renameApply() {
    const QString name = rename_->newNameEdit()->text();
    if (isBlankName(s(name))) {
        ShowMessageBox(texts::kError, texts::kBadName, kColourBlue, kBoxOk);
        return;
    }
    if (const QString bad = firstNotCp1251(name); !bad.isEmpty()) {
        ShowMessageBox(texts::kAttention, texts::notCp1251(bad), kColourBlue, kBoxOk);
        return;
    }
    // Every entry is compared, the one being renamed included.
    if (findUserByName(entries_, s(name)) >= 0) {
        ShowMessageBox(texts::kAttention, texts::nameExists(name), kColourBlue, kBoxOk);
        return;
    }
    if (editRow_ < 0 || editRow_ >= int(entries_.size()))
        return;
    UserEntry& e = entries_[std::size_t(editRow_)];
    // The name is written by record index. entries_ and the row follow only after success; on
    // failure the window stays open.
    if (base_.writeName(e.recordIndex, s(name)) != WriteStatus::Written) {
        ShowMessageBox(texts::kErrorExcl3, texts::kWriteError, kColourRed, kBoxOk);
        return;
    }
    e.name = s(name);
    setRowTexts(editRow_, e);
    rename_->accept();
}

void TUsersAdmin::UserDel() {
    if (!isAdmin())
        return;
    const int row = chosenRow();
    if (row < 0)
        return;
    // Row 0 is taken as the built-in administrator and refused before any confirmation.
    if (row == 0) {
        ShowMessageBox(texts::kWarning, texts::kCannotDeleteAdmin, kColourBlue, kBoxOk);
        return;
    }
    // Copied, because the erase below would leave a reference dangling while its index is still
    // needed.
    const UserEntry victim = entries_[std::size_t(row)];
    if (ShowMessageBox(texts::kConfirmation,
                       texts::confirmDelete(victim.readable
                                                ? q(victim.name)
                                                : texts::unreadableRecord(victim.recordIndex)),
                       kColourBlue, kBoxYesNo) != kResultYes)
        return;
    if (base_.removeRecord(victim.recordIndex) != WriteStatus::Written) {
        ShowMessageBox(texts::kErrorExcl3, texts::kWriteError + "\n" + q(base_.lastError()),
                       kColourRed, kBoxOk);
        return;
    }
    entries_.erase(entries_.begin() + row);
    delete UserListView->takeTopLevelItem(row);
    // Records after the removed one move down by one in the file, so their indices follow: with
    // record 5 removed, record 8 becomes 7. An unreadable one is relabelled, since its text shows
    // the index.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        UserEntry& e = entries_[i];
        if (e.recordIndex <= victim.recordIndex)
            continue;
        --e.recordIndex;
        if (!e.readable) // named by its index, which has changed
            setRowTexts(int(i), e);
    }
    // Keeps loggedRow_ on the logged-in user's row: a removed row clears it, and rows below it
    // move up by one.
    if (loggedRow_ == row)
        loggedRow_ = -1;
    else if (loggedRow_ > row)
        --loggedRow_;
    showMovedIntoLimit();
    selectionChanged();
}

void TUsersAdmin::showMovedIntoLimit() {
    // The first record past the limit has moved down to the last place shown: it is
    // a user of the list (and a login) now.
    if (base_.recordsPastLimit() == 0)
        return;
    std::vector<UserEntry> fresh;
    // Re-reads the file. A full list with one row deleted has one place free, and
    // fresh[entries_.size()] is the first record that was past the limit.
    if (!base_.readAll(fresh) || fresh.size() <= entries_.size())
        return;
    entries_.push_back(fresh[entries_.size()]);
    addRow(entries_.back());
}

bool TUsersAdmin::refusedUnreadable(int row) {
    const UserEntry& e = entries_[std::size_t(row)];
    if (e.readable)
        return false;
    // The message names the record by its index, since its name cannot be read.
    ShowMessageBox(texts::kAttention, texts::cannotEditUnreadable(e.recordIndex), kColourBlue,
                   kBoxOk);
    return true;
}

} // namespace zelan::usersadmin
