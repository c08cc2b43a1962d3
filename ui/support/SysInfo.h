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
// Four numbers joined by ".": the program's own version for its executable, else the
// file's version note (an ELF note "ZELAN" of type 1, as the line driver carries);
// empty for a file without version information.
std::string GetFileVersionString(const std::string& fileName);
// The line driver library the program has loaded; the program folder's
// "libzelan.so" when that cannot be told.
std::string LoadedDriverFile(const std::string& programDirectory);

} // namespace zelan
