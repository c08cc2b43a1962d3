/*
 * Collects system facts for the developer report: the OS name, the processor line from a cpuinfo
 * file, a file's four-part version and the path of the loaded driver library. A file's version
 * comes from the compiled-in version text when the file is the running executable. Otherwise it
 * comes from the file's ELF section headers. noteSections lists the SHT_NOTE sections, and
 * versionInNotes walks each one until it finds a note named "ZELAN" of type 1.
 */
#include "SysInfo.h"

#include "About.h"

#include <Paths.h>

#include "zelan.h"

#include <QSysInfo>

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace zelan {

std::string CardinalToStr(std::uint32_t value) {
    return std::to_string(value);
}

std::string GetOsVersionName() {
    const QString name = QSysInfo::prettyProductName();
    if (name.isEmpty() || name == "Unknown")
        return "Неизвестно";
    return name.toStdString();
}

namespace {
// An all-blank or empty string gives empty. "  abc \n" gives "abc".
std::string trim(const std::string& s) {
    const char* blanks = " \t\r\n";
    auto b = s.find_first_not_of(blanks);
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}
} // namespace

// The first line whose trimmed key is one of the three names supplies the value. A file that
// cannot be opened, or has no such line, gives empty.
std::string GetProcessorName(const std::string& cpuinfoPath) {
    std::ifstream in(cpuinfoPath);
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = trim(line.substr(0, colon));
        if (key == "model name" || key == "Processor" || key == "cpu model")
            return trim(line.substr(colon + 1));
    }
    return {};
}

namespace {

// Reads `size` bytes at `offset`; false when the file is shorter.
bool readAt(std::ifstream& in, std::uint64_t offset, void* into, std::size_t size) {
    // A previous short read leaves eof/fail set, and that would make this seek and read fail, so
    // the state is cleared first.
    in.clear();
    in.seekg(std::streamoff(offset));
    in.read(static_cast<char*>(into), std::streamsize(size));
    return in.gcount() == std::streamsize(size);
}

struct NoteSection {
    std::uint64_t offset, size;
};

// The SHT_NOTE sections of a little-endian ELF file (32 or 64 bits).
std::vector<NoteSection> noteSections(std::ifstream& in) {
    // Header fields are read straight into the structs in host order, so only little-endian files
    // are accepted. Anything else gives no sections.
    unsigned char ident[EI_NIDENT];
    if (!readAt(in, 0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
        ident[EI_DATA] != ELFDATA2LSB)
        return {};
    // Any class other than ELFCLASS64 is read as 32-bit.
    const bool wide = ident[EI_CLASS] == ELFCLASS64;
    std::uint64_t shoff = 0;
    std::uint16_t shentsize = 0, shnum = 0;
    if (wide) {
        Elf64_Ehdr h;
        if (!readAt(in, 0, &h, sizeof h))
            return {};
        shoff = h.e_shoff, shentsize = h.e_shentsize, shnum = h.e_shnum;
    } else {
        Elf32_Ehdr h;
        if (!readAt(in, 0, &h, sizeof h))
            return {};
        shoff = h.e_shoff, shentsize = h.e_shentsize, shnum = h.e_shnum;
    }
    // Entries smaller than the struct are refused, so each read covers one whole header. Larger
    // entries are stepped over by shentsize.
    if (shentsize < (wide ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr)))
        return {};
    std::vector<NoteSection> notes;
    for (std::uint16_t i = 0; i < shnum; ++i) {
        // Example: shoff 1000, shentsize 64 and i 2 give offset 1128.
        const std::uint64_t at = shoff + std::uint64_t(i) * shentsize;
        if (wide) {
            Elf64_Shdr sh;
            // A truncated table keeps the sections found before the cut.
            if (!readAt(in, at, &sh, sizeof sh))
                return notes;
            if (sh.sh_type == SHT_NOTE)
                notes.push_back({sh.sh_offset, sh.sh_size});
        } else {
            Elf32_Shdr sh;
            if (!readAt(in, at, &sh, sizeof sh))
                return notes;
            if (sh.sh_type == SHT_NOTE)
                notes.push_back({sh.sh_offset, sh.sh_size});
        }
    }
    return notes;
}

// The four numbers of a "ZELAN" note of type 1 in the section, or empty.
std::string versionInNotes(std::ifstream& in, const NoteSection& s) {
    // 1 << 16 caps the allocation at 65536 bytes.
    constexpr std::uint64_t kMaxNotes = 1 << 16; // a section larger is no version
    if (s.size > kMaxNotes)
        return {};
    std::vector<unsigned char> data(s.size);
    if (!readAt(in, s.offset, data.data(), data.size()))
        return {};
    auto align4 = [](std::uint64_t n) { return (n + 3) & ~std::uint64_t(3); };
    // Each note is a 12-byte head (name size, description size, type), then the name padded to 4,
    // then the description padded to 4. A name of 6 and a description of 16 put the name at at+12,
    // the description at at+20 and the next note at at+36.
    for (std::uint64_t at = 0; at + 12 <= data.size();) {
        std::uint32_t head[3];
        // memcpy avoids an unaligned read from the byte vector.
        std::memcpy(head, &data[at], sizeof head);
        const std::uint64_t name = at + 12, desc = name + align4(head[0]);
        const std::uint64_t next = desc + align4(head[1]);
        // A note that runs past the section's end abandons the whole section.
        if (next > data.size())
            return {};
        // The name size of 6 counts the terminating NUL, which the 6-byte compare also checks. The
        // 16-byte description is read as four 32-bit numbers.
        if (head[2] == 1 && head[0] == 6 && head[1] == 16 &&
            std::memcmp(&data[name], "ZELAN", 6) == 0) {
            std::uint32_t v[4];
            std::memcpy(v, &data[desc], sizeof v);
            return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) +
                   "." + std::to_string(v[3]);
        }
        at = next;
    }
    return {};
}

} // namespace

std::string GetFileVersionString(const std::string& fileName) {
    std::error_code ec;
    if (fileName.empty() || !std::filesystem::is_regular_file(fileName, ec))
        return {};
    // Resolving /proc/self/exe and comparing with equivalent() matches the running program under
    // any path or link to it.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (!ec && std::filesystem::equivalent(fileName, self, ec) && !ec) {
        std::string v = kProgramVersionText;
        int dots = 0;
        for (char c : v)
            dots += c == '.';
        for (; dots < 3; ++dots)
            v += ".0";
        return v;
    }
    // A file that cannot be opened fails the first readAt, so it yields no sections and an empty
    // result.
    std::ifstream in(fileName, std::ios::binary);
    for (const NoteSection& s : noteSections(in))
        if (std::string v = versionInNotes(in, s); !v.empty())
            return v;
    return {};
}

std::string LoadedDriverFile(const std::string& programDirectory) {
    Dl_info info{};
    // dladdr on InitDll gives the file the loader took that symbol from. It is made absolute
    // because the loader may hold a relative name.
    if (dladdr(reinterpret_cast<void*>(&InitDll), &info) != 0 && info.dli_fname && *info.dli_fname)
        return std::filesystem::absolute(info.dli_fname).string();
    return paths::join(programDirectory, "libzelan.so");
}

} // namespace zelan
