#pragma once
// System information for the developer report.
#include <cstdint>
#include <string>

namespace zelan {

// "%u" of an unsigned 32-bit value.
std::string CardinalToStr(std::uint32_t value);
// The operating system's name and version ("Debian GNU/Linux 12 (bookworm)");
// "Неизвестно" when it cannot be had.
std::string GetOsVersionName();
// The processor's description, surrounding blanks removed; empty when unknown.
std::string GetProcessorName(const std::string& cpuinfoPath = "/proc/cpuinfo");
// Four numbers joined by "." for the program's own executable; empty for a file
// without version information.
std::string GetFileVersionString(const std::string& fileName);

} // namespace zelan
