#pragma once
// The advanced settings' view of the lines: the line grid's cell texts, the
// signal frame's eight values and how an edit reaches the line objects, the
// settings store and the driver.
#include "ZELANLine.h"

#include <array>
#include <string>
#include <vector>

namespace zelan {

class TSettings;
class TZELLines;
struct LanguageTexts;

// Columns 1 to 9 of a row: use, dial mode, dial tone wait, then three pairs of
// prefix and wait after it.
inline constexpr int kLineGridColumns = 10;

// The two texts of columns 1 to 3, 5, 7 and 9 (index = value 0 or 1); empty for
// the prefix columns and column 0.
std::array<std::string, 2> LineGridChoices(int column, const LanguageTexts& t);
// Cell texts 1 to 9 of a line (index 0 is the line number, left to the caller).
std::vector<std::string> LineGridRow(const TLineSettings& s, const LanguageTexts& t);
// The row's texts read back over the line's settings. A choice text that is not
// one of its column's two texts, or a prefix that is no number, keeps the old
// value; an empty prefix cell is "no prefix" (-1).
TLineSettings ParseLineGridRow(const std::vector<std::string>& cells, const TLineSettings& old,
                               const LanguageTexts& t);

// Whether a prefix cell's text can be stored as the line's prefix: empty (no
// prefix) or a number of at most five digits. A number with a leading zero ("09")
// cannot: the prefix is kept as an integer and would be dialled as 9.
enum class TPrefixCell { Empty, Number, NotDigits, TooLong, LeadingZero };
inline constexpr int kPrefixMaxDigits = 5;
TPrefixCell CheckPrefixCell(const std::string& cell);
// The grid columns that hold the prefixes 1 to 3.
bool IsPrefixColumn(int column);

// The signal frame: the seven time parameters, then the touch-tone level.
using TSignalParams = std::array<std::int32_t, 8>;
struct TSignalRange {
    int Min, Max;
};
inline constexpr std::array<TSignalRange, 8> kSignalRanges = {
    {{1, 30}, {3, 60}, {10, 120}, {1, 10}, {1, 60}, {1, 60}, {1, 10}, {0, 6}}};
TSignalParams SignalParamsOf(const TLineSettings& s);
// Each value brought inside its track bar's range.
TSignalParams ClampSignalParams(TSignalParams p);

// What the advanced settings hand over for one line.
struct TLineEdit {
    bool GridShown = false;    // the line grid's page was visible: its values count
    TLineSettings Grid;        // Enabled, DialMode, WaitDialTone and the prefixes
    TSignalParams Signal{};    // the frame's eight values
    std::int32_t LineType = 0; // the frame's Kvant box
};

enum class TLineApplyResult { Applied, RefusedWhileRunning };

// Applies the edits, one per line in index order. The grid values go into the line
// object and the settings store when its page was shown; changed signal values go
// into the line, the store and the driver (SetTimeParam, SetDtmfLevel); the line
// type always (setLineType, SID_LINE_TYPE). While a notification runs nothing is
// applied: the worker reads these lines.
TLineApplyResult ApplyLineEdits(TZELLines& lines, TSettings& settings,
                                const std::vector<TLineEdit>& edits, bool notificationRunning);

} // namespace zelan
