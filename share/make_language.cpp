// zelan-make-language <file>: writes the Russian language file, every text of every
// section with its built-in value, so that an installation carries the file the
// program INI names and a translator has every key to start from.
#include "Cp1251.h"
#include "Paths.h"
#include "texts/LanguageTexts.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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
    // Gathered in memory and written once: a write through IniFile rewrites the whole
    // file for every key.
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    const LanguageTexts builtIn;
    builtIn.visit([&](const char* section, const char* key, const std::string& value) {
        std::string v = stored(section, key, value);
        // Blanks at either end survive the reading only in quotes.
        if (!v.empty() && (v.front() == ' ' || v.back() == ' '))
            v = "\"" + v + "\"";
        if (sections.empty() || sections.back().first != section)
            sections.push_back({section, {}});
        sections.back().second.push_back(std::string(key) + "=" + v);
    });
    std::string text;
    for (const auto& [name, pairs] : sections) {
        if (!text.empty())
            text += "\r\n";
        text += "[" + name + "]\r\n";
        for (const std::string& pair : pairs)
            text += pair + "\r\n";
    }
    if (!paths::writeFileAtomic(argv[1], cp1251::fromUtf8(text))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
