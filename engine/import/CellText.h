#pragma once
// The text a workbook cell shows: its number put through the cell's number format,
// the same for .xlsx and .xls. Dates and times are written in the program's fixed
// forms ("dd.mm.yyyy", "hh:nn" or "hh:nn:ss"); other numbers with a point as the
// decimal separator and as many decimals as the format fixes.
#include <string>
#include <string_view>

namespace zelan {

struct TCellView;
class TWorkbookReader;

// The format code of a built-in number format id (empty for General and unknown ids).
std::string BuiltInFormatCode(int id);

// `value` shown through `formatCode` (empty or "General": as a spreadsheet shows a
// number in a general cell). `date1904`: the workbook counts days from 1904.
// The format's sections and conditions choose the one that shows `value`
// ("[<=9999999]###-####;(###) ###-####"), as a spreadsheet chooses it.
std::string FormatCellNumber(double value, std::string_view formatCode, bool date1904 = false);

// A text cell's text shown through its format's text section ("\"Имя: \"@" shows "абв"
// as "Имя: абв"); as it stands when the format has none.
std::string FormatCellText(std::string_view text, std::string_view formatCode);

// What a cell of an .xlsx workbook shows: a number, date or text through the number
// format of its style. The import and the reports viewer show cells by this one rule.
std::string CellShownText(const TCellView& cell, const TWorkbookReader& book);

// Whether the format shows numbers as dates or times.
bool IsDateFormat(std::string_view formatCode);

// A date cell's ISO text ("2021-01-01T10:10:10") shown through the cell's format when
// that is a date format, else in the program's fixed forms; the text as it stands when
// it is no ISO date.
std::string FormatIsoDate(std::string_view iso, std::string_view formatCode, bool date1904 = false);

} // namespace zelan
