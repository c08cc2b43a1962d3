#include "UserList.h"

#include "ConfirmMethodManager.h"
#include "Cp1251.h"
#include "DateTime.h"
#include "ItemPrefetch.h"
#include "Paths.h"
#include "SortKeys.h"
#include "ThreadRuns.h"
#include "ZelanUtils.h"
#include "settings/Settings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelan {

const std::vector<std::string>& TUserList::FixedDefinitions() {
    static const std::vector<std::string> defs = {
        "ID         ;C;05;011;0", "FIO        ;C;05;040;0", "TLF        ;C;05;030;0",
        "TIME       ;C;05;016;0", "LINE       ;C;05;008;0", "COMMENT    ;C;05;050;0",
        "CONFIRMTYPE;C;05;002;0",
    };
    return defs;
}

std::string TUserList::ExtraDefinition(int index, int width) {
    char line[64];
    std::snprintf(line, sizeof line, "%-11s;C;05;%3.3d;0",
                  ("ADT_FLD" + std::to_string(index)).c_str(), width);
    return line;
}

TUserList::TUserList(const std::string& fileName, const TConfirmMethodManager* methods)
    : methods_(methods ? methods : &ConfirmMethodManager()) {
    const std::filesystem::path p(fileName);
    table_.FilePath = p.parent_path().string();
    table_.FileName = p.filename().string();
    openTable();
    Load();
}

TUserList::~TUserList() {
    table_.Close();
    items_.clear();
    releaseBlocks();
}

namespace {

std::size_t workerCount(std::size_t jobs) {
    return jobs < 20000 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

// A load is mostly waiting for memory and the file's pages: every core takes a share,
// none less than ten thousand records.
std::size_t loadWorkerCount(std::size_t records) {
    return std::clamp<std::size_t>(records / 10000, 1,
                                   std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
}

// Calls work(begin, end) for runs covering [0, n), on several threads when n is large.
template <class Work> void forEachRun(std::size_t n, Work work) {
    inRuns(n, workerCount(n),
           [&work](std::size_t, std::size_t begin, std::size_t end) { work(begin, end); });
}

// Below this many items a sort's quicksort and reordering stay on one thread: they
// take a few milliseconds there, and threads of a busy machine can start later.
constexpr std::size_t kThreadedSortAt = 250000;

// forEachRun for the quick steps of a sort.
template <class Work> void forEachSortRun(std::size_t n, Work work) {
    if (n < kThreadedSortAt)
        work(std::size_t{0}, n);
    else
        forEachRun(n, work);
}

// Runs `work` on a thread of its own and tells `progress` again and again meanwhile
// (the caller's windows paint there); returns when the work is over.
template <class Work>
void whileTelling(Work work, const std::function<void(int, int)>& progress, int position,
                  int count) {
    auto done = std::async(std::launch::async, std::move(work));
    if (progress)
        while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            progress(position, count);
    done.get();
}

} // namespace

void TUserList::releaseBlocks() {
    std::vector<ItemBlock> all = std::move(blocks_);
    for (ItemBlock& b : spareBlocks_)
        all.push_back(std::move(b));
    blocks_.clear();
    spareBlocks_.clear();
    freeBlocks(std::move(all));
}

void TUserList::freeBlocks(std::vector<ItemBlock> all) {
    // Freeing a large list is shared out like building it: one thread a block (a line
    // still holding an item keeps that item's block).
    std::size_t total = 0;
    for (const ItemBlock& b : all)
        total += b.size;
    if (workerCount(total) == 1)
        return;
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < all.size(); ++i)
        workers.emplace_back([&all, i] { all[i].items.reset(); });
    if (!all.empty())
        all[0].items.reset();
    for (std::thread& w : workers)
        w.join();
}

void TUserList::openTable() {
    const bool exists = table_.FilePath.empty()
                            ? std::filesystem::exists(table_.FileName)
                            : paths::findNoCase(table_.FilePath, table_.FileName).has_value();
    if (!exists)
        table_.CreateTable(FixedDefinitions());
    removeLeftTemporary();
    table_.Open();
    checkDamage();
}

namespace {

// The rebuild holds an flock on its temporary table while it exists: a process id
// could be reused, an open file's lock ends only with its holder.
int lockTemporary(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// A temporary table left by a rebuild that was killed is removed; one whose rebuild
// still runs (its lock is held) is left alone.
void TUserList::removeLeftTemporary() {
    const std::string path = table_.FilePath.empty() ? std::string(kTempTableName)
                                                     : paths::join(table_.FilePath, kTempTableName);
    const int fd = lockTemporary(path);
    if (fd < 0)
        return;
    ::unlink(path.c_str());
    ::close(fd);
}

// A damaged table is named to the operator, copied aside as it was found (holes of a
// sparse file stay holes), and not written (nor rebuilt over) until the operator
// agrees. A record count that is not the records in the file becomes theirs then.
void TUserList::checkDamage() {
    damageText_.clear();
    if (table_.Damage().empty())
        return;
    table_.HoldWrites(true);
    const std::string path = table_.FullPath();
    const std::string copy =
        path + ".damaged-" + formatDateTime("yyyymmdd_hhnnss_zzz", zelan::clock().now());
    const bool copied = paths::copyFileSparse(path, copy);
    const std::string why = copied ? std::string() : std::generic_category().message(errno);
    damageText_ = "Таблица абонентов повреждена: " + table_.Damage() + ".\n" +
                  (copied ? "Копия файла сохранена: \"" + copy + "\"."
                          : "Копию файла сохранить не удалось: " + why + ".");
    if (table_.Active() && table_.HeaderRecordCount() != table_.RecordCount())
        damageText_ += "\nПоказаны все записи файла (" + std::to_string(table_.RecordCount()) +
                       "); если разрешить изменение таблицы, это число будет записано в её "
                       "заголовок.";
}

bool TUserList::AcceptDamagedTable() {
    std::lock_guard lock(mutex_);
    table_.HoldWrites(false);
    return !table_.Active() || table_.ReadOnly() || table_.WriteRecordCount();
}

void TUserList::buildColumns() {
    columns_.Clear();
    for (int i = 1; i < table_.FieldCount(); ++i) {
        const TJDXField* f = table_.Field(i);
        columns_.Add({f->Name(), f->Length(), 0});
    }
}

namespace {

// Loading decodes every field of every record: plain ASCII is copied as it stands,
// anything else takes one table lookup a byte.
class Decoder {
public:
    Decoder() {
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            const std::string u = cp1251::toUtf8(std::string_view(&c, 1));
            length_[b] = static_cast<std::uint8_t>(u.size());
            std::copy(u.begin(), u.end(), bytes_[b]);
        }
    }
    std::string text(std::string_view cp) const {
        std::string out;
        into(out, cp, hasHighBytes(cp));
        return out;
    }
    // The text into `out`, reusing its buffer; `high`: the bytes are not all ASCII.
    void into(std::string& out, std::string_view cp, bool high) const {
        if (!high) {
            out.assign(cp);
            return;
        }
        char buf[kMaxFieldBytes * kMaxBytesPerChar + 4];
        out.assign(buf, write(buf, cp, high));
    }
    // The text written at `out`, which has room for kMaxBytesPerChar bytes a byte of
    // `cp` and 3 more; its length.
    std::size_t write(char* out, std::string_view cp, bool high) const {
        if (!high) {
            std::memcpy(out, cp.data(), cp.size());
            return cp.size();
        }
        char* p = out;
        for (char c : cp) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80) {
                *p++ = c;
            } else {
                std::memcpy(p, bytes_[b], 4);
                p += length_[b];
            }
        }
        return static_cast<std::size_t>(p - out);
    }
    static constexpr std::size_t kMaxBytesPerChar = 3;
    static bool hasHighBytes(std::string_view cp) {
        return std::any_of(cp.begin(), cp.end(),
                           [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    }

private:
    static constexpr std::size_t kMaxFieldBytes = 255;
    char bytes_[256][4]{};
    std::uint8_t length_[256]{};
};

const Decoder& decoder() {
    static const Decoder d;
    return d;
}

// Bytes a record buffer holds past its last record, so a field is scanned a vector
// at a time without a bounds check.
constexpr std::size_t kScanSlack = 16;

// One field of a record image: its bytes up to the first NUL, and whether any of them
// is outside ASCII, in one pass.
struct FieldText {
    std::string_view bytes;
    bool high = false;
};

FieldText scanField(const char* p, std::size_t length) {
#if defined(__SSE2__)
    unsigned high = 0;
    for (std::size_t i = 0; i < length; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const std::size_t rest = length - i;
        const unsigned valid = rest >= 16 ? 0xFFFFu : (1u << rest) - 1;
        const unsigned zero =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) &
            valid;
        const unsigned top = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (zero) {
            const unsigned before = (zero & (0u - zero)) - 1; // the bytes before the NUL
            return {std::string_view(p, i + static_cast<std::size_t>(__builtin_ctz(zero))),
                    (high | (top & before)) != 0};
        }
        high |= top & valid;
    }
    return {std::string_view(p, length), high != 0};
#else
    const void* nul = std::memchr(p, 0, length);
    const std::string_view bytes(
        p, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : length);
    return {bytes, Decoder::hasHighBytes(bytes)};
#endif
}

int bytesToInt(std::string_view b, int def) {
    if (b.empty())
        return def;
    // Plain decimal digits are read at once; anything else takes the full conversion.
    if (b.size() <= 9 &&
        std::all_of(b.begin(), b.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int v = 0;
        for (char c : b)
            v = v * 10 + (c - '0');
        return v;
    }
    return TextToInt(decoder().text(b)).value_or(def);
}

// Few distinct windows recur across a table: each is parsed once a load, and found
// again by its stored bytes in a small open-addressed table.
class WindowCache {
public:
    const TTimeWindow& get(std::string_view bytes) {
        if (slots_.empty())
            slots_.assign(256, -1);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(bytes) & mask;; i = (i + 1) & mask) {
            const std::int32_t at = slots_[i];
            if (at < 0)
                break;
            if (keys_[static_cast<std::size_t>(at)] == bytes)
                return values_[static_cast<std::size_t>(at)];
        }
        keys_.emplace_back(bytes);
        values_.push_back(ParseTimeWindow(decoder().text(bytes)));
        if (keys_.size() * 2 > slots_.size())
            rehash(slots_.size() * 2);
        else
            place(keys_.size() - 1);
        return values_.back();
    }

private:
    static std::size_t hash(std::string_view s) {
        std::uint64_t h = 1469598103934665603ull ^ s.size();
        for (char c : s)
            h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
    void place(std::size_t index) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash(keys_[index]) & mask;
        while (slots_[i] >= 0)
            i = (i + 1) & mask;
        slots_[i] = static_cast<std::int32_t>(index);
    }
    void rehash(std::size_t size) {
        slots_.assign(size, -1);
        for (std::size_t k = 0; k < keys_.size(); ++k)
            place(k);
    }
    std::vector<std::int32_t> slots_;
    std::vector<std::string> keys_;
    std::deque<TTimeWindow> values_; // never moves: callers keep a reference briefly
};

// Item blocks of a large table come straight from the system in whole huge pages
// where it offers them: a load touches every page of a block at once, and a few large
// page faults cost less than thousands of small ones. A freed block stays mapped for
// the next list a while, as malloc keeps its heap, its pages free for the system to
// take: a list freed and made again (another table, another group) is not faulted in
// anew.
class BulkMemory {
public:
    static constexpr std::size_t kHugePage = 2u << 20;
    static constexpr std::size_t kKeptAtMost = 256u << 20;
    static std::size_t roundUp(std::size_t v) {
        return (v + kHugePage - 1) / kHugePage * kHugePage;
    }
    static BulkMemory& instance() {
        static BulkMemory* memory = new BulkMemory; // outlives every list
        return *memory;
    }
    // A region of `size` bytes (a whole number of huge pages) for `used` bytes: only the
    // huge pages `used` fills wholly are asked for as such, so the part of the last one
    // it leaves untouched costs no memory.
    void* take(std::size_t size, std::size_t used) {
        {
            // The smallest kept region that is large enough; its excess goes back.
            std::lock_guard lock(mutex_);
            auto best = kept_.end();
            for (auto it = kept_.begin(); it != kept_.end(); ++it)
                if (it->second >= size && (best == kept_.end() || it->second < best->second))
                    best = it;
            if (best != kept_.end()) {
                auto [p, have] = *best;
                kept_.erase(best);
                keptBytes_ -= have;
                if (have > size)
                    ::munmap(static_cast<char*>(p) + size, have - size);
                return p;
            }
        }
        void* p = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        // Only the huge-page-aligned middle is kept.
        const auto base = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t start = roundUp(base);
        if (start > base)
            ::munmap(p, start - base);
        if (base + kHugePage > start)
            ::munmap(reinterpret_cast<void*>(start + size), base + kHugePage - start);
        if (const std::size_t whole = used / kHugePage * kHugePage)
            ::madvise(reinterpret_cast<void*>(start), whole, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(start);
    }
    void give(void* p, std::size_t size) {
        // The system may take the pages back when it runs short; until then a list made
        // again finds them in place.
        ::madvise(p, size, MADV_FREE);
        std::lock_guard lock(mutex_);
        kept_.emplace_back(p, size);
        keptBytes_ += size;
        while (keptBytes_ > kKeptAtMost) {
            ::munmap(kept_.front().first, kept_.front().second);
            keptBytes_ -= kept_.front().second;
            kept_.erase(kept_.begin());
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<void*, std::size_t>> kept_; // oldest first
    std::size_t keptBytes_ = 0;
};

template <class T> struct BulkAllocator {
    using value_type = T;
    BulkAllocator() = default;
    template <class U> BulkAllocator(const BulkAllocator<U>&) {}
    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < BulkMemory::kHugePage)
            return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(BulkMemory::instance().take(BulkMemory::roundUp(bytes), bytes));
    }
    void deallocate(T* p, std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < BulkMemory::kHugePage)
            ::operator delete(p);
        else
            BulkMemory::instance().give(p, BulkMemory::roundUp(bytes));
    }
    template <class U> bool operator==(const BulkAllocator<U>&) const { return true; }
};

} // namespace

// The texts of a loaded block, one after another in chunks that never move, so its
// items point into them; a block filled again starts them anew. After the first chunk
// the next is sized for the rest of the block's records at the rate so far: a large
// block's texts then lie in whole huge pages, as its items do, and its last chunk
// leaves unused only pages that are never touched.
class TLoadedTexts {
public:
    TLoadedTexts() = default;
    TLoadedTexts(const TLoadedTexts&) = delete;
    TLoadedTexts& operator=(const TLoadedTexts&) = delete;
    ~TLoadedTexts() {
        for (const Chunk& c : chunks_)
            if (c.size >= BulkMemory::kHugePage)
                BulkMemory::instance().give(c.bytes, c.size);
            else
                delete[] c.bytes;
    }
    // At least `size` bytes (at most kChunk) at the end of the texts.
    char* Room(std::size_t size) {
        if (static_cast<std::size_t>(end_ - at_) < size)
            nextChunk(size);
        return at_;
    }
    void Used(std::size_t size) {
        at_ += size;
        used_ += size;
    }
    // `done` records of the block are read and `left` are still to come.
    void Progress(std::size_t done, std::size_t left) {
        done_ = done;
        left_ = left;
    }
    void Restart() {
        next_ = 0;
        at_ = end_ = nullptr;
        used_ = done_ = left_ = 0;
    }

private:
    static constexpr std::size_t kChunk = 256 * 1024;
    struct Chunk {
        char* bytes;
        std::size_t size;
    };
    void nextChunk(std::size_t size) {
        if (next_ == chunks_.size()) {
            std::size_t want = kChunk;
            if (done_ > 0) // an eighth more than the rate so far asks for
                want = std::max(want, used_ / done_ * left_ / 8 * 9 + size);
            if (want >= BulkMemory::kHugePage) {
                const std::size_t whole = BulkMemory::roundUp(want);
                chunks_.push_back(
                    {static_cast<char*>(BulkMemory::instance().take(whole, want)), whole});
            } else {
                chunks_.push_back({new char[want], want});
            }
        }
        const Chunk& c = chunks_[next_++];
        at_ = c.bytes;
        end_ = c.bytes + c.size;
    }
    std::vector<Chunk> chunks_;
    std::size_t next_ = 0; // the chunk after the one being filled
    char* at_ = nullptr;
    char* end_ = nullptr;
    std::size_t used_ = 0; // bytes of texts so far
    std::size_t done_ = 0;
    std::size_t left_ = 0;
};

namespace {

struct FieldSpan {
    std::uint16_t offset; // from the status byte
    std::uint16_t length;
};

// Fills `item` from a record image; a reused item is first made new again.
void itemFromRecord(TUserListItem& item, bool reused, const char* record, int recNo,
                    const std::vector<FieldSpan>& spans, WindowCache& windows,
                    TLoadedTexts& texts) {
    const Decoder& d = decoder();
    if (reused) {
        // A reused item starts as a new one but keeps its extra texts' buffers, which
        // are all set below.
        static const TUserListItem blank;
        std::vector<std::string> extra;
        extra.swap(item.Extra);
        item = blank;
        item.Extra.swap(extra);
    }
    const int n = static_cast<int>(spans.size());
    auto field = [&](int i) {
        const FieldSpan s = spans[static_cast<std::size_t>(i)];
        return scanField(record + s.offset, s.length);
    };
    // A text field cut to its character count (one byte a character as stored).
    auto cut = [&](int i, std::size_t maxChars) {
        FieldText f = field(i);
        if (f.bytes.size() > maxChars) {
            f.bytes = f.bytes.substr(0, maxChars);
            f.high = Decoder::hasHighBytes(f.bytes);
        }
        return f;
    };
    // The main texts are decoded straight into the block's text chunks.
    auto text = [&](TItemText& out, int i, std::size_t maxChars) {
        if (i >= n) {
            out.clear();
            return;
        }
        const FieldText f = cut(i, maxChars);
        if (f.bytes.empty()) {
            out.clear();
            return;
        }
        char* at = texts.Room(f.bytes.size() * Decoder::kMaxBytesPerChar + 4);
        const std::size_t size = d.write(at, f.bytes, f.high);
        at[size] = '\0';
        texts.Used(size + 1);
        out.Borrow(at, size);
    };
    item.ID = bytesToInt(field(0).bytes, 0);
    item.RecNo = recNo;
    text(item.FIO, 1, kFioLength);
    text(item.TLF, 2, kTlfLength);
    if (n > 3) {
        const std::string_view window = field(3).bytes;
        if (!window.empty())
            item.TimeWindow = windows.get(window);
    }
    if (n > 4) {
        const int line = bytesToInt(field(4).bytes, 0);
        item.Line = line >= 1 ? line - 1 : -1;
    }
    text(item.Comment, 5, kCommentLength);
    if (n > 6)
        item.ConfirmType = bytesToInt(field(6).bytes, 0);
    item.Extra.resize(static_cast<std::size_t>(std::max(0, n - 7)));
    for (int i = 7; i < n; ++i) {
        const FieldText f = cut(i, std::string::npos);
        d.into(item.Extra[static_cast<std::size_t>(i - 7)], f.bytes, f.high);
    }
}

} // namespace

TUserList::ItemBlock TUserList::makeBlock(std::size_t size) {
    struct Storage {
        TLoadedTexts texts;
        std::shared_ptr<TUserListItem[]> items;
    };
    auto storage = std::make_shared<Storage>();
    // Every member has its initial value: the items need no zeroing before it.
    storage->items =
        std::allocate_shared_for_overwrite<TUserListItem[]>(BulkAllocator<TUserListItem>(), size);
    return {std::shared_ptr<TUserListItem[]>(storage, storage->items.get()), &storage->texts, size};
}

TUserList::ItemBlock TUserList::takeBlock(std::size_t size) {
    // The smallest kept block that is large enough, else a new one.
    auto best = spareBlocks_.end();
    for (auto it = spareBlocks_.begin(); it != spareBlocks_.end(); ++it)
        if (it->size >= size && (best == spareBlocks_.end() || it->size < best->size))
            best = it;
    if (best == spareBlocks_.end())
        return {nullptr, nullptr, size}; // built by the thread that fills it
    ItemBlock block = std::move(*best);
    spareBlocks_.erase(best);
    return block;
}

void TUserList::keepFreeBlocks() {
    // A block none of whose items is held outside the list any more is filled again by
    // the next load: its memory and its texts' buffers are not given back only to be
    // faulted in again. A block with an item still held stays with its holder.
    for (ItemBlock& block : blocks_)
        if (block.items.use_count() == 1)
            spareBlocks_.push_back(std::move(block));
    blocks_.clear();
}

void TUserList::Load() {
    std::lock_guard lock(mutex_);
    items_.clear(); // kept blocks reused below; the capacity stays for the next load
    keepFreeBlocks();
    clearRankCache();
    if (!table_.Active())
        return;
    if (columns_.Count() == 0)
        buildColumns();
    std::string statuses;
    readItems(items_, blocks_, statuses, true);
    table_.EndScan(statuses);
}

void TUserList::readItems(std::vector<TUserListItemPtr>& items, std::vector<ItemBlock>& blocks,
                          std::string& scannedStatuses, bool reuse) {
    std::vector<FieldSpan> spans;
    for (int i = 0; i < table_.FieldCount(); ++i) {
        const TJDXField* f = table_.Field(i);
        spans.push_back({static_cast<std::uint16_t>(f->Position() - 1), f->Length()});
    }
    // One scan of the file, shared out between threads for a large table: each reads
    // its own run of record slots in blocks and turns the wanted records into items,
    // which keep the table's order.
    const Decoder& d = decoder();
    const auto length = static_cast<std::size_t>(table_.RecordLength());
    const std::uint32_t slotCount = table_.SlotCount();
    std::string statuses(slotCount, '\0');
    struct alignas(64) Part {    // each thread's own cache lines
        ItemBlock block;         // one item for every slot of the part, live or not
        std::size_t used = 0;    // items filled
        std::uint32_t limit = 0; // first slot of the next part
        std::uint32_t end = 0;   // first slot not read
        std::size_t first = 0;   // index of the part's first item in the list
    };
    const std::size_t threads = loadThreads_ > 0 ? loadThreads_ : loadWorkerCount(slotCount);
    std::vector<Part> parts(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        const auto begin = static_cast<std::uint32_t>(std::uint64_t{slotCount} * t / threads);
        const auto end = static_cast<std::uint32_t>(std::uint64_t{slotCount} * (t + 1) / threads);
        if (end > begin)
            parts[t].block =
                reuse ? takeBlock(end - begin) : ItemBlock{nullptr, nullptr, end - begin};
    }
    // A new block is built by the thread that fills it: its items are made and its
    // pages touched in parallel.
    auto scan = [&](std::size_t t) {
        const auto begin = static_cast<std::uint32_t>(std::uint64_t{slotCount} * t / threads);
        const auto end = static_cast<std::uint32_t>(std::uint64_t{slotCount} * (t + 1) / threads);
        Part& part = parts[t];
        const bool reused = part.block.items != nullptr;
        if (part.block.size && !reused)
            part.block = makeBlock(part.block.size);
        if (reused)
            part.block.texts->Restart(); // no item of the block is held any more
        part.limit = end;
        const std::uint32_t block =
            std::max<std::uint32_t>(1, static_cast<std::uint32_t>((64 * 1024) / length));
        std::vector<char> buffer(block * length + kScanSlack);
        WindowCache windows;
        TUserListItem* partItems = part.block.items.get();
        std::size_t used = 0;
        std::uint32_t slot = begin;
        while (slot < end) {
            part.block.texts->Progress(slot - begin, end - slot);
            const std::uint32_t want = std::min(block, end - slot);
            const std::uint32_t got = table_.ReadSlots(slot, want, buffer.data());
            for (std::uint32_t k = 0; k < got; ++k) {
                const char* record = buffer.data() + k * length;
                statuses[slot + k] = record[0];
                if (!table_.Stops(record[0]))
                    continue;
                if (!filter_.empty() &&
                    !filterSet_.contains(
                        d.text(scanField(record + spans[0].offset, spans[0].length).bytes)))
                    continue;
                itemFromRecord(partItems[used++], reused, record, static_cast<int>(slot + k), spans,
                               windows, *part.block.texts);
            }
            slot += got;
            if (got < want)
                break;
        }
        part.end = slot;
        part.used = used;
    };
    runParts(threads, scan);
    // A slot that could not be read ends the scan there, as it ends a sequential one:
    // the parts after the first one cut short give no items.
    std::uint32_t scanned = slotCount;
    std::size_t count = 0;
    for (Part& part : parts) {
        part.first = count;
        if (scanned < slotCount)
            part.used = 0;
        count += part.used;
        if (scanned == slotCount && part.end < part.limit)
            scanned = part.end;
    }
    // Each item shares its block's ownership (a line holding one keeps the block); each
    // thread places its own part's.
    items.resize(count);
    runParts(threads, [&](std::size_t t) {
        Part& part = parts[t];
        TUserListItem* partItems = part.block.items.get();
        for (std::size_t k = 0; k < part.used; ++k)
            items[part.first + k] = TUserListItemPtr(part.block.items, partItems + k);
    });
    for (Part& part : parts)
        if (part.block.items)
            blocks.push_back(std::move(part.block));
    statuses.resize(scanned);
    scannedStatuses = std::move(statuses);
}

int TUserList::GetCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(items_.size());
}

TUserListItem* TUserList::GetItem(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(items_.size()))
        return nullptr;
    return items_[static_cast<std::size_t>(index)].get();
}

TUserListItemPtr TUserList::GetItemPtr(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(items_.size()))
        return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

int TUserList::IndexOfItem(const TUserListItem* item) const {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

int TUserList::AddItem(const TUserListItem& item) {
    std::lock_guard lock(mutex_);
    const int count = table_.AppendRecord(ItemToStrings(item));
    if (count < 0)
        return -1;
    auto copy = std::make_shared<TUserListItem>(item);
    copy->FIO = CutChars(copy->FIO, kFioLength);
    copy->TLF = CutChars(copy->TLF, kTlfLength);
    copy->Comment = CutChars(copy->Comment, kCommentLength);
    copy->RecNo = count - 1;
    items_.push_back(std::move(copy));
    for (std::vector<CachedRank>& cache : rankCache_)
        if (!cache.empty())
            cache.emplace_back();
    return static_cast<int>(items_.size());
}

bool TUserList::AddItems(std::vector<TUserListItem> items) {
    std::lock_guard lock(mutex_);
    // A damaged table is not replaced before the operator agrees.
    if (!table_.Active() || table_.ReadOnly() || table_.WritesHeld() || !table_.Sync()) {
        errno = errno ? errno : EACCES;
        return false;
    }
    const std::string target = table_.FullPath();
    const std::string tempPath = paths::temporaryPathFor(target);
    std::error_code ec;
    bool ok = std::filesystem::copy_file(target, tempPath,
                                         std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        errno = ec.value();
    TJDXTable temp;
    temp.FilePath = std::filesystem::path(tempPath).parent_path().string();
    temp.FileName = std::filesystem::path(tempPath).filename().string();
    ok = ok && temp.Open() == 0;
    const std::uint32_t first = temp.RecordCount();
    if (ok) {
        temp.SetBufferedAppends(true);
        for (std::size_t i = 0; ok && i < items.size(); ++i)
            ok = temp.AppendRecord(ItemToStrings(items[i])) >= 0;
        ok = ok && temp.Sync();
    }
    const int saved = errno;
    temp.Close();
    // One rename puts the whole import in place: a crash leaves the old table or the new.
    if (ok) {
        table_.Close();
        ok = paths::replaceWithTemporary(tempPath, target);
        const int renameError = errno;
        table_.Open();
        errno = renameError;
    } else {
        std::filesystem::remove(tempPath, ec);
        errno = saved;
        return false;
    }
    if (!ok)
        return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto copy = std::make_shared<TUserListItem>(std::move(items[i]));
        // A text of no more bytes than characters allowed needs no cut.
        for (auto [text, length] :
             {std::pair{&copy->FIO, kFioLength}, std::pair{&copy->TLF, kTlfLength},
              std::pair{&copy->Comment, kCommentLength}})
            if (text->size() > static_cast<std::size_t>(length))
                *text = CutChars(*text, static_cast<std::size_t>(length));
        copy->RecNo = static_cast<int>(first + i);
        items_.push_back(std::move(copy));
    }
    for (std::vector<CachedRank>& cache : rankCache_)
        if (!cache.empty())
            cache.resize(items_.size());
    return true;
}

bool TUserList::UpdateItem(int index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(items_.size()))
        return false;
    const TUserListItem& item = *items_[static_cast<std::size_t>(index)];
    if (item.RecNo < 0 || !table_.GoToRecord(item.RecNo))
        return false;
    return table_.WriteRecord(ItemToStrings(item));
}

int TUserList::Delete(int index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(items_.size()))
        return -1;
    const TUserListItem& item = *items_[static_cast<std::size_t>(index)];
    if (item.RecNo < 0 || !table_.GoToRecord(item.RecNo) || !table_.DeleteRecord())
        return -1;
    items_[static_cast<std::size_t>(index)] = std::move(items_.back());
    items_.pop_back();
    for (std::vector<CachedRank>& cache : rankCache_) {
        if (cache.empty())
            continue;
        cache[static_cast<std::size_t>(index)] = std::move(cache.back());
        cache.pop_back();
    }
    return static_cast<int>(items_.size());
}

int TUserList::NextID() const {
    std::lock_guard lock(mutex_);
    int largest = 1;
    if (filter_.empty()) {
        for (const auto& item : items_)
            largest = std::max(largest, item->ID);
    } else {
        // A group shows part of the table: the next ID must be new to the whole table.
        auto& table = const_cast<TJDXTable&>(table_);
        for (bool ok = table.First(); ok; ok = table.Next())
            largest = std::max(largest, table.Field(0)->GetAsInteger());
    }
    return largest == INT32_MAX ? largest : largest + 1;
}

void TUserList::SetFilter(const std::string& groupFileName) {
    std::lock_guard lock(mutex_);
    filter_.clear();
    filterSet_.clear();
    filterFileName_.clear();
    std::optional<std::string> bytes;
    if (!groupFileName.empty() && std::filesystem::is_regular_file(groupFileName))
        bytes = paths::readFile(groupFileName);
    if (bytes) {
        // Lines end with CR LF, CR or LF; no line follows the last line end.
        const std::string text = cp1251::toUtf8(*bytes);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find_first_of("\r\n", start);
            if (end == std::string::npos)
                end = text.size();
            filter_.push_back(text.substr(start, end - start));
            if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
                text[end + 1] == '\n')
                ++end;
            start = end + 1;
        }
        filterSet_.insert(filter_.begin(), filter_.end());
        filterFileName_ = groupFileName;
    }
    Load();
}

namespace {

std::string_view keyedText(const TUserListItem& item, int slot) {
    return slot == 0 ? item.FIO : slot == 1 ? item.TLF : item.Comment;
}

struct Ranked {
    std::uint32_t rank;
    std::int32_t index;
};

// One partition of the quicksort below: [l, r] around its middle element. Returns
// (i, j): [l, j] and [i, r] are what is left to sort.
template <class Vector, class Before>
std::pair<int, int> partition(Vector& e, int l, int r, Before before) {
    using T = typename Vector::value_type;
    auto at = [&](int k) -> T& { return e[static_cast<std::size_t>(k)]; };
    const T pivot = at((l + r) / 2);
    int i = l, j = r;
    do {
        while (i < r && before(at(i), pivot))
            ++i;
        while (j > l && before(pivot, at(j)))
            --j;
        if (i <= j) {
            std::swap(at(i), at(j));
            ++i;
            --j;
        }
    } while (i <= j);
    return {i, j};
}

// The quicksort decides the order of equal keys, and so who is dialled first: it is
// kept step for step. `before(a, b)`: a belongs before b. Pending ranges are not
// limited in number.
template <class Vector, class Before>
void quickSortRange(Vector& e, int first, int last, Before before) {
    std::vector<std::pair<int, int>> pending;
    pending.emplace_back(first, last);
    while (!pending.empty()) {
        auto [l, r] = pending.back();
        pending.pop_back();
        do {
            const int middle = (l + r) / 2;
            const auto [i, j] = partition(e, l, r, before);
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
}

// The two ranges a partition leaves are sorted independently of each other, so
// those of a large sort are sorted on threads of their own (2^depth at most): the
// order is the same as on one thread.
template <class Vector, class Before>
void quickSortOnThreads(Vector& e, int l, int r, Before before, int depth) {
    if (depth == 0 || r - l < 20000) {
        quickSortRange(e, l, r, before);
        return;
    }
    // Plain names, not a structured binding: the thread's lambda captures them.
    const auto bounds = partition(e, l, r, before);
    const int i = bounds.first;
    const int j = bounds.second;
    std::thread left;
    if (j > l)
        left = std::thread(
            [&e, l, j, before, depth] { quickSortOnThreads(e, l, j, before, depth - 1); });
    if (i < r)
        quickSortOnThreads(e, i, r, before, depth - 1);
    if (left.joinable())
        left.join();
}

template <class Vector, class Before> void quickSort(Vector& e, Before before) {
    const std::size_t threads = e.size() < kThreadedSortAt ? 1 : workerCount(e.size());
    int depth = 0;
    while ((std::size_t{2} << depth) <= threads)
        ++depth;
    quickSortOnThreads(e, 0, static_cast<int>(e.size()) - 1, before, depth);
}

// Ranks sorted in the direction of a sort (0: the quicksort's own order of equal
// keys), appended to `order` as item indexes.
void sortRanked(std::vector<Ranked>& r, int direction, std::vector<std::int32_t>& order) {
    if (direction > 0)
        quickSort(r, [](const Ranked& a, const Ranked& b) { return a.rank > b.rank; });
    else if (direction < 0)
        quickSort(r, [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
    else
        quickSort(r, [](const Ranked&, const Ranked&) { return false; });
    for (const Ranked& x : r)
        order.push_back(x.index);
}

int keyedSlot(int column) {
    return column == TUserList::kSortFIO       ? 0
           : column == TUserList::kSortTLF     ? 1
           : column == TUserList::kSortComment ? 2
                                               : -1;
}

// Ranks for the columns whose keys are small numbers or a few ordinal texts: they
// compare as the keys do, as single numbers. False for the other columns.
bool plainRanks(const std::vector<TUserListItemPtr>& items, int column,
                const TConfirmMethodManager& methods, std::vector<Ranked>& out) {
    const std::size_t n = items.size();
    out.resize(n);
    auto put = [&](auto rankOf) {
        for (std::size_t i = 0; i < n; ++i) {
            if (i + kItemsAhead < n)
                PrefetchRunFields(items[i + kItemsAhead].get());
            out[i] = {rankOf(*items[i]), static_cast<std::int32_t>(i)};
        }
        return true;
    };
    // Ranks of texts: their places among the distinct texts in byte order.
    auto textRanks = [](std::vector<std::string_view> distinct) {
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        std::unordered_map<std::string_view, std::uint32_t> rank;
        for (std::size_t k = 0; k < distinct.size(); ++k)
            rank.emplace(distinct[k], static_cast<std::uint32_t>(k));
        return rank;
    };
    switch (column) {
    case TUserList::kSortFIO:
    case TUserList::kSortTLF:
    case TUserList::kSortComment:
        return false;
    case TUserList::kSortTime: {
        // Times of day to the millisecond; anything beyond a day takes the general keys.
        for (const auto& it : items) {
            const DateTime& t = it->TimeWindow.From;
            const long long ms = ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.msec;
            if (ms < 0 || ms > 0xFFFFFFFFLL)
                return false;
        }
        return put([](const TUserListItem& it) {
            const DateTime& t = it.TimeWindow.From;
            return static_cast<std::uint32_t>(((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 +
                                              t.msec);
        });
    }
    case TUserList::kSortLine:
        // Flipping the sign bit orders signed numbers as unsigned ones.
        return put([](const TUserListItem& it) {
            return static_cast<std::uint32_t>(it.Line) ^ 0x80000000u;
        });
    case TUserList::kSortMarked:
        return put([](const TUserListItem& it) { return it.Marked ? 1u : 0u; });
    case TUserList::kSortConfirmType: {
        std::map<int, std::string> texts;
        for (const auto& it : items)
            if (!texts.contains(it->ConfirmType))
                texts.emplace(it->ConfirmType, methods.ConfirmTypeText(it->ConfirmType));
        std::vector<std::string_view> distinct;
        for (const auto& [code, text] : texts)
            distinct.push_back(text);
        const auto rank = textRanks(distinct);
        std::map<int, std::uint32_t> byCode;
        for (const auto& [code, text] : texts)
            byCode.emplace(code, rank.at(text));
        return put([&](const TUserListItem& it) { return byCode.at(it.ConfirmType); });
    }
    default:
        if (column >= TUserList::kSortExtraBase)
            return false; // many distinct texts: the general keys sort them faster
        return put([](const TUserListItem&) { return 0u; }); // the ID and unknown codes
    }
}

// The keys of one sort, computed once: comparing collation keys is a byte
// comparison, where comparing the texts would collate them again at every step.
SortKeys columnKeys(const std::vector<TUserListItemPtr>& items, int column,
                    const TConfirmMethodManager& methods) {
    switch (column) {
    case TUserList::kSortFIO:
    case TUserList::kSortTLF:
    case TUserList::kSortComment: {
        std::vector<std::string_view> texts;
        texts.reserve(items.size());
        for (const auto& it : items)
            texts.push_back(column == TUserList::kSortFIO   ? it->FIO
                            : column == TUserList::kSortTLF ? it->TLF
                                                            : it->Comment);
        return SortKeys::Collated(texts);
    }
    case TUserList::kSortTime:
    case TUserList::kSortLine:
    case TUserList::kSortMarked: {
        std::vector<long long> numbers;
        numbers.reserve(items.size());
        for (const auto& it : items) {
            if (column == TUserList::kSortTime) {
                // Times of day to the millisecond.
                const DateTime& t = it->TimeWindow.From;
                numbers.push_back(((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.msec);
            } else if (column == TUserList::kSortLine) {
                numbers.push_back(it->Line);
            } else {
                numbers.push_back(it->Marked ? 1 : 0);
            }
        }
        return SortKeys::Numbers(numbers);
    }
    case TUserList::kSortConfirmType: {
        std::map<int, std::string> texts;
        std::vector<const std::string*> refs;
        refs.reserve(items.size());
        for (const auto& it : items) {
            auto found = texts.find(it->ConfirmType);
            if (found == texts.end())
                found =
                    texts.emplace(it->ConfirmType, methods.ConfirmTypeText(it->ConfirmType)).first;
            refs.push_back(&found->second);
        }
        return SortKeys::Ordinal(refs);
    }
    default:
        if (column >= TUserList::kSortExtraBase) {
            const auto e = static_cast<std::size_t>(column - TUserList::kSortExtraBase);
            std::vector<const std::string*> refs;
            refs.reserve(items.size());
            for (const auto& it : items)
                refs.push_back(e < it->Extra.size() ? &it->Extra[e] : nullptr);
            return SortKeys::Ordinal(refs);
        }
        return SortKeys::Equal(items.size()); // the ID and unknown codes
    }
}

} // namespace

void TUserList::Sort(int column, int direction) {
    std::lock_guard lock(mutex_);
    const std::size_t count = items_.size();
    if (count < 1)
        return;
    // Positions before the sort, in sorted order.
    std::vector<std::int32_t> order;
    order.reserve(count);
    int slot = keyedSlot(column);
    SortKeys keys;
    if (slot >= 0) {
        std::vector<CachedRank>& cache = rankCache_[slot];
        if (cache.empty()) {
            // The texts' buffers of the ranks dropped by the last load are filled again.
            cache.swap(spareRanks_[slot]);
            for (CachedRank& c : cache)
                c.ranked = false;
        }
        cache.resize(count);
        bool current = true;
        const RankedTexts& kept = rankedTexts_[slot];
        for (std::size_t i = 0; i < count && current; ++i)
            current = kept.holds(cache[i], keyedText(*items_[i], slot));
        if (current) {
            // No text changed since the keys were ranked: the ranks order the items
            // exactly as the keys do, and compare as single numbers.
            std::vector<Ranked> r(count);
            for (std::size_t i = 0; i < count; ++i)
                r[i] = {cache[i].rank, static_cast<std::int32_t>(i)};
            sortRanked(r, direction, order);
        } else {
            std::vector<std::string_view> texts(count);
            forEachRun(count, [&](std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i)
                    texts[i] = keyedText(*items_[i], slot);
            });
            // The keys are made from the kept copies: one buffer read in order.
            if (!keepRankedTexts(slot, texts))
                slot = -1;
            keys = SortKeys::Collated(texts);
        }
    } else if (std::vector<Ranked> r; plainRanks(items_, column, *methods_, r)) {
        sortRanked(r, direction, order);
    } else {
        keys = columnKeys(items_, column, *methods_);
    }
    if (order.empty()) {
        SortKeys::Entries& e = keys.entries();
        if (direction > 0)
            quickSort(e, [&](const SortKeys::Entry& a, const SortKeys::Entry& b) {
                return keys.compare(a, b) > 0;
            });
        else if (direction < 0)
            quickSort(e, [&](const SortKeys::Entry& a, const SortKeys::Entry& b) {
                return keys.compare(a, b) < 0;
            });
        else
            quickSort(e, [](const SortKeys::Entry&, const SortKeys::Entry&) { return false; });
        for (const SortKeys::Entry& entry : e)
            order.push_back(entry.index);
        if (slot >= 0 && direction != 0) {
            // The sorted keys give their ranks for the next sort by this column: equal
            // neighbours share one, and a larger key has a larger rank.
            std::vector<CachedRank>& cache = rankCache_[slot];
            std::uint32_t rank = 0;
            bool ordered = true;
            for (std::size_t k = 0; k < count && ordered; ++k) {
                const int c = k > 0 ? keys.compare(e[k - 1], e[k]) : 0;
                ordered = direction > 0 ? c >= 0 : c <= 0;
                if (c != 0)
                    ++rank;
                cache[static_cast<std::size_t>(e[k].index)].rank = rank;
            }
            for (CachedRank& c : cache) {
                if (direction > 0)
                    c.rank = rank - c.rank;
                c.ranked = ordered;
            }
        }
    }
    // The items and the kept ranks follow the order, gathered on several threads.
    std::vector<TUserListItemPtr> sorted(count);
    forEachSortRun(count, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            sorted[k] = std::move(items_[static_cast<std::size_t>(order[k])]);
    });
    items_ = std::move(sorted);
    for (int s = 0; s < kRankedColumns; ++s) {
        std::vector<CachedRank>& cache = rankCache_[s];
        if (cache.empty())
            continue;
        // The spare buffer takes the new order, and keeps the old one's memory.
        std::vector<CachedRank>& moved = spareRanks_[s];
        moved.resize(count);
        forEachSortRun(count, [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k)
                moved[k] = cache[static_cast<std::size_t>(order[k])];
        });
        cache.swap(moved);
    }
}

bool TUserList::keepRankedTexts(int slot, std::vector<std::string_view>& texts) {
    const std::size_t n = texts.size(), runs = workerCount(n);
    // Where each run's texts start.
    std::vector<std::size_t> start(runs + 1, 0);
    for (std::size_t r = 0; r < runs; ++r) {
        start[r + 1] = start[r];
        for (std::size_t i = n * r / runs; i < n * (r + 1) / runs; ++i)
            start[r + 1] += texts[i].size();
    }
    if (start[runs] > UINT32_MAX)
        return false;
    RankedTexts& kept = rankedTexts_[slot];
    if (kept.capacity < start[runs] || kept.capacity > 2 * start[runs] + 4096) {
        kept.bytes = std::make_unique_for_overwrite<char[]>(start[runs]);
        kept.capacity = start[runs];
    }
    std::vector<CachedRank>& cache = rankCache_[slot];
    inRuns(n, runs, [&](std::size_t r, std::size_t begin, std::size_t end) {
        auto offset = static_cast<std::uint32_t>(start[r]);
        for (std::size_t i = begin; i < end; ++i) {
            const auto length = static_cast<std::uint32_t>(texts[i].size());
            cache[i] = {offset, length, 0, false};
            if (length > 0) {
                std::memcpy(kept.bytes.get() + offset, texts[i].data(), length);
                texts[i] = std::string_view(kept.bytes.get() + offset, length);
            }
            offset += length;
        }
    });
    return true;
}

void TUserList::clearRankCache() {
    for (int slot = 0; slot < kRankedColumns; ++slot) {
        if (rankCache_[slot].empty())
            continue;
        spareRanks_[slot].clear();
        spareRanks_[slot].swap(rankCache_[slot]);
    }
}

bool TUserList::Restructure(const TColumnList& columns,
                            const std::function<void(int position, int count)>& progress) {
    std::lock_guard lock(mutex_);
    if (table_.WritesHeld())
        return false; // a damaged table is not rebuilt over before the operator agrees

    TJDXTable temp;
    temp.FilePath = table_.FilePath;
    temp.FileName = kTempTableName;
    const std::string tempPath =
        temp.FilePath.empty() ? temp.FileName : paths::join(temp.FilePath, temp.FileName);
    std::vector<std::string> defs = FixedDefinitions();
    for (int i = 6; i < columns.Count(); ++i)
        defs.push_back(ExtraDefinition(i, columns.Get(i).Width));

    bool ok = table_.Active() && temp.CreateTable(defs) == 0 && temp.Open() == 0;
    const int held = ok ? lockTemporary(tempPath) : -1;
    ok = ok && held >= 0;
    int records = 0;
    if (ok) {
        temp.SetBufferedAppends(true);
        const int oldFields = table_.FieldCount();
        const int newFields = temp.FieldCount();
        std::vector<std::string> values(static_cast<std::size_t>(newFields));
        records = static_cast<int>(table_.RecordCount());
        int copied = 0;
        for (bool more = table_.First(); ok && more; more = table_.Next()) {
            if (progress && copied % 1024 == 0)
                progress(copied, records);
            ++copied;
            std::fill(values.begin(), values.end(), std::string());
            values[0] = table_.Field(0)->GetAsString();
            // Every new field is filled, also one beyond the old field count (a column
            // moved below a newly added one).
            for (int i = 1; i < newFields; ++i) {
                const int source = i - 1 < columns.Count() ? columns.Get(i - 1).SourceField : 0;
                if (source > 0 && source < oldFields)
                    values[static_cast<std::size_t>(i)] = table_.Field(source)->GetAsString();
            }
            ok = temp.AppendRecord(values) >= 0;
        }
        // The pending appends are written while the caller goes on being told.
        if (ok)
            whileTelling([&] { ok = temp.Sync(); }, progress, copied, records);
    }
    temp.Close();

    const std::string target = table_.FullPath();
    table_.Close();
    if (ok) {
        // One rename replaces the table: a crash leaves either the old or the new one.
        // The new table keeps the old one's mode.
        whileTelling([&] { ok = paths::replaceWithTemporary(tempPath, target); }, progress, records,
                     records);
    }
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(tempPath, ec);
    }
    if (held >= 0)
        ::close(held);
    table_.Open();
    // The table's items are read into blocks of their own while the caller goes on
    // being told (it shows the old items meanwhile); then they take the old ones'
    // place with the new columns in one step.
    std::vector<TUserListItemPtr> items;
    std::vector<ItemBlock> blocks;
    std::string statuses;
    if (table_.Active())
        whileTelling([&] { readItems(items, blocks, statuses, false); }, progress, records,
                     records);
    if (ok)
        columns_ = columns;
    else if (table_.Active() && columns_.Count() != table_.FieldCount() - 1)
        buildColumns();
    items_.swap(items);
    blocks_.swap(blocks);
    clearRankCache();
    if (table_.Active())
        table_.EndScan(statuses);
    items.clear();
    freeBlocks(std::move(blocks));
    return ok;
}

} // namespace zelan
