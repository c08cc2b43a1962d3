/*
 * Drives the main window's list tools (search, column restructure, number replacement,
 * message-file deletion and line settings) against a fresh scratch folder for each test. SetUp
 * points the program folder, the settings file, the group folder and the Wav folder into that
 * scratch folder. It writes a three-record user table and then builds TForm1 with a scripted
 * message dialog. A test queues the dialog's answers before each confirming step and reads back
 * the messages it showed. Tool windows are built on the form's ListToolHost, and their click
 * handlers are called directly so that each returns a result the test can check.
 */
#include "UiTestSupport.h"
#include "app/MainWindow.h"
#include "common/Progress.h"
#include "common/RPDialog.h"
#include "subscribers/FilesDelForm.h"
#include "subscribers/FindUser.h"
#include "subscribers/NumbersChange.h"
#include "subscribers/RecordInterface.h"
#include "subscribers/Restructure.h"

#include <Paths.h>
#include <logs/EventLog.h>
#include <run/ZELLines.h>
#include <settings/Settings.h>
#include <sim_control.h>
#include <subscribers/UserGroup.h>
#include <subscribers/UserList.h>
#include <texts/LanguageTexts.h>
#include <users/CurrentUser.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>

using namespace zelan;
using zelan::test::DialogScript;
namespace fs = std::filesystem;

namespace {

// Registered at static initialisation; the pointer is kept only so that the registering call runs.
[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

class ListToolsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zelan::test::scratchDir("zelan_lt_");
        // Both subfolders must exist before the folder settings below point at them.
        fs::create_directories(dir_ / "Groups");
        fs::create_directories(dir_ / "Wav");
        setProgramDirectory(dir_.string());
        MainSettings().SetFileName((dir_ / "ZELAN.ini").string());
        // Reset to defaults first, so that only the group and Wav folders set here differ from a
        // fresh start.
        ProgramFolders() = {};
        ProgramFolders().GroupDirectory = (dir_ / "Groups").string();
        ProgramFolders().WavMessageDirectory = (dir_ / "Wav").string();
        UserGroup().SetDirectory((dir_ / "Groups").string());
        CurrentUser() = zelan::test::administrator();
        {
            // The list lives only inside this block, so it is gone before the window opens the
            // same Users.dbf.
            TUserList list((dir_ / "Users.dbf").string());
            // Order matters: index 1 ("Иванов") is the first match for "ив", and all three share
            // one number for the replacement tests to rewrite.
            for (const char* name : {"Петров", "Иванов", "Иванова"}) {
                TUserListItem item;
                item.ID = list.NextID();
                item.FIO = name;
                item.TLF = "8916123456";
                // AddItem reports success with a positive value.
                ASSERT_GT(list.AddItem(item), 0);
            }
        }
        TMainWindowOptions o;
        // Without the driver; only AppliedLineSettingsReachTheRun rebuilds the window against the
        // simulator.
        o.InitDriver = false;
        // Every message box goes to dlg_, which records it and answers from its queue.
        o.MessageDialog = dlg_.fn();
        form_ = std::make_unique<TForm1>(o);
    }
    void TearDown() override {
        // The window goes first, then the simulator file, and the folder it used goes last.
        form_.reset();
        zelanSimUseFile(nullptr);
        fs::remove_all(dir_);
    }
    // Row indices of the list view's current selection.
    std::vector<int> selected() const { return form_->SelectedRows(); }

    fs::path dir_;
    DialogScript dlg_;
    std::unique_ptr<TForm1> form_;
};

} // namespace

// These are the list commands that the administrator set in SetUp must find enabled.
TEST_F(ListToolsWindowTest, CommandsAreAvailable) {
    for (QAction* a : {form_->aRestruct, form_->aFind, form_->aReplaceNumbers,
                       form_->aDeleteMessage, form_->aAdvanced, form_->aDevReport})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(form_->bFind->isEnabled());
}

// The search waits until the text stays the same for a whole tick: the first tick after an edit
// only notes the change, and the next one searches. "ив" picks row 1, so the match ignores letter
// case.
TEST_F(ListToolsWindowTest, FindSelectsTheFirstMatchOnceTypingStops) {
    form_->bFind->click();
    TFindUser* find = form_->FindUser();
    ASSERT_NE(find, nullptr);
    ASSERT_TRUE(find->isVisible());
    EXPECT_EQ(find->ComboBox1->count(), 6);
    find->Tick(); // nothing typed: no search
    EXPECT_TRUE(selected().empty());
    find->Edit1->setText("ив");
    // setText emits no textEdited, so the typing signal is sent by hand.
    emit find->Edit1->textEdited("ив");
    find->Tick(); // the text changed since the last tick
    EXPECT_TRUE(selected().empty());
    find->Tick();
    EXPECT_EQ(selected(), std::vector<int>{1});
    find->close();
}

// The list starts with six columns, and ten adds take it to 16. The seventeenth is refused with
// one warning, and the count stays at 16.
TEST_F(ListToolsWindowTest, SeventeenthColumnIsRefusedWithTheMessage) {
    TRestructure w(form_->ListToolHost(), form_.get());
    for (int i = 6; i < 16; ++i)
        w.AddClick();
    EXPECT_EQ(w.Editor().Count(), 16);
    EXPECT_TRUE(dlg_.shown.empty());
    w.AddClick();
    EXPECT_EQ(w.Editor().Count(), 16);
    ASSERT_EQ(dlg_.shown.size(), 1u);
    EXPECT_EQ(dlg_.shown[0].text,
              "Поле не может быть добавлено!\nМаксимальное количество полей -16");
    EXPECT_EQ(dlg_.shown[0].kind, RPD_WARNING);
}

// After one added column and a Yes, the table, the model and the titles all have seven columns,
// and the new one is titled "Поле 7".
TEST_F(ListToolsWindowTest, RestructureRebuildsTheListAfterYes) {
    TRestructure w(form_->ListToolHost(), form_.get());
    w.AddClick();
    dlg_.answers = {mrYes};
    EXPECT_EQ(w.ApplyClick(), TListToolResult::Done);
    EXPECT_EQ(form_->UserList()->Columns().Count(), 7);
    EXPECT_EQ(form_->Model()->columnCount(), 7);
    EXPECT_EQ(form_->ColumnTitles().back(), "Поле 7");
    EXPECT_TRUE(dlg_.saw("Изменить структуру базы?"));
}

// RadioButton2 limits the change to selected rows. se=2 with "7" swaps the first two characters,
// so "8916123456" becomes "716123456". With no selection nothing changes and the tool reports
// NothingSelected.
TEST_F(ListToolsWindowTest, ReplacementOfSelectedRecordsNeedsASelection) {
    TNumbersChange w(form_->ListToolHost(), form_.get());
    w.RadioButton2->setChecked(true);
    w.se->setValue(2);
    w.Edit1->setText("7");
    EXPECT_EQ(w.ApplyClick(), TListToolResult::NothingSelected);
    ASSERT_EQ(dlg_.shown.size(), 1u);
    EXPECT_EQ(dlg_.shown[0].text, "Нет выбрано записей");
    form_->ListView->selectRow(2);
    dlg_.answers = {mrYes};
    EXPECT_EQ(w.ApplyClick(), TListToolResult::Done);
    EXPECT_EQ(form_->UserList()->GetItem(2)->TLF, "716123456");
    EXPECT_EQ(form_->UserList()->GetItem(0)->TLF, "8916123456");
    EXPECT_FALSE(w.pb->isVisible());
}

// Goes through real key and mouse events. se=4 with "8495" turns "8916123456" into "8495123456",
// and the record panel follows without reselecting the row.
TEST_F(ListToolsWindowTest, TheRecordPanelShowsTheReplacedNumber) {
    form_->show();
    form_->ListView->selectRow(1);
    ASSERT_EQ(form_->Record->ePhoneNumber()->text(), "8916123456");
    TNumbersChange w(form_->ListToolHost(), form_.get());
    w.se->setValue(4);
    QTest::keyClicks(w.Edit1, "8495");
    dlg_.answers = {mrYes};
    QTest::mouseClick(w.dxButton1, Qt::LeftButton);
    EXPECT_EQ(form_->UserList()->GetItem(1)->TLF, "8495123456");
    EXPECT_EQ(form_->Record->ePhoneNumber()->text(), "8495123456") << "without a new click";
}

// Number replacement and the rebuild of a changed structure let the windows run
// while they go through a big list and show their progress (the replacement's own
// gauge, a busy progress window for the rebuild); the list keeps what it showed, and
// a group folder's reread that comes meanwhile waits until they are over.
TEST_F(ListToolsWindowTest, LongToolsShowProgressAndHoldBackARereadMeanwhile) {
    // Adds 3000 rows so that both tools run long enough to take events. Row 3 is the first of
    // them, with "8916" + "1000000".
    for (int i = 0; i < 3000; ++i) {
        TUserListItem item;
        item.ID = form_->UserList()->NextID();
        item.FIO = "Абонент " + std::to_string(i);
        item.TLF = "8916" + std::to_string(1000000 + i);
        ASSERT_GT(form_->UserList()->AddItem(item), 0);
    }
    form_->show();
    struct Seen {
        // closed starts true, so a callback that never runs also fails the "stays" check.
        bool ran = false, progress = false, reread = false, closed = true;
        int columns = 0;
    };
    // Runs once the window thread takes its events during the tool's work.
    auto watch = [&](Seen& seen, const std::function<bool()>& progressShown) {
        // A reread of the group filter shows up as rows removed from its model. form_ is the
        // context, so the disconnect below can target it.
        QObject::connect(form_->GroupFilter->model(), &QAbstractItemModel::rowsRemoved, form_.get(),
                         [&seen] { seen.reread = true; });
        // A zero-delay timer fires only when the event loop runs, which here means during the
        // tool's own work.
        QTimer::singleShot(0, form_.get(), [&, progressShown] {
            seen.ran = true;
            seen.progress = progressShown();
            seen.columns = form_->Model()->columnCount();
            form_->RefillGroupFilter();
            // The window manager's close comes through meanwhile: refused, nothing asked.
            const std::size_t asked = dlg_.shown.size();
            // Counts as closed if close() was accepted or if it raised any message box.
            seen.closed = form_->close() || dlg_.shown.size() != asked;
        });
    };

    Seen replacing;
    {
        TNumbersChange w(form_->ListToolHost(), form_.get());
        w.show();
        w.se->setValue(4);
        w.Edit1->setText("8495");
        // Replacement shows its progress in its own pb gauge.
        watch(replacing, [&w] { return w.pb->isVisible(); });
        dlg_.answers = {mrYes};
        EXPECT_EQ(w.ApplyClick(), TListToolResult::Done);
        EXPECT_FALSE(w.pb->isVisible());
    }
    EXPECT_TRUE(replacing.ran) << "replacement: the window thread ran meanwhile";
    EXPECT_TRUE(replacing.progress) << "replacement: its gauge shows";
    EXPECT_FALSE(replacing.reread) << "replacement: the reread waited";
    EXPECT_FALSE(replacing.closed) << "replacement: the main window stays";
    // Drops the first watch's handler, which still points at replacing, before the second watch
    // adds its own.
    form_->GroupFilter->model()->disconnect(form_.get());

    Seen rebuilding;
    {
        TRestructure w(form_->ListToolHost(), form_.get());
        w.AddClick();
        // The rebuild shows the shared Progress() window with a zero maximum, which a QProgressBar
        // draws as busy, under the structure-change title.
        watch(rebuilding, [] {
            return Progress() && Progress()->gauge()->maximum() == 0 &&
                   Progress()->windowTitle().toStdString() ==
                       texts().zelan.textDatabaseStructChanging;
        });
        dlg_.answers = {mrYes};
        EXPECT_EQ(w.ApplyClick(), TListToolResult::Done);
    }
    EXPECT_TRUE(rebuilding.ran) << "rebuild: the window thread ran meanwhile";
    EXPECT_TRUE(rebuilding.progress) << "rebuild: the busy window shows";
    EXPECT_FALSE(rebuilding.reread) << "rebuild: the reread waited";
    EXPECT_FALSE(rebuilding.closed) << "rebuild: the main window stays";
    // Sampled mid-rebuild, the model still has the old six columns.
    EXPECT_EQ(rebuilding.columns, 6) << "rebuild: the old columns until the new table is in";
    EXPECT_EQ(Progress(), nullptr);
    EXPECT_EQ(form_->Model()->columnCount(), 7);
    // se=4 with "8495" turns "89161000000" into "84951000000".
    EXPECT_EQ(form_->UserList()->GetItem(3)->TLF, "8495" + std::to_string(1000000));
}

// Only .wav files are listed, in either case of the extension. Delete stays disabled until a file
// is picked, a No keeps the file, and a Yes removes it and writes its name to the system log in
// the program folder.
TEST_F(ListToolsWindowTest, MessageFileDeletion) {
    std::ofstream(dir_ / "Wav" / "a.wav") << "x";
    std::ofstream(dir_ / "Wav" / "b.WAV") << "x";
    std::ofstream(dir_ / "Wav" / "c.txt") << "x";
    TFilesDelForm w(form_->ListToolHost(), (dir_ / "Wav").string(), form_.get());
    ASSERT_EQ(w.lvf->count(), 2);
    EXPECT_FALSE(w.btnDelete->isEnabled());
    EXPECT_FALSE(w.DeleteClick());
    EXPECT_TRUE(dlg_.saw("Необходимо выбрать файл!"));
    w.lvf->setCurrentRow(0);
    EXPECT_TRUE(w.btnDelete->isEnabled());
    dlg_.answers = {mrNo};
    EXPECT_FALSE(w.DeleteClick());
    EXPECT_TRUE(fs::exists(dir_ / "Wav" / "a.wav"));
    // The row is picked again before the Yes round.
    w.lvf->setCurrentRow(0);
    dlg_.answers = {mrYes};
    EXPECT_TRUE(w.DeleteClick());
    EXPECT_FALSE(fs::exists(dir_ / "Wav" / "a.wav"));
    EXPECT_EQ(w.lvf->count(), 1);
    std::ifstream log(dir_ / SysLogFileName());
    std::string all((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(all.find("a.wav"), std::string::npos);
}

TEST_F(ListToolsWindowTest, AppliedLineSettingsReachTheRun) {
    // The SetUp window is destroyed before the simulator file is set, so that the new window
    // starts on the two-channel board.
    form_.reset();
    const auto sim = dir_ / "sim.ini";
    std::ofstream(sim) << "[Simulator]\nInitMs=0\n[Board1]\nChannels=2\n";
    zelanSimUseFile(sim.string().c_str());
    TMainWindowOptions o;
    o.StatePollMs = 5;
    o.MessageDialog = dlg_.fn();
    form_ = std::make_unique<TForm1>(o);
    ASSERT_EQ(ZELLines().GetCount(), 2);
    TLineSettings s = ZELLines().GetItem(1)->Settings();
    s.Enabled = 0;
    s.DialMode = 0;
    s.TimeParams[2] = 45;
    ZELLines().GetItem(1)->SetSettings(s);
    form_->LineSettingsChanged();
    EXPECT_FALSE(form_->Lines()[1].Enabled);
    EXPECT_TRUE(form_->Lines()[0].Enabled);
    const TRunLineSetup run = form_->Run()->LineSetup(1);
    EXPECT_FALSE(run.Enabled);
    EXPECT_EQ(run.DialMode, 0);
    EXPECT_EQ(run.TimeParams[2], 45);
}
