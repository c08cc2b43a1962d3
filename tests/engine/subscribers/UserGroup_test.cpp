/*
 * Tests TUserGroup, which keeps each group as a file in one folder named after the group with a
 * .lst ending, holding one subscriber ID per CR LF line. Each test gets its own empty folder under
 * the system temp directory, named after the test. The shared QCoreApplication is made first
 * because the folder watcher needs it, and the watch test only sees the change signal while it
 * processes events. The tests cover adding and removing IDs, refusing names that would reach
 * outside the folder, listing groups, changing folder, writing an ID list directly and the change
 * signal.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>

#include "Paths.h"
#include "subscribers/UserGroup.h"

namespace fs = std::filesystem;
using zelan::TUserGroup;
using zelan::paths::readFile;

namespace {
// Declared ahead so SetUp can call it; it is defined below the fixture.
QCoreApplication& app();

class UserGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        app(); // the folder watcher needs the application object
        dir = fs::temp_directory_path() /
              ("groups_" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const std::string& name) { return (dir / name).string(); }
    fs::path dir;
};

QCoreApplication& app() {
    // The arguments are statics because QCoreApplication keeps references to argc and argv for its
    // whole life; the function-local static builds one application per process, on first call.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}
} // namespace

TEST_F(UserGroupTest, AddAndRemoveKeepTheFileFormat) {
    TUserGroup g(dir.string() + "/");
    EXPECT_EQ(g.Directory(), dir.string()); // trailing separator dropped
    ASSERT_TRUE(g.AddToGroup("Отдел.2", 17));
    // Adding an ID that is already listed appends it again: 17 ends up on two lines.
    ASSERT_TRUE(g.AddToGroup("Отдел.2", 5));
    ASSERT_TRUE(g.AddToGroup("Отдел.2", 17));
    // A name with a dot keeps it; IDs in decimal, CR LF, in the order written.
    EXPECT_EQ(readFile(file("Отдел.2.lst")).value_or(""), "17\r\n5\r\n17\r\n");

    ASSERT_TRUE(g.RemoveFromGroup("Отдел.2", 17)); // one line of a twice-listed ID
    EXPECT_EQ(readFile(file("Отдел.2.lst")).value_or(""), "5\r\n17\r\n");
    // The name given with its .lst ending reaches the same group: the check after the next line
    // passes only if this removed 5.
    g.RemoveFromGroup("Отдел.2.lst", 5);
    g.RemoveFromGroup("Отдел.2", 17); // the last line: the group goes
    EXPECT_FALSE(fs::exists(file("Отдел.2.lst")));
    EXPECT_FALSE(g.RemoveFromGroup("missing", 1));
}

TEST_F(UserGroupTest, NamesNeverLeaveTheFolder) {
    TUserGroup g(dir.string());
    // Parent references, either slash, the bare parent name and the empty name are all refused,
    // and PathOf gives an empty path for each.
    for (const char* bad : {"../evil", "a/b", "a\\b", "..", ""}) {
        EXPECT_FALSE(g.AddToGroup(bad, 1)) << bad;
        EXPECT_EQ(g.PathOf(bad), "") << bad;
    }
    // The refused adds created nothing, so the folder stays empty.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 0);
}

TEST_F(UserGroupTest, RefreshListsGroupsAndRemoveFromAll) {
    zelan::paths::writeFileAtomic(file("b.lst"), "1\r\n2\r\n");
    // Only .lst files count, with the ending matched in any case. Groups come back without the
    // ending, a before b, although b was written first.
    zelan::paths::writeFileAtomic(file("a.LST"), "2\r\n");
    zelan::paths::writeFileAtomic(file("notes.txt"), "2\r\n");
    TUserGroup g(dir.string());
    EXPECT_EQ(g.Groups(), (std::vector<std::string>{"a", "b"}));
    // ID 2 was the only line of a.LST, so that group's file goes; b.lst keeps its other line, and
    // notes.txt is not a group.
    g.RemoveFromAllGroups(2);
    EXPECT_FALSE(fs::exists(file("a.LST")));
    EXPECT_EQ(readFile(file("b.lst")).value_or(""), "1\r\n");
    EXPECT_EQ(readFile(file("notes.txt")).value_or(""), "2\r\n");
}

TEST_F(UserGroupTest, MissingFolderChangesNothing) {
    TUserGroup g(dir.string());
    // A folder that does not exist is not taken: the old folder stays.
    g.SetDirectory((dir / "nope").string());
    EXPECT_EQ(g.Directory(), dir.string());
    TUserGroup empty((dir / "nope").string());
    EXPECT_EQ(empty.Directory(), "");
    EXPECT_TRUE(empty.Groups().empty());
}

TEST_F(UserGroupTest, WriteIdsReplacesAtomically) {
    const std::string path = file("g.lst");
    ASSERT_TRUE(TUserGroup::WriteIds(path, {3, 1, 2}));
    EXPECT_EQ(readFile(path).value_or(""), "3\r\n1\r\n2\r\n");
    std::string error;
    // A file in a missing folder cannot be written, and the reason goes into error.
    EXPECT_FALSE(TUserGroup::WriteIds((dir / "none" / "g.lst").string(), {1}, &error));
    EXPECT_FALSE(error.empty());
    // ReadLines gives the lines without their CR LF.
    EXPECT_EQ(TUserGroup::ReadLines(path), (std::vector<std::string>{"3", "1", "2"}));
}

TEST_F(UserGroupTest, FolderWatchAnnouncesNewGroups) {
    app();
    TUserGroup g(dir.string());
    int changes = 0;
    QObject::connect(&g, &TUserGroup::changed, [&] { ++changes; });
    zelan::paths::writeFileAtomic(file("new.lst"), "1\r\n");
    QElapsedTimer t;
    t.start();
    // The watcher's notice arrives through the event loop, so events are processed in 50 ms slices
    // until the signal comes or 10 s pass.
    while (changes == 0 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_GT(changes, 0);
    EXPECT_EQ(g.Groups(), (std::vector<std::string>{"new"}));
}
