#pragma once
// What the reports viewer keeps outside the report: the column widths of each
// sheet in the program INI (section "COLWIDTHS") and the names it proposes for
// saved copies.
#include "DateTime.h"

#include <string>
#include <vector>

namespace zelan {

class IniFile;

inline constexpr const char* kColWidthsSection = "COLWIDTHS";

// The widths stored for sheet n; empty when there are none or the record is
// damaged (size missing, below 4, above 1024, not a multiple of 4, wrong length
// or checksum).
std::vector<int> LoadColumnWidths(const IniFile& ini, int sheet);
// "Column_n_Size" := 4 × count, "Column_n" := the widths as 32-bit integers.
bool StoreColumnWidths(IniFile& ini, int sheet, const std::vector<int>& widths);

// A stored width is the workbook's column width in 256ths of a character; the
// grid's widths are pixels at 96 dots per inch.
int ColumnWidthUnits(int pixels);
int ColumnWidthPixels(int units);

// "File" + n + "_" + yyyymmdd for the first n from 1 whose folder/name.extension
// does not exist; the name with 1024 when all of them do.
std::string NextReportFileName(const std::string& folder, const std::string& extension,
                               const DateTime& today);

} // namespace zelan
