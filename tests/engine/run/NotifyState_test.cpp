/*
 * Tests the fixed-size state dump. encodeNotifyStateRecord and decodeNotifyStateRecord fix one
 * record's bytes, SaveNotifyState writes one record per marked row, and LoadNotifyState reads
 * records back into a list. The fixture gives each test its own temporary directory and file, and
 * it builds rows with item. view and rows turn a vector into the pointer lists that save and load
 * take. writeRecords lets a test lay down a dump by hand, so loading can be checked against
 * records that no save produced. Loading reads one record per currently marked row and gives it to
 * the first unrestored row with the same stored name and number.
 */
#include "run/NotifyState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Cp1251.h"
#include "Paths.h"
#include "subscribers/UserList.h"

using namespace zelan;

namespace {

// Each test gets a fresh directory from mkdtemp, so file_ never holds a dump left by another test,
// and TearDown deletes the whole directory.
class NotifyStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the six X's in place, so the buffer must be writable and the path is
        // read back from tmpl; a failed ASSERT in SetUp stops the test before its body runs.
        char tmpl[] = "/tmp/zelan_dump_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        file_ = dir_ + "/state.znsd";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    static TUserListItem item(const std::string& fio, const std::string& tlf, bool marked,
                              int attempts = 0, int status = 0) {
        TUserListItem i;
        i.FIO = fio;
        i.TLF = tlf;
        i.Marked = marked;
        i.Attempts = attempts;
        i.Status = status;
        return i;
    }
    // Const pointers for SaveNotifyState; they point into v, so v must not be resized while they
    // are in use.
    static std::vector<const TUserListItem*> view(const std::vector<TUserListItem>& v) {
        std::vector<const TUserListItem*> out;
        for (const auto& i : v)
            out.push_back(&i);
        return out;
    }
    // Mutable pointers for LoadNotifyState, which writes Attempts and Status through them; a test
    // may set an entry to nullptr, and the load then skips that entry.
    static std::vector<TUserListItem*> rows(std::vector<TUserListItem>& v) {
        std::vector<TUserListItem*> out;
        for (auto& i : v)
            out.push_back(&i);
        return out;
    }
    // Truncates file_ and writes the records back to back with no header, so a test controls
    // exactly which records a load meets.
    void writeRecords(const std::vector<TNotifyStateRecord>& records) {
        std::ofstream out(file_, std::ios::binary);
        for (const auto& r : records) {
            const auto b = encodeNotifyStateRecord(r);
            out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        }
    }

    std::string dir_, file_;
};

} // namespace

TEST(NotifyStateRecord, ByteLayout) {
    const auto b = encodeNotifyStateRecord({"Иванов", "+7 495", 3, -1});
    // A record is 66 bytes: the cp1251 name at 0..31, the number at 32..55 (both zero padded),
    // Attempts as a little-endian int32 at 56, Status at 60, then CR LF. Attempts 3 gives byte 56
    // = 3 and bytes 57..59 zero, and Status −1 gives FF FF FF FF; decoding returns the name in
    // UTF-8.
    std::array<std::uint8_t, 66> expected{};
    const std::string name = cp1251::fromUtf8("Иванов");
    std::memcpy(expected.data(), name.data(), name.size());
    std::memcpy(expected.data() + 32, "+7 495", 6);
    expected[56] = 3;
    expected[60] = expected[61] = expected[62] = expected[63] = 0xFF;
    expected[64] = 0x0D;
    expected[65] = 0x0A;
    EXPECT_EQ(b, expected);
    EXPECT_EQ(decodeNotifyStateRecord(b.data()), (TNotifyStateRecord{"Иванов", "+7 495", 3, -1}));
}

// Texts longer than their fields are cut, not rejected: 40 N's decode as 32 and 30 digits as 24,
// and a full field keeps no terminating zero.
TEST(NotifyStateRecord, LongTextsFillTheirFields) {
    const auto b = encodeNotifyStateRecord({std::string(40, 'N'), std::string(30, '1'), 0, 0});
    const TNotifyStateRecord r = decodeNotifyStateRecord(b.data());
    EXPECT_EQ(r.Name, std::string(32, 'N'));
    EXPECT_EQ(r.Number, std::string(24, '1'));
}

TEST_F(NotifyStateTest, SaveThenLoadRestoresEveryMarkedRow) {
    std::vector<TUserListItem> list = {item("A", "1", true, 2, 9), item("B", "2", false, 4, 6),
                                       item("C", "3", true, 5, 14)};
    ASSERT_TRUE(SaveNotifyState(file_, view(list)));
    // Only the two marked rows are written, so the dump is two records long and row B's 4 and 6
    // are not kept.
    EXPECT_EQ(std::filesystem::file_size(file_), 2 * kNotifyStateRecordSize);
    for (auto& i : list) {
        i.Attempts = 0;
        i.Status = 0;
    }
    EXPECT_EQ(LoadNotifyState(file_, rows(list)), 2);
    EXPECT_EQ(list[0].Attempts, 2);
    EXPECT_EQ(list[0].Status, 9);
    EXPECT_EQ(list[1].Attempts, 0) << "an unmarked row was not saved";
    EXPECT_EQ(list[2].Attempts, 5);
    EXPECT_EQ(list[2].Status, 14);
}

// Records are matched by name and number, not by position: after the reorder, record A/1 (Attempts
// 1) goes to the third row, A/9 (Attempts 3) goes to the first row, and B/2 brings Status 16 to
// the middle row.
TEST_F(NotifyStateTest, EachRecordFindsItsSubscriberAfterAResort) {
    std::vector<TUserListItem> list = {item("A", "1", true, 1, 9), item("B", "2", true, 2, 16),
                                       item("A", "9", true, 3, 14)};
    ASSERT_TRUE(SaveNotifyState(file_, view(list)));
    std::vector<TUserListItem> resorted = {item("A", "9", true), item("B", "2", true),
                                           item("A", "1", true)};
    EXPECT_EQ(LoadNotifyState(file_, rows(resorted)), 3);
    EXPECT_EQ(resorted[0].Attempts, 3);
    EXPECT_EQ(resorted[1].Status, 16);
    EXPECT_EQ(resorted[2].Attempts, 1);
}

// The name is longer than 32 characters and the number longer than 24, so the dump keeps only
// their prefixes; a row matches when its own text, cut the same way, equals them.
TEST_F(NotifyStateTest, LongNamesAndNumbersMatchByTheirStoredPrefix) {
    const std::string longName = "Константинопольский Константин Константинович";
    const std::string longNumber = "8 800 555 35 35 доб. 12345";
    std::vector<TUserListItem> list = {item(longName, longNumber, true, 4, 15)};
    ASSERT_TRUE(SaveNotifyState(file_, view(list)));
    // The first marked row reads the only record. The 10-character prefix differs from the stored
    // 32 characters, so the record passes over other[0] and goes to other[1], and the count is 1.
    std::vector<TUserListItem> other = {item(longName.substr(0, 10), longNumber, true),
                                        item(longName, longNumber, true)};
    EXPECT_EQ(LoadNotifyState(file_, rows(other)), 1);
    EXPECT_EQ(other[0].Attempts, 0);
    EXPECT_EQ(other[1].Attempts, 4);
    EXPECT_EQ(other[1].Status, 15);
}

// The dump holds the rows marked when it was saved: as many records are read as rows
// are marked now, in list order, whichever rows they then go to.
TEST_F(NotifyStateTest, OneRecordIsReadPerMarkedRow) {
    writeRecords({{"A", "1", 1, 9}, {"B", "2", 2, 9}, {"C", "3", 3, 9}});
    // The rows are listed C, B, A while the file holds A, B, C. In the second case rows C and A
    // are marked, so records A and B are read; record B still reaches row B although that row is
    // unmarked, which gives {0, 2, 1}.
    const struct {
        const char* name;
        std::vector<bool> marked; // rows C, B, A
        std::vector<int> attempts;
        int restored;
    } cases[] = {
        {"one marked row reads the first record", {false, false, true}, {0, 0, 1}, 1},
        {"two marked rows read two records", {true, false, true}, {0, 2, 1}, 2},
        {"all marked read all", {true, true, true}, {3, 2, 1}, 3},
        {"none marked reads nothing", {false, false, false}, {0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        std::vector<TUserListItem> list = {item("C", "3", c.marked[0]), item("B", "2", c.marked[1]),
                                           item("A", "1", c.marked[2])};
        EXPECT_EQ(LoadNotifyState(file_, rows(list)), c.restored) << c.name;
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(list[i].Attempts, c.attempts[i]) << c.name << ", " << list[i].FIO;
    }
}

// Two records and three marked rows: the third read comes up short, row C keeps its 7, and the
// count is 2.
TEST_F(NotifyStateTest, AShortReadEndsTheRestoring) {
    writeRecords({{"A", "1", 1, 9}, {"B", "2", 2, 9}});
    std::vector<TUserListItem> list = {item("A", "1", true), item("B", "2", true),
                                       item("C", "3", true, 7, 5)};
    EXPECT_EQ(LoadNotifyState(file_, rows(list)), 2);
    EXPECT_EQ(list[0].Attempts, 1);
    EXPECT_EQ(list[1].Attempts, 2);
    EXPECT_EQ(list[2].Attempts, 7) << "no record left for the third marked row";
}

// Two identical rows each take one record in file order, so the first row gets Attempts 1 and the
// second gets 2, rather than both getting the first record.
TEST_F(NotifyStateTest, EqualSubscribersGetOneRecordEach) {
    writeRecords({{"A", "1", 1, 9}, {"A", "1", 2, 14}});
    std::vector<TUserListItem> list = {item("A", "1", true), item("A", "1", true)};
    EXPECT_EQ(LoadNotifyState(file_, rows(list)), 2);
    EXPECT_EQ(list[0].Attempts, 1);
    EXPECT_EQ(list[1].Attempts, 2);
}

TEST_F(NotifyStateTest, ValuesOutOfRangeAreIgnored) {
    // A value outside its range leaves the row's own value (7 for Attempts, 5 for Status) while
    // the other value is still set. The cases put the bounds at 0..100 for Attempts and −1..17 for
    // Status, so 101, −1 Attempts, 18 and −2 are dropped, and 100, 0, −1 Status and 17 pass.
    const struct {
        std::int32_t attempts, status;
        std::int32_t expectedAttempts, expectedStatus;
    } cases[] = {
        {3, 14, 3, 14}, {-1, 14, 7, 14}, {101, 14, 7, 14}, {100, -1, 100, -1},
        {3, 18, 3, 5},  {3, -2, 3, 5},   {0, 17, 0, 17},
    };
    for (const auto& c : cases) {
        // Each case rewrites the file, so every load sees a single record.
        writeRecords({{"A", "1", c.attempts, c.status}});
        std::vector<TUserListItem> list = {item("A", "1", true, 7, 5)};
        LoadNotifyState(file_, rows(list));
        EXPECT_EQ(list[0].Attempts, c.expectedAttempts) << c.attempts << "/" << c.status;
        EXPECT_EQ(list[0].Status, c.expectedStatus) << c.attempts << "/" << c.status;
    }
}

// An empty file and a file one byte short of a record both return 0 and leave the row alone, while
// a missing file returns −1, so a caller can tell no dump apart from an empty one.
TEST_F(NotifyStateTest, EmptyShortAndMissingFiles) {
    std::vector<TUserListItem> list = {item("A", "1", true, 7, 5)};
    std::ofstream(file_, std::ios::binary).close();
    EXPECT_EQ(LoadNotifyState(file_, rows(list)), 0);
    const auto b = encodeNotifyStateRecord({"A", "1", 1, 1});
    // Writes 65 of the 66 bytes, so the only record is incomplete.
    std::ofstream(file_, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), 65);
    EXPECT_EQ(LoadNotifyState(file_, rows(list)), 0) << "a partial record restores nothing";
    EXPECT_EQ(list[0].Attempts, 7);
    EXPECT_EQ(LoadNotifyState(dir_ + "/none.znsd", rows(list)), -1);
}

// Exercises the overload that takes the TUserList itself. The rows are filled under Mutex, the
// list is sorted before loading, and each row is checked by its name rather than by its index.
TEST_F(NotifyStateTest, OverTheSubscriberList) {
    TUserList list(dir_ + "/Users.dbf");
    for (const char* name : {"Петров", "Антонов", "Сидоров"}) {
        TUserListItem i;
        i.FIO = name;
        i.TLF = std::string("1") + name;
        list.AddItem(i);
    }
    {
        std::lock_guard lock(list.Mutex());
        ASSERT_EQ(list.GetCount(), 3);
        for (int i = 0; i < 3; ++i) {
            list.GetItem(i)->Marked = true;
            list.GetItem(i)->Attempts = i + 1;
            list.GetItem(i)->Status = 9 + i;
        }
    }
    ASSERT_TRUE(SaveNotifyState(file_, list));
    // The sort moves rows away from the order they were saved in, so values placed by position
    // would fail the name checks below.
    list.Sort(TUserList::kSortFIO, 1);
    {
        std::lock_guard lock(list.Mutex());
        for (int i = 0; i < 3; ++i) {
            list.GetItem(i)->Attempts = 0;
            list.GetItem(i)->Status = 0;
        }
    }
    EXPECT_EQ(LoadNotifyState(file_, list), 3);
    std::lock_guard lock(list.Mutex());
    for (int i = 0; i < 3; ++i) {
        const TUserListItem* it = list.GetItem(i);
        // Петров was saved first with Attempts 1 and Status 9, Антонов second with 2 and 10, and
        // Сидоров third with 3 and 11, so Status is 8 plus Attempts.
        const int expected = it->FIO == "Петров" ? 1 : it->FIO == "Антонов" ? 2 : 3;
        EXPECT_EQ(it->Attempts, expected) << it->FIO;
        EXPECT_EQ(it->Status, 8 + expected) << it->FIO;
    }
}

// Each record goes to the first row of its name and number not yet restored, in list
// order: the same rows as a search of the list from its start for every record, over
// lists with repeated subscribers, unmarked and missing rows and records of nobody.
TEST_F(NotifyStateTest, MatchingIsTheFirstUnrestoredRowInListOrder) {
    // The fixed seed makes all 40 rounds the same on every run. Five names and three numbers give
    // repeated subscribers, about a quarter of the rows are unmarked, and a record may match no
    // row.
    std::srand(7);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<TNotifyStateRecord> records;
        for (int k = 0; k < 30; ++k)
            records.push_back(
                {"N" + std::to_string(std::rand() % 5), std::to_string(std::rand() % 3), k + 1, 9});
        std::vector<TUserListItem> list;
        for (int k = 0; k < 30; ++k)
            list.push_back(item("N" + std::to_string(std::rand() % 5),
                                std::to_string(std::rand() % 3), std::rand() % 4 != 0));
        writeRecords(records);
        std::vector<TUserListItem*> r = rows(list);
        // One entry becomes nullptr, and the load must skip it both when reading records and when
        // choosing a target row.
        r[static_cast<size_t>(std::rand() % 30)] = nullptr;
        // The search from the start of the list for every record.
        std::vector<int> want(list.size(), 0);
        std::vector<char> taken(list.size(), 0);
        size_t next = 0;
        int restored = 0;
        // The reference reads one record per non-null marked row and stops when the records run
        // out. For each record it then scans the whole list from the front for the first untaken
        // row with an equal name and number, whether or not that row is marked.
        for (const TUserListItem* row : r) {
            if (!row || !row->Marked)
                continue;
            if (next == records.size())
                break;
            const TNotifyStateRecord& rec = records[next++];
            // The scan restarts at index 0 for every record, and taken stops a row from receiving
            // a second record; the loader's count and values must equal the result of this scan.
            for (size_t i = 0; i < r.size(); ++i)
                if (r[i] && !taken[i] && r[i]->FIO.str() == rec.Name &&
                    r[i]->TLF.str() == rec.Number) {
                    taken[i] = 1;
                    want[i] = rec.Attempts;
                    ++restored;
                    break;
                }
        }
        // Both the count and each row's Attempts must agree; rows that get no record keep the 0
        // set by item.
        EXPECT_EQ(LoadNotifyState(file_, r), restored);
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(list[i].Attempts, want[i]) << i;
    }
}
