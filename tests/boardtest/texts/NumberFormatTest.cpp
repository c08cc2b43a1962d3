/*
 * Checks FormatFloat, which renders a number through a picture pattern. A '0' is a digit always
 * shown and a '#' one shown only when needed. Spaces in the integer part group thousands and
 * vanish with unused digits, while leading spaces and trailing text stay. The decimal point
 * becomes whatever separator SetDecimalSeparator set.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "texts/NumberFormat.h"

using namespace zelan::boardtest;

TEST(NumberFormatTest, Patterns) {
    // Fixes the C library locale so the results do not depend on the machine's settings.
    std::setlocale(LC_ALL, "C");
    struct Case {
        const char* pattern;
        double value;
        const char* text;
    };
    // The cases expect half-way values to round up (2.345 to 2.35, 0.005 to 0.01), and integers
    // longer than the pattern to print in full (12345 with ##0).
    const Case cases[] = {
        {"# ### ### ##0", 1234567, "1 234 567"},
        {"# ### ### ##0", 0, "0"},
        {"# ### ### ##0", 7, "7"},
        {"# ### ### ##0", 1000, "1 000"},
        {"# ### ### ##0", 4294967295.0, "4 294 967 295"},
        {"# ### ### ##0", -2, "-2"},
        {"# ### ### ##0", -1234, "-1 234"},
        {"### ### ### ##0", 3, "3"},
        {"### ### ### ##0", 123456789012.0, "123 456 789 012"},
        {"   ##0.00%", 1.5, "   1.50%"},
        {"   ##0.00%", 0, "   0.00%"},
        {"   ##0.000%", 1.5, "   1.500%"},
        {"   ##0.00%", 100, "   100.00%"},
        {"   ##0.00%", 2.345, "   2.35%"},
        {"0.00", 1.23, "1.23"},
        {"0.00", 0.005, "0.01"},
        {"0.##", 1.5, "1.5"},
        {"0.##", 2, "2"},
        {"##0", 12345, "12345"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.pattern, c.value), c.text) << c.pattern << " " << c.value;
}

TEST(NumberFormatTest, ResendCountWithItsShare) {
    // A count of 3 with 200 packets received, as the statistics window joins them.
    const float share = 3 * 100.0f / 200;
    EXPECT_EQ(FormatFloat("### ### ### ##0", 3) + FormatFloat("   ##0.00%", share), "3   1.50%");
    EXPECT_EQ(FormatFloat("### ### ### ##0", 3) + FormatFloat("   ##0.000%", share), "3   1.500%");
}

TEST(NumberFormatTest, DecimalPointIsTheSystemsSeparator) {
    struct Case {
        const char* pattern;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {"0.0", 0, "0,0"},
        {"0.#0", 5.0196, "5,02"},
        {"   ##0.00%", 1.5, "   1,50%"},
        {"0.00", 1.23, "1,23"},
        {"0.##", 2, "2"},
        {"# ### ### ##0", 1234567, "1 234 567"},
        {"0.0 B", 12.25, "12,3 B"},
    };
    // The separator is global state and is set back to '.' at the end so later tests see points.
    // Group spaces and literal text such as " B" are not affected by it.
    SetDecimalSeparator(",");
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.pattern, c.value), c.text) << c.pattern << " " << c.value;
    SetDecimalSeparator(".");
    EXPECT_EQ(FormatFloat("0.0", 0), "0.0");
}
