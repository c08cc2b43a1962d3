#pragma once
// Legacy binary workbooks (.xls, BIFF8 in a compound document), read by our own
// code: every offset, length and sector chain is checked against the bytes there
// are, so a damaged or hostile file gives a reason and never a read outside them.
// Gives the cells of the sheet that was active when it was saved, as the cells show
// them (numbers through their formats, formulas by their last computed value).
#include "ImportReader.h"

#include <string>
#include <string_view>

namespace zelan {

// Reads the workbook held in `bytes`; false with a Russian reason when it cannot.
bool ReadXlsWorkbook(std::string_view bytes, const TImportReader::RowHandler& onRow,
                     std::string* why);

} // namespace zelan
