/*
 * Tests how a line's settings become the nine text cells of one grid row and back, the check on a
 * prefix cell, the clamping of signal values, and the step that applies edited rows. LineGridRow
 * renders a TLineSettings as cells. ParseLineGridRow reads the cells back, falling back to the
 * settings passed in for cells it cannot read. The apply tests share a fixture that starts the
 * simulated driver with two channels and polls until it reports initialised. It then builds
 * TZELLines from that state and opens an empty settings file in a temporary folder, so
 * ApplyLineEdits can write to the line objects, the store and the driver together.
 */
#include "run/LineGrid.h"
#include "run/ZELLines.h"
#include "settings/Settings.h"
#include "sim_control.h"
#include "texts/LanguageTexts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace zelan;

// Round trip: the row is parsed against default settings, so equality with s shows that every
// field set here is carried by the text of its cell.
TEST(LineGrid, RowTextsAndBack) {
    const LanguageTexts t;
    TLineSettings s;
    s.Enabled = 0;
    s.DialMode = 1;
    s.Prefix2 = 8;
    s.Prefix3Wait = 0;
    const auto cells = LineGridRow(s, t);
    ASSERT_EQ(cells.size(), 9u);
    EXPECT_EQ(cells[0], "Не использовать");
    EXPECT_EQ(cells[1], "Тоновый");
    EXPECT_EQ(cells[2], "Не ждать");
    // Prefix 1 keeps its default, and no prefix shows as an empty cell.
    EXPECT_EQ(cells[3], "");
    EXPECT_EQ(cells[4], "Ждать");
    EXPECT_EQ(cells[5], "8");
    EXPECT_EQ(cells[8], "Не ждать");
    EXPECT_EQ(ParseLineGridRow(cells, TLineSettings{}, t), s);
}

// A cell whose text is not a valid value leaves the old value in place. An empty prefix cell is
// itself a value: no prefix, stored as -1.
TEST(LineGrid, CellsThatAreNoValueKeepTheOldOne) {
    const LanguageTexts t;
    TLineSettings old;
    old.Prefix1 = 9;
    old.Prefix2 = 5;
    old.Prefix3 = 7;
    old.DialMode = 0;
    auto cells = LineGridRow(old, t);
    cells[1] = "Какой-то"; // dial mode: not one of its two texts
    cells[3] = "";         // prefix 1 cleared: no prefix
    cells[5] = "12a";      // prefix 2: no number
    cells[7] = "123456";   // prefix 3: more than five digits
    const TLineSettings s = ParseLineGridRow(cells, old, t);
    // The text matches neither dial-mode label, so the old 0 is kept.
    EXPECT_EQ(s.DialMode, 0);
    EXPECT_EQ(s.Prefix1, -1);
    EXPECT_EQ(s.Prefix2, 5);
    EXPECT_EQ(s.Prefix3, 7);
}

// A cell of blanks counts as empty. One to five plain digits form a number, and a lone "0" is
// allowed. A value of two or more digits that starts with zero is LeadingZero. Six digits are too
// long, and a sign, a letter or a non-ASCII digit makes it NotDigits.
TEST(LineGrid, PrefixCellsThatCanBeStored) {
    const struct {
        const char* cell;
        TPrefixCell result;
    } cases[] = {
        {"", TPrefixCell::Empty},         {"  ", TPrefixCell::Empty},
        {"0", TPrefixCell::Number},       {"9", TPrefixCell::Number},
        {"12", TPrefixCell::Number},      {"99999", TPrefixCell::Number},
        {"09", TPrefixCell::LeadingZero}, {"00", TPrefixCell::LeadingZero},
        {"123456", TPrefixCell::TooLong}, {"1a", TPrefixCell::NotDigits},
        {"-1", TPrefixCell::NotDigits},   {"\xD9\xA3", TPrefixCell::NotDigits}, // Arabic 3
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckPrefixCell(c.cell), c.result) << '"' << c.cell << '"';
}

// Each of the eight values is moved to the nearer end of its own range: the first 0 rises to 1,
// 100 falls to 60, 5 rises to 10, 11 falls to 10 and the last 7 falls to 6. The defaults given by
// SignalParamsOf already lie inside every range, so clamping leaves them unchanged.
TEST(LineGrid, SignalValuesStayInTheirRanges) {
    const TSignalParams p = ClampSignalParams({0, 100, 5, 11, 0, 61, 0, 7});
    EXPECT_EQ(p, (TSignalParams{1, 60, 10, 10, 1, 60, 1, 6}));
    EXPECT_EQ(SignalParamsOf(TLineSettings{}), (TSignalParams{5, 3, 30, 3, 30, 5, 3, 1}));
    EXPECT_EQ(ClampSignalParams(TSignalParams{5, 3, 30, 3, 30, 5, 3, 1}),
              (TSignalParams{5, 3, 30, 3, 30, 5, 3, 1}));
}

namespace {

class LineApplyTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<TSettings> settings;
    TZELLines lines;

    void SetUp() override {
        const std::string folder = dir.path().toStdString();
        const std::string sim = folder + "/sim.ini";
        std::ofstream(sim) << "[Simulator]\nInitMs=0\nStartMs=0\n[Board1]\nChannels=2\n";
        ASSERT_EQ(zelanSimUseFile(sim.c_str()), 0);
        ASSERT_EQ(InitDll(folder.c_str()), 0);
        TProgrammState ps{};
        // Initialisation finishes asynchronously. The loop polls every 10 ms for at most 200
        // tries, about two seconds, before the assert gives up.
        for (int i = 0; i < 200 && ps.State != ZELAN_PS_INITIALISED; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            GetProgrammState(&ps);
        }
        ASSERT_EQ(ps.State, ZELAN_PS_INITIALISED);
        lines.Create(ps);
        settings = std::make_unique<TSettings>(folder + "/ZELAN.ini");
    }
    void TearDown() override {
        ShutdownDll();
        zelanSimUseFile(nullptr);
    }
    // Builds one edit per line that repeats the line's current settings and signal values, so
    // ApplyLineEdits sees nothing changed. gridShown tells it whether the grid page was on screen.
    std::vector<TLineEdit> unchanged(bool gridShown) const {
        std::vector<TLineEdit> edits;
        for (int i = 0; i < lines.GetCount(); ++i) {
            TLineEdit e;
            e.GridShown = gridShown;
            e.Grid = lines.GetItem(i)->Settings();
            e.Signal = SignalParamsOf(e.Grid);
            e.LineType = e.Grid.LineType;
            edits.push_back(e);
        }
        return edits;
    }
    // A key counts as written when reading it with a sentinel default returns anything other than
    // the sentinel.
    bool has(TSettingsID id, int index) const {
        return settings->ReadIndexedValue(id, index, std::string("<none>")) != "<none>";
    }
};

} // namespace

// With the grid hidden, only the line type is stored. Once the grid was shown, its fields are
// written as well, for example prefix 1 as -1 and enabled as 1, but the signal values are still
// not written because they did not change.
TEST_F(LineApplyTest, UnchangedLinesWriteOnlyTheLineTypeUnlessTheGridWasShown) {
    ASSERT_EQ(ApplyLineEdits(lines, *settings, unchanged(false), false), TLineApplyResult::Applied);
    EXPECT_TRUE(has(SID_LINE_TYPE, 1));
    EXPECT_FALSE(has(SID_LINE_ENABLED, 0));
    EXPECT_FALSE(has(SID_SIGNAL_KPW_WAIT, 0));
    ASSERT_EQ(ApplyLineEdits(lines, *settings, unchanged(true), false), TLineApplyResult::Applied);
    EXPECT_EQ(settings->ReadIndexedValue(SID_LINE_PREFIX1, 1, 0), -1);
    EXPECT_EQ(settings->ReadIndexedValue(SID_LINE_ENABLED, 0, 0), 1);
    EXPECT_FALSE(has(SID_SIGNAL_KPW_WAIT, 0));
}

TEST_F(LineApplyTest, ChangesReachTheLineTheStoreAndTheDriver) {
    auto edits = unchanged(true);
    edits[1].Grid.Enabled = 0;
    edits[1].Grid.Prefix1 = 9;
    edits[1].Signal = {7, 4, 40, 2, 20, 6, 2, 3};
    edits[1].LineType = 1;
    ASSERT_EQ(ApplyLineEdits(lines, *settings, edits, false), TLineApplyResult::Applied);
    const TLineSettings s = lines.GetItem(1)->Settings();
    EXPECT_EQ(s.Enabled, 0);
    EXPECT_EQ(s.Prefix1, 9);
    // The eight signal values are split: the first seven become TimeParams and the eighth, 3,
    // becomes DtmfLevel.
    EXPECT_EQ(s.TimeParams, (std::array<std::int32_t, 7>{7, 4, 40, 2, 20, 6, 2}));
    EXPECT_EQ(s.DtmfLevel, 3);
    EXPECT_EQ(s.LineType, 1);
    EXPECT_EQ(settings->ReadIndexedValue(SID_LINE_PREFIX1, 1, 0), 9);
    EXPECT_EQ(settings->ReadIndexedValue(SID_SIGNAL_KPW_WAIT, 1, 0), 40);
    EXPECT_EQ(settings->ReadIndexedValue(SID_SIGNAL_DTMF_AMPLITUDE, 1, 0), 3);
    EXPECT_FALSE(has(SID_SIGNAL_KPW_WAIT, 0)) << "line 1 unchanged";
    ZelanSimLineInfo info{};
    ASSERT_EQ(zelanSimGetLineInfo(0, 1, &info), 0);
    EXPECT_EQ(info.TimeParams[2], 40);
    EXPECT_EQ(info.DtmfLevel, 3);
    EXPECT_EQ(info.LineType, 1);
}

TEST_F(LineApplyTest, NothingIsAppliedWhileANotificationRuns) {
    auto edits = unchanged(true);
    edits[0].Grid.Enabled = 0;
    edits[0].Signal[0] = 9;
    EXPECT_EQ(ApplyLineEdits(lines, *settings, edits, true), TLineApplyResult::RefusedWhileRunning);
    EXPECT_EQ(lines.GetItem(0)->Settings(), TLineSettings{});
    EXPECT_FALSE(has(SID_LINE_ENABLED, 0));
    EXPECT_FALSE(has(SID_LINE_TYPE, 0));
}
