#pragma once
// The line-matching units as the units window drives them: the nine line parameters
// (entry, defaults, upper limits, the settings file), the data mode and the recorded
// line, the start and stop of a unit, its line keys and caller-ID requests, and the
// texts the window shows. Headless: the window supplies the hooks and its controls.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SoglProtocol.h"

namespace zelan::boardtest {

struct TSoglParamRow {
    const char* caption;
    const char* stem; // settings key stem, followed by the line number
    std::uint32_t low, high;
    std::uint32_t divisor; // 2: steps of 0.5, 10: steps of 0.1, 1: integer
    std::uint32_t def;
};
extern const TSoglParamRow kSoglParamRows[kSoglParams];

// The display form of a parameter value ("0.0" for the scaled rows, else an integer).
std::string SoglParamText(unsigned param, std::uint32_t value);
// The value the entry dialog opens at: the reported value brought into the entry range.
std::uint32_t SoglEntryInitial(unsigned param, std::uint32_t current);
// The unit block's texts.
std::string SoglVersionText(double version);
std::string SoglProgTypeText(double version, std::uint32_t progType);
std::string SoglSerialText(std::uint32_t serial);
std::string SoglCountText(int lines);
// The sensors of unit 0 (slots 6 and 7 of its levels).
std::string SoglSensor5Text(std::uint32_t level);
std::string SoglSensor12Text(std::uint32_t level);

// Steps run one after another with a wait after each, on a timer: the window thread is
// never blocked and never re-enters its event loop. One sequence at a time.
class TSoglSteps {
public:
    using Schedule = std::function<void(unsigned ms, std::function<void()> next)>;
    struct Step {
        std::function<bool()> action; // false: the rest of its group is skipped
        unsigned waitAfterMs = 0;
        int group = 0;
    };
    // Without a schedule the steps run at once, one after another (tests).
    void SetSchedule(Schedule schedule) { schedule_ = std::move(schedule); }
    // False while another sequence runs.
    bool Run(std::vector<Step> steps, std::function<void()> done = nullptr);
    bool Busy() const { return busy_; }

private:
    void Next();

    Schedule schedule_;
    std::vector<Step> steps_;
    std::size_t pos_ = 0;
    int skipGroup_ = -1;
    bool busy_ = false;
    bool running_ = false; // inside Next (a schedule that calls back at once)
    std::function<void()> done_;
};

class TSoglUnits {
public:
    struct Hooks {
        std::function<bool()> runActive; // the chosen device is open
        std::function<int()> deviceKind; // 0, 1 local kinds, 2 network
        std::function<bool()> network;   // the device window's connection type
        std::function<int(unsigned unit)> lineCount;
        std::function<bool(unsigned group, bool on)> enableNetGroup;
        std::function<bool(unsigned group, bool on)> enableLocalGroup;
        std::function<void(const std::string&)> log;
        std::function<void(unsigned ms)> sleep; // a short wait inside the run's stop
        // The line's polarity check off, its result undecided.
        std::function<void(unsigned unit, unsigned line)> resetPolarity;
        // The window's boxes: the data mode index and the recorded line index.
        std::function<int()> dataModeIndex;
        std::function<int()> recordLineIndex;
        TSoglSteps::Schedule schedule;
    };
    enum class Fill { Default, Reset };

    TSoglUnits(TSoglState& state, TSoglProtocol& protocol, std::atomic<bool>& changeLogOn);
    void SetHooks(Hooks hooks);

    // The chooser's index: 0..17 one line, 18 all lines.
    static constexpr int kAllLines = 18;
    // The unit and line whose value the entry starts from (all lines: unit 0's line 0).
    void ChosenLine(int index, unsigned& unit, unsigned& line) const;
    std::uint32_t EntryValue(unsigned param, int index) const;
    // After the dialog's OK: sends to one line, or, while unit 0 is started, to every line
    // of the started units.
    bool EnterParam(unsigned param, int index, std::uint32_t value);
    bool SendToAllLines(std::uint8_t value, std::uint8_t code);
    void SendAdcDataMode(std::uint32_t mode);
    bool FillParams(Fill fill);
    bool LoadStored(const std::string& iniPath);
    void Store(const std::string& iniPath) const;
    void DataModeChange();
    void RecordLineChange();
    bool Busy() const { return steps_.Busy(); }

    // Units.
    bool Started(unsigned unit) const { return unit < kSoglUnits && s_.SoglStarted[unit]; }
    int LineCount(unsigned unit) const;
    bool CanStart(unsigned unit) const;
    void ClearUnit(unsigned unit);
    // Switches the unit's group on and asks for its parameters; false when the group
    // switch failed (the unit stays stopped).
    bool StartUnit(unsigned unit);
    void StopUnit(unsigned unit);
    void ResetLines(unsigned unit);
    void LineKey(unsigned n, bool on);
    void CallerIdRequest(unsigned n, bool on);

private:
    bool Send(unsigned unit, unsigned line, std::uint8_t value, std::uint8_t code);
    void Log(const std::string& text) const;
    bool GroupSwitch(unsigned unit, bool on);
    // Sends the wanted values of every started unit, a line per step, then the data mode.
    bool SendWanted();

    TSoglState& s_;
    TSoglProtocol& protocol_;
    std::atomic<bool>& changeLogOn_;
    Hooks hooks_;
    TSoglSteps steps_;
    // A line's wanted values were set by the operator (defaults, limits, load or entry).
    bool wantedKnown_[kSoglUnits][kSoglLines] = {};
};

} // namespace zelan::boardtest
