/*
 * Backs two modal windows over the group folder reached through UserGroup(): one ticks saved
 * groups to load them, the other saves the marked subscribers under a typed name, and both can
 * delete or rename a group. TGroupWindowBase holds what they share: the TGroupHost hooks, a single
 * TRenameList reused for every rename, and the checkName, deleteGroup and moveGroup steps, which
 * report refusals through message. After each change on disk the windows call
 * UserGroup().Refresh() before asking the host to update its group filter, so the folder listing
 * is current when the host is told. Host hooks left unset are skipped.
 */
#include "GroupWindows.h"

#include "Cp1251.h"
#include "Paths.h"
#include "SystemError.h"
#include "common/RPDialog.h"
#include "logs/EventLog.h"
#include "subscribers/UserGroup.h"
#include "texts/LanguageTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace zelan {

namespace {

// Qt reads the std::string as UTF-8; every name and label shown by these windows passes through
// here.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Extension of group files, matched without regard to letter case by endsWithLst.
constexpr std::string_view kExt = ".lst";

// True for "Staff.lst" and "Staff.LST" alike. The size check keeps substr in range, so "ab" gives
// false instead of reading before the start.
bool endsWithLst(const std::string& name) {
    return name.size() >= kExt.size() &&
           cp1251::equalsNoCase(std::string_view(name).substr(name.size() - kExt.size()), kExt);
}

// The group name of a listed name: without a trailing ".lst".
std::string stemOf(const std::string& name) {
    // Strips the suffix only when it is present: "Staff.LST" gives "Staff", "Staff" stays "Staff",
    // and a bare ".lst" gives an empty string.
    return endsWithLst(name) ? name.substr(0, name.size() - kExt.size()) : name;
}

// Creates a button without text, owned by parent. Each window's showEvent sets the captions, so
// they follow the current language texts.
QPushButton* namedButton(QWidget* parent, const char* name) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    return b;
}

// Both windows end in the same row: delete and rename left, apply and cancel right.
QHBoxLayout* buttonRow(QPushButton* del, QPushButton* rename, QPushButton* apply,
                       QPushButton* cancel) {
    // Enter applies; the list buttons act only when clicked, so that a name typed and
    // entered never asks to delete the group that happens to be selected.
    del->setAutoDefault(false);
    rename->setAutoDefault(false);
    apply->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addWidget(del);
    row->addWidget(rename);
    row->addStretch();
    row->addWidget(apply);
    row->addWidget(cancel);
    return row;
}

// Names are compared as the group folder compares them: case-blind.
bool listHas(const QListWidget* list, const std::string& name) {
    // Linear scan of the shown texts. The item being renamed is itself in the list, so a new name
    // that differs from it only in letter case, such as "Staff" to "STAFF", is found and refused.
    for (int i = 0; i < list->count(); ++i)
        if (cp1251::equalsNoCase(list->item(i)->text().toStdString(), name))
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------- TRenameList

TRenameList::TRenameList(QWidget* parent) : QDialog(parent) {
    setObjectName("RenameList");
    auto* lay = new QVBoxLayout(this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    // OK accepts. The window has no cancel button, so Escape or the close box rejects it, and
    // askNewName then returns nullopt.
    BitBtn1 = new QPushButton("OK", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);
    lay->addWidget(Edit1);
    lay->addWidget(BitBtn1, 0, Qt::AlignRight);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

void TRenameList::showEvent(QShowEvent* e) {
    // The title is read from the texts on every show, so a language switched after construction
    // still appears.
    setWindowTitle(q(texts().zelan.textNewName));
    QDialog::showEvent(e);
}

// ---------------------------------------------------------------- base

TGroupWindowBase::TGroupWindowBase(QWidget* parent) : QDialog(parent) {
    // Each window has one rename dialog. It is parented to the window, so Qt destroys it along
    // with the window, and askNewName reuses it for every rename.
    rename_ = new TRenameList(this);
}

int TGroupWindowBase::message(const std::string& text, const std::string& caption, int buttons,
                              int kind) {
    // When the host sets this hook, it replaces the built-in dialog entirely. Its return value is
    // passed back unchanged, so callers compare it with mrYes either way.
    if (host_.MessageDialog)
        return host_.MessageDialog(text, caption, buttons, kind);
    return ShowDialog(text, caption, static_cast<TRPDialogButtons>(buttons), kind);
}

std::optional<std::string> TGroupWindowBase::askNewName(const std::string& current) {
    // The host hook takes priority. Otherwise the shared dialog is seeded with the current name
    // and run modally.
    if (host_.AskNewName)
        return host_.AskNewName(current);
    rename_->Edit1->setText(q(current));
    if (rename_->exec() != QDialog::Accepted)
        return std::nullopt;
    // Surrounding spaces are dropped. An all-blank entry comes back as an empty string, which
    // every caller treats like a cancel.
    return rename_->Edit1->text().trimmed().toStdString();
}

bool TGroupWindowBase::checkName(const std::string& name) {
    // Both conditions must hold: the name must pass paths::isSafeName, and UserGroup() must report
    // a group directory. If either fails, the same warning quoting the name is shown.
    if (paths::isSafeName(name) && !UserGroup().Directory().empty())
        return true;
    const auto& t = texts().zelan;
    message(t.textNotAllowedSymbol + ": \"" + name + "\"!", t.textWarning, RPD_OK, RPD_WARNING);
    return false;
}

bool TGroupWindowBase::deleteGroup(const std::string& name) {
    const auto& t = texts().zelan;
    if (!checkName(name))
        return false;
    // Nothing is removed unless the answer is Yes. Any other result, including a host hook that
    // returns something else, counts as No.
    if (message(t.textDeleteCurrentListConfirm + "?", t.textConfirmation, RPD_YES | RPD_NO,
                RPD_CONFIRMATION) != mrYes)
        return false;
    std::error_code ec;
    // The removal reports problems through ec instead of throwing. The folder is re-read either
    // way, so later listings show what is actually on disk.
    fs::remove(UserGroup().PathOf(name), ec);
    UserGroup().Refresh();
    if (host_.RebuildGroupFilter)
        host_.RebuildGroupFilter();
    return true;
}

bool TGroupWindowBase::moveGroup(const std::string& oldName, const std::string& newName) {
    const auto& t = texts().zelan;
    // Both paths come from PathOf, the same mapping that saving and deleting use.
    const std::string from = UserGroup().PathOf(oldName);
    const std::string to = UserGroup().PathOf(newName);
    std::error_code ec;
    // An existing target is refused unless the filesystem says it is the same file as the source,
    // e.g. another spelling that resolves to the same entry. In that case the rename goes ahead.
    if (fs::exists(to, ec) && !fs::equivalent(from, to, ec)) {
        // Never overwrite another group on the way.
        message(t.textGroupAlreadyExists + "!", t.textWarning, RPD_OK, RPD_WARNING);
        return false;
    }
    // The rename reports failure through ec, which replaces any error left over from the exists
    // and equivalent checks.
    fs::rename(from, to, ec);
    if (ec) {
        // systemErrorText turns the OS error number into text, which is appended to the localized
        // message.
        message(t.textGroupRenameError + " : " + systemErrorText(ec.value()), t.textError, RPD_OK,
                RPD_ERROR);
        return false;
    }
    // Refresh runs before the host callback, so anything the host reads from UserGroup() already
    // sees the new name.
    UserGroup().Refresh();
    if (host_.RenameFilterEntry)
        host_.RenameFilterEntry(stemOf(oldName), stemOf(newName));
    return true;
}

// ---------------------------------------------------------------- load window

TLoadAbonentsList::TLoadAbonentsList(QWidget* parent) : TGroupWindowBase(parent) {
    setObjectName("LoadAbonentsList");
    auto* lay = new QVBoxLayout(this);
    CheckListBox1 = new QListWidget(this);
    CheckListBox1->setObjectName("CheckListBox1");
    lay->addWidget(CheckListBox1);
    LMDSpeedButton1 = namedButton(this, "LMDSpeedButton1");
    LMDSpeedButton2 = namedButton(this, "LMDSpeedButton2");
    BitBtn1 = namedButton(this, "BitBtn1");
    BitBtn2 = namedButton(this, "BitBtn2");
    lay->addLayout(buttonRow(LMDSpeedButton1, LMDSpeedButton2, BitBtn1, BitBtn2));
    resize(360, 320);

    connect(BitBtn1, &QPushButton::clicked, this, &TLoadAbonentsList::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TLoadAbonentsList::BitBtn2Click);
    connect(LMDSpeedButton1, &QPushButton::clicked, this, &TLoadAbonentsList::DeleteClick);
    connect(LMDSpeedButton2, &QPushButton::clicked, this, &TLoadAbonentsList::RenameClick);
    // Ticking a box fires itemChanged, so the apply button follows the ticks. Moving the current
    // row re-checks delete and rename.
    connect(CheckListBox1, &QListWidget::itemChanged, this, [this] { UpdateButtons(); });
    connect(CheckListBox1, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(CheckListBox1, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem* item) {
        // The toggle changes the check state, which fires itemChanged and so updates the buttons
        // as well.
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    CheckListBox1->clear();
    // The window starts empty with every button off, until FillGroups or FillFromFolder supplies
    // names.
    UpdateButtons();
}

void TLoadAbonentsList::FillGroups(const std::vector<std::string>& names) {
    // Replaces any previous content. Each name becomes a checkable item, unticked and shown
    // exactly as given.
    CheckListBox1->clear();
    for (const auto& n : names) {
        auto* item = new QListWidgetItem(q(n), CheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    UpdateButtons();
}

void TLoadAbonentsList::FillFromFolder() {
    // Re-reads the folder first, so groups created or removed elsewhere since the last refresh are
    // listed.
    UserGroup().Refresh();
    FillGroups(UserGroup().Groups());
}

std::vector<std::string> TLoadAbonentsList::Ticked() const {
    // Names are collected in list order and spelled as shown, which is what LoadGroups receives.
    std::vector<std::string> out;
    for (int i = 0; i < CheckListBox1->count(); ++i)
        if (CheckListBox1->item(i)->checkState() == Qt::Checked)
            out.push_back(CheckListBox1->item(i)->text().toStdString());
    return out;
}

void TLoadAbonentsList::SetTicked(int row, bool ticked) {
    // A row out of range gives a null item and is ignored.
    if (auto* item = CheckListBox1->item(row))
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void TLoadAbonentsList::UpdateButtons() {
    // currentRow is -1 when there is no current item.
    const bool selected = CheckListBox1->currentRow() >= 0;
    // Without a GroupsChangeRight hook the right counts as missing, so delete and rename stay
    // disabled.
    const bool right = host_.GroupsChangeRight ? host_.GroupsChangeRight() : false;
    LMDSpeedButton1->setEnabled(selected && right);
    LMDSpeedButton2->setEnabled(selected && right);
    BitBtn1->setEnabled(!Ticked().empty());
}

void TLoadAbonentsList::BitBtn1Click() {
    if (host_.LoadGroups)
        host_.LoadGroups(Ticked());
    // The window closes even when no LoadGroups hook is set; the ticked names are then simply
    // dropped.
    accept();
}

void TLoadAbonentsList::BitBtn2Click() {
    // The list is emptied, so a later show starts from a fresh FillGroups and not from old ticks.
    CheckListBox1->clear();
    QDialog::reject();
}

void TLoadAbonentsList::reject() {
    // Escape and the close box arrive here too, so every way of cancelling empties the list.
    // BitBtn2Click calls QDialog::reject directly, which avoids looping back into this override.
    BitBtn2Click();
}

void TLoadAbonentsList::DeleteClick() {
    auto* item = CheckListBox1->currentItem();
    if (!item)
        return;
    if (deleteGroup(item->text().toStdString()))
        delete CheckListBox1->takeItem(CheckListBox1->row(item));
    UpdateButtons();
}

void TLoadAbonentsList::RenameClick() {
    const auto& t = texts().zelan;
    auto* item = CheckListBox1->currentItem();
    if (!item)
        return;
    const std::string old = item->text().toStdString();
    // The selected name is checked before anything is asked, so an unusable name is refused
    // without a confirmation prompt.
    if (!checkName(old))
        return;
    if (message(t.textRenameGroupConfirm + "?", t.textConfirmation, RPD_YES | RPD_NO,
                RPD_CONFIRMATION) != mrYes)
        return;
    const auto typed = askNewName(old);
    // Cancel or an empty entry ends quietly. An unusable name ends after checkName's own warning.
    if (!typed || typed->empty() || !checkName(*typed))
        return;
    if (listHas(CheckListBox1, *typed)) {
        message(t.textGroupAlreadyExists + "!", t.textWarning, RPD_OK, RPD_WARNING);
        return;
    }
    // The item shows the new name only after the file has moved; its tick and position stay as
    // they were.
    if (moveGroup(old, *typed))
        item->setText(q(*typed));
    UpdateButtons();
}

void TLoadAbonentsList::showEvent(QShowEvent* e) {
    const auto& t = texts();
    setWindowTitle(q(t.main.textLoadGroup));
    LMDSpeedButton1->setText(q(t.advancedParam.textDelete));
    LMDSpeedButton2->setText(q(t.groupList.textRename));
    BitBtn1->setText(q(t.main.textApply));
    BitBtn2->setText(q(t.advancedParam.textCancel));
    // Recomputed on every show, since the change right may differ from when the list was filled.
    UpdateButtons();
    QDialog::showEvent(e);
}

// ---------------------------------------------------------------- save window

TSaveAbonentsList::TSaveAbonentsList(QWidget* parent) : TGroupWindowBase(parent) {
    setObjectName("SaveAbonentsList");
    auto* lay = new QVBoxLayout(this);
    FileListBox1 = new QListWidget(this);
    FileListBox1->setObjectName("FileListBox1");
    EGroupName = new QLineEdit(this);
    EGroupName->setObjectName("EGroupName");
    EGroupName->setMaxLength(255);
    lay->addWidget(FileListBox1);
    lay->addWidget(EGroupName);
    LMDSpeedButton1 = namedButton(this, "LMDSpeedButton1");
    LMDSpeedButton2 = namedButton(this, "LMDSpeedButton2");
    BitBtn1 = namedButton(this, "BitBtn1");
    BitBtn2 = namedButton(this, "BitBtn2");
    lay->addLayout(buttonRow(LMDSpeedButton1, LMDSpeedButton2, BitBtn1, BitBtn2));
    resize(360, 360);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(LMDSpeedButton1, &QPushButton::clicked, this, &TSaveAbonentsList::DeleteClick);
    connect(LMDSpeedButton2, &QPushButton::clicked, this, &TSaveAbonentsList::RenameClick);
    // Any text enables apply, spaces included. BitBtn1Click trims the text and refuses an empty
    // result.
    connect(EGroupName, &QLineEdit::textChanged, this,
            [this](const QString& s) { BitBtn1->setEnabled(!s.isEmpty()); });
    // Picking an entry copies its shown text, extension included, into the name field. The null
    // item reported while the list is cleared leaves the field alone.
    connect(FileListBox1, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item)
            EGroupName->setText(item->text());
    });
    // textChanged has not fired yet, so apply starts disabled to match the empty field.
    BitBtn1->setEnabled(false);
}

void TSaveAbonentsList::RefreshFiles() {
    UserGroup().Refresh();
    FileListBox1->clear();
    // Each group is listed through FileNameOf, so entries show file names and not bare group
    // names.
    for (const auto& g : UserGroup().Groups())
        FileListBox1->addItem(q(TUserGroup::FileNameOf(g)));
}

bool TSaveAbonentsList::BitBtn1Click() {
    const auto& t = texts().zelan;
    const std::string typed = EGroupName->text().trimmed().toStdString();
    if (typed.empty() || !checkName(typed))
        return false;
    const std::string path = UserGroup().PathOf(typed);
    std::error_code ec;
    // An existing file asks before it is overwritten. Any answer but Yes stops here, and nothing
    // is written.
    if (fs::exists(path, ec) &&
        message(t.textGroupAlreadyExists + ". " + t.textReWrite + "?", t.textConfirmation,
                RPD_YES | RPD_NO, RPD_CONFIRMATION) != mrYes)
        return false;
    WriteLog(t.textGroupSaving + " \"" + typed + "\"", kLogLevelInfo);
    std::string error;
    // Without a MarkedIds hook, an empty list of IDs is written.
    const std::vector<int> ids = host_.MarkedIds ? host_.MarkedIds() : std::vector<int>{};
    if (!TUserGroup::WriteIds(path, ids, &error)) {
        // The old group, if any, is still whole: the file is replaced only once written.
        message(t.textGroupSavingError + ": " + error, t.textError, RPD_OK, RPD_ERROR);
        return false;
    }
    // Refresh and the filter entry follow only a successful write; the window then closes through
    // accept.
    UserGroup().Refresh();
    // The filter gets the stem, so "Night.lst" typed by the operator is added as "Night".
    if (host_.AddFilterEntry)
        host_.AddFilterEntry(stemOf(typed));
    accept();
    return true;
}

void TSaveAbonentsList::DeleteClick() {
    auto* item = FileListBox1->currentItem();
    if (!item)
        return;
    if (deleteGroup(item->text().toStdString())) {
        // After a delete the list is rebuilt from the folder, and the name field is cleared, which
        // also disables apply.
        RefreshFiles();
        EGroupName->clear();
    }
}

void TSaveAbonentsList::RenameClick() {
    const auto& t = texts().zelan;
    if (!FileListBox1->currentItem())
        return;
    // The old name is read from the field, which selecting an entry fills; the list entry only has
    // to exist.
    const std::string old = EGroupName->text().trimmed().toStdString();
    if (old.empty() || !checkName(old))
        return;
    if (message(t.textRenameGroupConfirm + "?", t.textWarning, RPD_YES | RPD_NO,
                RPD_CONFIRMATION) != mrYes)
        return;
    // The dialog is seeded with the stem, e.g. "Night" for "Night.lst". The answer is turned back
    // into a file name for the duplicate check.
    const auto typed = askNewName(stemOf(old));
    if (!typed || typed->empty() || !checkName(*typed))
        return;
    const std::string newFile = TUserGroup::FileNameOf(*typed);
    if (listHas(FileListBox1, newFile)) {
        message(t.textGroupAlreadyExists + "!", t.textWarning, RPD_OK, RPD_WARNING);
        return;
    }
    // On success the list is re-read and the field shows the new file name, so a rename that
    // follows starts from it.
    if (moveGroup(old, *typed)) {
        RefreshFiles();
        EGroupName->setText(q(newFile));
    }
}

void TSaveAbonentsList::showEvent(QShowEvent* e) {
    const auto& t = texts();
    setWindowTitle(q(t.main.textSaveGroup));
    LMDSpeedButton1->setText(q(t.advancedParam.textDelete));
    LMDSpeedButton2->setText(q(t.groupList.textRename));
    BitBtn1->setText(q(t.main.textApply));
    BitBtn2->setText(q(t.advancedParam.textCancel));
    // Clearing fires textChanged, which disables apply until a name is typed or picked.
    EGroupName->clear();
    // The operator types the group's name first.
    EGroupName->setFocus();
    QDialog::showEvent(e);
}

} // namespace zelan
