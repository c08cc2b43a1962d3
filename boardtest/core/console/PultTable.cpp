/*
 * Holds a unit's calibration bytes by slot, polarity and step. It writes them as a file of a
 * serial byte, a line-count byte, the table and a 32-bit byte sum.
 */
#include "PultTable.h"

#include <algorithm>
#include <cstdio>

#include "Paths.h"

namespace zelan::boardtest {

void TPultTable::Clear() {
    std::fill(bytes_.begin(), bytes_.end(), 0);
}

void TPultTable::Set(unsigned slot, unsigned polarity, unsigned step, std::uint8_t value) {
    if (slot < kSlots && polarity < 2 && step < kSteps)
        bytes_[slot * 2 * kSteps + polarity * kSteps + step] = value;
}

std::string TPultTable::FileName(int deviceType, unsigned unit, std::uint32_t serial, int lines) {
    // Device type 1 with serial 7 and 6 lines gives "Analog_007_6.tbl" for any unit, and wider
    // serials print in full.
    const char* prefix = deviceType == 1 ? "Analog_" : unit == 0 ? "Host_" : "Addon_";
    char number[16];
    std::snprintf(number, sizeof number, "%03u", static_cast<unsigned>(serial));
    return prefix + std::string(number) + "_" + std::to_string(lines) + ".tbl";
}

std::string TPultTable::FileBytes(std::uint32_t serial, int lines,
                                  const std::vector<std::uint8_t>& table) {
    std::string out;
    out.reserve(kFileSize);
    out.push_back(static_cast<char>(serial & 0xFF));
    out.push_back(static_cast<char>(lines & 0xFF));
    out.append(reinterpret_cast<const char*>(table.data()),
               std::min<std::size_t>(table.size(), kBytes));
    // The table is cut or zero-padded, so the body is always kBytes long after the two header
    // bytes.
    out.resize(kBytes + 2, '\0');
    std::uint32_t sum = 0;
    for (char c : out)
        sum += static_cast<std::uint8_t>(c);
    // The sum of every byte before it, low byte first.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((sum >> (8 * i)) & 0xFF));
    return out;
}

bool TPultTable::Write(const std::string& folder, int deviceType, unsigned unit,
                       std::uint32_t serial, int lines) const {
    const std::string path = paths::join(folder, FileName(deviceType, unit, serial, lines));
    return paths::writeFileAtomic(path, FileBytes(serial, lines, bytes_));
}

} // namespace zelan::boardtest
