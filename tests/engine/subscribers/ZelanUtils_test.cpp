/*
 * Checks the text helpers for subscriber list entries: zero-based line numbers shown one-based,
 * "H:MM - H:MM" time windows parsed and printed back, a list item flattened into display strings,
 * the keys a phone field accepts, delimiter-split field extraction and cutting text by character
 * count. Most tests walk a table of inputs with expected results and print the input text when a
 * check fails.
 */
#include "subscribers/ZelanUtils.h"

#include <gtest/gtest.h>

using namespace zelan;

TEST(ZelanUtils, LineTexts) {
    struct Case {
        const char* text;
        int line;
    };
    // StrToLine subtracts one from the parsed number, so "3" gives 2 and " 12 " gives 11 with its
    // spaces accepted; empty, non-numeric, zero and negative text all give -1.
    const Case cases[] = {{"3", 2},    {"1", 0},   {"", -1},    {"0", -1},
                          {"abc", -1}, {"-4", -1}, {" 12 ", 11}};
    for (const Case& c : cases)
        EXPECT_EQ(StrToLine(c.text), c.line) << "'" << c.text << "'";
    // LineToStr reverses the conversion, and -1 prints as empty text.
    EXPECT_EQ(LineToStr(-1), "");
    EXPECT_EQ(LineToStr(2), "3");
    EXPECT_EQ(LineToStr(0), "1");
}

TEST(ZelanUtils, ParseTimeWindow) {
    struct Case {
        const char* text;
        bool active;
        int fromH, fromM, toH, toM;
    };
    // "22:00 - 06:00" stays active with From later than To, so a window may cross midnight; with
    // three times only the first two are taken, while a missing end, hour 25 or minute 60 leaves
    // the window inactive.
    const Case cases[] = {
        {"8:00 - 17:30", true, 8, 0, 17, 30},
        {"08:05-9:07", true, 8, 5, 9, 7},
        {"22:00 - 06:00", true, 22, 0, 6, 0},
        {"8:00 - 9:00 - 10:00", true, 8, 0, 9, 0},
        {"", false, 0, 0, 0, 0},
        {"8:00", false, 0, 0, 0, 0},
        {"abc - 9:00", false, 0, 0, 0, 0},
        {"8:00 - ", false, 0, 0, 0, 0},
        {"25:00 - 9:00", false, 0, 0, 0, 0},
        {"8:60 - 9:00", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const TTimeWindow w = ParseTimeWindow(c.text);
        EXPECT_EQ(w.Active, c.active) << "'" << c.text << "'";
        // Times are compared only for active windows, because the tables give no times for
        // inactive ones.
        if (c.active) {
            EXPECT_EQ(w.From.get().hour, c.fromH) << c.text;
            EXPECT_EQ(w.From.get().minute, c.fromM) << c.text;
            EXPECT_EQ(w.To.get().hour, c.toH) << c.text;
            EXPECT_EQ(w.To.get().minute, c.toM) << c.text;
        }
    }
}

TEST(ZelanUtils, TimeWindowText) {
    // Printing drops the hour's leading zero and pads minutes to two digits, so "8:5 - 9:07" comes
    // back as "8:05 - 9:07".
    EXPECT_EQ(TimeWindowToStr(ParseTimeWindow("08:00 - 17:30")), "8:00 - 17:30");
    EXPECT_EQ(TimeWindowToStr(ParseTimeWindow("8:5 - 9:07")), "8:05 - 9:07");
    EXPECT_EQ(TimeWindowToStr(TTimeWindow{}), "");
    // Clearing Active makes the window print as empty even though its times were parsed.
    TTimeWindow inactive = ParseTimeWindow("8:00 - 9:00");
    inactive.Active = false;
    EXPECT_EQ(TimeWindowToStr(inactive), "");
}

TEST(ZelanUtils, ItemToStrings) {
    TUserListItem item;
    item.ID = 12;
    item.FIO = "Петров";
    item.TLF = "8-123";
    item.TimeWindow = ParseTimeWindow("9:00 - 18:00");
    item.Line = 1;
    item.Comment = "c";
    item.ConfirmType = 3;
    item.Extra = {"x", "y"};
    EXPECT_EQ(ItemToStrings(item),
              (std::vector<std::string>{"12", "Петров", "8-123", "9:00 - 18:00", "2", "c", "3", "x",
                                        "y"}));
    TUserListItem blank;
    // A default item gives exactly seven strings, since its empty Extra adds none.
    EXPECT_EQ(ItemToStrings(blank), (std::vector<std::string>{"0", "", "", "", "", "", "0"}));
}

TEST(ZelanUtils, PhoneKeys) {
    // Digits, comma, dash, both cases of 'w' and the control codes 0, 8, 13, 21, 23 and 31 are
    // accepted; 22, letters, '#', '+', space, '.' and 127 are rejected.
    for (char32_t k : {U'0', U'5', U'9', U',', U'-', U'w', U'W', char32_t(8), char32_t(13),
                       char32_t(0), char32_t(21), char32_t(23), char32_t(31)})
        EXPECT_TRUE(IsPhoneKey(k)) << static_cast<int>(k);
    for (char32_t k : {char32_t(22), U'a', U'#', U'+', U' ', U'ц', U'.', char32_t(127)})
        EXPECT_FALSE(IsPhoneKey(k)) << static_cast<int>(k);
    EXPECT_EQ(PhoneKeysHint(), "\"0\"-\"9\", \"-\", \",\", \"w\"");
}

TEST(ZelanUtils, GetField) {
    struct Case {
        const char* delimiter;
        const char* text;
        int n;
        bool found;
        const char* field;
    };
    // GetField splits on the whole delimiter string and counts fields from zero; with "--" in
    // "a--b---c" the first match wins, so field 2 is "-c". Empty fields at the edges of "-x-"
    // count as found.
    const Case cases[] = {
        {"-", "a-b-c", 0, true, "a"},
        {"-", "a-b-c", 2, true, "c"},
        {"-", "a-b-c", 3, false, "keep"},
        {"-", "abc", 0, false, "keep"},
        {"-", "", 0, false, "keep"},
        {"", "a-b", 0, false, "keep"},
        {"--", "a--b---c", 1, true, "b"},
        {"--", "a--b---c", 2, true, "-c"},
        {"-", "-x-", 0, true, ""},
        {"-", "-x-", 2, true, ""},
        {" - ", "8:00 - 9:00", 1, true, "9:00"},
    };
    for (const Case& c : cases) {
        // Presetting the output shows that a failed lookup leaves it untouched.
        std::string field = "keep";
        EXPECT_EQ(GetField(c.delimiter, c.text, c.n, field), c.found)
            << "'" << c.text << "' field " << c.n;
        EXPECT_EQ(field, c.field) << "'" << c.text << "' field " << c.n;
    }
}

TEST(ZelanUtils, CutChars) {
    // Cutting counts characters rather than bytes, so a Cyrillic name keeps three whole letters; a
    // limit beyond the length returns the text unchanged.
    EXPECT_EQ(CutChars("Иванов", 3), "Ива");
    EXPECT_EQ(CutChars("abc", 5), "abc");
    EXPECT_EQ(CutChars("", 2), "");
}
