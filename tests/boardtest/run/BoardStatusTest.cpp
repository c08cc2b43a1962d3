/*
 * Checks how ShowBoardStatus turns a device, two boolean arguments and a TBoardFlags into the
 * reset box, the watchdog-reset request and three coloured labels.
 */
#include <gtest/gtest.h>

#include "run/BoardStatus.h"

using namespace zelan::boardtest;

namespace {
// Builds a device of the given kind and version with six channels at position 0, leaving the rest
// at their defaults.
TCurrentDevice Device(int kind, std::uint32_t version) {
    TCurrentDevice d;
    d.kind = kind;
    d.version = version;
    d.channels[0] = 6;
    return d;
}
} // namespace

TEST(ShowBoardStatus, NotApplicableShowsNo) {
    // Kind 2, kind 0 at version 0x1FF and a default device are all not applicable, while kind 0 at
    // 0x200 below is; even with every flag set, each label then reads "Нет" in black.
    const TCurrentDevice cases[] = {Device(2, 0x300), Device(0, 0x1FF), TCurrentDevice{}};
    for (const auto& d : cases) {
        auto v = ShowBoardStatus(d, true, true, TBoardFlags{true, true, true});
        EXPECT_FALSE(v.resetBoxVisible) << "kind " << d.kind << " version " << d.version;
        EXPECT_FALSE(v.sendResetWatchdog);
        for (const auto* l : {&v.wd, &v.wdAlarm, &v.pd}) {
            EXPECT_EQ(l->text, "Нет");
            EXPECT_EQ(l->color, LabelColor::Black);
        }
    }
}

TEST(ShowBoardStatus, BeforeARunShowsQuestionMarks) {
    // A false second argument means no run yet: the reset box is shown, but no reset is requested
    // and all three labels show question marks.
    auto v = ShowBoardStatus(Device(1, 0x200), false, true, {});
    EXPECT_TRUE(v.resetBoxVisible);
    EXPECT_FALSE(v.sendResetWatchdog);
    EXPECT_EQ(v.wd.text, "???");
    EXPECT_EQ(v.pd.text, "???");
    EXPECT_EQ(v.wdAlarm.text, "???");
}

TEST(ShowBoardStatus, DuringARunShowsTheFlags) {
    auto set = ShowBoardStatus(Device(0, 0x200), true, true, TBoardFlags{true, true, true});
    EXPECT_TRUE(set.sendResetWatchdog);
    EXPECT_EQ(set.wdAlarm.text, "Тревога");
    EXPECT_EQ(set.wdAlarm.color, LabelColor::Red);
    EXPECT_EQ(set.wd.text, "Вкл.");
    EXPECT_EQ(set.wd.color, LabelColor::Blue);
    EXPECT_EQ(set.pd.text, "Открыт");
    EXPECT_EQ(set.pd.color, LabelColor::Red);
    // sendResetWatchdog follows the third argument. Both calls are during a run, and only the one
    // passing true asks for a reset.
    auto clear = ShowBoardStatus(Device(0, 0x200), true, false, TBoardFlags{});
    EXPECT_FALSE(clear.sendResetWatchdog);
    EXPECT_EQ(clear.wdAlarm.text, "Норма");
    EXPECT_EQ(clear.wdAlarm.color, LabelColor::Blue);
    EXPECT_EQ(clear.wd.text, "Выкл.");
    EXPECT_EQ(clear.wd.color, LabelColor::Red);
    EXPECT_EQ(clear.pd.text, "Закрыт");
    EXPECT_EQ(clear.pd.color, LabelColor::Blue);
}
