/*
 * Drives the log viewer's main window TForm1 and its login form without a person at the screen:
 * setMessageHook records each message box instead of showing it, setExecHook fills in and closes
 * the login dialog, and setChooseFileHook answers in place of the file dialog. Each test gets a
 * fresh mkdtemp folder as the program folder, where it writes the enciphered users file and the
 * event and result logs. The tests cover login outcomes and cipher failures, the choice of program
 * folder from registry values, captions and texts, listing of both log kinds, window placement,
 * keyboard order and the read-only file dialog.
 */
#include "Form1.h"

#include "EmptyPassPhrase.h"
#include "FileDialogProbe.h"
#include "TabOrder.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "LogListModel.h"
#include "LogViewerUser.h"
#include "LoginForm.h"
#include "Messages.h"
#include "Registry.h"
#include "logs/EventLog.h"
#include "users/UsersFile.h"

using namespace zelan;
using namespace zelan::logviewer;

namespace {

// One QApplication for the whole test binary, made on first use and never deleted; argc and argv
// are static because Qt requires them to stay valid for the application's lifetime.
QApplication& app() {
    static int argc = 1;
    static char name[] = "logviewer_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Holds one message box's arguments as they reached the hook.
struct Shown {
    QString text, caption;
    unsigned buttons;
    int kind;
};

class LogViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        // mkdtemp replaces the X's in place with a unique name and creates the folder.
        char tmpl[] = "/tmp/zelan_logviewer_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Every message is recorded and answered with 1; the tests then compare shown_ with the
        // expected texts, captions, buttons and kinds.
        setMessageHook(
            [this](const QString& text, const QString& caption, unsigned buttons, int kind) {
                shown_.push_back({text, caption, buttons, kind});
                return 1;
            });
    }
    void TearDown() override {
        // The hook captures this, so it is cleared before the fixture goes away.
        setMessageHook({});
        std::filesystem::remove_all(dir_);
    }

    // Every window uses product name ZELAN and the test folder; branded switches the captions to
    // the brand name.
    std::unique_ptr<TForm1> makeWindow(bool branded = false) {
        LogViewerSettings s;
        s.productName = "ZELAN";
        s.programDir = dir_;
        s.branded = branded;
        s.brandName = "ОПОВЕСТ";
        return std::make_unique<TForm1>(s);
    }
    // Records are written one after another, each enciphered by UsersFile::encode; a failed encode
    // fails the test.
    void writeUsers(const std::vector<TUserRecord>& users) {
        std::ofstream out(dir_ + "/ZELANUsers.dat", std::ios::binary);
        for (const auto& u : users) {
            auto raw = UsersFile::encode(u);
            ASSERT_TRUE(raw);
            out.write(reinterpret_cast<const char*>(raw->data()), std::streamsize(raw->size()));
        }
    }
    static TUserRecord user(const std::string& name, const std::string& password, TUserRights r) {
        TUserRecord u;
        u.Name = name;
        u.Password = password;
        u.Rights = r;
        return u;
    }
    bool login(TForm1& w, const QString& name, const QString& password) {
        // The hook captures name and password by reference, which holds because startUp runs the
        // dialog before login returns; startUp's result tells whether the user was admitted.
        w.setExecHook([&](QDialog& d) {
            auto& f = dynamic_cast<TLoginForm&>(d);
            f.nameEdit()->setText(name);
            f.passwordEdit()->setText(password);
            f.okButton()->click();
            return f.result();
        });
        return w.startUp();
    }
    static QString cell(TForm1& w, int row, int col) {
        // Reads the display text of a list cell.
        return w.listModel()->index(row, col).data().toString();
    }
    static QString header(TForm1& w, int col) {
        return w.listModel()->headerData(col, Qt::Horizontal).toString();
    }
    void writeFile(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::string dir_;
    std::vector<Shown> shown_;
};

// --- login ------------------------------------------------------------------

TEST_F(LogViewerTest, WithoutTheCipherKeyTheErrorIsShownAndTheProgramEnds) {
    zelan::test::EmptyPassPhrase phrase;
    // The check runs in EXPECT_EXIT's child process and reports through the exit status: 0 only
    // when startUp fails without showing the login and exactly one error message names
    // ZELAN_UTIL_PASSPHRASE. std::_Exit ends the child without running destructors.
    const auto endsBeforeTheLogin = [this] {
        auto w = makeWindow();
        bool loginShown = false;
        w->setExecHook([&](QDialog&) {
            loginShown = true;
            return 0;
        });
        return !w->startUp() && !loginShown && shown_.size() == 1 && shown_[0].kind == kKindError &&
               shown_[0].text.contains("ZELAN_UTIL_PASSPHRASE");
    };
    EXPECT_EXIT(std::_Exit(endsBeforeTheLogin() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// A users file written with another pass phrase: no record deciphers to a user, so
// the viewer says so and where the phrase is set, and ends (status 1) without a login.
TEST_F(LogViewerTest, AUsersFileOfAnotherPassPhraseEndsTheProgram) {
    writeUsers({user("admin", "pw", rights::All), user("rep", "r", rights::ReportViewing)});
    zelan::test::WrongPassPhrase phrase(dir_ + "/ZELANUsers.dat");
    const auto endsBeforeTheLogin = [this] {
        auto w = makeWindow();
        bool loginShown = false;
        w->setExecHook([&](QDialog&) {
            loginShown = true;
            return 0;
        });
        // Besides ending before the login, the window must report CipherRefused, and its single
        // error must say the file was written with another phrase and name the variable.
        return !w->startUp() && w->CipherRefused() && !loginShown && shown_.size() == 1 &&
               shown_[0].kind == kKindError && shown_[0].text.contains("другой фразой") &&
               shown_[0].text.contains("ZELAN_UTIL_PASSPHRASE");
    };
    EXPECT_EXIT(std::_Exit(endsBeforeTheLogin() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(LogViewerTest, LoginOutcomes) {
    // ann holds every right except report viewing, which is the one the viewer's login requires.
    const TUserRights allButReports = rights::All & ~rights::ReportViewing;
    // rep appears twice; the first record with that name decides, so the second record's password
    // is refused.
    writeUsers({user("admin", "pw", rights::All), user("ann", "a", allButReports),
                user("rep", "r", rights::ReportViewing), user("rep", "second", rights::All)});
    struct Case {
        const char* name;
        const char* password;
        bool admitted;
        QString text; // the refusal
    } cases[] = {
        {"admin", "pw", true, {}},
        {"rep", "r", true, {}},
        {"nobody", "pw", false, "Указанный пользователь не найден!\nВ доступе отказано!"},
        {"admin", "PW", false, "Неверный пароль!\nВ доступе отказано!"},
        {"rep", "second", false, "Неверный пароль!\nВ доступе отказано!"}, // first name decides
        {"ann", "a", false,
         "У вас отсутствуют права на просмотр журнала событий!\nВ доступе отказано!"},
    };
    // Each case uses a new window and an emptied shown_, so a refusal must show exactly one
    // message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string("/") + c.password);
        shown_.clear();
        auto w = makeWindow();
        EXPECT_EQ(login(*w, c.name, c.password), c.admitted);
        if (c.admitted) {
            EXPECT_TRUE(shown_.empty());
        } else {
            ASSERT_EQ(shown_.size(), 1u);
            EXPECT_EQ(shown_[0].text, c.text);
            EXPECT_EQ(shown_[0].caption, "Ошибка!");
            EXPECT_EQ(shown_[0].buttons, kButtonOk);
            EXPECT_EQ(shown_[0].kind, kKindError);
        }
    }
}

TEST_F(LogViewerTest, MissingUsersFileIsReportedThenRefused) {
    auto w = makeWindow();
    EXPECT_FALSE(login(*w, "admin", "pw"));
    // With no users file the viewer shows a read error naming the file's path, then refuses the
    // name as not found: two messages, in that order.
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[0].text, QString::fromStdString("Ошибка чтения файла с паролями! \n" + dir_ +
                                                     "/ZELANUsers.dat"));
    EXPECT_EQ(shown_[1].text, "Указанный пользователь не найден!\nВ доступе отказано!");
}

TEST_F(LogViewerTest, CancelEndsTheProgram) {
    writeUsers({user("admin", "pw", rights::All)});
    auto w = makeWindow();
    w->setExecHook([](QDialog& d) {
        dynamic_cast<TLoginForm&>(d).cancelButton()->click();
        return d.result();
    });
    // Cancel ends startUp with false and, unlike a refusal, shows nothing.
    EXPECT_FALSE(w->startUp());
    EXPECT_TRUE(shown_.empty());
}

TEST_F(LogViewerTest, UnpackRightsInFlagOrder) {
    // Flags come out in the rights' bit order: Administrator at index 0, ReportViewing at 7,
    // GroupsChange at 1 and InterfaceChange at 5. ValueA and ValueB are copied as they are, 0xFFFF
    // as 65535.
    TUserRecord r = user("x", "y", rights::Administrator | rights::ReportViewing);
    r.ValueA = 0xFFFF;
    r.ValueB = 3;
    LoggedUser u;
    UnpackRights(r, u);
    EXPECT_EQ(u.flags, (std::array<std::uint8_t, 8>{1, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(u.valueA, 65535);
    EXPECT_EQ(u.valueB, 3);
    UnpackRights(user("x", "y", rights::GroupsChange | rights::InterfaceChange), u);
    EXPECT_EQ(u.flags, (std::array<std::uint8_t, 8>{0, 1, 0, 0, 0, 1, 0, 0}));
}

// --- program folder -----------------------------------------------------------

TEST_F(LogViewerTest, ProgramFolderFromProductKeyThenZelanKey) {
    // Lookup order is the product key, then SOFTWARE\ZELAN, then the executable's folder; an empty
    // value counts as none, and a trailing slash is dropped, so "/z/" gives "/z".
    struct Case {
        const char* what;
        const char* product; // value under the product key, null: none
        const char* zelan;   // value under "SOFTWARE\ZELAN"
        std::string expected;
    } cases[] = {{"product key", "/p", "/z", "/p"},
                 {"fixed key when the product key has no value", nullptr, "/z/", "/z"},
                 {"fixed key when the product value is empty", "", "/z", "/z"},
                 {"neither: the executable's folder, never the root", nullptr, nullptr, "/exe"},
                 {"both empty", "", "", "/exe"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_ + "/registry.ini";
        // Each case starts from a removed registry file so values from the case before do not
        // carry over.
        std::filesystem::remove(path);
        Registry reg(path);
        if (c.product)
            reg.writeString("SOFTWARE\\OPOV", "ProgrammDirectory", c.product);
        if (c.zelan)
            reg.writeString("SOFTWARE\\ZELAN", "ProgrammDirectory", c.zelan);
        EXPECT_EQ(logViewerProgramDirectory(reg, "OPOV", "/exe"), c.expected);
    }
}

// A folder value written by the Windows installation names nothing here: the default
// folder is used and the operator told, and nothing is made from the value.
TEST_F(LogViewerTest, AWindowsProgramFolderValueIsRefusedWithAMessage) {
    const std::string path = dir_ + "/zelan.reg";
    // The .reg text holds a Windows path; the function must return the default folder it was given
    // and fill refused with a message naming both the value and the file.
    std::ofstream(path, std::ios::binary)
        << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZELAN]\r\n"
           "\"ProgrammDirectory\"=\"C:\\\\Program Files\\\\ZELAN\"\r\n";
    const Registry reg(path);
    std::string refused;
    EXPECT_EQ(logViewerProgramDirectory(reg, "ZELAN", dir_, &refused), dir_);
    EXPECT_NE(refused.find("C:\\Program Files\\ZELAN"), std::string::npos) << refused;
    EXPECT_NE(refused.find(path), std::string::npos) << refused;

    // The message reaches the window as folderWarning and is the first thing startUp shows, as a
    // warning, even though the login is then cancelled by the hook returning 0.
    LogViewerSettings s;
    s.productName = "ZELAN";
    s.programDir = dir_;
    s.folderWarning = refused;
    TForm1 w(s);
    w.setExecHook([](QDialog&) { return 0; });
    EXPECT_FALSE(w.startUp());
    ASSERT_FALSE(shown_.empty());
    EXPECT_EQ(shown_[0].text.toStdString(), refused);
    EXPECT_EQ(shown_[0].kind, kKindWarning);
}

// Result logs of a Windows folder copied as it stands: "LOG", not "Log".
TEST_F(LogViewerTest, TheResultLogFolderIsFoundInAnyLetterCase) {
    // Only "LOG" exists; the file choice must be offered that folder, and no "Log" folder may be
    // created beside it.
    std::filesystem::create_directory(dir_ + "/LOG");
    auto w = makeWindow();
    QString offered;
    w->setChooseFileHook([&](const QString& folder) {
        offered = folder;
        return QString();
    });
    w->BreportClick();
    EXPECT_EQ(offered, QString::fromStdString(dir_ + "/LOG"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/Log"));
}

// --- windows ------------------------------------------------------------------

TEST_F(LogViewerTest, CaptionsFollowBranding) {
    auto plain = makeWindow(false);
    // The unbranded main caption has two spaces before "Log Viewer"; the branded one has one.
    EXPECT_EQ(plain->windowTitle(), "ZELAN  Log Viewer");
    EXPECT_EQ(plain->loginWindow()->windowTitle(), "ZELAN Log Viewer Идентификация");
    auto branded = makeWindow(true);
    EXPECT_EQ(branded->windowTitle(), "ОПОВЕСТ Log Viewer");
    EXPECT_EQ(branded->loginWindow()->windowTitle(), "ОПОВЕСТ Log Viewer Идентификация");
}

TEST_F(LogViewerTest, LanguageTextsOnShow) {
    // The buttons' texts are checked after show(), when the window sets them from the language
    // texts.
    auto w = makeWindow();
    w->show();
    EXPECT_EQ(w->reportButton()->text(), "Открыть журнал оповещения");
    EXPECT_EQ(w->eventLogButton()->text(), "Открыть журнал событий");
    EXPECT_EQ(w->closeButton()->text(), "Закрыть");
    // Built from the language texts, not the layout's "Нет подтверждения".
    EXPECT_EQ(w->resultTexts()[15], "Нет подтверждение");
    EXPECT_EQ(w->resultTexts()[0], "Линия не включена");
    EXPECT_EQ(w->resultTexts()[5], "Redial");
    EXPECT_EQ(w->loginWindow()->okButton()->text(), "Применить");
}

TEST_F(LogViewerTest, NoLogFolderWarns) {
    // Without a Log folder the viewer warns and never offers a file; the hook fails the test if it
    // is called.
    auto w = makeWindow();
    w->setChooseFileHook([](const QString&) {
        ADD_FAILURE() << "no choice without a log folder";
        return QString();
    });
    w->BreportClick();
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, "Не найдено ни одного журнала оповещения!");
    EXPECT_EQ(shown_[0].caption, "Внимание!");
    EXPECT_EQ(shown_[0].kind, kKindWarning);
}

TEST_F(LogViewerTest, ResultLogListedFromTheChosenFile) {
    std::filesystem::create_directory(dir_ + "/Log");
    const std::string log = dir_ + "/Log/20260307_090502_001.log";
    std::string bytes;
    for (auto r : {TResultRecord{0, 14, "09:06:00", "123", "Иванов"},
                   TResultRecord{2, 17, "09:07:00", "456", "Петров"}}) {
        const auto b = encodeResultRecord(r);
        bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    // The trailing "partial" bytes make an incomplete record, which must not be listed.
    writeFile(log, bytes + "partial");
    // The log is made read-only, and its bytes are compared at the end, so listing it must neither
    // need nor make a write.
    std::filesystem::permissions(log, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
    auto w = makeWindow();
    w->show();
    QString offered;
    w->setChooseFileHook([&](const QString& folder) {
        offered = folder;
        return QString::fromStdString(log);
    });
    w->BreportClick();
    EXPECT_EQ(offered, QString::fromStdString(dir_ + "/Log"));
    ASSERT_EQ(w->listModel()->rowCount(), 2);
    EXPECT_EQ(header(*w, 0), "Абонент");
    EXPECT_EQ(header(*w, 4), "Время");
    EXPECT_EQ(w->listView()->columnWidth(0), 200);
    EXPECT_EQ(cell(*w, 0, 0), "Иванов");
    EXPECT_EQ(cell(*w, 0, 1), "1");
    EXPECT_EQ(cell(*w, 0, 2), "123");
    // Result 14 is shown with its language text.
    EXPECT_EQ(cell(*w, 0, 3), "Оповещён");
    EXPECT_EQ(cell(*w, 0, 4), "09:06:00");
    EXPECT_EQ(cell(*w, 1, 1), "3");
    EXPECT_FALSE(cell(*w, 1, 3).isEmpty()) << "code 17 has a text";
    EXPECT_TRUE(shown_.empty());

    std::ifstream in(log, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes + "partial");
}

TEST_F(LogViewerTest, EmptyResultLogGivesAnEmptyListWithItsColumns) {
    const std::string log = dir_ + "/empty.log";
    writeFile(log, "");
    auto w = makeWindow();
    // The event-log layout is shown first, where columns 3 and 4 are hidden; the empty result log
    // must still bring back its own headers and show column 4.
    w->showEventLog();
    EXPECT_TRUE(w->showResultLog(log));
    EXPECT_EQ(w->listModel()->rowCount(), 0);
    EXPECT_EQ(header(*w, 1), "Линия");
    EXPECT_FALSE(w->listView()->isColumnHidden(4));
}

TEST_F(LogViewerTest, UnreadableResultLogKeepsTheRows) {
    const std::string log = dir_ + "/one.log";
    const auto b = encodeResultRecord({0, 9, "10:00:00", "1", "A"});
    writeFile(log, std::string(reinterpret_cast<const char*>(b.data()), b.size()));
    auto w = makeWindow();
    ASSERT_TRUE(w->showResultLog(log));
    // A log that cannot be read returns false, keeps the previous row and shows no message.
    EXPECT_FALSE(w->showResultLog(dir_ + "/missing.log"));
    EXPECT_EQ(w->listModel()->rowCount(), 1);
    EXPECT_TRUE(shown_.empty());
}

TEST_F(LogViewerTest, EventLogListed) {
    const DateTime t{2026, 3, 7, 9, 5, 2, 0};
    // The third line has no CR, so only two rows are listed.
    writeFile(dir_ + "/ZELANSys.log", formatEventLogLine(t, 1, "admin", "Запуск программы") +
                                          formatEventLogLine(t, 2, "", "Закрытие") +
                                          "07.03.2026  09:05:02 2 1 no CR");
    auto w = makeWindow();
    w->LMDSpeedButton1Click();
    ASSERT_EQ(w->listModel()->rowCount(), 2);
    EXPECT_EQ(header(*w, 0), "Дата");
    EXPECT_EQ(header(*w, 1), "Пользователь");
    EXPECT_EQ(header(*w, 2), "Событие");
    EXPECT_TRUE(w->listView()->isColumnHidden(3));
    EXPECT_TRUE(w->listView()->isColumnHidden(4));
    EXPECT_EQ(cell(*w, 0, 0), "07.03.2026  09:05:02");
    // The user and event columns keep their leading space from the stored line.
    EXPECT_EQ(cell(*w, 0, 1), " admin");
    EXPECT_EQ(cell(*w, 0, 2), " Запуск программы");
    EXPECT_EQ(cell(*w, 1, 2), " Закрытие");
}

TEST_F(LogViewerTest, EventLogFoundInAnyLetterCaseAndMissingGivesAnEmptyList) {
    auto w = makeWindow();
    const std::string lineBytes = formatEventLogLine(DateTime{2026, 1, 1, 0, 0, 0, 0}, 1, "", "x");
    // oldrows.log is not the event log, so the list stays empty; once ZelanSys.log is written in
    // mixed case it is found and listed.
    writeFile(dir_ + "/oldrows.log", "");
    w->showEventLog();
    EXPECT_EQ(w->listModel()->rowCount(), 0);
    writeFile(dir_ + "/ZelanSys.log", lineBytes);
    w->showEventLog();
    EXPECT_EQ(w->listModel()->rowCount(), 1);
}

// The window manager may place the window partly off the screen after it is shown:
// it is moved back in once placed, whole and at its size.
TEST_F(LogViewerTest, AWindowPlacedPartlyOffTheScreenIsMovedIn) {
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const QRect free = w->screen()->availableGeometry();
    // The test needs a screen taller than the window's frame, else the window could never fit
    // inside it.
    ASSERT_GT(free.height(), w->frameGeometry().height()) << "a screen the window fits on";
    const QSize size = w->size();
    // Where a window manager put it below another program's window.
    w->move(free.left() + 2, free.bottom() - w->height() / 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return free.contains(w->frameGeometry()); }, 2000));
    EXPECT_EQ(w->size(), size);
    EXPECT_EQ(w->frameGeometry().left(), free.left() + 2) << "moved in no further than it takes";
}

} // namespace

// "Открыть журнал оповещения" only chooses: the viewer, which writes nothing, cannot
// delete or rename a run's result log from its file dialog.
TEST_F(LogViewerTest, TheJournalDialogIsReadOnly) {
    std::filesystem::create_directories(dir_ + "/Log");
    writeFile(dir_ + "/Log/run.log", "x");
    auto w = makeWindow();
    w->show();
    zelan::test::FileDialogProbe probe;
    w->BreportClick();
    // The probe must have seen the dialog shown in the Log folder, read-only with no changes
    // allowed, and the file must still exist afterwards.
    ASSERT_TRUE(probe.seen.shown);
    EXPECT_EQ(probe.seen.folder, dir_ + "/Log");
    EXPECT_TRUE(probe.seen.readOnly);
    EXPECT_FALSE(probe.seen.canChange);
    EXPECT_TRUE(probe.seen.baitKept);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/Log/run.log"));
}

// Tab from each window's first control goes through every control in reading order
// and comes round; Shift+Tab the same way back.
TEST_F(LogViewerTest, TabGoesInReadingOrderInEveryWindow) {
    // The event log is filled first so the list has a row to take part in the tab order.
    writeFile(dir_ + "/ZELANSys.log",
              formatEventLogLine(DateTime{2026, 3, 7, 9, 5, 2, 0}, 1, "admin", "Запуск"));
    auto w = makeWindow();
    w->LMDSpeedButton1Click();
    ASSERT_EQ(w->listModel()->rowCount(), 1);
    TLoginForm login;
    const std::vector<std::pair<const char*, QWidget*>> windows = {{"log list", w.get()},
                                                                   {"login", &login}};
    // The main window and a separate login form are each walked by expectTabInReadingOrder.
    for (const auto& [name, window] : windows) {
        SCOPED_TRACE(name);
        zelan::test::expectTabInReadingOrder(window);
    }
}
