#pragma once
// The calls of one run, read back from its result log for the report: one entry
// per finished call, sortable by subscriber, number and time.
#include "EventLog.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelan {

struct TLogCacheEntry {
    std::string Name;   // at most 40 characters
    std::string Number; // the dial string after its last "w", at most 30
    std::string Time;   // at most 8
    std::int32_t LineIndex = 0;
    std::int32_t State = 0; // TLineState
    std::string StateName;  // the result text of State, at most 32
    std::uint8_t Marked = 0;
};

// The subscriber number of a dial string: what follows its last "w" (all of it
// when it holds none), cut to 30 characters.
std::string numberOfDialString(std::string_view dial);

// The name of a call's result code (the line states' result texts, which name
// codes beyond their table by the line state text).
using TStateTextFn = std::function<std::string(std::int32_t)>;

class TLogCache {
public:
    // Without a function the line states' result texts are used.
    explicit TLogCache(TStateTextFn stateText = {});
    void SetStateTexts(TStateTextFn stateText) { stateText_ = std::move(stateText); }
    void AddResultRecord(const TResultRecord& r);
    int Count() const { return static_cast<int>(entries_.size()); }
    // Index in 0..Count()-1.
    const TLogCacheEntry& GetEntry(int index) const { return entries_.at(index); }
    // Ascending by name, number and time under the locale's case-sensitive order;
    // equal keys keep the order they were added in.
    void SortEntries();
    // Time of the first entry with exactly this name and number, else `def`.
    std::string FindEntry(std::string_view name, std::string_view number,
                          const std::string& def) const;
    void MarkEntries(std::string_view name, std::string_view number);
    void Clear() {
        entries_.clear();
        byKey_.clear();
    }
    // Reads every whole 92-byte record of a result log; false when it cannot be
    // opened (the cache is then left as it was).
    bool LoadFromLog(const std::string& path);

private:
    // The entries with this name and number, in cache order: a range of byKey_.
    std::pair<const std::uint32_t*, const std::uint32_t*> find(std::string_view name,
                                                               std::string_view number) const;

    TStateTextFn stateText_;
    std::vector<TLogCacheEntry> entries_;
    // Entry numbers by name, then number, in cache order among equals; made when
    // first asked for (a table of numbers: a map of keys took 50 bytes an entry more).
    mutable std::vector<std::uint32_t> byKey_;
};

} // namespace zelan
