/*
 * Tests TUserList, the subscriber list kept in the dBASE-style table Users.dbf with seven fixed
 * fields and optional extra ones, against files in a temporary folder. The fixture's open() builds
 * a new list on the same file, so a reopened list shows only what was written. item() makes
 * subscribers whose phone and comment follow from their ID. The tests cover storing and reloading
 * fields, filtering by a group file, the exact order of sorts including equal keys, and items held
 * by pointer across reloads. They also cover rebuilding the table with new columns and refusing
 * writes to a table found damaged until the operator agrees.
 */
#include "Collation.h"
#include "subscribers/ConfirmMethodManager.h"
#include "subscribers/UserList.h"
#include "subscribers/ZelanUtils.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zelan;

namespace {

// Each test has its own temporary folder, removed with the fixture. open() passes the address of
// methods, and the lists it makes are locals of the test, gone before the fixture.
class UserListTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TConfirmMethodManager methods;

    std::string path(const std::string& name = "Users.dbf") const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    // Reads the whole file as bytes, so a test can compare a table before and after an operation.
    std::string readAll(const std::string& name = "Users.dbf") const {
        std::ifstream f(path(name), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Replaces the file's contents; used to plant group files and damaged tables.
    void writeAll(const std::string& name, const std::string& bytes) const {
        std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
        f << bytes;
    }
    std::unique_ptr<TUserList> open() { return std::make_unique<TUserList>(path(), &methods); }
    // The phone is "8" followed by the ID and the comment is "c" followed by the ID, so checks
    // after a reload can predict them: ID 7 gives "87" and "c7".
    static TUserListItem item(int id, const std::string& fio, int line = -1,
                              const std::string& window = "", int confirm = 0,
                              std::vector<std::string> extra = {}) {
        TUserListItem it;
        it.ID = id;
        it.FIO = fio;
        it.TLF = "8" + std::to_string(id);
        it.Line = line;
        it.TimeWindow = ParseTimeWindow(window);
        it.ConfirmType = confirm;
        it.Comment = "c" + std::to_string(id);
        it.Extra = std::move(extra);
        return it;
    }
    static std::vector<int> ids(const TUserList& list) {
        std::vector<int> out;
        for (int i = 0; i < list.GetCount(); ++i)
            out.push_back(list.GetItem(i)->ID);
        return out;
    }
    // The fixed six columns fed from their own fields.
    static TColumnList keepColumns(const TUserList& list) {
        TColumnList c;
        for (int i = 0; i < list.Columns().Count(); ++i) {
            TColumnItem col = list.Columns().Get(i);
            // Sources count from 1, so column i draws from old column i + 1 and keeps its data. A
            // source of 0 leaves a column empty, as the restructure test shows.
            col.SourceField = i + 1;
            c.Add(col);
        }
        return c;
    }
};

} // namespace

TEST_F(UserListTest, CreatesMissingTableWithSevenFields) {
    auto list = open();
    EXPECT_EQ(list->GetCount(), 0);
    ASSERT_TRUE(list->Table().Active());
    EXPECT_EQ(list->Table().FieldCount(), 7);
    // 185 bytes are a 16-byte header, seven 24-byte field descriptors and one closing byte, with
    // no records yet.
    EXPECT_EQ(readAll().size(), 185u);
    ASSERT_EQ(list->Columns().Count(), 6);
    // Column names come back padded to 11 characters, and the six columns stand for seven fields.
    EXPECT_EQ(list->Columns().Get(0).Name, "FIO        ");
    EXPECT_EQ(list->Columns().Get(0).Width, 40);
    EXPECT_EQ(list->Columns().Get(5).Name, "CONFIRMTYPE");
    EXPECT_EQ(list->Columns().Get(5).Width, 2);
    EXPECT_EQ(list->Columns().Get(5).SourceField, 0);
    EXPECT_EQ(list->GetItem(0), nullptr);
}

TEST_F(UserListTest, AddAndLoadRoundTrip) {
    {
        auto list = open();
        TUserListItem a = item(7, "Иванов Иван", 2, "8:00 - 17:30", 2);
        a.Marked = true;
        a.Attempts = 3;
        a.Status = 14;
        // AddItem returns one more than the new item's 0-based RecNo: the second item returns 2
        // and has RecNo 1.
        EXPECT_EQ(list->AddItem(a), 1);
        // 45 characters are cut to the 40 the FIO field holds.
        EXPECT_EQ(list->AddItem(item(8, std::string(45, 'x'))), 2);
        EXPECT_EQ(list->GetItem(1)->RecNo, 1);
        EXPECT_EQ(list->GetItem(1)->FIO, std::string(40, 'x'));
    }
    auto list = open();
    ASSERT_EQ(list->GetCount(), 2);
    const TUserListItem& a = *list->GetItem(0);
    EXPECT_EQ(a.ID, 7);
    EXPECT_EQ(a.FIO, "Иванов Иван");
    EXPECT_EQ(a.TLF, "87");
    EXPECT_TRUE(a.TimeWindow.Active);
    EXPECT_EQ(TimeWindowToStr(a.TimeWindow), "8:00 - 17:30");
    EXPECT_EQ(a.Line, 2);
    EXPECT_EQ(a.Comment, "c7");
    EXPECT_EQ(a.ConfirmType, 2);
    EXPECT_EQ(a.RecNo, 0);
    EXPECT_FALSE(a.Marked) << "run fields are not stored";
    EXPECT_EQ(a.Attempts, 0);
    EXPECT_EQ(a.Status, 0);
    EXPECT_EQ(list->IndexOfItem(list->GetItem(1)), 1);
    EXPECT_EQ(list->IndexOfItem(nullptr), -1);
}

TEST_F(UserListTest, NonNumericStoredValues) {
    {
        TJDXTable t;
        t.FilePath = dir.path().toStdString();
        t.FileName = "Users.dbf";
        ASSERT_EQ(t.CreateTable(TUserList::FixedDefinitions()), 0);
        ASSERT_EQ(t.Open(), 0);
        // Values the loader cannot read as numbers or as a time window are written straight into a
        // fresh table, bypassing TUserList.
        ASSERT_EQ(t.AppendRecord({"x", "A", "1", "abc - 9:00", "zz", "", "q"}), 1);
    }
    auto list = open();
    ASSERT_EQ(list->GetCount(), 1);
    const TUserListItem& a = *list->GetItem(0);
    // An unreadable ID or confirmation type becomes 0, an unreadable line becomes -1 (the value
    // item() uses for no line), and the window stays off.
    EXPECT_EQ(a.ID, 0);
    EXPECT_EQ(a.Line, -1);
    EXPECT_FALSE(a.TimeWindow.Active);
    EXPECT_EQ(a.ConfirmType, 0);
}

TEST_F(UserListTest, UpdateItemRewritesOnlyItsRecord) {
    auto list = open();
    for (int id : {1, 2, 3})
        list->AddItem(item(id, "n" + std::to_string(id)));
    list->GetItem(1)->FIO = "Сидоров";
    list->GetItem(1)->Line = -1;
    // Only the record behind index 1 is rewritten. Index 3 lies past the three items and is
    // refused.
    ASSERT_TRUE(list->UpdateItem(1));
    EXPECT_FALSE(list->UpdateItem(3));
    auto again = open();
    ASSERT_EQ(again->GetCount(), 3);
    EXPECT_EQ(again->GetItem(0)->FIO, "n1");
    EXPECT_EQ(again->GetItem(1)->FIO, "Сидоров");
    EXPECT_EQ(again->GetItem(2)->FIO, "n3");
}

TEST_F(UserListTest, DeleteMovesLastItemIntoPlace) {
    auto list = open();
    for (int id : {1, 2, 3})
        list->AddItem(item(id, "n"));
    EXPECT_EQ(list->Delete(3), -1);
    EXPECT_EQ(list->Delete(-1), -1);
    // Deleting index 0 of IDs 1, 2, 3 moves the last item into the gap, giving 3, 2, and returns
    // the new count 2.
    EXPECT_EQ(list->Delete(0), 2);
    EXPECT_EQ(ids(*list), (std::vector<int>{3, 2}));
    EXPECT_EQ(list->Table().DeletedCount(), 1u);
    auto again = open();
    // On disk the first record is only marked deleted, so a reopened list shows the remaining
    // records in file order.
    EXPECT_EQ(ids(*again), (std::vector<int>{2, 3}));
}

TEST_F(UserListTest, NextID) {
    auto list = open();
    EXPECT_EQ(list->NextID(), 2);
    list->AddItem(item(5, "a"));
    list->AddItem(item(3, "b"));
    // With 5 and 3 stored, the next ID is one past the largest.
    EXPECT_EQ(list->NextID(), 6);
    auto neg = open();
    neg->AddItem(item(-4, "c"));
    EXPECT_EQ(neg->NextID(), 6);
}

TEST_F(UserListTest, NextIDOfAGroupCountsTheWholeTable) {
    auto list = open();
    for (int id : {1, 9, 4})
        list->AddItem(item(id, "n"));
    writeAll("g.lst", "1\r\n4\r\n");
    list->SetFilter(path("g.lst"));
    EXPECT_EQ(ids(*list), (std::vector<int>{1, 4}));
    EXPECT_EQ(list->NextID(), 10) << "ID 9 is hidden by the group, not free";
}

TEST_F(UserListTest, GroupFilter) {
    auto list = open();
    for (int id : {1, 2, 3, 4})
        list->AddItem(item(id, "n"));
    struct Case {
        const char* what;
        const char* bytes; // null: no file
        std::vector<int> ids;
        bool filterSet;
    };
    // IDs are matched as stored text, so " 2" and "02" match no subscriber. Shown IDs keep table
    // order whatever the file's order: "3, 1" shows 1, 3. An empty file sets the filter yet hides
    // nobody.
    const Case cases[] = {
        {"lines with CR LF", "2\r\n4\r\n", {2, 4}, true},
        {"last line without end", "3\r\n1", {1, 3}, true},
        {"duplicates", "2\r\n2\r\n", {2}, true},
        {"empty file shows all", "", {1, 2, 3, 4}, true},
        {"ID of no subscriber", "7\r\n", {}, true},
        {"IDs compared as stored text", " 2\r\n02\r\n", {}, true},
        {"missing file clears", nullptr, {1, 2, 3, 4}, false},
    };
    for (const Case& c : cases) {
        // Removed first so that the missing-file case really has no file.
        std::filesystem::remove(path("g.lst"));
        if (c.bytes)
            writeAll("g.lst", c.bytes);
        list->SetFilter(path("g.lst"));
        EXPECT_EQ(ids(*list), c.ids) << c.what;
        EXPECT_EQ(list->FilterFileName().empty(), !c.filterSet) << c.what;
    }
}

TEST_F(UserListTest, SortTable) {
    auto list = open();
    list->AddItem(item(1, "борис", 2, "9:00 - 10:00", 2, {"b"}));
    list->AddItem(item(2, "Анна", 0, "8:00 - 10:00", 1, {"c"}));
    list->AddItem(item(3, "вера", 5, "", 3, {}));
    list->AddItem(item(4, "Ёлка", -1, "23:59 - 23:59", 0, {"a"}));
    list->GetItem(2)->Marked = true;
    struct Case {
        int column, direction;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {TUserList::kSortFIO, -1, {2, 1, 3, 4}},
        {TUserList::kSortFIO, 1, {4, 3, 1, 2}},
        {TUserList::kSortLine, 1, {3, 1, 2, 4}},
        {TUserList::kSortLine, -1, {4, 2, 1, 3}},
        {TUserList::kSortTime, -1, {3, 2, 1, 4}},
        {TUserList::kSortComment, -1, {1, 2, 3, 4}},
        // Texts "<по умолчанию>", "DTMF", "DTMF или ...", "Положенная трубка" by code.
        {TUserList::kSortConfirmType, -1, {4, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        list->Sort(c.column, c.direction);
        EXPECT_EQ(ids(*list), c.ids) << "column " << c.column << " direction " << c.direction;
    }
}

TEST_F(UserListTest, SortKeepsTheQuicksortOrderOfEqualKeys) {
    auto list = open();
    for (int id : {1, 2, 3})
        list->AddItem(item(id, "same"));
    list->Sort(TUserList::kSortID, 1);
    EXPECT_EQ(ids(*list), (std::vector<int>{3, 2, 1})) << "ID compares equal";
    // All FIO keys are equal, and as in oneThreadQuicksort the first partition swaps the two ends,
    // so 3, 2, 1 becomes 1, 2, 3.
    list->Sort(TUserList::kSortFIO, 1);
    EXPECT_EQ(ids(*list), (std::vector<int>{1, 2, 3}));

    // Marked first: the marked keep the order the exchanges give them.
    auto m = std::make_unique<TUserList>(path("M.dbf"), &methods);
    for (int id = 1; id <= 6; ++id) {
        m->AddItem(item(id, "m"));
        m->GetItem(id - 1)->Marked = id % 2 == 0;
    }
    // IDs 2, 4 and 6 are marked. The expected order is the one the quicksort's exchanges leave,
    // not the order of addition.
    m->Sort(TUserList::kSortMarked, 1);
    EXPECT_EQ(ids(*m), (std::vector<int>{4, 2, 6, 5, 1, 3}));
}

TEST_F(UserListTest, RepeatedSortsGiveWhatAFirstSortGives) {
    // Keys kept from an earlier sort must order exactly as freshly computed ones,
    // equal keys included, and follow edits, appends and deletes.
    const char* names[] = {"Иванов", "иванов", "Ёлка", "елка", "Пётр", "", "Анна", "z"};
    {
        auto list = open();
        for (int id = 1; id <= 200; ++id) {
            // Distinct window starts: a sort by time gives back the order of the file.
            const std::string window = std::to_string(id / 60) + ":" + (id % 60 < 10 ? "0" : "") +
                                       std::to_string(id % 60) + " - 23:59";
            // Different multipliers over the eight names give FIO, TLF and comment columns full of
            // duplicates, case variants and the empty text.
            TUserListItem it = item(id, names[(id * 7) % 8], -1, window);
            it.TLF = names[(id * 3) % 8];
            it.Comment = names[(id * 5) % 8];
            list->AddItem(it);
        }
    }
    for (int column : {TUserList::kSortFIO, TUserList::kSortTLF, TUserList::kSortComment}) {
        for (int first : {-1, 1}) {
            // Each pass sorts by the column once so keys are kept, scrambles the list by time,
            // sorts again, and compares the result with a list that never sorted before.
            auto kept = open();
            kept->Sort(column, first); // keys kept from here on
            for (int direction : {-1, 1}) {
                kept->Sort(TUserList::kSortTime, -1);
                kept->Sort(column, direction);
                auto fresh = open();
                fresh->Sort(column, direction);
                EXPECT_EQ(ids(*kept), ids(*fresh))
                    << "column " << column << " first " << first << " direction " << direction;
            }
        }
    }

    auto kept = open();
    // An edited text and an added item are keyed again; a deleted one leaves no gap.
    kept->Sort(TUserList::kSortFIO, -1);
    kept->GetItem(kept->GetCount() - 1)->FIO = "Аа";
    kept->AddItem(item(500, "Ааа"));
    // 200 items, plus one added, minus one deleted, leave 200.
    ASSERT_EQ(kept->Delete(0), 200);
    kept->Sort(TUserList::kSortFIO, -1);
    ASSERT_EQ(kept->GetCount(), 200);
    // Direction -1 was used, so every neighbouring pair must be in ascending locale order.
    for (int i = 1; i < kept->GetCount(); ++i)
        ASSERT_LE(localeCompare(kept->GetItem(i - 1)->FIO, kept->GetItem(i)->FIO), 0) << i;
}

TEST_F(UserListTest, SortByExtraColumnMissingValuesCompareEqual) {
    auto list = open();
    TColumnList cols = keepColumns(*list);
    // A new column of width 10 with no source, so the table gains one empty extra field.
    cols.Add({"", 10, 0});
    ASSERT_TRUE(list->Restructure(cols));
    for (auto [id, extra] :
         std::vector<std::pair<int, std::string>>{{1, "b"}, {2, "a"}, {3, "c"}}) {
        list->AddItem(item(id, "x", -1, "", 0, {extra}));
    }
    list->Sort(TUserList::kSortExtraBase, -1);
    // Extras a, b, c ascending give IDs 2, 1, 3.
    EXPECT_EQ(ids(*list), (std::vector<int>{2, 1, 3}));
    list->Sort(TUserList::kSortExtraBase + 1, -1); // no such extra value: all equal
    // All keys are equal, so the first partition swaps the ends of 2, 1, 3 and leaves 3, 1, 2.
    EXPECT_EQ(ids(*list), (std::vector<int>{3, 1, 2}));
}

TEST_F(UserListTest, LargeSortIsOrderedAndKeepsEveryItem) {
    auto list = open();
    for (int id = 1; id <= 3000; ++id)
        list->AddItem(item(id, "n", (id * 7919) % 97));
    std::vector<TUserListItem*> before;
    for (int i = 0; i < list->GetCount(); ++i)
        before.push_back(list->GetItem(i));
    list->Sort(TUserList::kSortLine, -1);
    for (int i = 1; i < list->GetCount(); ++i)
        ASSERT_LE(list->GetItem(i - 1)->Line, list->GetItem(i)->Line) << i;
    std::vector<TUserListItem*> after;
    for (int i = 0; i < list->GetCount(); ++i)
        after.push_back(list->GetItem(i));
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    // Sorting both pointer lists shows that the sort only reordered items, with none lost or
    // doubled.
    EXPECT_EQ(before, after);
}

// The order of equal keys is the one-thread quicksort's, also when a large sort is
// shared out among threads: the quicksort step for step, on (key, ID) pairs.
std::vector<int> oneThreadQuicksort(std::vector<std::pair<int, int>> e, int direction) {
    // A direction above 0 puts the larger key first, as the list's direction 1 does.
    auto before = [&](const std::pair<int, int>& a, const std::pair<int, int>& b) {
        return direction > 0 ? a.first > b.first : a.first < b.first;
    };
    // Ranges wait on an explicit stack. Each pass partitions around the middle element, Hoare
    // style, keeping i and j inside [l, r].
    std::vector<std::pair<int, int>> pending{{0, static_cast<int>(e.size()) - 1}};
    while (!pending.empty()) {
        auto [l, r] = pending.back();
        pending.pop_back();
        do {
            const int middle = (l + r) / 2;
            const auto pivot = e[middle];
            int i = l, j = r;
            do {
                while (i < r && before(e[i], pivot))
                    ++i;
                while (j > l && before(pivot, e[j]))
                    --j;
                if (i <= j)
                    std::swap(e[i++], e[j--]);
            } while (i <= j);
            // One side is pushed for later and the loop goes on with the other. Which side depends
            // on where i stopped against middle, and this fixes the exact exchanges the list's
            // sort must reproduce.
            if (i < middle) {
                if (i < r)
                    pending.emplace_back(i, r);
                r = j;
            } else {
                if (j > l)
                    pending.emplace_back(l, j);
                l = i;
            }
        } while (l < r);
    }
    std::vector<int> ids;
    for (const auto& x : e)
        ids.push_back(x.second);
    return ids;
}

TEST_F(UserListTest, LargeSortsKeepTheOneThreadQuicksortOrderOfEqualKeys) {
    const char* names[] = {"а", "б", "в", "г", "д"};
    std::vector<TUserListItem> items;
    std::vector<std::pair<int, int>> keys;
    // Enough items for the sort to take several threads.
    for (int id = 1; id <= 260000; ++id) {
        // Keys 0 to 4 with 52,000 items each. FIO names follow the same key, so both columns give
        // one order, and the long runs of equal keys expose any change in exchange order.
        const int k = (id * 7919) % 5;
        items.push_back(item(id, names[k], k));
        keys.emplace_back(k, id);
    }
    {
        auto list = open();
        // One bulk write; each sort below then opens the file afresh.
        ASSERT_TRUE(list->AddItems(items));
    }
    for (int column : {TUserList::kSortFIO, TUserList::kSortLine}) {
        for (int direction : {-1, 1}) {
            auto list = open();
            list->Sort(column, direction);
            EXPECT_EQ(ids(*list), oneThreadQuicksort(keys, direction))
                << "column " << column << " direction " << direction;
        }
    }
}

TEST_F(UserListTest, ItemsKeepIdentityAcrossSortDeleteAndReload) {
    auto list = open();
    for (int id : {1, 2, 3})
        list->AddItem(item(id, "n" + std::to_string(id), id));
    // A line holds subscriber 1 while the list changes under it.
    TUserListItemPtr held = list->GetItemPtr(0);
    list->Sort(TUserList::kSortLine, 1);
    EXPECT_EQ(held->ID, 1);
    EXPECT_EQ(list->IndexOfItem(held.get()), 2);
    held->Status = 14;
    EXPECT_EQ(list->GetItem(2)->Status, 14);
    EXPECT_EQ(list->GetItem(0)->Status, 0);
    list->Delete(2);
    // After deletion the held item is out of the list but still readable, and a result written to
    // it reaches no listed subscriber.
    EXPECT_EQ(held->ID, 1) << "still alive after deletion";
    held->Status = 9;
    for (int i = 0; i < list->GetCount(); ++i)
        EXPECT_EQ(list->GetItem(i)->Status, 0) << "result went to another subscriber";
    // A reload makes new items and does not refill the held one.
    list->Load();
    EXPECT_EQ(held->FIO, "n1");
}

// Loaded subscribers keep their texts for as long as anyone holds them or a copy of
// them, however often the list is loaded again and after it is gone.
TEST_F(UserListTest, HeldAndCopiedSubscribersOutliveReloadsAndTheList) {
    const std::string names[] = {"Иванов Иван Иванович", "Petrov", "Ёлкина Анна Сергеевна"};
    {
        auto list = open();
        for (int id = 1; id <= 3; ++id)
            list->AddItem(item(id, names[id - 1], id));
    }
    auto list = open();
    TUserListItemPtr held = list->GetItemPtr(0);
    TUserListItem copied = *list->GetItem(2);
    // Changed only in memory, never stored: the pointer taken next keeps the text through both
    // reloads, since a reload does not touch items that are still held.
    list->GetItem(1)->FIO = "Сидоров";
    TUserListItemPtr edited = list->GetItemPtr(1);
    list->Load();
    list->Load();
    // With the list destroyed, the held, edited and copied subscribers still read their own texts.
    list.reset();
    EXPECT_EQ(held->FIO, names[0]);
    EXPECT_EQ(held->TLF, "81");
    EXPECT_EQ(held->Comment, "c1");
    EXPECT_EQ(edited->FIO, "Сидоров");
    EXPECT_EQ(copied.FIO, names[2]);
    EXPECT_EQ(copied.Comment, "c3");
}

TEST_F(UserListTest, RestructureAddsColumnAndDropsDeletedRecords) {
    auto list = open();
    for (int id : {1, 2, 3})
        list->AddItem(item(id, "n" + std::to_string(id), id, "8:00 - 9:00", 1));
    list->Delete(1);
    TColumnList cols = keepColumns(*list);
    cols.Add({"", 20, 0});
    // A mode other than the usual one, so that the check below can tell whether the rebuilt file
    // kept it.
    std::filesystem::permissions(path("Users.dbf"), std::filesystem::perms(0640));
    ASSERT_TRUE(list->Restructure(cols));
    // The temporary table of the rebuild is gone once the rebuild succeeds.
    EXPECT_FALSE(std::filesystem::exists(path("_Tmp.dbf")));
    EXPECT_EQ(std::filesystem::status(path("Users.dbf")).permissions(),
              std::filesystem::perms(0640))
        << "the rebuilt table keeps the old one's mode";
    EXPECT_EQ(list->Table().FieldCount(), 8);
    EXPECT_EQ(list->Table().RecordCount(), 2u);
    EXPECT_EQ(list->Table().DeletedCount(), 0u);
    // The added column became the eighth field, with length 20.
    EXPECT_EQ(list->Table().Field(7)->Name(), "ADT_FLD6   ");
    EXPECT_EQ(list->Table().Field(7)->Length(), 20);
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(ids(*list), (std::vector<int>{1, 3}));
    EXPECT_EQ(list->GetItem(1)->FIO, "n3");
    EXPECT_EQ(list->GetItem(1)->Line, 3);
    EXPECT_EQ(list->GetItem(1)->ConfirmType, 1);
    EXPECT_EQ(TimeWindowToStr(list->GetItem(1)->TimeWindow), "8:00 - 9:00");
    EXPECT_EQ(list->GetItem(1)->Extra, (std::vector<std::string>{""}));
    EXPECT_EQ(list->Columns().Count(), 7);

    // The new file byte for byte: header, eight descriptors, two records.
    const std::string bytes = readAll();
    // Each record holds the 158 bytes of the seven fixed fields plus the 20 of the new one. The
    // header is 16 bytes, then 24 per field descriptor, then a closing byte: 209 in all.
    const int recordLength = 158 + 20;
    const int headerLength = 16 + 24 * 8 + 1;
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(headerLength + 2 * recordLength));
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 2);
    EXPECT_EQ(static_cast<unsigned char>(bytes[8]), recordLength);
    EXPECT_EQ(static_cast<unsigned char>(bytes[10]), 8);
    EXPECT_EQ(bytes.substr(16 + 24 * 7, 12), "ADT_FLD6   C");
    EXPECT_EQ(bytes[headerLength - 1], '\x0D');
    // The stored records carry IDs 1 and 3. Record 2, deleted before, was not copied.
    EXPECT_EQ(bytes.substr(headerLength, 3), std::string("@1\0", 3));
    EXPECT_EQ(bytes.substr(headerLength + recordLength, 3), std::string("@3\0", 3));

    // A column given no source loses its data; an empty source gives empty text.
    TColumnList drop = keepColumns(*list);
    TColumnItem comment = drop.Get(4);
    comment.SourceField = 0;
    drop.Replace(4, comment);
    // With the comment column's source set to 0, the comment empties while FIO keeps its data.
    ASSERT_TRUE(list->Restructure(drop));
    EXPECT_EQ(list->GetItem(0)->Comment, "");
    EXPECT_EQ(list->GetItem(0)->FIO, "n1");
}

TEST_F(UserListTest, RestructureKeepsAColumnMovedBelowANewOne) {
    auto list = open();
    TColumnList two = keepColumns(*list);
    two.Add({"", 5, 0});
    two.Add({"", 6, 0});
    ASSERT_TRUE(list->Restructure(two));
    list->AddItem(item(1, "a", -1, "", 0, {"e6", "e7"}));
    // A new column goes in at index 6; the old extras move to 7 and 8.
    TColumnList moved = keepColumns(*list);
    TColumnItem e6 = moved.Get(6), e7 = moved.Get(7);
    // Index 6 gets a new empty column. The old extras keep their data by naming their old places,
    // 7 and 8, counted from 1 like every source.
    moved.Replace(6, {"", 4, 0});
    e6.SourceField = 7;
    e7.SourceField = 8;
    moved.Replace(7, e6);
    moved.Add(e7);
    ASSERT_TRUE(list->Restructure(moved));
    // Seven fixed fields plus three extras.
    ASSERT_EQ(list->Table().FieldCount(), 10);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetItem(0)->Extra, (std::vector<std::string>{"", "e6", "e7"}));
}

TEST_F(UserListTest, RestructureFailingWriteLeavesOldTableWhole) {
    auto list = open();
    for (int id = 1; id <= 20; ++id)
        list->AddItem(item(id, "n"));
    const std::string before = readAll();
    TColumnList cols = keepColumns(*list);
    cols.Add({"", 30, 0});

    // Writes past 1000 bytes fail, as a full disk or a crash would cut the copy.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 1000;
    // A 1000-byte file-size limit lets the temporary table start but not finish.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = list->Restructure(cols);
    // Restored at once, so later writes by the test and by the test framework are not cut short.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_FALSE(ok);
    // After the failure the old file is byte for byte as before, no temporary table is left, and
    // the table is open again.
    EXPECT_EQ(readAll(), before);
    EXPECT_FALSE(std::filesystem::exists(path("_Tmp.dbf")));
    ASSERT_TRUE(list->Table().Active());
    EXPECT_EQ(list->GetCount(), 20);
    EXPECT_EQ(list->Columns().Count(), 6);
    EXPECT_EQ(list->AddItem(item(21, "later")), 21) << "the table is open again";
}

TEST_F(UserListTest, RestructureBeyondTwentyTwoFieldsRefused) {
    auto list = open();
    list->AddItem(item(1, "a"));
    const std::string before = readAll();
    TColumnList cols = keepColumns(*list);
    // Six columns plus sixteen make 22 columns, which means seven fixed fields plus sixteen
    // extras: 23 fields, one over 22.
    for (int i = 0; i < 16; ++i)
        cols.Add({"", 3, 0});
    EXPECT_FALSE(list->Restructure(cols));
    EXPECT_EQ(readAll(), before);
    EXPECT_EQ(list->GetCount(), 1);
}

TEST_F(UserListTest, DamagedTableGivesEmptyListAndRefusedWrites) {
    // Only a 16-byte header with no field descriptors after it, so the table cannot open.
    writeAll("Users.dbf", std::string("\0\0\0\0\0\0\0\0\x9E\0\x17\0\xB9\0\0\0", 16));
    auto list = open();
    EXPECT_FALSE(list->Table().Active());
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->AddItem(item(1, "a")), -1);
    EXPECT_EQ(list->GetCount(), 0);
    // Same result as for an empty list.
    EXPECT_EQ(list->NextID(), 2);
}

// A table whose header does not match its file is named, copied aside as found and
// not written until the operator agrees: cut in half, garbage, a count the file does
// not hold, field lengths that disagree.
TEST_F(UserListTest, ADamagedTableIsNamedCopiedAndNotWrittenWithoutConsent) {
    std::string good;
    {
        auto list = open();
        for (int id = 1; id <= 200; ++id)
            ASSERT_GT(list->AddItem(item(id, "Абонент")), 0);
    }
    good = readAll();
    // Header and record lengths of the seven-field table. with() overwrites bytes at an offset in
    // a copy of the good file.
    const std::size_t header = 16 + 24 * 7 + 1, length = 158;
    auto with = [&](std::size_t offset, std::string bytes) {
        std::string s = good;
        s.replace(offset, bytes.size(), bytes);
        return s;
    };
    // loaded is the number of records found in the file, whatever the header says. For example, a
    // file cut after 99 whole records and 70 bytes of the 100th loads 99, and a header count below
    // the file's 200 still shows all 200.
    struct Case {
        const char* name;
        std::string bytes;
        int loaded;
        std::string what;
    } cases[] = {
        {"cut in half", good.substr(0, header + 99 * length + 70), 99,
         "в заголовке 200 записей, в файле 99"},
        {"garbage", std::string(5000, '\x9C'), 0, "число полей 40092 вне пределов 1-22"},
        {"a count the file does not hold", with(0, std::string("\xC9\0\0\0", 4)), 200,
         "в заголовке 201 запись, в файле 200"},
        {"field lengths that disagree", with(16 + 24 + 12, std::string("\x29\0", 2)), 200,
         "у поля 2 две разные длины"},
        {"records past the count", with(0, std::string("\x64\0\0\0", 4)), 200,
         "в заголовке 100 записей, в файле 200"},
        {"a whole record past the count", with(0, std::string("\xC7\0\0\0", 4)), 200,
         "в заголовке 199 записей, в файле 200"},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so exactly one damaged copy can be found.
        std::filesystem::remove_all(dir.path().toStdString());
        std::filesystem::create_directories(dir.path().toStdString());
        writeAll("Users.dbf", c.bytes);
        auto list = open();
        EXPECT_EQ(list->GetCount(), c.loaded) << c.name;
        // Only the message's first line is compared; further lines may follow it.
        const std::string text = list->DamageText();
        EXPECT_EQ(text.substr(0, text.find('\n')), "Таблица абонентов повреждена: " + c.what + ".")
            << c.name;
        std::vector<std::string> copies;
        for (const auto& e : std::filesystem::directory_iterator(dir.path().toStdString()))
            if (e.path().filename().string().starts_with("Users.dbf.damaged-"))
                copies.push_back(e.path().filename().string());
        ASSERT_EQ(copies.size(), 1u) << c.name;
        // The message names the copy, and the copy holds the file exactly as it was found.
        EXPECT_NE(text.find(copies[0]), std::string::npos) << c.name;
        EXPECT_EQ(readAll(copies[0]), c.bytes) << c.name;
        // Nothing is written over the table before the operator agrees.
        EXPECT_EQ(list->AddItem(item(500, "Новый")), -1) << c.name;
        EXPECT_FALSE(list->Restructure(keepColumns(*list))) << c.name;
        if (c.loaded > 0) {
            EXPECT_FALSE(list->UpdateItem(0)) << c.name;
            EXPECT_EQ(list->Delete(0), -1) << c.name;
        }
        EXPECT_EQ(readAll(), c.bytes) << c.name;
        if (c.loaded > 0) {
            // After consent the new record follows the found ones: with 99 loaded, AddItem returns
            // 100.
            EXPECT_TRUE(list->AcceptDamagedTable()) << c.name;
            EXPECT_EQ(list->AddItem(item(500, "Новый")), c.loaded + 1) << c.name;
            // Every record found is still there, the new one after them.
            list = open();
            ASSERT_EQ(list->GetCount(), c.loaded + 1) << c.name << ": after consent";
            EXPECT_EQ(list->GetItem(c.loaded - 1)->ID, c.loaded) << c.name;
            EXPECT_EQ(list->GetItem(c.loaded)->ID, 500) << c.name;
        }
    }
}

// A damaged header with a huge count over a large sparse file: the records there are
// read, and the copy kept aside is the file as found, its holes still holes.
TEST_F(UserListTest, AHugeCountOverASparseFileKeepsASparseCopy) {
    {
        auto list = open();
        for (int id = 1; id <= 200; ++id)
            ASSERT_GT(list->AddItem(item(id, "Абонент")), 0);
    }
    std::string bytes = readAll();
    // The first four header bytes are overwritten so the header claims 2147483647 records, as the
    // expected message reads.
    bytes.replace(0, 4, std::string("\xff\xff\xff\x7f", 4));
    writeAll("Users.dbf", bytes);
    constexpr std::uint64_t kSize = 2ull << 30;
    // The file is extended to 2 GiB; the added part is a hole that takes no disk.
    std::filesystem::resize_file(path(), kSize);
    auto list = open();
    EXPECT_EQ(list->GetCount(), 200);
    const std::string text = list->DamageText();
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "Таблица абонентов повреждена: в заголовке 2147483647 записей, в файле 200.");
    EXPECT_NE(text.find("Показаны все записи файла (200)"), std::string::npos) << text;
    std::string copy;
    for (const auto& e : std::filesystem::directory_iterator(dir.path().toStdString()))
        if (e.path().filename().string().starts_with("Users.dbf.damaged-"))
            copy = e.path().string();
    ASSERT_FALSE(copy.empty());
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), kSize);
    // st_blocks counts 512-byte units, so the copy takes under 4 MiB of disk, far less than its 2
    // GiB size.
    EXPECT_LT(st.st_blocks * 512, 4 << 20) << "the copy takes the disk its data takes";
    std::ifstream f(copy, std::ios::binary);
    std::string head(bytes.size(), '\0');
    f.read(head.data(), static_cast<std::streamsize>(head.size()));
    // The copy starts with exactly the bytes planted in the table.
    EXPECT_EQ(head, bytes);
}

// Before the operator agrees, an import does not put a new table in place of a
// damaged one.
TEST_F(UserListTest, AnImportDoesNotReplaceAHeldTable) {
    {
        auto list = open();
        for (int id = 1; id <= 3; ++id)
            ASSERT_GT(list->AddItem(item(id, "Абонент")), 0);
    }
    std::string bytes = readAll();
    // The first header byte is changed, and opening the list then holds its writes.
    bytes[0] = 1;
    writeAll("Users.dbf", bytes);
    auto list = open();
    ASSERT_TRUE(list->WritesHeld());
    std::vector<TUserListItem> more{item(7, "Новый")};
    // AddItems is refused, and the file keeps the planted bytes.
    EXPECT_FALSE(list->AddItems(more)) << "an import does not replace a held table";
    EXPECT_EQ(readAll(), bytes);
}

// A table padded with zeros far past its records: the load reads the records the
// header counts, its memory bounded by them and not by the file's size.
TEST_F(UserListTest, ATablePaddedWithZerosLoadsOnlyItsCountedRecords) {
    {
        auto list = open();
        for (int id = 1; id <= 200; ++id)
            ASSERT_GT(list->AddItem(item(id, "Абонент")), 0);
    }
    // 8 GiB of zeros past the 200 records, which is not counted as damage.
    std::filesystem::resize_file(path(), 8ull << 30); // sparse: no disk taken
    auto list = open();
    EXPECT_EQ(list->GetCount(), 200);
    EXPECT_EQ(list->DamageText(), "");
    // The new record follows the counted ones, and a reload finds 201.
    EXPECT_EQ(list->AddItem(item(201, "Новый")), 201) << "the next record follows the counted ones";
    list->Load();
    EXPECT_EQ(list->GetCount(), 201);
}

// The temporary table of a rebuild that was killed goes when the list opens; one whose
// rebuild still runs (its lock held) stays.
TEST_F(UserListTest, ATemporaryTableLeftByAKilledRebuildIsRemoved) {
    struct Case {
        const char* name;
        bool held;
    } cases[] = {{"killed rebuild", false}, {"rebuild still running", true}};
    for (const auto& c : cases) {
        writeAll(TUserList::kTempTableName, "partial");
        // The descriptor is opened so this process can hold the lock a running rebuild would hold.
        const int fd = ::open(path(TUserList::kTempTableName).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        if (c.held) {
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        }
        // The list is made and dropped at once; its opening is what removes a temporary table
        // whose lock is free.
        open();
        // Closing the descriptor releases the lock before the next case.
        EXPECT_EQ(std::filesystem::exists(path(TUserList::kTempTableName)), c.held) << c.name;
        ::close(fd);
    }
}
