/*
 * Tests that TableCollation keys, compared bytewise, order texts exactly as localeCompare does.
 * The tests check a fixed list of tricky texts and random texts over the whole table. Texts with
 * characters outside the table, invalid UTF-8 or control characters get no key. Only the sign of
 * each comparison is checked, since the two comparisons return values of different sizes.
 */
#include "Collation.h"
#include "subscribers/TableCollation.h"

#include <gtest/gtest.h>

#include <random>

using namespace zelan;

namespace {

// Maps any comparison result to -1, 0 or 1 so that key and locale results can be matched.
int sign(int v) {
    return (v > 0) - (v < 0);
}

std::string keyOf(std::string_view text) {
    std::string key;
    // A text without a key fails the current test without stopping it, and the key stays empty.
    EXPECT_TRUE(TableCollation::Get().Key(text, key)) << "'" << text << "' has no table key";
    return key;
}

void expectLocaleOrder(const std::vector<std::string>& texts) {
    std::vector<std::string> keys;
    for (const std::string& t : texts)
        keys.push_back(keyOf(t));
    // Every ordered pair is checked, including a text against itself and both directions.
    for (std::size_t a = 0; a < texts.size(); ++a)
        for (std::size_t b = 0; b < texts.size(); ++b)
            ASSERT_EQ(sign(keys[a].compare(keys[b])), sign(localeCompare(texts[a], texts[b])))
                << "'" << texts[a] << "' vs '" << texts[b] << "'";
}

} // namespace

// The keys made without the collator must order texts exactly as the locale
// comparison does: ё after е only when nothing else differs, case ignored,
// punctuation and spaces as characters of their own, digits as text.
TEST(TableCollation, KeysOrderAsLocaleComparison) {
    expectLocaleOrder({
        "",
        "е",
        "ё",
        "Е",
        "Ё",
        "ее",
        "её",
        "ёе",
        "ЁЁ",
        "ежик",
        "ёжик",
        "Ёжик",
        "ежики",
        "ел",
        "ёл",
        "Семенов",
        "Семёнов",
        "Семёнова",
        "Семенова",
        "Иванов",
        "иванов",
        "ИВАНОВ",
        "Иванов-Петров",
        "Иванов Петров",
        "Иванова",
        "Иванов1",
        "Иванов 10",
        "Иванов 9",
        "Иванов  ",
        "ивАнов",
        "и",
        "й",
        "Й",
        "Йошкар-Ола",
        "Иосиф",
        "Ь",
        "ъ",
        "Ъ",
        "я",
        "Я",
        "abc",
        "ABC",
        "Abc",
        "abd",
        "z",
        "Z",
        "a-b",
        "a b",
        "ab",
        "a.b",
        "0",
        "00",
        "1",
        "10",
        "9",
        "8-900",
        "8 900",
        "8900",
        "+7 (900)",
        "(900)",
        "#1",
        "*",
        "/",
        "_",
        "~",
        "'",
        "\"",
        "Ivanov",
        "Иvanov",
        "Ёлка-2",
        " пробел",
        "  ",
        "-",
        "--",
        "е-ё",
        "ё-е",
    });
}

TEST(TableCollation, RandomTextsOverTheWholeTableOrderAsLocaleComparison) {
    std::vector<std::string> alphabet;
    // Printable ASCII 0x20–0x7E, then Cyrillic letters in both cases, including ё/Ё, й/Й and the
    // hard and soft signs.
    for (char c = 0x20; c < 0x7F; ++c)
        alphabet.emplace_back(1, c);
    for (const char* c : {"а", "б", "е", "ё", "Ё", "Е", "ж", "и", "й", "Й", "ш",
                          "щ", "ъ", "ы", "ь", "э", "ю", "я", "Я", "Ъ", "Ь"})
        alphabet.emplace_back(c);
    std::mt19937 rng(5);
    std::vector<std::string> texts;
    for (int i = 0; i < 600; ++i) {
        std::string t;
        for (std::size_t k = rng() % 7; k > 0; --k)
            t += alphabet[rng() % alphabet.size()];
        texts.push_back(t);
    }
    // Each text is compared with every third text, starting at a % 3. This cuts the 360000 pairs
    // to about a third while still pairing every text with others. Keys are recomputed on each
    // call.
    for (std::size_t a = 0; a < texts.size(); ++a)
        for (std::size_t b = a % 3; b < texts.size(); b += 3)
            ASSERT_EQ(sign(keyOf(texts[a]).compare(keyOf(texts[b]))),
                      sign(localeCompare(texts[a], texts[b])))
                << "'" << texts[a] << "' vs '" << texts[b] << "'";
}

// Such texts take the collator's keys.
TEST(TableCollation, OtherCharactersHaveNoKey) {
    // The list mixes characters outside the table, a decomposed ё, tab and DEL, and malformed
    // UTF-8 (a lead byte that is cut off or followed by ASCII, and a lone 0xFF).
    const char* texts[] = {
        "№5",
        "Ђ",
        "ґ",
        "ї",
        "é",
        "е\xCC\x88" /* е and a combining accent */,
        "«Мир»",
        "x…y",
        "\t",
        "\x7F",
        "日本",
        "\xF0\x9F\x93\x9E",
        "\xD0" /* cut */,
        "\xD0"
        "A",
        "\xFF",
    };
    std::string key;
    // One buffer is reused, and only the return value is checked, not what is left in it.
    for (const char* t : texts)
        EXPECT_FALSE(TableCollation::Get().Key(t, key)) << "'" << t << "'";
}
