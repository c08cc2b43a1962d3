// The import's own .xls reader (a compound document holding BIFF8 records), as the
// import window reads a legacy workbook: every row's cells as they show.
#include "FuzzSupport.h"
#include "import/ImportReader.h"

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reader = MakeImportReader(TImportFormat::Excel);
    std::size_t fields = 0;
    std::string why;
    reader->Read(
        fuzz::inputFile(data, size, "import.xls"),
        [&](const std::vector<std::string>& row, int, int) {
            for (const std::string& f : row)
                fields += f.size();
            return true;
        },
        &why);
    return 0;
}
