/*
 * Builds SortKeys: one fixed-size Entry per item. Each Entry holds the leading bytes of the item's
 * sort key, packed big-endian into three 64-bit words, and points by offset and length to the rest
 * of the key in a shared arena. Collated first tries TableCollation; if that fails it falls back
 * to distinctKeys, which keys each distinct text once (by table or ICU collator) and copies the
 * shared entry to every item holding that text. Work over large inputs is split into up to four
 * runs through inRuns, each filling its own index range.
 */
#include "SortKeys.h"

#include "LocaleCollator.h"
#include "TableCollation.h"
#include "ThreadRuns.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace zelan {

SortKeys::Entry SortKeys::entryOf(std::string_view bytes, std::uint32_t offset,
                                  std::int32_t index) {
    // The head is zero-padded, so "ab" and "ab\0" share a head and only their stored lengths tell
    // them apart in compareTail.
    Entry e{{0, 0, 0}, offset, static_cast<std::uint32_t>(bytes.size()), index};
    unsigned char head[kHead] = {};
    if (!bytes.empty()) // an empty view may hold no pointer at all
        std::memcpy(head, bytes.data(), std::min<std::size_t>(bytes.size(), kHead));
    for (std::size_t w = 0; w < 3; ++w)
        for (std::size_t i = 0; i < 8; ++i)
            e.head[w] = (e.head[w] << 8) | head[w * 8 + i];
    return e;
}

void SortKeys::AddKey(std::string_view bytes) {
    entries_.push_back(entryOf(bytes, static_cast<std::uint32_t>(arena_.size()),
                               static_cast<std::int32_t>(entries_.size())));
    // The offset is the arena size before the append, so an entry's tail starts at offset and
    // spans length - kHead bytes.
    if (bytes.size() > kHead)
        arena_.append(bytes.substr(kHead));
}

void SortKeys::AddAbsent() {
    // A missing text takes kAbsent as its length and adds no tail bytes.
    entries_.push_back(Entry{{0, 0, 0},
                             static_cast<std::uint32_t>(arena_.size()),
                             kAbsent,
                             static_cast<std::int32_t>(entries_.size())});
}

void SortKeys::Append(const SortKeys& other) {
    // The other set's offsets and indexes are shifted past this set's arena and entries, so its
    // entries keep pointing at their own tails.
    const auto base = static_cast<std::uint32_t>(arena_.size());
    const auto first = static_cast<std::int32_t>(entries_.size());
    arena_ += other.arena_;
    for (Entry e : other.entries_) {
        e.offset += base;
        e.index += first;
        entries_.push_back(e);
    }
}

int SortKeys::compareTail(const Entry& x, const Entry& y) const {
    // Compares the tails up to the shorter one. If the tails match, or either key fits in the
    // head, the longer key sorts later. For lengths kHead + 6 and kHead + 2, two tail bytes are
    // compared, then the shorter key comes first.
    if (x.length > kHead && y.length > kHead) {
        const int c = std::memcmp(arena_.data() + x.offset, arena_.data() + y.offset,
                                  std::min(x.length, y.length) - kHead);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return (x.length > y.length) - (x.length < y.length);
}

SortKeys SortKeys::Numbers(const std::vector<long long>& numbers) {
    SortKeys k;
    k.entries_.reserve(numbers.size());
    for (long long v : numbers) {
        // Flipping the sign bit orders signed numbers as unsigned ones.
        const std::uint64_t u = static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
        // For example, -1 becomes 0x7FFF…F and 0 becomes 0x8000…0, so -1 sorts first. The whole
        // value sits in the first head word, with length 0 and no tail.
        k.entries_.push_back(Entry{{u, 0, 0}, 0, 0, static_cast<std::int32_t>(k.entries_.size())});
    }
    return k;
}

SortKeys SortKeys::Equal(std::size_t count) {
    SortKeys k;
    k.entries_.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        k.entries_.push_back(Entry{{0, 0, 0}, 0, 0, static_cast<std::int32_t>(i)});
    return k;
}

SortKeys SortKeys::Ordinal(const std::vector<const std::string*>& texts) {
    SortKeys k;
    k.entries_.reserve(texts.size());
    for (const std::string* t : texts) {
        // A null pointer becomes an absent entry, and any other text is keyed by its raw bytes.
        if (t)
            k.AddKey(*t);
        else
            k.AddAbsent();
    }
    return k;
}

namespace {

// Gives `sink(i, key)` the collation key of every text in [begin, end).
template <class Sink>
void collateRange(const std::vector<std::string_view>& texts, std::size_t begin, std::size_t end,
                  Sink sink) {
    // A collator is opened for each call, so each run works with its own.
    const LocaleCollator owned = openLocaleCollator();
    UCollator* collator = owned.get();
    std::vector<UChar> wide;
    std::vector<std::uint8_t> key(256);
    for (std::size_t i = begin; i < end; ++i) {
        const std::string_view t = texts[i];
        // With no collator available, the raw text bytes serve as the key.
        if (t.empty() || !collator) {
            // An empty text precedes every other text, as in the locale comparison.
            sink(i, t.empty() ? std::string_view() : t);
            continue;
        }
        // UTF-8 never yields more UTF-16 units than it has bytes, even when invalid bytes are
        // replaced by U+FFFD, so t.size() + 1 is always enough.
        wide.resize(t.size() + 1);
        int32_t wideLen = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wideLen, t.data(),
                             static_cast<int32_t>(t.size()), 0xFFFD, nullptr, &status);
        // If conversion fails, the raw bytes become the key.
        if (U_FAILURE(status)) {
            sink(i, t);
            continue;
        }
        int32_t n = ucol_getSortKey(collator, wide.data(), wideLen, key.data(),
                                    static_cast<int32_t>(key.size()));
        // ucol_getSortKey returns the full length when the buffer is too small. The buffer grows
        // once, and the key is rebuilt and then reused for later texts.
        if (n > static_cast<int32_t>(key.size())) {
            key.resize(static_cast<std::size_t>(n));
            n = ucol_getSortKey(collator, wide.data(), wideLen, key.data(),
                                static_cast<int32_t>(key.size()));
        }
        // The key's own terminating zero byte is left out; a longer key still sorts later.
        sink(i, std::string_view(reinterpret_cast<const char*>(key.data()),
                                 n > 0 ? static_cast<std::size_t>(n - 1) : 0));
    }
}

SortKeys collateRange(const std::vector<std::string_view>& texts, std::size_t begin,
                      std::size_t end) {
    SortKeys keys;
    keys.Reserve(end - begin);
    collateRange(texts, begin, end, [&](std::size_t, std::string_view key) { keys.AddKey(key); });
    return keys;
}

std::size_t collateThreads(std::size_t n) {
    // 19 999 texts give one run; 100 000 texts on an 8-core machine give four.
    return n < 20000 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

} // namespace

SortKeys SortKeys::Collated(const std::vector<std::string_view>& texts) {
    SortKeys keys;
    if (tableKeys(texts, keys))
        return keys;
    return distinctKeys(texts);
}

bool SortKeys::tableKeys(const std::vector<std::string_view>& texts, SortKeys& out) {
    const TableCollation& table = TableCollation::Get();
    const std::size_t n = texts.size();
    const std::size_t threads = collateThreads(n);
    // Each run writes only the entries of its own range, and its tails go to its own arena.
    out.entries_.resize(n);
    // Each run's key tails go to an arena of its own, joined after.
    std::vector<std::string> arenas(threads);
    std::atomic<bool> failed{false};
    inRuns(n, threads, [&](std::size_t t, std::size_t begin, std::size_t end) {
        std::string key;
        std::string& arena = arenas[t];
        arena.reserve((end - begin) * 8); // most keys end within their heads
        for (std::size_t i = begin; i < end; ++i) {
            // A text the table cannot key sets failed. The other runs check the flag every 1024
            // items and stop early.
            if (!table.Key(texts[i], key) || ((i & 1023) == 0 && failed.load())) {
                failed = true;
                return;
            }
            out.entries_[i] = entryOf(key, static_cast<std::uint32_t>(arena.size()),
                                      static_cast<std::int32_t>(i));
            if (key.size() > kHead)
                arena.append(key, kHead);
        }
    });
    if (failed)
        return false;
    // With a single run, the offsets already point into the one arena.
    if (threads == 1) {
        out.arena_ = std::move(arenas[0]);
        return true;
    }
    std::vector<std::uint32_t> base(threads, 0);
    // base[t] is the total size of the earlier arenas: sizes 100, 40 and 70 give bases 0, 100 and
    // 140 and a total of 210.
    for (std::size_t t = 1; t < threads; ++t)
        base[t] = base[t - 1] + static_cast<std::uint32_t>(arenas[t - 1].size());
    out.arena_.resize(base.back() + arenas.back().size());
    // Each run copies its arena into place and shifts its own offsets. This relies on inRuns
    // giving run t the same range it had in the first pass.
    inRuns(n, threads, [&](std::size_t t, std::size_t begin, std::size_t end) {
        std::memcpy(out.arena_.data() + base[t], arenas[t].data(), arenas[t].size());
        for (std::size_t i = begin; i < end; ++i)
            out.entries_[i].offset += base[t];
    });
    return true;
}

namespace {

// Numbers the distinct texts of [begin, end): `distinct` lists each once, and of[i -
// begin] is the place of texts[i] in it. An open-addressed table of the numbers (+1;
// 0 is a free slot): no allocation per text.
void numberDistinct(const std::vector<std::string_view>& texts, std::size_t begin, std::size_t end,
                    std::vector<std::string_view>& distinct, std::uint32_t* of) {
    std::size_t slots = 16;
    // The slot count is a power of two (at least 16) and at least twice the number of texts, so
    // masking works and the table stays at most half full. For example, 100 texts get 256 slots.
    while (slots < 2 * (end - begin))
        slots *= 2;
    std::vector<std::uint32_t> seen(slots, 0);
    const std::hash<std::string_view> hash;
    for (std::size_t i = begin; i < end; ++i) {
        std::size_t at = hash(texts[i]) & (slots - 1);
        // Linear probing continues until a free slot or the same text is found. seen holds the
        // place + 1.
        while (seen[at] != 0 && distinct[seen[at] - 1] != texts[i])
            at = (at + 1) & (slots - 1);
        if (seen[at] == 0) {
            distinct.push_back(texts[i]);
            seen[at] = static_cast<std::uint32_t>(distinct.size());
        }
        of[i - begin] = seen[at] - 1;
    }
}

} // namespace

SortKeys SortKeys::distinctKeys(const std::vector<std::string_view>& texts) {
    // Each distinct text is keyed once (a comment column holds a few dozen texts), and
    // the items that share a text share its key. Each run of the texts is numbered on
    // a thread of its own, then the runs' distinct texts once more, together.
    const std::size_t n = texts.size();
    const std::size_t threads = collateThreads(n);
    std::vector<std::vector<std::string_view>> local(threads);
    std::vector<std::uint32_t> of(n);
    inRuns(n, threads, [&](std::size_t t, std::size_t begin, std::size_t end) {
        numberDistinct(texts, begin, end, local[t], of.data() + begin);
    });
    // runStart[t] marks where run t's distinct texts begin in runs, so runStart[t] + of[i] is the
    // item's slot there and across maps it to the global place. For example, runs {a,b} and {b,c}
    // give runs a,b,b,c, runStart 0,2 and across 0,1,1,2.
    std::vector<std::string_view> runs;
    std::vector<std::size_t> runStart;
    for (const auto& l : local) {
        runStart.push_back(runs.size());
        runs.insert(runs.end(), l.begin(), l.end());
    }
    std::vector<std::string_view> distinct;
    std::vector<std::uint32_t> across(runs.size());
    numberDistinct(runs, 0, runs.size(), distinct, across.data());

    SortKeys unique;
    // In the fallback, the parts are appended in order, and Append rebases their indexes, so
    // unique.entries_[j] stays the key of distinct[j].
    if (!tableKeys(distinct, unique)) {
        const std::size_t m = distinct.size();
        const std::size_t parts = collateThreads(m);
        std::vector<SortKeys> keys(parts);
        inRuns(m, parts, [&](std::size_t t, std::size_t begin, std::size_t end) {
            keys[t] = collateRange(distinct, begin, end);
        });
        unique = SortKeys();
        unique.Reserve(m);
        for (const SortKeys& k : keys)
            unique.Append(k);
    }
    SortKeys all;
    // The copied entries keep their offsets into unique's arena, which is why that arena is moved
    // over whole.
    all.arena_ = std::move(unique.arena_);
    all.entries_.resize(n);
    // This uses the same thread count as the numbering pass, so run t sees the same range and
    // runStart[t] matches its of values.
    inRuns(n, threads, [&](std::size_t t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            all.entries_[i] = unique.entries_[across[runStart[t] + of[i]]];
            all.entries_[i].index = static_cast<std::int32_t>(i);
        }
    });
    return all;
}

} // namespace zelan
