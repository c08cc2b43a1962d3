#include <gtest/gtest.h>

#include <cstring>

#include "Cp1251.h"

using namespace zelan;

TEST(Cp1251, WholeCodePageRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string utf8 = cp1251::toUtf8(all);
    EXPECT_EQ(cp1251::fromUtf8(utf8), all);
}

TEST(Cp1251, KnownCharacters) {
    struct Case {
        const char* cp;
        const char* utf8;
    } cases[] = {
        {"\xC0\xE1\xFF", "Абя"}, {"\xA8\xB8", "Ёё"},     {"\xB9", "№"},      {"\x88", "€"},
        {"\x96\x97", "–—"},      {"ABC 123", "ABC 123"}, {"\xA5\xB4", "Ґґ"}, {"\xAB\xBB", "«»"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp1251::toUtf8(c.cp), c.utf8) << c.utf8;
        EXPECT_EQ(cp1251::fromUtf8(c.utf8), c.cp) << c.utf8;
    }
}

TEST(Cp1251, UnmappableAndMalformedBecomeQuestionMarks) {
    EXPECT_EQ(cp1251::fromUtf8("日本"), "??");
    EXPECT_EQ(cp1251::fromUtf8("a\xC3"), "a?"); // cut sequence
    EXPECT_EQ(cp1251::fromUtf8("\xFF"
                               "b"),
              "?b");
}

TEST(Cp1251, FieldsCutAfterEncodingAndPadWithZero) {
    char f[6];
    std::memset(f, 'x', sizeof f);
    EXPECT_TRUE(cp1251::writeField(f, sizeof f, "Иван"));
    EXPECT_EQ(std::string(f, 6), std::string("\xC8\xE2\xE0\xED\0\0", 6));
    EXPECT_EQ(cp1251::readField(f, sizeof f), "Иван");

    // Six Cyrillic letters take twelve UTF-8 bytes but six field bytes: all fit.
    EXPECT_TRUE(cp1251::writeField(f, sizeof f, "Андрей"));
    EXPECT_EQ(cp1251::readField(f, sizeof f), "Андрей"); // no terminator needed
    EXPECT_FALSE(cp1251::writeField(f, sizeof f, "Александр"));
    EXPECT_EQ(cp1251::readField(f, sizeof f), "Алекса");
    EXPECT_EQ(cp1251::encodedLength("Александр"), 9u);
}

TEST(Cp1251, CaseFolding) {
    EXPECT_EQ(cp1251::toUpper("abc Ёжик ґ"), "ABC ЁЖИК Ґ");
    EXPECT_EQ(cp1251::toLower("ABC ЁЖИК Ґ"), "abc ёжик ґ");
    EXPECT_TRUE(cp1251::equalsNoCase("Язык", "ЯЗЫК"));
    EXPECT_TRUE(cp1251::equalsNoCase("Language", "LANGUAGE"));
    EXPECT_FALSE(cp1251::equalsNoCase("Язык", "Языки"));
}
