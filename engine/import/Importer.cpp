#include "Importer.h"

#include "subscribers/ZelanUtils.h"
#include "texts/LanguageTexts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zelan {

namespace {

// Field n (1-based) of a row, empty when the row is shorter.
const std::string& field(const std::vector<std::string>& fields, std::size_t n) {
    static const std::string none;
    return n >= 1 && n <= fields.size() ? fields[n - 1] : none;
}

} // namespace

bool ImportRowToItem(const std::vector<std::string>& fields, int id,
                     const std::vector<int>& extraWidths, TUserListItem& item) {
    // Only the fields that are imported count: a row whose only cell lies in field 6
    // or past the extra columns would give an empty subscriber.
    const std::size_t imported = std::min(fields.size(), 6 + extraWidths.size());
    bool any = false;
    for (std::size_t n = 0; n < imported; ++n)
        any = any || (n != 5 && fields[n].find_first_not_of(" \t") != std::string::npos);
    if (!any)
        return false;
    item = TUserListItem();
    item.ID = id;
    item.FIO = CutChars(field(fields, 1), kFioLength);
    item.TLF = CutChars(field(fields, 2), kTlfLength);
    // A row too short for a field leaves it at its "not given" value.
    item.TimeWindow = fields.size() >= 3 ? ParseTimeWindow(field(fields, 3)) : TTimeWindow();
    item.Line = fields.size() >= 4 ? StrToLine(field(fields, 4)) : -1;
    item.Comment = CutChars(field(fields, 5), kCommentLength);
    item.ConfirmType = 0;
    item.Extra.resize(extraWidths.size());
    for (std::size_t e = 0; e < extraWidths.size(); ++e) {
        const std::string& v = field(fields, 7 + e);
        item.Extra[e] =
            extraWidths[e] > 0 ? CutChars(v, static_cast<std::size_t>(extraWidths[e])) : v;
    }
    return true;
}

std::vector<std::string> ImportFieldLabels(const std::vector<std::string>& titles,
                                           const LanguageTexts& t) {
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (titles[i].empty())
            continue;
        std::string label = std::to_string(i + 1) + ". " + titles[i];
        switch (i + 1) {
        case 2:
            label += " (" + t.zelan.textAllowedSymbols + ": " + PhoneKeysHint() + ")";
            break;
        case 3:
            label += " (" + t.zelan.textHoursMinutesForExample + " 00:00-23:59)";
            break;
        case 4:
            label += " (" + t.zelan.textNumberFrom + " 1 " + t.zelan.textNumberTo + " 12)";
            break;
        default:
            break;
        }
        labels.push_back(std::move(label));
    }
    return labels;
}

TImportResult ImportSubscribers(TUserList& list, TImportReader& reader, const std::string& path,
                                const std::function<void(int, int)>& progress) {
    TImportResult result;
    std::lock_guard lock(list.Mutex());
    if (!list.Table().Active() || list.Table().ReadOnly()) {
        result.why = "Таблица абонентов открыта только для чтения: импорт невозможен";
        return result;
    }
    if (list.WritesHeld()) {
        result.why = TUserList::kHeldChangesText;
        return result;
    }
    std::vector<int> extraWidths;
    for (int c = 6; c < list.Columns().Count(); ++c)
        extraWidths.push_back(list.Columns().Get(c).Width);
    int nextId = list.NextID();
    if (progress)
        progress(0, 0);
    // The whole file first, then the table in one replacement: a file that fails
    // part-way, a kill or a full disk leave the table as it was.
    std::vector<TUserListItem> items;
    const bool read = reader.Read(
        path,
        [&](const std::vector<std::string>& fields, int counter, int total) {
            // A text's total is known from the first row on: one allocation. A sheet
            // that does not state its size grows the total row by row: grow by halves.
            if (items.capacity() < static_cast<std::size_t>(total))
                items.reserve(std::max(static_cast<std::size_t>(total), items.capacity() * 3 / 2));
            if (ImportRowToItem(fields, nextId, extraWidths, items.emplace_back()))
                ++nextId;
            else
                items.pop_back();
            if (progress)
                progress(counter, total);
            return true;
        },
        &result.why);
    if (!read) {
        // Every reason names the file it is about.
        result.why = "Файл «" + path + "» не прочитан. " + result.why;
        return result;
    }
    const int added = static_cast<int>(items.size());
    if (added > 0 && !list.AddItems(std::move(items))) {
        result.why = std::string("Не удалось записать таблицу абонентов ") +
                     list.Table().FullPath() + ": " + std::strerror(errno) +
                     ". Таблица оставлена без изменений";
        return result;
    }
    result.added = added;
    result.ok = true;
    return result;
}

} // namespace zelan
