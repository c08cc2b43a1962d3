#include "NotifyState.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "Cp1251.h"
#include "Paths.h"
#include "SystemError.h"
#include "subscribers/ItemPrefetch.h"
#include "subscribers/ThreadRuns.h"
#include "subscribers/UserList.h"
#include "texts/LineState.h"

namespace zelan {

namespace {

void putLe32(std::uint8_t* p, std::int32_t v) {
    const auto u = std::uint32_t(v);
    for (int i = 0; i < 4; ++i) {
        p[i] = std::uint8_t(u >> (8 * i));
    }
}

std::int32_t getLe32(const std::uint8_t* p) {
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

constexpr std::size_t kKeySize = kNotifyStateNameSize + kNotifyStateNumberSize;

// A name and a number as a record's fields hold them: CP1251, each cut to its field,
// zero after its text. Two texts compare equal as stored exactly when these bytes do
// (every byte of the code page reads as a character of its own), so rows and records
// are matched without a text made for either.
using StoredKey = std::array<std::uint8_t, kKeySize>;

// A field's text ends at its first zero: what follows does not count.
void clearAfterText(std::uint8_t* field, std::size_t size) {
    if (auto* nul = static_cast<std::uint8_t*>(std::memchr(field, 0, size)))
        std::memset(nul, 0, size - static_cast<std::size_t>(nul - field));
}

StoredKey keyOfFields(const std::uint8_t* fields) {
    StoredKey k;
    std::memcpy(k.data(), fields, kKeySize);
    clearAfterText(k.data(), kNotifyStateNameSize);
    clearAfterText(k.data() + kNotifyStateNameSize, kNotifyStateNumberSize);
    return k;
}

StoredKey keyOfRow(const TUserListItem& item) {
    std::uint8_t fields[kKeySize];
    cp1251::writeField(fields, kNotifyStateNameSize, item.FIO.view());
    cp1251::writeField(fields + kNotifyStateNameSize, kNotifyStateNumberSize, item.TLF.view());
    return keyOfFields(fields);
}

// The high half of a 64-bit mix of the key's words.
std::uint32_t hashOf(const StoredKey& k) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < kKeySize; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, k.data() + i, sizeof w);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    h *= 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>((h ^ (h >> 29)) >> 32);
}

// Up to four threads for a large list, the calling one alone for a small one.
std::size_t threadsFor(std::size_t n) {
    return n < 20000 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

constexpr std::uint32_t kNoRow = std::numeric_limits<std::uint32_t>::max();
// A slot whose rows are all taken keeps the last of them, so it still names its key.
constexpr std::uint32_t kAllTaken = 0x80000000u;

// The rows of each name and number, chained in list order, in an open-addressed table
// of one slot per distinct key: taking from a key's slot gives its first row not yet
// taken, found without a search of the list. A slot holds its key's hash and a row of
// the key, so a probe compares numbers and only a likely match encodes that row to
// make sure. The rows' texts are encoded on several threads; the chains, which follow
// list order, are linked in one pass over numbers. Eight bytes a slot and four a row,
// for as long as the load lasts: about 16 MB for a million rows.
// `Rows` is indexed by list position and gives a pointer to the item (null: no row).
template <class Rows> class RowIndex {
public:
    explicit RowIndex(const Rows& rows) : rows_(rows), next_(rows.size()) {
        // Each row's hash waits in its link until the row is chained.
        std::vector<std::size_t> marked(threadsFor(rows.size()));
        inRuns(rows.size(), marked.size(), [&](std::size_t r, std::size_t begin, std::size_t end) {
            std::size_t n = 0; // counted here: the runs' totals share a cache line
            for (std::size_t i = begin; i < end; ++i) {
                // A row's item is asked for from memory, then its texts: in a sorted
                // list the rows lie scattered.
                if (i + kItemsAhead < end) {
                    PrefetchKeyFields(item(i + kItemsAhead));
                    PrefetchRunFields(item(i + kItemsAhead));
                }
                if (i + kItemsAhead / 2 < end)
                    PrefetchKeyTexts(item(i + kItemsAhead / 2));
                if (rows[i]) {
                    next_[i] = hashOf(keyOfRow(*rows[i]));
                    n += rows[i]->Marked;
                }
            }
            marked[r] = n;
        });
        for (std::size_t m : marked)
            marked_ += m;
        slots_.resize(rows.size() + rows.size() / 2 + 1);
        // From the end, so that each key's chain starts at its first row.
        for (std::size_t i = rows.size(); i-- > 0;) {
            if (i >= kAhead && rows[i - kAhead])
                Prefetch(next_[i - kAhead]);
            if (rows[i])
                insert(static_cast<std::uint32_t>(i));
        }
    }

    std::size_t MarkedRows() const { return marked_; }

    // The slot of a key, kNoRow when no row has it. Changes nothing: threads may share it.
    std::uint32_t SlotOf(const StoredKey& key, std::uint32_t hash) const {
        for (std::size_t at = home(hash);; at = at + 1 == slots_.size() ? 0 : at + 1) {
            const Slot& s = slots_[at];
            if (s.row == kNoRow)
                return kNoRow;
            if (s.hash == hash && keyOfRow(*rows_[s.row & ~kAllTaken]) == key)
                return static_cast<std::uint32_t>(at);
        }
    }

    // Brings a hash's first slot near while other work goes on.
    void Prefetch(std::uint32_t hash) const { __builtin_prefetch(&slots_[home(hash)]); }
    // Once the first slot is near: brings near the row it names, at `stage` 0 the
    // row's entry in the rows, at 1 its item, at 2 its texts (each stage when the one
    // before had time to arrive). A lookup's misses then overlap those of the lookups
    // before it.
    void PrefetchRow(std::uint32_t hash, int stage) const {
        // The key's slot among the first few of its probe, which lie near its home.
        std::size_t at = home(hash);
        for (int probe = 0; slots_[at].hash != hash; ++probe) {
            if (slots_[at].row == kNoRow || probe == 3)
                return;
            at = at + 1 == slots_.size() ? 0 : at + 1;
        }
        const Slot& s = slots_[at];
        if (s.row == kNoRow)
            return;
        const std::uint32_t row = s.row & ~kAllTaken;
        if (stage == 0)
            __builtin_prefetch(&rows_[row]);
        else if (stage == 1)
            PrefetchKeyFields(item(row));
        else
            PrefetchKeyTexts(item(row));
    }
    // Null for no row.
    const TUserListItem* item(std::size_t row) const { return std::to_address(rows_[row]); }

    // The first row of the slot's key not yet taken, now taken; kNoRow when none is left.
    std::uint32_t Take(std::uint32_t slot) {
        Slot& s = slots_[slot];
        if (s.row & kAllTaken)
            return kNoRow;
        const std::uint32_t row = s.row;
        s.row = next_[row] == kNoRow ? row | kAllTaken : next_[row];
        return row;
    }

    // How many rows ahead a slot is fetched from memory.
    static constexpr std::size_t kAhead = 16;

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t row = kNoRow; // the first row not yet taken; kNoRow: the slot is free
    };

    // Where a hash's probe starts: the hash scaled to the table.
    std::size_t home(std::uint32_t hash) const {
        return static_cast<std::size_t>((std::uint64_t{hash} * slots_.size()) >> 32);
    }

    void insert(std::uint32_t row) {
        const std::uint32_t hash = next_[row];
        next_[row] = kNoRow;
        for (std::size_t at = home(hash);; at = at + 1 == slots_.size() ? 0 : at + 1) {
            Slot& s = slots_[at];
            if (s.row == kNoRow) {
                s = {hash, row};
                return;
            }
            if (s.hash == hash && keyOfRow(*rows_[s.row]) == keyOfRow(*rows_[row])) {
                next_[row] = s.row;
                s.row = row;
                return;
            }
        }
    }

    const Rows& rows_;
    std::vector<std::uint32_t> next_; // the next row of the key, kNoRow after its last
    std::vector<Slot> slots_;
    std::size_t marked_ = 0;
};

// Restores up to `limit` records from the file, a block of records at a time. The
// records' keys are looked up on several threads (a lookup reads the texts of a row
// wherever the list keeps them), each slot fetched from memory a few records before
// its lookup; the rows are taken in record order, one pass over numbers; the values
// are set on several threads again (each row is taken once).
template <class Rows> class RecordReader {
public:
    // `writeLock`, when given, is held while a block's values are set, and only then.
    RecordReader(std::ifstream& in, RowIndex<Rows>& index, const Rows& rows,
                 std::recursive_mutex* writeLock)
        : in_(in), index_(index), rows_(rows), writeLock_(writeLock) {}

    int Restore(std::size_t limit) {
        threads_ = threadsFor(limit);
        int count = 0;
        while (limit > 0) {
            const std::size_t want = std::min(limit, kBlockRecords);
            block_.resize(want * kNotifyStateRecordSize);
            in_.read(block_.data(), static_cast<std::streamsize>(block_.size()));
            const std::size_t got = static_cast<std::size_t>(in_.gcount()) / kNotifyStateRecordSize;
            count += restoreBlock(got);
            if (got < want)
                break; // a short read ends the restoring
            limit -= got;
        }
        return count;
    }

private:
    static constexpr std::size_t kBlockRecords = 16384;
    // How many records ahead of its lookup a record's slot, its row's entry, the row's
    // item and its texts are asked for from memory.
    static constexpr std::size_t kSlotAhead = 32;
    static constexpr std::size_t kRowAhead = 24;
    static constexpr std::size_t kItemAhead = 16;
    static constexpr std::size_t kTextsAhead = 8;

    const std::uint8_t* record(std::size_t k) const {
        return reinterpret_cast<const std::uint8_t*>(block_.data()) + k * kNotifyStateRecordSize;
    }

    int restoreBlock(std::size_t n) {
        found_.resize(n);
        inRuns(n, threads_, [&](std::size_t, std::size_t begin, std::size_t end) {
            // Each record's hash waits in its place until the record is looked up, so
            // the slot, the row and its texts of a record further on can be asked for.
            for (std::size_t k = begin; k < end; ++k)
                found_[k] = hashOf(keyOfFields(record(k)));
            for (std::size_t k = begin; k < end; ++k) {
                if (k + kSlotAhead < end)
                    index_.Prefetch(found_[k + kSlotAhead]);
                if (k + kRowAhead < end)
                    index_.PrefetchRow(found_[k + kRowAhead], 0);
                if (k + kItemAhead < end)
                    index_.PrefetchRow(found_[k + kItemAhead], 1);
                if (k + kTextsAhead < end)
                    index_.PrefetchRow(found_[k + kTextsAhead], 2);
                found_[k] = index_.SlotOf(keyOfFields(record(k)), found_[k]);
            }
        });
        int count = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (found_[k] != kNoRow)
                found_[k] = index_.Take(found_[k]);
            count += found_[k] != kNoRow;
        }
        std::unique_lock<std::recursive_mutex> lock;
        if (writeLock_)
            lock = std::unique_lock(*writeLock_);
        inRuns(n, threads_, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                if (k + kItemsAhead < end && found_[k + kItemsAhead] != kNoRow)
                    PrefetchRunFields(index_.item(found_[k + kItemsAhead]));
                if (found_[k] != kNoRow)
                    apply(record(k), *rows_[found_[k]]);
            }
        });
        return count;
    }

    // An attempt count or a result out of range is ignored.
    static void apply(const std::uint8_t* b, TUserListItem& row) {
        const std::int32_t attempts = getLe32(b + 56);
        const std::int32_t status = getLe32(b + 60);
        if (attempts >= 0 && attempts <= kMaxRestoredAttempts)
            row.Attempts = attempts;
        if (status >= kLineStateMin && status <= kLineStateMax)
            row.Status = status;
    }

    std::ifstream& in_;
    RowIndex<Rows>& index_;
    const Rows& rows_;
    std::recursive_mutex* writeLock_;
    std::vector<char> block_;
    std::vector<std::uint32_t> found_;
    std::size_t threads_ = 1;
};

template <class Rows>
int loadNotifyState(const std::string& fileName, const Rows& rows,
                    std::recursive_mutex* writeLock = nullptr) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in || rows.size() >= kAllTaken)
        return -1;
    RowIndex<Rows> index(rows);
    // One record per marked row, in list order: the dump holds the rows that were
    // marked when it was saved.
    RecordReader<Rows> reader(in, index, rows, writeLock);
    return reader.Restore(index.MarkedRows());
}

TNotifyStateRecord recordOf(const TUserListItem& item) {
    return {item.FIO, item.TLF, item.Attempts, item.Status};
}

} // namespace

std::array<std::uint8_t, kNotifyStateRecordSize>
encodeNotifyStateRecord(const TNotifyStateRecord& r) {
    std::array<std::uint8_t, kNotifyStateRecordSize> b{};
    cp1251::writeField(b.data(), kNotifyStateNameSize, r.Name);
    cp1251::writeField(b.data() + 32, kNotifyStateNumberSize, r.Number);
    putLe32(b.data() + 56, r.Attempts);
    putLe32(b.data() + 60, r.Status);
    b[64] = '\r';
    b[65] = '\n';
    return b;
}

TNotifyStateRecord decodeNotifyStateRecord(const std::uint8_t* b) {
    TNotifyStateRecord r;
    r.Name = cp1251::readField(b, kNotifyStateNameSize);
    r.Number = cp1251::readField(b + 32, kNotifyStateNumberSize);
    r.Attempts = getLe32(b + 56);
    r.Status = getLe32(b + 60);
    return r;
}

bool SaveNotifyState(const std::string& fileName, const std::vector<const TUserListItem*>& rows,
                     std::string* error) {
    std::string data;
    for (const TUserListItem* item : rows) {
        if (item && item->Marked) {
            const auto b = encodeNotifyStateRecord(recordOf(*item));
            data.append(reinterpret_cast<const char*>(b.data()), b.size());
        }
    }
    if (paths::writeFileAtomic(fileName, data))
        return true;
    if (error)
        *error = systemErrorText(errno);
    return false;
}

int LoadNotifyState(const std::string& fileName, const std::vector<TUserListItem*>& rows) {
    return loadNotifyState(fileName, rows);
}

bool SaveNotifyState(const std::string& fileName, const TUserList& list, std::string* error) {
    std::lock_guard lock(list.Mutex());
    std::vector<const TUserListItem*> rows;
    for (int i = 0; i < list.GetCount(); ++i) {
        rows.push_back(list.GetItem(i));
    }
    return SaveNotifyState(fileName, rows, error);
}

int LoadNotifyState(const std::string& fileName, TUserList& list) {
    std::lock_guard lock(list.Mutex());
    return loadNotifyState(fileName, list.Items());
}

int LoadNotifyStateLockingWrites(const std::string& fileName, TUserList& list) {
    return loadNotifyState(fileName, list.Items(), &list.Mutex());
}

} // namespace zelan
