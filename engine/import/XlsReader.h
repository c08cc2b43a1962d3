#pragma once
// Legacy binary workbooks (.xls: BIFF8 of Excel 97-2003 or BIFF5 of Excel 5.0/95 in a
// compound document), read by our own code: every offset, length and sector chain is
// checked against the bytes there are, so a damaged or hostile file gives a reason and
// never a read outside them. Gives the cells of the sheet that was active when it was
// saved, as the cells show them (numbers through their formats, formulas by their last
// computed value); charts on the sheet add none. Older workbooks (Excel 2.x to 4.0) and
// those protected by a password are refused by name.
#include "ImportReader.h"

#include <string>
#include <string_view>

namespace zelan {

// Reads the workbook held in `bytes`; false with a Russian reason when it cannot.
bool ReadXlsWorkbook(std::string_view bytes, const TImportReader::RowHandler& onRow,
                     std::string* why);

} // namespace zelan
