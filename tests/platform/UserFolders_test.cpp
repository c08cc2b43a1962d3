/*
 * These tests check the userfolders functions. configFolder and dataFolder come from the XDG
 * variables, falling back to HOME and then to the account's home. makeFolder creates every missing
 * parent with the given mode. defaultProgramFolder picks the executable's folder when writable
 * reports that it can be written and it is not an installation folder; otherwise it picks the
 * per-user data folder. installationFolder compares a folder with a list of installation paths,
 * and a trailing slash or a link to the same folder still matches. The fixture gives each test its
 * own folder and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "UserFolders.h"

using namespace zelan;
namespace fs = std::filesystem;

namespace {

class UserFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so each test gets a folder no other test uses.
        char tmpl[] = "/tmp/zelan_userfolders_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // The owner's rights are added back to the test folder first so remove_all can delete what
        // is inside it.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(UserFoldersTest, BaseFoldersFollowTheFreedesktopVariables) {
    // This is the home folder expected once HOME is unset.
    const std::string accountHome = ::getpwuid(::getuid())->pw_dir;
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string config, data;
    } cases[] = {
        {"/x/conf", "/home/op", "/x/conf/zelan", "/x/conf/zelan"},
        {std::nullopt, "/home/op", "/home/op/.config/zelan", "/home/op/.local/share/zelan"},
        {"", "/home/op", "/home/op/.config/zelan", "/home/op/.local/share/zelan"},
        // A relative base folder is not valid: it would move with the current folder.
        {"rel/conf", "/home/op", "/home/op/.config/zelan", "/home/op/.local/share/zelan"},
        // Started with an empty environment: the account's home.
        {std::nullopt, std::nullopt, accountHome + "/.config/zelan",
         accountHome + "/.local/share/zelan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdg.value_or("(unset)") + " " + c.home.value_or("(unset)"));
        // A nullopt value unsets the variable, and each variable is put back at the end of its
        // iteration.
        zelan::testing::ScopedEnv home("HOME", c.home);
        zelan::testing::ScopedEnv config("XDG_CONFIG_HOME", c.xdg);
        zelan::testing::ScopedEnv data("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(userfolders::configFolder(), c.config);
        EXPECT_EQ(userfolders::dataFolder(), c.data);
    }
}

TEST_F(UserFoldersTest, MakeFolderCreatesEveryMissingParentPrivate) {
    const fs::path made = dir_ / "share" / "zelan";
    std::string why;
    // The new parent share must also end up without any group or other rights, not only the last
    // folder.
    ASSERT_TRUE(userfolders::makeFolder(made.string(), 0700, &why)) << why;
    for (const fs::path& p : {dir_ / "share", made}) {
        const auto perms = fs::status(p).permissions() & fs::perms::all;
        EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << p;
    }
    // A folder that already exists counts as made.
    EXPECT_TRUE(userfolders::makeFolder(made.string(), 0700)); // already there
    std::ofstream((dir_ / "file").string()) << "x";
    // A path that is a file, or one that goes through a file, must fail and say why.
    for (const fs::path& p : {dir_ / "file", dir_ / "file" / "below"}) {
        why.clear();
        EXPECT_FALSE(userfolders::makeFolder(p.string(), 0700, &why)) << p;
        EXPECT_FALSE(why.empty()) << p;
    }
}

TEST_F(UserFoldersTest, ProgramFolderDefaultsToTheExecutablesFolderWhereItCanBeWritten) {
    zelan::testing::ScopedEnv data("XDG_DATA_HOME", (dir_ / "data").string());
    // The test folder can be written by its owner, so the executable's own folder is chosen and
    // perUser is false.
    const auto own = userfolders::defaultProgramFolder(dir_.string());
    EXPECT_EQ(own.folder, dir_.string());
    EXPECT_FALSE(own.perUser);
    // A folder that is not there, or not a folder, cannot be written.
    std::ofstream((dir_ / "file").string()) << "x";
    for (const fs::path& exe : {dir_ / "missing", dir_ / "file"}) {
        EXPECT_FALSE(userfolders::writable(exe.string())) << exe;
        const auto other = userfolders::defaultProgramFolder(exe.string());
        // The fallback is XDG_DATA_HOME followed by zelan.
        EXPECT_EQ(other.folder, (dir_ / "data" / "zelan").string()) << exe;
        EXPECT_TRUE(other.perUser) << exe;
    }
    // For the superuser a read-only folder is still writable, so the check would not hold.
    if (::geteuid() != 0) { // the superuser writes anywhere
        fs::create_directory(dir_ / "ro");
        fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(userfolders::writable((dir_ / "ro").string()));
        EXPECT_TRUE(userfolders::defaultProgramFolder((dir_ / "ro").string()).perUser);
    }
}

// An installation's folder is not the program folder even where the account can write
// it (root): the package's files and links there stay the package's. Any other
// folder, the build tree's or a copy, keeps the rule above.
TEST_F(UserFoldersTest, AnInstallationsFolderIsNeverWrittenEvenWhereItCanBe) {
    zelan::testing::ScopedEnv data("XDG_DATA_HOME", (dir_ / "data").string());
    const fs::path inst = dir_ / "usr" / "lib" / "zelan";
    fs::create_directories(inst);
    // The link makes lib/zelan the same folder as the listed installation usr/lib/zelan.
    fs::create_directory_symlink(dir_ / "usr" / "lib", dir_ / "lib");
    fs::create_directory(dir_ / "copy");
    const std::vector<std::string> installations{(dir_ / "usr/local/lib/zelan").string(),
                                                 inst.string()};
    struct Case {
        fs::path exeDir;
        bool installed;
    } cases[] = {
        {inst, true},
        {inst.string() + "/", true},
        {dir_ / "lib" / "zelan", true}, // the same folder through a link
        {dir_ / "usr" / "lib", false},
        {dir_ / "copy", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exeDir);
        // Every case can be written, so only whether it is an installation decides the outcome.
        EXPECT_TRUE(userfolders::writable(c.exeDir.string()));
        EXPECT_EQ(userfolders::installationFolder(c.exeDir.string(), installations), c.installed);
        EXPECT_EQ(userfolders::ownFolderWritable(c.exeDir.string(), installations), !c.installed);
        const auto def = userfolders::defaultProgramFolder(c.exeDir.string(), installations);
        EXPECT_EQ(def.perUser, c.installed);
        EXPECT_EQ(def.folder, c.installed ? (dir_ / "data" / "zelan").string() : c.exeDir.string());
    }
    // The package's own folder, whether it is there or not and whoever runs the test.
    for (const char* packaged : {"/usr/lib/zelan", "/usr/lib/zelan/"}) {
        // With no list given, /usr/lib/zelan counts as an installation whether or not it exists,
        // while /usr/lib and the test folder do not.
        EXPECT_TRUE(userfolders::installationFolder(packaged)) << packaged;
        EXPECT_TRUE(userfolders::defaultProgramFolder(packaged).perUser) << packaged;
    }
    EXPECT_FALSE(userfolders::installationFolder("/usr/lib"));
    EXPECT_FALSE(userfolders::installationFolder(dir_.string()));
}

TEST(ProgramFolderSetting, NamesTheValueKeyAndFile) {
    // The setting is named by its value, its key built from the given name, and its file.
    EXPECT_EQ(userfolders::programFolderSetting("ZELAN", "/home/op/.config/zelan/registry.ini"),
              "значение \"ProgrammDirectory\" раздела [SOFTWARE\\ZELAN] в файле "
              "/home/op/.config/zelan/registry.ini");
}

} // namespace
