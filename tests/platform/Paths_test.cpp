#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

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

// A folder copied from Windows: each level is found in the case it has there.
TEST(Paths, ResolvesEachLevelOfAPathInAnyCase) {
    const auto dir = std::filesystem::temp_directory_path() / "zelan_paths_levels";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "MESSAGES" / "wav");
    const std::string d = dir.string();
    struct Case {
        const char* relative;
        std::string expected;
    } cases[] = {
        {"Messages/Wav", d + "/MESSAGES/wav"},
        {"messages/WAV/Тревога.wav", d + "/MESSAGES/wav/Тревога.wav"},
        {"Messages/Txt", d + "/MESSAGES/Txt"},    // the missing level as given
        {"Log/x/y", d + "/Log/x/y"},              // nothing found: all as given
        {"/Messages//Wav/", d + "/MESSAGES/wav"}, // empty levels skipped
        {"", d},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paths::resolvePathNoCase(d, c.relative), c.expected) << c.relative;
    std::filesystem::remove_all(dir);
}

namespace {

class PathsFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zelan_paths_files_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        oldMask_ = ::umask(022);
    }
    void TearDown() override {
        ::umask(oldMask_);
        std::filesystem::remove_all(dir_);
    }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    unsigned mode(const std::string& name) const {
        struct stat st {};
        return ::stat(file(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // A process id that no longer runs: a child that has ended and been reaped.
    static pid_t deadPid() {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return child;
    }

    std::string dir_;
    mode_t oldMask_ = 0;
};

} // namespace

TEST_F(PathsFilesTest, ANewFileTakesTheUmaskAndARewrittenOneKeepsItsMode) {
    const struct {
        mode_t mask;
        unsigned want;
    } cases[] = {{077, 0600}, {027, 0640}, {022, 0644}, {002, 0664}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        ::umask(c.mask);
        const std::string name = "new" + std::to_string(c.mask);
        ASSERT_TRUE(paths::writeFileAtomic(file(name), "x"));
        EXPECT_EQ(mode(name), c.want);
    }
    // A rewrite keeps what the owner chose, whatever the umask of the writer.
    ::umask(077);
    ::chmod(file("new18").c_str(), 0604);
    ASSERT_TRUE(paths::writeFileAtomic(file("new18"), "rewritten"));
    EXPECT_EQ(mode("new18"), 0604u);
    ::umask(0);
    ::chmod(file("new18").c_str(), 0600);
    ASSERT_TRUE(paths::writeFileAtomic(file("new18"), "secret"));
    EXPECT_EQ(mode("new18"), 0600u) << "never more open than the old file";
    // A file of secrets is capped: never readable by others, new or rewritten.
    ::chmod(file("new18").c_str(), 0644);
    ASSERT_TRUE(paths::writeFileAtomic(file("new18"), "secret", 0600));
    EXPECT_EQ(mode("new18"), 0600u);
    ASSERT_TRUE(paths::writeFileAtomic(file("secret"), "secret", 0600));
    EXPECT_EQ(mode("secret"), 0600u);

    // A writer with its own temporary file gets the same.
    const std::string tmp = paths::temporaryPathFor(file("new18"));
    ASSERT_TRUE(paths::writeFileAtomic(tmp, "filled"));
    ::chmod(tmp.c_str(), 0666);
    ASSERT_TRUE(paths::replaceWithTemporary(tmp, file("new18")));
    EXPECT_EQ(mode("new18"), 0600u);
    EXPECT_EQ(paths::readFile(file("new18")).value_or(""), "filled");
    EXPECT_FALSE(paths::replaceWithTemporary(file("missing"), file("new18")));
}

TEST_F(PathsFilesTest, TemporariesLeftByACrashAreRemovedAtTheNextWriteOrStart) {
    const std::string dead = std::to_string(deadPid());
    const std::string self = std::to_string(::getpid());
    std::string initStart; // process 1's start time, field 22 of its stat line
    {
        std::ifstream in("/proc/1/stat");
        std::string line;
        std::getline(in, line);
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        for (int i = 3; i <= 22; ++i)
            fields >> initStart;
    }
    ASSERT_FALSE(initStart.empty());
    const std::vector<std::string> planted = {
        ".Users.dbf." + dead + ".aB3xY9.tmp",        // a crashed write of Users.dbf
        ".Users.dbf." + self + ".qwerty.tmp",        // this process may still be filling it
        ".Users.dbf.1.zzzzzz.tmp",                   // a running process's
        ".Users.dbf.1-" + initStart + ".kept11.tmp", // likewise, with its start time
        ".Users.dbf.1-999999999999.reUSED.tmp",      // an earlier process of a reused id
        ".Users.dbf." + self + "-1.reUSED.tmp",      // likewise, the id now this process's
        ".a.lst." + dead + ".AAAAAA.tmp",            // a crashed write of another file
        ".a.lst." + dead + ".AAAA.tmp",              // not a name we make
        "notes." + dead + ".AAAAAA.tmp",             // likewise
    };
    for (const auto& name : planted)
        std::ofstream(file(name)) << "partial";

    ASSERT_TRUE(paths::writeFileAtomic(file("Users.dbf"), "table"));
    std::vector<std::string> want = {".Users.dbf." + self + ".qwerty.tmp",
                                     ".Users.dbf.1.zzzzzz.tmp",
                                     ".Users.dbf.1-" + initStart + ".kept11.tmp",
                                     ".a.lst." + dead + ".AAAA.tmp",
                                     ".a.lst." + dead + ".AAAAAA.tmp",
                                     "Users.dbf",
                                     "notes." + dead + ".AAAAAA.tmp"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names(), want) << "only the dead writers' temporaries of that file go";

    paths::removeStaleTemporariesIn(dir_);
    want.erase(std::find(want.begin(), want.end(), ".a.lst." + dead + ".AAAAAA.tmp"));
    EXPECT_EQ(names(), want);

    // The name made for a writer is one the sweep knows.
    const std::string made = paths::temporaryPathFor(file("Users.dbf"));
    EXPECT_EQ(made.rfind(dir_ + "/.Users.dbf." + self + "-", 0), 0u) << made;
    EXPECT_TRUE(made.ends_with(".tmp"));
}
