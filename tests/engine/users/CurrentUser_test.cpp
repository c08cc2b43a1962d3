/*
 * Tests CheckUser and FillCurrentUser: a successful login copies the user's record into the
 * process-wide CurrentUser(), sets the name the event log records and logs the login, while each
 * refusal logs access denied and leaves the current user as it was. Rights bits become separate
 * flags, and the two 16-bit values widen without sign. The fixture points the program folder at a
 * fresh temporary folder, so the users file and the event log are created there. It resets the log
 * user name and CurrentUser() both before and after each test, because all three are global.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Cp1251.h"
#include "logs/EventLog.h"
#include "texts/LanguageTexts.h"
#include "users/CurrentUser.h"

using namespace zelan;
namespace fs = std::filesystem;

namespace {

// Builds a record with only name, password and rights set; every other field keeps the value of a
// default TUserRecord.
TUserRecord record(std::string name, std::string password, TUserRights r) {
    TUserRecord u;
    u.Name = std::move(name);
    u.Password = std::move(password);
    u.Rights = r;
    return u;
}

class CheckUserTest : public ::testing::Test {
protected:
    // The folder name holds the process id and the test name, so runs in parallel and tests within
    // one run never share a users file or a log.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("currentuser-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // usersFilePath() and the event log follow the program folder, so this sends both into the
        // test folder.
        setProgramDirectory(dir_.string());
        setLogUserName("");
        // CurrentUser() returns a reference to the global user, so assigning to it clears whatever
        // an earlier test logged in.
        CurrentUser() = TCurrentUser{};
        path_ = (dir_ / "ZELANUsers.dat").string();
    }
    // Restores the globals as well, so tests outside this fixture do not inherit this folder or a
    // logged-in user.
    void TearDown() override {
        setProgramDirectory("");
        setLogUserName("");
        CurrentUser() = TCurrentUser{};
        fs::remove_all(dir_);
    }
    // The administrator has to go in through createWithAdministrator, which makes the file; the
    // operator is then appended. ValueA 0xFFFF shows whether widening keeps 65535.
    void makeFile() {
        UsersFile f(path_);
        ASSERT_TRUE(f.createWithAdministrator(record("admin", "adm1n", rights::All)));
        TUserRecord op = record("оператор", "пароль", rights::NewUser);
        op.ValueA = 0xFFFF;
        op.ValueB = 2;
        ASSERT_TRUE(f.append(op));
    }
    // The event log in UTF-8.
    std::string log() {
        // The log file is written in CP1251; converting it lets the assertions search with the
        // UTF-8 literals in this source.
        std::ifstream in(dir_ / SysLogFileName(), std::ios::binary);
        return cp1251::toUtf8(std::string((std::istreambuf_iterator<char>(in)), {}));
    }

    fs::path dir_;
    std::string path_;
};

} // namespace

// Each rights bit sets exactly one flag and All sets all eight, except PasswordChange, which sets
// none. ValueA 0xFFFF must arrive as 65535 and not as -1.
TEST(FillCurrentUser, FlagsFollowTheirBitsAndValuesWidenWithoutSign) {
    struct Case {
        TUserRights rights;
        TCurrentUser expected;
    } cases[] = {
        {rights::Administrator, {"n", "p", 1, 0, 0, 0, 0, 0, 0, 0, 65535, 1}},
        {rights::PasswordChange, {"n", "p", 0, 0, 0, 0, 0, 0, 0, 0, 65535, 1}},
        {rights::InterfaceChange, {"n", "p", 0, 1, 0, 0, 0, 0, 0, 0, 65535, 1}},
        {rights::StartNotification, {"n", "p", 0, 0, 1, 0, 0, 0, 0, 0, 65535, 1}},
        {rights::BaseChange, {"n", "p", 0, 0, 0, 1, 0, 0, 0, 0, 65535, 1}},
        {rights::LineParamsChange, {"n", "p", 0, 0, 0, 0, 1, 0, 0, 0, 65535, 1}},
        {rights::GroupsChange, {"n", "p", 0, 0, 0, 0, 0, 1, 0, 0, 65535, 1}},
        {rights::NotifyParamsChange, {"n", "p", 0, 0, 0, 0, 0, 0, 1, 0, 65535, 1}},
        {rights::ReportViewing, {"n", "p", 0, 0, 0, 0, 0, 0, 0, 1, 65535, 1}},
        {rights::All, {"n", "p", 1, 1, 1, 1, 1, 1, 1, 1, 65535, 1}},
    };
    for (const auto& c : cases) {
        TUserRecord r = record("n", "p", c.rights);
        r.ValueA = 0xFFFF;
        r.ValueB = 1;
        TCurrentUser u;
        FillCurrentUser(r, u);
        EXPECT_EQ(u, c.expected) << "rights 0x" << std::hex << c.rights;
    }
}

TEST_F(CheckUserTest, SuccessFillsTheUserAndLogsAtLevelOne) {
    makeFile();
    auto r = CheckUser("оператор", "пароль", path_);
    EXPECT_TRUE(r.nameOK);
    EXPECT_TRUE(r.passwordOK);
    EXPECT_EQ(CurrentUser().Name, "оператор");
    EXPECT_EQ(CurrentUser().Extra1, 65535);
    EXPECT_EQ(CurrentUser().StartNotification, 1);
    EXPECT_EQ(CurrentUser().Admin, 0);
    EXPECT_EQ(logUserName(), "оператор");
    const std::string text = log();
    // The entry holds the user's name after the numbers; the password must not appear anywhere in
    // the log.
    EXPECT_NE(text.find(std::string(" 2 1 оператор")), std::string::npos) << text;
    EXPECT_NE(text.find(kLoginLogText), std::string::npos) << text;
    EXPECT_EQ(text.find("пароль"), std::string::npos) << "no password in the log";
}

// An administrator logs in first, so the test can show that later refusals keep that login. Names
// are compared with case, so "ADMIN" is an unknown name.
TEST_F(CheckUserTest, RefusalsKeepTheUserAndLogAtLevelTwo) {
    makeFile();
    ASSERT_TRUE(CheckUser("admin", "adm1n", path_).passwordOK);
    const TCurrentUser before = CurrentUser();
    struct Case {
        const char* name;
        std::string typedName, typedPassword;
        bool nameOK;
    } cases[] = {
        {"wrong password", "admin", "wrong", true},
        {"unknown name", "nobody", "adm1n", false},
        {"name in another case", "ADMIN", "adm1n", false},
    };
    for (const auto& c : cases) {
        auto r = CheckUser(c.typedName, c.typedPassword, path_);
        EXPECT_EQ(r.nameOK, c.nameOK) << c.name;
        EXPECT_FALSE(r.passwordOK) << c.name;
        EXPECT_EQ(CurrentUser(), before) << c.name;
        EXPECT_EQ(logUserName(), "admin") << c.name;
    }
    const std::string text = log();
    // In a refusal entry the name fills a 20-byte field: "admin" is 5 bytes, followed by 15 zero
    // bytes, then the access-denied text.
    const std::string denied =
        " 2 2 admin" + std::string(15, '\0') + " " + texts().zelan.textAccessDenied;
    std::size_t count = 0;
    for (auto at = text.find(denied); at != std::string::npos; at = text.find(denied, at + 1))
        ++count;
    // One refusal entry for each of the three cases. The earlier successful login does not match,
    // because its entry differs.
    EXPECT_EQ(count, 3u) << text;
    EXPECT_EQ(text.find("wrong"), std::string::npos) << "no typed password in the log";
}

// With no users file, even an empty password for "admin" is refused: the result reports a missing
// file and no known name, CurrentUser() stays empty, and access denied is still logged.
TEST_F(CheckUserTest, MissingFileRefusesEveryoneWithoutABuiltInPassword) {
    auto r = CheckUser("admin", "", path_);
    EXPECT_EQ(r.file, UsersFile::Check::File::Missing);
    EXPECT_FALSE(r.nameOK);
    EXPECT_EQ(CurrentUser(), TCurrentUser{});
    EXPECT_NE(log().find(texts().zelan.textAccessDenied), std::string::npos);
}

TEST_F(CheckUserTest, UsersFileFollowsTheProgramFolder) {
    // The users file name is built from the product name that UsersFile::fileName takes.
    EXPECT_EQ(fs::path(usersFilePath()), dir_ / "ZELANUsers.dat");
}
