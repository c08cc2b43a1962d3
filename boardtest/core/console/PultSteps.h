#pragma once
// What the console's jobs are given (the console, the units' tables, the windows' and
// the board's parts as hooks) and the steps every job is built of: a voltage set and
// waited for, the good readings of lines counted until enough or a time-out, the lines
// the operator chose, and the message lines.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PultConsole.h"
#include "PultReadings.h"
#include "PultScheduler.h"
#include "PultTask.h"
#include "run/BoardRun.h"

namespace zelan::boardtest {

struct TPultEnv {
    TPultConsole* console = nullptr;
    TSoglState* sogl = nullptr;
    TSoglProtocol* protocol = nullptr;
    TFrameParser* parser = nullptr;
    std::function<std::uint64_t()> nowMs;
    std::function<void(const std::string&)> log;
    std::function<bool()> stopFlag; // the run's stop flag
    std::function<void()> setStop;
    std::function<bool(std::uint32_t)> setDac; // the console's DAC, from the receive thread
    // The windows: both windows' controls, the units window's preparation, its
    // polarity and request boxes, the ADC window's defaults and highest gain.
    std::function<void(bool)> enableControls;
    std::function<void()> prepareUnits;
    // The units' change log (off around every test) and the data mode chosen in the
    // units window, sent to every started unit.
    std::function<void(bool)> changeLog;
    std::function<void()> sendDataMode;
    std::function<void(bool)> checkPolar;
    std::function<void(unsigned line, bool on)> request;
    std::function<void()> adcDefaults;
    std::function<void()> adcHighestGain;
    std::function<void()> netFrequency0;
    // The console window's choices.
    std::function<bool(unsigned unit)> unitSelected;
    std::function<bool(unsigned line)> channelSelected;
    // The board: lines per unit, a unit present, device type (0 local, 1 network) and
    // the chosen board's kind.
    std::function<int(unsigned unit)> lineCount;
    std::function<bool(unsigned unit)> unitPresent;
    std::function<int()> deviceType;
    std::function<int()> boardKind;
    std::string tableFolder;  // where the ".tbl" files go
    std::string settingsPath; // the stored state (section "Pult")
};

class TPultSteps {
public:
    using Wait = TPultScheduler::Wait;

    TPultSteps(const TPultEnv& env, TPultReadings& readings, TPultScheduler& sched)
        : env_(env), readings_(readings), sched_(sched) {}

    const TPultEnv& Env() const { return env_; }
    TPultConsole& Console() const { return *env_.console; }
    TPultScheduler& Scheduler() const { return sched_; }

    void Log(const std::string& text) const;
    // The polarity word of the messages, quotation marks included.
    static const char* PolarityWord(int plus);
    bool UnitSelected(unsigned unit) const;
    int Lines(unsigned unit) const;         // 0 to 6
    std::vector<unsigned> Selected() const; // u * 6 + l of every ticked unit's lines
    // A message for each of `lines` with fewer than `n` good readings.
    void LogFailing(const std::vector<unsigned>& lines, std::uint32_t n,
                    const std::function<std::string(unsigned)>& text) const;

    // Sets `volts` and waits up to 3 s until the console holds it; a time-out is logged
    // and stops the run.
    TPultTask SetVoltageAndWait(float volts);
    // Test `test` until every one of `lines` has `n` good readings in a row, or `ms` pass.
    TPultTask WaitCounters(int test, std::uint64_t ms, std::uint32_t n, std::vector<unsigned> lines,
                           Wait* outcome);

private:
    const TPultEnv& env_;
    TPultReadings& readings_;
    TPultScheduler& sched_;
};

} // namespace zelan::boardtest
