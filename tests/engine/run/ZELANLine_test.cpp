/*
 * Checks how a line turns a subscriber's number into a dial string, how the line table is laid out
 * over boards and channels, and how a line reports to its row view and stores its settings. Dial
 * strings go through FilterNumber, then BuildDialString; lines report to a recording view that
 * logs each call in order, and every test detaches the view with SetView(nullptr) before the view
 * goes out of scope.
 */
#include "run/ZELANLine.h"
#include "run/ZELLines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "settings/Settings.h"

using namespace zelan;

// The cases fix the rules: a leading w when WaitDialTone is set, Prefix1 by default, "#0" for no
// prefix, "#2" and "#3" for Prefix2 and Prefix3 with a w after the prefix when its Wait flag is 1,
// and a negative prefix for none. For example "123-45" filters to "12345" and becomes "w" + "9w" +
// "12345". A one-digit number and an unknown marker such as "#5" get no prefix.
TEST(DialString, Cases) {
    const struct {
        const char* number;
        TLineSettings s;
        const char* dial;
    } cases[] = {
        {"123-45", {.WaitDialTone = 1, .Prefix1 = 9, .Prefix1Wait = 1}, "w9w12345"},
        {"#0123", {.Prefix1 = 9}, "123"},
        {"#2123", {.Prefix2 = 8, .Prefix2Wait = 0}, "8123"},
        {"#2123", {.Prefix2 = 8, .Prefix2Wait = 1}, "8w123"},
        {"#2123", {.Prefix2 = -1}, "123"},
        {"#3555", {.Prefix3 = 7, .Prefix3Wait = 0}, "7555"},
        {"#5123", {.Prefix1 = 9}, "#5123"},
        {"#0#2123", {.Prefix2 = 8, .Prefix2Wait = 0}, "8123"},
        {"5", {.WaitDialTone = 1, .Prefix1 = 9}, "w5"},
        {"5", {.Prefix1 = 9}, "5"},
        {"", {.WaitDialTone = 1}, "w"},
        {"12,3w4", {.Prefix1 = -1}, "12,3w4"},
        {"8 (495) 123-45-67", {.Prefix1 = 0, .Prefix1Wait = 0}, "084951234567"},
        {"12W3", {}, "123"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildDialString(FilterNumber(c.number), c.s), c.dial) << "number " << c.number;
    }
}

TEST(DialString, FilterKeepsOnlyDialCharacters) {
    // Digits, '#', ',' and lowercase 'w' stay; '+', spaces, brackets, '*', uppercase 'W', '-' and
    // Cyrillic letters go.
    EXPECT_EQ(FilterNumber("+7 (495) 12#3,w*W-абв"), "749512#3,w");
}

// Lines are numbered board by board: with 3 and 2 channels, index 2 is board 0 channel 2 and index
// 3 is board 1 channel 0; indexes outside 0..4 give null.
TEST(ZELLines, OneLinePerChannelInBoardOrder) {
    TProgrammState ps{};
    ps.BoardCount = 2;
    ps.Boards[0].ChannelCount = 3;
    ps.Boards[1].ChannelCount = 2;
    TZELLines lines(ps);
    ASSERT_EQ(lines.GetCount(), 5);
    EXPECT_EQ(lines.GetItem(2)->Board, 0);
    EXPECT_EQ(lines.GetItem(2)->Channel, 2);
    EXPECT_EQ(lines.GetItem(3)->Board, 1);
    EXPECT_EQ(lines.GetItem(3)->Channel, 0);
    EXPECT_EQ(lines.GetItem(5), nullptr);
    EXPECT_EQ(lines.GetItem(-1), nullptr);
    EXPECT_EQ(lines.GetItem(4)->State.load(), 0);
    EXPECT_FALSE(lines.GetItem(4)->Assigned.load());
    EXPECT_EQ(lines.GetItem(4)->Subscriber(), nullptr);
}

// The expected counts allow at most 12 channels a board and 36 lines in all: 1 board of 13 gives
// 12, 5 boards of 40 give 36, and a negative or zero count gives no lines.
TEST(ZELLines, CountsBeyondTheDriverBufferAreClamped) {
    const struct {
        int boards, channels, expected;
    } cases[] = {
        {5, 40, 36}, {3, 12, 36}, {1, 13, 12}, {-1, 5, 0}, {2, -3, 0}, {0, 12, 0},
    };
    for (const auto& c : cases) {
        TProgrammState ps{};
        ps.BoardCount = c.boards;
        for (auto& b : ps.Boards) {
            b.ChannelCount = c.channels;
        }
        EXPECT_EQ(TZELLines(ps).GetCount(), c.expected) << c.boards << " boards of " << c.channels;
    }
}

namespace {

struct RecordingView : TLineRowView {
    std::vector<std::string> calls;
    void ShowState(const TLineStateLook& look) override { calls.push_back("state " + look.Text); }
    void ShowNumber(const std::string& s) override { calls.push_back("number " + s); }
    void ShowName(const std::string& s) override { calls.push_back("name " + s); }
    void SetCallControlsVisible(bool v) override { calls.push_back(v ? "shown" : "hidden"); }
};

} // namespace

TEST(ZELANLine, ShowStateOfAFreeLineThatIsNotSeized) {
    TZELANLine line(0, 0);
    RecordingView view;
    line.SetView(&view);
    line.State = 0;
    auto look = line.ShowState();
    ASSERT_TRUE(look.has_value());
    EXPECT_EQ(look->Background, kRgbGrey);
    EXPECT_EQ(view.calls, std::vector<std::string>{"state отключена"});
    // 99 is no known state code, so ShowState returns nothing and the view is not called.
    line.State = 99;
    EXPECT_FALSE(line.ShowState().has_value());
    EXPECT_EQ(view.calls.size(), 1u) << "an unknown code leaves the row";
    line.SetView(nullptr);
}

TEST(ZELANLine, AssignAndReleaseShowAndHideTheCallControls) {
    TZELANLine line(0, 1);
    RecordingView view;
    line.SetView(&view);
    line.Assign();
    EXPECT_TRUE(line.Assigned.load());
    line.Release();
    EXPECT_FALSE(line.Assigned.load());
    EXPECT_EQ(view.calls, (std::vector<std::string>{"shown", "hidden"}));
    line.SetView(nullptr);
}

TEST(ZELANLine, DialShowsTheCallAndMarksTheSubscriber) {
    TZELANLine line(0, 0);
    RecordingView view;
    line.SetView(&view);
    // With no subscriber Dial returns an empty string and calls no view method, which is why only
    // two calls are recorded below.
    EXPECT_EQ(line.Dial(), "") << "no subscriber, no call";
    TLineSettings s;
    s.WaitDialTone = 1;
    s.Prefix1 = 9;
    line.SetSettings(s);
    auto sub = std::make_shared<TUserListItem>();
    sub->FIO = "Иванов";
    sub->TLF = "123-45";
    line.SetSubscriber(sub);
    EXPECT_EQ(line.Dial(), "w9w12345");
    EXPECT_EQ(sub->InCall, 1);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"number w9w12345", "name Иванов"}));
    // DialStringFor gives the same string that Dial used.
    EXPECT_EQ(line.DialStringFor(*sub), "w9w12345");
    line.SetView(nullptr);
}

TEST(ZELANLine, SettingsFromTheStoreWithDefaults) {
    char tmpl[] = "/tmp/zelan_line_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string ini = std::string(tmpl) + "/ZELAN.ini";
    std::ofstream(ini) << "[ID_SETTINGS]\nSID_LINE_PREFIX2_1=8\nSID_SIGNAL_KPW_WAIT_1=45\n"
                          "SID_DIAL_MODE_0=0\n";
    TSettings settings(ini);
    TZELANLine line0(0, 0), line1(0, 1);
    line0.LoadSettings(settings, 0);
    line1.LoadSettings(settings, 1);
    const TLineSettings defaults;
    TLineSettings expected0 = defaults;
    expected0.DialMode = 0;
    EXPECT_EQ(line0.Settings(), expected0);
    TLineSettings expected1 = defaults;
    expected1.Prefix2 = 8;
    expected1.TimeParams[2] = 45;
    EXPECT_EQ(line1.Settings(), expected1);
    EXPECT_EQ(defaults.TimeParams[6], TimeParamDefaults[6]);
    EXPECT_EQ(defaults.DtmfLevel, TimeParamDefaults[7]);

    TLineSettings changed = expected1;
    changed.LineType = 1;
    changed.Prefix3 = 5;
    line1.SetSettings(changed);
    // Reading the file back through a fresh TSettings shows the changed fields reached the file,
    // not just the line.
    EXPECT_TRUE(line1.SaveSettings(settings, 1));
    TZELANLine back(0, 1);
    back.LoadSettings(TSettings(ini), 1);
    EXPECT_EQ(back.Settings(), changed);
    std::filesystem::remove_all(tmpl);
}
