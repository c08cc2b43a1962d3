#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "Paths.h"

using namespace zelan;

TEST(Paths, JoinAndExecutableDir) {
    EXPECT_EQ(paths::join("/a", "b"), "/a/b");
    EXPECT_EQ(paths::join("/a/", "/b"), "/a/b");
    EXPECT_EQ(paths::join("", "b"), "b");
    EXPECT_TRUE(std::filesystem::exists(paths::join(paths::executableDir(), "platform_test")));
}

TEST(Paths, SafeNames) {
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {{"Отдел.2", true}, {"group", true}, {"", false},     {"a/b", false},
                 {"a\\b", false},   {"..", false},   {"../x", false}, {"x..y", false}};
    for (const auto& c : cases)
        EXPECT_EQ(paths::isSafeName(c.name), c.safe) << c.name;
}

TEST(Paths, FindsAnyCaseVariantAndWritesAtomically) {
    const auto dir = std::filesystem::temp_directory_path() / "zelan_paths_test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(paths::writeFileAtomic((dir / "CONFIRM.DAT").string(), "abc"));
    EXPECT_EQ(paths::findNoCase(dir.string(), "Confirm.dat").value_or(""),
              (dir / "CONFIRM.DAT").string());
    EXPECT_FALSE(paths::findNoCase(dir.string(), "Other.dat").has_value());
    EXPECT_EQ(paths::resolveNoCase(dir.string(), "Other.dat"), (dir / "Other.dat").string());

    chmod((dir / "CONFIRM.DAT").c_str(), 0640);
    ASSERT_TRUE(paths::writeFileAtomic((dir / "CONFIRM.DAT").string(), "replaced"));
    EXPECT_EQ(paths::readFile((dir / "CONFIRM.DAT").string()).value_or(""), "replaced");
    struct stat st {};
    stat((dir / "CONFIRM.DAT").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // mode kept
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    EXPECT_FALSE(paths::writeFileAtomic((dir / "missing" / "x").string(), "y"));
    std::filesystem::remove_all(dir);
}
