// The import's Excel reader given an .xlsx workbook (through the workbook reader, with
// the cells' number formats), as the import window reads it: every row's cells as
// they show.
#include "ImportFuzz.h"

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reader = MakeImportReader(TImportFormat::Excel);
    fuzz::readEveryRow(*reader, fuzz::inputFile(data, size, "import.xlsx"));
    return 0;
}
