/*
 * Checks the DateTime helpers: pattern formatting, serial day numbers, date and time parsing,
 * half-to-even rounding and the replaceable clock. Patterns use d, m, y, h, n, s and z letters in
 * either case, and quoted text is copied without its quotes. The serial day count is checked in
 * both directions, and fromSerial must give back the exact fields. The clock test installs a
 * ManualClock through setClock and must put the system clock back before the manual one goes out
 * of scope.
 */
#include <gtest/gtest.h>

#include "DateTime.h"

using namespace zelan;

TEST(DateTime, FixedFormats) {
    const DateTime t{2026, 3, 7, 9, 5, 4, 12};
    struct Case {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"dd.mm.yyyy", "07.03.2026"},
        {"hh:nn:ss", "09:05:04"},
        {"yyyymmdd_hhnnss_zzz", "20260307_090504_012"},
        {"d.m.yy h:n:s", "7.3.26 9:5:4"},
        {"yyyy-mm-dd \"at\" hh", "2026-03-07 at 09"},
        {"DD.MM.YYYY", "07.03.2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDateTime(c.pattern, t), c.expected) << c.pattern;
    EXPECT_EQ(formatDate(t), "07.03.2026");
    EXPECT_EQ(formatTime(t), "09:05:04");
    EXPECT_EQ(formatStamp(t), "20260307_090504_012");
}

// Day 0 is 1899-12-30, so 1900-01-01 is 2. The fraction is the time of day: 12:00 adds 0.5 and
// 06:00 adds 0.25.
TEST(DateTime, SerialDaysSince1899) {
    struct Case {
        DateTime t;
        double serial;
    } cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
        {{2000, 1, 1, 12, 0, 0, 0}, 36526.5},
        {{2026, 12, 13, 6, 0, 0, 0}, 46369.25},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(c.t.toSerial(), c.serial);
        EXPECT_EQ(DateTime::fromSerial(c.serial), c.t);
    }
    // The last millisecond of a leap day must survive a serial round trip. One more millisecond
    // rolls over to March 1.
    const DateTime t{2024, 2, 29, 23, 59, 59, 999};
    EXPECT_EQ(DateTime::fromSerial(t.toSerial()), t);
    EXPECT_EQ(t.addMsecs(1), (DateTime{2024, 3, 1, 0, 0, 0, 0}));
    EXPECT_EQ((DateTime{2026, 12, 13}).dayOfWeek(), 1); // a Sunday
}

TEST(DateTime, Parsing) {
    DateTime t;
    EXPECT_TRUE(parseDate("13.12.2026", t));
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.day, 13);
    // A day the month lacks is refused, and so is a text with no year.
    EXPECT_FALSE(parseDate("31.02.2026", t));
    EXPECT_FALSE(parseDate("1.2", t));
    EXPECT_TRUE(parseTime("08:30", t));
    EXPECT_EQ(t.hour, 8);
    EXPECT_EQ(t.minute, 30);
    EXPECT_TRUE(parseTime("23:59:58", t));
    EXPECT_EQ(t.second, 58);
    // Hour 24 is out of range.
    EXPECT_FALSE(parseTime("24:00", t));
    EXPECT_FALSE(parseTime("ab:cd", t));
}

// Exact halves go to the even neighbour: 2.5 gives 2, 1.5 gives 2 and -1.5 gives -2. Other values
// round to the nearest integer.
TEST(DateTime, RoundHalfToEven) {
    struct Case {
        double v;
        long long r;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4, 2}, {2.6, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(roundHalfEven(c.v), c.r) << c.v;
}

TEST(DateTime, InjectableClock) {
    // Starting at 23:59:59.500 and advancing 600 ms crosses midnight to 00:00:00.100 on the next
    // day. The monotonic count shows only the 600 ms advance.
    ManualClock manual({2026, 1, 1, 23, 59, 59, 500});
    setClock(&manual);
    manual.advance(600);
    EXPECT_EQ(zelan::clock().now(), (DateTime{2026, 1, 2, 0, 0, 0, 100}));
    EXPECT_EQ(zelan::clock().monotonicMs(), 600);
    // Passing nullptr returns to the system clock, which the year check then reads.
    setClock(nullptr);
    EXPECT_GT(zelan::clock().now().year, 2020);
}
