/*
 * Gathers the facts for a developer report and packs it for sending. CollectMemoryAndDisk fills
 * the memory and disk figures, and the caller fills the rest of TSysInfoFacts. SysInfoLines turns
 * the facts into localized lines, and WriteSysInfoFile stores them as a Windows Cyrillic text with
 * CR LF line ends. DevReportFiles adds a bounded set of dump files to the caller's list.
 * BuildDevReportZip then archives every listed file that exists, under the name ArchiveName gives
 * it, and reports progress while the archive is written.
 */
#include "DevReport.h"

#include "Cp1251.h"
#include "Paths.h"
#include "subscribers/ZelanUtils.h"
#include "texts/LanguageTexts.h"
#include "texts/LineState.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sys/statvfs.h>

namespace fs = std::filesystem;

namespace zelan {

namespace {

// Whole megabytes with the unit, e.g. 2048 gives "2048 Mb.".
std::string mb(std::uint64_t value) {
    return std::to_string(value) + " Mb.";
}

std::string version(unsigned major, unsigned minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

} // namespace

// Each meminfo line reads as a key, a kilobyte count and the rest of the line. The loop ends at
// the first line that does not parse that way. Keys other than the two totals are skipped.
void CollectMemoryAndDisk(TSysInfoFacts& facts) {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kb = 0;
    std::string unit;
    while (in >> key >> kb) {
        std::getline(in, unit);
        if (key == "MemTotal:")
            facts.MemoryMb = kb / 1024;
        else if (key == "MemAvailable:")
            facts.FreeMemoryMb = kb / 1024;
    }
    struct statvfs st {};
    // The disk figures are left as they were when the program folder is empty or statvfs fails.
    // f_bavail counts the blocks free to unprivileged users, so FreeDiskMb can be below the blocks
    // that are actually free.
    if (!facts.ProgramDirectory.empty() && ::statvfs(facts.ProgramDirectory.c_str(), &st) == 0) {
        facts.DiskMb = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize / (1024 * 1024);
        facts.FreeDiskMb = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize / (1024 * 1024);
    }
}

std::string FormatVolts(std::int32_t raw, double scale) {
    char buf[64];
    // Fixed notation with two decimals, e.g. 213 / 17.75 gives "12.00". The 64-byte buffer holds
    // any int32 divided by these scales.
    const auto r = std::to_chars(buf, buf + sizeof buf, raw / scale, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

std::vector<std::string> SysInfoLines(const TSysInfoFacts& f, const LanguageTexts& t) {
    const auto& si = t.systemInfo;
    const auto& z = t.zelan;
    std::vector<std::string> out;
    auto value = [&](const std::string& indent, const std::string& label, const std::string& v) {
        out.push_back(indent + label + ": " + v);
    };
    value("", si.textOS, f.Os);
    value("", si.textProcessor, f.Processor);
    value("", si.textPhysicalMemory, mb(f.MemoryMb));
    value("", si.textFreePhysMemory, mb(f.FreeMemoryMb));
    value("", si.textDirectory, f.ProgramDirectory);
    value("", si.textDiskSize, mb(f.DiskMb));
    value("", si.textFreeSpace, mb(f.FreeDiskMb));
    out.emplace_back();
    value("", z.textVersion + " " + f.DriverFile, f.DriverVersion);
    out.emplace_back();

    // The count line shows BoardCount as it is, but the loop walks at most ZELAN_MAX_BOARDS
    // boards. A negative count prints as is and lists no boards.
    const int boards = std::clamp<int>(f.State.BoardCount, 0, ZELAN_MAX_BOARDS);
    value("", z.textDeviceCount, std::to_string(f.State.BoardCount));
    out.emplace_back();
    const std::string adapterWord = Trim(t.hardwareInfo.textSogl);
    for (int b = 0; b < boards; ++b) {
        const TBoardInfo& board = f.State.Boards[b];
        out.push_back("******* " + cp1251::toUpper(z.textDevice) + " #" + std::to_string(b + 1) +
                      " *******");
        value(" ", z.textVersion, version(board.VersionMajor, board.VersionMinor));
        value(" ", z.textChannelCount, std::to_string(board.ChannelCount));
        value(" ", z.textAgreesCount, std::to_string(board.AdapterCount));
        out.emplace_back();
        // The same clamp keeps the loop inside Adapters when AdapterCount is out of range.
        const int adapters = std::clamp<int>(board.AdapterCount, 0, ZELAN_MAX_ADAPTERS);
        for (int a = 0; a < adapters; ++a) {
            const TAdapterInfo& ad = board.Adapters[a];
            out.push_back("=== " + adapterWord + " #" + std::to_string(a + 1) + " =====");
            value("  ", z.textVersion, version(ad.VersionMajor, ad.VersionMinor));
            value("  ", z.textSerialNumber, std::to_string(ad.SerialNumber));
            value("  ", z.textACPState, initResultName(ad.InitState));
            value("  ", z.textAgreesState, commandResultName(ad.CommandResult));
            out.push_back("  " + z.textVoltage + " 5V: " + FormatVolts(ad.Raw5V, 25.5));
            out.push_back("  " + z.textVoltage + " 12V: " + FormatVolts(ad.Raw12V, 17.75));
            out.emplace_back();
        }
    }
    return out;
}

bool WriteSysInfoFile(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += cp1251::fromUtf8(l) + "\r\n";
    std::error_code ec;
    // The old file is removed first. A failure there is ignored, because the trunc open replaces
    // the contents anyway.
    fs::remove(path, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // False when the open, the write or the close failed, since the stream's failure state
    // survives close().
    return static_cast<bool>(out);
}

std::vector<std::string> DevReportFiles(const std::string& programDirectory,
                                        const std::vector<std::string>& files) {
    // The caller's files come first and in their given order, so BuildDevReportZip keeps their
    // names when a dump has the same archive name.
    std::vector<std::string> out = files;
    struct Dump {
        fs::file_time_type time;
        std::uintmax_t size;
        std::string path;
    };
    std::vector<Dump> dumps;
    std::error_code ec;
    const fs::path folder = fs::path(programDirectory) / "dump";
    // A missing or unreadable dump folder, or an error while iterating, ends the scan with the
    // dumps found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        if (!it->is_regular_file(fe))
            continue;
        dumps.push_back({it->last_write_time(fe), it->file_size(fe), it->path().string()});
    }
    std::sort(dumps.begin(), dumps.end(), [](const Dump& a, const Dump& b) {
        // Newest first. Equal times order by path, so the choice is stable from one run to the
        // next.
        return a.time != b.time ? a.time > b.time : a.path < b.path;
    });
    std::uintmax_t bytes = 0;
    std::size_t taken = 0;
    for (const Dump& d : dumps) {
        // The loop skips rather than stops, so a smaller, older dump can still fit after a large
        // one was passed over. With a 64 MB limit, dumps of 60, 10 and 3 MB in that order take 60
        // and 3.
        if (taken == kDumpFilesMax || bytes + d.size > kDumpBytesMax)
            continue;
        bytes += d.size;
        ++taken;
        out.push_back(d.path);
    }
    return out;
}

std::string ArchiveName(const std::string& programDirectory, const std::string& file) {
    // weakly_canonical resolves ".." and symbolic links in both paths, so a file reached through
    // another spelling of the folder is still seen as inside it.
    const fs::path base = fs::weakly_canonical(fs::path(programDirectory));
    const fs::path p = fs::weakly_canonical(fs::path(file));
    const fs::path rel = p.lexically_relative(base);
    // For a program folder /opt/z, the file /opt/z/logs/a.log gives "logs/a.log". The file
    // /var/log/x.log gives a relative path starting with "..", so it is stored as "x.log".
    if (!rel.empty() && *rel.begin() != ".." && !rel.is_absolute())
        return rel.generic_string();
    return p.filename().string();
}

bool BuildDevReportZip(const std::string& zipPath, const std::string& programDirectory,
                       const std::vector<std::string>& files,
                       const std::function<void(double)>& progress, std::string& error) {
    error.clear();
    std::error_code ec;
    // Any earlier archive is removed so that a failed build leaves no stale report behind.
    fs::remove(zipPath, ec);
    int zerr = 0;
    zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, zerr);
        error = zip_error_strerror(&e);
        zip_error_fini(&e);
        return false;
    }
    std::vector<std::string> names;
    for (const std::string& file : files) {
        if (!fs::is_regular_file(file, ec))
            continue;
        std::string name = ArchiveName(programDirectory, file);
        // When two files map to the same name, only the first is stored and later ones are skipped
        // silently.
        if (std::find(names.begin(), names.end(), name) != names.end())
            continue;
        // The file's data is read only when zip_close writes the archive. Here the source is only
        // registered.
        zip_source_t* src = zip_source_file(z, file.c_str(), 0, -1);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            // A source that zip_file_add refused is still ours to free. One it accepted belongs to
            // the archive.
            if (src)
                zip_source_free(src);
            error = zip_strerror(z);
            zip_discard(z);
            fs::remove(zipPath, ec);
            return false;
        }
        names.push_back(std::move(name));
    }
    if (progress) {
        // Progress is reported in steps of about 1%. The callback runs during zip_close, while
        // `progress` is still alive in this call.
        zip_register_progress_callback_with_state(
            z, 0.01,
            [](zip_t*, double done, void* state) {
                (*static_cast<const std::function<void(double)>*>(state))(done);
            },
            nullptr, const_cast<std::function<void(double)>*>(&progress));
    }
    // On a failed close the archive handle is still open, so its error is read before it is
    // discarded and the partial file is removed.
    if (zip_close(z) != 0) {
        error = zip_strerror(z);
        zip_discard(z);
        fs::remove(zipPath, ec);
        return false;
    }
    return true;
}

} // namespace zelan
