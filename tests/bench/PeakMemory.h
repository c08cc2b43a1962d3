#pragma once
// The process's peak resident size, for benchmarks that report memory: reset it before
// the measured work, read it after.

#include <cstdlib>
#include <fstream>
#include <string>

namespace zelan::bench {

inline void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak since the last reset, in MB.
inline double peakMB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

} // namespace zelan::bench
