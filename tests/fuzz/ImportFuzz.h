#pragma once
// Shared by the import's fuzz targets: every row of a file read as the import window
// reads it, each field touched so that nothing read is left unused.
#include "FuzzSupport.h"
#include "import/ImportReader.h"

#include <memory>
#include <string>
#include <vector>

namespace zelan::fuzz {

inline void readEveryRow(TImportReader& reader, const std::string& path) {
    std::size_t fields = 0;
    std::string why;
    reader.Read(
        path,
        [&](const std::vector<std::string>& row, int, int) {
            for (const std::string& f : row)
                fields += f.size();
            return true;
        },
        &why);
}

} // namespace zelan::fuzz
