/*
 * Keeps a reports viewer's column widths per sheet in one INI section, as a byte count key plus a
 * binary record of 32-bit little-endian integers. It converts widths between grid pixels and the
 * workbook's 256ths of a character and proposes a free file name for a saved copy.
 * StoreColumnWidths writes the size before the record; LoadColumnWidths reads the size first and
 * then asks for a record of exactly that length.
 */
#include "ReportViewerFiles.h"

#include "IniFile.h"
#include "Paths.h"
#include "WorkbookReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace zelan {

namespace {
std::string sizeKey(int sheet) {
    return "Column_" + std::to_string(sheet) + "_Size";
}
std::string dataKey(int sheet) {
    return "Column_" + std::to_string(sheet);
}
} // namespace

std::vector<int> LoadColumnWidths(const IniFile& ini, int sheet) {
    // A missing key gives -1, which the range check rejects; 1024 bytes caps the record at 256
    // widths.
    const int size = ini.readInteger(kColWidthsSection, sizeKey(sheet), -1);
    // A size that is no whole number of widths is damage, not a shorter record.
    if (size < 1 || size > 1024 || size % 4 != 0)
        return {};
    std::vector<std::int32_t> raw(static_cast<std::size_t>(size / 4));
    if (!ini.readStruct(kColWidthsSection, dataKey(sheet), raw.data(),
                        raw.size() * sizeof(std::int32_t)))
        return {};
    std::vector<int> widths;
    for (std::int32_t w : raw) {
        // Stored little-endian, as the machine that wrote them.
        std::uint8_t b[4];
        // The bytes are reassembled lowest first, so the value does not depend on the host's byte
        // order: bytes 2C 01 00 00 give 300.
        std::memcpy(b, &w, 4);
        widths.push_back(static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) |
                                                   (static_cast<std::uint32_t>(b[3]) << 24)));
    }
    return widths;
}

bool StoreColumnWidths(IniFile& ini, int sheet, const std::vector<int>& widths) {
    std::string bytes;
    for (int w : widths) {
        // Each width is split lowest byte first, the order LoadColumnWidths reassembles.
        const auto u = static_cast<std::uint32_t>(w);
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((u >> (8 * i)) & 0xFF);
    }
    return ini.writeString(kColWidthsSection, sizeKey(sheet), std::to_string(bytes.size())) &&
           ini.writeStruct(kColWidthsSection, dataKey(sheet), bytes.data(), bytes.size());
}

namespace {
// The widest column a sheet can have: 255 characters.
constexpr int kMaxWidthUnits = 255 * 256;
} // namespace

int ColumnWidthUnits(int pixels) {
    // Rounded to the nearest unit and held within 0..65280, the 255-character limit.
    return std::clamp(static_cast<int>(std::lround(PixelsToColumnWidth(pixels) * 256)), 0,
                      kMaxWidthUnits);
}

int ColumnWidthPixels(int units) {
    return ColumnWidthToPixels(std::clamp(units, 0, kMaxWidthUnits) / 256.0);
}

std::string NextReportFileName(const std::string& folder, const std::string& extension,
                               const DateTime& today) {
    const std::string date = formatDateTime("yyyymmdd", today);
    std::string name;
    for (int n = 1; n <= 1024; ++n) {
        name = "File" + std::to_string(n) + "_" + date;
        std::error_code ec;
        // With an error code, exists returns false instead of throwing, so a path that cannot be
        // checked counts as free.
        if (!std::filesystem::exists(paths::join(folder, name + "." + extension), ec))
            return name;
    }
    return name;
}

} // namespace zelan
