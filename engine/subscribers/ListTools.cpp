/*
 * Holds the structure editor's rows and the operations that act on a whole TUserList.
 * TStructureEditor is loaded from the current columns and edited in place by row index.
 * ApplyStructure then reads it back through StructureChanged, Columns and Titles: it either only
 * writes the titles to settings, or it confirms, rebuilds and then writes them. ReplaceNumbers
 * runs each included number through ReplaceNumberStart while holding the list's mutex, and it
 * stores the changed records one by one. FindSubscriber scans the items under the same mutex and
 * compares the leading characters of a field with the search text.
 */
#include "ListTools.h"

#include "ConfirmMethodManager.h"
#include "Cp1251.h"
#include "UserList.h"
#include "ZelanUtils.h"
#include "settings/Settings.h"

#include <QVariant>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <utility>

namespace zelan {

namespace {

// Byte offset of character `n` of a UTF-8 text (its size when it is shorter).
std::size_t charOffset(std::string_view utf8, std::size_t n) {
    // Each step moves past one lead byte and then past every continuation byte (10xxxxxx). For
    // example, "aéb" with n = 2 gives 3: 'a' is at byte 0 and 'é' takes bytes 1 and 2.
    std::size_t i = 0;
    for (std::size_t c = 0; c < n && i < utf8.size(); ++c) {
        ++i;
        while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
            ++i;
    }
    return i;
}

} // namespace

// Any earlier rows are dropped first. SourceField is 1-based so that 0 can mark a column added in
// the editor.
void TStructureEditor::Load(const TColumnList& columns, const std::vector<std::string>& titles) {
    rows_.clear();
    for (int i = 0; i < columns.Count(); ++i) {
        TStructureRow r;
        r.Title = i < static_cast<int>(titles.size()) ? titles[static_cast<std::size_t>(i)] : "";
        r.Size = columns.Get(i).Width;
        r.SourceField = i + 1;
        rows_.push_back(std::move(r));
    }
}

bool TStructureEditor::Add(const std::string& fieldWord) {
    if (Count() >= kMaxRows)
        return false;
    TStructureRow r;
    // The number in the title is the row count after the append. With 7 rows, the new row is
    // titled fieldWord + " 8".
    r.Title = CutChars(fieldWord + " " + std::to_string(Count() + 1), kMaxTitle);
    r.Size = kNewSize;
    r.SourceField = 0;
    rows_.push_back(std::move(r));
    return true;
}

bool TStructureEditor::Delete(int row) {
    if (!CanDelete(row))
        return false;
    // CanDelete has already kept fixed and out-of-range rows out. Later rows shift up but keep
    // their SourceField, so StructureChanged sees them as moved.
    rows_.erase(rows_.begin() + row);
    return true;
}

bool TStructureEditor::MoveUp(int row) {
    // CanMoveUp requires row > kFixedRows, so row - 1 is never a fixed row. Row 6, the first
    // editable one, cannot move up.
    if (!CanMoveUp(row))
        return false;
    std::swap(rows_[static_cast<std::size_t>(row)], rows_[static_cast<std::size_t>(row - 1)]);
    return true;
}

bool TStructureEditor::MoveDown(int row) {
    if (!CanMoveDown(row))
        return false;
    std::swap(rows_[static_cast<std::size_t>(row)], rows_[static_cast<std::size_t>(row + 1)]);
    return true;
}

bool TStructureEditor::SetTitle(int row, std::string_view text, const std::string& fieldWord) {
    if (!CanEdit(row))
        return false;
    std::string t = Trim(text);
    if (t.empty())
        t = fieldWord + " " + std::to_string(row + 1);
    rows_[static_cast<std::size_t>(row)].Title = CutChars(t, kMaxTitle);
    return true;
}

bool TStructureEditor::SetSize(int row, std::string_view text) {
    if (!CanEdit(row))
        return false;
    const std::string t = Trim(text);
    int value = kNewSize;
    if (!t.empty()) {
        // from_chars must consume the whole trimmed text, so "12a" or an out-of-range number
        // returns false and leaves the size as it was. A parsed "300" becomes 254, and "-5"
        // becomes 4.
        const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size())
            return false;
    }
    rows_[static_cast<std::size_t>(row)].Size = std::clamp(value, kMinSize, kMaxSize);
    return true;
}

TColumnList TStructureEditor::Columns(const TColumnList& current) const {
    TColumnList out;
    for (const TStructureRow& r : rows_) {
        TColumnItem c;
        // A row taken from an existing column copies that column's Name, found through SourceField
        // - 1. A new row (SourceField 0) keeps TColumnItem's default Name.
        if (r.SourceField > 0)
            c.Name = current.Get(r.SourceField - 1).Name;
        c.Width = r.Size;
        c.SourceField = r.SourceField;
        out.Add(c);
    }
    return out;
}

std::vector<std::string> TStructureEditor::Titles() const {
    std::vector<std::string> out;
    out.reserve(rows_.size());
    for (const TStructureRow& r : rows_)
        out.push_back(r.Title);
    return out;
}

bool TStructureEditor::StructureChanged(const TColumnList& current) const {
    if (Count() != current.Count())
        return true;
    for (int i = 0; i < Count(); ++i) {
        const TStructureRow& r = rows_[static_cast<std::size_t>(i)];
        // A row counts as unchanged only when it sits at its original position with the same
        // width. Deleting row 7 and adding a new column keeps the count, but the new row's
        // SourceField of 0 still reports a change.
        if (r.Size != current.Get(i).Width || r.SourceField != i + 1)
            return true;
    }
    return false;
}

std::string TooManyColumnsText(const std::string& cannotBeAdded, const std::string& maxCount) {
    // The result is cannotBeAdded + "!\n" + maxCount + " -16".
    return cannotBeAdded + "!\n" + maxCount + " -" + std::to_string(TStructureEditor::kMaxRows);
}

TListToolResult ApplyStructure(TUserList& list, const TStructureEditor& editor, TSettings& settings,
                               const TStructureApply& how) {
    // Returning here, before anything is written, leaves both the settings and the list untouched.
    if (how.NotificationRunning)
        return TListToolResult::Refused;
    auto writeTitles = [&] {
        const auto titles = editor.Titles();
        for (std::size_t i = 0; i < titles.size(); ++i)
            settings.WriteIndexedValue(SID_FIELDS_NAMES, static_cast<int>(i),
                                       QVariant(QString::fromStdString(titles[i])));
    };
    // When only titles differ, they are written at once without asking for confirmation.
    if (!editor.StructureChanged(list.Columns())) {
        writeTitles();
        return TListToolResult::NothingChanged;
    }
    // An empty Confirm counts as a yes.
    if (how.Confirm && !how.Confirm())
        return TListToolResult::Declined;
    if (how.BeforeRebuild)
        how.BeforeRebuild();
    // The titles are written only after Restructure succeeds, so a failed rebuild leaves the
    // stored titles as they were.
    if (!list.Restructure(editor.Columns(list.Columns()), how.Progress))
        return TListToolResult::Failed;
    writeTitles();
    return TListToolResult::Done;
}

std::string ReplaceNumberStart(std::string_view number, int count, std::string_view replacement) {
    std::string marker;
    // Only "#0", "#2" and "#3" are kept as a marker. "#1" or "#4" are treated as ordinary
    // characters and fall under the count.
    if (number.size() >= 2 && number[0] == '#' &&
        (number[1] == '0' || number[1] == '2' || number[1] == '3')) {
        marker = std::string(number.substr(0, 2));
        number.remove_prefix(2);
    }
    // The count is in characters, and a negative count acts as 0. For example, "#21234567" with
    // count 1 and "8" keeps "#2", skips "1" and gives "#28234567".
    const std::size_t skip = charOffset(number, static_cast<std::size_t>(std::max(0, count)));
    return CutChars(marker + std::string(replacement) + std::string(number.substr(skip)),
                    kTlfLength);
}

std::string FilterReplacement(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Control characters pass the key filter but are no part of a number.
        // "W" is kept as the "w" the dial string keeps.
        if (static_cast<unsigned char>(c) >= 32 && IsPhoneKey(static_cast<unsigned char>(c)))
            out += c == 'W' ? 'w' : c;
    }
    return CutChars(out, kTlfLength);
}

TListToolResult ReplaceNumbers(TUserList& list, const TNumbersChangeRequest& change, int* written) {
    // written is reset before any early return, so it reads 0 on Refused and NothingSelected.
    if (written)
        *written = 0;
    if (change.NotificationRunning)
        return TListToolResult::Refused;
    if (change.OnlySelected && change.SelectedRows.empty())
        return TListToolResult::NothingSelected;
    // A Count of 0 becomes 1 and a Count of 9 becomes 5.
    const int count = std::clamp(change.Count, 1, 5);
    const std::string replacement = FilterReplacement(change.Replacement);

    // The lock is held for the whole loop, including every record store and each Progress call.
    std::lock_guard lock(list.Mutex());
    const int n = list.GetCount();
    // Out-of-range selected indexes are ignored. A duplicate selected index only sets the same
    // flag twice.
    std::vector<char> included(static_cast<std::size_t>(n), change.OnlySelected ? 0 : 1);
    if (change.OnlySelected)
        for (int r : change.SelectedRows)
            if (r >= 0 && r < n)
                included[static_cast<std::size_t>(r)] = 1;
    int done = 0;
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        if (!included[static_cast<std::size_t>(i)])
            continue;
        TUserListItem* item = list.GetItem(i);
        const std::string next = ReplaceNumberStart(item->TLF, count, replacement);
        // An unchanged number is neither stored nor counted.
        if (next != item->TLF) {
            const std::string old = std::exchange(item->TLF, next);
            if (list.UpdateItem(i)) {
                ++done;
            } else {
                item->TLF = old; // the item keeps what its record holds
                ok = false;
            }
        }
        // Progress is reported only for included rows, with the list index and the full count.
        if (change.Progress)
            change.Progress(i, n);
    }
    if (written)
        *written = done;
    // A failed store does not stop the loop, so the other records are still stored. written counts
    // only the successful ones.
    return ok ? TListToolResult::Done : TListToolResult::Failed;
}

std::string SearchFieldText(const TUserListItem& item, int column,
                            const TConfirmMethodManager& methods) {
    switch (column) {
    case 0:
        return item.FIO;
    case 1:
        return item.TLF;
    case 2:
        return TimeWindowToStr(item.TimeWindow);
    case 3:
        return LineToStr(item.Line);
    case 4:
        return item.Comment;
    case 5:
        return methods.ConfirmTypeText(item.ConfirmType);
    default:
        // A negative column, or one past the end of Extra, gives an empty string.
        if (column >= 6 && column - 6 < static_cast<int>(item.Extra.size()))
            return item.Extra[static_cast<std::size_t>(column - 6)];
        return {};
    }
}

int FindSubscriber(const TUserList& list, int column, std::string_view text,
                   const TConfirmMethodManager& methods) {
    // Each field is cut to the character count that cp1251::encodedLength reports for the text,
    // then compared with it ignoring letter case.
    const std::size_t chars = cp1251::encodedLength(text);
    std::lock_guard lock(list.Mutex());
    const auto& items = list.Items();
    auto matches = [&](std::string_view field) {
        return cp1251::equalsNoCase(field.substr(0, charOffset(field, chars)), text);
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TUserListItem& item = *items[i];
        // Columns 0, 1 and 4 are matched on the stored strings directly. The other columns first
        // build their text through SearchFieldText.
        const bool hit = column == 0   ? matches(item.FIO)
                         : column == 1 ? matches(item.TLF)
                         : column == 4 ? matches(item.Comment)
                                       : matches(SearchFieldText(item, column, methods));
        if (hit)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace zelan
