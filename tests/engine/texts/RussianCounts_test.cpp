/*
 * Tests two Russian text helpers: RussianCount, which puts a number before one of three noun
 * forms, and ByteSizeText, which writes a byte size in Russian units with a decimal comma.
 */
#include "texts/RussianCounts.h"

#include <gtest/gtest.h>

using namespace zelan;

// The form follows the last two digits: 11–14 take the third form (11, 112), otherwise a last
// digit of 1 takes the first (21, 121), 2–4 take the second (22, 1002), and everything else takes
// the third (5, 276).
TEST(RussianCounts, TheNounFollowsTheNumber) {
    const struct {
        std::uint64_t n;
        const char* text;
    } cases[] = {{0, "0 байт"},     {1, "1 байт"},     {2, "2 байта"},      {4, "4 байта"},
                 {5, "5 байт"},     {11, "11 байт"},   {12, "12 байт"},     {14, "14 байт"},
                 {21, "21 байт"},   {22, "22 байта"},  {111, "111 байт"},   {112, "112 байт"},
                 {121, "121 байт"}, {276, "276 байт"}, {1002, "1002 байта"}};
    for (const auto& c : cases)
        EXPECT_EQ(RussianCount(c.n, "байт", "байта", "байт"), c.text) << c.n;
    EXPECT_EQ(RussianCount(21, "запись", "записи", "записей"), "21 запись");
    EXPECT_EQ(RussianCount(13, "запись", "записи", "записей"), "13 записей");
    EXPECT_EQ(RussianCount(103, "запись", "записи", "записей"), "103 записи");
}

// Sizes below 1024 are written as a count of bytes. Larger sizes get one decimal: 11727/1024 =
// 11.45 gives "11,5 КБ". 1048575 bytes is 1023.999 KB, yet it is shown as "1,0 МБ" rather than
// "1024,0 КБ". ТБ is the largest unit, so 5·2^50 bytes is 5120 TB.
TEST(RussianCounts, SizesUseRussianUnitsAndADecimalComma) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {{0, "0 байт"},
                 {276, "276 байт"},
                 {1023, "1023 байта"},
                 {1024, "1,0 КБ"},
                 {11727, "11,5 КБ"},
                 {1024 * 1024 - 1, "1,0 МБ"},
                 {5000000, "4,8 МБ"},
                 {3ull * 1024 * 1024 * 1024, "3,0 ГБ"},
                 {5ull << 50, "5120,0 ТБ"}};
    for (const auto& c : cases)
        EXPECT_EQ(ByteSizeText(c.bytes), c.text) << c.bytes;
}
