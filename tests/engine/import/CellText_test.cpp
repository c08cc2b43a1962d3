/*
 * Checks the text a spreadsheet cell shows, as FormatCellNumber, FormatIsoDate and FormatCellText
 * build it from a value and a number-format code. Each test walks a table of value, format and
 * expected text, and names the failing pair in its message. An optional third argument selects the
 * 1904 date system. Whatever order or month names a workbook's date code uses, the result is
 * always day.month.year, with hours, minutes and seconds added when there is a time.
 */
#include "import/CellText.h"

#include <gtest/gtest.h>

using namespace zelan;

// Worked numbers: 1.25 days is 30 hours, so "[h]:mm" shows 30:00 while "h:mm" wraps past the day
// to 06:00. 0.000694444 is about one minute of a day. Serials 59 and 61 give the days on either
// side of 60, which is left out. A negative serial is no date and stays a plain number. The last
// case keeps only 15 significant digits, so 123456789012345678 ends in 000.
TEST(CellText, NumbersThroughTheirFormats) {
    struct Case {
        double value;
        std::string format;
        std::string shown;
    } cases[] = {
        {1234.5, "", "1234.5"},
        {1234.5, "General", "1234.5"},
        {84951234567, "General", "84951234567"},
        {1234.5, "0.00", "1234.50"},
        {1234.5, "#,##0.00", "1234.50"},
        {1234.5, "0", "1235"},
        {-3.25, "0.0", "-3.3"},
        {0.25, "0%", "25%"},
        {0.5, "0.00%", "50.00%"},
        {7, "000", "007"},
        {1.5, "#.##", "1.5"},
        {1234.5, "@", "1234.5"},
        {1234.5, BuiltInFormatCode(4), "1234.50"},
        {4957654321, R"("8 "000" "000-00-00)", "8 495 765-43-21"},
        {12, R"(0" шт.")", "12 шт."},
        // Dates and times in the program's fixed forms, whatever the workbook's form.
        {46027, "DD.MM.YYYY", "05.01.2026"},
        {46027, "yyyy-mm-dd", "05.01.2026"},
        {46027, BuiltInFormatCode(14), "05.01.2026"},
        {46027, "d mmmm yyyy", "05.01.2026"},
        {46027.75, "yyyy-mm-dd h:mm:ss", "05.01.2026 18:00:00"},
        {0.5, "h:mm", "12:00"},
        {0.3541666666666667, "hh:mm:ss", "08:30:00"},
        {1.25, "[h]:mm", "30:00"},
        {1.25, "h:mm", "06:00"},
        {0.000694444, "mm:ss", "01:00"},
        {1, "dd.mm.yyyy", "01.01.1900"},
        {59, "dd.mm.yyyy", "28.02.1900"},
        {61, "dd.mm.yyyy", "01.03.1900"},
        {-1, "dd.mm.yyyy", "-1"},
        {1e20, "0.00", "100000000000000000000.00"},
        // Rounded on the 15 digits a spreadsheet keeps: these doubles lie just below
        // the halves they were typed as.
        {-79.585, "0.00", "-79.59"},
        {1.005, "0.00", "1.01"},
        {2.675, "0.00", "2.68"},
        {0.125, "0.00", "0.13"},
        {9.995, "0.00", "10.00"},
        {0.0004, "0.000", "0.000"},
        {123456789012345678.0, "0", "123456789012346000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatCellNumber(c.value, c.format), c.shown) << c.value << " " << c.format;
    // The third argument selects the 1904 date system, where serial 0 is already 1 January 1904.
    EXPECT_EQ(FormatCellNumber(0, "dd.mm.yyyy", true), "01.01.1904") << "the 1904 system";
}

// A format splits at semicolons into sections for positive, negative, zero and text. A negative
// section that writes its own sign or brackets is given the absolute value, so -5 under
// "0.00;(0.00)" shows (5.00). An empty section shows nothing. When the second section is a text
// section, as in "0;@", a negative number uses the first section and keeps its minus. The
// condition [<=9999999] sends 1234571 to the first section and 9161234571 to the second.
TEST(CellText, SectionsConditionsAndCurrencies) {
    struct Case {
        double value;
        std::string format;
        std::string shown;
    } cases[] = {
        // Positive; negative (which writes the sign itself); zero; text.
        {5, "0.00;(0.00)", "5.00"},
        {-5, "0.00;(0.00)", "(5.00)"},
        {0, "0.00;(0.00)", "0.00"},
        {-5, "0;-0;\"нет\"", "-5"},
        {0, "0;-0;\"нет\"", "нет"},
        {0, "0;-0;;@", ""},
        {-5, "0;;", ""},
        {-5, "0;@", "-5"},
        {-2, BuiltInFormatCode(37), "(2)"},
        // Conditions choose the section, as for telephone numbers of two lengths.
        {9161234571, "[<=9999999]###-####;(###) ###-####", "(916) 123-4571"},
        {1234571, "[<=9999999]###-####;(###) ###-####", "123-4571"},
        {150, "[Red][>100]\"много\" 0;[Blue][<0]\"минус\" 0;0", "много 150"},
        {-3, "[Red][>100]\"много\" 0;[Blue][<0]\"минус\" 0;0", "минус 3"},
        {50, "[Red][>100]\"много\" 0;[Blue][<0]\"минус\" 0;0", "50"},
        // A currency mark shows its symbol; a locale mark alone shows nothing.
        {1234.5, "#,##0.00\\ [$€-407]", "1234.50 €"},
        {1234.5, "[$$-409]#,##0.00", "$1234.50"},
        {-1234.5, "#,##0.00 [$₽-419];-#,##0.00 [$₽-419]", "-1234.50 ₽"},
        {46027, "[$-419]DD.MM.YYYY", "05.01.2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatCellNumber(c.value, c.format), c.shown) << c.value << " " << c.format;
}

// FormatIsoDate turns an ISO date text, as a date-typed .xlsx cell holds it, into the same fixed
// forms as a serial number. A date format drops the time and a time format drops the date; with no
// format, the time is shown when the text has one. Text that does not parse, and a day that does
// not exist such as 30 February, come back unchanged.
TEST(CellText, IsoDatesAsTheOtherDates) {
    struct Case {
        std::string iso, format, shown;
    } cases[] = {
        {"2021-01-01T10:10:10", "", "01.01.2021 10:10:10"},
        {"2021-01-01T10:10:10.000Z", "General", "01.01.2021 10:10:10"},
        {"2021-01-01", "", "01.01.2021"},
        {"2021-01-01T00:00:00", "yyyy-mm-dd", "01.01.2021"},
        {"2021-01-01T18:30:00", "h:mm", "18:30"},
        {"10:10:10", "", "10:10:10"},
        {"1900-02-28", "", "28.02.1900"},
        {"1900-03-01", "", "01.03.1900"},
        {"not a date", "", "not a date"},
        {"2021-02-30", "", "2021-02-30"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatIsoDate(c.iso, c.format), c.shown) << c.iso << " " << c.format;
    EXPECT_EQ(FormatIsoDate("2021-01-01", "dd.mm.yyyy", true), "01.01.2021") << "the 1904 system";
}

// Worked numbers: "#,##0," divides 1234567 by 1000 to 1234.567 and rounds it to 1235, and two
// trailing commas give 1.234567, shown as 1.2. For 3.14159 with two-place denominators, 14/99 lies
// nearest the fraction 0.14159, and three places reach 16/113. Elapsed [mm] on 3.75 days counts
// 5400 minutes. 0.01 day is 864 seconds, and the decimals after [ss] are dropped.
TEST(CellText, ScalingFractionsElapsedTimeAndTextSections) {
    struct Case {
        double value;
        std::string format;
        std::string shown;
    } cases[] = {
        // A comma after the last digit place divides by a thousand; between places it
        // only groups.
        {1234567, "#,##0,", "1235"},
        {1234567, R"(0.0,,"млн")", "1.2млн"},
        {1234567, "#,##0", "1234567"},
        {-1234567, "0,", "-1235"},
        // Fractions: the closest one whose denominator fits the places, or the fixed one.
        {2.5, "?/?", "5/2"},
        {2.5, "# ?/?", "2 1/2"},
        {0.5, "# ?/?", "1/2"},
        {0.75, "# ?\?/?\?", "3/4"},
        {0.5, BuiltInFormatCode(12), "1/2"},
        {0.75, BuiltInFormatCode(13), "3/4"},
        {3.14159, "# ?\?/?\?", "3 14/99"},
        {3.14159, "# ??\?/??\?", "3 16/113"},
        {-1.25, "# ?/?", "-1 1/4"},
        {2, "# ?/?", "2"},
        {0, "# ?/?", "0"},
        {0.99, "# ?/?", "1"},
        {0.375, "# ?/8", "3/8"},
        {1.3, "0 ?/10", "1 3/10"},
        {0.25, "0 ?/?", "0 1/4"},
        // Elapsed minutes and seconds run on; negative elapsed time keeps its sign.
        {3.75, "[mm]:ss", "5400:00"},
        {0.01, "[ss]", "864"},
        {0.01, "[ss].00", "864"},
        {-1.5, "[h]:mm", "-36:00"},
        {1.25, "[h]:mm:ss", "30:00:00"},
        {0.000694444, "mm:ss", "01:00"},
        {0.5, "ss", "00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatCellNumber(c.value, c.format), c.shown) << c.value << " " << c.format;

    // FormatCellText uses only a text section or a plain "@", so a number format such as "0.00"
    // leaves text as it is. In "0;-0;0;"["@"]" the fourth section applies and @ stands for the
    // text. A backslash writes the next character literally, and "_)" leaves no character behind.
    struct TextCase {
        std::string text, format, shown;
    } texts[] = {
        {"абв", R"("Имя: "@)", "Имя: абв"},
        {"абв", "@", "абв"},
        {"абв", "", "абв"},
        {"абв", "General", "абв"},
        {"абв", "0.00", "абв"},
        {"x", R"(0;-0;0;"["@"]")", "[x]"},
        {"x", R"(0;@" шт.")", "x шт."},
        {"x", R"(\>@_))", ">x"},
    };
    for (const auto& c : texts)
        EXPECT_EQ(FormatCellText(c.text, c.format), c.shown) << c.text << " " << c.format;
}
