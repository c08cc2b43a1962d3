#pragma once
// Tools that work on the subscriber list as a whole: the structure editor's rows
// and their rules, the replacement of the beginning of telephone numbers and the
// search by the beginning of a field. The windows only show these and ask the
// operator; every rule a test checks lives here.
#include "ColumnList.h"
#include "UserListItem.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zelan {

class TConfirmMethodManager;
class TSettings;
class TUserList;

// One row of the structure editor: a column of the list.
struct TStructureRow {
    std::string Title;
    int Size = 10;
    int SourceField = 0; // the column's field before editing (its index + 1); 0 for a new one
};

class TStructureEditor {
public:
    static constexpr int kMaxRows = 16;
    static constexpr int kFixedRows = 6; // name, telephone, time, line, comment, confirmation
    static constexpr int kMaxTitle = 20;
    static constexpr int kMinSize = 4;
    static constexpr int kMaxSize = 254;
    static constexpr int kNewSize = 10;

    // Rows from the current columns and their titles (a missing title is empty);
    // each row's source is its column's position + 1.
    void Load(const TColumnList& columns, const std::vector<std::string>& titles);
    int Count() const { return static_cast<int>(rows_.size()); }
    const TStructureRow& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    const std::vector<TStructureRow>& Rows() const { return rows_; }

    // The six fixed rows can be neither edited, deleted nor moved.
    bool CanEdit(int row) const { return row >= kFixedRows && row < Count(); }
    bool CanDelete(int row) const { return CanEdit(row); }
    bool CanMoveUp(int row) const { return row > kFixedRows && row < Count(); }
    bool CanMoveDown(int row) const { return row >= kFixedRows && row < Count() - 1; }

    // Appends a new column titled `fieldWord` + " " + the new row count; false (and
    // nothing added) when there are already 16.
    bool Add(const std::string& fieldWord);
    bool Delete(int row);
    bool MoveUp(int row);
    bool MoveDown(int row);
    // The trimmed text, cut to 20 characters; an empty one becomes `fieldWord` + " "
    // + the row number from 1.
    bool SetTitle(int row, std::string_view text, const std::string& fieldWord);
    // An empty text becomes 10; a number outside 4..254 is brought inside; other
    // text keeps the old size.
    bool SetSize(int row, std::string_view text);

    // The new column list for a rebuild (names of the current columns kept).
    TColumnList Columns(const TColumnList& current) const;
    std::vector<std::string> Titles() const;
    // A rebuild is needed when the column count, a size or a column's source
    // differs; titles alone are no change.
    bool StructureChanged(const TColumnList& current) const;

private:
    std::vector<TStructureRow> rows_;
};

// The message for a 17th column: the caller shows it as a warning.
std::string TooManyColumnsText(const std::string& cannotBeAdded, const std::string& maxCount);

enum class TListToolResult {
    Done,
    NothingChanged,  // only titles changed: they were written, no rebuild asked
    Declined,        // the operator said No: titles and data as they were
    Refused,         // a notification runs: nothing was touched
    Failed,          // the rebuild failed: the old table and titles stay
    NothingSelected, // "only selected records" without a selected row
};

struct TStructureApply {
    bool NotificationRunning = false;
    // Asked only when the structure changed; false = No.
    std::function<bool()> Confirm;
    // Called right before the rebuild (the event log line, the hourglass).
    std::function<void()> BeforeRebuild;
    // Called now and then during the rebuild: records copied, records.
    std::function<void(int position, int count)> Progress;
};

// Applies the editor to the list: titles only are written at once; a changed
// structure is rebuilt after confirmation and its titles written only when the
// rebuild succeeded. Titles go to SID_FIELDS_NAMES with the row index.
TListToolResult ApplyStructure(TUserList& list, const TStructureEditor& editor, TSettings& settings,
                               const TStructureApply& how);

// The number with its first `count` characters replaced by `replacement`, cut to
// 30 characters. A leading exit-prefix marker ("#0", "#2", "#3") stays in front and
// the count applies to the digits after it: replacing the marker itself would turn
// its digit into a dialled one and drop the number's prefix ("#21234567", 1, "8"
// would dial prefix 1 and 821234567, a number nobody entered), and the replacement
// cannot put a marker back, since "#" is no telephone key.
std::string ReplaceNumberStart(std::string_view number, int count, std::string_view replacement);

struct TNumbersChangeRequest {
    int Count = 1;           // 1 to 5
    std::string Replacement; // telephone keys only, at most 30 characters
    bool OnlySelected = false;
    std::vector<int> SelectedRows; // list indexes, used with OnlySelected
    bool NotificationRunning = false;
    std::function<void(int position, int count)> Progress;
};

// Rewrites the numbers of all (or the selected) subscribers in list order and
// stores every record. `written` receives the count of records stored.
TListToolResult ReplaceNumbers(TUserList& list, const TNumbersChangeRequest& change,
                               int* written = nullptr);
// The replacement text keeps only telephone keys, at most 30 characters.
std::string FilterReplacement(std::string_view text);

// The text a search looks at: 0 name, 1 number as stored, 2 time window, 3 line,
// 4 comment, 5 confirmation type text, 6 and on the extra column.
std::string SearchFieldText(const TUserListItem& item, int column,
                            const TConfirmMethodManager& methods);
// The first subscriber in list order whose field begins with `text` (letter case
// ignored); -1 when none.
int FindSubscriber(const TUserList& list, int column, std::string_view text,
                   const TConfirmMethodManager& methods);

// The search window's idle timer: a search runs at the tick after the operator
// stopped typing, and the same text is not searched twice.
class TSearchIdle {
public:
    static constexpr int kIntervalMs = 750;
    void Reset() {
        searched_ = true;
        previous_.clear();
    }
    void TextEdited() { searched_ = false; }
    // True when the search should run now; the caller then calls Searched().
    bool Tick(const std::string& text) {
        const bool run = !searched_ && text == previous_;
        previous_ = text;
        return run;
    }
    void Searched() { searched_ = true; }

private:
    bool searched_ = true;
    std::string previous_;
};

} // namespace zelan
