#pragma once
// The developer report: a system information text and a zip archive of it with
// the event log, the driver's log, the main INI and the driver's dump folder.
#include "zelan.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zelan {

struct LanguageTexts;

struct TSysInfoFacts {
    std::string Os;
    std::string Processor;
    std::uint64_t MemoryMb = 0, FreeMemoryMb = 0;
    std::string ProgramDirectory;
    std::uint64_t DiskMb = 0, FreeDiskMb = 0;
    std::string DriverFile; // the line driver library's name as the text shows it
    std::string DriverVersion;
    TProgrammState State{};
};

// Memory from /proc/meminfo and the program folder's disk; the caller fills the
// rest.
void CollectMemoryAndDisk(TSysInfoFacts& facts);
// A raw voltage reading divided by its scale, two decimals with a decimal point
// whatever the locale: 128 / 25.5 gives "5.02".
std::string FormatVolts(std::int32_t raw, double scale);
// The text's lines (without line ends).
std::vector<std::string> SysInfoLines(const TSysInfoFacts& facts, const LanguageTexts& t);
// Lines joined with CR LF, written in Windows Cyrillic; false when it cannot be written.
bool WriteSysInfoFile(const std::string& path, const std::vector<std::string>& lines);

// At most this many files, newest first, and this many bytes are taken from the
// dump folder: a driver left dumping for days must not make the report unsendable.
inline constexpr std::size_t kDumpFilesMax = 100;
inline constexpr std::uintmax_t kDumpBytesMax = 64ull * 1024 * 1024;

// The files of the archive: the given files, then the dump folder's (bounded).
std::vector<std::string> DevReportFiles(const std::string& programDirectory,
                                        const std::vector<std::string>& files);
// The name a file is stored under: its path relative to the program folder (with
// "/"), or its bare name when it lies outside.
std::string ArchiveName(const std::string& programDirectory, const std::string& file);

// Replaces `zipPath` with an archive of the files that exist. `progress` gets the
// fraction done (0 to 1). False with a reason when the archive cannot be written.
bool BuildDevReportZip(const std::string& zipPath, const std::string& programDirectory,
                       const std::vector<std::string>& files,
                       const std::function<void(double)>& progress, std::string& error);

} // namespace zelan
