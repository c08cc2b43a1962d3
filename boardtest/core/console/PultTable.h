#pragma once
// The optocoupler calibration table of a line-matching unit: per line slot and polarity
// the console voltage (in 0.5 V) at which the line's measurement reached each of 1024
// steps, and the ".tbl" file it is written to (the unit's serial number and line count,
// the table, and the sum of every byte before it).
#include <cstdint>
#include <string>
#include <vector>

namespace zelan::boardtest {

class TPultTable {
public:
    static constexpr unsigned kSteps = 1024;
    static constexpr unsigned kSlots = 6;
    static constexpr unsigned kBytes = kSlots * 2 * kSteps; // 12288
    static constexpr unsigned kFileSize = kBytes + 6;       // 12294

    TPultTable() : bytes_(kBytes, 0) {}
    void Clear();
    void Set(unsigned slot, unsigned polarity, unsigned step, std::uint8_t value);
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

    // "Host_005_6.tbl": unit 0 of a local board, "Addon_" its units 1 and 2, "Analog_"
    // any unit of a network board (device type 1).
    static std::string FileName(int deviceType, unsigned unit, std::uint32_t serial, int lines);
    static std::string FileBytes(std::uint32_t serial, int lines,
                                 const std::vector<std::uint8_t>& table);
    // Writes the unit's file into `folder`; false when it was not written in full.
    bool Write(const std::string& folder, int deviceType, unsigned unit, std::uint32_t serial,
               int lines) const;

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace zelan::boardtest
