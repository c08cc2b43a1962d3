// The import's text readers (Windows, DOS and CSV texts): the first byte of the input
// picks the kind, the separator and "Повторяющийся разделитель"; the rest is the file.
#include "ImportFuzz.h"

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t choice = fuzz::takeByte(data, size);
    static const TImportFormat kinds[] = {TImportFormat::WinText, TImportFormat::DosText,
                                          TImportFormat::Csv, TImportFormat::Csv};
    static const char* separators[] = {"\t", " ", ";", ","};
    const TTextImportOptions options{separators[(choice >> 2) & 3], (choice & 16) != 0};
    auto reader = MakeImportReader(kinds[choice & 3], options);
    fuzz::readEveryRow(*reader, fuzz::inputFile(data, size, "import.txt"));
    return 0;
}
