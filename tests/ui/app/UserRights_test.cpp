// The rights as an operator meets them: users with one right each, and one with none,
// log in through the start-up and try every place a right gates by every way in (the
// menus, the context menu, a shortcut, a button, a double click, Ctrl+Tab through the
// advanced settings' pages). Each place is reached exactly by the users with its right.
#include "UiTestSupport.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "run/NotifyParam.h"
#include "settings/AdvancedParam.h"
#include "subscribers/GroupWindows.h"

#include <Paths.h>
#include <Registry.h>
#include <logs/EventLog.h>
#include <subscribers/UserList.h>
#include <users/CurrentUser.h>
#include <users/UsersFile.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fstream>
#include <set>

using namespace zelan;
using zelan::test::DialogScript;
using zelan::test::waitFor;
namespace fs = std::filesystem;

namespace {

// The pointer is kept only so that the registration runs during static initialisation; gtest owns
// the environment once it is added.
[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

// One login to create: the name is also what the start-up's login hook types, and rights is a bit
// set compared by AND against each place's right.
struct User {
    const char* name;
    TUserRights rights;
};
// Each place expects to be reached when the user's rights share a bit with the place's right, so
// "nobody", with 0, is expected to reach no place at all, and each other user only the places
// gated by its own right.
const User kUsers[] = {
    {"nobody", 0},
    {"admin", rights::Administrator},
    {"interface", rights::InterfaceChange},
    {"starter", rights::StartNotification},
    {"base", rights::BaseChange},
    {"lines", rights::LineParamsChange},
    {"reports", rights::ReportViewing},
    {"groups", rights::GroupsChange},
    {"params", rights::NotifyParamsChange},
};

// Runs `open`, which shows a modal window; `inside` gets that window once it is up,
// and the window is then closed.
void withModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inside) {
    // handled stops inside from running twice: the timer keeps firing every 5 ms while the modal
    // is up, and the window can still be the active modal widget on a later tick before the close
    // takes effect.
    bool handled = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || handled)
            return;
        handled = true;
        inside(w);
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        else
            w->close();
    });
    // The timer starts before open() because open() blocks in the modal's own event loop, where
    // the timer's ticks are handled; if no modal ever comes up, open() returns with handled still
    // false and the expectation fails.
    timer.start(5);
    open();
    EXPECT_TRUE(handled) << "no window came up";
}

// The fixture builds a scratch program directory that a private registry file points to, a users
// file with one record per kUsers entry, and a subscriber list of three rows; logIn then runs the
// real start-up as one of those users.
class UserRightsTest : public ::testing::Test {
public:
    void SetUp() override {
        dir_ = zelan::test::scratchDir("zelan_rights_");
        exe_ = dir_ / "exe";
        prog_ = dir_ / "prog";
        fs::create_directories(exe_);
        fs::create_directories(prog_ / "Groups");
        // One saved group file gives the group window a row that the Down key in the group place
        // can move to.
        std::ofstream(prog_ / "Groups" / "g.lst") << "2\r\n";
        ::setenv("ZELAN_REGISTRY", (dir_ / "registry.ini").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        // The registry is written at the same path that ZELAN_REGISTRY names, so the start-up
        // finds prog_ as its program directory.
        Registry((dir_ / "registry.ini").string())
            .writeString("SOFTWARE\\ZELAN", "ProgrammDirectory", prog_.string());
        UsersFile users(UsersFile::pathIn(prog_.string(), "ZELAN"));
        // The first record creates the users file, and every later record is appended to it; all
        // passwords are "pw", the one that logIn types.
        for (const User& u : kUsers) {
            TUserRecord r;
            r.Name = u.name;
            r.Password = "pw";
            r.Rights = u.rights;
            ASSERT_TRUE(users.exists() ? users.append(r) : users.createWithAdministrator(r));
        }
        // Three subscribers: the context menu uses row 0, the double click row 1, and Ctrl+A
        // expects exactly 3 selected rows.
        TUserList list((prog_ / "Users.dbf").string());
        for (const char* name : {"Первый", "Второй", "Третий"}) {
            TUserListItem item;
            // NextID is taken before each AddItem so that the three rows get different IDs.
            item.ID = list.NextID();
            item.FIO = name;
            item.TLF = "101";
            ASSERT_GT(list.AddItem(item), 0);
        }
        // The current user is cleared so that a name left from an earlier test cannot pass the
        // check that follows each login.
        CurrentUser() = {};
    }
    void TearDown() override {
        // The start-up, and with it the main window, goes before the directory whose files it uses
        // is removed.
        startUp_.reset();
        fs::remove_all(dir_);
    }

    // Returns nullptr when the start-up ends with anything but Run; any earlier session is
    // destroyed first, so each user gets a fresh start-up and a fresh main window.
    TForm1* logIn(const std::string& name) {
        startUp_.reset();
        TStartUpOptions o;
        o.ExeDir = exe_.string();
        o.ShowSplash = false;
        o.Window.InitDriver = false;
        // Both message hooks go to dlg_, so messages are recorded instead of blocking, and
        // buttonSays reads them back through dlg_.saw.
        o.MessageDialog = dlg_.fn();
        o.Window.MessageDialog = dlg_.fn();
        // The login hook fills in the typed name and password and returns true, as if the operator
        // had confirmed the login window.
        o.ShowLogin = [name] {
            Login().TypedName = name;
            Login().TypedPassword = "pw";
            return true;
        };
        startUp_ = std::make_unique<TStartUp>();
        if (startUp_->Start(o) != TStartUp::Result::Run)
            return nullptr;
        TForm1* form = startUp_->MainWindow();
        // Both hooks are stubs: the report hook only counts its calls in reportAsked_ and returns
        // an empty name, which is what the report place checks.
        form->ShowNotifyParams = [] { return false; };
        form->AskReportFile = [this](const std::string&) {
            ++reportAsked_;
            return std::string();
        };
        // The form is made active and waited for because the simulated keys and clicks act on the
        // active window; the result of waitFor is not checked.
        QApplication::setActiveWindow(form);
        waitFor([form] { return form->isActiveWindow(); }, 5000);
        return form;
    }

    // The menu opened from the menu bar by a click: the item is there to click.
    static bool menuReach(TForm1* form, QMenu* menu, QAction* item) {
        QMenuBar* bar = form->menuBar();
        const QRect title = bar->actionGeometry(menu->menuAction());
        // A menu whose title has no geometry, or is hidden or disabled, counts as not reached
        // without any click.
        if (title.isEmpty() || !menu->menuAction()->isVisible() || !menu->menuAction()->isEnabled())
            return false;
        QTest::mouseClick(bar, Qt::LeftButton, {}, title.center());
        if (!waitFor([menu] { return menu->isVisible(); }, 2000))
            return false;
        // The item counts only if it is visible, enabled and actually laid out in the open menu.
        const bool there =
            item->isVisible() && item->isEnabled() && !menu->actionGeometry(item).isEmpty();
        // The menu is closed and events are processed so that the next place starts with no popup
        // open.
        menu->close();
        QApplication::processEvents();
        return there;
    }

    // The list's context menu opened by a right click on a row.
    static bool popupReach(TForm1* form, QAction* item) {
        QTableView* list = form->ListView;
        // Column 1 of the first row, so that the click lands on a real cell.
        const QRect row = list->visualRect(form->Model()->index(0, 1));
        // What a right click (or the menu key) gives the list.
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, row.center());
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, row.center(),
                                    list->viewport()->mapToGlobal(row.center()));
        // The context menu event is sent with the Mouse reason at the same row centre, its global
        // position mapped from the viewport.
        QApplication::sendEvent(list->viewport(), &menuEvent);
        if (!waitFor([form] { return form->mPopup->isVisible(); }, 2000))
            return false;
        const bool there =
            item->isVisible() && item->isEnabled() && !form->mPopup->actionGeometry(item).isEmpty();
        form->mPopup->close();
        QApplication::processEvents();
        return there;
    }

    // A button the operator sees and can click, and the click does its work.
    static bool clickReach(QAbstractButton* b, const std::function<bool()>& done) {
        // A hidden or disabled button counts as not reached without a click, so done() is never
        // asked in that case.
        if (!b->isVisible() || !b->isEnabled())
            return false;
        QTest::mouseClick(b, Qt::LeftButton);
        return done();
    }

    // The advanced settings' pages reached by Ctrl+Tab, Ctrl+Shift+Tab and the tab bar.
    static std::set<std::string> advancedPages(TForm1* form) {
        // The set holds the object name of every page that was current at some moment; a page that
        // never became current is absent, and the place is then not reached.
        std::set<std::string> pages;
        withModal([form] { form->aAdvanced->trigger(); },
                  [&pages](QWidget* w) {
                      auto* tabs = w->findChild<QTabWidget*>("PageControl1");
                      // A failed ASSERT returns only from this lambda, and withModal still closes
                      // the window afterwards.
                      ASSERT_NE(tabs, nullptr);
                      auto note = [&] {
                          pages.insert(tabs->currentWidget()->objectName().toStdString());
                      };
                      note();
                      // Six presses of Ctrl+Tab, then six of Ctrl+Shift+Tab, noting the page after
                      // each press.
                      for (Qt::KeyboardModifiers m : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                                      Qt::ControlModifier | Qt::ShiftModifier})
                          for (int i = 0; i < 6; ++i) {
                              QWidget* f = QApplication::focusWidget();
                              // Keys go to the focused widget, as an operator's would, and to the
                              // tab widget only when nothing has focus.
                              QTest::keyClick(f ? f : tabs, Qt::Key_Tab, m);
                              note();
                          }
                      QTabBar* bar = tabs->tabBar();
                      for (int i = 0; i < bar->count(); ++i)
                          if (const QRect r = bar->tabRect(i); !r.isEmpty()) {
                              QTest::mouseClick(bar, Qt::LeftButton, {}, r.center());
                              note();
                          }
                  });
        return pages;
    }

    // dir_ is the scratch root, exe_ the start-up's ExeDir, and prog_ the program directory that
    // the registry names.
    fs::path dir_, exe_, prog_;
    DialogScript dlg_;
    std::unique_ptr<TStartUp> startUp_;
    // Counts the calls to the form's AskReportFile hook.
    int reportAsked_ = 0;
};

} // namespace

TEST_F(UserRightsTest, EveryGatedPlaceIsReachedByEveryWayInExactlyWithItsRight) {
    struct Place {
        const char* what;
        TUserRights right;
        std::function<bool(UserRightsTest&, TForm1*)> reach;
    };
    using T = UserRightsTest;
    // The places name the form's menu and action as pointers to members, resolved against
    // whichever form is logged in when reach runs.
    auto menu = [](QMenu* TForm1::*m, QAction* TForm1::*a) {
        return [m, a](T&, TForm1* f) { return T::menuReach(f, f->*m, f->*a); };
    };
    // Every call reopens the advanced settings window and walks all of its pages.
    auto page = [](const char* name) {
        return [name](T&, TForm1* f) { return T::advancedPages(f).count(name) > 0; };
    };
    // A click on the button brings up the message that says it did its work.
    auto buttonSays = [](QPushButton* TForm1::*b, const char* text) {
        return [b, text](T& t, TForm1* f) {
            // The recorded messages are cleared so that only a message from this click can match.
            t.dlg_.shown.clear();
            return T::clickReach(f->*b, [&t, text] { return t.dlg_.saw(text); });
        };
    };
    auto paramsControl = [](const char* name) {
        return [name](T&, TForm1* f) {
            // Only checks that the control exists, is not hidden and is enabled; the parameters
            // window itself is never opened.
            auto* w = f->NotifyParam()->findChild<QWidget*>(name);
            return w && !w->isHidden() && w->isEnabled();
        };
    };
    const Place places[] = {
        {"menu: restructure", rights::Administrator, menu(&TForm1::mBase, &TForm1::aRestruct)},
        {"menu: device information", rights::Administrator,
         menu(&TForm1::mParams, &TForm1::aDeviceInfo)},
        {"Ctrl+Tab: general page", rights::Administrator, page("TabSheet1")},
        {"Ctrl+Tab: colours page", rights::InterfaceChange, page("tsColors")},
        {"button: notify", rights::StartNotification,
         buttonSays(&TForm1::bNotify, "Не обнаружено ни одной рабочей")},
        {"button: new record", rights::BaseChange,
         [](T&, TForm1* f) {
             // Reached when the click sets Mode() to 1; CancelRecord runs either way, so later
             // places again see the list.
             const bool r = T::clickReach(f->bNew, [f] { return f->Mode() == 1; });
             f->CancelRecord();
             return r;
         }},
        {"double click: edit record", rights::BaseChange,
         [](T&, TForm1* f) {
             QTableView* list = f->ListView;
             // Row 1 is double-clicked, while the context menu place uses row 0.
             const QPoint at = list->visualRect(f->Model()->index(1, 1)).center();
             // A double click is a click and a second press: the first selects the row.
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
             QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
             // Mode() 1 after the double click counts as reached; only then is there a record to
             // cancel.
             const bool r = f->Mode() == 1;
             if (r)
                 f->CancelRecord();
             return r;
         }},
        {"menu: add record", rights::BaseChange, menu(&TForm1::mRecord, &TForm1::aAdd)},
        {"menu: edit record", rights::BaseChange, menu(&TForm1::mRecord, &TForm1::aEdit)},
        {"menu: delete record", rights::BaseChange, menu(&TForm1::mRecord, &TForm1::aDelete)},
        {"menu: import", rights::BaseChange, menu(&TForm1::mBase, &TForm1::aImport)},
        {"menu: service", rights::BaseChange, menu(&TForm1::mService, &TForm1::aRemoveDuplicates)},
        {"Ctrl+Tab: line page", rights::LineParamsChange, page("tsLineParam")},
        {"Ctrl+Tab: signal page", rights::LineParamsChange, page("tsSignalParameters")},
        {"button: report", rights::ReportViewing,
         [](T& t, TForm1* f) {
             // Reached when the click calls AskReportFile at least once more than before it.
             const int before = t.reportAsked_;
             return T::clickReach(f->bReport, [&t, before] { return t.reportAsked_ > before; });
         }},
        {"menu: select all records", rights::GroupsChange,
         menu(&TForm1::mRecord, &TForm1::aSelectAllRecords)},
        {"Ctrl+A in the list", rights::GroupsChange,
         [](T&, TForm1* f) {
             // Any selection left from an earlier place is cleared, so only Ctrl+A can select the
             // rows, and it must select all 3.
             f->ListView->clearSelection();
             f->ListView->setFocus();
             QTest::keyClick(f->ListView, Qt::Key_A, Qt::ControlModifier);
             return f->ListView->selectionModel()->selectedRows().size() == 3;
         }},
        {"button: save group", rights::GroupsChange,
         buttonSays(&TForm1::bSaveGroup, "Не выбран ни один абонент")},
        {"context menu: mark", rights::GroupsChange,
         [](T&, TForm1* f) { return T::popupReach(f, f->aMark); }},
        {"context menu: unmark", rights::GroupsChange,
         [](T&, TForm1* f) { return T::popupReach(f, f->aUnmark); }},
        {"group window: delete and rename", rights::GroupsChange,
         [](T&, TForm1* f) {
             bool reached = false;
             // The click opens the group window modally; after Down selects a row, both speed
             // buttons must be enabled for the place to count as reached.
             withModal([f] { QTest::mouseClick(f->bLoadGroup, Qt::LeftButton); },
                       [&reached](QWidget* w) {
                           auto* load = qobject_cast<TLoadAbonentsList*>(w);
                           ASSERT_NE(load, nullptr);
                           load->CheckListBox1->setFocus();
                           QTest::keyClick(load->CheckListBox1, Qt::Key_Down);
                           reached = load->LMDSpeedButton1->isEnabled() &&
                                     load->LMDSpeedButton2->isEnabled();
                       });
             return reached;
         }},
        {"menu: notification parameters", rights::NotifyParamsChange,
         menu(&TForm1::mParams, &TForm1::aNotifyParams)},
        {"menu: messages", rights::NotifyParamsChange,
         menu(&TForm1::mMessages, &TForm1::aSoundMessage)},
        {"parameters: save scheme", rights::NotifyParamsChange, paramsControl("nSaveAs")},
        {"parameters: group chooser", rights::NotifyParamsChange, paramsControl("SpeedButton1")},
        {"parameters: shortcut", rights::NotifyParamsChange, paramsControl("ShortCutButton")},
        {"parameters: message file", rights::NotifyParamsChange, paramsControl("FilenameEdit1")},
        {"parameters: attempts", rights::NotifyParamsChange, paramsControl("CallsCOunt")},
        {"parameters: pause", rights::NotifyParamsChange, paramsControl("MaxTime")},
    };
    // Each user in kUsers order gets a fresh login, and every place is tried with it; a failed
    // login or a wrong current user stops the test.
    for (const User& u : kUsers) {
        TForm1* form = logIn(u.name);
        ASSERT_NE(form, nullptr) << u.name;
        ASSERT_EQ(CurrentUser().Name, u.name);
        for (const Place& p : places) {
            const bool expected = (u.rights & p.right) != 0;
            EXPECT_EQ(p.reach(*this, form), expected)
                << u.name << ": " << p.what << (expected ? " not reached" : " reached");
        }
    }
}
