// The workbook reader of the reports viewer (.xlsx read part by part, row by row), as
// a report from another machine or a hand-edited one is opened and drawn.
#include "FuzzSupport.h"
#include "import/CellText.h"
#include "report/WorkbookReader.h"

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TWorkbookReader book;
    if (!book.Open(fuzz::inputFile(data, size, "report.xlsx")))
        return 0;
    (void)book.ActiveSheet();
    (void)book.ActiveWorksheet();
    for (int sheet = 1; sheet <= book.SheetCount() && sheet <= 4; ++sheet) {
        (void)book.SheetName(sheet);
        TSheetData out;
        if (!book.LoadSheet(sheet, out))
            continue;
        for (int row = 1; row <= out.maxRow && row <= 64; ++row) {
            (void)out.RowHeight(row);
            for (int col = 1; col <= out.maxCol && col <= 16; ++col)
                if (const auto cell = out.Cell(row, col)) {
                    const TCellStyle& style = book.Style(cell->style);
                    (void)book.Font(style.fontId);
                    (void)CellShownText(*cell, book); // as the viewer draws it
                }
        }
        for (int col = 1; col <= out.maxCol && col <= 16; ++col)
            (void)ColumnWidthToPixels(out.ColWidth(col));
    }
    return 0;
}
