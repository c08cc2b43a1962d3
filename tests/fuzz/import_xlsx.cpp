// The import's Excel reader given an .xlsx workbook (through the workbook reader, with
// the cells' number formats), as the import window reads it: every row's cells as
// they show.
#include "FuzzSupport.h"
#include "import/ImportReader.h"

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reader = MakeImportReader(TImportFormat::Excel);
    std::size_t fields = 0;
    std::string why;
    reader->Read(
        fuzz::inputFile(data, size, "import.xlsx"),
        [&](const std::vector<std::string>& row, int, int) {
            for (const std::string& f : row)
                fields += f.size();
            return true;
        },
        &why);
    return 0;
}
