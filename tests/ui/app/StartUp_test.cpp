/*
 * Tests the program's start-up: how a scheme name is taken from the arguments, how trailing
 * delimiters are stripped from registry values, and what TStartUp::Start does from many starting
 * states. The StartUpTest fixture gives each test a scratch folder with "exe" and "prog"
 * subfolders, a registry file named through ZELAN_REGISTRY, and its own runtime folder. Its
 * start() helper feeds Start scripted dialogs and a queue of typed logins. Tests then check the
 * result, the folders and files made, the dialogs shown, the event log and the main window. Two
 * tests run their checks inside an EXPECT_EXIT child and report back only through the exit status.
 */
#include "EmptyPassPhrase.h"
#include "StrangerRecord.h"
#include "UiTestSupport.h"
#include "WaveBytes.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "common/RPDialog.h"

#include <Cp1251.h>
#include <IniFile.h>
#include <InstanceLock.h>
#include <Paths.h>
#include <Registry.h>
#include <logs/EventLog.h>
#include <settings/NotifyScheme.h>
#include <settings/Settings.h>
#include <subscribers/ConfirmMethodManager.h>
#include <subscribers/UserList.h>
#include <texts/LineState.h>
#include <users/CurrentUser.h>
#include <users/UsersFile.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

using namespace zelan;
using zelan::test::DialogScript;
namespace fs = std::filesystem;

namespace {

// Registers the Qt test environment with gtest, which takes ownership of the pointer; the variable
// exists only so the call runs during static initialisation.
[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

// The name is the last argument minus its first character, capped at 255 characters: "/" followed
// by 300 'z' yields 255 'z'. No arguments, or an empty last argument, both give an empty name.
TEST(SchemeName, TheLastArgumentWithoutItsFirstCharacter) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, ""},
        {{"x1", "/demo"}, "demo"},
        {{"/Утро"}, "Утро"},
        {{"/a", ""}, ""},
        {{"/" + std::string(300, 'z')}, std::string(255, 'z')},
    };
    // The failure message shows the last argument, or "none" when there are no arguments.
    for (const auto& [args, name] : cases)
        EXPECT_EQ(SchemeNameFromArgs(args), name) << (args.empty() ? "none" : args.back());
}

// Both delimiter kinds are removed, and runs of them too: "/opt/rep//" becomes "/opt/rep". An
// empty value stays empty.
TEST(RegistryValue, TrailingDelimitersGo) {
    EXPECT_EQ(StripTrailingDelimiter("C:\\Rep\\"), "C:\\Rep");
    EXPECT_EQ(StripTrailingDelimiter("/opt/rep//"), "/opt/rep");
    EXPECT_EQ(StripTrailingDelimiter(""), "");
}

// Each test gets a fresh scratch folder. The registry and the single-instance lock both point into
// it, so tests running side by side never share either.
class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zelan::test::scratchDir("zelan_su_");
        exe_ = dir_ / "exe";
        prog_ = dir_ / "prog";
        fs::create_directories(exe_);
        fs::create_directories(prog_);
        registry_ = (dir_ / "registry.ini").string();
        ::setenv("ZELAN_REGISTRY", registry_.c_str(), 1);
        // The single-instance lock of this test only: tests run side by side.
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        // Resets the global current user, so a login from an earlier test cannot satisfy this
        // one's checks.
        CurrentUser() = {};
        setSysLogFileName("ZelanSys.log");
    }
    void TearDown() override {
        // The started program is destroyed before its folders are removed beneath it.
        startUp_.reset();
        fs::remove_all(dir_);
    }

    void pointRegistryAt(const fs::path& programDir) {
        Registry reg(registry_);
        // The value is written with a trailing "/", so every start from it also exercises the
        // stripping of the delimiter.
        reg.writeString("SOFTWARE\\ZELAN", "ProgrammDirectory", programDir.string() + "/");
    }
    void addUser(const std::string& name, const std::string& password, TUserRights rights) {
        UsersFile f(UsersFile::pathIn(prog_.string(), "ZELAN"));
        TUserRecord r;
        r.Name = name;
        r.Password = password;
        r.Rights = rights;
        // The first user creates the users file as its administrator, and later users are
        // appended. ASSERT inside this void helper ends only the helper; the test goes on and
        // fails later on its own checks.
        ASSERT_TRUE(f.exists() ? f.append(r) : f.createWithAdministrator(r)) << f.error();
    }
    void autoLogin(const std::string& name) {
        // Writes the AutoLogin name into the INI of prog_, not of exe_, so it only takes effect
        // once the registry points at prog_.
        IniFile((prog_ / "ZELAN.ini").string()).writeString("DEVELOPER", "AutoLogin", name);
    }
    TStartUp::Result start(std::vector<std::string> args = {}) {
        TStartUpOptions o;
        o.ExeDir = exe_.string();
        o.Args = std::move(args);
        o.ShowSplash = true;
        // The line driver is not initialised, so a scheme run started from here finds no working
        // lines.
        o.Window.InitDriver = false;
        o.MessageDialog = dlg_.fn();
        o.Window.MessageDialog = dlg_.fn();
        // Each call counts itself and pops the front name/password pair. With
        // {{"admin","wrong"},{"admin","secret"}} the window is shown twice. An empty queue returns
        // false, which the tests see as a Cancelled start.
        o.ShowLogin = [this] {
            ++logins_;
            if (typed_.empty())
                return false;
            Login().TypedName = typed_.front().first;
            Login().TypedPassword = typed_.front().second;
            typed_.erase(typed_.begin());
            return true;
        };
        // The new TStartUp is built before the old one is released. For that reason the looping
        // tests reset startUp_ themselves before calling start again.
        startUp_ = std::make_unique<TStartUp>();
        return startUp_->Start(o);
    }

    // The message of the missing users file.
    std::string usersFileMessage() const {
        for (const auto& shown : dlg_.shown)
            if (shown.text.find("ZELANUsers.dat") != std::string::npos)
                return shown.text;
        // ADD_FAILURE does not stop the test; the empty text returned makes the caller's find
        // checks fail as well.
        ADD_FAILURE() << "no message on the users file";
        return {};
    }

    fs::path dir_, exe_, prog_;
    std::string registry_;
    DialogScript dlg_;
    // Counts ShowLogin calls; tests that start several times reset it between starts.
    int logins_ = 0;
    // A queue of name/password pairs consumed front first by ShowLogin.
    std::vector<std::pair<std::string, std::string>> typed_;
    std::unique_ptr<TStartUp> startUp_;
};

TEST_F(StartUpTest, FromAnEmptyProgramFolder) {
    // No registry key, no branding, no users file: the folders and the table are
    // made, the start is logged, and the login can only be cancelled.
    const auto r = start();
    // typed_ is empty, so the one login window that opens is cancelled.
    EXPECT_EQ(r, TStartUp::Result::Cancelled);
    EXPECT_TRUE(Registry(registry_).keyExists("SOFTWARE\\ZELAN"));
    EXPECT_EQ(startUp_->Folders().ProgramDirectory, exe_.string());
    for (const char* sub : {"Reports", "Groups", "Messages/Wav", "Messages/Txt", "NotifyScheme"})
        EXPECT_TRUE(fs::is_directory(exe_ / sub)) << sub;
    EXPECT_EQ(MainSettings().FileName(), (exe_ / "ZELAN.ini").string());
    EXPECT_TRUE(fs::exists(exe_ / "Users.dbf"));
    // The log is written in CP1251, so the expected text is converted before it is searched for.
    const auto log = paths::readFile((exe_ / "ZelanSys.log").string()).value_or("");
    EXPECT_NE(log.find(cp1251::fromUtf8("Запуск программы")), std::string::npos);
    // Exactly one login window was shown.
    EXPECT_EQ(logins_, 1);
}

// An installed program: its folder is not the user's to write and no program folder
// is set. The user's data folder is made and used, and the missing users file's
// message says which folder that is and what sets it.
TEST_F(StartUpTest, WithoutAWritableExecutablesFolderTheUsersDataFolderIsUsed) {
    const fs::path data = dir_ / "data";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    // This folder does not exist and is never created, so the start cannot use it and must fall
    // back to XDG_DATA_HOME/zelan.
    exe_ = dir_ / "usr-lib-zelan"; // not there: nothing can be written into it
    fs::remove_all(exe_);
    typed_ = {{"admin", "x"}};
    EXPECT_EQ(start(), TStartUp::Result::Cancelled);
    ::unsetenv("XDG_DATA_HOME");
    const fs::path own = data / "zelan";
    EXPECT_EQ(startUp_->Folders().ProgramDirectory, own.string());
    EXPECT_TRUE(startUp_->Folders().PerUserDefault);
    // The per-user folder is made readable, writable and searchable by its owner only (owner_all
    // and no other bits).
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const char* sub : {"Reports", "Groups", "Messages/Wav", "Messages/Txt", "NotifyScheme"})
        EXPECT_TRUE(fs::is_directory(own / sub)) << sub;
    EXPECT_EQ(MainSettings().FileName(), (own / "ZELAN.ini").string());
    EXPECT_TRUE(fs::exists(own / "Users.dbf"));
    EXPECT_FALSE(fs::exists(exe_));
    const std::string text = usersFileMessage();
    EXPECT_NE(text.find((own / "ZELANUsers.dat").string()), std::string::npos) << text;
    EXPECT_NE(text.find("используется папка " + own.string()), std::string::npos) << text;
    EXPECT_NE(text.find("\"ProgrammDirectory\" раздела [SOFTWARE\\ZELAN] в файле " + registry_),
              std::string::npos)
        << text;
    // No program folder was set here, so the message must not claim that one cannot be written.
    EXPECT_EQ(text.find("недоступна для записи"), std::string::npos) << text;
}

// A program folder set to where nothing can be written is named with its setting.
TEST_F(StartUpTest, AProgramFolderThatCannotBeWrittenIsNamedWithItsSetting) {
    // A regular file used as a parent makes dir_/file/prog impossible to create.
    std::ofstream((dir_ / "file").string()) << "x";
    const fs::path blocked = dir_ / "file" / "prog";
    pointRegistryAt(blocked);
    typed_ = {{"admin", "x"}};
    EXPECT_EQ(start(), TStartUp::Result::Cancelled);
    // The folder came from a setting, so this is not the per-user default even though nothing
    // could be written.
    EXPECT_FALSE(startUp_->Folders().PerUserDefault);
    const std::string text = usersFileMessage();
    EXPECT_NE(text.find("Папка программы: " + blocked.string()), std::string::npos) << text;
    EXPECT_NE(text.find("Папка " + blocked.string() + " недоступна для записи"), std::string::npos)
        << text;
    EXPECT_NE(text.find("в файле " + registry_), std::string::npos) << text;
}

TEST_F(StartUpTest, RegistryFoldersLoseTheirTrailingDelimiter) {
    // Only ReportsDirectory is set, with a trailing "/"; GroupDirectory checks that unset folders
    // still default under the program folder.
    pointRegistryAt(prog_);
    Registry(registry_).writeString("SOFTWARE\\ZELAN", "ReportsDirectory",
                                    (dir_ / "rep").string() + "/");
    start();
    EXPECT_EQ(startUp_->Folders().ProgramDirectory, prog_.string());
    EXPECT_EQ(startUp_->Folders().Folders.ReportsDirectory, (dir_ / "rep").string());
    EXPECT_EQ(startUp_->Folders().Folders.GroupDirectory, (prog_ / "Groups").string());
    EXPECT_TRUE(fs::is_directory(dir_ / "rep"));
    // The global ProgramDirectory() agrees with what the start object reports.
    EXPECT_EQ(ProgramDirectory(), prog_.string());
}

TEST_F(StartUpTest, ACrashedSavesLeftoversGoAtTheNextStart) {
    // The child exits at once and is reaped, so its pid names a process that no longer runs.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0); // a writer that no longer runs
    const std::string dead = std::to_string(child);
    pointRegistryAt(prog_);
    fs::create_directories(prog_ / "Reports");
    // Both leftovers follow the same pattern, a dot, a file name, the dead pid, a random part and
    // ".tmp", one in the program folder and one in a subfolder. The start removes both.
    const std::vector<fs::path> left = {prog_ / (".ZELAN.ini." + dead + ".a1B2c3.tmp"),
                                        prog_ / "Reports" / (".r.xlsx." + dead + ".Zz9Yy8.tmp")};
    for (const auto& f : left)
        std::ofstream(f) << "partial";
    // A ".tmp" file that does not follow that pattern must survive the start.
    const fs::path kept = prog_ / "notes.tmp";
    std::ofstream(kept) << "not ours";
    start();
    for (const auto& f : left)
        EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_TRUE(fs::exists(kept));
}

TEST_F(StartUpTest, AutoLoginOfAUserWithoutPasswordNeverShowsTheWindow) {
    pointRegistryAt(prog_);
    addUser("admin", "", rights::All);
    autoLogin("admin");
    ASSERT_EQ(start(), TStartUp::Result::Run);
    // With an empty password the AutoLogin user gets in without any login window being shown.
    EXPECT_EQ(logins_, 0);
    EXPECT_EQ(CurrentUser().Name, "admin");
    ASSERT_NE(startUp_->MainWindow(), nullptr);
    EXPECT_TRUE(startUp_->MainWindow()->isVisible());
    // bNew is shown for a user holding every right.
    EXPECT_FALSE(startUp_->MainWindow()->bNew->isHidden());
}

// After the login the focus is on the group filter, and it shows: the window is
// marked as moved by keys (what makes the style draw the focus frame), once active.
TEST_F(StartUpTest, AfterTheLoginTheFocusIsMarked) {
    pointRegistryAt(prog_);
    addUser("admin", "", rights::All);
    autoLogin("admin");
    ASSERT_EQ(start(), TStartUp::Result::Run);
    TForm1* form = startUp_->MainWindow();
    // The focus frame is only marked once the window is active, so the window is activated and
    // waited for first.
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    // The attribute may be set after the window has been shown, so it is polled rather than
    // checked once.
    EXPECT_TRUE(zelan::test::waitFor(
        [&] { return form->testAttribute(Qt::WA_KeyboardFocusChange); }, 5000));
    EXPECT_TRUE(form->GroupFilter->hasFocus());
}

TEST_F(StartUpTest, RefusedAutoLoginFallsBackToTheLoginWindow) {
    pointRegistryAt(prog_);
    addUser("admin", "secret", rights::All);
    // An unknown AutoLogin name and a wrong AutoLogin password each show their own refusal text,
    // then fall back to one login window where the correct password succeeds.
    const std::pair<const char*, const char*> cases[] = {
        {"nobody", "Указанный пользователь не найден!\nВ доступе отказано!"},
        {"admin", "Неверный пароль!\nВ доступе отказано!"},
    };
    for (const auto& [name, text] : cases) {
        autoLogin(name);
        // Dialogs, login count and typed queue are reset for each case so the second case cannot
        // pass on the first case's leftovers.
        dlg_.shown.clear();
        logins_ = 0;
        typed_ = {{"admin", "secret"}};
        ASSERT_EQ(start(), TStartUp::Result::Run) << name;
        EXPECT_EQ(logins_, 1) << name;
        EXPECT_TRUE(dlg_.saw(text)) << name;
        EXPECT_EQ(CurrentUser().Name, "admin");
        startUp_.reset();
    }
}

TEST_F(StartUpTest, LoginWindowRepeatsUntilTheRightPassword) {
    pointRegistryAt(prog_);
    addUser("admin", "secret", rights::All);
    // The first pair is refused and the window opens again; the second pair is accepted. That
    // gives two windows and one refusal.
    typed_ = {{"admin", "wrong"}, {"admin", "secret"}};
    ASSERT_EQ(start(), TStartUp::Result::Run);
    EXPECT_EQ(logins_, 2);
    EXPECT_EQ(startUp_->Refusals(), 1);
}

// One record of another pass phrase among good ones: nobody logs in as the user it was
// written for, the others do, and the event log says how many such records there are.
TEST_F(StartUpTest, ARecordOfAnotherPassPhraseIsNoLoginAndIsCountedInTheLog) {
    pointRegistryAt(prog_);
    addUser("admin", "secret", rights::All);
    TUserRecord eve;
    eve.Name = "eve";
    eve.Password = "e";
    eve.Rights = rights::All;
    // Appends, in binary mode, one record encrypted with another pass phrase behind the good admin
    // record.
    std::ofstream(UsersFile::pathIn(prog_.string(), "ZELAN"), std::ios::binary | std::ios::app)
        << zelan::test::recordOfAnotherPhrase(eve);
    // Logging in as eve is refused like a wrong password; admin then gets in. The log reports one
    // unreadable record.
    typed_ = {{"eve", "e"}, {"admin", "secret"}};
    ASSERT_EQ(start(), TStartUp::Result::Run);
    EXPECT_EQ(startUp_->Refusals(), 1);
    EXPECT_EQ(CurrentUser().Name, "admin");
    const auto log = paths::readFile((prog_ / "ZelanSys.log").string()).value_or("");
    EXPECT_NE(log.find(cp1251::fromUtf8("Нечитаемых записей в файле пользователей: 1")),
              std::string::npos)
        << cp1251::toUtf8(log);
}

TEST_F(StartUpTest, ASecondCopyOnlyWarns) {
    // The lock is taken in the same runtime folder that SetUp set, so the start sees another copy
    // and returns AlreadyRunning without building a window.
    InstanceLock first(kInstanceName);
    ASSERT_TRUE(first.acquired());
    EXPECT_EQ(start(), TStartUp::Result::AlreadyRunning);
    EXPECT_TRUE(dlg_.saw("Программа оповещения уже запущена"));
    EXPECT_EQ(startUp_->MainWindow(), nullptr);
}

TEST_F(StartUpTest, ASecondCopyOnTheSameProgramFolderOnlyWarns) {
    pointRegistryAt(prog_);
    addUser("admin", "", rights::All);
    autoLogin("admin");
    // Another session's copy: its own runtime folder, the same program folder.
    InstanceLock other(InstanceLock::InFolder{prog_.string()});
    ASSERT_TRUE(other.acquired());
    EXPECT_EQ(start(), TStartUp::Result::AlreadyRunning);
    EXPECT_TRUE(dlg_.saw("Программа оповещения уже запущена"));
    EXPECT_EQ(startUp_->MainWindow(), nullptr);
}

// Every case still returns Run with a window, but the scheme does not run. Names escaping the
// scheme folder or missing are "not found". A viewer without the right is refused. An admin with a
// valid scheme gets as far as the lines, which start() leaves uninitialised.
TEST_F(StartUpTest, SchemeNamesAreCheckedBeforeARun) {
    pointRegistryAt(prog_);
    addUser("admin", "", rights::All);
    addUser("viewer", "", rights::ReportViewing);
    fs::create_directories(prog_ / "NotifyScheme");
    std::ofstream(prog_ / "msg.wav") << zelan::testing::minimalWave(1, 1, 16000, 16);
    TNotifyScheme scheme;
    scheme.WaveFile = (prog_ / "msg.wav").string();
    scheme.Attempts = 2;
    ASSERT_EQ(scheme.Save((prog_ / "NotifyScheme" / "Утро.sch").string()), TSchemeError::None);

    struct Case {
        const char* user;
        const char* arg;
        const char* text;
    };
    const Case cases[] = {
        {"admin", "/../x", "Схема оповещения\n\"../x\"\nне найдена!"},
        {"admin", "/Вечер", "Схема оповещения\n\"Вечер\"\nне найдена!"},
        {"viewer", "/Утро", "В доступе отказано!"},
        {"admin", "/Утро", "Не обнаружено ни одной рабочей линии на плате"},
    };
    // A refused start is in the event log as the login's refusals are: level 2.
    auto refusals = [this] {
        const auto log = paths::readFile((prog_ / "ZelanSys.log").string()).value_or("");
        const std::string refused = " 2 viewer" + std::string(14, '\0') + " " +
                                    cp1251::fromUtf8("В доступе отказано") + "\r";
        int n = 0;
        for (auto at = log.find(refused); at != std::string::npos; at = log.find(refused, at + 1))
            ++n;
        return n;
    };
    for (const auto& c : cases) {
        autoLogin(c.user);
        dlg_.shown.clear();
        // Taking the count before each start isolates this case's entries from those written by
        // earlier cases.
        const int refusedBefore = refusals();
        ASSERT_EQ(start({c.arg}), TStartUp::Result::Run) << c.arg;
        EXPECT_TRUE(dlg_.saw(c.text)) << c.user << " " << c.arg;
        EXPECT_FALSE(startUp_->MainWindow()->Run()->IsRunning());
        // Only the viewer's refused start adds exactly one refusal entry to the log.
        EXPECT_EQ(refusals() - refusedBefore, std::string(c.user) == "viewer" ? 1 : 0)
            << c.user << " " << c.arg;
        startUp_.reset();
    }
}

TEST_F(StartUpTest, ASchemeRunsWithTheStartRightAndLines) {
    pointRegistryAt(prog_);
    addUser("admin", "", rights::All);
    autoLogin("admin");
    {
        // The list is closed at the end of this block, before the start reads Users.dbf.
        TUserList list((prog_ / "Users.dbf").string());
        TUserListItem it;
        it.ID = 2;
        it.FIO = "А";
        it.TLF = "101";
        list.AddItem(it);
    }
    fs::create_directories(prog_ / "Groups");
    std::ofstream(prog_ / "Groups" / "g.lst") << "2\r\n";
    std::ofstream(prog_ / "Confirm.dat") << "prompt";
    std::ofstream(prog_ / "msg.wav") << zelan::testing::minimalWave(1, 1, 16000, 16);
    // The simulator settings file sits beside the program data; TimeScale is set to 0.001.
    std::ofstream(prog_ / "zelansim.ini") << "[Simulator]\nTimeScale=0.001\n";
    fs::create_directories(prog_ / "NotifyScheme");
    TNotifyScheme scheme;
    scheme.WaveFile = (prog_ / "msg.wav").string();
    scheme.Attempts = 2;
    scheme.Groups = {"g"};
    ASSERT_EQ(scheme.Save((prog_ / "NotifyScheme" / "Утро.sch").string()), TSchemeError::None);

    // These options differ from start(): InitDriver keeps its default, there is no ShowLogin
    // (AutoLogin covers it), and the state poll is every 5.
    TStartUpOptions o;
    o.ExeDir = exe_.string();
    o.Args = {"/Утро"};
    o.MessageDialog = dlg_.fn();
    o.Window.MessageDialog = dlg_.fn();
    o.Window.StatePollMs = 5;
    startUp_ = std::make_unique<TStartUp>();
    ASSERT_EQ(startUp_->Start(o), TStartUp::Result::Run);
    TForm1* form = startUp_->MainWindow();
    // On failure the first dialog shown is printed, since it usually says why the run did not
    // start.
    EXPECT_TRUE(form->Run()->IsRunning()) << (dlg_.shown.empty() ? "" : dlg_.shown[0].text);
    // Subscriber 2, listed in group g and named by the scheme, is the one marked for the run.
    EXPECT_EQ(form->MarkedIds(), std::vector<int>{2});
    // Polls until the run reports that notification is over.
    EXPECT_TRUE(zelan::test::waitFor([&] { return dlg_.saw("Оповещение закончено!"); }));
}

// A program folder copied from the Windows installation as it stands: names in other
// letter cases, a CRLF CP1251 INI, Windows paths in a REGEDIT4 export and in a scheme.
TEST_F(StartUpTest, AWindowsProgramFolderWorksAsItStands) {
    const fs::path prog = dir_ / "site" / "ZELAN";
    for (const char* folder : {"notifyscheme", "GROUPS", "MESSAGES/WAV", "LOG", "reports"})
        fs::create_directories(prog / folder);
    // prog_ is reassigned so that addUser writes its users file into the Windows-style folder.
    prog_ = prog;
    addUser("admin", "", rights::All);
    const std::string regFile = (dir_ / "zelan.reg").string();
    // A CP1251, CRLF REGEDIT4 export. ReportsDirectory and NotifySchemeDirectory hold Windows
    // paths, which the start must map onto the folders that exist under the program folder,
    // whatever their letter case.
    const std::string reg = cp1251::fromUtf8(
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZELAN]\r\n"
        "\"ProgrammDirectory\"=\"" +
        prog.string() +
        "\"\r\n"
        "\"ReportsDirectory\"=\"D:\\\\ZELAN\\\\Reports\\\\\"\r\n"
        "\"NotifySchemeDirectory\"=\"C:\\\\Program Files\\\\ZELAN\\\\NotifyScheme\"\r\n");
    std::ofstream(regFile, std::ios::binary) << reg;
    ::setenv("ZELAN_REGISTRY", regFile.c_str(), 1);
    const std::string ini = cp1251::fromUtf8(
        "[ID_SETTINGS]\r\nSID_MAIN_MAX_CALLS_COUNT=3\r\n[DEVELOPER]\r\nAutoLogin=admin\r\n"
        "; Настройки площадки\r\n");
    // The INI name differs in case from ZELAN.ini; it holds a comment line and AutoLogin, so no
    // login window is needed.
    std::ofstream(prog / "zelan.INI", std::ios::binary) << ini;
    std::ofstream(prog / "ZelanSys.log", std::ios::binary) << "old line\r";
    {
        TUserList list((prog / "USERS.DBF").string());
        TUserListItem it;
        it.ID = 2;
        it.FIO = "А";
        it.TLF = "101";
        list.AddItem(it);
    }
    std::ofstream(prog / "GROUPS" / "g.lst") << "2\r\n";
    std::ofstream(prog / "MESSAGES" / "WAV" / "Учебная тревога.wav")
        << zelan::testing::minimalWave(1, 1, 16000, 16);
    TNotifyScheme scheme;
    // A Windows path to the wave; it must resolve to MESSAGES/WAV in the copied folder.
    scheme.WaveFile = "C:\\Program Files\\ZELAN\\Messages\\Wav\\Учебная тревога.wav";
    scheme.Attempts = 3;
    scheme.Groups = {"g"};
    ASSERT_EQ(scheme.Save((prog / "notifyscheme" / "Учебная.SCH").string()), TSchemeError::None);
    // Relative names are sorted so that set_difference, which needs sorted input, can list what
    // the start added.
    const auto entriesBefore = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(prog))
            names.push_back(e.path().lexically_relative(prog).string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = entriesBefore();

    ASSERT_EQ(start({"/Учебная"}), TStartUp::Result::Run);
    const TStartFolders& f = startUp_->Folders();
    EXPECT_EQ(f.IniFileName, (prog / "zelan.INI").string());
    EXPECT_EQ(f.Folders.ReportsDirectory, (prog / "reports").string());
    EXPECT_EQ(f.Folders.NotifySchemeDirectory, (prog / "notifyscheme").string());
    EXPECT_EQ(f.Folders.GroupDirectory, (prog / "GROUPS").string());
    EXPECT_EQ(f.Folders.WavMessageDirectory, (prog / "MESSAGES" / "WAV").string());
    EXPECT_TRUE(f.Refused.empty());
    EXPECT_EQ(logins_, 0) << "the site's AutoLogin";
    // The scheme and its wave were found: the run went as far as the lines.
    EXPECT_FALSE(dlg_.saw("не найден")) << dlg_.shown.front().text;
    EXPECT_TRUE(dlg_.saw("Не обнаружено ни одной рабочей линии на плате"));
    EXPECT_EQ(startUp_->MainWindow()->MarkedIds(), std::vector<int>{2}) << "the scheme's group";
    startUp_.reset();

    // Nothing was made beside what the site brought but the missing "Messages/Txt", the
    // folder's lock and the new lines of the event log it already had.
    auto after = entriesBefore();
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    // Only the missing "Messages/Txt" (made inside the existing MESSAGES folder) and the program
    // folder's lock are new.
    EXPECT_EQ(added, (std::vector<std::string>{"MESSAGES/Txt", "zelan.lock"}));
    const std::string log = paths::readFile((prog / "ZelanSys.log").string()).value_or("");
    // The existing log is appended to, not replaced.
    EXPECT_TRUE(log.starts_with("old line\r")) << log;
    EXPECT_NE(log.find(cp1251::fromUtf8("Запуск программы")), std::string::npos);
    // Written back under its own name, CRLF and CP1251 kept.
    const std::string iniAfter = paths::readFile((prog / "zelan.INI").string()).value_or("");
    EXPECT_NE(iniAfter.find("SID_MAIN_MAX_CALLS_COUNT=3\r\n"), std::string::npos) << iniAfter;
    EXPECT_NE(iniAfter.find(cp1251::fromUtf8("; Настройки площадки\r\n")), std::string::npos);
    // The registry export is only read; its bytes are unchanged after the run.
    EXPECT_EQ(paths::readFile(regFile).value_or(""), reg) << "the export is never written";
}

// The Windows installation's own folder as "ProgrammDirectory": told, with where it is
// set, and nothing made of it; the program keeps to its default folder.
TEST_F(StartUpTest, AWindowsProgramFolderValueIsToldAndNothingIsMadeOfIt) {
    const std::string cwd = fs::current_path().string();
    fs::current_path(dir_);
    Registry(registry_).writeString("SOFTWARE\\ZELAN", "ProgrammDirectory",
                                    "C:\\Program Files\\ZELAN");
    Registry(registry_).writeString("SOFTWARE\\ZELAN", "ReportsDirectory", "D:\\Отчёты\\");
    // ReadStartFolders is called directly, without a full start. The Windows ProgrammDirectory is
    // refused and the executables folder is kept.
    const TStartFolders f = ReadStartFolders("ZELAN", exe_.string());
    fs::current_path(cwd);
    EXPECT_EQ(f.ProgramDirectory, exe_.string());
    EXPECT_EQ(f.Folders.ReportsDirectory, (exe_ / "Reports").string());
    // One refusal for each Windows value. The first names the value and the registry file; the
    // second quotes ReportsDirectory without its trailing backslash.
    ASSERT_EQ(f.Refused.size(), 2u);
    EXPECT_NE(f.Refused[0].find("\"C:\\Program Files\\ZELAN\""), std::string::npos);
    EXPECT_NE(f.Refused[0].find(registry_), std::string::npos);
    EXPECT_NE(f.Refused[1].find("\"ReportsDirectory\" = \"D:\\Отчёты\""), std::string::npos)
        << f.Refused[1];
    // No entry whose name contains ':' was made.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(':'), std::string::npos) << e.path();
}

} // namespace

// A language file's texts reach the tables the engine keeps apart from them.
TEST(LoadedTexts, ReachTheLineStateNamesAndConfirmationTexts) {
    LanguageTexts t;
    t.logViewer.textBusy = "Busy";
    t.advancedParam.textDroppedPhone = "Hung up";
    t.zelan.textOr = "or";
    t.zelan.textByDefault = "default";
    // Loaded texts are copied into the line-state and confirmation tables. Type 3 combines two
    // texts with textOr, giving "DTMF or Hung up", and type 0 shows textByDefault in angle
    // brackets.
    ApplyLoadedTexts(t);
    EXPECT_EQ(lineStateName(9), "Busy");
    EXPECT_EQ(ConfirmMethodManager().ConfirmTypeText(2), "Hung up");
    EXPECT_EQ(ConfirmMethodManager().ConfirmTypeText(3), "DTMF or Hung up");
    EXPECT_EQ(ConfirmMethodManager().ConfirmTypeText(0), "<default>");
    // Applying default texts brings back the built-in Russian names, leaving the shared tables as
    // other tests expect.
    ApplyLoadedTexts(LanguageTexts());
    EXPECT_EQ(lineStateName(9), "Занято");
    EXPECT_EQ(ConfirmMethodManager().ConfirmTypeText(2), "Положенная трубка");
}

TEST_F(StartUpTest, WithoutTheCipherKeyTheErrorIsShownAndTheProgramEnds) {
    zelan::test::EmptyPassPhrase phrase;
    // Uses its own dialog script and its own TStartUp rather than the fixture's helper. The start
    // must fail on the cipher with exactly one error naming ZELAN_UTIL_PASSPHRASE, before any
    // login or window.
    const auto endsBeforeTheLogin = [this] {
        DialogScript dlg;
        bool loginShown = false;
        TStartUpOptions o;
        o.ExeDir = exe_.string();
        o.ShowSplash = false;
        o.MessageDialog = dlg.fn();
        o.ShowLogin = [&] {
            loginShown = true;
            return false;
        };
        TStartUp s;
        return s.Start(o) == TStartUp::Result::CipherFailed && !loginShown && !s.MainWindow() &&
               dlg.shown.size() == 1 && dlg.shown[0].kind == RPD_ERROR &&
               dlg.saw("ZELAN_UTIL_PASSPHRASE");
    };
    // The verdict leaves the child only through its exit status, 0 when every check holds.
    // std::_Exit skips destructors and atexit handlers on the way out.
    EXPECT_EXIT(std::_Exit(endsBeforeTheLogin() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// A users file written with another pass phrase: the program says the file cannot be
// read with this phrase and where it is set, and ends (status 1) before the login.
TEST_F(StartUpTest, AUsersFileOfAnotherPassPhraseEndsTheProgram) {
    pointRegistryAt(prog_);
    addUser("admin", "pw", rights::All);
    // The users file is made unreadable with the current phrase after admin was added to it.
    zelan::test::WrongPassPhrase phrase(UsersFile::pathIn(prog_.string(), "ZELAN"));
    const auto endsBeforeTheLogin = [this] {
        // Uses the fixture's start(). logins_ staying 0 shows the program ended before the login
        // window.
        const auto r = start();
        return r == TStartUp::Result::CipherFailed && logins_ == 0 && !startUp_->MainWindow() &&
               dlg_.shown.size() == 1 && dlg_.shown[0].kind == RPD_ERROR &&
               dlg_.saw("другой фразой") && dlg_.saw("ZELAN_UTIL_PASSPHRASE");
    };
    EXPECT_EXIT(std::_Exit(endsBeforeTheLogin() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
