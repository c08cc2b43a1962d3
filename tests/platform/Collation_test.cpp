/*
 * Checks that localeCompare sorts Russian names alphabetically without regard to case, with ёлкин
 * falling where an е would put it, and that localeCompareCase tells case apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Collation.h"

using namespace zelan;

TEST(Collation, RussianOrderIgnoringCase) {
    std::vector<std::string> names = {"Яковлев", "ёлкин", "Егоров", "абрамов", "Борисов", "Ершов"};
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return localeCompare(a, b) < 0; });
    EXPECT_EQ(names, (std::vector<std::string>{"абрамов", "Борисов", "Егоров", "ёлкин", "Ершов",
                                               "Яковлев"}));
    EXPECT_EQ(localeCompare("ИВАНОВ", "иванов"), 0);
    EXPECT_NE(localeCompareCase("ИВАНОВ", "иванов"), 0);
}
