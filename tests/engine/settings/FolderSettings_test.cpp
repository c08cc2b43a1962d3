/*
 * Checks that folders are created with their parents and that folder settings land in the registry
 * file. The fixture points ZELAN_REGISTRY at a file in a temporary folder for each test and puts
 * the earlier value back afterwards, so the tests never touch the user's registry.
 */
#include "Registry.h"
#include "settings/FolderSettings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace zelan;

namespace {

class FolderSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string registry;
    std::string saved;

    void SetUp() override {
        if (const char* r = std::getenv("ZELAN_REGISTRY"))
            saved = r;
        registry = dir.filePath("registry.ini").toStdString();
        ::setenv("ZELAN_REGISTRY", registry.c_str(), 1);
    }
    void TearDown() override {
        if (saved.empty())
            ::unsetenv("ZELAN_REGISTRY");
        else
            ::setenv("ZELAN_REGISTRY", saved.c_str(), 1);
    }
    std::string folder(const std::string& rel) const {
        return dir.filePath(QString::fromStdString(rel)).toStdString();
    }
};

} // namespace

TEST_F(FolderSettingsTest, FoldersAreCreatedWithTheirParents) {
    std::string error;
    const std::string deep = folder("a/b/c/Wav");
    ASSERT_TRUE(ForceDirectoriesEx(deep, error)) << error;
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(ForceDirectoriesEx(deep, error)) << "an existing folder is fine";
    std::ofstream(folder("file")) << "x";
    // "file" is a plain file, so no folder can be made under it and the call fails with the
    // system's reason in error.
    EXPECT_FALSE(ForceDirectoriesEx(folder("file/sub"), error));
    EXPECT_FALSE(error.empty()) << "the system's reason is given";
}

TEST_F(FolderSettingsTest, WrittenToTheKeyStartUpReadsAndTheFixedKey) {
    // A setting written for "ACME" is found both under SOFTWARE\ACME and under SOFTWARE\ZELAN.
    ASSERT_TRUE(WriteFolderSetting("ACME", "GroupDirectory", "/data/groups"));
    Registry reg(registry);
    EXPECT_EQ(reg.readString("SOFTWARE\\ACME", "GroupDirectory").value_or(""), "/data/groups");
    EXPECT_EQ(reg.readString("SOFTWARE\\ZELAN", "GroupDirectory").value_or(""), "/data/groups");
    // With "ZELAN" as the company the two keys are the same one.
    ASSERT_TRUE(WriteFolderSetting("ZELAN", "ReportsDirectory", "/data/reports"));
    EXPECT_EQ(Registry(registry).readString("SOFTWARE\\ZELAN", "ReportsDirectory").value_or(""),
              "/data/reports");
}
