#include "LogCache.h"

#include "texts/LineState.h"
#include "texts/Utf8Cut.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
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
    index_.clear();
}

void TLogCache::SortEntries() {
    const std::size_t n = entries_.size();
    if (n < 2)
        return;
    std::vector<std::string> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string k = CutChars(entries_[i].Name + entries_[i].Number, 70);
        keys[i] = CutChars(k + entries_[i].Time, 78);
    }
    // The collation is costly, so each key gets its collation key once. A stable sort
    // on those keys gives the exchange sort's ascending order, equal keys in the order
    // they came, in n log n steps instead of n squared.
    QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
    collator.setCaseSensitivity(Qt::CaseSensitive);
    std::vector<QCollatorSortKey> sortKeys;
    sortKeys.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        sortKeys.push_back(collator.sortKey(QString::fromStdString(keys[i])));
    std::vector<std::size_t> pos(n);
    std::iota(pos.begin(), pos.end(), 0);
    std::stable_sort(pos.begin(), pos.end(), [&](std::size_t a, std::size_t b) {
        return sortKeys[a].compare(sortKeys[b]) < 0;
    });
    std::vector<TLogCacheEntry> sorted;
    sorted.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        sorted.push_back(std::move(entries_[pos[i]]));
    entries_ = std::move(sorted);
    index_.clear();
}

const std::vector<int>* TLogCache::find(std::string_view name, std::string_view number) const {
    // A name holds no zero byte, so name + '\0' + number is unambiguous.
    auto keyOf = [](std::string_view a, std::string_view b) {
        std::string k(a);
        k += '\0';
        k += b;
        return k;
    };
    if (index_.empty() && !entries_.empty())
        for (int i = 0; i < static_cast<int>(entries_.size()); ++i)
            index_[keyOf(entries_[static_cast<size_t>(i)].Name,
                         entries_[static_cast<size_t>(i)].Number)]
                .push_back(i);
    auto it = index_.find(keyOf(name, number));
    return it == index_.end() ? nullptr : &it->second;
}

std::string TLogCache::FindEntry(std::string_view name, std::string_view number,
                                 const std::string& def) const {
    const auto* found = find(name, number);
    return found ? entries_[static_cast<size_t>(found->front())].Time : def;
}

void TLogCache::MarkEntries(std::string_view name, std::string_view number) {
    if (const auto* found = find(name, number))
        for (int i : *found)
            entries_[static_cast<size_t>(i)].Marked = 1;
}

bool TLogCache::LoadFromLog(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::uint8_t buf[kResultRecordSize];
    while (in.read(reinterpret_cast<char*>(buf), sizeof buf) && in.gcount() == sizeof buf)
        AddResultRecord(decodeResultRecord(buf));
    return true;
}

} // namespace zelan
