#pragma once
// The subscriber list: one item per live record of the subscriber table (or of
// the current group), every change written straight back to the table.
//
// The notification worker reads and writes the run fields of the items while the
// window thread shows them: both hold Mutex() while they touch items. Items are
// shared pointers, so a line that holds a subscriber keeps it across a sort, a
// delete or a reload.
#include "ColumnList.h"
#include "JDXTable.h"
#include "UserListItem.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zelan {

class TConfirmMethodManager;
class TLoadedTexts;

class TUserList {
public:
    // Sort column codes besides the extra columns (7 and up).
    static constexpr int kSortID = 0;
    static constexpr int kSortFIO = 1;
    static constexpr int kSortTLF = 2;
    static constexpr int kSortTime = 3;
    static constexpr int kSortLine = 4;
    static constexpr int kSortComment = 5;
    static constexpr int kSortConfirmType = 6;
    static constexpr int kSortExtraBase = 7;
    static constexpr int kSortMarked = 65535;

    // The seven fixed columns of the table, as written when it is created or rebuilt.
    static const std::vector<std::string>& FixedDefinitions();
    // The definition line of extra column `index` (6 and up).
    static std::string ExtraDefinition(int index, int width);
    static constexpr const char* kTempTableName = "_Tmp.dbf";

    // Opens the table at `fileName` (creating it with the fixed columns when it is
    // missing), builds the columns and loads. The confirmation texts of column 6's
    // sort come from `methods` (the program's manager when null).
    explicit TUserList(const std::string& fileName, const TConfirmMethodManager* methods = nullptr);
    virtual ~TUserList();
    TUserList(const TUserList&) = delete;
    TUserList& operator=(const TUserList&) = delete;

    std::recursive_mutex& Mutex() const { return mutex_; }

    virtual void Load();
    int GetCount() const;
    // Null for an index out of range.
    TUserListItem* GetItem(int index) const;
    TUserListItemPtr GetItemPtr(int index) const;
    // Every item in list order, for walks over the whole list; the caller holds Mutex().
    const std::vector<TUserListItemPtr>& Items() const { return items_; }
    // -1 when the item is not in the list.
    int IndexOfItem(const TUserListItem* item) const;

    // Appends a record and the item; the new count, or -1 when the record cannot be
    // written (the list is then unchanged).
    int AddItem(const TUserListItem& item);
    // Appends the records of all the items in one replacement of the table (a copy
    // beside it, filled, renamed over it) and then the items: a failure or a kill on
    // the way leaves the table and the list as they were. False with errno set then.
    bool AddItems(std::vector<TUserListItem> items);
    // Rewrites the item's record; false when it cannot be written.
    bool UpdateItem(int index);
    // Marks the item's record deleted and moves the last item into its place; the new
    // count, or -1 for an index out of range or a record that cannot be marked.
    int Delete(int index);
    // In-place quicksort; direction +1 puts larger keys first, -1 smaller.
    void Sort(int column, int direction);
    // max(1, largest ID) + 1.
    int NextID() const;
    // The group file's lines become the filter when it exists; otherwise no filter.
    void SetFilter(const std::string& groupFileName);
    const std::string& FilterFileName() const { return filterFileName_; }
    const std::vector<std::string>& Filter() const { return filter_; }
    // Rebuilds the table with the new columns beside the old one and replaces it in
    // one rename. False when anything failed: the old table then stays as it was.
    // `progress`(records copied, records) is called as the records are copied, and
    // again and again while the new table is written, renamed in and read on threads
    // of their own; until its items are all read, the list keeps its old columns and
    // items, so the caller may show them from `progress`.
    bool Restructure(const TColumnList& columns,
                     const std::function<void(int position, int count)>& progress = {});

    // Empty, or the message naming what is wrong with the table found at start-up
    // ("Таблица абонентов повреждена: ...") and where its copy was kept. Until
    // AcceptDamagedTable, such a table is not written. A record count that is not the
    // records in the file is written as theirs on consent; false when that write failed.
    const std::string& DamageText() const { return damageText_; }
    bool AcceptDamagedTable();
    // True while a damaged table waits for the operator's consent.
    bool WritesHeld() const { return table_.WritesHeld(); }
    // What the operator hears when a change is refused for that.
    static constexpr const char* kHeldChangesText =
        "Изменения не записаны: таблица абонентов повреждена, и её изменение не разрешено "
        "(копия таблицы сохранена при запуске). Чтобы разрешить изменения, перезапустите "
        "программу и ответьте \"Да\" на вопрос \"Разрешить изменение таблицы?\"";

    const TColumnList& Columns() const { return columns_; }
    // The threads a load shares its records out to; 0 (the default) chooses by the
    // table's size. Every count gives the same items in the same order.
    void SetLoadThreads(int threads) {
        loadThreads_ = static_cast<std::size_t>(std::max(0, threads));
    }
    TJDXTable& Table() { return table_; }
    const TJDXTable& Table() const { return table_; }

private:
    void openTable();
    void checkDamage();
    void removeLeftTemporary();
    void buildColumns();
    // Loaded items live in blocks, one allocation for many; a block held by nobody
    // but the list is refilled by the next load.
    // The block's loaded texts live as long as its items: `items` shares their ownership.
    struct ItemBlock {
        std::shared_ptr<TUserListItem[]> items;
        TLoadedTexts* texts = nullptr;
        std::size_t size = 0;
    };
    static ItemBlock makeBlock(std::size_t size);
    // A kept block of at least `size` items, else one with no items yet.
    ItemBlock takeBlock(std::size_t size);
    void keepFreeBlocks();
    // Reads the table's wanted records as items in the table's order into `items` and
    // `blocks`, the status bytes of the slots read into `statuses` (for EndScan). With
    // `reuse` kept blocks are filled again; without, only new ones, so the list's items
    // stay as they are and may be shown meanwhile.
    void readItems(std::vector<TUserListItemPtr>& items, std::vector<ItemBlock>& blocks,
                   std::string& statuses, bool reuse);
    // Frees the blocks, a large list's on several threads.
    static void freeBlocks(std::vector<ItemBlock> blocks);
    std::vector<ItemBlock> blocks_;      // the blocks of the loaded items
    std::vector<ItemBlock> spareBlocks_; // blocks no item of which is held any more
    // The ranks of the name, telephone and comment keys in the last full sort by that
    // column, kept beside the items (same positions) with the text each was ranked
    // for, so an edited item makes the next sort collate again. An empty vector: that
    // column has none yet.
    struct CachedRank {
        std::uint32_t offset = 0; // of the text in the column's RankedTexts
        std::uint32_t length = 0;
        std::uint32_t rank = 0;
        bool ranked = false;
    };
    // The texts of one column's ranks, one after another (reused by the next sort).
    struct RankedTexts {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
        bool holds(const CachedRank& c, std::string_view t) const {
            return c.ranked && std::string_view(bytes.get() + c.offset, c.length) == t;
        }
    };
    static constexpr int kRankedColumns = 3;
    std::vector<CachedRank> rankCache_[kRankedColumns];
    std::vector<CachedRank> spareRanks_[kRankedColumns]; // dropped ranks, buffers kept
    RankedTexts rankedTexts_[kRankedColumns];
    // Keeps the texts the column's ranks are about to be made for, and points `texts`
    // at the copies; false (no ranks kept, `texts` unchanged) when they are too many.
    bool keepRankedTexts(int slot, std::vector<std::string_view>& texts);
    void clearRankCache();
    void releaseBlocks();

    mutable std::recursive_mutex mutex_;
    const TConfirmMethodManager* methods_;
    TJDXTable table_;
    std::vector<TUserListItemPtr> items_;
    std::string filterFileName_;
    std::vector<std::string> filter_;
    std::unordered_set<std::string> filterSet_;
    TColumnList columns_;
    std::size_t loadThreads_ = 0;
    std::string damageText_;
};

} // namespace zelan
