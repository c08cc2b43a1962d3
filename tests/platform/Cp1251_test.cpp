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

// A field holds the text's whole encoding cut to the field, whichever way each
// character is encoded: the letters next to the Russian alphabet's two UTF-8 lead
// bytes, ё, malformed and cut sequences, a cut that falls inside the text.
TEST(Cp1251, FieldsHoldTheTextsEncodingCut) {
    const std::string texts[] = {
        "Иван Петрович",
        "АЯаяпр",
        "\xD0\x8F\xD0\x90\xD0\xBF\xD1\x80\xD1\x8F\xD1\x90", // Џ А п р я ѐ
        "ЁёЂђ",
        "\xD0\x80\xD1\xBF", // U+0400, U+047F: not in the code page
        "a\xD0",
        "\xD0"
        "b",
        "\xD1\x41",
        "€ № ™",
        "日本",
        std::string("x\0y", 3),
        "",
    };
    for (const std::string& text : texts) {
        const std::string enc = cp1251::fromUtf8(text);
        for (std::size_t size : {1, 3, 6, 32}) {
            std::string field(size, 'x');
            const bool whole = cp1251::writeField(field.data(), size, text);
            std::string expected = enc.substr(0, size);
            expected.resize(size, '\0');
            EXPECT_EQ(field, expected) << text << " in " << size;
            EXPECT_EQ(whole, enc.size() <= size) << text << " in " << size;
        }
    }
}

TEST(Cp1251, CaseFolding) {
    EXPECT_EQ(cp1251::toUpper("abc Ёжик ґ"), "ABC ЁЖИК Ґ");
    EXPECT_EQ(cp1251::toLower("ABC ЁЖИК Ґ"), "abc ёжик ґ");
    EXPECT_TRUE(cp1251::equalsNoCase("Язык", "ЯЗЫК"));
    EXPECT_TRUE(cp1251::equalsNoCase("Language", "LANGUAGE"));
    EXPECT_FALSE(cp1251::equalsNoCase("Язык", "Языки"));
}
