/*
 * Checks turning a board information record into display strings: raw readings scaled to
 * two-decimal volts, version numbers joined with a dot, and per-adapter text filled only for units
 * within the reported count. Codes without a table entry are shown as their number.
 */
#include "texts/BoardInfoText.h"

#include <gtest/gtest.h>

using namespace zelan;

TEST(BoardInfoTextTest, VoltagesWithTwoDecimals) {
    struct Case {
        int raw;
        const char* v5;
        const char* v12;
    } cases[] = {{128, "5.02", "7.21"}, {213, "8.35", "12.00"}, {0, "0.00", "0.00"}};
    for (auto& c : cases) {
        EXPECT_EQ(Volts5(c.raw), c.v5) << c.raw;
        EXPECT_EQ(Volts12(c.raw), c.v12) << c.raw;
    }
}

TEST(BoardInfoTextTest, OnlyExistingUnitsAreFilled) {
    TBoardInfo b{};
    b.VersionMajor = 2;
    b.VersionMinor = 3;
    b.ChannelCount = 8;
    b.AdapterCount = 1;
    b.Adapters[0] = {1, 4, 128, 213, 5, 1, 100234};
    // Adapter 1 holds data but lies beyond AdapterCount 1, so it must still be reported absent.
    b.Adapters[1] = {2, 5, 1, 1, 1, 1, 7};
    TBoardInfoText t = BoardInfoText(b);
    EXPECT_EQ(t.version, "2.3");
    EXPECT_EQ(t.channels, "8");
    EXPECT_EQ(t.units, "1");
    EXPECT_TRUE(t.unit[0].present);
    EXPECT_EQ(t.unit[0].version, "1.5");
    EXPECT_EQ(t.unit[0].serial, "100234");
    EXPECT_EQ(t.unit[0].adc, "Найдено");
    EXPECT_EQ(t.unit[0].command, "Acknowledge_Timeout");
    EXPECT_EQ(t.unit[0].v5, "5.02");
    EXPECT_EQ(t.unit[0].v12, "12.00");
    // Absent units show "-" in their text fields.
    for (int k = 1; k < 3; ++k) {
        EXPECT_FALSE(t.unit[k].present) << k;
        EXPECT_EQ(t.unit[k].serial, "-") << k;
        EXPECT_EQ(t.unit[k].v5, "-") << k;
    }
}

TEST(BoardInfoTextTest, CodesOutsideTheTablesShowTheirNumber) {
    TBoardInfo b{};
    b.AdapterCount = 5; // more than the record holds
    b.Adapters[0].InitState = 7;
    b.Adapters[0].CommandResult = -1;
    // With AdapterCount above the record's capacity, the listed units are still reported present.
    TBoardInfoText t = BoardInfoText(b);
    // InitState 7 and CommandResult -1 have no names in the tables, so their numbers are printed.
    EXPECT_EQ(t.unit[0].adc, "7");
    EXPECT_EQ(t.unit[0].command, "-1");
    EXPECT_TRUE(t.unit[2].present);
}
