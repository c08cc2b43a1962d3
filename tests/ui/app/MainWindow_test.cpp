/*
 * Drives the main subscriber window, TForm1, and the windows it owns. Each test runs in a fresh
 * scratch folder that serves as program folder, settings location, group folder and reports
 * folder, with an administrator logged in. Tests write the Users.dbf table first and only then
 * build the window with makeForm, so the window reads that table as it starts. Message boxes go to
 * a DialogScript, which hands out queued answers and records each text and caption for the checks.
 * The simulator reads an ini file the test writes and passes to zelanSimUseFile before building a
 * window that uses the board, and the derived run fixture replaces the parameters window so a
 * click on the notify command starts a real run.
 */
#include "FileDialogProbe.h"
#include "ScopedEnv.h"
#include "UiTestSupport.h"
#include "WaveBytes.h"
#include "app/MainWindow.h"
#include "app/UserProp.h"
#include "common/FormGeometry.h"
#include "common/Progress.h"
#include "common/RPDialog.h"
#include "report/NotifyReport.h"
#include "run/NotifyParam.h"
#include "run/NotifyStatus.h"
#include "subscribers/GroupWindows.h"
#include "subscribers/Import.h"
#include "subscribers/RecordInterface.h"
#include "support/HelpWindow.h"

#include <Cp1251.h>
#include <IniFile.h>
#include <Paths.h>
#include <logs/EventLog.h>
#include <report/Workbook.h>
#include <report/WorkbookReader.h>
#include <run/NotifyState.h>
#include <settings/Settings.h>
#include <sim_control.h>
#include <subscribers/UserGroup.h>
#include <subscribers/UserList.h>
#include <texts/LanguageTexts.h>
#include <users/CurrentUser.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include "OutsidePrograms.h"
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>

using namespace zelan;
using zelan::test::DialogScript;
using zelan::test::waitFor;
namespace fs = std::filesystem;

namespace {

// The returned pointer is never used. The initialiser exists only so the registration happens once
// at start-up, before any test of this file runs; from then on gtest owns the QtEnvironment.
[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

// One row for writeTable: name becomes the record's FIO, phone its TLF and comment its Comment.
struct Sub {
    std::string name, phone, comment;
};

class MainWindowTest : public ::testing::Test {
protected:
    // Each test starts from nothing. A new scratch folder holds the settings file, the group
    // folder and the reports folder. ProgramFolders is reset before its two folders are set, so no
    // folder set by an earlier test stays in force.
    void SetUp() override {
        dir_ = zelan::test::scratchDir("zelan_mw_");
        groups_ = dir_ / "Groups";
        fs::create_directories(groups_);
        setProgramDirectory(dir_.string());
        MainSettings().SetFileName((dir_ / "ZELAN.ini").string());
        ProgramFolders() = {};
        ProgramFolders().GroupDirectory = groups_.string();
        ProgramFolders().ReportsDirectory = (dir_ / "Reports").string();
        fs::create_directories(dir_ / "Reports");
        // UserGroup points at the same folder as ProgramFolders().GroupDirectory, so the group
        // files the tests write and the ones the window writes are the same files.
        UserGroup().SetDirectory(groups_.string());
        // With administrator rights no command is hidden, unless a test lowers the rights itself.
        CurrentUser() = admin();
    }
    // The window goes first, while the simulator file and the folder still exist. Only after that
    // is the simulator told to use no file and the folder removed.
    void TearDown() override {
        form_.reset();
        zelanSimUseFile(nullptr);
        fs::remove_all(dir_);
    }

    // Returns a new administrator on each call, so a test can copy it and switch single rights
    // off, as the load-window test does with GroupsChange.
    static TCurrentUser admin() { return zelan::test::administrator(); }

    // Appends one record per Sub to Users.dbf in the scratch folder, taking each ID from NextID.
    // The expectations below rely on a new table handing out 2 first, then 3, 4 and so on: three
    // rows get IDs 2, 3 and 4. If AddItem fails, ASSERT_GT leaves this helper early and marks the
    // test failed, but the calling test carries on.
    void writeTable(const std::vector<Sub>& subs) {
        TUserList list((dir_ / "Users.dbf").string());
        for (const auto& s : subs) {
            TUserListItem item;
            item.ID = list.NextID();
            item.FIO = s.name;
            item.TLF = s.phone;
            item.Comment = s.comment;
            ASSERT_GT(list.AddItem(item), 0);
        }
    }

    // A simulated board of `channels` lines whose calls end within milliseconds.
    void useSimulator(int channels, const std::string& rules = {}) {
        // The file sets TimeScale 0.001 and the given channel count on Board1. rules is copied
        // under [Rules] as it stands, one "number=outcome" per line such as "777=busy\n". The run
        // tests call this before makeForm(true) starts the driver on it.
        const auto sim = dir_ / "sim.ini";
        std::ofstream(sim) << "[Simulator]\nTimeScale=0.001\n[Board1]\nChannels=" << channels
                           << "\n[Rules]\n"
                           << rules;
        zelanSimUseFile(sim.string().c_str());
    }

    // InitDriver stays off unless asked, so most tests build the window without lines. A 5 ms poll
    // keeps waits short. MessageDialog sends every message box to dlg_ instead of opening a modal
    // window. Assigning a new window destroys the previous one only after the new one has been
    // built.
    void makeForm(bool driver = false) {
        TMainWindowOptions o;
        o.InitDriver = driver;
        o.StatePollMs = 5;
        o.MessageDialog = dlg_.fn();
        form_ = std::make_unique<TForm1>(o);
    }

    // Collects the column 0 text of every model row in the order shown, so it follows sorting and
    // the group filter. rowOf and the order checks build on it.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        auto* m = form_->Model();
        for (int r = 0; r < m->rowCount(); ++r)
            out.push_back(m->data(m->index(r, 0), Qt::DisplayRole).toString().toStdString());
        return out;
    }
    // Uses setData with the check state role, the path a click on the check box takes. The marks
    // it sets show up in MarkedIds.
    void mark(int row, bool on = true) {
        auto* m = form_->Model();
        m->setData(m->index(row, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    // Only Qt::Checked counts as marked; a partially checked state would read as unmarked.
    bool marked(int row) const {
        auto* m = form_->Model();
        return m->data(m->index(row, 0), Qt::CheckStateRole).toInt() == Qt::Checked;
    }
    // Returns the first row with that name, or -1 when there is none. Tests that need a row after
    // sorting or filtering find it by name, not by position.
    int rowOf(const std::string& name) const {
        const auto n = names();
        for (std::size_t i = 0; i < n.size(); ++i)
            if (n[i] == name)
                return static_cast<int>(i);
        return -1;
    }
    // A missing or unreadable file reads as an empty string, the same as an empty file.
    std::string readFile(const fs::path& p) const {
        return paths::readFile(p.string()).value_or("");
    }

    fs::path dir_, groups_;
    DialogScript dlg_;
    std::unique_ptr<TForm1> form_;
};

// The model gives six columns for the three rows. Column 4 takes its title from the settings value
// written before the window is built, column 0 keeps "Абонент", and the phone sits in column 1
// (row 1 shows "102"). Mode 0 is the state the window starts in.
TEST_F(MainWindowTest, LoadsTheTableWithColumnsTitlesAndCounts) {
    writeTable({{"Иванов", "101", "a"}, {"Петров", "102", "b"}, {"Сидоров", "103", "c"}});
    // This has to be written before makeForm, because the header titles are read when the window
    // is built.
    MainSettings().WriteIndexedValue(SID_FIELDS_NAMES, 4, QString("Заметки"));
    makeForm();
    auto* m = form_->Model();
    ASSERT_EQ(m->rowCount(), 3);
    ASSERT_EQ(m->columnCount(), 6);
    EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Абонент");
    EXPECT_EQ(m->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), "Заметки");
    EXPECT_EQ(m->data(m->index(1, 1), Qt::DisplayRole).toString(), "102");
    EXPECT_EQ(form_->LabelAll->text(), "Всего записей - 3");
    EXPECT_EQ(form_->Mode(), 0);
    EXPECT_EQ(form_->bNotify->text(), "     Начать\nОПОВЕЩЕНИЕ");
}

TEST_F(MainWindowTest, MarksByCheckBoxAndSpaceAndColoursByResult) {
    writeTable({{"А", "1", ""}, {"Б", "2", ""}});
    makeForm();
    auto* m = form_->Model();
    mark(0);
    EXPECT_TRUE(marked(0));
    // Row 0 holds the first record, ID 2, so the marked IDs are {2}.
    EXPECT_EQ(form_->MarkedIds(), std::vector<int>{2});
    // The check box delegate hands the state as the enumeration itself.
    m->setData(m->index(1, 0), QVariant::fromValue(Qt::Checked), Qt::CheckStateRole);
    EXPECT_TRUE(marked(1));
    m->setData(m->index(1, 0), QVariant::fromValue(Qt::Unchecked), Qt::CheckStateRole);
    EXPECT_FALSE(marked(1));
    // Space toggles the current row's mark: the first press marks row 1 and the second unmarks it.
    form_->ListView->setCurrentIndex(m->index(1, 0));
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(form_->ListView, &space);
    EXPECT_TRUE(marked(1));
    QApplication::sendEvent(form_->ListView, &space);
    EXPECT_FALSE(marked(1));

    // Each case writes the fields straight into the list item and reads back column 2's
    // background: white when unmarked, yellow when marked, green for status 14 and red for status
    // 9, the last two after 5 attempts each.
    struct Case {
        const char* what;
        bool marked;
        int status, attempts;
        QColor background;
    };
    const Case cases[] = {
        {"unmarked", false, 0, 0, QColor(255, 255, 255)},
        {"marked", true, 0, 0, QColor(255, 255, 0)},
        {"notified", true, 14, 5, QColor(0, 255, 0)},
        {"out of attempts", true, 9, 5, QColor(255, 0, 0)},
    };
    for (const auto& c : cases) {
        {
            // The item is changed under the user list's mutex. The lock is released at the closing
            // brace, before the model is asked, so data() reads the item as it now stands without
            // any signal being sent.
            std::lock_guard lock(form_->UserList()->Mutex());
            auto* item = form_->UserList()->GetItem(0);
            item->Marked = c.marked;
            item->Status = c.status;
            item->Attempts = c.attempts;
        }
        EXPECT_EQ(m->data(m->index(0, 2), Qt::BackgroundRole).value<QColor>(), c.background)
            << c.what;
    }
}

// The font comes from its own section of the settings file, read when the window is built. Size 17
// and Italic 1 must both show on the list.
TEST_F(MainWindowTest, TheListFontComesFromItsSettingsSection) {
    writeTable({{"А", "1", ""}});
    IniFile ini(MainSettings().FileName());
    ini.writeString("SID_MAIN_LISTVIEW_FONT", "Size", "17");
    ini.writeString("SID_MAIN_LISTVIEW_FONT", "Italic", "1");
    makeForm();
    EXPECT_EQ(form_->ListView->font().pointSize(), 17);
    EXPECT_TRUE(form_->ListView->font().italic());
}

// A marked row is drawn bold: in the list's own font it still fits its row and columns.
TEST_F(MainWindowTest, MarkedRowsShowWholeInTheListFont) {
    // A long name, a long phone and a comment give the widest texts for columns 0, 1 and 4, the
    // columns checked below.
    writeTable({{"Константинопольская Александра", "8-916-765-43-21", "Смена 1"}, {"Ли", "1", ""}});
    IniFile(MainSettings().FileName()).writeString("SID_MAIN_LISTVIEW_FONT", "Size", "17");
    makeForm();
    mark(0);
    form_->show();
    auto* m = form_->Model();
    // The model supplies the marked row's font through FontRole. It must be bold and keep the
    // list's 17 points.
    const QFont bold = m->data(m->index(0, 0), Qt::FontRole).value<QFont>();
    ASSERT_TRUE(bold.bold());
    ASSERT_EQ(bold.pointSize(), 17);
    const QFontMetrics fm(bold);
    // The row must be at least as tall as the bold font's line height, and each checked column
    // must be wider than its text drawn in that font.
    EXPECT_GE(form_->ListView->rowHeight(0), fm.height());
    for (int column : {0, 1, 4}) {
        const QString text = m->data(m->index(0, column), Qt::DisplayRole).toString();
        EXPECT_GT(form_->ListView->columnWidth(column), fm.horizontalAdvance(text)) << column;
    }
}

TEST_F(MainWindowTest, HeaderClicksSortAscendingDescendingAscending) {
    writeTable({{"Борис", "2", ""}, {"Анна", "3", ""}, {"Вера", "1", ""}});
    makeForm();
    auto* header = form_->ListView->horizontalHeader();
    const std::vector<std::vector<std::string>> expected = {
        {"Анна", "Борис", "Вера"}, {"Вера", "Борис", "Анна"}, {"Анна", "Борис", "Вера"}};
    for (std::size_t click = 0; click < expected.size(); ++click) {
        // The signal is emitted directly, as a click on the header would do. Repeated clicks on
        // the same column go ascending, descending, then ascending again.
        emit header->sectionClicked(0);
        EXPECT_EQ(names(), expected[click]) << "click " << click + 1;
    }
    EXPECT_EQ(form_->SortText(), "Сортировка - Абонент");
    // Another column starts ascending again.
    emit header->sectionClicked(1);
    // Column 1 holds the phones: Вера 1, Борис 2, Анна 3. Ascending by phone therefore gives Вера,
    // Борис, Анна.
    EXPECT_EQ(names(), (std::vector<std::string>{"Вера", "Борис", "Анна"}));
}

TEST_F(MainWindowTest, GroupMarkedPutsMarkedFirst) {
    writeTable({{"А", "1", ""}, {"Б", "2", ""}, {"В", "3", ""}});
    makeForm();
    mark(2);
    // Only row 2, В, is marked, so it moves to the top and the sort text names the marked
    // grouping.
    form_->GroupMarked();
    EXPECT_EQ(names().front(), "В");
    EXPECT_EQ(form_->SortText(), "Сортировка - Помеченные");
}

TEST_F(MainWindowTest, RightsOfAWeakerUserHideWhatTheStrongerOneShowed) {
    writeTable({{"А", "1", ""}});
    makeForm();
    // Rights are applied several times with different users on the same window, so each call must
    // show commands as well as hide them.
    CurrentUser() = admin();
    form_->ApplyUserRights();
    EXPECT_FALSE(form_->bNotify->isHidden());
    EXPECT_FALSE(form_->bNew->isHidden());
    EXPECT_TRUE(form_->aRestruct->isVisible());
    EXPECT_TRUE(form_->mService->menuAction()->isVisible());
    EXPECT_FALSE(form_->bSaveGroup->isHidden());
    EXPECT_FALSE(form_->bReport->isHidden());

    // This user has only StartNotification. Notify stays; every editing button and the listed
    // actions and menus go, and the parameters window's attempt count is locked.
    TCurrentUser weak;
    weak.Name = "operator";
    weak.StartNotification = 1;
    CurrentUser() = weak;
    form_->ApplyUserRights();
    EXPECT_FALSE(form_->bNotify->isHidden());
    for (QPushButton* b : {form_->bNew, form_->bRepeat, form_->bEdit, form_->bDelete, form_->bApply,
                           form_->bCancel, form_->bSaveGroup, form_->bReport})
        EXPECT_TRUE(b->isHidden()) << b->text().toStdString();
    for (QAction* a : {form_->aRestruct, form_->aAdd, form_->aDelete, form_->aImport,
                       form_->aSelectAllRecords, form_->aMark, form_->aNotifyParams,
                       form_->mService->menuAction(), form_->mMessages->menuAction()})
        EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();
    EXPECT_FALSE(form_->NotifyParam()->CallsCount()->isEnabled());

    // With the administrator back, everything the weaker user hid shows again, the attempt count
    // included.
    CurrentUser() = admin();
    form_->ApplyUserRights();
    EXPECT_FALSE(form_->bNew->isHidden());
    EXPECT_TRUE(form_->NotifyParam()->CallsCount()->isEnabled());
}

TEST_F(MainWindowTest, ModesEnableAndDisableTheCommands) {
    writeTable({{"А", "1", ""}});
    makeForm();
    // Mode 1, the mode NewRecord and EditRecord enter, locks the list, the notify command and the
    // group filter.
    form_->SetMode(1);
    EXPECT_FALSE(form_->ListView->isEnabled());
    EXPECT_FALSE(form_->bNotify->isEnabled());
    EXPECT_FALSE(form_->GroupFilter->isEnabled());
    // Mode 3, the mode the run tests see during a run, keeps the list usable but disables the base
    // menu.
    form_->SetMode(3);
    EXPECT_TRUE(form_->ListView->isEnabled());
    EXPECT_FALSE(form_->mBase->menuAction()->isEnabled());
    form_->SetMode(0);
    EXPECT_TRUE(form_->bNotify->isEnabled());
    EXPECT_TRUE(form_->bSaveGroup->isEnabled());
    // Import, print, the reports viewer, the recorder and the text message editor are
    // all there in every mode.
    EXPECT_TRUE(form_->aImport->isEnabled());
    EXPECT_TRUE(form_->aPrint->isEnabled());
    EXPECT_TRUE(form_->bReport->isEnabled());
    EXPECT_TRUE(form_->aSynth->isEnabled());
    EXPECT_TRUE(form_->aSoundMessage->isEnabled());
    EXPECT_TRUE(form_->aConfirmMessage->isEnabled());
    form_->SetMode(7); // other values change nothing
    EXPECT_EQ(form_->Mode(), 0);
}

TEST_F(MainWindowTest, GroupsRoundTripWithADotInTheName) {
    writeTable({{"А", "1", ""}, {"Б", "2", ""}, {"В", "3", ""}});
    makeForm();
    mark(0);
    mark(2);
    // Rows 0 and 2 are IDs 2 and 4, so the saved file holds "2\r\n4\r\n". The dot stays part of
    // the name, giving "Отдел.2.lst" rather than a name cut at the dot.
    auto* save = form_->SaveAbonentsList();
    save->RefreshFiles();
    save->EGroupName->setText("Отдел.2");
    ASSERT_TRUE(save->BitBtn1Click());
    const auto file = groups_ / "Отдел.2.lst";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(readFile(file), "2\r\n4\r\n");
    // Index 0 of the filter is the whole-list entry, so any group shows at index 1 or later.
    EXPECT_GE(form_->GroupFilter->findText("Отдел.2"), 1);

    form_->UnmarkAll();
    mark(1); // loading first unmarks everybody
    // FillFromFolder lists the one group. Ticking it and applying marks rows 0 and 2 again and
    // clears row 1.
    auto* load = form_->LoadAbonentsList();
    load->FillFromFolder();
    ASSERT_EQ(load->CheckListBox1->count(), 1);
    load->SetTicked(0, true);
    load->BitBtn1Click();
    EXPECT_TRUE(marked(0));
    EXPECT_FALSE(marked(1));
    EXPECT_TRUE(marked(2));
}

TEST_F(MainWindowTest, LoadingTwoGroupsMarksTheUnion) {
    writeTable({{"А", "1", ""}, {"Б", "2", ""}, {"В", "3", ""}});
    // The two group files hold IDs 2 and 4; loading both marks the union of the two.
    std::ofstream(groups_ / "g1.lst") << "2\r\n";
    std::ofstream(groups_ / "g2.lst") << "4\r\n";
    makeForm();
    auto* load = form_->LoadAbonentsList();
    load->FillFromFolder();
    ASSERT_EQ(load->CheckListBox1->count(), 2);
    load->SetTicked(0, true);
    load->SetTicked(1, true);
    load->BitBtn1Click();
    EXPECT_EQ(form_->MarkedIds(), (std::vector<int>{2, 4}));
}

TEST_F(MainWindowTest, GroupNamesThatLeaveTheFolderAreRefused) {
    writeTable({{"А", "1", ""}});
    makeForm();
    mark(0);
    auto* save = form_->SaveAbonentsList();
    // Each name holds a path separator or is the parent folder itself. Every one is refused with
    // the message, and nothing is written inside the group folder or above it.
    for (const char* bad : {"../x", "a/b", "a\\b", ".."}) {
        dlg_.shown.clear();
        save->EGroupName->setText(bad);
        EXPECT_FALSE(save->BitBtn1Click()) << bad;
        EXPECT_TRUE(dlg_.saw("Недопустимый символ")) << bad;
    }
    EXPECT_FALSE(fs::exists(dir_ / "x.lst"));
    EXPECT_TRUE(fs::is_empty(groups_));
}

TEST_F(MainWindowTest, RewritingAGroupAsksFirst) {
    writeTable({{"А", "1", ""}, {"Б", "2", ""}});
    std::ofstream(groups_ / "g.lst") << "3\r\n";
    makeForm();
    mark(0);
    auto* save = form_->SaveAbonentsList();
    save->EGroupName->setText("g");
    // The group file already exists, so saving asks first. No leaves its content at "3\r\n"; Yes
    // rewrites it with row 0's ID, 2.
    dlg_.answers = {mrNo};
    EXPECT_FALSE(save->BitBtn1Click());
    EXPECT_EQ(readFile(groups_ / "g.lst"), "3\r\n");
    dlg_.answers = {mrYes};
    EXPECT_TRUE(save->BitBtn1Click());
    EXPECT_EQ(readFile(groups_ / "g.lst"), "2\r\n");
}

TEST_F(MainWindowTest, EnterInTheGroupWindowsAppliesAndNeverAsksToDelete) {
    writeTable({{"А", "1", ""}});
    std::ofstream(groups_ / "old.lst") << "5\r\n";
    makeForm();
    mark(0);
    auto* save = form_->SaveAbonentsList();
    save->RefreshFiles();
    save->show();
    ASSERT_GE(save->FileListBox1->count(), 1);
    // old.lst is selected in the list and a new name is typed. Return in the name field must save
    // "new.lst" without any message, and old.lst must stay.
    save->FileListBox1->setCurrentRow(0);
    save->EGroupName->setText("new");
    save->EGroupName->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(save->EGroupName, &enter);
    EXPECT_TRUE(dlg_.shown.empty()) << dlg_.shown.front().text;
    EXPECT_EQ(readFile(groups_ / "new.lst"), "2\r\n");
    EXPECT_TRUE(fs::exists(groups_ / "old.lst"));
    save->hide();

    auto* load = form_->LoadAbonentsList();
    load->FillFromFolder();
    load->show();
    // In the load window Enter goes to the apply button. The other button is not autoDefault, so
    // Enter never reaches it.
    EXPECT_TRUE(load->BitBtn1->isDefault()) << "Enter applies the ticked groups";
    EXPECT_FALSE(load->LMDSpeedButton1->autoDefault());
    load->hide();
}

TEST_F(MainWindowTest, SavingWithNothingMarkedIsRefusedBeforeTheWindow) {
    writeTable({{"А", "1", ""}});
    makeForm();
    // The refusal comes from the main window, before the save window is made.
    form_->SaveGroupClick();
    EXPECT_TRUE(dlg_.saw("Не выбран ни один абонент!"));
}

TEST_F(MainWindowTest, RenameRefusesANameDifferingOnlyInCase) {
    writeTable({{"А", "1", ""}});
    std::ofstream(groups_ / "Alpha.lst") << "2\r\n";
    std::ofstream(groups_ / "Beta.lst") << "2\r\n";
    makeForm();
    auto* load = form_->LoadAbonentsList();
    load->FillFromFolder();
    load->CheckListBox1->setCurrentRow(0);
    // AskNewName is replaced so no input window opens. "BETA" differs from the existing Beta.lst
    // only in letter case.
    load->Host().AskNewName = [](const std::string&) { return std::string("BETA"); };
    // The first answer agrees to the rename and the second closes the refusal; Alpha.lst stays
    // where it is.
    dlg_.answers = {mrYes, mrOk};
    load->RenameClick();
    EXPECT_TRUE(dlg_.saw("Группа с таким именем уже существует"));
    EXPECT_TRUE(fs::exists(groups_ / "Alpha.lst"));

    // This name clashes with nothing, so one Yes renames Alpha.lst to Gamma.lst.
    load->Host().AskNewName = [](const std::string&) { return std::string("Gamma"); };
    dlg_.answers = {mrYes};
    load->RenameClick();
    EXPECT_FALSE(fs::exists(groups_ / "Alpha.lst"));
    EXPECT_TRUE(fs::exists(groups_ / "Gamma.lst"));
}

TEST_F(MainWindowTest, LoadWindowButtonsFollowTheSelectionTicksAndRight) {
    writeTable({{"А", "1", ""}});
    std::ofstream(groups_ / "g.lst") << "2\r\n";
    makeForm();
    auto* load = form_->LoadAbonentsList();
    load->FillFromFolder();
    // The user lacks the GroupsChange right. Selecting a group then leaves the first group button
    // and apply disabled.
    TCurrentUser noGroups = admin();
    noGroups.GroupsChange = 0;
    CurrentUser() = noGroups;
    load->CheckListBox1->setCurrentRow(0);
    EXPECT_FALSE(load->LMDSpeedButton1->isEnabled());
    EXPECT_FALSE(load->BitBtn1->isEnabled());
    // With administrator rights back, ticking the group enables both group buttons and apply. The
    // state is worked out again when the tick changes, under the rights in force at that moment.
    CurrentUser() = admin();
    load->SetTicked(0, true);
    EXPECT_TRUE(load->LMDSpeedButton1->isEnabled());
    EXPECT_TRUE(load->LMDSpeedButton2->isEnabled());
    EXPECT_TRUE(load->BitBtn1->isEnabled());
}

TEST_F(MainWindowTest, DeletingAGroupAsksAndRebuildsTheFilter) {
    writeTable({{"А", "1", ""}});
    std::ofstream(groups_ / "g.lst") << "2\r\n";
    makeForm();
    // The filter shows the group that is about to be deleted.
    form_->GroupFilter->setCurrentIndex(form_->GroupFilter->findText("g"));
    auto* save = form_->SaveAbonentsList();
    save->RefreshFiles();
    save->FileListBox1->setCurrentRow(0);
    // Selecting the file puts its full name, extension included, into the name field.
    EXPECT_EQ(save->EGroupName->text(), "g.lst");
    dlg_.answers = {mrNo};
    save->DeleteClick();
    EXPECT_TRUE(fs::exists(groups_ / "g.lst"));
    dlg_.answers = {mrYes};
    // After Yes the file goes and the name field clears. The filter is rebuilt with only its
    // whole-list entry and selects it, and the list shows the whole table again.
    save->DeleteClick();
    EXPECT_FALSE(fs::exists(groups_ / "g.lst"));
    EXPECT_TRUE(save->EGroupName->text().isEmpty());
    EXPECT_EQ(form_->GroupFilter->count(), 1);
    EXPECT_EQ(form_->GroupFilter->currentIndex(), 0);
    EXPECT_EQ(form_->Model()->rowCount(), 1);
}

TEST_F(MainWindowTest, TheGroupFolderIsWatched) {
    writeTable({{"А", "1", ""}});
    makeForm();
    // At first the filter holds only the whole-list entry.
    EXPECT_EQ(form_->GroupFilter->count(), 1);
    std::ofstream(groups_ / "Новая.lst") << "2\r\n";
    // The window learns of the new file without any call from the test. Up to 10 s are allowed for
    // the folder watch to react, both to the new file and to its removal.
    EXPECT_TRUE(waitFor([&] { return form_->GroupFilter->findText("Новая") > 0; }, 10000));
    fs::remove(groups_ / "Новая.lst");
    EXPECT_TRUE(waitFor([&] { return form_->GroupFilter->findText("Новая") < 0; }, 10000));
}

TEST_F(MainWindowTest, TheGroupFilterShowsMembersAndKeepsTheirMarks) {
    writeTable({{"А", "1", ""}, {"Б", "2", ""}, {"В", "3", ""}});
    // g.lst holds IDs 3 and 4, which are Б and В. А is marked as well but is not in the group.
    std::ofstream(groups_ / "g.lst") << "3\r\n4\r\n";
    makeForm();
    mark(rowOf("Б"));
    mark(rowOf("А"));
    const int entry = form_->GroupFilter->findText("g");
    ASSERT_GT(entry, 0);
    form_->GroupFilter->setCurrentIndex(entry);
    EXPECT_EQ(form_->Model()->rowCount(), 2);
    EXPECT_TRUE(marked(rowOf("Б")));
    // While a group is shown, saving a group is disabled.
    EXPECT_FALSE(form_->bSaveGroup->isEnabled());
    form_->GroupFilter->setCurrentIndex(0);
    EXPECT_EQ(form_->Model()->rowCount(), 3);
    EXPECT_TRUE(marked(rowOf("Б")));
    EXPECT_FALSE(marked(rowOf("А"))); // not in the group view: its mark went
}

TEST_F(MainWindowTest, DeletingSubscribersRemovesThemFromGroups) {
    writeTable({{"А", "1", ""}, {"Б", "2", ""}, {"В", "3", ""}});
    // Б is ID 3. It is removed from g.lst, which keeps "2". h.lst held only Б, so the file itself
    // is removed rather than left empty.
    std::ofstream(groups_ / "g.lst") << "3\r\n2\r\n";
    std::ofstream(groups_ / "h.lst") << "3\r\n";
    makeForm();
    form_->ListView->selectRow(rowOf("Б"));
    dlg_.answers = {mrYes};
    form_->DeleteRecord();
    EXPECT_EQ(form_->Model()->rowCount(), 2);
    EXPECT_EQ(rowOf("Б"), -1);
    EXPECT_EQ(readFile(groups_ / "g.lst"), "2\r\n");
    EXPECT_FALSE(fs::exists(groups_ / "h.lst"));
}

TEST_F(MainWindowTest, NewRecordGetsTheNextIdAndJoinsTheShownGroup) {
    writeTable({{"А", "1", ""}});
    std::ofstream(groups_ / "g.lst") << "2\r\n";
    makeForm();
    form_->GroupFilter->setCurrentIndex(form_->GroupFilter->findText("g"));
    // The table holds ID 2, so the new record gets 3. With g shown, apply after Yes adds 3 to
    // g.lst after the 2 already there.
    form_->NewRecord();
    EXPECT_EQ(form_->Mode(), 1);
    form_->Record->eName()->setText("Новый");
    form_->Record->ePhoneNumber()->setText("555");
    dlg_.answers = {mrYes};
    form_->ApplyRecord();
    EXPECT_EQ(form_->Mode(), 0);
    EXPECT_EQ(readFile(groups_ / "g.lst"), "2\r\n3\r\n");
    TUserList check((dir_ / "Users.dbf").string());
    // A separate TUserList reads the file, so the count proves the new record reached Users.dbf.
    EXPECT_EQ(check.GetCount(), 2);
}

// As the operator does it: the buttons, not the calls behind them.
TEST_F(MainWindowTest, NewAndRepeatedRecordsAreSavedThroughTheApplyButton) {
    writeTable({{"А", "1", ""}});
    std::ofstream(groups_ / "g.lst") << "1\r\n";
    makeForm();
    form_->show();
    // Yes answers are queued for whatever the two applies ask.
    dlg_.answers = {mrYes, mrYes, mrYes};

    form_->bNew->click();
    EXPECT_EQ(form_->Mode(), 1);
    // Apply stays disabled until both the name and the phone hold text.
    EXPECT_FALSE(form_->bApply->isEnabled());
    ASSERT_TRUE(form_->Record->IsGroupChoiceVisible()) << "a new record offers the group choice";
    EXPECT_GE(form_->Record->cbGroup()->findText("g"), 0);
    form_->Record->eName()->setText("Новый");
    EXPECT_FALSE(form_->bApply->isEnabled());
    // The phone is typed with a capital W. The panel and the stored record hold it in lower case,
    // as the checks below show.
    form_->Record->ePhoneNumber()->setText("8W555");
    ASSERT_TRUE(form_->bApply->isEnabled());
    form_->Record->cbGroup()->setCurrentIndex(form_->Record->cbGroup()->findText("g"));
    form_->bApply->click();
    EXPECT_EQ(form_->Mode(), 0);
    EXPECT_FALSE(form_->Record->IsGroupChoiceVisible());
    ASSERT_GE(rowOf("Новый"), 0) << "the new subscriber shows in the list";

    // Duplicate the shown record under another name, into no group.
    form_->ListView->setCurrentIndex(form_->Model()->index(rowOf("Новый"), 0));
    // Both the current index and the selection point at Новый, so the repeat command copies that
    // record.
    form_->ListView->selectRow(rowOf("Новый"));
    form_->bRepeat->click();
    EXPECT_TRUE(form_->Record->IsGroupChoiceVisible());
    EXPECT_EQ(form_->Record->ePhoneNumber()->text(), "8w555");
    form_->Record->eName()->setText("Копия");
    ASSERT_TRUE(form_->bApply->isEnabled());
    form_->bApply->click();
    EXPECT_EQ(form_->Mode(), 0);
    EXPECT_GE(rowOf("Копия"), 0);

    TUserList stored((dir_ / "Users.dbf").string());
    ASSERT_EQ(stored.GetCount(), 3);
    std::map<std::string, const TUserListItem*> byName;
    for (int i = 0; i < 3; ++i)
        byName[stored.GetItem(i)->FIO] = stored.GetItem(i);
    ASSERT_TRUE(byName.count("Новый") && byName.count("Копия"));
    EXPECT_EQ(byName["Новый"]->TLF, "8w555");
    EXPECT_EQ(byName["Копия"]->TLF, "8w555");
    EXPECT_NE(byName["Новый"]->ID, byName["Копия"]->ID);
    // Only Новый joined g, so g.lst holds the existing 1 followed by Новый's new ID. Копия went
    // into no group.
    EXPECT_EQ(readFile(groups_ / "g.lst"), "1\r\n" + std::to_string(byName["Новый"]->ID) + "\r\n");
}

// A header that counts fewer records than the file holds: the operator is asked,
// every record shows; after "Нет" a new or edited record is refused with the reason
// and the way to allow it, and the table stays as found.
TEST_F(MainWindowTest, AfterNoOnADamagedTableChangesAreHeldAndSaySo) {
    writeTable({{"А", "1", ""}, {"Б", "2", ""}, {"В", "3", ""}});
    // The file is read whole, its first byte is overwritten and the file is written back in
    // binary. These bytes are compared at the end to show that no change reached the disk.
    std::string bytes = readFile(dir_ / "Users.dbf");
    bytes[0] = 1;
    std::ofstream(dir_ / "Users.dbf", std::ios::binary | std::ios::trunc) << bytes;
    // The question asked while the window is built is answered No.
    dlg_.answers = {mrNo};
    makeForm();
    form_->show();
    ASSERT_FALSE(dlg_.shown.empty());
    EXPECT_NE(dlg_.shown[0].text.find("в заголовке 1 запись, в файле 3"), std::string::npos);
    EXPECT_NE(dlg_.shown[0].text.find("Разрешить изменение таблицы?"), std::string::npos);
    EXPECT_EQ(names().size(), 3u) << "the records that are there are shown";

    dlg_.shown.clear();
    // A new record is tried first, then an edit of Б. CancelRecord ends the new record's editing
    // before EditRecord starts on Б.
    form_->bNew->click();
    form_->Record->eName()->setText("Новый");
    form_->Record->ePhoneNumber()->setText("555");
    form_->bApply->click();
    form_->ListView->setCurrentIndex(form_->Model()->index(rowOf("Б"), 0));
    form_->ListView->selectRow(rowOf("Б"));
    form_->CancelRecord();
    form_->EditRecord();
    form_->Record->eName()->setText("Борис");
    form_->bApply->click();
    // Each refusal must carry TUserList's held-changes text, and none may be the plain write
    // failure.
    int held = 0;
    for (const auto& d : dlg_.shown) {
        EXPECT_EQ(d.text.find("Не удалось записать абонента"), std::string::npos) << d.text;
        held += d.text.find(TUserList::kHeldChangesText) != std::string::npos;
    }
    EXPECT_EQ(held, 2) << "the new record and the edit each say why";
    EXPECT_EQ(readFile(dir_ / "Users.dbf"), bytes);
}

TEST_F(MainWindowTest, NewRecordWithAGroupNameLeavingTheFolderIsRefused) {
    writeTable({{"А", "1", ""}});
    makeForm();
    form_->NewRecord();
    form_->Record->eName()->setText("Новый");
    form_->Record->ePhoneNumber()->setText("1");
    // The group is typed into the group box's edit text, not picked from its list.
    form_->Record->cbGroup()->setEditText("../x");
    // Yes confirms the record and Ok closes the refusal. The record is not stored, the mode stays
    // 1 and no file appears above the group folder.
    dlg_.answers = {mrYes, mrOk};
    form_->ApplyRecord();
    EXPECT_EQ(form_->Mode(), 1) << "still editing";
    EXPECT_EQ(rowOf("Новый"), -1);
    EXPECT_FALSE(fs::exists(dir_ / "x.lst"));
}

// The parameters window's group choice goes through the group load window: each
// ticked group is marked and logged once.
TEST_F(MainWindowTest, GroupsChosenForARunAreLoggedOnce) {
    writeTable({{"А", "1", ""}, {"Б", "2", ""}, {"В", "3", ""}});
    std::ofstream(groups_ / "g.lst") << "2\r\n";
    makeForm();
    // The parameters window gets the test's group folder for its choice.
    form_->NotifyParam()->Host().GroupDirectory = groups_.string();
    // В is marked first. Because loading clears earlier marks, only ID 2 from g.lst stays marked.
    mark(rowOf("В"));
    // ChooseGroups opens the load window modally and returns only after it closes. The zero-delay
    // timer fires inside that modal loop, ticks the first group and clicks apply.
    QTimer::singleShot(0, [this] {
        auto* load = form_->LoadAbonentsList();
        load->SetTicked(0, true);
        load->BitBtn1->click();
    });
    form_->NotifyParam()->ChooseGroups();
    EXPECT_EQ(form_->MarkedIds(), std::vector<int>{2});
    EXPECT_EQ(form_->NotifyParam()->Groups(), std::vector<std::string>{"g"});
    // The log is stored in CP1251 and converted to UTF-8 before the search.
    const std::string log = cp1251::toUtf8(readFile(dir_ / SysLogFileName()));
    const std::string line = "Загрузка группы \"g.lst\"";
    std::size_t count = 0;
    // Each search starts one character past the previous hit, so every occurrence is counted
    // exactly once.
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << log;
}

// On a 1024×600 screen each window's first size fits, frame included, and its
// bottom row of buttons stays inside the window (the layout allows that size).
TEST_F(MainWindowTest, FirstSizesFitA1024By600Screen) {
    writeTable({{"А", "1", ""}});
    makeForm();
    TNotifyReport viewer;
    THelpWindow help;
    // Each window comes with the buttons along its bottom edge that must stay inside it. The help
    // window is checked for size only.
    const std::vector<std::pair<QWidget*, std::vector<QWidget*>>> windows = {
        {form_.get(), {form_->bNotify, form_->bReport, form_->bApply, form_->bCancel}},
        {&viewer, {viewer.bReport, viewer.bClose}},
        {&help, {}},
    };
    for (const auto& [window, bottom] : windows) {
        SCOPED_TRACE(window->objectName().toStdString());
        FitWindowToArea(*window, QRect(0, 0, 1024, 600));
        // 12 pixels of width and 40 of height are held back from the screen for the window frame.
        EXPECT_LE(window->width(), 1024 - 12);
        EXPECT_LE(window->height(), 600 - 40);
        window->show();
        QApplication::processEvents();
        for (QWidget* b : bottom) {
            // Each button's rectangle, in window coordinates, must lie within the window's own
            // rectangle.
            const QRect at(b->mapTo(window, QPoint(0, 0)), b->size());
            EXPECT_TRUE(window->rect().contains(at)) << b->objectName().toStdString();
        }
        window->hide();
    }
}

// The main window's file dialogs ("Результат оповещения", "Экспорт записей...") only
// choose: nothing can be deleted or renamed from them.
TEST_F(MainWindowTest, TheFileDialogsAreReadOnly) {
    writeTable({{"А", "1", ""}});
    makeForm();
    // Each entry pairs a dialog title with the command that opens it.
    const std::pair<const char*, std::function<void()>> places[] = {
        {"Результат оповещения", [&] { QTest::mouseClick(form_->bReport, Qt::LeftButton); }},
        {"Экспорт записей...", [&] { form_->aExport->trigger(); }},
    };
    for (const auto& [name, open] : places) {
        SCOPED_TRACE(name);
        // The probe is created before the command runs and records the file dialog the command
        // opens; its fields are checked afterwards.
        zelan::test::FileDialogProbe probe;
        open();
        ASSERT_TRUE(probe.seen.shown);
        EXPECT_TRUE(probe.seen.readOnly);
        EXPECT_FALSE(probe.seen.canChange);
        EXPECT_TRUE(probe.seen.baitKept);
    }
    // Neither command may bring up a message.
    EXPECT_TRUE(dlg_.shown.empty());
}

TEST_F(MainWindowTest, UserCommandShowsTheCurrentUserAndRights) {
    writeTable({{"А", "1", ""}});
    // The user is a non-administrator named "оператор".
    CurrentUser().Name = "оператор";
    CurrentUser().Admin = 0;
    makeForm();
    std::string name;
    std::vector<bool> rights;
    // The timer fires once the properties window is running modally. It reads the shown name and
    // the check state of each right, then rejects the window so that trigger() returns.
    QTimer::singleShot(0, [&] {
        auto* prop = qobject_cast<TUserProp*>(QApplication::activeModalWidget());
        if (!prop)
            return;
        name = prop->Panel2->text().toStdString();
        for (int i = 0; i < prop->CheckListBox1->count(); ++i)
            rights.push_back(prop->CheckListBox1->item(i)->checkState() == Qt::Checked);
        prop->reject();
    });
    form_->aUserProp->trigger();
    EXPECT_EQ(name, "оператор");
    EXPECT_EQ(rights, (std::vector<bool>{false, true, true, true, true, true, true, true}));
}

TEST_F(MainWindowTest, HelpOpensTheInstalledGuideOrSaysItIsMissing) {
    writeTable({{"А", "1", ""}});
    makeForm();
    std::vector<std::string> opened;
    // OpenDocument is replaced so nothing reaches the desktop. It records each file and reports
    // success.
    form_->OpenDocument = [&](const std::string& f) {
        opened.push_back(f);
        return true;
    };
    // The search folder does not exist and the program folder holds no guide yet. No file is
    // opened and the missing-file message shows.
    form_->InstalledGuideFolder = (dir_ / "no-installation").string();
    form_->aManual->trigger();
    EXPECT_TRUE(opened.empty());
    ASSERT_FALSE(dlg_.shown.empty()) << "never silent";
    EXPECT_EQ(dlg_.shown.back().text, "Руководство пользователя: Файл не найден!");
    // Once zelan.pdf is in the program folder, it is handed to OpenDocument.
    std::ofstream(dir_ / "zelan.pdf") << "%PDF";
    form_->aManual->trigger();
    EXPECT_EQ(opened, std::vector<std::string>{(dir_ / "zelan.pdf").string()});
}

// A help file the desktop cannot open gives way to the guide beside the program;
// with none there, the failure is said. Never nothing at all.
TEST_F(MainWindowTest, AGuideTheDesktopCannotOpenGivesWayToTheBundledOne) {
    writeTable({{"А", "1", ""}});
    makeForm();
    // The desktop fails on every file.
    form_->OpenDocument = [](const std::string&) { return false; };
    struct Case {
        const char* file;      // in the program folder
        const char* installed; // the folder searched beside the program
        bool bundledShown;
    };
    // The HTML guide beside the executable must exist for the first two cases.
    const std::string bundled = paths::join(paths::executableDir(), "zelan.html");
    ASSERT_TRUE(fs::exists(bundled));
    // A help file or PDF in the program folder that the desktop cannot open gives way to the
    // bundled guide in the help window when the search folder is the executable's. When the search
    // folder does not exist, one message containing "не удалось открыть" shows instead.
    const Case cases[] = {
        {"ZELAN.hlp", "", true},
        {"zelan.pdf", "", true},
        {"zelan.pdf", "no-installation", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.installed);
        std::ofstream(dir_ / c.file) << "help";
        form_->InstalledGuideFolder =
            *c.installed ? (dir_ / c.installed).string() : paths::executableDir();
        dlg_.shown.clear();
        // The help window left from an earlier case is hidden, so its visibility is tested anew.
        if (form_->HelpWindow())
            form_->HelpWindow()->hide();
        form_->aManual->trigger();
        if (c.bundledShown) {
            EXPECT_TRUE(dlg_.shown.empty());
            ASSERT_NE(form_->HelpWindow(), nullptr);
            EXPECT_TRUE(form_->HelpWindow()->isVisible());
            EXPECT_EQ(form_->HelpWindow()->GuideFile(), bundled);
        } else {
            ASSERT_EQ(dlg_.shown.size(), 1u);
            EXPECT_NE(dlg_.shown[0].text.find("не удалось открыть"), std::string::npos);
        }
        // Each case's file is removed, so the next case starts with only its own.
        fs::remove(dir_ / c.file);
    }
}

// No program for a Windows help file on a plain desktop: it is not handed over.
TEST_F(MainWindowTest, TheDesktopIsAskedWhetherItOpensTheGuide) {
    // All four XDG variables point at one empty folder, so the desktop lookup has no handlers to
    // find for the help file.
    const fs::path empty = dir_ / "xdg";
    fs::create_directories(empty);
    zelan::testing::ScopedEnv data("XDG_DATA_DIRS", empty.string().c_str());
    zelan::testing::ScopedEnv home("XDG_DATA_HOME", empty.string().c_str());
    zelan::testing::ScopedEnv config("XDG_CONFIG_HOME", empty.string().c_str());
    zelan::testing::ScopedEnv configs("XDG_CONFIG_DIRS", empty.string().c_str());
    std::ofstream(dir_ / "ZELAN.hlp") << "help";
    EXPECT_FALSE(TForm1::DesktopOpens((dir_ / "ZELAN.hlp").string()));
}

// F1 shows the guide in the program's own window, no web browser asked: its
// contents lead to a chapter and the search line finds words.
TEST_F(MainWindowTest, F1ShowsTheGuideInsideTheProgram) {
    writeTable({{"А", "1", ""}});
    makeForm();
    std::vector<std::string> opened;
    form_->OpenDocument = [&](const std::string& f) {
        opened.push_back(f);
        return true;
    };
    // The program folder holds no guide: the one beside the program is shown.
    form_->show();
    // F1 goes to the active window, so the test waits until the main window is active.
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    QTest::keyClick(form_.get(), Qt::Key_F1);
    EXPECT_TRUE(opened.empty()) << "no desktop program";
    EXPECT_TRUE(dlg_.shown.empty());
    THelpWindow* help = form_->HelpWindow();
    ASSERT_NE(help, nullptr);
    QTRY_VERIFY(help->isVisible());
    // The program folder has no guide, so the bundled HTML guide is shown.
    EXPECT_EQ(help->GuideFile(), paths::join(paths::executableDir(), "zelan.html"));
    EXPECT_EQ(help->windowTitle(), "Руководство пользователя");
    const QString text = help->Browser()->toPlainText();
    // The pictures the guide shows are installed beside it.
    std::ifstream html(help->GuideFile());
    // Each img src in the guide's source is resolved against the guide's folder and must exist
    // there. At least two pictures are expected.
    const std::string source((std::istreambuf_iterator<char>(html)), {});
    const std::regex picture("<img src=\"([^\"]+)\"");
    int pictures = 0;
    for (auto it = std::sregex_iterator(source.begin(), source.end(), picture);
         it != std::sregex_iterator(); ++it, ++pictures)
        EXPECT_TRUE(fs::exists(fs::path(help->GuideFile()).parent_path() / (*it)[1].str()))
            << (*it)[1].str();
    EXPECT_GE(pictures, 2);
    for (const char* words :
         {"Продолжение прерванного оповещения", "помеченный абонент оповещён", "Нет подтверждения"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words;

    // The contents tree must hold exactly one matching chapter. Return on it moves the browser's
    // cursor into that chapter's text.
    QTreeWidget* contents = help->findChild<QTreeWidget*>("tvContents");
    ASSERT_NE(contents, nullptr);
    const auto chapters =
        contents->findItems(QString::fromUtf8("Продолжение прерванного оповещения"),
                            Qt::MatchContains | Qt::MatchRecursive);
    ASSERT_EQ(chapters.size(), 1);
    contents->setCurrentItem(chapters[0]);
    QTest::keyClick(contents, Qt::Key_Return);
    EXPECT_TRUE(help->Browser()->textCursor().block().text().contains(
        QString::fromUtf8("Продолжение прерванного")));

    QLineEdit* find = help->findChild<QLineEdit*>("eFind");
    ASSERT_NE(find, nullptr);
    find->setFocus();
    // Searching for a word that occurs selects it; the selection is lower-cased before the
    // compare.
    QTest::keyClicks(find, "znsd");
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_EQ(help->Browser()->textCursor().selectedText().toLower(), "znsd");
    find->clear();
    // A word with no hit leaves no selection and is named in the search state label.
    QTest::keyClicks(find, "qqqzzz");
    QTest::keyClick(find, Qt::Key_Return);
    EXPECT_TRUE(help->SearchState()->text().contains("qqqzzz"));
    EXPECT_FALSE(help->Browser()->textCursor().hasSelection());

    // F1 again brings the same window back.
    help->close();
    // After a close, F1 brings back the same window object, not a new one.
    QTest::keyClick(form_.get(), Qt::Key_F1);
    EXPECT_EQ(form_->HelpWindow(), help);
    QTRY_VERIFY(help->isVisible());
}

TEST_F(MainWindowTest, WholeListEntryShowsNoMarkerCharacters) {
    writeTable({{"А", "1", ""}});
    makeForm();
    // The display text and the item data are checked separately. The data keeps the language text
    // texts().zelan.textAllAbonents, while the display shows the plain entry.
    EXPECT_EQ(form_->GroupFilter->itemText(0).toStdString(), "Все абоненты");
    EXPECT_EQ(form_->GroupFilter->itemData(0).toString().toStdString(),
              texts().zelan.textAllAbonents);
}

TEST_F(MainWindowTest, InvalidConfirmationPatternIsLogged) {
    writeTable({{"А", "1", ""}});
    // Two number patterns and their methods are written before the window is built. "^8(" leaves a
    // bracket open and is no valid regular expression; "^9" is valid.
    MainSettings().WriteValue(SID_CONFIRM_METHOD_NUMBER_COUNT, 2);
    MainSettings().WriteIndexedValue(SID_CONFIRM_METHOD_NUMBER, 0, "^8(");
    MainSettings().WriteIndexedValue(SID_CONFIRM_METHOD_METHOD, 0, 1);
    MainSettings().WriteIndexedValue(SID_CONFIRM_METHOD_NUMBER, 1, "^9");
    MainSettings().WriteIndexedValue(SID_CONFIRM_METHOD_METHOD, 1, 2);
    makeForm();
    const std::string log = cp1251::toUtf8(readFile(dir_ / SysLogFileName()));
    EXPECT_NE(log.find("Подтверждение по маске номера \"^8(\" - недопустимое регулярное выражение"),
              std::string::npos)
        << log;
    // Only the invalid pattern may be named in the log.
    EXPECT_EQ(log.find("\"^9\""), std::string::npos) << "only the invalid one";
}

// "Выбрано записей" counts the records chosen: the ticked ones, however the rows are
// highlighted.
TEST_F(MainWindowTest, ChosenCountFollowsTheTicks) {
    writeTable({{"А", "1", ""}, {"Б", "2", ""}, {"В", "3", ""}, {"Г", "4", ""}, {"Д", "5", ""}});
    makeForm();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    // Highlighting is cleared, so the count starts at zero.
    form_->ListView->clearSelection();
    EXPECT_EQ(form_->LabelSelected->text().toStdString(), "Выбрано записей - 0");
    // The operator ticks four rows with the mouse.
    for (int row = 0; row < 4; ++row) {
        // Each click lands 10 pixels inside the left edge of the row's first cell, at its vertical
        // middle; the assertion then requires the row to be ticked.
        const QRect r = form_->ListView->visualRect(form_->Model()->index(row, 0));
        QTest::mouseClick(form_->ListView->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(r.left() + 10, r.center().y()));
        ASSERT_TRUE(marked(row)) << row;
    }
    EXPECT_EQ(form_->LabelSelected->text().toStdString(), "Выбрано записей - 4");
    // SelectAll only highlights rows, so the count stays at the number of ticks.
    form_->SelectAll();
    EXPECT_EQ(form_->LabelSelected->text().toStdString(), "Выбрано записей - 4")
        << "highlighting rows chooses none";
    form_->ListView->setCurrentIndex(form_->Model()->index(0, 0));
    // Space unticks row 0, leaving 3 ticked.
    QTest::keyClick(form_->ListView, Qt::Key_Space);
    EXPECT_FALSE(marked(0));
    EXPECT_EQ(form_->LabelSelected->text().toStdString(), "Выбрано записей - 3");
    form_->UnmarkAll();
    EXPECT_EQ(form_->LabelSelected->text().toStdString(), "Выбрано записей - 0");
    EXPECT_EQ(form_->LabelAll->text().toStdString(), "Всего записей - 5");
}

// The context menu's mark and unmark change the chosen count at once, not at the next
// click in the list.
TEST_F(MainWindowTest, ChosenCountFollowsTheContextMenuMarks) {
    writeTable({{"А", "1", ""}, {"Б", "2", ""}, {"В", "3", ""}});
    makeForm();
    form_->SelectAll();
    // Marking applies to all three highlighted rows. Unmarking then applies to the single row
    // selected after that, leaving 2. The label shows each count at once.
    form_->aMark->trigger();
    EXPECT_EQ(form_->LabelSelected->text().toStdString(), "Выбрано записей - 3");
    form_->ListView->selectRow(rowOf("А"));
    form_->aUnmark->trigger();
    EXPECT_EQ(form_->LabelSelected->text().toStdString(), "Выбрано записей - 2");
}

TEST_F(MainWindowTest, EditingRewritesTheRecordAndCancelKeepsIt) {
    writeTable({{"А", "1", ""}, {"Б", "2", ""}});
    makeForm();
    // Both the current index and the selection point at Б before editing starts.
    form_->ListView->setCurrentIndex(form_->Model()->index(rowOf("Б"), 0));
    form_->ListView->selectRow(rowOf("Б"));
    form_->EditRecord();
    EXPECT_EQ(form_->Mode(), 1);
    form_->Record->eName()->setText("Отменено");
    // Cancel drops the typed name, so no row shows it.
    form_->CancelRecord();
    EXPECT_EQ(form_->Mode(), 0);
    EXPECT_EQ(rowOf("Отменено"), -1);

    form_->EditRecord();
    form_->Record->eName()->setText("Борис");
    dlg_.answers = {mrNo}; // "Внести изменения?" answered No: still editing
    form_->ApplyRecord();
    EXPECT_EQ(form_->Mode(), 1);
    dlg_.answers = {mrYes};
    form_->ApplyRecord();
    EXPECT_EQ(form_->Mode(), 0);
    EXPECT_GE(rowOf("Борис"), 0);
    // The new name is in Users.dbf. The check accepts it in either record, since their order on
    // disk is not asserted.
    TUserList stored((dir_ / "Users.dbf").string());
    ASSERT_EQ(stored.GetCount(), 2);
    EXPECT_TRUE(stored.GetItem(0)->FIO == "Борис" || stored.GetItem(1)->FIO == "Борис");
}

// The record panel shows the list's current row however the keys move it: plain
// arrows and pages select as they go, Ctrl with End, Home, Page Down and the arrows
// moves the current row alone.
TEST_F(MainWindowTest, TheRecordPanelFollowsTheCurrentRowMovedByKeys) {
    std::vector<Sub> subs;
    // Sixty rows give Page Down and Page Up room to move.
    for (int i = 0; i < 60; ++i)
        subs.push_back({"Абонент " + std::to_string(100 + i), std::to_string(5550100 + i), ""});
    writeTable(subs);
    makeForm();
    form_->show();
    QApplication::setActiveWindow(form_.get());
    QTableView* list = form_->ListView;
    list->setFocus();
    // A click on row 2's phone cell makes that row current. The test waits until the panel shows
    // row 2's name.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(form_->Model()->index(2, 1)).center());
    auto shown = [&] { return form_->Record->eName()->text().toStdString(); };
    auto current = [&] { return names()[static_cast<std::size_t>(list->currentIndex().row())]; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == names()[2]; }, 2000)) << shown();
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier},
        {"Ctrl+Page Down", Qt::Key_PageDown, Qt::ControlModifier},
        {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier},
        {"Ctrl+Up", Qt::Key_Up, Qt::ControlModifier},
        {"Down", Qt::Key_Down, Qt::NoModifier},
        {"Page Down", Qt::Key_PageDown, Qt::NoModifier},
        {"Page Up", Qt::Key_PageUp, Qt::NoModifier},
    };
    // Each key must move the current row away from where the previous key left it, and the panel
    // must then show the new current row's name. Starting from row 2, Ctrl+End and Ctrl+Home jump
    // to the ends before the smaller steps.
    int before = list->currentIndex().row();
    for (const auto& k : keys) {
        QTest::keyClick(list, k.key, k.modifiers);
        EXPECT_NE(list->currentIndex().row(), before) << k.what << " moves the current row";
        before = list->currentIndex().row();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == current(); }, 2000))
            << k.what << ": the panel shows " << shown() << ", the current row is " << current();
    }
}

TEST_F(MainWindowTest, RemovingDuplicatesKeepsTheLastOfEach) {
    // Three records share both name and phone, and only the last, "last", is kept. The same name
    // with another number is no duplicate.
    writeTable({{"А", "1", "first"},
                {"Б", "2", ""},
                {"А", "1", "second"},
                {"А", "1", "last"},
                {"А", "9", "other number"}});
    makeForm();
    form_->RemoveDuplicates();
    ASSERT_EQ(form_->Model()->rowCount(), 3);
    std::vector<std::string> comments;
    auto* m = form_->Model();
    for (int r = 0; r < m->rowCount(); ++r)
        comments.push_back(m->data(m->index(r, 4), Qt::DisplayRole).toString().toStdString());
    // The comments are sorted, since the row order after removal is not part of the check.
    std::sort(comments.begin(), comments.end());
    EXPECT_EQ(comments, (std::vector<std::string>{"", "last", "other number"}));
}

TEST_F(MainWindowTest, NotifyWithoutLinesWarnsAndStartsNothing) {
    writeTable({{"А", "1", ""}});
    // Without the driver the window has no lines.
    makeForm(false);
    bool shown = false;
    // Records the call and returns true. The parameters must never be asked for when there is no
    // line.
    form_->ShowNotifyParams = [&] { return shown = true; };
    form_->NotifyClick();
    EXPECT_TRUE(dlg_.saw("Не обнаружено ни одной рабочей линии на плате \"ZELAN\"!"));
    EXPECT_FALSE(shown);
    EXPECT_FALSE(form_->Run()->IsRunning());
}

TEST_F(MainWindowTest, DeviceErrorTexts) {
    // Each pair is a state and its text. Only the listed states give text; 0 and 12 give an empty
    // string.
    const std::pair<int, const char*> cases[] = {{5, "  Программа не запущена !"},
                                                 {6, "  Устройство не найдено!"},
                                                 {7, "  Ошибка устройства#1 !"},
                                                 {9, "  Ошибка устройства#3 !"},
                                                 {2, "  Ошибка2"},
                                                 {0, ""},
                                                 {12, ""}};
    for (const auto& [state, text] : cases)
        EXPECT_EQ(TForm1::DeviceErrorText(state), text) << state;
}

TEST_F(MainWindowTest, DriverStartFailureIsShown) {
    writeTable({{"А", "1", ""}});
    const auto sim = dir_ / "sim.ini";
    // The simulator fails initialisation and reports ProgrammState 6, the state whose text
    // DeviceErrorText gives as "Устройство не найдено!".
    std::ofstream(sim) << "[Faults]\nInitResult=3\nProgrammState=6\n";
    zelanSimUseFile(sim.string().c_str());
    makeForm(true);
    // The table still loads despite the failure.
    EXPECT_EQ(form_->Model()->rowCount(), 1);
    EXPECT_TRUE(dlg_.saw("Ошибка инициализации управляющего процесса!"));
    EXPECT_TRUE(dlg_.saw("Ошибка инициализации плат оповещения! \nДальнейшая работа"));
    EXPECT_EQ(form_->ProgrammState(), 6);
    // Rights applied after the failure hide the notify command, even for the administrator.
    form_->ApplyUserRights();
    EXPECT_TRUE(form_->bNotify->isHidden());
}

TEST_F(MainWindowTest, ClosingAsksAndSavesTheSettings) {
    writeTable({{"А", "1", ""}});
    makeForm();
    form_->show();
    // No to the close question keeps the window open. Yes closes it and writes the settings, form
    // sizes, column widths and a log line.
    dlg_.answers = {mrNo};
    form_->close();
    EXPECT_TRUE(form_->isVisible());
    dlg_.answers = {mrYes};
    form_->close();
    EXPECT_FALSE(form_->isVisible());
    IniFile ini(MainSettings().FileName());
    EXPECT_TRUE(ini.valueExists(kSettingsSection, "SID_MAIN_MAX_CALLS_COUNT"));
    EXPECT_EQ(ini.readString(kSettingsSection, "SID_FIELDS_NAMES_0"), "Абонент");
    EXPECT_TRUE(ini.sectionExists("FORMSIZES"));
    EXPECT_TRUE(ini.sectionExists("Form1_ListView_ColWidths"));
    // The log is stored in CP1251, so the expected text is converted before the search.
    EXPECT_NE(readFile(dir_ / SysLogFileName()).find(cp1251::fromUtf8("Закрытие программы")),
              std::string::npos);
}

TEST_F(MainWindowTest, DamagedSizesInTheSettingsAreBoundedBeforeUse) {
    writeTable({{"А", "1", ""}});
    const struct {
        const char* value;
    } cases[] = {{"-2147483648"}, {"2147483647"}, {"-5"}, {"$80000000"}};
    for (const auto& c : cases) {
        {
            // The stream is scoped so the file is complete and closed before makeForm reads it.
            // Each value goes into both panel widths and all four form sizes.
            std::ofstream ini(dir_ / "ZELAN.ini", std::ios::trunc);
            ini << "[ID_SETTINGS]\r\nSID_USER_PANEL_SPLIT=" << c.value
                << "\r\nSID_PANEL_FIELDLABELS_WIDTH=" << c.value
                << "\r\n[FORMSIZES]\r\nForm1_Width=" << c.value << "\r\nForm1_Height=" << c.value
                << "\r\nForm1_Left=" << c.value << "\r\nForm1_Top=" << c.value << "\r\n";
        }
        makeForm();
        form_->show();
        // Every size in use must be brought into the range 0 to QWIDGETSIZE_MAX.
        for (int size : form_->Splitter->sizes()) {
            EXPECT_GE(size, 0) << c.value;
            EXPECT_LE(size, QWIDGETSIZE_MAX) << c.value;
        }
        EXPECT_GE(form_->Record->LabelWidth(), 0) << c.value;
        EXPECT_LE(form_->Record->LabelWidth(), QWIDGETSIZE_MAX) << c.value;
        // Each case builds a new window from its own file.
        form_.reset();
    }
}

TEST_F(MainWindowTest, ExportWritesTheListIntoTheTemplatesSheet6AndKeepsTheOldFileOnFailure) {
    // The outside check below needs python3 with openpyxl.
    ZELAN_NEED_OUTSIDE("python3:openpyxl");
    writeTable({{"Иванов", "101", "x"}, {"Петров", "102", "y"}});
    makeForm();
    const auto out = dir_ / "out.xlsx";
    // AskExportFile returns the target at once, so no file dialog opens.
    form_->AskExportFile = [&out](const std::string&) { return out.string(); };
    form_->ExportClick();
    EXPECT_TRUE(dlg_.shown.empty()) << "nothing is shown after a save";
    // The workbook opened from the template, the list on its sheet 6.
    TWorkbook wb;
    ASSERT_TRUE(wb.Open(out.string()));
    // Sheets are counted from 1: the six template sheets, with the list on the sixth. Cells are
    // (row, column), and row 1 holds the titles.
    EXPECT_EQ(wb.SheetCount(), 6) << "the template's sheets stay";
    EXPECT_EQ(wb.SheetName(2), "Оповещены");
    EXPECT_EQ(wb.SheetName(6), "Абоненты");
    ASSERT_TRUE(wb.SetActiveSheet(6));
    EXPECT_EQ(wb.GetCellText(1, 1), "Абонент");
    EXPECT_EQ(wb.GetCellText(2, 1), "Иванов");
    EXPECT_EQ(wb.GetCellText(3, 2), "102");
    // The first column's width in pixels is scaled to 96 dpi. For example, 200 pixels at 192 dpi
    // become 100.
    const int listWidth =
        form_->ListView->horizontalHeader()->sectionSize(0) * 96 / form_->ListView->logicalDpiX();
    {
        // Another reader opens it on the list, each cell in the format of the
        // template's A3 and each column as wide as the list's.
        const auto script = dir_ / "check.py";
        // The script checks the active sheet, its print title row, and the borders and font of two
        // cells. It turns column A's width back into pixels as width × 7 + 5, which must lie
        // within 7 of listWidth.
        std::ofstream(script) << "import sys, openpyxl\n"
                                 "wb = openpyxl.load_workbook(sys.argv[1])\n"
                                 "ws = wb.active\n"
                                 "assert len(wb.sheetnames) == 6, wb.sheetnames\n"
                                 "assert ws.title == 'Абоненты', ws.title\n"
                                 "assert ws.print_title_rows == '1:1', ws.print_title_rows\n"
                                 "assert ws['A2'].value == 'Иванов', ws['A2'].value\n"
                                 "for ref in ('A1', 'B2'):\n"
                                 "    b = ws[ref].border\n"
                                 "    assert b.left.style == b.bottom.style == 'thin', ref\n"
                                 "    assert ws[ref].font.name == 'Arial', ref\n"
                                 "w = ws.column_dimensions['A'].width * 7 + 5\n"
                                 "assert abs(w - int(sys.argv[2])) <= 7, (w, sys.argv[2])\n";
        // The paths are single-quoted for the shell. An exit status of 0 means every assert in the
        // script held.
        const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + out.string() +
                                "' " + std::to_string(listWidth);
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    // A target that cannot be written: the old file is still there, whole.
    const auto old = dir_ / "keep";
    // A folder with the target's name cannot be replaced by a file. The export fails and the
    // folder stays a folder.
    fs::create_directories(old / "old.xlsx");
    EXPECT_FALSE(form_->ExportTo((old / "old.xlsx").string()));
    EXPECT_TRUE(fs::is_directory(old / "old.xlsx"));
    // ... and a failed export is told, with the file's name.
    form_->AskExportFile = [&old](const std::string&) { return (old / "old.xlsx").string(); };
    // Going through the command, the failure shows exactly one message, and it names the file.
    form_->ExportClick();
    ASSERT_EQ(dlg_.shown.size(), 1u);
    EXPECT_NE(dlg_.shown[0].text.find((old / "old.xlsx").string()), std::string::npos);
}

// The rows are written off the window thread a share at a time: every row lands on its
// own line across the shares, and meanwhile the window thread runs with the step held
// as a long one (no close, no reread).
TEST_F(MainWindowTest, ExportOfABigListWritesEveryRowWhileTheWindowsRun) {
    // The rows checked below sit on either side of 4096 and 8192.
    constexpr int kCount = 9000;
    {
        TUserList list((dir_ / "Users.dbf").string());
        std::vector<TUserListItem> items(kCount);
        for (int i = 0; i < kCount; ++i) {
            items[i].ID = i + 1;
            items[i].FIO = "Абонент " + std::to_string(i + 1);
            items[i].TLF = std::to_string(1000000 + i);
        }
        // IDs are set directly, counting from 1, and all records are added in one call.
        ASSERT_TRUE(list.AddItems(std::move(items)));
    }
    makeForm();
    form_->show();
    bool ran = false, held = false, closed = true;
    // Queued on the window thread, this runs only if ExportTo keeps the event loop turning. It
    // records whether a long step is held and whether closing the window succeeds meanwhile.
    QTimer::singleShot(0, form_.get(), [&] {
        ran = true;
        held = LongStepRunning();
        closed = form_->close();
    });
    const auto out = dir_ / "big.xlsx";
    ASSERT_TRUE(form_->ExportTo(out.string()));
    EXPECT_TRUE(ran) << "the window thread ran meanwhile";
    EXPECT_TRUE(held) << "as a long step";
    EXPECT_FALSE(closed);
    TWorkbook wb;
    ASSERT_TRUE(wb.Open(out.string()));
    ASSERT_TRUE(wb.SetActiveSheet(6));
    // The sheet holds one title row plus 9000 data rows; list row i is sheet row i + 2.
    EXPECT_EQ(wb.MaxRow(), kCount + 1);
    for (int i : {0, 4095, 4096, 8191, 8192, kCount - 1}) {
        EXPECT_EQ(wb.GetCellText(i + 2, 1), "Абонент " + std::to_string(i + 1)) << i;
        EXPECT_EQ(wb.GetCellText(i + 2, 2), std::to_string(1000000 + i)) << i;
    }
}

TEST_F(MainWindowTest, ImportPrintAndTheReportButtonOpenTheirWindows) {
    writeTable({{"Иванов", "101", "x"}});
    makeForm();
    std::vector<std::pair<std::string, bool>> shown;
    bool printable = false;
    // The viewer is replaced. It records each file and whether it was shown for printing. A print
    // workbook is opened during the call and must have six sheets, with the list on sheet 6,
    // Иванов first and sheet 6 active for the reader.
    form_->ReportViewer = [&](const std::string& file, bool printOnly) {
        shown.emplace_back(file, printOnly);
        if (printOnly) {
            // The list workbook exists while the viewer shows it.
            TWorkbook wb;
            // The list's sheet is the one the workbook opens on.
            TWorkbookReader reader;
            printable = wb.Open(file) && wb.SheetCount() == 6 && wb.SetActiveSheet(6) &&
                        wb.GetCellText(2, 1) == "Иванов" && reader.Open(file) &&
                        reader.ActiveSheet() == 6;
        }
    };
    std::string askedIn;
    std::string chosen;
    // The report file question records its folder and returns chosen. chosen is empty at first,
    // which cancels.
    form_->AskReportFile = [&](const std::string& folder) {
        askedIn = folder;
        return chosen;
    };
    form_->ReportClick();
    EXPECT_TRUE(shown.empty()) << "cancelled";
    chosen = (dir_ / "Reports" / "r.xlsx").string();
    // With a file chosen, the report button asks in the reports folder and shows that file, not
    // for printing.
    form_->bReport->click();
    EXPECT_EQ(askedIn, (dir_ / "Reports").string());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::make_pair(chosen, false));

    form_->aPrint->trigger();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[1].second);
    EXPECT_TRUE(printable);
    // The print workbook is deleted once the viewer returns.
    EXPECT_FALSE(fs::exists(shown[1].first)) << "the print workbook is removed afterwards";

    // The end of a run shows its report through the same viewer.
    ASSERT_TRUE(form_->NotifyStatus()->ShowReport);
    // The status window's ShowReport routes to the same replaced viewer, not for printing.
    form_->NotifyStatus()->ShowReport("end.xlsx");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2], std::make_pair(std::string("end.xlsx"), false));

    // Import appends to the shown list.
    std::ofstream(dir_ / "in.txt", std::ios::binary) << "\xCF\xE5\xF2\xF0\xEE\xE2\t102\r\n";
    // RunImport stands in for running the import window: it sets filter 2 and the file above, then
    // presses OK. The imported row is appended after Иванов.
    form_->RunImport = [&](QDialog& d) {
        auto& w = dynamic_cast<TImport&>(d);
        w.SetFilterIndex(2);
        w.SetFileName((dir_ / "in.txt").string());
        w.OkClick();
    };
    form_->aImport->trigger();
    EXPECT_EQ(names(), (std::vector<std::string>{"Иванов", "Петров"}));
}

// ------------------------------------------------------------ runs over the simulator

class MainWindowRunTest : public MainWindowTest {
protected:
    void prepareRun(int attempts) {
        // Confirm.dat and a small wave file are put in the program folder for the run.
        std::ofstream(dir_ / "Confirm.dat") << "prompt";
        wave_ = dir_ / "msg.wav";
        std::ofstream(wave_) << zelan::testing::minimalWave(1, 1, 16000, 16);
        // The driver starts on the simulator, which must give two lines, so useSimulator(2) has to
        // come first.
        makeForm(true);
        ASSERT_EQ(form_->LineCount(), 2);
        // Replaces the parameters window: the attempts and the wave are set and OK is pressed
        // without showing the window. attempts is captured by value because the lambda outlives
        // this call.
        form_->ShowNotifyParams = [this, attempts] {
            form_->NotifyParam()->CallsCount()->setValue(attempts);
            form_->NotifyParam()->SetWaveFile(wave_.string());
            form_->NotifyParam()->OkClick();
            return true;
        };
    }
    fs::path wave_;
};

TEST_F(MainWindowRunTest, NotifiesOverTheSimulatorAndEndsTheRun) {
    writeTable({{"А", "101", ""}, {"Б", "102", ""}, {"В", "103", ""}});
    useSimulator(2);
    prepareRun(3);
    mark(0);
    mark(1);
    form_->NotifyClick();
    ASSERT_TRUE(form_->Run()->IsRunning()) << (dlg_.shown.empty() ? "" : dlg_.shown[0].text);
    // The mode is 3 while the run lasts.
    EXPECT_EQ(form_->Mode(), 3);
    // The run has ended once the done message comes through the script, captioned "Событие". By
    // then the status window is hidden again.
    ASSERT_TRUE(waitFor([&] { return dlg_.saw("Оповещение закончено!"); }));
    EXPECT_EQ(dlg_.shown.back().caption, "Событие");
    EXPECT_FALSE(form_->NotifyStatus()->isVisible());
    EXPECT_FALSE(fs::is_empty(dir_ / "Reports")); // the run's report
    EXPECT_FALSE(form_->Run()->IsRunning());
    EXPECT_EQ(form_->Mode(), 0);
    EXPECT_TRUE(form_->GroupFilter->isEnabled());
    // Every enabled line was seized for the run and freed once.
    ZelanSimLineInfo info{};
    zelanSimGetLineInfo(0, 0, &info);
    EXPECT_EQ(info.Assigned, 0);
}

TEST_F(MainWindowRunTest, LinesTakeTheirSettings) {
    writeTable({{"А", "101", ""}, {"Б", "102", ""}});
    MainSettings().WriteIndexedValue(SID_LINE_ENABLED, 1, 0);
    MainSettings().WriteIndexedValue(SID_LINE_PREFIX1, 0, 9);
    useSimulator(2);
    prepareRun(2);
    mark(0);
    mark(1);
    form_->NotifyClick();
    ASSERT_TRUE(form_->Run()->IsRunning());
    ASSERT_TRUE(waitFor([&] { return dlg_.saw("Оповещение закончено!"); }));
    ZelanSimLineInfo second{};
    zelanSimGetLineInfo(0, 1, &second);
    // The disabled line placed no call, and the other line dialled the prefix first.
    EXPECT_EQ(second.CallCount, 0); // disabled
    ZelanSimCallInfo call{};
    zelanSimGetLastCall(0, 0, &call);
    EXPECT_EQ(std::string(call.DialString).substr(0, 1), "9");
}

TEST_F(MainWindowRunTest, OffersARepeatForThoseNotNotified) {
    writeTable({{"А", "101", ""}, {"Б", "777", ""}});
    // 777 is always busy. With one attempt, Б is left unnotified after the first pass.
    useSimulator(2, "777=busy\n");
    prepareRun(1);
    mark(0);
    mark(1);
    // One Yes is queued for the repeat question.
    dlg_.answers = {mrYes}; // repeat once
    form_->NotifyClick();
    ASSERT_TRUE(form_->Run()->IsRunning());
    ASSERT_TRUE(waitFor([&] { return dlg_.saw("Провести для них повторное оповещение?"); }));
    EXPECT_TRUE(dlg_.saw("Не оповещено абонентов: 1"));
    // The repeat runs for the one left; the notified one is unmarked.
    ASSERT_TRUE(waitFor([&] { return dlg_.shown.size() >= 2; }));
    // Once a second message has come, every later question is answered No, so the repeat ends
    // without another one.
    dlg_.fallback = mrNo;
    ASSERT_TRUE(waitFor([&] { return !form_->Run()->IsRunning() && form_->Mode() == 0; }));
    // А was notified and unmarked; only Б, ID 3, stays marked.
    EXPECT_EQ(form_->MarkedIds(), std::vector<int>{3});
    ZelanSimCallInfo call{};
    zelanSimGetLastCall(0, 0, &call);
    ZelanSimCallInfo call2{};
    zelanSimGetLastCall(0, 1, &call2);
    // One of the two lines made a second attempt, which is the repeat's call.
    EXPECT_TRUE(call.Attempt >= 2 || call2.Attempt >= 2);
}

TEST_F(MainWindowRunTest, ADeviceErrorIsShownOnceInTheDialogAndTheStatusWindow) {
    writeTable({{"А", "101", ""}});
    useSimulator(2, "101=noanswer\n");
    prepareRun(5);
    mark(0);
    form_->NotifyClick();
    ASSERT_TRUE(form_->Run()->IsRunning());
    // With no device no line can call: the run ends, and its repeat is declined.
    dlg_.fallback = mrNo;
    // Before the error is injected, the fallback is set to No for the repeat question at the run's
    // end. Injecting state 6 makes the next poll find the device error.
    zelanSimInjectDeviceState(6);
    ASSERT_TRUE(waitFor([&] { return dlg_.saw("  Устройство не найдено!"); }));
    for (const auto& m : dlg_.shown)
        if (m.text == "  Устройство не найдено!") {
            EXPECT_EQ(m.caption, "Ошибка!");
        }
    EXPECT_EQ(form_->NotifyStatus()->ErrorLabel->text(), "  Устройство не найдено!");
    // The window keeps polling every 5 ms for 300 ms and sees the same state each time, yet the
    // message must show only once.
    waitFor([] { return false; }, 300); // further polls see the same state
    int shown = 0;
    for (const auto& m : dlg_.shown)
        shown += m.text == "  Устройство не найдено!" ? 1 : 0;
    EXPECT_EQ(shown, 1);
    // The state is cleared before CloseRun ends the run by hand.
    zelanSimInjectDeviceState(0);
    form_->CloseRun();
    EXPECT_FALSE(form_->Run()->IsRunning());
    EXPECT_EQ(form_->Mode(), 0);
}

TEST_F(MainWindowRunTest, ClosingDuringARunStopsItFirst) {
    writeTable({{"А", "101", ""}});
    useSimulator(2, "101=noanswer\n");
    prepareRun(5);
    mark(0);
    form_->show();
    form_->NotifyClick();
    ASSERT_TRUE(form_->Run()->IsRunning());
    // The answers go to "Закрыть программу?" and then to the stop question. Yes then No keeps both
    // the window and the run.
    dlg_.answers = {mrYes, mrNo};
    form_->close();
    EXPECT_TRUE(form_->isVisible());
    EXPECT_TRUE(form_->Run()->IsRunning());
    dlg_.answers = {mrYes, mrYes};
    form_->close();
    const std::size_t asked = dlg_.shown.size();
    EXPECT_FALSE(form_->isVisible());
    EXPECT_FALSE(form_->Run()->IsRunning());
    ZelanSimLineInfo info{};
    zelanSimGetLineInfo(0, 0, &info);
    EXPECT_EQ(info.Assigned, 0);
    // The stopped worker's end arrives afterwards: no repeat question, no new run.
    dlg_.fallback = mrYes;
    // From here on every question gets Yes, so a repeat question would start a new run. None may
    // come while the stopped worker's end arrives.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(dlg_.shown.size(), asked) << dlg_.shown.back().text;
    EXPECT_FALSE(dlg_.saw("Провести для них повторное оповещение?"));
    EXPECT_FALSE(form_->Run()->IsRunning());
}

// A run that ends while the close questions are open: its question comes after
// them, never on top of them.
TEST_F(MainWindowRunTest, RunEndingDuringTheCloseQuestionWaitsForIt) {
    writeTable({{"А", "101", ""}});
    useSimulator(2, "101=busy\n");
    prepareRun(1);
    mark(0);
    form_->show();
    form_->NotifyClick();
    ASSERT_TRUE(form_->Run()->IsRunning());
    int depth = 0, deepest = 0;
    std::vector<std::string> order;
    // Replaces the message routine. depth counts the questions open at once, deepest keeps the
    // highest depth seen and order records the texts. Every question other than the close question
    // gets No, the stop question included.
    form_->MessageDialog = [&](const std::string& text, const std::string&, int, int) {
        ++depth;
        deepest = std::max(deepest, depth);
        order.push_back(text);
        int answer = mrNo;
        // Inside the close question the test waits for the worker to end, then another 100 ms, and
        // only then answers Yes.
        if (text == "Закрыть программу?") {
            // The operator thinks while the run ends.
            waitFor([&] { return form_->Run()->WorkerEnded(); });
            waitFor([] { return false; }, 100);
            answer = mrYes;
        }
        --depth;
        return answer;
    };
    form_->close();
    EXPECT_TRUE(form_->isVisible());
    // The run's repeat question must come last, after the close and stop questions, never inside
    // them.
    ASSERT_TRUE(waitFor(
        [&] { return !order.empty() && order.back().find("повторное") != std::string::npos; }));
    EXPECT_EQ(deepest, 1) << "no question on top of another";
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "Закрыть программу?");
    EXPECT_NE(order[1].find("остановке оповещения"), std::string::npos);
    // The script routine is put back, so later messages go to dlg_ again.
    form_->MessageDialog = dlg_.fn();
}

// The state dump named in the parameters window: those it holds as notified are
// not called again, in that run only.
TEST_F(MainWindowRunTest, ContinuingFromAStateDumpSkipsTheNotified) {
    writeTable({{"А", "101", ""}, {"Б", "102", ""}, {"В", "103", ""}});
    useSimulator(2);
    prepareRun(3);
    {
        // A second TUserList on the same table builds the dump: everyone marked, Б with 2 attempts
        // and status 9, the others notified. It is saved under ZNSD.
        TUserList dumped((dir_ / "Users.dbf").string());
        for (int i = 0; i < dumped.GetCount(); ++i) {
            TUserListItem* s = dumped.GetItem(i);
            s->Marked = true;
            s->Attempts = s->FIO == "Б" ? 2 : 1;
            s->Status = s->FIO == "Б" ? 9 : ZELAN_LS_NOTIFIED;
        }
        fs::create_directories(dir_ / "ZNSD");
        SaveNotifyState((dir_ / "ZNSD" / "run.znsd").string(), dumped);
    }
    // The earlier routine is copied, so the wrapper can call it after naming the dump, and it can
    // be restored for the second run.
    auto params = form_->ShowNotifyParams;
    form_->ShowNotifyParams = [&] {
        form_->NotifyParam()->fneNotifyDump()->setText(
            QString::fromStdString((dir_ / "ZNSD" / "run.znsd").string()));
        return params();
    };
    for (int r = 0; r < 3; ++r)
        mark(r);
    form_->NotifyClick();
    ASSERT_TRUE(form_->Run()->IsRunning());
    ASSERT_TRUE(waitFor([&] { return dlg_.saw("Оповещение закончено!"); }));
    // This run's result log holds one entry, for Б.
    const auto log = readResultLog((dir_ / "Log" / form_->Run()->ResultLogName()).string());
    ASSERT_EQ(log.size(), 1u) << "only the one not notified is called";
    EXPECT_EQ(log[0].Name, "Б");

    // The dump continued that run only: the next run of the session calls everyone.
    EXPECT_TRUE(form_->NotifyParam()->fneNotifyDump()->text().isEmpty());
    // Counts the done messages seen so far, so the second run's end can be told apart from the
    // first.
    auto ended = [&] {
        int n = 0;
        for (const auto& m : dlg_.shown)
            n += m.text == "Оповещение закончено!" ? 1 : 0;
        return n;
    };
    // The second run starts only once the window is idle. With the dump field cleared, it calls
    // all three subscribers.
    ASSERT_TRUE(waitFor([&] { return form_->Mode() == 0; }));
    form_->ShowNotifyParams = params;
    form_->NotifyClick();
    ASSERT_TRUE(form_->Run()->IsRunning());
    ASSERT_TRUE(waitFor([&] { return ended() == 2; }));
    EXPECT_EQ(readResultLog((dir_ / "Log" / form_->Run()->ResultLogName()).string()).size(), 3u);
}

} // namespace
