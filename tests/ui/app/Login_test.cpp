/*
 * Tests the login dialog, the relogin loop and the current-user window by answering their modal
 * windows through an Operator, whose timer hands each newly active modal widget to the next
 * scripted step. Each test gets its own empty directory set as the program directory, and the
 * global CurrentUser and Login state is reset both before and after it. The step factories
 * typeAndAccept, cancelLogin and readMessage check which kind of window they were given. The
 * checks compare what was shown and stored against the language texts, the branding and the users
 * file written by makeUsers.
 */
#include "UiTestSupport.h"
#include "app/LoginDialog.h"
#include "app/UserProp.h"

#include <logs/EventLog.h>
#include <texts/Branding.h>
#include <texts/LanguageTexts.h>
#include <users/CurrentUser.h>
#include <users/UsersFile.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

// Registers zelan::test::QtEnvironment with gtest, which takes ownership of it, at
// static-initialization time and so before any test of this binary runs; the pointer itself is
// never read.
[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

// Plays the operator: each step handles the next modal window that shows and must
// close it. What a step saw is kept for the checks.
class Operator : public QObject {
public:
    using Step = std::function<void(QWidget*)>;
    // The steps run in order, one per modal window. Polling every 5 ms works because the call
    // under test blocks in a modal window's exec, whose local event loop still delivers this
    // timer's ticks.
    explicit Operator(std::deque<Step> steps) : steps_(std::move(steps)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* w = QApplication::activeModalWidget();
            // A tick with no modal window, or with no steps left, does nothing, so ticks between
            // windows are harmless. A step that leaves its window open hands that same window to
            // the next step on the next tick.
            if (!w || steps_.empty())
                return;
            // The step is removed before it runs. Clicking OK inside a step can open a message
            // whose exec re-enters the event loop and this timer, and the next tick must then get
            // the next step rather than the same one again.
            Step step = std::move(steps_.front());
            steps_.pop_front();
            step(w);
        });
        timer_.start(5);
    }
    // True only once every step has run. A test that expects no window at all checks that it stays
    // false.
    bool done() const { return steps_.empty(); }

private:
    std::deque<Step> steps_;
    QTimer timer_;
};

// Every label text of a window, joined.
QString textOf(QWidget* w) {
    // Joins the labels in findChildren order with a newline after each, so checks either look for
    // contained texts or compare the trimmed whole.
    QString all;
    for (auto* l : w->findChildren<QLabel*>())
        all += l->text() + "\n";
    return all;
}

// A QDialog is ended with done(Rejected) so that its exec returns; any other modal widget is
// simply closed.
void closeDialog(QWidget* w) {
    if (auto* d = qobject_cast<QDialog*>(w))
        d->done(QDialog::Rejected);
    else
        w->close();
}

// ASSERT_NE inside the lambda only returns from the lambda. On a wrong window the test fails, and
// that window is left open.
Operator::Step typeAndAccept(QString name, QString password) {
    return [=](QWidget* w) {
        auto* dialog = qobject_cast<TPassword*>(w);
        ASSERT_NE(dialog, nullptr) << "the login dialog was expected";
        dialog->Edit1->setText(name);
        dialog->Edit2->setText(password);
        dialog->bOk->click();
    };
}

Operator::Step cancelLogin() {
    return [](QWidget* w) {
        auto* dialog = qobject_cast<TPassword*>(w);
        ASSERT_NE(dialog, nullptr) << "the login dialog was expected";
        dialog->bCancel->click();
    };
}

// Expects any modal window other than the login dialog, copies its label texts into *into and
// closes it. The QString must outlive the Operator.
Operator::Step readMessage(QString* into) {
    return [into](QWidget* w) {
        ASSERT_EQ(qobject_cast<TPassword*>(w), nullptr) << "a message was expected";
        *into = textOf(w);
        closeDialog(w);
    };
}

// Builds a users-file record. Name and password are moved in as plain strings.
TUserRecord record(std::string name, std::string password, TUserRights r) {
    TUserRecord u;
    u.Name = std::move(name);
    u.Password = std::move(password);
    u.Rights = r;
    return u;
}

class LoginTest : public ::testing::Test {
protected:
    // The directory joins the process id and the test name, so concurrent runs and different tests
    // never share one. It is removed first in case an earlier, aborted run left it behind.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zelan_login_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        setProgramDirectory(dir_.string());
        // Global user and login state is cleared so that no test sees what an earlier one left.
        CurrentUser() = TCurrentUser{};
        Login() = TLoginState{};
    }
    void TearDown() override {
        // Also clears the log user name, which the relogin tests check after LoginAgain has set
        // it.
        setProgramDirectory("");
        setLogUserName("");
        CurrentUser() = TCurrentUser{};
        Login() = TLoginState{};
        fs::remove_all(dir_);
    }
    // Two users: admin with every right, then oper with only NewUser. createWithAdministrator must
    // come before append.
    void makeUsers() {
        UsersFile f(usersFilePath());
        ASSERT_TRUE(f.createWithAdministrator(record("admin", "adm1n", rights::All)));
        ASSERT_TRUE(f.append(record("oper", "op", rights::NewUser)));
    }
    fs::path dir_;
};

} // namespace

// The caption comes from the branding and the password edit hides its text. Clicking OK accepts
// the dialog and copies both typed texts, Cyrillic included, into the Login state.
TEST_F(LoginTest, DialogTextsCaptionAndHiddenPassword) {
    TPassword dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), branding().StrResources.ProductName);
    EXPECT_EQ(dialog.Edit2->echoMode(), QLineEdit::Password);
    dialog.show();
    EXPECT_EQ(dialog.NameLabel->text().toStdString(), texts().registr.textName);
    EXPECT_EQ(dialog.PasswordLabel->text().toStdString(), texts().registr.textPassword);
    EXPECT_EQ(dialog.bOk->text().toStdString(), texts().main.textApply);
    EXPECT_EQ(dialog.bCancel->text().toStdString(), texts().advancedParam.textCancel);
    dialog.Edit1->setText("Иванов");
    dialog.Edit2->setText("тайна");
    dialog.bOk->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Login().TypedName, "Иванов");
    EXPECT_EQ(Login().TypedPassword, "тайна");
}

// With no users file, one message is expected. It must hold the read-error text, the file's path
// and the hint on setting the first password, and both login flags stay false.
TEST_F(LoginTest, MissingUsersFileRefusesAndSaysHowToSetTheFirstPassword) {
    Login().TypedName = "admin";
    QString message;
    Operator op({readMessage(&message)});
    CheckUserAndTell();
    EXPECT_TRUE(op.done());
    EXPECT_FALSE(Login().NameOK);
    EXPECT_FALSE(Login().PasswordOK);
    EXPECT_TRUE(message.contains(QString::fromStdString(texts().zelan.textPasswordFileReadError)))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromStdString(usersFilePath()))) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromUtf8(kNoUsersFileText))) << message.toStdString();
}

// The readMessage step is a trap: done() must stay false because an empty file is refused without
// any window. If a window does show, its text is printed with the failure.
TEST_F(LoginTest, EmptyUsersFileRefusesWithoutAMessage) {
    std::ofstream(usersFilePath(), std::ios::binary).close();
    Login().TypedName = "admin";
    QString message;
    Operator op({readMessage(&message)});
    CheckUserAndTell();
    EXPECT_FALSE(op.done()) << "no message: " << message.toStdString();
    EXPECT_FALSE(Login().NameOK);
}

// Logging in as oper first gives a current user to replace. The script then fails twice, with a
// wrong password and then an unknown name, and succeeds on the third try. Each failure message is
// its text plus "!\n" plus the access-level-remains text plus "!". The callback must run once, and
// only after the new user is current.
TEST_F(LoginTest, LoginAgainRetriesUntilRightAndAppliesRights) {
    makeUsers();
    Login().TypedName = "oper";
    Login().TypedPassword = "op";
    CheckUserAndTell();
    ASSERT_TRUE(Login().PasswordOK);
    TPassword dialog;
    QString wrongPassword, unknownName;
    int applied = 0;
    Operator op({typeAndAccept("admin", "nope"), readMessage(&wrongPassword),
                 typeAndAccept("root", "adm1n"), readMessage(&unknownName),
                 typeAndAccept("admin", "adm1n")});
    LoginAgain(dialog, [&] {
        ++applied;
        EXPECT_EQ(CurrentUser().Name, "admin") << "rights apply to the new user";
    });
    EXPECT_TRUE(op.done());
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(CurrentUser().Admin, 1);
    EXPECT_EQ(logUserName(), "admin");
    const auto& t = texts().zelan;
    EXPECT_EQ(wrongPassword.trimmed().toStdString(),
              t.textPasswordIncorrect + "!\n" + t.textAccessLevelRemains + "!");
    EXPECT_EQ(unknownName.trimmed().toStdString(),
              t.textUserNotFound + "!\n" + t.textAccessLevelRemains + "!");
}

// Text left in the name edit must be cleared when the dialog opens. After a wrong password and a
// cancel, the callback never runs, the user and the log name stay those of oper, and both flags
// keep the values from the earlier good login.
TEST_F(LoginTest, CancelledLoginAgainKeepsTheUser) {
    makeUsers();
    Login().TypedName = "oper";
    Login().TypedPassword = "op";
    CheckUserAndTell();
    const TCurrentUser before = CurrentUser();
    TPassword dialog;
    dialog.Edit1->setText("left over");
    QString message;
    int applied = 0;
    Operator op({[](QWidget* w) {
                     auto* d = qobject_cast<TPassword*>(w);
                     ASSERT_NE(d, nullptr);
                     EXPECT_TRUE(d->Edit1->text().isEmpty()) << "the edits start empty";
                     d->Edit1->setText("oper");
                     d->Edit2->setText("wrong");
                     d->bOk->click();
                 },
                 readMessage(&message), cancelLogin()});
    LoginAgain(dialog, [&] { ++applied; });
    EXPECT_TRUE(op.done());
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(CurrentUser(), before);
    EXPECT_EQ(logUserName(), "oper");
    EXPECT_TRUE(Login().NameOK && Login().PasswordOK) << "cancel leaves both flags set";
}

// The list always has the same eight rights in a fixed order. Each row is ticked exactly when the
// user has that right, and no row can be ticked by hand. A 25-character name is shown cut to its
// first 20 characters.
TEST_F(LoginTest, UserWindowListsTheRightsInItsOrder) {
    TCurrentUser user;
    user.Name = "Петров";
    user.Admin = 0;
    user.StartNotification = 1;
    user.ReportViewing = 1;
    user.InterfaceChange = 1;
    TPassword login;
    TUserProp window(login, {});
    ShowUser(window, user);
    EXPECT_EQ(window.Panel2->text().toStdString(), "Петров");
    const auto& t = texts().zelan;
    const std::pair<std::string, bool> expected[] = {
        {t.textAdminRights, false},         {t.textAlarmStart, true},
        {t.textAbonentsBaseChange, false},  {t.textLineOptionsChange, false},
        {t.textAbonentsGroupChange, false}, {t.textAlarmOptionsChange, false},
        {t.textReportViewing, true},        {t.textInterfaceChange, true}};
    ASSERT_EQ(window.CheckListBox1->count(), 8);
    for (int i = 0; i < 8; ++i) {
        auto* item = window.CheckListBox1->item(i);
        EXPECT_EQ(item->text().toStdString(), expected[i].first) << "row " << i;
        EXPECT_EQ(item->checkState() == Qt::Checked, expected[i].second) << "row " << i;
        EXPECT_FALSE(item->flags() & Qt::ItemIsUserCheckable) << "row " << i;
    }
    user.Name = std::string(25, 'x');
    ShowUser(window, user);
    EXPECT_EQ(window.Panel2->text().size(), 20);
}

// The "register as" button runs the login on the given TPassword. With good credentials, the
// callback runs once, oper becomes current and the window ends as accepted.
TEST_F(LoginTest, RegisterAsRunsTheLoginAndClosesTheWindow) {
    makeUsers();
    TPassword login;
    int applied = 0;
    TUserProp window(login, [&] { ++applied; });
    window.show();
    EXPECT_EQ(window.windowTitle().toStdString(), texts().userProp.textCurrentUser);
    EXPECT_EQ(window.BitBtn2->text().toStdString(), texts().userProp.textRegisterAs);
    Operator op({typeAndAccept("oper", "op")});
    window.BitBtn2->click();
    EXPECT_TRUE(op.done());
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(CurrentUser().Name, "oper");
    EXPECT_EQ(window.result(), QDialog::Accepted);
}
