// zelan-make-language <file>: writes the Russian language file, every text of every
// section with its built-in value, so that an installation carries the file the
// program INI names and a translator has every key to start from.
#include "IniFile.h"
#include "texts/LanguageTexts.h"

#include <cstdio>
#include <filesystem>
#include <string>

using namespace zelan;

namespace {

// The framed form the program keeps of "Все абоненты" is not what the file holds.
std::string stored(const char* section, const char* key, const std::string& value) {
    if (std::string(section) == "Zelan" && std::string(key) == "textAllAbonents" &&
        value.size() >= 4 && value.starts_with("\a ") && value.ends_with(" \a"))
        return value.substr(2, value.size() - 4);
    return value;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelan-make-language <file>\n");
        return 2;
    }
    const std::string temp = std::string(argv[1]) + ".new";
    std::filesystem::remove(temp);
    IniFile ini(temp);
    bool ok = true;
    const LanguageTexts builtIn;
    builtIn.visit([&](const char* section, const char* key, const std::string& value) {
        std::string v = stored(section, key, value);
        // Blanks at either end survive the reading only in quotes.
        if (!v.empty() && (v.front() == ' ' || v.back() == ' '))
            v = "\"" + v + "\"";
        ok = ini.writeString(section, key, v) && ok;
    });
    std::error_code ec;
    std::filesystem::rename(temp, argv[1], ec);
    if (!ok || ec) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
