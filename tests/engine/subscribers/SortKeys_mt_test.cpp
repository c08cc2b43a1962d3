#include "Collation.h"
#include "subscribers/SortKeys.h"

#include <gtest/gtest.h>

#include <random>

using namespace zelan;

namespace {
int sign(int v) {
    return (v > 0) - (v < 0);
}
} // namespace

// The keys must order texts exactly as the locale comparison does.
TEST(SortKeys, CollatedAgreesWithLocaleComparison) {
    const std::vector<std::string> texts = {
        "",         "а",       "А",        "б",         "ё",        "е",      "Ёлка",
        "елка",     "Елена",   "abc",      "ABC",       "abd",      "Иванов", "иванов",
        "Иванов И", "Иванова", "Иванов-2", "Иванов 10", "Иванов 9", "12",     "9",
        " пробел",  "«Мир»",   "Мир",      "№5",        "…",        "x…y",    "Ђ",
        "ђ",        "Ґ",       "ґ",        "Ї",         "ї",        "Ў",      "Юрий",
        "юрий",     "Я",       "z",        "Z",         "8-900",    "8900",   "-",
    };
    std::vector<std::string_view> views(texts.begin(), texts.end());
    const SortKeys keys = SortKeys::Collated(views);
    ASSERT_EQ(keys.size(), texts.size());
    for (std::size_t a = 0; a < texts.size(); ++a)
        for (std::size_t b = 0; b < texts.size(); ++b)
            EXPECT_EQ(sign(keys.compare(a, b)), sign(localeCompare(texts[a], texts[b])))
                << "'" << texts[a] << "' vs '" << texts[b] << "'";
}

// `count` texts of two random parts and a number below `numbers`: enough for the keys
// to be made on several threads; random pairs of them must compare as the locale does.
void expectRandomTextsCollateAsTheLocale(const std::vector<const char*>& parts, int count,
                                         unsigned numbers, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(std::string(parts[rng() % parts.size()]) + parts[rng() % parts.size()] +
                        std::to_string(rng() % numbers));
    std::vector<std::string_view> views(texts.begin(), texts.end());
    const SortKeys keys = SortKeys::Collated(views);
    ASSERT_EQ(keys.size(), texts.size());
    for (int i = 0; i < 3000; ++i) {
        const std::size_t a = rng() % texts.size(), b = rng() % texts.size();
        ASSERT_EQ(sign(keys.compare(a, b)), sign(localeCompare(texts[a], texts[b])))
            << "'" << texts[a] << "' vs '" << texts[b] << "'";
    }
}

TEST(SortKeys, CollatedInParallelAgreesToo) {
    expectRandomTextsCollateAsTheLocale(
        {"Иван", "иван", "Пётр", "петр", "Ёж", "еж", "A", "a", " ", "-"}, 30000, 100, 7);
}

// Many items, few texts, some of them outside the character table: the distinct
// texts are numbered on several threads and collated once each.
TEST(SortKeys, RepeatedTextsOutsideTheTableInParallelAgreeToo) {
    expectRandomTextsCollateAsTheLocale({"Цех №", "цех №", "Ёж", "еж", "«", "A", "é", " ", "-", ""},
                                        40000, 20, 9);
}

TEST(SortKeys, OrdinalBytesAndAbsent) {
    const std::string a = "abc", b = "abcdefghij", c = "abcdefghik", d = "b", e;
    const SortKeys keys = SortKeys::Ordinal({&a, &b, &c, &d, &e, nullptr});
    EXPECT_LT(keys.compare(0, 1), 0) << "shorter first";
    EXPECT_LT(keys.compare(1, 2), 0) << "past the first eight bytes";
    EXPECT_GT(keys.compare(3, 2), 0);
    EXPECT_LT(keys.compare(4, 0), 0) << "empty first";
    EXPECT_EQ(keys.compare(1, 1), 0);
    EXPECT_EQ(keys.compare(5, 0), 0) << "absent equals anything";
    EXPECT_EQ(keys.compare(3, 5), 0);
    const std::string hi = "\xD0\xAF", lo = "z";
    const SortKeys bytes = SortKeys::Ordinal({&hi, &lo});
    EXPECT_GT(bytes.compare(0, 1), 0) << "bytes compare unsigned";
}

// Telephone numbers take their own keys, comments repeat a few texts: both must still
// order as the locale comparison does, also when one text of the column is neither.
TEST(SortKeys, DialNumbersAndRepeatedTextsAgreeWithLocaleComparison) {
    const std::string dial = " #()*+,-./0123456789";
    std::mt19937 rng(11);
    struct Case {
        const char* name;
        std::vector<std::string> texts;
    } cases[] = {{"numbers", {}}, {"numbers and a name", {"Иванов", "8 (900)"}}, {"comments", {}}};
    for (int i = 0; i < 400; ++i) {
        std::string t;
        for (std::size_t k = rng() % 12; k > 0; --k)
            t += dial[rng() % dial.size()];
        cases[0].texts.push_back(t);
        cases[1].texts.push_back(t);
        cases[2].texts.push_back(i % 3 ? "отдел " + std::to_string(rng() % 4)
                                       : std::string(i % 2 ? "Отдел 1" : ""));
    }
    for (const Case& c : cases) {
        std::vector<std::string_view> views(c.texts.begin(), c.texts.end());
        const SortKeys keys = SortKeys::Collated(views);
        ASSERT_EQ(keys.size(), c.texts.size());
        for (std::size_t a = 0; a < c.texts.size(); a += 3)
            for (std::size_t b = 0; b < c.texts.size(); b += 2)
                ASSERT_EQ(sign(keys.compare(a, b)), sign(localeCompare(c.texts[a], c.texts[b])))
                    << c.name << ": '" << c.texts[a] << "' vs '" << c.texts[b] << "'";
    }
}
