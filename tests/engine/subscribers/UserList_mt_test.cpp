#include "Collation.h"
#include "subscribers/ConfirmMethodManager.h"
#include "subscribers/JDXTable.h"
#include "subscribers/UserList.h"
#include "subscribers/ZelanUtils.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

using namespace zelan;

namespace {

// A subscriber table of `records` records written in one pass, left open.
void fillTable(TJDXTable& t, const QTemporaryDir& dir, int records,
               const std::function<std::vector<std::string>(int id)>& values) {
    t.FilePath = dir.path().toStdString();
    t.FileName = "Users.dbf";
    ASSERT_EQ(t.CreateTable(TUserList::FixedDefinitions()), 0);
    ASSERT_EQ(t.Open(), 0);
    t.SetBufferedAppends(true);
    for (int id = 1; id <= records; ++id)
        ASSERT_EQ(t.AppendRecord(values(id)), id);
}

} // namespace

// The worker stores call results in the subscribers it holds while the window thread
// sorts and reloads the list: each result reaches the subscriber that was called.
TEST(UserListThreads, ResultsReachTheCalledSubscriberWhileTheListChanges) {
    QTemporaryDir dir;
    TConfirmMethodManager methods;
    TUserList list(dir.filePath("Users.dbf").toStdString(), &methods);
    for (int id = 1; id <= 200; ++id) {
        TUserListItem it;
        it.ID = id;
        it.FIO = "n" + std::to_string(1000 - id);
        it.Line = id % 7;
        ASSERT_GT(list.AddItem(it), 0);
    }
    for (int i = 0; i < list.GetCount(); ++i)
        list.GetItem(i)->Marked = true;

    std::atomic<bool> stop{false};
    std::map<int, int> calls; // worker's own record: ID -> calls made
    std::thread worker([&] {
        while (!stop.load()) {
            TUserListItemPtr called;
            {
                std::lock_guard lock(list.Mutex());
                for (int i = 0; i < list.GetCount(); ++i) {
                    TUserListItem* it = list.GetItem(i);
                    if (it->Marked && it->InCall == 0) {
                        called = list.GetItemPtr(i);
                        it->InCall = 1;
                        break;
                    }
                }
            }
            if (!called)
                continue;
            std::this_thread::yield(); // the call goes on without the lock
            std::lock_guard lock(list.Mutex());
            called->InCall = 0;
            called->Attempts += 1;
            called->Status = called->ID; // the result names its subscriber
            ++calls[called->ID];
        }
    });
    for (int round = 0; round < 30; ++round) {
        list.Sort(round % 2 ? TUserList::kSortFIO : TUserList::kSortLine, round % 3 ? 1 : -1);
        std::lock_guard lock(list.Mutex());
        for (int i = 0; i < list.GetCount(); ++i) {
            const TUserListItem* it = list.GetItem(i);
            ASSERT_TRUE(it->Status == 0 || it->Status == it->ID) << "ID " << it->ID;
        }
    }
    // On a loaded machine the sorts can all end before the worker is first scheduled.
    for (bool called = false; !called; std::this_thread::yield()) {
        std::lock_guard lock(list.Mutex());
        called = !calls.empty();
    }
    stop = true;
    worker.join();
    int total = 0;
    for (int i = 0; i < list.GetCount(); ++i) {
        const TUserListItem* it = list.GetItem(i);
        EXPECT_EQ(it->Attempts, calls[it->ID]) << "ID " << it->ID;
        total += it->Attempts;
    }
    EXPECT_GT(total, 0);
}

// A large table is turned into items on several threads: every record arrives once,
// in table order, with its own fields.
TEST(UserListThreads, LargeLoadKeepsEveryRecordInOrder) {
    QTemporaryDir dir;
    const int records = 30000;
    {
        TJDXTable t;
        fillTable(t, dir, records, [](int id) -> std::vector<std::string> {
            return {std::to_string(id),        "Абонент " + std::to_string(id),
                    std::to_string(1000 + id), id % 2 ? "8:00 - 9:00" : "",
                    std::to_string(id % 5),    "",
                    std::to_string(id % 4)};
        });
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(t.GoToRecord(7));
        ASSERT_TRUE(t.DeleteRecord());
        ASSERT_TRUE(t.Sync());
    }
    TConfirmMethodManager methods;
    TUserList list(dir.filePath("Users.dbf").toStdString(), &methods);
    ASSERT_EQ(list.GetCount(), records - 1);
    for (int i = 0; i < list.GetCount(); ++i) {
        const TUserListItem* it = list.GetItem(i);
        const int id = i < 7 ? i + 1 : i + 2;
        ASSERT_EQ(it->ID, id) << "index " << i;
        ASSERT_EQ(it->RecNo, id - 1) << "ID " << id;
        ASSERT_EQ(it->FIO, "Абонент " + std::to_string(id)) << "ID " << id;
        ASSERT_EQ(it->TimeWindow.Active, id % 2 == 1) << "ID " << id;
        ASSERT_EQ(it->Line, id % 5 - 1) << "ID " << id;
        ASSERT_EQ(it->ConfirmType, id % 4) << "ID " << id;
    }
    // Keys of a large list are made on several threads, then kept for the next sort.
    for (int direction : {1, -1}) {
        list.Sort(TUserList::kSortFIO, direction);
        for (int i = 1; i < list.GetCount(); ++i)
            ASSERT_LE(direction * localeCompare(list.GetItem(i)->FIO, list.GetItem(i - 1)->FIO), 0)
                << "direction " << direction << " index " << i;
    }
}

TEST(UserListThreads, ReloadGivesFreshItemsAndLeavesHeldOnesAlone) {
    QTemporaryDir dir;
    const int records = 24000; // loaded on several threads
    {
        TJDXTable t;
        fillTable(t, dir, records, [](int id) -> std::vector<std::string> {
            return {std::to_string(id),
                    id % 3 ? "Абонент " + std::to_string(id) : "plain ascii " + std::to_string(id),
                    std::to_string(1000 + id),
                    "",
                    "",
                    "к",
                    ""};
        });
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(t.Sync());
    }
    TConfirmMethodManager methods;
    TUserList list(dir.filePath("Users.dbf").toStdString(), &methods);
    ASSERT_EQ(list.GetCount(), records);
    // Run fields set by a notification, and one subscriber held by a line.
    for (const TUserListItemPtr& it : list.Items()) {
        it->Marked = true;
        it->Status = 14;
        it->Attempts = 3;
    }
    TUserListItemPtr held = list.GetItemPtr(records / 2);
    const std::string heldName = held->FIO;
    // Texts of other lengths and kinds than the ones whose buffers are reused.
    struct Change {
        int index;
        std::string fio;
    } changes[] = {
        {0, "Ёлкина Длинная-Фамилия Очень Длинное Имя"}, {1, ""}, {2, "ascii"}, {records - 1, "Я"}};
    for (const Change& c : changes) {
        list.GetItem(c.index)->FIO = c.fio;
        ASSERT_TRUE(list.UpdateItem(c.index));
    }
    for (int round = 0; round < 2; ++round) {
        list.Load();
        ASSERT_EQ(list.GetCount(), records) << "round " << round;
        for (int i = 0; i < records; ++i) {
            const TUserListItem& it = *list.GetItem(i);
            ASSERT_FALSE(it.Marked) << i;
            ASSERT_EQ(it.Status, 0) << i;
            ASSERT_EQ(it.Attempts, 0) << i;
            ASSERT_EQ(it.ID, i + 1);
            ASSERT_EQ(it.Comment, "к") << i;
        }
        for (const Change& c : changes)
            EXPECT_EQ(list.GetItem(c.index)->FIO, c.fio) << "round " << round;
        EXPECT_EQ(list.GetItem(5)->FIO, "plain ascii 6");
        EXPECT_EQ(list.GetItem(4)->FIO, "Абонент 5");
        if (held) {
            // The held subscriber is not refilled: its line still sees what it called.
            EXPECT_EQ(held->FIO, heldName);
            EXPECT_EQ(held->Status, 14);
            EXPECT_NE(list.GetItem(records / 2), held.get());
            held.reset(); // the second round may reuse its block
        }
    }
}

// A rebuild reads the new table on other threads while the caller shows the list:
// whenever it tells its progress, the list holds its old items and columns; the new
// ones come in together, in the table's order, and a line holding an old item keeps it.
TEST(UserListThreads, RestructureShowsTheOldItemsUntilTheNewOnesTakeTheirPlace) {
    QTemporaryDir dir;
    const int records = 40000; // read on several threads
    {
        TJDXTable t;
        fillTable(t, dir, records, [](int id) -> std::vector<std::string> {
            return {std::to_string(id), "Абонент " + std::to_string(id), "", "", "", "", ""};
        });
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(t.Sync());
    }
    TConfirmMethodManager methods;
    TUserList list(dir.filePath("Users.dbf").toStdString(), &methods);
    ASSERT_EQ(list.GetCount(), records);
    const TUserListItemPtr held = list.GetItemPtr(0);
    TColumnList columns;
    for (int i = 0; i < list.Columns().Count(); ++i) {
        TColumnItem c = list.Columns().Get(i);
        c.SourceField = i + 1;
        columns.Add(c);
    }
    columns.Add({"", 8, 0});
    int told = 0, changed = 0;
    ASSERT_TRUE(list.Restructure(columns, [&](int, int) {
        ++told;
        std::lock_guard lock(list.Mutex());
        const TUserListItem* last = list.GetItem(records - 1);
        if (list.GetCount() != records || list.Columns().Count() != 6 || !last ||
            last->FIO != "Абонент " + std::to_string(records) || !last->Extra.empty())
            ++changed;
    }));
    EXPECT_GT(told, 0);
    EXPECT_EQ(changed, 0);
    ASSERT_EQ(list.GetCount(), records);
    EXPECT_EQ(list.Columns().Count(), 7);
    for (int k : {0, records / 2, records - 1}) {
        EXPECT_EQ(list.GetItem(k)->FIO, "Абонент " + std::to_string(k + 1));
        EXPECT_EQ(list.GetItem(k)->Extra, (std::vector<std::string>{""}));
    }
    EXPECT_NE(list.GetItem(0), held.get());
    EXPECT_EQ(held->FIO, "Абонент 1");
    EXPECT_TRUE(held->Extra.empty());
}

// However many threads share a load out, the items are the one-thread load's: every
// live record once, in table order, with its own fields; deleted records, records
// that a thread's run begins or ends at, and a partial last record change nothing.
TEST(UserListThreads, AnyNumberOfLoadThreadsGivesTheSameItems) {
    struct Values {
        std::string fio, tlf, time, comment, extra;
        int line, confirm;
    };
    // Texts that stop at the field's end, cross the 16-byte steps of the field scan
    // with a byte outside ASCII on either side, or are empty.
    auto valuesOf = [](int id) {
        Values v;
        switch (id % 5) {
        case 0:
            v.fio = "Абонент " + std::to_string(id);
            break;
        case 1:
            v.fio = "plain ascii name " + std::to_string(id);
            break;
        case 2:
            for (int i = 0; i < kFioLength; ++i)
                v.fio += i % 2 ? "Ж" : "ё";
            break;
        case 3:
            break;
        default:
            v.fio = "123456789012345ё" + std::to_string(id);
        }
        v.tlf = id % 3 ? "8-" + std::to_string(900000000 + id) : "#2" + std::to_string(id);
        v.time = id % 4 == 0   ? "08:00 - 18:30"
                 : id % 4 == 1 ? ""
                               : "9:15 - 10:" + std::to_string(10 + id % 50);
        v.line = id % 33;
        v.comment = id % 2 ? "отдел " + std::to_string(id % 7) : std::string(kCommentLength, 'c');
        v.confirm = id % 4;
        v.extra = id % 6 ? "доп " + std::to_string(id) : "1234567890123456789ы";
        return v;
    };
    for (const int records : {0, 1, 2, 7, 1001, 20011}) {
        SCOPED_TRACE("records " + std::to_string(records));
        QTemporaryDir dir;
        const std::string path = dir.filePath("Users.dbf").toStdString();
        {
            TJDXTable t;
            t.FilePath = dir.path().toStdString();
            t.FileName = "Users.dbf";
            std::vector<std::string> defs = TUserList::FixedDefinitions();
            defs.push_back(TUserList::ExtraDefinition(6, 20));
            ASSERT_EQ(t.CreateTable(defs), 0);
            ASSERT_EQ(t.Open(), 0);
            t.SetBufferedAppends(true);
            for (int id = 1; id <= records; ++id) {
                const Values v = valuesOf(id);
                ASSERT_EQ(t.AppendRecord({std::to_string(id), v.fio, v.tlf, v.time,
                                          std::to_string(v.line), v.comment,
                                          std::to_string(v.confirm), v.extra}),
                          id);
            }
            t.SetBufferedAppends(false);
            for (int id = 1; id <= records; ++id)
                if (id == 1 || id % 11 == 0 || id == records - 1) {
                    ASSERT_TRUE(t.GoToRecord(id - 1));
                    ASSERT_TRUE(t.DeleteRecord());
                }
            ASSERT_TRUE(t.Sync());
        }
        // Half a record after the last whole one, as a write cut short leaves it.
        std::ofstream(path, std::ios::binary | std::ios::app) << "@123 partial";
        auto deleted = [&](int id) { return id == 1 || id % 11 == 0 || id == records - 1; };

        TConfirmMethodManager methods;
        TUserList one(path, &methods);
        one.SetLoadThreads(1);
        one.Load();
        int expected = 0;
        for (int id = 1; id <= records; ++id) {
            if (deleted(id))
                continue;
            const TUserListItem* it = one.GetItem(expected++);
            ASSERT_NE(it, nullptr) << "ID " << id;
            const Values v = valuesOf(id);
            ASSERT_EQ(it->ID, id);
            EXPECT_EQ(it->RecNo, id - 1);
            EXPECT_EQ(it->FIO, v.fio) << "ID " << id;
            EXPECT_EQ(it->TLF, v.tlf) << "ID " << id;
            EXPECT_EQ(it->TimeWindow, ParseTimeWindow(v.time)) << "ID " << id;
            EXPECT_EQ(it->Line, v.line - 1 < 0 ? -1 : v.line - 1) << "ID " << id;
            EXPECT_EQ(it->Comment, v.comment) << "ID " << id;
            EXPECT_EQ(it->ConfirmType, v.confirm) << "ID " << id;
            EXPECT_EQ(it->Extra, std::vector<std::string>{v.extra}) << "ID " << id;
        }
        ASSERT_EQ(one.GetCount(), expected);

        for (const int threads : {2, 3, 8, 13}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            TUserList many(path, &methods);
            many.SetLoadThreads(threads);
            for (int round = 0; round < 2; ++round) { // a fresh load, then a reload
                many.Load();
                ASSERT_EQ(many.GetCount(), one.GetCount());
                for (int i = 0; i < one.GetCount(); ++i) {
                    const TUserListItem& a = *one.GetItem(i);
                    const TUserListItem& b = *many.GetItem(i);
                    ASSERT_TRUE(a.ID == b.ID && a.RecNo == b.RecNo && a.FIO == b.FIO &&
                                a.TLF == b.TLF && a.TimeWindow == b.TimeWindow &&
                                a.Line == b.Line && a.Comment == b.Comment &&
                                a.ConfirmType == b.ConfirmType && a.Extra == b.Extra && !b.Marked &&
                                b.Status == 0)
                        << "index " << i << " round " << round;
                }
            }
        }
    }
}

// A part of a large table keeps its texts in chunks sized for the rest of its records;
// every text arrives whole whatever chunk it fell in, in a new block, in a block filled
// again, and in a block a line still holds.
TEST(UserListThreads, EveryTextOfALargePartArrivesWholeLoadAfterLoad) {
    QTemporaryDir dir;
    const int records = 120000; // some megabytes of texts on one thread
    auto fio = [](int id) { return "Абонентов-Длиннофамильный " + std::to_string(id); };
    auto comment = [](int id) { return "комментарий к записи номер " + std::to_string(id); };
    {
        TJDXTable t;
        fillTable(t, dir, records, [&](int id) -> std::vector<std::string> {
            return {std::to_string(id), fio(id), "8" + std::to_string(9000000000LL + id), "", "",
                    comment(id),        ""};
        });
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(t.Sync());
    }
    TConfirmMethodManager methods;
    TUserList list(dir.filePath("Users.dbf").toStdString(), &methods);
    list.SetLoadThreads(1);
    TUserListItemPtr held;
    for (const char* round : {"new block", "beside a held block", "block filled again"}) {
        list.Load();
        ASSERT_EQ(list.GetCount(), records) << round;
        for (int i = 0; i < records; ++i) {
            const TUserListItem& it = *list.GetItem(i);
            ASSERT_EQ(it.FIO, fio(i + 1)) << round;
            ASSERT_EQ(it.TLF, "8" + std::to_string(9000000000LL + i + 1)) << round;
            ASSERT_EQ(it.Comment, comment(i + 1)) << round;
        }
        if (held) {
            EXPECT_EQ(held->FIO, fio(records));
            held.reset();
        } else {
            held = list.GetItemPtr(records - 1);
        }
    }
}
