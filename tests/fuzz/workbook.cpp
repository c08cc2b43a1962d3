// The workbook reader (.xlsx: a zip archive of XML parts), as the report template and
// the report are opened.
#include "report/Workbook.h"
#include "FuzzSupport.h"

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TWorkbook book;
    if (!book.Open(fuzz::inputFile(data, size, "book.xlsx")))
        return 0;
    for (int sheet = 1; sheet <= book.SheetCount() && sheet <= 4; ++sheet) {
        (void)book.SheetName(sheet);
        book.SetActiveSheet(sheet);
        for (int row = 1; row <= 8; ++row) {
            for (int col = 1; col <= 8; ++col) {
                (void)book.GetCellText(row, col);
                (void)book.GetFormat(book.GetCellFormat(row, col));
            }
        }
    }
    return 0;
}
