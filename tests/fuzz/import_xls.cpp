// The import's own .xls reader (a compound document holding BIFF8 records), as the
// import window reads a legacy workbook: every row's cells as they show.
#include "ImportFuzz.h"

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reader = MakeImportReader(TImportFormat::Excel);
    fuzz::readEveryRow(*reader, fuzz::inputFile(data, size, "import.xls"));
    return 0;
}
