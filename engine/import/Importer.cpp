#include "Importer.h"

#include "subscribers/ZelanUtils.h"
#include "texts/LanguageTexts.h"

namespace zelan {

namespace {

// Field n (1-based) of a row, empty when the row is shorter.
const std::string& field(const std::vector<std::string>& fields, std::size_t n) {
    static const std::string none;
    return n >= 1 && n <= fields.size() ? fields[n - 1] : none;
}

// Next UTF-8 character starting at `i`; advances `i`.
char32_t nextChar(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80)
        return c;
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t v = c & (0x3F >> more);
    while (more-- > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
        v = (v << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return v;
}

} // namespace

std::string FilterPhoneNumber(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = nextChar(text, i);
        // The editor's filter passes control keys (they edit, not insert): none here.
        if (c >= 32 && IsPhoneKey(c))
            out += static_cast<char>(c);
    }
    return out;
}

bool ImportRowToItem(const std::vector<std::string>& fields, int id,
                     const std::vector<int>& extraWidths, TUserListItem& item) {
    bool any = false;
    for (const std::string& f : fields)
        any = any || f.find_first_not_of(" \t") != std::string::npos;
    if (!any)
        return false;
    item = TUserListItem();
    item.ID = id;
    item.FIO = CutChars(field(fields, 1), kFioLength);
    item.TLF = CutChars(FilterPhoneNumber(field(fields, 2)), kTlfLength);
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
        result.why = "the subscriber table cannot be written";
        return result;
    }
    std::vector<int> extraWidths;
    for (int c = 6; c < list.Columns().Count(); ++c)
        extraWidths.push_back(list.Columns().Get(c).Width);
    int nextId = list.NextID();
    if (progress)
        progress(0, 0);
    list.Table().SetBufferedAppends(true);
    TUserListItem item;
    bool writeFailed = false;
    const bool read = reader.Read(
        path,
        [&](const std::vector<std::string>& fields, int counter, int total) {
            if (ImportRowToItem(fields, nextId, extraWidths, item)) {
                if (list.AddItem(item) < 0) {
                    writeFailed = true;
                    return false;
                }
                ++nextId;
                ++result.added;
            }
            if (progress)
                progress(counter, total);
            return true;
        },
        &result.why);
    const bool synced = list.Table().Sync();
    list.Table().SetBufferedAppends(false);
    if (writeFailed || !synced) {
        result.why = "cannot write the subscriber table";
        return result;
    }
    result.ok = read;
    return result;
}

} // namespace zelan
