#include "NotifyState.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "Cp1251.h"
#include "Paths.h"
#include "SystemError.h"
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

// A text as its field holds it.
std::string stored(const std::string& utf8, std::size_t size) {
    char field[kNotifyStateNameSize];
    cp1251::writeField(field, size, utf8);
    return cp1251::readField(field, size);
}

// A name and a number as one key: a stored text holds no zero byte.
std::string keyOf(const std::string& name, const std::string& number) {
    std::string key;
    key.reserve(name.size() + 1 + number.size());
    key += name;
    key += '\0';
    key += number;
    return key;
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
    const auto data = paths::readFile(fileName);
    if (!data) {
        return -1;
    }
    // Each row's name and number as a record would hold them, as one key; the rows of
    // one key are chained in list order, and each record takes the first of its chain
    // not yet restored: the first matching row, found without a search of the list.
    std::vector<std::string> keys(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]) {
            keys[i] = keyOf(stored(rows[i]->FIO, kNotifyStateNameSize),
                            stored(rows[i]->TLF, kNotifyStateNumberSize));
        }
    }
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> next(rows.size(), kNone);
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(rows.size());
    for (std::size_t i = rows.size(); i-- > 0;) {
        if (!rows[i]) {
            continue;
        }
        auto [it, added] = first.try_emplace(keys[i], i);
        if (!added) {
            next[i] = it->second;
            it->second = i;
        }
    }
    int count = 0;
    const auto* p = reinterpret_cast<const std::uint8_t*>(data->data());
    // One record per marked row, in list order: the dump holds the rows that were
    // marked when it was saved, and a short read ends the restoring.
    std::size_t pos = 0;
    for (const TUserListItem* row : rows) {
        if (!row || !row->Marked) {
            continue;
        }
        if (pos + kNotifyStateRecordSize > data->size()) {
            break;
        }
        const TNotifyStateRecord r = decodeNotifyStateRecord(p + pos);
        pos += kNotifyStateRecordSize;
        const auto it = first.find(keyOf(r.Name, r.Number));
        if (it == first.end() || it->second == kNone) {
            continue;
        }
        const std::size_t i = it->second;
        it->second = next[i];
        if (r.Attempts >= 0 && r.Attempts <= kMaxRestoredAttempts) {
            rows[i]->Attempts = r.Attempts;
        }
        if (r.Status >= kLineStateMin && r.Status <= kLineStateMax) {
            rows[i]->Status = r.Status;
        }
        ++count;
    }
    return count;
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
    std::vector<TUserListItem*> rows;
    for (int i = 0; i < list.GetCount(); ++i) {
        rows.push_back(list.GetItem(i));
    }
    return LoadNotifyState(fileName, rows);
}

} // namespace zelan
