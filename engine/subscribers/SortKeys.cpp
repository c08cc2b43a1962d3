#include "SortKeys.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

namespace zelan {

namespace {

// The collator of the program's locale comparison: Russian, normalising, case
// ignored (secondary strength), punctuation not ignored, digits as text.
UCollator* openCollator() {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("ru_RU", &status);
    if (U_FAILURE(status))
        return nullptr;
    ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    status = U_ZERO_ERROR;
    ucol_setAttribute(c, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    status = U_ZERO_ERROR;
    ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    status = U_ZERO_ERROR;
    ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    return c;
}

} // namespace

void SortKeys::AddKey(std::string_view bytes) {
    Entry e{{0, 0, 0},
            static_cast<std::uint32_t>(arena_.size()),
            static_cast<std::uint32_t>(bytes.size()),
            static_cast<std::int32_t>(entries_.size())};
    for (std::size_t i = 0; i < kHead; ++i)
        e.head[i / 8] =
            (e.head[i / 8] << 8) | (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u);
    if (bytes.size() > kHead)
        arena_.append(bytes.substr(kHead));
    entries_.push_back(e);
}

void SortKeys::AddAbsent() {
    entries_.push_back(Entry{{0, 0, 0},
                             static_cast<std::uint32_t>(arena_.size()),
                             kAbsent,
                             static_cast<std::int32_t>(entries_.size())});
}

void SortKeys::Append(const SortKeys& other) {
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
    UCollator* collator = openCollator();
    std::vector<UChar> wide;
    std::vector<std::uint8_t> key(256);
    for (std::size_t i = begin; i < end; ++i) {
        const std::string_view t = texts[i];
        if (t.empty() || !collator) {
            // An empty text precedes every other text, as in the locale comparison.
            sink(i, t.empty() ? std::string_view() : t);
            continue;
        }
        wide.resize(t.size() + 1);
        int32_t wideLen = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wideLen, t.data(),
                             static_cast<int32_t>(t.size()), 0xFFFD, nullptr, &status);
        if (U_FAILURE(status)) {
            sink(i, t);
            continue;
        }
        int32_t n = ucol_getSortKey(collator, wide.data(), wideLen, key.data(),
                                    static_cast<int32_t>(key.size()));
        if (n > static_cast<int32_t>(key.size())) {
            key.resize(static_cast<std::size_t>(n));
            n = ucol_getSortKey(collator, wide.data(), wideLen, key.data(),
                                static_cast<int32_t>(key.size()));
        }
        // The key's own terminating zero byte is left out; a longer key still sorts later.
        sink(i, std::string_view(reinterpret_cast<const char*>(key.data()),
                                 n > 0 ? static_cast<std::size_t>(n - 1) : 0));
    }
    if (collator)
        ucol_close(collator);
}

SortKeys collateRange(const std::vector<std::string_view>& texts, std::size_t begin,
                      std::size_t end) {
    SortKeys keys;
    keys.Reserve(end - begin);
    collateRange(texts, begin, end, [&](std::size_t, std::string_view key) { keys.AddKey(key); });
    return keys;
}

std::size_t collateThreads(std::size_t n) {
    return n < 20000 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

// Telephone numbers are made of a few ASCII characters, each of which collates as one
// primary weight: their keys are those weights' ranks, one byte a character, and
// compare as the collation keys would, without the collator.
class DialKeys {
public:
    DialKeys() {
        const std::string_view alphabet = " #()*+,-./0123456789";
        std::string chars(alphabet);
        UCollator* collator = openCollator();
        if (!collator)
            return;
        auto order = [&](char x, char y) {
            const UChar a = static_cast<unsigned char>(x), b = static_cast<unsigned char>(y);
            return ucol_strcoll(collator, &a, 1, &b, 1);
        };
        std::sort(chars.begin(), chars.end(), [&](char x, char y) { return order(x, y) < 0; });
        std::uint8_t r = 0;
        for (std::size_t i = 0; i < chars.size(); ++i) {
            if (i == 0 || order(chars[i - 1], chars[i]) != 0)
                ++r;
            rank_[static_cast<unsigned char>(chars[i])] = r;
        }
        ucol_close(collator);
    }
    bool covers(std::string_view t) const {
        for (char c : t)
            if (!rank_[static_cast<unsigned char>(c)])
                return false;
        return true;
    }
    void key(std::string_view t, std::string& out) const {
        out.resize(t.size());
        for (std::size_t i = 0; i < t.size(); ++i)
            out[i] = static_cast<char>(rank_[static_cast<unsigned char>(t[i])]);
    }

private:
    std::uint8_t rank_[256]{}; // 0: not a dial character
};

const DialKeys& dialKeys() {
    static const DialKeys d;
    return d;
}

} // namespace

SortKeys SortKeys::Collated(const std::vector<std::string_view>& texts) {
    const std::size_t n = texts.size();
    // Each distinct text is keyed once (a comment column holds a few dozen texts), and
    // the items that share a text share its key.
    // An open-addressed table of the distinct texts' numbers (+1; 0 is a free slot):
    // no allocation per text.
    std::size_t slots = 16;
    while (slots < 2 * n)
        slots *= 2;
    std::vector<std::uint32_t> seen(slots, 0);
    std::vector<std::string_view> distinct;
    std::vector<std::uint32_t> of(n);
    bool dial = true;
    const DialKeys& d = dialKeys();
    const std::hash<std::string_view> hash;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t at = hash(texts[i]) & (slots - 1);
        while (seen[at] != 0 && distinct[seen[at] - 1] != texts[i])
            at = (at + 1) & (slots - 1);
        if (seen[at] == 0) {
            distinct.push_back(texts[i]);
            seen[at] = static_cast<std::uint32_t>(distinct.size());
            dial = dial && d.covers(texts[i]);
        }
        of[i] = seen[at] - 1;
    }
    SortKeys unique;
    if (dial) {
        unique.Reserve(distinct.size());
        std::string key;
        for (std::string_view t : distinct) {
            d.key(t, key);
            unique.AddKey(key);
        }
    } else {
        const std::size_t m = distinct.size();
        const std::size_t threads = collateThreads(m);
        std::vector<SortKeys> parts(threads);
        std::vector<std::thread> workers;
        for (std::size_t t = 0; t < threads; ++t) {
            const std::size_t begin = m * t / threads, end = m * (t + 1) / threads;
            if (t + 1 == threads)
                parts[t] = collateRange(distinct, begin, end);
            else
                workers.emplace_back(
                    [&, t, begin, end] { parts[t] = collateRange(distinct, begin, end); });
        }
        for (std::thread& w : workers)
            w.join();
        unique.Reserve(m);
        for (const SortKeys& p : parts)
            unique.Append(p);
    }
    SortKeys all;
    all.arena_ = std::move(unique.arena_);
    all.entries_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        all.entries_[i] = unique.entries_[of[i]];
        all.entries_[i].index = static_cast<std::int32_t>(i);
    }
    return all;
}

} // namespace zelan
