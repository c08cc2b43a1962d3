// The main window as a data-entry operator uses it: records typed with the
// keyboard alone, Enter applying them, the focus where the next key belongs.
#include "FakeAudio.h"
#include "TabOrder.h"
#include "UiTestSupport.h"
#include "app/LoginDialog.h"
#include "app/MainWindow.h"
#include "app/UserProp.h"
#include "common/RPDialog.h"
#include "messages/TextEditor.h"
#include "messages/TextToSpeechConfig.h"
#include "messages/WaveRecorder.h"
#include "run/BoardInfo.h"
#include "run/InputGain.h"
#include "run/NotifyParam.h"
#include "settings/AdvancedParam.h"
#include "subscribers/FilesDelForm.h"
#include "subscribers/FindUser.h"
#include "subscribers/GroupWindows.h"
#include "subscribers/Import.h"
#include "subscribers/NumbersChange.h"
#include "subscribers/RecordInterface.h"
#include "subscribers/Restructure.h"
#include "support/About.h"
#include "support/HelpWindow.h"

#include <Paths.h>
#include <logs/EventLog.h>
#include <settings/Settings.h>
#include <subscribers/UserGroup.h>
#include <subscribers/UserList.h>
#include <users/CurrentUser.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>

using namespace zelan;
using zelan::test::DialogScript;
using zelan::test::waitFor;
namespace fs = std::filesystem;

namespace {

// Same gtest environment registration as in the other UI tests, done before any test runs.
[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

// Typed key by key, Cyrillic included (QTest::keyClicks takes Latin-1 only).
void typeText(QWidget* widget, const QString& text) {
    // Each character goes out as its own key event with Qt::Key_unknown and the character as its
    // text, so a line edit inserts Cyrillic text just as typed.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

class MainWindowKeyboardTest : public ::testing::Test {
protected:
    // Everything the window touches is pointed into a scratch directory: the settings file, the
    // program folders and the group directory. The current user is zelan::test::administrator().
    void SetUp() override {
        dir_ = zelan::test::scratchDir("zelan_kb_");
        fs::create_directories(dir_ / "Groups");
        setProgramDirectory(dir_.string());
        MainSettings().SetFileName((dir_ / "ZELAN.ini").string());
        ProgramFolders() = {};
        ProgramFolders().GroupDirectory = (dir_ / "Groups").string();
        UserGroup().SetDirectory((dir_ / "Groups").string());
        CurrentUser() = zelan::test::administrator();
        {
            // One record, Первый with number 101, is written in an inner scope so that this
            // TUserList is destroyed before the window opens the same file. The tests count from
            // this one record.
            TUserList list((dir_ / "Users.dbf").string());
            TUserListItem item;
            item.ID = list.NextID();
            item.FIO = "Первый";
            item.TLF = "101";
            ASSERT_GT(list.AddItem(item), 0);
        }
        // The sound driver is not initialised, and questions go to the dlg_ script.
        // ShowNotifyParams is replaced with a counter that returns false, so no notification run
        // can start and tests can check that none was asked for.
        TMainWindowOptions o;
        o.InitDriver = false;
        o.MessageDialog = dlg_.fn(); // "Внести изменения?" answered Yes
        form_ = std::make_unique<TForm1>(o);
        form_->ApplyUserRights();
        form_->ShowNotifyParams = [this] {
            ++notifyParamsShown_;
            return false;
        };
        // Key events and QApplication::focusWidget need the window to be active, so setup waits up
        // to 5 seconds for it.
        form_->show();
        QApplication::setActiveWindow(form_.get());
        ASSERT_TRUE(waitFor([&] { return form_->isActiveWindow(); }, 5000));
    }
    void TearDown() override {
        form_.reset();
        fs::remove_all(dir_);
    }
    QWidget* focus() const { return QApplication::focusWidget(); }
    // Opens the file anew on each call, so it counts only what was actually written to disk.
    int stored() const { return TUserList((dir_ / "Users.dbf").string()).GetCount(); }

    fs::path dir_;
    DialogScript dlg_;
    std::unique_ptr<TForm1> form_;
    int notifyParamsShown_ = 0;
};

} // namespace

// Flow: New puts the focus in the name, and Tab moves it to the number. Return applies the record
// (mode 0, two records stored) and leaves the focus on the list, so a second Return opens the
// current record (mode 1) instead of reaching the notify button.
TEST_F(MainWindowKeyboardTest, ANewRecordIsTypedAppliedWithEnterAndTheListKeepsTheFocus) {
    QTest::mouseClick(form_->bNew, Qt::LeftButton);
    ASSERT_EQ(focus(), form_->Record->eName()) << "the name is typed first";
    typeText(focus(), "Новиков");
    QTest::keyClick(focus(), Qt::Key_Tab);
    ASSERT_EQ(focus(), form_->Record->ePhoneNumber());
    QTest::keyClicks(focus(), "8w555");
    QTest::keyClick(focus(), Qt::Key_Return);
    EXPECT_EQ(form_->Mode(), 0) << "Enter applied the record";
    EXPECT_EQ(stored(), 2);
    EXPECT_EQ(focus(), form_->ListView) << "not on the notify button";
    QTest::keyClick(focus(), Qt::Key_Return);
    EXPECT_EQ(notifyParamsShown_, 0) << "the next Enter starts no run";
    EXPECT_EQ(form_->Mode(), 1) << "Enter on the list opens the current record";
}

// Tab goes through the whole window in reading order and comes round again: the
// list hands on to the record panel's buttons and the bottom row, left to right;
// Shift+Tab goes the same way back.
TEST_F(MainWindowKeyboardTest, TabReachesEveryButtonInReadingOrder) {
    // The walk starts at the group filter, and the forward walk's last element must be that filter
    // again. at() gives a widget's index in the walk, or the walk's size if it was never reached.
    form_->GroupFilter->setFocus();
    const std::vector<QWidget*> forward = zelan::test::tabWalk();
    ASSERT_FALSE(forward.empty());
    EXPECT_EQ(forward.back(), form_->GroupFilter) << "Tab comes round";
    const auto at = [&](QWidget* w) {
        return std::find(forward.begin(), forward.end(), w) - forward.begin();
    };
    const std::vector<std::pair<const char*, QWidget*>> order = {
        {"list", form_->ListView},
        {"Новая", form_->bNew},
        {"Изменить", form_->bEdit},
        {"Удалить", form_->bDelete},
        {"НАЧАТЬ ОПОВЕЩЕНИЕ", form_->bNotify},
        {"Загрузить группу", form_->bLoadGroup},
        {"Сохранить группу", form_->bSaveGroup},
        {"Найти", form_->bFind},
        {"Результат оповещения", form_->bReport},
    };
    // Each widget must be reached and must come after the one before. For example, indices 3, 5, 9
    // pass, while 3, 9, 5 fail at the third. last takes the larger value, so one widget out of
    // place does not make all later ones fail too.
    std::ptrdiff_t last = -1;
    for (const auto& [name, w] : order) {
        const std::ptrdiff_t i = at(w);
        EXPECT_LT(i, std::ptrdiff_t(forward.size())) << name << " is reached";
        EXPECT_GT(i, last) << name << " comes after the one before";
        last = std::max(last, i);
    }
    // The backward walk is reversed and then rotated left by one to line up with the forward one.
    // Forward from G gives [a,b,c,G]; backward gives [c,b,a,G], reversed [G,a,b,c], and rotated
    // [a,b,c,G].
    form_->GroupFilter->setFocus();
    std::vector<QWidget*> backward = zelan::test::tabWalk(true);
    std::reverse(backward.begin(), backward.end());
    std::rotate(backward.begin(), backward.begin() + 1, backward.end());
    EXPECT_EQ(backward, forward) << "Shift+Tab is Tab backwards";
}

// Esc in any field of the record being edited or made cancels it, as Отменить does:
// nothing is stored and the list has the focus again.
TEST_F(MainWindowKeyboardTest, EscapeInTheRecordCancelsTheEdit) {
    // The test runs with both ways into the record, Edit and then New, and with three fields each.
    // Every run clicks the first row's second column, starts the edit, types into the name and
    // presses Esc in the field. Each time the mode must be 0, the list must have the focus, and
    // the file must still hold only Первый.
    TfrRecordInterface* r = form_->Record;
    const std::vector<std::pair<const char*, QWidget*>> fields = {
        {"name", r->eName()}, {"comment", r->eComment()}, {"confirmation", r->cbConfirmation()}};
    for (QPushButton* start : {form_->bEdit, form_->bNew}) {
        for (const auto& [what, field] : fields) {
            SCOPED_TRACE(start->text().toStdString() + " / " + what);
            QTableView* list = form_->ListView;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(list->model()->index(0, 1)).center());
            QTest::mouseClick(start, Qt::LeftButton);
            ASSERT_NE(form_->Mode(), 0);
            typeText(r->eName(), "Чужое");
            field->setFocus();
            QTest::keyClick(field, Qt::Key_Escape);
            EXPECT_EQ(form_->Mode(), 0);
            EXPECT_EQ(focus(), form_->ListView);
            EXPECT_EQ(stored(), 1);
            EXPECT_EQ(TUserList((dir_ / "Users.dbf").string()).GetItem(0)->FIO, "Первый");
        }
    }
}

// A new record is made for each field, with a name and the number 202. For the time field the time
// box is ticked first. Enter in that field must store it, so the count goes 2, 3, and so on up to
// 8 over the seven fields.
TEST_F(MainWindowKeyboardTest, EnterInAnyFieldAppliesTheRecord) {
    TfrRecordInterface* r = form_->Record;
    const std::vector<std::pair<const char*, QWidget*>> fields = {
        {"name", r->eName()},
        {"number", r->ePhoneNumber()},
        {"comment", r->eComment()},
        {"time box", r->CheckBox1()},
        {"time from", r->TimeFrom()},
        {"line", r->cbLine()},
        {"confirmation", r->cbConfirmation()}};
    int expected = 1;
    for (const auto& [what, field] : fields) {
        QTest::mouseClick(form_->bNew, Qt::LeftButton);
        typeText(r->eName(), QString("Абонент ") + what);
        QTest::keyClicks(r->ePhoneNumber(), "202");
        if (field == r->TimeFrom())
            r->CheckBox1()->setChecked(true);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Enter);
        EXPECT_EQ(form_->Mode(), 0) << what;
        EXPECT_EQ(stored(), ++expected) << what;
    }
}

// A name without a number is not applied: the mode stays 1, nothing is stored and the focus stays
// in the name.
TEST_F(MainWindowKeyboardTest, EnterBeforeTheRecordIsCompleteAppliesNothing) {
    QTest::mouseClick(form_->bNew, Qt::LeftButton);
    typeText(focus(), "Без номера");
    QTest::keyClick(focus(), Qt::Key_Return);
    EXPECT_EQ(form_->Mode(), 1);
    EXPECT_EQ(stored(), 1);
    EXPECT_EQ(focus(), form_->Record->eName());
}

TEST_F(MainWindowKeyboardTest, EditingStartsInTheNameAndCancelReturnsToTheList) {
    form_->ListView->selectRow(0);
    QTest::mouseClick(form_->bEdit, Qt::LeftButton);
    EXPECT_EQ(focus(), form_->Record->eName());
    QTest::mouseClick(form_->bCancel, Qt::LeftButton);
    EXPECT_EQ(focus(), form_->ListView);
}

// The save-group window is filled and shown on its own, and once it is active the focus must be in
// the group name.
TEST_F(MainWindowKeyboardTest, TheGroupNameHasTheFocusWhenSavingAGroup) {
    TSaveAbonentsList* save = form_->SaveAbonentsList();
    save->RefreshFiles();
    save->show();
    QApplication::setActiveWindow(save);
    ASSERT_TRUE(waitFor([&] { return save->isActiveWindow(); }, 5000));
    EXPECT_EQ(focus(), save->EGroupName);
    save->reject();
}

// Insert adds, F2 or Enter opens and Delete removes a record, from the list alone.
TEST_F(MainWindowKeyboardTest, TheRecordCommandsHaveTheirKeys) {
    // Insert from the list opens a new record. A second Insert while editing must not start
    // another, so the name stays empty before typing. Completing the record and pressing Return
    // stores a second record.
    form_->ListView->setFocus();
    form_->ListView->selectRow(0);
    QTest::keyClick(form_->ListView, Qt::Key_Insert);
    ASSERT_EQ(form_->Mode(), 1);
    ASSERT_EQ(focus(), form_->Record->eName());
    QTest::keyClick(focus(), Qt::Key_Insert);
    EXPECT_EQ(form_->Record->eName()->text(), "") << "no second new record while editing";
    typeText(focus(), "Второй");
    QTest::keyClick(focus(), Qt::Key_Tab);
    QTest::keyClicks(focus(), "102");
    QTest::keyClick(focus(), Qt::Key_Return);
    ASSERT_EQ(form_->Mode(), 0);
    EXPECT_EQ(stored(), 2);

    // F2, Return and Enter each open the selected record with the focus in the name. Cancel
    // returns to mode 0 before the next key.
    for (const Qt::Key key : {Qt::Key_F2, Qt::Key_Return, Qt::Key_Enter}) {
        form_->ListView->setFocus();
        form_->ListView->selectRow(0);
        QTest::keyClick(form_->ListView, key);
        EXPECT_EQ(form_->Mode(), 1) << key;
        EXPECT_EQ(focus(), form_->Record->eName()) << key;
        QTest::mouseClick(form_->bCancel, Qt::LeftButton);
        ASSERT_EQ(form_->Mode(), 0) << key;
    }

    // Delete on the selected row removes it from the file. The action shortcuts are checked as
    // well, Delete being the platform's standard delete sequence.
    form_->ListView->setFocus();
    form_->ListView->selectRow(0);
    QTest::keyClick(form_->ListView, Qt::Key_Delete);
    EXPECT_EQ(stored(), 1);
    EXPECT_EQ(form_->aAdd->shortcut(), QKeySequence(Qt::Key_Insert));
    EXPECT_EQ(form_->aEdit->shortcut(), QKeySequence(Qt::Key_F2));
    EXPECT_EQ(form_->aDelete->shortcut(), QKeySequence(QKeySequence::Delete));
}

// Every menu title and every item of a menu has its own underlined letter; the
// captions read as the language texts otherwise.
TEST_F(MainWindowKeyboardTest, MenusHaveMnemonicsAndF10AndAltReachTheMenuBar) {
    // The first group is the menu bar's titles, and then each menu's items form one group. Every
    // action other than a separator needs a mnemonic, whose key and modifiers, read as one
    // combined number, must not repeat within its group.
    std::vector<QList<QAction*>> groups = {form_->menuBar()->actions()};
    for (QAction* a : form_->menuBar()->actions())
        groups.push_back(a->menu()->actions());
    for (const auto& group : groups) {
        QSet<int> letters;
        for (QAction* a : group) {
            if (a->isSeparator())
                continue;
            const QKeySequence m = QKeySequence::mnemonic(a->text());
            EXPECT_FALSE(m.isEmpty()) << a->text().toStdString();
            EXPECT_FALSE(letters.contains(m[0].toCombined())) << a->text().toStdString();
            letters.insert(m[0].toCombined());
        }
    }
    // Without the ampersands, the captions read as the texts.
    EXPECT_EQ(QString(form_->aAdd->text()).remove('&'), "Добавить запись");
    EXPECT_EQ(QString(form_->mRecord->title()).remove('&'), "Запись");

    // Alt and the menu's letter opens it.
    const QKeySequence record = QKeySequence::mnemonic(form_->mRecord->title());
    // Alt with the title's letter is sent to the window, the text lower-cased as a plain key press
    // would give. The popup gets up to 2 seconds to appear. The first Escape closes it and the
    // second leaves the menu bar.
    const Qt::Key letter = record[0].key();
    QTest::sendKeyEvent(QTest::Click, form_.get(), letter, QString(QChar(letter)).toLower(),
                        Qt::AltModifier);
    EXPECT_TRUE(waitFor([&] { return form_->mRecord->isVisible(); }, 2000));
    QTest::keyClick(form_->mRecord, Qt::Key_Escape);
    QTest::keyClick(form_->menuBar(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !form_->mRecord->isVisible(); }, 2000));

    // F10 makes the first menu, mBase, the active one. Escape goes to the open popup if there is
    // one, otherwise to the bar, and then once more to the bar.
    form_->ListView->setFocus();
    QTest::keyClick(form_->ListView, Qt::Key_F10);
    EXPECT_EQ(form_->menuBar()->activeAction(), form_->mBase->menuAction());
    QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                      : form_->menuBar(),
                    Qt::Key_Escape);
    QTest::keyClick(form_->menuBar(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !form_->mBase->isVisible(); }, 2000));

    // Pressing and releasing Alt alone must also activate the first menu.
    form_->ListView->setFocus();
    QTest::keyPress(form_->ListView, Qt::Key_Alt);
    QTest::keyRelease(form_->ListView, Qt::Key_Alt);
    EXPECT_EQ(form_->menuBar()->activeAction(), form_->mBase->menuAction()) << "Alt alone";
    QTest::keyClick(form_->menuBar(), Qt::Key_Escape);
}

// Every window of the program, as the operator opens it: Tab from its first control
// goes through every control in reading order and comes round, Shift+Tab the same
// way back; a window of pages is walked on each page.
TEST_F(MainWindowKeyboardTest, TabGoesInReadingOrderInEveryWindow) {
    // Every window is built from local dependencies: a fake clock and sound back end for the
    // recorder, local notify options and settings for the advanced parameters, and the column
    // titles for the import.
    fs::create_directories(dir_ / "Wav");
    auto clock = std::make_shared<audio::FakeClock>();
    auto sound = std::make_shared<audio::FakeAudioBackend>(clock);
    TNotifyOptions options;
    TSettings settings((dir_ / "ZELAN.ini").string());
    TUserList list((dir_ / "Users.dbf").string());
    TPassword login;
    TTextEditor::Options editorOptions;
    editorOptions.TxtMessageDirectory = (dir_ / "Txt").string();
    editorOptions.WavMessageDirectory = (dir_ / "Wav").string();
    editorOptions.IniFileName = (dir_ / "ZELAN.ini").string();
    editorOptions.MessageDialog = dlg_.fn();
    TAdvancedHost advanced;
    advanced.Options = &options;
    advanced.Settings = &settings;
    advanced.Folders = &ProgramFolders();
    advanced.ProgramDirectory = dir_.string();
    advanced.MessageDialog = dlg_.fn();
    const std::vector<std::string> titles = {"Абонент", "Телефон",     "Время",
                                             "Линия",   "Комментарий", "Тип подтверждения"};
    using Make = std::function<std::unique_ptr<QWidget>()>;
    const std::vector<std::pair<const char*, Make>> windows = {
        {"login", [] { return std::make_unique<TPassword>(); }},
        {"log in as", [&] { return std::make_unique<TUserProp>(login, [] {}); }},
        {"notify parameters", [&] { return std::make_unique<TNotifyParam>(options); }},
        {"advanced parameters", [&] { return std::make_unique<TfAdvancedParam>(advanced); }},
        {"input gain, 12 lines",
         [] {
             // Twelve lines as (c/8, c%8): (0,0) to (0,7), then (1,0) to (1,3), so the window
             // shows lines on two boards.
             auto aru = std::make_unique<TAru>();
             std::vector<std::pair<int, int>> lines;
             for (int c = 0; c < 12; ++c)
                 lines.emplace_back(c / 8, c % 8);
             aru->SetLines(lines);
             return aru;
         }},
        {"board information", [] { return std::make_unique<THardvareInfo>(); }},
        {"recorder",
         [&] {
             return std::make_unique<TRecorder>((dir_ / "Wav").string(), "confirm.dat",
                                                audio::kMessageFormat, sound);
         }},
        {"text editor", [&] { return std::make_unique<TTextEditor>(editorOptions); }},
        {"speech settings", [] { return std::make_unique<TTextToSpeechConfig>(); }},
        {"load group", [] { return std::make_unique<TLoadAbonentsList>(); }},
        {"load group, two groups, one ticked",
         [] {
             auto w = std::make_unique<TLoadAbonentsList>();
             w->FillGroups({"Дежурные", "Охрана"});
             w->SetTicked(1, true);
             return w;
         }},
        {"save group", [] { return std::make_unique<TSaveAbonentsList>(); }},
        {"rename group", [] { return std::make_unique<TRenameList>(); }},
        {"find", [&] { return std::make_unique<TFindUser>(form_->ListToolHost()); }},
        {"replace numbers",
         [&] { return std::make_unique<TNumbersChange>(form_->ListToolHost()); }},
        {"restructure", [&] { return std::make_unique<TRestructure>(form_->ListToolHost()); }},
        {"delete message files",
         [&] {
             return std::make_unique<TFilesDelForm>(form_->ListToolHost(), (dir_ / "Wav").string());
         }},
        {"import", [&] { return std::make_unique<TImport>(list, titles, &settings); }},
        {"about", [] { return std::make_unique<TAboutBox>(); }},
        {"guide", [] { return std::make_unique<THelpWindow>(); }},
        {"message",
         [] {
             auto d = std::make_unique<TRPDialog>();
             d->setup("Сохранить?", "Вопрос", RPD_YES | RPD_NO | RPD_CANCEL, RPD_CONFIRMATION);
             return d;
         }},
    };
    // Each window is built anew and destroyed at the end of its iteration. For a window with tab
    // pages, each page of its first QTabWidget is made current and walked. Any other window is
    // walked once.
    for (const auto& [name, make] : windows) {
        std::unique_ptr<QWidget> w = make();
        const QList<QTabWidget*> pages = w->findChildren<QTabWidget*>();
        const int count = pages.empty() ? 1 : pages.front()->count();
        for (int page = 0; page < count; ++page) {
            if (!pages.empty())
                pages.front()->setCurrentIndex(page);
            SCOPED_TRACE(std::string(name) + " page " + std::to_string(page));
            zelan::test::expectTabInReadingOrder(w.get());
        }
    }
    // The main window itself, with a record being made: the record's fields come
    // between the list and the record's buttons.
    QTest::mouseClick(form_->bNew, Qt::LeftButton);
    // With a record open, checkTabOrder's forward and backward walks of the main window must both
    // match what it expects.
    ASSERT_NE(form_->Mode(), 0);
    const zelan::test::TabOrderCheck c = zelan::test::checkTabOrder(form_.get());
    EXPECT_EQ(c.forward, c.expected);
    EXPECT_EQ(c.backward, c.expectedBack);
}
