#include "LogCache.h"

#include "subscribers/LocaleCollator.h"
#include "texts/LineState.h"
#include "texts/Utf8Cut.h"

#include <QString>

#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <numeric>

namespace zelan {

std::string numberOfDialString(std::string_view dial) {
    auto w = dial.rfind('w');
    std::string_view number = w == std::string_view::npos ? dial : dial.substr(w + 1);
    return CutChars(number, 30);
}

TLogCache::TLogCache(TStateTextFn stateText) : stateText_(std::move(stateText)) {
    if (!stateText_)
        stateText_ = [](std::int32_t code) { return resultStateText(code); };
}

void TLogCache::AddResultRecord(const TResultRecord& r) {
    TLogCacheEntry e;
    e.Number = numberOfDialString(r.DialString);
    e.Name = CutChars(r.Name, 40);
    e.Time = CutChars(r.Time, 8);
    e.LineIndex = r.LineIndex;
    e.State = r.Result;
    // A code beyond the result texts (16, "no answer", is the commonest failure) is
    // named by its line state text rather than left blank.
    if (stateText_)
        e.StateName = CutChars(stateText_(r.Result), 32);
    entries_.push_back(std::move(e));
    byKey_.clear();
}

namespace {

// Every entry's collation key, one after another in a single buffer: a report of
// 100 000 subscribers sorts 300 000 of them.
class CollationKeys {
public:
    // Case told apart, as QCollator's case-sensitive comparison: its sort keys are
    // QCollator's byte for byte, so the order is the locale comparison's.
    explicit CollationKeys(std::size_t n) : collator_(openLocaleCollator(UCOL_DEFAULT_STRENGTH)) {
        start_.reserve(n + 1);
        arena_.reserve(n * 96); // untouched room costs no memory
    }

    void add(const std::string& text) {
        start_.push_back(arena_.size());
        // Converted as QString converts, broken UTF-8 included.
        const QString wide = QString::fromStdString(text);
        if (!collator_) {
            arena_.append(text.c_str(), text.size() + 1); // no collator: byte order
            return;
        }
        const auto* chars = reinterpret_cast<const UChar*>(wide.utf16());
        const auto length = static_cast<std::int32_t>(wide.size());
        const std::size_t at = arena_.size();
        std::int32_t room = static_cast<std::int32_t>(16 + text.size() * 2);
        arena_.resize(at + static_cast<std::size_t>(room));
        std::int32_t got = ucol_getSortKey(collator_.get(), chars, length,
                                           reinterpret_cast<std::uint8_t*>(&arena_[at]), room);
        if (got > room) {
            room = got;
            arena_.resize(at + static_cast<std::size_t>(room));
            got = ucol_getSortKey(collator_.get(), chars, length,
                                  reinterpret_cast<std::uint8_t*>(&arena_[at]), room);
        }
        arena_.resize(at + static_cast<std::size_t>(std::max(got, 1))); // ends with its zero
        arena_.back() = '\0';
    }
    // Keys end with a zero byte and hold none before it.
    bool less(std::size_t a, std::size_t b) const {
        return std::strcmp(arena_.data() + start_[a], arena_.data() + start_[b]) < 0;
    }

private:
    LocaleCollator collator_;
    std::string arena_;
    std::vector<std::size_t> start_;
};

} // namespace

void TLogCache::SortEntries() {
    const std::size_t n = entries_.size();
    if (n < 2)
        return;
    // The collation is costly, so each key gets its collation key once. A stable sort
    // on those keys gives the exchange sort's ascending order, equal keys in the order
    // they came, in n log n steps instead of n squared.
    CollationKeys keys(n);
    for (const TLogCacheEntry& e : entries_)
        keys.add(CutChars(CutChars(e.Name + e.Number, 70) + e.Time, 78));
    std::vector<std::uint32_t> pos(n);
    std::iota(pos.begin(), pos.end(), 0u);
    std::stable_sort(pos.begin(), pos.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return keys.less(a, b); });
    // The entries are moved into their places cycle by cycle, with no second table.
    for (std::size_t i = 0; i < n; ++i) {
        if (pos[i] == i)
            continue;
        TLogCacheEntry held = std::move(entries_[i]);
        std::size_t j = i;
        while (pos[j] != i) {
            const std::size_t from = pos[j];
            entries_[j] = std::move(entries_[from]);
            pos[j] = static_cast<std::uint32_t>(j);
            j = from;
        }
        entries_[j] = std::move(held);
        pos[j] = static_cast<std::uint32_t>(j);
    }
    byKey_.clear();
}

std::pair<const std::uint32_t*, const std::uint32_t*>
TLogCache::find(std::string_view name, std::string_view number) const {
    auto less = [](const TLogCacheEntry& a, std::string_view name, std::string_view number) {
        const int c = a.Name.compare(name);
        return c < 0 || (c == 0 && a.Number.compare(number) < 0);
    };
    if (byKey_.empty() && !entries_.empty()) {
        byKey_.resize(entries_.size());
        std::iota(byKey_.begin(), byKey_.end(), 0u);
        std::stable_sort(byKey_.begin(), byKey_.end(), [&](std::uint32_t a, std::uint32_t b) {
            return less(entries_[a], entries_[b].Name, entries_[b].Number);
        });
    }
    auto first = std::lower_bound(byKey_.begin(), byKey_.end(), 0u, [&](std::uint32_t e, unsigned) {
        return less(entries_[e], name, number);
    });
    auto last = first;
    while (last != byKey_.end() && entries_[*last].Name == name && entries_[*last].Number == number)
        ++last;
    return {byKey_.data() + (first - byKey_.begin()), byKey_.data() + (last - byKey_.begin())};
}

std::string TLogCache::FindEntry(std::string_view name, std::string_view number,
                                 const std::string& def) const {
    const auto [first, last] = find(name, number);
    return first != last ? entries_[*first].Time : def;
}

void TLogCache::MarkEntries(std::string_view name, std::string_view number) {
    const auto [first, last] = find(name, number);
    for (auto it = first; it != last; ++it)
        entries_[*it].Marked = 1;
}

bool TLogCache::LoadFromLog(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    // Room for every record at once: grown step by step, the table of a long run's
    // calls would be copied over and over and hold up to twice its size.
    const std::streamoff size = in.tellg();
    in.seekg(0);
    if (size > 0)
        entries_.reserve(entries_.size() + static_cast<std::size_t>(size) / kResultRecordSize);
    std::uint8_t buf[kResultRecordSize];
    while (in.read(reinterpret_cast<char*>(buf), sizeof buf) && in.gcount() == sizeof buf)
        AddResultRecord(decodeResultRecord(buf));
    return true;
}

} // namespace zelan
