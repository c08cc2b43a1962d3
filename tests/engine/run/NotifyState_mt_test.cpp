// The state dump over lists large enough to be encoded on several threads.
#include "run/NotifyState.h"

#include <subscribers/UserList.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace zelan;

namespace {

TUserListItem item(const std::string& fio, const std::string& tlf, bool marked) {
    TUserListItem i;
    i.FIO = fio;
    i.TLF = tlf;
    i.Marked = marked;
    return i;
}

} // namespace

// A list as large as the operator's: the rows are encoded on several threads and the
// dump read in blocks, one ending inside a record. Each record still goes to the first
// row of its stored name and number not yet restored, in list order: Cyrillic names
// that match only by their stored prefix, repeated subscribers, unmarked rows, records
// of nobody.
TEST(NotifyStateLarge, MatchesAsTheSmallLists) {
    const std::string longName = "Константинопольская Констанция Константиновна ";
    auto nameOf = [&](int k) { return longName + std::to_string(k % 3); }; // equal as stored
    std::vector<TUserListItem> list;
    for (int r = 0; r < 30000; ++r)
        list.push_back(item(r % 5 ? "Абонент " + std::to_string(r % 4000) : nameOf(r),
                            "8" + std::to_string(r % 7), r % 6 != 0));
    std::vector<TNotifyStateRecord> records;
    for (int k = 0; k < 24000; ++k) {
        const int r = (k * 7919) % 33000; // past the list's end: a subscriber of nobody
        records.push_back({r % 5 ? "Абонент " + std::to_string(r % 4000) : nameOf(r),
                           (r < 30000 ? "8" : "9") + std::to_string(r % 7), k % 100 + 1, 9});
    }
    QTemporaryDir dir;
    const std::string file = dir.filePath("state.znsd").toStdString();
    {
        std::ofstream out(file, std::ios::binary);
        for (const auto& rec : records) {
            const auto b = encodeNotifyStateRecord(rec);
            out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        }
        out.write("partial", 7);
    }
    std::vector<TUserListItem*> r;
    for (auto& i : list)
        r.push_back(&i);
    // Each stored key's rows in list order, taken from the front.
    auto storedKey = [](const std::string& name, const std::string& number) {
        const TNotifyStateRecord s =
            decodeNotifyStateRecord(encodeNotifyStateRecord({name, number, 0, 0}).data());
        return s.Name + '\n' + s.Number;
    };
    std::map<std::string, std::deque<size_t>> rowsOf;
    for (size_t i = 0; i < list.size(); ++i)
        rowsOf[storedKey(list[i].FIO.str(), list[i].TLF.str())].push_back(i);
    std::vector<int> want(list.size(), 0);
    size_t next = 0;
    int restored = 0;
    for (const TUserListItem& row : list) {
        if (!row.Marked || next == records.size())
            continue;
        const TNotifyStateRecord& rec = records[next++];
        auto& chain = rowsOf[storedKey(rec.Name, rec.Number)];
        if (chain.empty())
            continue;
        want[chain.front()] = rec.Attempts;
        chain.pop_front();
        ++restored;
    }
    ASSERT_EQ(next, records.size()) << "more marked rows than records: the file runs short";
    EXPECT_EQ(LoadNotifyState(file, r), restored);
    for (size_t i = 0; i < list.size(); ++i)
        ASSERT_EQ(list[i].Attempts, want[i]) << i;
}

// A load while the window goes on showing the list reads the names without the list's
// lock and sets the values under it: a reader of the values under the lock (as a paint
// is) meanwhile sees nothing torn, and the rows get what a load under the lock gives.
TEST(NotifyStateLarge, ALoadWhileTheListIsShownSetsWhatALockedLoadSets) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("state.znsd").toStdString();
    TUserList list(dir.filePath("Users.dbf").toStdString());
    std::vector<TUserListItem> items;
    for (int r = 0; r < 40000; ++r)
        items.push_back(
            item("Абонент " + std::to_string(r % 9000), "8" + std::to_string(r % 13), r % 4 != 0));
    ASSERT_TRUE(list.AddItems(items));
    {
        std::lock_guard lock(list.Mutex());
        for (int i = 0; i < list.GetCount(); ++i) {
            list.GetItem(i)->Marked = i % 4 != 0;
            list.GetItem(i)->Attempts = i % 7 + 1;
            list.GetItem(i)->Status = 9 + i % 3;
        }
    }
    ASSERT_TRUE(SaveNotifyState(file, list));
    list.Sort(TUserList::kSortFIO, 1); // rows out of storage order
    auto clear = [&] {
        std::lock_guard lock(list.Mutex());
        for (int i = 0; i < list.GetCount(); ++i) {
            list.GetItem(i)->Attempts = 0;
            list.GetItem(i)->Status = 0;
        }
    };
    auto values = [&] {
        std::lock_guard lock(list.Mutex());
        std::vector<std::pair<int, int>> v;
        for (int i = 0; i < list.GetCount(); ++i)
            v.emplace_back(list.GetItem(i)->Attempts, list.GetItem(i)->Status);
        return v;
    };
    clear();
    const int locked = LoadNotifyState(file, list);
    const auto want = values();
    ASSERT_GT(locked, 20000);

    clear();
    std::atomic<bool> done{false};
    int shown = 0;
    std::thread load([&] {
        EXPECT_EQ(LoadNotifyStateLockingWrites(file, list), locked);
        done = true;
    });
    while (!done) {
        std::lock_guard lock(list.Mutex());
        for (int i = 0; i < list.GetCount(); i += 97)
            shown += list.GetItem(i)->Attempts + list.GetItem(i)->Status;
    }
    load.join();
    EXPECT_GE(shown, 0);
    EXPECT_EQ(values(), want);
}
