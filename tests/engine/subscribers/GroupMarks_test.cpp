#include "subscribers/GroupMarks.h"

#include "Paths.h"
#include "subscribers/UserGroup.h"
#include "subscribers/UserList.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace zelan;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

class GroupMarksTest : public ::testing::Test {
protected:
    void SetUp() override {
        app(); // the group folder's watcher needs it
        dir = fs::temp_directory_path() /
              ("group_marks_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "Groups");
        list = std::make_unique<TUserList>((dir / "Users.dbf").string());
        for (int id = 1; id <= 5; ++id) {
            TUserListItem it;
            it.ID = id;
            it.FIO = "Абонент " + std::to_string(id);
            it.TLF = std::to_string(id);
            ASSERT_GT(list->AddItem(it), 0);
        }
        groups = std::make_unique<TUserGroup>((dir / "Groups").string());
    }
    void TearDown() override {
        groups.reset();
        list.reset();
        fs::remove_all(dir);
    }
    void group(const std::string& name, const std::string& lines) {
        std::ofstream(dir / "Groups" / (name + ".lst"), std::ios::binary) << lines;
    }
    std::string read(const std::string& name) {
        return paths::readFile((dir / "Groups" / (name + ".lst")).string()).value_or("<none>");
    }
    fs::path dir;
    std::unique_ptr<TUserList> list;
    std::unique_ptr<TUserGroup> groups;
};

} // namespace

// The one loading of groups into the marks that every chooser uses.
TEST_F(GroupMarksTest, LoadingTicksLogsAndMarksEachGroupOnce) {
    group("Охрана", "1\r\n2\r\n");
    group("Дежурные", "2\r\n4\r\n99\r\n");
    list->GetItem(4)->Marked = true; // ID 5: not in any group
    std::vector<std::string> log;
    const auto taken =
        LoadGroupMarks(*list, *groups, {"Охрана.lst", "Дежурные", "../Users", "нет"}, true,
                       [&log](const std::string& text) { log.push_back(text); });
    EXPECT_EQ(taken, (std::vector<std::string>{"Охрана", "Дежурные", "нет"}));
    EXPECT_EQ(
        log, (std::vector<std::string>{"Загрузка группы \"Охрана.lst\"",
                                       "Загрузка группы \"Дежурные\"", "Загрузка группы \"нет\""}));
    EXPECT_EQ(MarkedIds(*list), (std::vector<int>{1, 2, 4})) << "the union, the rest unmarked";

    // Without unmarking first (a scheme's groups add to the marks).
    LoadGroupMarks(*list, *groups, {}, false, nullptr);
    EXPECT_EQ(MarkedIds(*list), (std::vector<int>{1, 2, 4}));
    UnmarkAll(*list);
    EXPECT_TRUE(MarkedIds(*list).empty());
}

TEST_F(GroupMarksTest, DeletingManyRewritesEachGroupOnce) {
    group("a", "1\r\n2\r\n3\r\n2\r\n");
    group("b", "2\r\n");
    group("c", "4\r\n");
    groups->Refresh();
    struct Case {
        std::vector<int> ids;
        std::string a, b, c;
    } cases[] = {
        {{}, "1\r\n2\r\n3\r\n2\r\n", "2\r\n", "4\r\n"},
        // One line per ID given: a twice-listed ID keeps its second line.
        {{2, 3}, "1\r\n2\r\n", "<none>", "4\r\n"},
        {{2, 1}, "<none>", "<none>", "4\r\n"},
    };
    for (const auto& c : cases) {
        const auto before = fs::last_write_time(dir / "Groups" / "c.lst");
        groups->RemoveFromAllGroups(c.ids);
        EXPECT_EQ(read("a"), c.a) << c.ids.size();
        EXPECT_EQ(read("b"), c.b) << c.ids.size();
        EXPECT_EQ(read("c"), c.c) << c.ids.size();
        EXPECT_EQ(fs::last_write_time(dir / "Groups" / "c.lst"), before) << "untouched";
    }
}

// IDs are compared as numbers, yet a line marks only when it is the ID's decimal
// text exactly, as before: leading zeros, signs, blanks and overflow mark nobody.
TEST_F(GroupMarksTest, AMemberIsALineEqualToTheIdInDecimal) {
    struct Case {
        const char* lines;
        std::vector<int> marked;
    } cases[] = {
        {"1\r\n3\r\n3\r\n5", {1, 3, 5}}, // duplicates, no final line break
        {"3\n", {3}},                    // a line ended by LF alone
        {"03\r\n+2\r\n 4\r\n5 \r\n", {}},
        {"-0\r\n00\r\n\r\n", {}},
        {"4294967297\r\n99999999999999999999\r\n1\r\n", {1}}, // no wrap onto 1
        {"2\r\r\n", {}},                                      // one CR is the line end's
        {"", {}},
    };
    for (const auto& c : cases) {
        UnmarkAll(*list);
        group("g", c.lines);
        const int n = MarkGroupMembers(*list, (dir / "Groups" / "g.lst").string());
        EXPECT_EQ(MarkedIds(*list), c.marked) << c.lines;
        EXPECT_EQ(n, static_cast<int>(c.marked.size())) << c.lines;
    }
}
