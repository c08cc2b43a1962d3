/*
 * Drives TUsersAdmin, the users administration window, through whole scenarios (first use, login,
 * and the add, copy, properties, rename and delete commands) and checks the users file byte for
 * byte against UsersFile::encode of the expected records. Every modal window the code opens goes
 * through the exec hook set in makeWindow, which hands it to the next handler in modal_; a handler
 * fills the fields, clicks a button and returns the dialog's result. Tests therefore queue
 * handlers in the order the windows will open, then call startUp or a command. Message boxes are
 * caught by the base fixture's hook.
 */
#include "UsersAdmin.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTreeWidget>

#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EmptyPassPhrase.h"
#include "FirstUse.h"
#include "Password.h"
#include "RenameUser.h"
#include "StrangerRecord.h"
#include "TabOrder.h"
#include "TestSupport.h"
#include "Texts.h"
#include "UserProperty.h"

using namespace zelan;
using namespace zelan::usersadmin;
using namespace zelan::usersadmin::test;

namespace {

// Fields left as nullopt are not touched, so the window keeps what it filled in itself, including
// its masked password fields.
struct Props {
    std::optional<QString> name = {};
    std::optional<QString> fullName = {};
    std::optional<QString> description = {};
    std::optional<QString> password1 = {};
    std::optional<QString> password2 = {};
    std::optional<std::uint16_t> rights = {};
};

// setText does not emit textEdited, which Qt sends only for user edits, so it is emitted by hand
// to make the field count as typed.
void typeInto(QLineEdit* e, const QString& text) {
    e->setText(text);
    emit e->textEdited(text);
}

class UsersAdminTest : public TempFolderTest {
protected:
    // An empty programDir means the fixture's folder. The exec hook replaces each modal run: a
    // window with no handler queued is a test failure and is answered 0, the rejected result.
    std::unique_ptr<TUsersAdmin> makeWindow(const std::string& programDir = {},
                                            bool perUserFolder = false) {
        StartupSettings s;
        s.title = QStringLiteral("ZELAN test");
        s.productName = "ZELAN";
        s.programDir = programDir.empty() ? dir_ : programDir;
        s.perUserFolder = perUserFolder;
        s.registryPath = "/home/op/.config/zelan/registry.ini";
        s.adminName = "admin";
        auto w = std::make_unique<TUsersAdmin>(s);
        w->setExecHook([this](QDialog& d) {
            if (modal_.empty()) {
                ADD_FAILURE() << "unexpected window " << d.windowTitle().toStdString();
                return 0;
            }
            auto f = modal_.front();
            modal_.pop_front();
            return f(d);
        });
        return w;
    }
    void queueLogin(const QString& name, const QString& password) {
        // Captures by value, since the handler runs after this call has returned.
        modal_.push_back([=](QDialog& d) {
            auto& p = dynamic_cast<TPassword&>(d);
            p.nameEdit()->setText(name);
            p.passwordEdit()->setText(password);
            p.applyButton()->click();
            return p.result();
        });
    }
    // Expects the start-up to succeed with the login as its only window.
    std::unique_ptr<TUsersAdmin> startAs(const QString& name, const QString& password) {
        auto w = makeWindow();
        queueLogin(name, password);
        EXPECT_TRUE(w->startUp());
        EXPECT_TRUE(modal_.empty());
        return w;
    }
    void queueProperties(const Props& p, bool cancel = false) {
        modal_.push_back([=, this](QDialog& d) {
            auto& w = dynamic_cast<TUserProperty&>(d);
            // Kept so a test can read the window's result and fields after the command returns.
            lastProps_ = &w;
            if (p.name)
                w.nameEdit()->setText(*p.name);
            if (p.fullName)
                w.fullNameEdit()->setText(*p.fullName);
            if (p.description)
                w.descriptionEdit()->setText(*p.description);
            // Only the first password field is typed; the second is set plainly.
            if (p.password1)
                typeInto(w.password1Edit(), *p.password1);
            if (p.password2)
                w.password2Edit()->setText(*p.password2);
            if (p.rights)
                for (int i = 0; i < 9; ++i)
                    w.rightBox(i)->setChecked((*p.rights >> i) & 1);
            (cancel ? w.cancelButton() : w.applyButton())->click();
            return w.result();
        });
    }
    void queueRename(const QString& newName) {
        modal_.push_back([=](QDialog& d) {
            auto& r = dynamic_cast<TRenameUser&>(d);
            r.newNameEdit()->setText(newName);
            r.applyButton()->click();
            return r.result();
        });
    }
    static void select(TUsersAdmin& w, int row) {
        w.listView()->setCurrentItem(w.listView()->topLevelItem(row));
    }
    static QString caption(TUsersAdmin& w, int row) {
        return w.listView()->topLevelItem(row)->text(0);
    }

    // Handlers for the modal windows, taken from the front.
    std::deque<std::function<int(QDialog&)>> modal_;
    TUserProperty* lastProps_ = nullptr;
};

// --- first use ---------------------------------------------------------------

TEST_F(UsersAdminTest, FirstUseCreatesTheAdministratorWithTheChosenPassword) {
    // With no users file, start-up opens the first-use window and then the login. A refusal shows
    // a box and leaves the window open, so all three clicks run in one handler before the accepted
    // one closes it.
    auto w = makeWindow();
    modal_.push_back([this](QDialog& d) {
        auto& f = dynamic_cast<TFirstUse&>(d);
        f.applyButton()->click(); // empty: refused
        EXPECT_TRUE(shown(texts::kAttention, texts::kEmptyPassword));
        f.password1Edit()->setText("one");
        f.password2Edit()->setText("two");
        f.applyButton()->click(); // differ: refused
        EXPECT_TRUE(shown(texts::kAttention, texts::kPasswordNotConfirmed));
        f.password1Edit()->setText("s3cret");
        f.password2Edit()->setText("s3cret");
        f.applyButton()->click();
        return f.result();
    });
    // The login that follows opens with the administrator's name already filled in.
    modal_.push_back([](QDialog& d) {
        auto& p = dynamic_cast<TPassword&>(d);
        EXPECT_EQ(p.nameEdit()->text(), "admin");
        p.passwordEdit()->setText("s3cret");
        p.applyButton()->click();
        return p.result();
    });
    ASSERT_TRUE(w->startUp());
    TUserRecord admin = user("admin", "s3cret", rights::All);
    // The new file holds exactly one record: the administrator with every right and the chosen
    // password.
    EXPECT_EQ(fileBytes(), bytesOf(admin));
    // The mode must be owner read and write only, 0600.
    EXPECT_EQ(std::filesystem::status(usersPath()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_EQ(w->listView()->topLevelItemCount(), 1);
    EXPECT_EQ(w->loggedRights(), rights::All);
    EXPECT_TRUE(w->addAction()->isEnabled());
}

// The first administrator of a new installation: the program folder does not exist
// yet. It is made (the user's own folder private) and the users file written in it.
TEST_F(UsersAdminTest, FirstUseMakesAMissingProgramFolder) {
    for (const bool perUser : {false, true}) {
        SCOPED_TRACE(perUser ? "the user's folder" : "a folder set in the registry");
        // Both kinds of folder lie under the temporary folder and do not exist yet.
        const std::string folder = dir_ + (perUser ? "/data/zelan" : "/srv/zelan");
        auto w = makeWindow(folder, perUser);
        modal_.push_back([folder](QDialog& d) {
            auto& f = dynamic_cast<TFirstUse&>(d);
            const QString note = f.findChild<QLabel*>("Note")->text();
            // The first-use window's note names the full path where the users file will be
            // written.
            EXPECT_TRUE(note.contains(QString::fromStdString(folder + "/ZELANUsers.dat")))
                << note.toStdString();
            f.password1Edit()->setText("s3cret");
            f.password2Edit()->setText("s3cret");
            f.applyButton()->click();
            return f.result();
        });
        queueLogin("admin", "s3cret");
        ASSERT_TRUE(w->startUp());
        // Not a single box: making the folder is no error.
        EXPECT_TRUE(boxes_.empty());
        EXPECT_EQ(w->usersFilePath(), folder + "/ZELANUsers.dat");
        // The file read back holds the one administrator record.
        EXPECT_EQ(UsersFile(folder + "/ZELANUsers.dat")
                      .readAll()
                      .value_or(std::vector<TUserRecord>{})
                      .size(),
                  1u);
        EXPECT_EQ(w->loggedRights(), rights::All);
        // Only the per-user folder must be private, 0700.
        if (perUser) {
            EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_all);
        }
    }
}

// A program folder where no users file can be made is named with the setting that
// chooses it, before any password is asked for; the program then ends.
TEST_F(UsersAdminTest, AProgramFolderThatCannotBeMadeIsNamedWithItsSetting) {
    // A regular file in the path makes the folder impossible to create.
    std::ofstream(dir_ + "/file") << "x";
    const std::string folder = dir_ + "/file/zelan";
    auto w = makeWindow(folder);
    EXPECT_FALSE(w->startUp()); // no window is expected: the fixture fails on one
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, texts::kErrorExcl);
    const QString text = boxes_[0].text;
    EXPECT_TRUE(text.contains(texts::kCannotMakeFolder)) << text.toStdString();
    EXPECT_TRUE(text.contains("Папка программы: " + QString::fromStdString(folder)))
        << text.toStdString();
    // The text names the registry key and value that chose the folder, and the file that holds
    // them.
    EXPECT_TRUE(text.contains("\"ProgrammDirectory\" раздела [SOFTWARE\\ZELAN] в файле "
                              "/home/op/.config/zelan/registry.ini"))
        << text.toStdString();
    // Nothing is created along the way.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(UsersAdminTest, FirstUseCancelledEndsWithoutAFile) {
    auto w = makeWindow();
    modal_.push_back([](QDialog& d) {
        dynamic_cast<TFirstUse&>(d).cancelButton()->click();
        return d.result();
    });
    EXPECT_FALSE(w->startUp());
    // Cancelling first use writes no file.
    EXPECT_FALSE(std::filesystem::exists(usersPath()));
}

// --- start-up and login -----------------------------------------------------

TEST_F(UsersAdminTest, LoginCancelledEndsTheProgram) {
    writeUsers({user("admin", "pw", rights::All)});
    auto w = makeWindow();
    modal_.push_back([](QDialog& d) {
        dynamic_cast<TPassword&>(d).cancelButton()->click();
        return d.result();
    });
    // A cancelled login makes startUp return false.
    EXPECT_FALSE(w->startUp());
}

TEST_F(UsersAdminTest, WithoutTheCipherKeyTheErrorIsShownAndTheProgramEnds) {
    writeUsers({user("admin", "pw", rights::All)});
    zelan::test::EmptyPassPhrase phrase;
    // The window must end with exactly one box naming the pass phrase variable; no login handler
    // is queued.
    const auto endsBeforeTheLogin = [this] {
        auto w = makeWindow(); // any window it opened would be "unexpected"
        return !w->startUp() && boxes_.size() == 1 &&
               boxes_[0].text.contains("ZELAN_UTIL_PASSPHRASE");
    };
    // EXPECT_EXIT runs the statement in a child process; std::_Exit reports the check as the exit
    // code without running destructors, and only code 0 passes.
    EXPECT_EXIT(std::_Exit(endsBeforeTheLogin() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// A users file written with another pass phrase: told, with where the phrase is set,
// before any login; nothing is written into it, and the program ends with status 1.
TEST_F(UsersAdminTest, AUsersFileOfAnotherPassPhraseEndsTheProgram) {
    writeUsers({user("admin", "pw", rights::All), user("bob", "b")});
    zelan::test::WrongPassPhrase phrase(usersPath());
    const auto endsBeforeTheLogin = [this] {
        // The file's bytes before the start must equal those after it, so a refused phrase writes
        // nothing.
        const std::string before = fileBytes();
        auto w = makeWindow(); // any window it opened would be "unexpected"
        return !w->startUp() && w->CipherRefused() && boxes_.size() == 1 &&
               boxes_[0].text.contains("другой фразой") &&
               boxes_[0].text.contains("ZELAN_UTIL_PASSPHRASE") && fileBytes() == before;
    };
    EXPECT_EXIT(std::_Exit(endsBeforeTheLogin() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// With the phrase the file was written with, the check finds its users.
TEST_F(UsersAdminTest, TheRightPassPhraseFindsTheUsers) {
    writeUsers({user("admin", "pw", rights::All)});
    // An empty problem string means the phrase matches the file.
    EXPECT_EQ(UsersFile(usersPath()).passPhraseProblem(), "");
}

TEST_F(UsersAdminTest, AdministratorSeesEveryUser) {
    writeUsers({user("admin", "pw", rights::All), user("bob", "b"), user("eve", "e")});
    auto w = startAs("admin", "pw");
    // The administrator's rights list every record.
    ASSERT_EQ(w->listView()->topLevelItemCount(), 3);
    EXPECT_EQ(caption(*w, 2), "eve");
    EXPECT_TRUE(w->listView()->isEnabled());
    EXPECT_TRUE(boxes_.empty());
    select(*w, 0);
    // Row 0 is the built-in administrator: deletion is disabled for it in both the menu and the
    // popup, and enabled for row 1.
    EXPECT_FALSE(w->deleteAction()->isEnabled()) << "row 0";
    EXPECT_FALSE(w->popupDeleteAction()->isEnabled()) << "row 0";
    select(*w, 1);
    EXPECT_TRUE(w->deleteAction()->isEnabled()) << "row 1";
    EXPECT_TRUE(w->popupDeleteAction()->isEnabled()) << "row 1";
}

// A refused login goes back to the login window with the name kept; the refusal
// is shown according to StartMode.
TEST_F(UsersAdminTest, RefusedLoginAsksAgainShowingAccordingToStartMode) {
    struct Case {
        // No file and StartMode 0 show the refusal box; modes 1 and 2 stay silent. Section and key
        // match in any letter case.
        const char* ini; // jdx5m.ini contents, null: none
        bool message;
    } cases[] = {{nullptr, true},
                 {"[USERSADMIN]\nStartMode=0\n", true},
                 {"[USERSADMIN]\nStartMode=1\n", false},
                 {"[usersadmin]\nstartmode=2\n", false}};
    writeUsers({user("admin", "pw", rights::All), user("bob", "b")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "no ini");
        std::filesystem::remove(dir_ + "/jdx5m.ini");
        if (c.ini)
            std::ofstream(dir_ + "/jdx5m.ini") << c.ini;
        boxes_.clear();
        auto w = makeWindow();
        // The first login, with a wrong password, is refused; the second handler then sees the
        // window again.
        queueLogin("bob", "wrong");
        QString nameShown;
        modal_.push_back([&nameShown](QDialog& d) {
            auto& p = dynamic_cast<TPassword&>(d);
            nameShown = p.nameEdit()->text();
            // The kept name comes back with the password field emptied.
            EXPECT_TRUE(p.passwordEdit()->text().isEmpty());
            p.passwordEdit()->setText("b");
            p.applyButton()->click();
            return p.result();
        });
        ASSERT_TRUE(w->startUp());
        EXPECT_TRUE(modal_.empty()) << "the login came again";
        EXPECT_EQ(nameShown, "bob");
        EXPECT_EQ(shown(texts::kRefusal, texts::kAccessDenied), c.message);
        // An ordinary user sees a single row, the own one.
        EXPECT_EQ(w->listView()->topLevelItemCount(), 1);
        EXPECT_TRUE(w->propertiesAction()->isEnabled());
    }
    // Cancelling the repeated login ends the program.
    auto w = makeWindow();
    queueLogin("bob", "wrong");
    modal_.push_back([](QDialog& d) {
        dynamic_cast<TPassword&>(d).cancelButton()->click();
        return d.result();
    });
    EXPECT_FALSE(w->startUp());
}

TEST_F(UsersAdminTest, TheLoginWindowWaitsForThePasswordWhenTheNameIsKept) {
    struct Case {
        const char* name;
        bool passwordFirst;
    } cases[] = {{"", false}, {"bob", true}};
    for (const Case& c : cases) {
        // The login window is shown on its own and processEvents lets its first focus settle: an
        // empty name starts on the name field, a kept name on the password.
        TPassword p;
        p.nameEdit()->setText(c.name);
        p.show();
        QApplication::processEvents();
        EXPECT_EQ(p.focusWidget(), c.passwordFirst ? p.passwordEdit() : p.nameEdit())
            << "name \"" << c.name << "\"";
    }
}

TEST_F(UsersAdminTest, FirstUseOnlyWhereALocalUsersFileIsExpected) {
    // StartMode 1 with no users file: no first-use window opens, the login is accepted, and the
    // list stays empty with adding disabled.
    std::ofstream(dir_ + "/jdx5m.ini") << "[USERSADMIN]\nStartMode=1\n";
    auto w = makeWindow();
    queueLogin("admin", "pw"); // no first-use window before it
    ASSERT_TRUE(w->startUp());
    EXPECT_FALSE(std::filesystem::exists(usersPath()));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(w->listView()->topLevelItemCount(), 0);
    EXPECT_FALSE(w->addAction()->isEnabled());
}

TEST_F(UsersAdminTest, LoginNeedsNameAndPasswordOfOneRow) {
    // The first row with both the name and the password admits.
    writeUsers({user("admin", "pw", rights::All), user("bob", "b"), user("bob", "c", rights::All)});
    // Row 1 has the name but the wrong password; row 2 matches both, so its full rights apply and
    // all three rows show.
    auto w = startAs("bob", "c");
    EXPECT_EQ(w->loggedRights(), rights::All);
    EXPECT_EQ(w->listView()->topLevelItemCount(), 3);
}

TEST_F(UsersAdminTest, EmptyUsersFileEndsWithAReadError) {
    // A file of zero bytes holds no record, so the login ends with the list read error.
    writeUsers({});
    auto w = makeWindow();
    queueLogin("admin", "pw");
    EXPECT_FALSE(w->startUp());
    EXPECT_TRUE(shown(texts::kErrorExcl, texts::kListReadError));
}

TEST_F(UsersAdminTest, UsersFileThatCannotBeOpenedAllowsOnlyNetworkWork) {
    std::filesystem::create_directory(usersPath()); // exists, but is no file
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        std::ofstream(dir_ + "/jdx5m.ini") << "[USERSADMIN]\nStartMode=" << mode << "\n";
        boxes_.clear();
        auto w = makeWindow();
        queueLogin("admin", "pw");
        ASSERT_TRUE(w->startUp());
        // Mode 0 shows a yellow error box ending in the network-only line and then the refusal;
        // mode 1 shows nothing. Either way there is no local base and nothing can be edited.
        if (mode == 0) {
            ASSERT_EQ(boxes_.size(), 2u); // the error, then the refusal
            EXPECT_EQ(boxes_[0].caption, texts::kErrorExcl);
            EXPECT_TRUE(boxes_[0].text.endsWith("\n" + texts::kNetworkOnly));
            EXPECT_EQ(boxes_[0].colour, kColourYellow);
        } else {
            EXPECT_TRUE(boxes_.empty());
        }
        EXPECT_FALSE(w->localBase());
        EXPECT_EQ(w->listView()->topLevelItemCount(), 0);
        EXPECT_FALSE(w->addAction()->isEnabled());
        EXPECT_FALSE(w->propertiesAction()->isEnabled());
    }
}

TEST_F(UsersAdminTest, MenusDoubleClickAndCloseButton) {
    writeUsers({user("admin", "pw", rights::All), user("bob", "b")});
    auto w = startAs("admin", "pw");
    select(*w, 1);
    int seen = 0;
    // Three handlers, for the menu action, the popup action and a double-click on row 1; each
    // returns 0, the rejected result, so nothing is written.
    for (int i = 0; i < 3; ++i)
        modal_.push_back([&](QDialog& d) {
            auto& p = dynamic_cast<TUserProperty&>(d);
            EXPECT_EQ(p.namePanel()->text(), "bob");
            ++seen;
            return 0;
        });
    w->propertiesAction()->trigger();
    w->popupPropertiesAction()->trigger();
    emit w->listView()->itemDoubleClicked(w->listView()->topLevelItem(1), 0);
    EXPECT_EQ(seen, 3);
    modal_.push_back([](QDialog& d) {
        EXPECT_NE(dynamic_cast<TRenameUser*>(&d), nullptr);
        return 0;
    });
    w->popupRenameAction()->trigger();
    // Answering No keeps the user, and the question is the only box.
    yesNoAnswers_ = {kResultNo};
    w->popupDeleteAction()->trigger();
    EXPECT_EQ(boxes_.size(), 1u);

    EXPECT_TRUE(w->usersFileOpen());
    w->show();
    EXPECT_EQ(w->splashWindow(), nullptr) << "the splash closes when the window shows";
    EXPECT_GE(w->minimumWidth(), 500);
    EXPECT_GE(w->minimumHeight(), 300);
    // The close button also closes the users file held open since the login.
    w->closeButton()->click();
    EXPECT_FALSE(w->usersFileOpen());
}

TEST_F(UsersAdminTest, OrdinaryUserSeesOnlyTheOwnRow) {
    writeUsers({user("admin", "pw", rights::All), user("bob", "b"), user("eve", "e")});
    // Row 0 of the list holds record 2 of the file.
    auto w = startAs("eve", "e");
    ASSERT_EQ(w->listView()->topLevelItemCount(), 1);
    EXPECT_EQ(caption(*w, 0), "eve");
    for (QAction* a : {w->addAction(), w->copyAction(), w->deleteAction(), w->renameAction(),
                       w->popupCopyAction(), w->popupDeleteAction(), w->popupRenameAction()})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(w->propertiesAction()->isEnabled());

    // The own password changes, at the own record; texts and rights stay locked.
    select(*w, 0);
    modal_.push_back([](QDialog& d) {
        auto& p = dynamic_cast<TUserProperty&>(d);
        EXPECT_FALSE(p.fullNameEdit()->isEnabled());
        EXPECT_FALSE(p.descriptionEdit()->isEnabled());
        EXPECT_FALSE(p.rightBox(1)->isEnabled());
        EXPECT_TRUE(p.password1Edit()->isEnabled());
        typeInto(p.password1Edit(), "new");
        p.password2Edit()->setText("new");
        p.applyButton()->click();
        return p.result();
    });
    // The new password is written at record 2, the user's place in the file, not at the list row.
    w->UserPrp();
    EXPECT_EQ(recordBytes(2), bytesOf(user("eve", "new")));
    EXPECT_EQ(recordBytes(0), bytesOf(user("admin", "pw", rights::All)));
    // The commands that the menus disable refuse as well.
    w->UserAdd();
    w->UserDel();
    EXPECT_EQ(fileUsers().size(), 3u);
}

TEST_F(UsersAdminTest, OrdinaryUserWithoutPasswordRightCannotChangeIt) {
    // With only StartNotification the own password cannot be changed either.
    writeUsers({user("admin", "pw", rights::All), user("bob", "b", rights::StartNotification)});
    auto w = startAs("bob", "b");
    select(*w, 0);
    modal_.push_back([](QDialog& d) {
        auto& p = dynamic_cast<TUserProperty&>(d);
        EXPECT_FALSE(p.password1Edit()->isEnabled());
        EXPECT_FALSE(p.password2Edit()->isEnabled());
        return 0;
    });
    w->UserPrp();
}

// --- add and copy -----------------------------------------------------------

TEST_F(UsersAdminTest, AddWritesTheNewRecordAfterTheLastOne) {
    // A partial tail left by an interrupted write is overwritten, not followed.
    writeUsers({user("admin", "pw", rights::All), user("bob", "b")}, std::string(50, 'x'));
    auto w = startAs("admin", "pw");
    queueProperties({.name = "carl",
                     .fullName = "Карл Иванов",
                     .description = "смена 2",
                     .password1 = "c1",
                     .password2 = "c1"});
    w->UserAdd();
    ASSERT_NE(lastProps_, nullptr);
    EXPECT_EQ(lastProps_->result(), QDialog::Accepted);
    TUserRecord carl = user("carl", "c1", rights::NewUser);
    carl.FullName = "Карл Иванов";
    carl.Description = "смена 2";
    // Exactly three records: two records plus 50 junk bytes became 3 × kRecordSize.
    EXPECT_EQ(fileBytes().size(), 3 * UsersFile::kRecordSize);
    EXPECT_EQ(recordBytes(2), bytesOf(carl));
    ASSERT_EQ(w->entries().size(), 3u);
    // The list entry keeps the record's index in the file.
    EXPECT_EQ(w->entries()[2].recordIndex, 2);
    EXPECT_EQ(caption(*w, 2), "carl");
    EXPECT_EQ(w->listView()->topLevelItem(2)->text(1), "Карл Иванов");
}

TEST_F(UsersAdminTest, AddRefusalsKeepTheWindowAndTheFile) {
    struct Case {
        const char* what;
        Props props;
        QString caption;
        QString text;
    } cases[] = {
        {"empty name",
         {.name = "", .password1 = "p", .password2 = "p"},
         texts::kError,
         texts::kBadName},
        {"blank name",
         {.name = "   ", .password1 = "p", .password2 = "p"},
         texts::kError,
         texts::kBadName},
        {"existing name",
         {.name = "bob", .password1 = "p", .password2 = "p"},
         texts::kAttention,
         texts::nameExists("bob")},
        {"passwords differ",
         {.name = "carl", .password1 = "p", .password2 = "q"},
         texts::kAttention,
         texts::kPasswordNotConfirmed},
        {"empty password", {.name = "carl"}, texts::kAttention, texts::kEmptyPassword},
        {"password typed empty",
         {.name = "carl", .password1 = "", .password2 = ""},
         texts::kAttention,
         texts::kEmptyPassword},
        // Text the Windows-1251 file cannot hold is refused, not stored as "?".
        {"name outside the code page",
         {.name = "carl中", .password1 = "p", .password2 = "p"},
         texts::kAttention,
         texts::notCp1251("中")},
        {"full name outside the code page",
         {.name = "carl", .fullName = "Карл 😀", .password1 = "p", .password2 = "p"},
         texts::kAttention,
         texts::notCp1251("😀")},
        {"password outside the code page",
         {.name = "carl", .password1 = "pw€中", .password2 = "pw€中"},
         texts::kAttention,
         texts::notCp1251("中")},
    };
    // Each refusal shows one blue box and leaves the properties window unaccepted, the file as it
    // was byte for byte and the list at two rows.
    writeUsers({user("admin", "pw", rights::All), user("bob", "b")});
    const std::string before = fileBytes();
    auto w = startAs("admin", "pw");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes_.clear();
        queueProperties(c.props);
        w->UserAdd();
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].caption, c.caption);
        EXPECT_EQ(boxes_[0].text, c.text);
        EXPECT_EQ(boxes_[0].colour, kColourBlue);
        EXPECT_NE(lastProps_->result(), QDialog::Accepted);
        EXPECT_EQ(fileBytes(), before);
        EXPECT_EQ(w->listView()->topLevelItemCount(), 2);
    }
}

TEST_F(UsersAdminTest, DifferingPasswordsMaskBothFieldsAgain) {
    writeUsers({user("admin", "pw", rights::All)});
    auto w = startAs("admin", "pw");
    queueProperties({.name = "carl", .password1 = "p", .password2 = "q"});
    w->UserAdd();
    // After a mismatch both fields show the unchanged-password mask again and no change is
    // pending.
    EXPECT_EQ(lastProps_->password1(), kUnchangedPassword);
    EXPECT_EQ(lastProps_->password2(), kUnchangedPassword);
    EXPECT_FALSE(lastProps_->passwordChanged());
}

TEST_F(UsersAdminTest, NewUserStartsWithTheDefaultRights) {
    writeUsers({user("admin", "pw", rights::All)});
    auto w = startAs("admin", "pw");
    modal_.push_back([](QDialog& d) {
        auto& p = dynamic_cast<TUserProperty&>(d);
        // A new user's window starts at NewUser rights, with an editable name field in place of
        // the name panel.
        EXPECT_EQ(p.rights(), rights::NewUser);
        EXPECT_TRUE(p.nameEdit()->isVisibleTo(&p));
        EXPECT_FALSE(p.namePanel()->isVisibleTo(&p));
        p.rightBox(0)->setChecked(true); // the administrator box ticks all nine
        EXPECT_EQ(p.rights(), rights::All);
        return 0;
    });
    w->UserAdd();
}

TEST_F(UsersAdminTest, The255thUserIsAddedAndThe256thRefused) {
    std::vector<TUserRecord> users{user("admin", "pw", rights::All)};
    // The administrator plus u1 to u253 make 254 records; one add brings the file to 255.
    for (int i = 1; i < 254; ++i)
        users.push_back(user("u" + std::to_string(i), "p"));
    writeUsers(users);
    auto w = startAs("admin", "pw");
    queueProperties({.name = "last", .password1 = "p", .password2 = "p"});
    // The add reaches 255 entries, the new record at index 254.
    w->UserAdd();
    EXPECT_EQ(w->entries().size(), 255u);
    EXPECT_EQ(recordBytes(254), bytesOf(user("last", "p")));
    boxes_.clear();
    // At 255, add and copy are each refused with the same information box, and the file stays at
    // 255 records.
    w->UserAdd();
    select(*w, 3);
    w->UserCopy();
    ASSERT_EQ(boxes_.size(), 2u);
    for (const auto& b : boxes_) {
        EXPECT_EQ(b.caption, texts::kInformation);
        EXPECT_EQ(b.text, texts::kMaxUsers);
    }
    EXPECT_EQ(fileBytes().size(), 255 * UsersFile::kRecordSize);
}

// A file of more records than the list can hold (damaged, or made by hand): the
// administration shows the first 255, says there are more, and the login takes the
// same users; a deletion brings the next record into both.
TEST_F(UsersAdminTest, AFileOf300RecordsGivesTheListAndTheLoginTheSameUsers) {
    std::vector<TUserRecord> users{user("admin", "pw", rights::All)};
    for (int i = 1; i < 300; ++i)
        users.push_back(user("u" + std::to_string(i), "p"));
    writeUsers(users);
    auto w = startAs("admin", "pw");
    // 300 records give 255 rows, the administrator and u1 to u254, and one attention box naming
    // both numbers.
    ASSERT_EQ(w->listView()->topLevelItemCount(), 255);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, texts::kAttention);
    EXPECT_TRUE(boxes_[0].text.contains("300") && boxes_[0].text.contains("255"))
        << boxes_[0].text.toStdString();
    // A user must be listed exactly when the login accepts it; u254 is the last row, while u255
    // and u299 lie past it.
    const auto agree = [&](const std::string& name) {
        bool listed = false;
        for (int row = 0; row < w->listView()->topLevelItemCount(); ++row)
            listed = listed || caption(*w, row) == QString::fromStdString(name);
        const bool login = UsersFile(usersPath()).check(name, "p").passwordOK;
        return ::testing::AssertionResult(listed == login)
               << name << (listed ? " listed" : " not listed") << ", login "
               << (login ? "works" : "refused");
    };
    for (const char* name : {"u1", "u254", "u255", "u299"})
        EXPECT_TRUE(agree(name));
    // The login reads the same 255 records, so a name past them is not even found.
    EXPECT_FALSE(UsersFile(usersPath()).check("u255", "p").nameOK) << "past the limit";

    boxes_.clear();
    w->UserAdd();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, texts::kMaxUsers);

    select(*w, 1);
    yesNoAnswers_ = {kResultYes};
    // Deleting u1 moves every later record down one: u255 becomes record 254, the last listed, and
    // u256 now lies just past it.
    w->UserDel();
    ASSERT_EQ(w->listView()->topLevelItemCount(), 255);
    EXPECT_EQ(caption(*w, 254), "u255") << "moved down into the list";
    EXPECT_EQ(w->entries()[254].recordIndex, 254);
    for (const char* name : {"u1", "u255", "u256"})
        EXPECT_TRUE(agree(name));
}

// A record of another pass phrase among good ones: shown by its index, told with the
// count, never edited, and its bytes never rewritten (a deletion moves them whole).
TEST_F(UsersAdminTest, ARecordOfAnotherPassPhraseIsShownUnreadableAndKept) {
    const std::string stranger = zelan::test::recordOfAnotherPhrase(user("eve", "e"));
    // The foreign record has the same size as any other.
    ASSERT_EQ(stranger.size(), UsersFile::kRecordSize);
    const auto admin = user("admin", "pw", rights::All), bob = user("bob", "b");
    auto carl = user("carl", "c");
    std::ofstream(usersPath(), std::ios::binary)
        << bytesOf(admin) << bytesOf(bob) << stranger << bytesOf(carl);
    auto w = startAs("admin", "pw");
    ASSERT_EQ(w->listView()->topLevelItemCount(), 4);
    // Row 2 is captioned by its index and has no full name; the start-up box counts one such
    // record and names its index.
    EXPECT_EQ(caption(*w, 2), texts::unreadableRecord(2));
    EXPECT_EQ(w->listView()->topLevelItem(2)->text(1), "");
    EXPECT_EQ(caption(*w, 3), "carl");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral(": 1 (запись 2)")))
        << boxes_[0].text.toStdString();

    // Properties, copy and rename are refused without opening their window.
    select(*w, 2);
    boxes_.clear();
    w->UserPrp();
    w->UserCopy();
    w->UserRename();
    ASSERT_EQ(boxes_.size(), 3u);
    for (const auto& b : boxes_)
        EXPECT_EQ(b.text, texts::cannotEditUnreadable(2));
    EXPECT_EQ(recordBytes(2), stranger);

    // Nor can anybody log in as the empty name such a row holds.
    EXPECT_EQ(findLogin(w->entries(), "", ""), -1);
    EXPECT_EQ(findUserByName(w->entries(), ""), -1);

    // A change of another user leaves it as it was; a deletion moves it whole.
    select(*w, 3);
    queueProperties({.description = "склад"});
    w->UserPrp();
    carl.Description = "склад";
    EXPECT_EQ(recordBytes(3), bytesOf(carl));
    select(*w, 1);
    yesNoAnswers_ = {kResultYes};
    w->UserDel();
    // The file is now the administrator, the foreign bytes and the last good record, and row 1 is
    // captioned with its new index.
    EXPECT_EQ(fileBytes(), bytesOf(admin) + stranger + bytesOf(carl));
    EXPECT_EQ(caption(*w, 1), texts::unreadableRecord(1));
}

// The users file belongs to the account the operators log in with: every change the
// administration writes, the deletion's new file too, keeps its owner, group and mode.
TEST_F(UsersAdminTest, EveryChangeKeepsTheFilesOwnerGroupAndMode) {
    // Handing the file to another account needs root; otherwise the test is skipped.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the file to another account";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    struct Case {
        const char* what;
        std::function<void(TUsersAdmin&)> change;
    } cases[] = {
        {"delete",
         [this](TUsersAdmin& w) {
             select(w, 1);
             yesNoAnswers_ = {kResultYes};
             w.UserDel();
         }},
        {"add",
         [this](TUsersAdmin& w) {
             queueProperties({.name = "dan", .password1 = "d", .password2 = "d"});
             w.UserAdd();
         }},
        {"edit",
         [this](TUsersAdmin& w) {
             select(w, 1);
             queueProperties({.fullName = "Боб"});
             w.UserPrp();
         }},
        {"rename",
         [this](TUsersAdmin& w) {
             select(w, 1);
             queueRename("robert");
             w.UserRename();
         }},
    };
    for (const auto& c : cases) {
        writeUsers({user("admin", "pw", rights::All), user("bob", "b"), user("carl", "c")});
        ASSERT_EQ(::chown(usersPath().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        // Each case starts from a fresh file owned by nobody with mode 0640.
        ASSERT_EQ(::chmod(usersPath().c_str(), 0640), 0);
        const std::string before = fileBytes();
        {
            auto w = startAs("admin", "pw");
            c.change(*w);
        }
        // Each change must write something, or the ownership check would prove nothing.
        EXPECT_NE(fileBytes(), before) << c.what << ": nothing was written";
        struct stat st {};
        ASSERT_EQ(::stat(usersPath().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, nobody->pw_uid) << c.what;
        EXPECT_EQ(st.st_gid, nobody->pw_gid) << c.what;
        EXPECT_EQ(st.st_mode & 07777, 0640u) << c.what;
        // Any box other than the deletion's question means a change failed.
        for (const auto& b : boxes_)
            if (b.kind != kBoxYesNo) // the deletion's question
                ADD_FAILURE() << c.what << ": " << b.text.toStdString();
        boxes_.clear();
    }
}

TEST_F(UsersAdminTest, CopyTakesTheRightsAndAsksForAPassword) {
    const std::uint16_t bobRights = rights::ReportViewing | rights::BaseChange;
    writeUsers({user("admin", "pw", rights::All), user("bob", "b", bobRights)});
    auto w = startAs("admin", "pw");
    select(*w, 1);
    // Left masked, the password fields would give the copy an empty password.
    queueProperties({.name = "bob2"});
    // The copy's window had its full name empty and both passwords masked.
    w->UserCopy();
    EXPECT_TRUE(shown(texts::kAttention, texts::kEmptyPassword));
    EXPECT_EQ(lastProps_->password1(), kUnchangedPassword);
    EXPECT_EQ(lastProps_->fullName(), "");
    EXPECT_EQ(fileUsers().size(), 2u);

    queueProperties({.name = "bob2", .password1 = "x", .password2 = "x"});
    w->UserCopy();
    ASSERT_EQ(fileUsers().size(), 3u);
    // The copy carries the source's rights with its own name and password.
    EXPECT_EQ(recordBytes(2), bytesOf(user("bob2", "x", bobRights)));
}

// --- properties -------------------------------------------------------------

TEST_F(UsersAdminTest, EditWithUnchangedPasswordKeepsItAndTheValues) {
    // ValueA and ValueB are not in the window; comparing the whole encoded record checks that they
    // survive the edit.
    TUserRecord bob = user("bob", "secret");
    bob.FullName = "Боб";
    bob.ValueA = 7;
    bob.ValueB = 9;
    writeUsers({user("admin", "pw", rights::All), bob});
    auto w = startAs("admin", "pw");
    select(*w, 1);
    modal_.push_back([](QDialog& d) {
        auto& p = dynamic_cast<TUserProperty&>(d);
        EXPECT_FALSE(p.nameEdit()->isVisibleTo(&p));
        EXPECT_EQ(p.namePanel()->text(), "bob");
        EXPECT_EQ(p.fullName(), "Боб");
        EXPECT_EQ(p.password1(), kUnchangedPassword);
        EXPECT_TRUE(p.rightBox(0)->isEnabled());
        p.fullNameEdit()->setText("Роберт");
        // Box 6 adds ReportViewing to the NewUser rights.
        p.rightBox(6)->setChecked(true);
        p.applyButton()->click();
        return p.result();
    });
    w->UserPrp();
    bob.FullName = "Роберт";
    bob.Rights = rights::NewUser | rights::ReportViewing;
    EXPECT_EQ(recordBytes(1), bytesOf(bob));
    EXPECT_EQ(w->listView()->topLevelItem(1)->text(1), "Роберт");
    // The edit rewrites in place, and the file keeps two records.
    EXPECT_EQ(fileBytes().size(), 2 * UsersFile::kRecordSize);
}

TEST_F(UsersAdminTest, BuiltInAdministratorsRightsCannotBeChanged) {
    writeUsers({user("admin", "pw", rights::All)});
    auto w = startAs("admin", "pw");
    select(*w, 0);
    modal_.push_back([](QDialog& d) {
        auto& p = dynamic_cast<TUserProperty&>(d);
        // The built-in administrator's rights are fixed: all nine boxes are disabled.
        for (int i = 0; i < 9; ++i)
            EXPECT_FALSE(p.rightBox(i)->isEnabled()) << i;
        return 0;
    });
    w->UserPrp();
}

TEST_F(UsersAdminTest, CommandsWithoutASelectionAskForOne) {
    writeUsers({user("admin", "pw", rights::All), user("bob", "b")});
    auto w = startAs("admin", "pw");
    // With nothing selected, each of the four commands shows the same black hint box in place of
    // its window.
    w->listView()->clearSelection();
    w->UserPrp();
    w->UserRename();
    w->UserDel();
    w->UserCopy();
    ASSERT_EQ(boxes_.size(), 4u);
    for (const auto& b : boxes_) {
        EXPECT_EQ(b.caption, texts::kHint);
        EXPECT_EQ(b.text, texts::kChooseUser);
        EXPECT_EQ(b.colour, kColourBlack);
    }
}

// --- rename -----------------------------------------------------------------

TEST_F(UsersAdminTest, RenameRewritesOnlyTheNameBytes) {
    TUserRecord bob = user("bob", "b");
    bob.Description = "оператор";
    writeUsers({user("admin", "pw", rights::All), bob, user("eve", "e")});
    const std::string before = fileBytes();
    auto w = startAs("admin", "pw");
    select(*w, 1);
    queueRename("robert");
    w->UserRename();
    const std::string after = fileBytes();
    ASSERT_EQ(after.size(), before.size());
    // Record 1's name starts kNameOffset bytes into it; only the 20 bytes from there may differ,
    // and all bytes before and after must match.
    const std::size_t nameAt = UsersFile::kRecordSize + UsersFile::kNameOffset;
    EXPECT_EQ(after.substr(0, nameAt), before.substr(0, nameAt));
    EXPECT_EQ(after.substr(nameAt + 20), before.substr(nameAt + 20));
    bob.Name = "robert";
    EXPECT_EQ(recordBytes(1), bytesOf(bob));
    EXPECT_EQ(caption(*w, 1), "robert");
}

TEST_F(UsersAdminTest, RenameRefusals) {
    struct Case {
        QString name;
        QString caption;
        QString text;
    } cases[] = {{"", texts::kError, texts::kBadName},
                 {"  ", texts::kError, texts::kBadName},
                 {"eve", texts::kAttention, texts::nameExists("eve")},
                 {"bob", texts::kAttention, texts::nameExists("bob")}};
    writeUsers({user("admin", "pw", rights::All), user("bob", "b"), user("eve", "e")});
    const std::string before = fileBytes();
    auto w = startAs("admin", "pw");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        boxes_.clear();
        select(*w, 1);
        queueRename(c.name);
        w->UserRename();
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].caption, c.caption);
        EXPECT_EQ(boxes_[0].text, c.text);
        // The rename window stays unaccepted and the file is unchanged.
        EXPECT_NE(w->renameWindow()->result(), QDialog::Accepted);
        EXPECT_EQ(fileBytes(), before);
    }
}

TEST_F(UsersAdminTest, TheBuiltInAdministratorCanBeRenamed) {
    writeUsers({user("admin", "pw", rights::All)});
    auto w = startAs("admin", "pw");
    select(*w, 0);
    queueRename("Главный");
    w->UserRename();
    // The renamed built-in administrator keeps its password and rights.
    EXPECT_EQ(fileBytes(), bytesOf(user("Главный", "pw", rights::All)));
}

// --- delete -----------------------------------------------------------------

TEST_F(UsersAdminTest, DeleteMovesTheLaterRecordsDown) {
    const auto a = user("admin", "pw", rights::All), b = user("bob", "b"), c = user("carl", "c"),
               d = user("dan", "d");
    // Four records followed by a junk tail.
    writeUsers({a, b, c, d}, "junk");
    auto w = startAs("admin", "pw");
    select(*w, 1);
    yesNoAnswers_ = {kResultYes};
    w->UserDel();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, texts::kConfirmation);
    EXPECT_EQ(boxes_[0].text,
              QStringLiteral("Вы действительно хотите удалить пользователя \"bob\" ?"));
    // Records after row 1 move down one and the junk tail is dropped.
    EXPECT_EQ(fileBytes(), bytesOf(a) + bytesOf(c) + bytesOf(d));
    ASSERT_EQ(w->entries().size(), 3u);
    EXPECT_EQ(w->entries()[1].name, "carl");
    // Entries are renumbered to their new indices in the file.
    EXPECT_EQ(w->entries()[1].recordIndex, 1);
    EXPECT_EQ(w->entries()[2].recordIndex, 2);
    EXPECT_EQ(caption(*w, 2), "dan");
    // No temporary file stays behind.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_))
        ++files;
    EXPECT_EQ(files, 1);

    // The file is held again after its replacement: later writes land in it.
    select(*w, 2);
    queueRename("daniel");
    w->UserRename();
    EXPECT_EQ(recordBytes(2), bytesOf(user("daniel", "d")));
    queueProperties({.name = "eve", .password1 = "e", .password2 = "e"});
    w->UserAdd();
    EXPECT_EQ(recordBytes(3), bytesOf(user("eve", "e")));
}

TEST_F(UsersAdminTest, DeletingTheLastRowCutsTheFileByOneRecord) {
    // Deleting the last record shortens the file by exactly one record.
    writeUsers({user("admin", "pw", rights::All), user("bob", "b")});
    auto w = startAs("admin", "pw");
    select(*w, 1);
    yesNoAnswers_ = {kResultYes};
    w->UserDel();
    EXPECT_EQ(fileBytes(), bytesOf(user("admin", "pw", rights::All)));
    EXPECT_EQ(w->listView()->topLevelItemCount(), 1);
}

TEST_F(UsersAdminTest, DeleteRefusedForRowZeroAndKeptOnNo) {
    writeUsers({user("admin", "pw", rights::All), user("bob", "b")});
    const std::string before = fileBytes();
    auto w = startAs("admin", "pw");
    select(*w, 0);
    // Row 0 is refused with a warning and no question; for row 1 the question comes, and No keeps
    // both the file and the list.
    w->UserDel();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, texts::kWarning);
    EXPECT_EQ(boxes_[0].text, texts::kCannotDeleteAdmin);
    select(*w, 1);
    yesNoAnswers_ = {kResultNo};
    w->UserDel();
    EXPECT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].kind, kBoxYesNo);
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(w->listView()->topLevelItemCount(), 2);
}

} // namespace

// Tab from each window's first control goes through every control in reading order
// and comes round; Shift+Tab the same way back.
TEST_F(UsersAdminTest, TabGoesInReadingOrderInEveryWindow) {
    writeUsers({user("admin", "pw", rights::All), user("bob", "b")});
    auto main = startAs("admin", "pw");
    select(*main, 1);
    // Each window is built directly, apart from the users window, which is started through a login
    // with row 1 selected.
    TPassword login;
    TUserProperty properties;
    TRenameUser rename;
    TFirstUse firstUse("admin", QString::fromStdString(usersPath()));
    TDialog question;
    question.setup("Внимание", "Удалить?", kColourBlue, kBoxYesNo);
    const std::vector<std::pair<const char*, QWidget*>> windows = {
        {"users", main.get()}, {"login", &login},        {"properties", &properties},
        {"rename", &rename},   {"first use", &firstUse}, {"question", &question}};
    for (const auto& [name, window] : windows) {
        SCOPED_TRACE(name);
        zelan::test::expectTabInReadingOrder(window);
    }
}

// The menu's commands from the keyboard alone: every caption has its own underlined
// letter, F10 and Alt alone reach the menu bar, Alt and the letter open the menu.
TEST_F(UsersAdminTest, TheMenuIsReachedFromTheKeyboard) {
    writeUsers({user("admin", "pw", rights::All), user("bob", "b")});
    auto w = startAs("admin", "pw");
    w->show();
    // Key events need an active window, so the test waits for it before pressing keys.
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QMenuBar* bar = w->menuBar();
    // The bar holds one menu.
    ASSERT_EQ(bar->actions().size(), 1);
    QMenu* menu = bar->actions().front()->menu();
    // In the bar and in the menu, each caption must have a mnemonic and no two may share a key.
    for (const QList<QAction*>& group : {bar->actions(), menu->actions()}) {
        QSet<int> letters;
        for (QAction* a : group) {
            const QKeySequence m = QKeySequence::mnemonic(a->text());
            ASSERT_FALSE(m.isEmpty()) << a->text().toStdString();
            EXPECT_FALSE(letters.contains(m[0].toCombined())) << a->text().toStdString();
            letters.insert(m[0].toCombined());
        }
    }
    // Escape closes an open popup first and then leaves the bar; the menu must be hidden within
    // two seconds.
    const auto closeMenus = [&] {
        if (QWidget* popup = QApplication::activePopupWidget())
            QTest::keyClick(popup, Qt::Key_Escape);
        QTest::keyClick(bar, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, 2000));
    };
    w->listView()->setFocus();
    // F10, and later Alt pressed and released alone, must each make the menu the bar's active
    // action.
    QTest::keyClick(w->listView(), Qt::Key_F10);
    EXPECT_EQ(bar->activeAction(), menu->menuAction()) << "F10";
    closeMenus();
    w->listView()->setFocus();
    QTest::keyPress(w->listView(), Qt::Key_Alt);
    QTest::keyRelease(w->listView(), Qt::Key_Alt);
    EXPECT_EQ(bar->activeAction(), menu->menuAction()) << "Alt alone";
    closeMenus();
    // The letter comes from the menu title's own mnemonic and is sent with Alt, its text in lower
    // case.
    const Qt::Key letter = QKeySequence::mnemonic(menu->title())[0].key();
    QTest::sendKeyEvent(QTest::Click, w.get(), letter, QString(QChar(letter)).toLower(),
                        Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000)) << "Alt and the letter";
    closeMenus();
}
