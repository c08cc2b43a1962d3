/*
 * Converts a line's settings to the advanced settings grid's cell texts and reads edited cells
 * back, keeping the old value for any cell it cannot read. ApplyLineEdits pairs each line with its
 * edit by index. It copies shown grid values and changed, clamped signal values into a copy of the
 * line's settings and writes them to the settings store under that index. It sends signal values
 * and the line type to the driver, then stores the settings back on the line object.
 */
#include "LineGrid.h"

#include "Cp1251.h"
#include "ZELLines.h"
#include "settings/Settings.h"
#include "subscribers/ZelanUtils.h"
#include "texts/LanguageTexts.h"
#include "zelan.h"

#include <algorithm>
#include <charconv>

namespace zelan {

namespace {

// A negative prefix, such as -1 for "no prefix", shows as an empty cell.
std::string prefixText(std::int32_t prefix) {
    return prefix < 0 ? std::string() : std::to_string(prefix);
}

// -1 for an empty cell; the old value for text that is no prefix.
std::int32_t parsePrefix(const std::string& cell, std::int32_t old) {
    const std::string t = Trim(cell);
    if (t.empty())
        return -1;
    int v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars must use up the whole trimmed text, so "12a" or "+5" keep the old value, and
    // "123456" fails the length test. Unlike CheckPrefixCell, a leading zero is accepted here:
    // "09" reads as 9.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || v < 0 || t.size() > 5)
        return old;
    return v;
}

std::int32_t parseChoice(const std::array<std::string, 2>& texts, const std::string& cell,
                         std::int32_t old) {
    // Exact comparison with no trimming: "Use " with a trailing space matches neither text and
    // keeps the old value.
    for (int v = 0; v < 2; ++v)
        if (cell == texts[static_cast<std::size_t>(v)])
            return v;
    return old;
}

} // namespace

TPrefixCell CheckPrefixCell(const std::string& cell) {
    const std::string t = Trim(cell);
    if (t.empty())
        return TPrefixCell::Empty;
    // Only ASCII digits pass, so a sign or inner space gives NotDigits before length is checked.
    // "123456" gives TooLong, and a lone "0" is a Number.
    if (!std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return TPrefixCell::NotDigits;
    if (t.size() > static_cast<std::size_t>(kPrefixMaxDigits))
        return TPrefixCell::TooLong;
    if (t.size() > 1 && t[0] == '0')
        return TPrefixCell::LeadingZero;
    return TPrefixCell::Number;
}

bool IsPrefixColumn(int column) {
    // Prefixes 1 to 3 sit in columns 4, 6 and 8, each followed by its wait column 5, 7 or 9.
    return column == 4 || column == 6 || column == 8;
}

std::array<std::string, 2> LineGridChoices(int column, const LanguageTexts& t) {
    const auto& z = t.zelan;
    switch (column) {
    case 1:
        // Index equals value, so value 0 shows the negated text and value 1 the plain one.
        return {negated(t, z.textUse), z.textUse};
    case 2:
        return {t.advancedParam.textPulse, t.advancedParam.textTone};
    case 3:
    case 5:
    case 7:
    case 9:
        return {negated(t, t.advancedParam.textWait), t.advancedParam.textWait};
    default:
        return {};
    }
}

std::vector<std::string> LineGridRow(const TLineSettings& s, const LanguageTexts& t) {
    auto choice = [&](int column, std::int32_t v) {
        const auto c = LineGridChoices(column, t);
        // A stored value other than 0 or 1 shows as an empty cell rather than as a choice text.
        return v == 0 || v == 1 ? c[static_cast<std::size_t>(v)] : std::string();
    };
    return {choice(1, s.Enabled),     choice(2, s.DialMode),    choice(3, s.WaitDialTone),
            prefixText(s.Prefix1),    choice(5, s.Prefix1Wait), prefixText(s.Prefix2),
            choice(7, s.Prefix2Wait), prefixText(s.Prefix3),    choice(9, s.Prefix3Wait)};
}

TLineSettings ParseLineGridRow(const std::vector<std::string>& cells, const TLineSettings& old,
                               const LanguageTexts& t) {
    TLineSettings s = old;
    auto cell = [&](int column) {
        const auto i = static_cast<std::size_t>(column - 1);
        return i < cells.size() ? cells[i] : std::string("\x01"); // a missing cell keeps
    };
    s.Enabled = parseChoice(LineGridChoices(1, t), cell(1), old.Enabled);
    s.DialMode = parseChoice(LineGridChoices(2, t), cell(2), old.DialMode);
    s.WaitDialTone = parseChoice(LineGridChoices(3, t), cell(3), old.WaitDialTone);
    // A missing prefix cell is tested by count, so it keeps the old prefix whatever Trim does with
    // the placeholder.
    s.Prefix1 = cells.size() >= 4 ? parsePrefix(cell(4), old.Prefix1) : old.Prefix1;
    s.Prefix1Wait = parseChoice(LineGridChoices(5, t), cell(5), old.Prefix1Wait);
    s.Prefix2 = cells.size() >= 6 ? parsePrefix(cell(6), old.Prefix2) : old.Prefix2;
    s.Prefix2Wait = parseChoice(LineGridChoices(7, t), cell(7), old.Prefix2Wait);
    s.Prefix3 = cells.size() >= 8 ? parsePrefix(cell(8), old.Prefix3) : old.Prefix3;
    s.Prefix3Wait = parseChoice(LineGridChoices(9, t), cell(9), old.Prefix3Wait);
    return s;
}

TSignalParams SignalParamsOf(const TLineSettings& s) {
    TSignalParams p{};
    // The time parameters fill the leading entries and index 7 takes the DTMF level, matching
    // kSignalRanges' order.
    std::copy(s.TimeParams.begin(), s.TimeParams.end(), p.begin());
    p[7] = s.DtmfLevel;
    return p;
}

TSignalParams ClampSignalParams(TSignalParams p) {
    // For example, a DTMF level of 9 becomes 6, and a first time parameter of 0 becomes 1.
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = std::clamp(p[i], kSignalRanges[i].Min, kSignalRanges[i].Max);
    return p;
}

TLineApplyResult ApplyLineEdits(TZELLines& lines, TSettings& settings,
                                const std::vector<TLineEdit>& edits, bool notificationRunning) {
    // Refused before any line is touched, so no partial edit is left.
    if (notificationRunning)
        return TLineApplyResult::RefusedWhileRunning;
    static constexpr TSettingsID kSignalKeys[8] = {
        SID_SIGNAL_DIAL_TONE_PAUSE, SID_SIGNAL_REDIAL_PAUSE,  SID_SIGNAL_KPW_WAIT,
        SID_SIGNAL_BUSY_TIME,       SID_SIGNAL_NO_TONE_TIME,  SID_SIGNAL_CONFIRM_PAUSE,
        SID_SIGNAL_MESSAGES_COUNT,  SID_SIGNAL_DTMF_AMPLITUDE};
    // Line i takes edits[i]; lines without an edit, and edits without a line, are skipped.
    const int n = std::min(lines.GetCount(), static_cast<int>(edits.size()));
    for (int i = 0; i < n; ++i) {
        TZELANLine* line = lines.GetItem(i);
        const TLineEdit& e = edits[static_cast<std::size_t>(i)];
        TLineSettings s = line->Settings();
        // With the page hidden, the grid fields keep what line->Settings() returned.
        if (e.GridShown) {
            s.Enabled = e.Grid.Enabled;
            s.DialMode = e.Grid.DialMode;
            s.WaitDialTone = e.Grid.WaitDialTone;
            s.Prefix1 = e.Grid.Prefix1;
            s.Prefix1Wait = e.Grid.Prefix1Wait;
            s.Prefix2 = e.Grid.Prefix2;
            s.Prefix2Wait = e.Grid.Prefix2Wait;
            s.Prefix3 = e.Grid.Prefix3;
            s.Prefix3Wait = e.Grid.Prefix3Wait;
            const std::pair<TSettingsID, std::int32_t> grid[] = {
                {SID_LINE_ENABLED, s.Enabled},
                {SID_DIAL_MODE, s.DialMode},
                {SID_WAIT_DIAL_TONE, s.WaitDialTone},
                {SID_LINE_PREFIX1, s.Prefix1},
                {SID_LINE_PREFIX1_WAIT_DIAL_TONE, s.Prefix1Wait},
                {SID_LINE_PREFIX2, s.Prefix2},
                {SID_LINE_PREFIX2_WAIT_DIAL_TONE, s.Prefix2Wait},
                {SID_LINE_PREFIX3, s.Prefix3},
                {SID_LINE_PREFIX3_WAIT_DIAL_TONE, s.Prefix3Wait}};
            // Every grid key is written for this line's index, changed or not.
            for (const auto& [key, value] : grid)
                settings.WriteIndexedValue(key, i, value);
        }
        const TSignalParams signal = ClampSignalParams(e.Signal);
        // Compared after clamping and only against the time parameters and DTMF level, which the
        // grid copy above leaves alone. One differing value writes all eight to the store and both
        // to the driver.
        if (signal != SignalParamsOf(s)) {
            std::copy(signal.begin(), signal.begin() + 7, s.TimeParams.begin());
            s.DtmfLevel = signal[7];
            for (std::size_t k = 0; k < 8; ++k)
                settings.WriteIndexedValue(kSignalKeys[k], i, signal[k]);
            SetTimeParam(line->Board, line->Channel, s.TimeParams.data());
            SetDtmfLevel(line->Board, line->Channel, s.DtmfLevel);
        }
        // The line type goes to the driver and the store on every apply, even when unchanged.
        s.LineType = e.LineType;
        setLineType(line->Board, line->Channel, s.LineType);
        settings.WriteIndexedValue(SID_LINE_TYPE, i, s.LineType);
        line->SetSettings(s);
    }
    return TLineApplyResult::Applied;
}

} // namespace zelan
