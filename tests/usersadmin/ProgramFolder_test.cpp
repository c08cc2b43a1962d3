/*
 * Checks the lookups that find the program folder, the start mode and the users file's path. Each
 * test works in the fixture's temporary folder: a registry file written there feeds
 * GetProgramDirectory, an ini file feeds ReadStartMode, and a file created there feeds
 * UsersFilePath.
 */
#include "ProgramFolder.h"

#include <fstream>

#include "Registry.h"
#include "TestSupport.h"

using namespace zelan;
using namespace zelan::usersadmin;

namespace {

class ProgramFolderTest : public test::TempFolderTest {};

TEST_F(ProgramFolderTest, FolderFromTheProductKey) {
    struct Case {
        const char* product;
        std::optional<const char*> value; // nullopt: no value at all
        std::string expected;
    } cases[] = {{"ZELAN", "/srv/zelan", "/srv/zelan"},
                 {"ZELAN", "/srv/zelan/", "/srv/zelan"},
                 {"ZELAN", "", "/fallback"},
                 {"ZELAN", std::nullopt, "/fallback"},
                 {"OTHER", "/srv/other", "/srv/other"},
                 {"ZELAN", "/", "/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.value.value_or("(none)"));
        const std::string regPath = dir_ + "/registry.ini";
        // Removing the file first keeps a value written by an earlier case from being read in a
        // later one.
        std::filesystem::remove(regPath);
        Registry reg(regPath);
        if (c.value)
            reg.writeString(std::string("SOFTWARE\\") + c.product, "ProgrammDirectory", *c.value);
        EXPECT_EQ(GetProgramDirectory(reg, c.product, "/fallback"), c.expected);
    }
}

// The Windows installation's folder names nothing here: the fallback, with the
// operator's message naming the value and the file that holds it.
TEST_F(ProgramFolderTest, AWindowsFolderValueGivesTheFallbackAndAMessage) {
    const std::string regPath = dir_ + "/registry.ini";
    Registry reg(regPath);
    reg.writeString("SOFTWARE\\ZELAN", "ProgrammDirectory", "C:\\Program Files\\ZELAN\\");
    std::string refused;
    // The refusal text quotes the value without its trailing backslash and names both the registry
    // file and the fallback.
    EXPECT_EQ(GetProgramDirectory(reg, "ZELAN", "/fallback", &refused), "/fallback");
    EXPECT_NE(refused.find("\"C:\\Program Files\\ZELAN\""), std::string::npos) << refused;
    EXPECT_NE(refused.find(regPath), std::string::npos) << refused;
    EXPECT_NE(refused.find("/fallback"), std::string::npos) << refused;
    // A folder of this machine is no refusal.
    refused.clear();
    // The test folder exists on this machine, so it is taken as it is and the out string stays
    // empty.
    reg.writeString("SOFTWARE\\ZELAN", "ProgrammDirectory", dir_);
    EXPECT_EQ(GetProgramDirectory(reg, "ZELAN", "/fallback", &refused), dir_);
    EXPECT_TRUE(refused.empty());
}

TEST_F(ProgramFolderTest, StartModeFromJdx5mIni) {
    struct Case {
        const char* file;
        const char* text;
        int expected;
    } cases[] = {{nullptr, nullptr, 0},
                 {"jdx5m.ini", "[USERSADMIN]\nStartMode=1\n", 1},
                 {"JDX5M.INI", "[usersadmin]\nstartmode=3\n", 3},
                 {"jdx5m.ini", "[OTHER]\nStartMode=1\n", 0},
                 {"jdx5m.ini", "[USERSADMIN]\nStartMode=abc\n", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no file");
        // Emptying the folder in each case makes sure only this case's file is read.
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            std::filesystem::remove(e.path());
        if (c.file)
            std::ofstream(dir_ + "/" + c.file) << c.text;
        EXPECT_EQ(ReadStartMode(dir_), c.expected);
    }
}

TEST_F(ProgramFolderTest, UsersFileNamedAfterTheProduct) {
    // With no file the name is the product followed by Users.dat; a file already there under
    // another letter case is returned instead.
    EXPECT_EQ(UsersFilePath(dir_, "ZELAN"), dir_ + "/ZELANUsers.dat");
    std::ofstream(dir_ + "/zelanusers.dat") << "";
    EXPECT_EQ(UsersFilePath(dir_, "ZELAN"), dir_ + "/zelanusers.dat");
}

} // namespace
