// The Russian language file the installation carries: it names every text of every
// section, and loading it gives the program exactly its built-in texts.
#include "IniFile.h"
#include "Paths.h"
#include "texts/LanguageTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zelan;

TEST(LanguageFile, TheShippedFileHoldsEveryTextAsBuiltIn) {
    const std::string file = paths::join(paths::executableDir(), "Russian.lng");
    const IniFile ini(file);
    LanguageTexts loaded;
    // Start from other values, so that a text the file lacks shows.
    loaded.visit([](const char*, const char*, std::string& v) { v = "?"; });
    ASSERT_TRUE(loaded.loadFile(file)) << file;
    std::vector<std::string> got;
    std::size_t keys = 0;
    loaded.visit([&](const char* section, const char* key, const std::string& v) {
        got.push_back(v);
        keys += ini.valueExists(section, key);
    });
    const LanguageTexts builtIn;
    std::size_t i = 0;
    builtIn.visit([&](const char* section, const char* key, const std::string& v) {
        EXPECT_EQ(got[i++], v) << section << "." << key;
    });
    EXPECT_EQ(keys, LanguageTexts::count());
}
