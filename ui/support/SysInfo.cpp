#include "SysInfo.h"

#include "About.h"

#include <Paths.h>

#include <QSysInfo>

#include <filesystem>
#include <fstream>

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
std::string trim(const std::string& s) {
    const char* blanks = " \t\r\n";
    auto b = s.find_first_not_of(blanks);
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}
} // namespace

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

std::string GetFileVersionString(const std::string& fileName) {
    // Only our own program carries a version; ELF files have no version resource.
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec || fileName.empty() || !std::filesystem::equivalent(fileName, self, ec) || ec)
        return {};
    std::string v = kProgramVersionText;
    int dots = 0;
    for (char c : v)
        dots += c == '.';
    for (; dots < 3; ++dots)
        v += ".0";
    return v;
}

} // namespace zelan
