#include "subscribers/PackedDateTime.h"

#include <gtest/gtest.h>

using namespace zelan;

// Every date and time a run or a time window holds comes back field for field, and
// packed times order as the times do.
TEST(PackedDateTime, KeepsEveryFieldAndTheOrder) {
    const DateTime times[] = {
        DateTime{},                              // never called
        DateTime{1899, 12, 30, 8, 0, 0, 0},      // a window's start
        DateTime{1899, 12, 30, 23, 59, 59, 999}, // the last moment of a day
        DateTime{2026, 1, 1, 0, 0, 0, 0},        //
        DateTime{2026, 12, 14, 9, 30, 15, 1},    //
        DateTime{2026, 12, 14, 9, 30, 15, 2},    //
        DateTime{2026, 12, 14, 10, 0, 0, 0},     //
        DateTime{9999, 12, 31, 23, 59, 59, 999}, //
    };
    for (const DateTime& a : times) {
        const TPackedDateTime pa(a);
        const DateTime back = pa;
        EXPECT_EQ(back, a) << formatDateTime("dd.mm.yyyy hh:nn:ss.zzz", a);
        for (const DateTime& b : times) {
            const TPackedDateTime pb(b);
            EXPECT_EQ(pa <=> pb, a <=> b);
            EXPECT_EQ(pa <=> b, a <=> b);
            EXPECT_EQ(a <= pb, a <= b);
            EXPECT_EQ(pa == pb, a == b);
        }
    }
}
