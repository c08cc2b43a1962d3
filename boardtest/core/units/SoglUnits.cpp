/*
 * Drives the line-matching units through TSoglProtocol and the shared TSoglState. It sends
 * parameters to one line or to every line, fills defaults or upper limits, loads and stores the
 * settings file, and sets the ADC data mode and the recorded line. It also covers the start, stop
 * and line commands of each unit. Sends that span many lines go through TSoglSteps, which runs
 * step actions in order and, when a schedule hook is set, waits on that timer between steps
 * instead of blocking. Set the hooks before use: a missing hook reads as false or zero.
 */
#include "SoglUnits.h"

#include <algorithm>

#include "IniFile.h"
#include "device/BoardGlobals.h"
#include "texts/Lng.h"
#include "texts/NumberFormat.h"

namespace zelan::boardtest {

// One row per parameter, in parameter-index order. FillParams takes def or high from here,
// LoadStored takes def for a missing key, and SoglEntryInitial keeps the entry inside low..high.
const TSoglParamRow kSoglParamRows[kSoglParams] = {
    {"Порог обрыва", "FailLevel_", 0, 255, 2, 4},
    {"Макс порог актив.", "OnMaxLevel_", 0, 255, 2, 36},
    {"Мин порог актив.", "OnMinLevel_", 0, 254, 2, 5},
    {"Порог вызова", "RingLevel_", 0, 255, 2, 140},
    {"Макс. пауза", "RingPause_", 0, 200, 10, 50},
    {"Длит. запр.", "ReqLen_", 50, 250, 1, 100},
    {"Колич. запр.", "ReqNum_", 0, 10, 1, 1},
    {"Пауза. перед", "PauseBefore_", 1, 250, 1, 20},
    {"Пауза. между", "PauseBetween_", 1, 250, 1, 50},
};

std::string SoglParamText(unsigned param, std::uint32_t value) {
    // The index is taken modulo kSoglParams, so an index out of range still reads a row instead of
    // running past the table.
    const std::uint32_t divisor = kSoglParamRows[param % kSoglParams].divisor;
    if (divisor == 1)
        return std::to_string(value);
    // Divisor 2 scales by 0.5 and any other divisor by 0.1. For example, a value of 7 shows 3.5 on
    // a divisor-2 row and 0.7 on a divisor-10 row.
    return FormatFloat("0.0", value * (divisor == 2 ? 0.5 : 0.1));
}

// Only the rows whose range is narrower than 0..255 are changed. For example, ReqLen 30 opens at
// 50, RingPause 220 opens at 200, and ReqNum 12 opens at 10.
std::uint32_t SoglEntryInitial(unsigned param, std::uint32_t v) {
    switch (param) {
    case kActMinLev:
        // Only 255 exceeds this row's high of 254, so a single comparison covers it.
        return v >= 255 ? 254 : v;
    case kRingPause:
        return std::min<std::uint32_t>(v, 200);
    case kReqLen:
        return std::clamp<std::uint32_t>(v, 50, 250);
    case kReqNum:
        return std::min<std::uint32_t>(v, 10);
    case kPauseBefore:
    case kPauseBetween:
        return std::clamp<std::uint32_t>(v, 1, 250);
    default:
        return v;
    }
}

std::string SoglVersionText(double version) {
    // A version of zero means none has been read; ClearUnit and StopUnit set it back to 0.0.
    return version == 0.0 ? "?.??" : FormatFloat("0.#0", version);
}

// The 1e-9 margin lets a version stored just under 1.06 still count as new. From 1.06 on, a
// nonzero progType picks the capt_Test text and zero picks capt_Work.
std::string SoglProgTypeText(double version, std::uint32_t progType) {
    // Older programs do not say which kind they are.
    if (version < 1.06 - 1e-9)
        return "???";
    return progType != 0 ? Tr("capt_Test", "Тест") : Tr("capt_Work", "work");
}

std::string SoglSerialText(std::uint32_t serial) {
    // A zero serial means none has been read.
    return serial == 0 ? "???" : FormatFloat("00#", serial);
}

std::string SoglCountText(int lines) {
    return lines == 0 ? "?" : std::to_string(lines);
}

std::string SoglSensor5Text(std::uint32_t level) {
    // Scales the 8-bit level linearly. A level of 255 gives 10 and 51 gives 2; in Sensor12Text
    // below, 71 gives 4 and 142 gives 8.
    return FormatFloat("0.#0", level * 10.0 / 255.0);
}

std::string SoglSensor12Text(std::uint32_t level) {
    return FormatFloat("0.#0", level * 4.0 / 71.0);
}

// ---- steps ----

bool TSoglSteps::Run(std::vector<Step> steps, std::function<void()> done) {
    // Only one sequence runs at a time. A Run while busy drops its steps and its done callback
    // unread.
    if (busy_)
        return false;
    busy_ = true;
    steps_ = std::move(steps);
    pos_ = 0;
    // -1 matches no group, since the callers use groups 0 and up.
    skipGroup_ = -1;
    done_ = std::move(done);
    // Runs steps until the first that asks for a wait. Without a schedule the whole list runs
    // here, and done fires before Run returns.
    Next();
    return true;
}

void TSoglSteps::Next() {
    // A Next reached from inside a step's action returns at once. running_ is cleared before the
    // continuation is handed to the schedule, so a schedule that calls back at once still runs the
    // remaining steps.
    if (running_)
        return;
    running_ = true;
    while (pos_ < steps_.size()) {
        // pos_ advances before the action runs, so a step never runs twice.
        Step& step = steps_[pos_++];
        if (step.group == skipGroup_)
            continue;
        // After a failure, every later step of the same group is skipped. All steps in
        // SendToAllLines share group 0, so one failure there skips everything after it.
        if (!step.action())
            skipGroup_ = step.group;
        // A wait follows only a step that ran, asked for one and has steps after it. For example,
        // SendToAllLines waits 200 ms after each unit step, but none after the last step.
        if (schedule_ && step.waitAfterMs > 0 && pos_ < steps_.size()) {
            running_ = false;
            schedule_(step.waitAfterMs, [this] { Next(); });
            return;
        }
    }
    // The state is cleared before done runs, so done may start a new Run. done_ is moved out so
    // that it fires once.
    running_ = false;
    busy_ = false;
    steps_.clear();
    if (auto done = std::move(done_))
        done();
}

// ---- units ----

TSoglUnits::TSoglUnits(TSoglState& state, TSoglProtocol& protocol, std::atomic<bool>& changeLogOn)
    : s_(state), protocol_(protocol), changeLogOn_(changeLogOn) {}

void TSoglUnits::SetHooks(Hooks hooks) {
    hooks_ = std::move(hooks);
    // The step runner keeps its own copy of the schedule, so the schedule changes only here.
    steps_.SetSchedule(hooks_.schedule);
}

void TSoglUnits::Log(const std::string& text) const {
    if (hooks_.log)
        hooks_.log(text);
}

bool TSoglUnits::Send(unsigned unit, unsigned line, std::uint8_t value, std::uint8_t code) {
    return protocol_.SendSoglCommand(unit, line, value, code);
}

int TSoglUnits::LineCount(unsigned unit) const {
    // Zero for a unit out of range or when no lineCount hook is set, which also makes CanStart
    // false.
    return unit < kSoglUnits && hooks_.lineCount ? hooks_.lineCount(unit) : 0;
}

void TSoglUnits::ChosenLine(int index, unsigned& unit, unsigned& line) const {
    // All lines: the entry starts from unit 0's line 0.
    const bool one = index >= 0 && index < kAllLines;
    unit = one ? static_cast<unsigned>(index) / kSoglLines : 0;
    line = one ? static_cast<unsigned>(index) % kSoglLines : 0;
}

std::uint32_t TSoglUnits::EntryValue(unsigned param, int index) const {
    unsigned u = 0, l = 0;
    ChosenLine(index, u, l);
    // The chosen line's current value, brought into the entry range.
    return SoglEntryInitial(param, s_.SoglCurParams[u][l][param % kSoglParams]);
}

bool TSoglUnits::EnterParam(unsigned param, int index, std::uint32_t value) {
    if (param >= kSoglParams)
        return false;
    // Values above 255 become 255 before they are narrowed to the unit's 8 bits.
    const auto v = static_cast<std::uint8_t>(std::min<std::uint32_t>(value, 255));
    const std::uint8_t code = kSoglWriteCode[param];
    unsigned u = 0, l = 0;
    ChosenLine(index, u, l);
    // All lines go out only while unit 0 is started, as one line goes only to its own.
    if (!Started(u))
        return false;
    // Goes through the step runner, so the result is false while another sequence runs.
    if (index == kAllLines)
        return SendToAllLines(v, code);
    // An unchanged value on one line is not resent and counts as sent.
    if (s_.SoglCurParams[u][l][param] == v)
        return true;
    return Send(u, l, v, code);
}

// Stops the ADC data flow, then sends to each started unit's lines with 200 ms between units, then
// restores the mode from the window's box.
bool TSoglUnits::SendToAllLines(std::uint8_t value, std::uint8_t code) {
    std::vector<TSoglSteps::Step> steps;
    steps.push_back({[this] {
                         SendAdcDataMode(0);
                         return true;
                     },
                     200});
    for (unsigned u = 0; u < kSoglUnits; ++u) {
        steps.push_back({[this, u, value, code] {
                             // A stopped unit counts as done, not as failed, so later units still
                             // get the value.
                             if (!Started(u))
                                 return true;
                             for (unsigned l = 0; l < kSoglLines; ++l) {
                                 if (!Send(u, l, value, code))
                                     return false;
                             }
                             return true;
                         },
                         200});
    }
    // A failure above skips this too: the data flow stays off until chosen again.
    steps.push_back({[this] {
                         // A negative box index, meaning no selection, counts as mode 0.
                         SendAdcDataMode(static_cast<std::uint32_t>(
                             std::max(0, hooks_.dataModeIndex ? hooks_.dataModeIndex() : 0)));
                         return true;
                     },
                     0});
    return steps_.Run(std::move(steps));
}

void TSoglUnits::SendAdcDataMode(std::uint32_t mode) {
    // The mode is recorded before the runActive check, so the state keeps it even when nothing is
    // sent.
    s_.SoglDataMode = mode;
    if (!(hooks_.runActive && hooks_.runActive()))
        return;
    // Lines form the outer loop, so each line number goes to all started units before the next
    // line.
    for (unsigned l = 0; l < kSoglLines; ++l) {
        for (unsigned u = 0; u < kSoglUnits; ++u) {
            if (!Started(u))
                continue;
            // The first failed send ends the whole pass, and the lines after it keep their level
            // and measurement.
            if (!Send(u, l, static_cast<std::uint8_t>(mode), kSoglDataModeCode))
                return;
            // Mode 0 clears both level and measurement, mode 1 only the measurement, and higher
            // modes neither.
            if (mode == 0)
                s_.SoglLevel[u][l] = 0;
            if (mode <= 1)
                s_.SoglMeasurement[u][l] = 0;
        }
    }
}

bool TSoglUnits::SendWanted() {
    std::vector<TSoglSteps::Step> steps;
    steps.push_back({[this] {
                         SendAdcDataMode(0);
                         return true;
                     },
                     0, 0});
    // Each unit's lines form group u+1, while the first and last steps are group 0. A wait is
    // fixed when the list is built: a unit stopped at that moment gets no waits, and its steps
    // still check Started when they run.
    for (unsigned u = 0; u < kSoglUnits; ++u) {
        // A failure ends this unit's lines; the next unit goes on.
        for (unsigned l = 0; l < kSoglLines; ++l)
            steps.push_back({[this, u, l] { return !Started(u) || protocol_.SendLineParams(u, l); },
                             Started(u) ? 100u : 0u, static_cast<int>(u) + 1});
    }
    steps.push_back({[this] {
                         // Restores the box's mode and logs it; in mode 0 it also reapplies the
                         // recorded line.
                         DataModeChange();
                         return true;
                     },
                     0, 0});
    return steps_.Run(std::move(steps));
}

bool TSoglUnits::FillParams(Fill fill) {
    // Checked before the wanted values are overwritten, so a refused fill leaves them as they
    // were.
    if (Busy())
        return false;
    for (unsigned u = 0; u < kSoglUnits; ++u) {
        for (unsigned l = 0; l < kSoglLines; ++l) {
            for (unsigned p = 0; p < kSoglParams; ++p) {
                const TSoglParamRow& row = kSoglParamRows[p];
                // Default takes each row's def, and Reset takes its high.
                s_.SoglSetParams[u][l][p] = fill == Fill::Default ? row.def : row.high;
            }
            // Lets Store fall back to these wanted values for lines the unit has not reported.
            wantedKnown_[u][l] = true;
        }
    }
    return SendWanted();
}

bool TSoglUnits::LoadStored(const std::string& iniPath) {
    if (Busy())
        return false;
    const IniFile ini(iniPath);
    for (unsigned u = 0; u < kSoglUnits; ++u) {
        const std::string section = "Sogl_" + std::to_string(u);
        for (unsigned l = 0; l < kSoglLines; ++l) {
            for (unsigned p = 0; p < kSoglParams; ++p) {
                const TSoglParamRow& row = kSoglParamRows[p];
                // Keys are the row's stem plus the line number, in section Sogl_<unit>. A missing
                // key gives the row's default.
                const int v = ini.readInteger(section, row.stem + std::to_string(l),
                                              static_cast<int>(row.def));
                // The unit takes 8 bits: a stored value outside them is clamped.
                s_.SoglSetParams[u][l][p] = static_cast<std::uint32_t>(std::clamp(v, 0, 255));
            }
            wantedKnown_[u][l] = true;
        }
    }
    return SendWanted();
}

void TSoglUnits::Store(const std::string& iniPath) const {
    IniFile ini(iniPath);
    for (unsigned u = 0; u < kSoglUnits; ++u) {
        const std::string section = "Sogl_" + std::to_string(u);
        for (unsigned l = 0; l < kSoglLines; ++l) {
            // One bit per parameter: bit p set means the unit reported parameter p.
            const std::uint32_t reported = s_.SoglReported[u][l];
            for (unsigned p = 0; p < kSoglParams; ++p) {
                // What the unit reported; before any report, the value it was set to; a
                // line never reported nor set keeps its stored value.
                std::uint32_t v = 0;
                // For example, reported 0b101 takes parameters 0 and 2 from the current values and
                // the others from the wanted values, when those are known.
                if (reported & (1u << p))
                    v = s_.SoglCurParams[u][l][p];
                else if (wantedKnown_[u][l])
                    v = s_.SoglSetParams[u][l][p];
                else
                    continue;
                const std::string key = kSoglParamRows[p].stem + std::to_string(l);
                // Every write rewrites the file: an unchanged value is left as it is.
                if (!ini.valueExists(section, key) ||
                    ini.readInteger(section, key, -1) != static_cast<int>(v))
                    ini.writeInteger(section, key, static_cast<int>(v));
            }
        }
    }
}

void TSoglUnits::DataModeChange() {
    // A negative index counts as mode 0.
    const int index = std::max(0, hooks_.dataModeIndex ? hooks_.dataModeIndex() : 0);
    SendAdcDataMode(static_cast<std::uint32_t>(index));
    // Only mode 0 hands over to the recorded line. With changeLogOn_ off the log is silent, but
    // the sends still go out.
    if (index == 0) {
        if (changeLogOn_)
            Log(Tr("l3_capt_ADCDataRecivDisable", "Прием данных от АЦП выключен"));
        RecordLineChange();
    } else if (changeLogOn_) {
        Log(index == 1 ? Tr("l3_capt_ADCDataRecivEnableWork",
                            "Прием данных от АЦП включен - рабочий режим")
                       : Tr("l3_capt_ADCDataRecivEnableDebug",
                            "Прием данных от АЦП включен - отладочный режим"));
    }
}

void TSoglUnits::RecordLineChange() {
    // Index 0 means no line, and 1..18 choose line index-1. For example, 18 gives n = 17, which is
    // unit 17 / kSoglLines.
    const int index =
        std::clamp(hooks_.recordLineIndex ? hooks_.recordLineIndex() : 0, 0, kAllLines);
    s_.SoglRecordLine = static_cast<std::uint32_t>(index);
    const bool active = hooks_.runActive && hooks_.runActive();
    if (active && changeLogOn_) {
        Log(index == 0
                ? Tr("l3_capt_ADCRecEnable", "Запись АЦП выключена")
                : Tr("l3_capt_ADCRecChannel", "Запись АЦП канал ") + std::to_string(index - 1));
    }
    if (hooks_.dataModeIndex && hooks_.dataModeIndex() > 0)
        return; // every line of the started units already sends
    // Every line is stopped first, then only the chosen line is set to mode 1.
    SendAdcDataMode(0);
    if (index == 0)
        return;
    const unsigned n = static_cast<unsigned>(index - 1);
    // Without an open device nothing is sent, yet SoglDataMode is still set to 1.
    if (active)
        Send(n / kSoglLines, n % kSoglLines, 1, kSoglDataModeCode);
    s_.SoglDataMode = 1;
}

bool TSoglUnits::CanStart(unsigned unit) const {
    // Needs a line count and an open device; a missing runActive hook counts as closed.
    return LineCount(unit) != 0 && hooks_.runActive && hooks_.runActive();
}

void TSoglUnits::ClearUnit(unsigned unit) {
    if (unit >= kSoglUnits)
        return;
    s_.SoglVersion[unit] = 0.0;
    const std::string no = Tr("capt_No", "Нет");
    for (unsigned l = 0; l < kSoglLines; ++l) {
        for (unsigned p = 0; p < kSoglParams; ++p)
            s_.SoglCurParams[unit][l][p] = 0;
        s_.SoglReported[unit][l] = 0;
        s_.SoglLineState[unit][l] = 0;
        s_.SoglReply20[unit][l] = 0;
        // Set to 2, unlike the other fields, which are cleared to 0.
        s_.SoglPolarityReply[unit][l] = 2;
        {
            // The dial digits have their own lock, held only for this one assignment.
            std::lock_guard lock(SoglDialDigitsLock);
            SoglDialDigits[unit][l] = no;
        }
        if (hooks_.resetPolarity)
            hooks_.resetPolarity(unit, l);
    }
    // Levels span kSoglReplyLines slots rather than kSoglLines.
    for (unsigned slot = 0; slot < kSoglReplyLines; ++slot)
        s_.SoglLevel[unit][slot] = 0;
}

bool TSoglUnits::GroupSwitch(unsigned unit, bool on) {
    // Unit u uses group 2u+1, so unit 0 uses group 1 and unit 2 uses group 5. A missing switch
    // hook counts as a failure.
    const unsigned group = 2 * unit + 1;
    if (hooks_.network && hooks_.network())
        return hooks_.enableNetGroup && hooks_.enableNetGroup(group, on);
    return hooks_.enableLocalGroup && hooks_.enableLocalGroup(group, on);
}

bool TSoglUnits::StartUnit(unsigned unit) {
    if (unit >= kSoglUnits)
        return false;
    Log("Start sogl_" + std::to_string(unit));
    if (!GroupSwitch(unit, true))
        return false;
    // Only a successful group switch marks the unit started.
    s_.SoglStarted[unit] = true;
    protocol_.RequestSoglParams(unit);
    ResetLines(unit);
    return true;
}

void TSoglUnits::StopUnit(unsigned unit) {
    // Does nothing for a unit that is not started.
    if (!Started(unit))
        return;
    Log("Stop Sogl_" + std::to_string(unit));
    // Lines are reset while the group is still on, then the code waits 20 ms when a sleep hook is
    // set. The group switch result is ignored, and the unit counts as stopped either way.
    ResetLines(unit);
    if (hooks_.sleep)
        hooks_.sleep(20);
    GroupSwitch(unit, false);
    s_.SoglStarted[unit] = false;
    s_.SoglVersion[unit] = 0.0;
    s_.SoglSerial[unit] = 0;
}

void TSoglUnits::ResetLines(unsigned unit) {
    // Sends one value to each line of the unit, stopping at the first failed line.
    auto all = [&](std::uint8_t value, std::uint8_t code) {
        for (unsigned l = 0; l < kSoglLines; ++l) {
            if (!Send(unit, l, value, code))
                return false;
        }
        return true;
    };
    // If this first pass fails, the passes below are skipped.
    if (!all(0, kSoglLineControl))
        return;
    const int kind = hooks_.deviceKind ? hooks_.deviceKind() : 0;
    // Kind 1 sends line-control values 4 and then 5, the second only if the first pass succeeded.
    // Other kinds, when not on the network, send the dial-digit command instead.
    if (kind == 1) {
        if (all(4, kSoglLineControl))
            all(5, kSoglLineControl);
    } else if (!(hooks_.network && hooks_.network())) {
        all(0, kSoglDialDigit);
    }
}

void TSoglUnits::LineKey(unsigned n, bool on) {
    const unsigned u = n / kSoglLines;
    // n is a line index from 0 to 17. An index out of range or a stopped unit is ignored, and the
    // send result is not used.
    if (n < kAllLines && Started(u))
        Send(u, n % kSoglLines, on ? 1 : 0, kSoglLineControl);
}

void TSoglUnits::CallerIdRequest(unsigned n, bool on) {
    const unsigned u = n / kSoglLines;
    if (n >= kAllLines || !Started(u))
        return;
    // The device kind picks both the command code and the on and off values.
    if (hooks_.deviceKind && hooks_.deviceKind() == 1)
        Send(u, n % kSoglLines, on ? 6 : 5, kSoglLineControl);
    else
        Send(u, n % kSoglLines, on ? 1 : 0, kSoglDialDigit);
}

} // namespace zelan::boardtest
