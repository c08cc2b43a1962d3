#include "ConfirmMethodManager.h"
#include "UserList.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using namespace zelan;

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
