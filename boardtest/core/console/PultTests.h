#pragma once
// The console's jobs: its automatic tests of the line-matching units, the optocoupler
// calibration, and the console window's own waits (a voltage set and established, the
// stored state restored). Each job is a coroutine run by the scheduler on the window's
// timer; the reading rules it waits on run on the receive thread (TPultReadings), and
// the calibration's result goes into a unit's table file (TPultTable).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PultConsole.h"
#include "PultReadings.h"
#include "PultScheduler.h"
#include "PultTable.h"
#include "PultTask.h"
#include "run/BoardRun.h"

namespace zelan::boardtest {

class TPultTests {
public:
    enum class Job {
        SrcState,     // 0 V, plus, every key off
        Set4,         // 4 V
        Set90,        // 90 V
        RestoreState, // the stored state
        TestSrcState,
        Utechki,
        Porogi,
        Kalibr,
        AllTestTech,
        ResultKalibr,
        CheckPolar,
        AdcNoise,
        AonReq,
        AllTestWork,
    };
    using Wait = TPultScheduler::Wait;

    static constexpr unsigned kStepRetries = 3; // a calibration step that times out

    struct Env {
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

    explicit TPultTests(Env env);
    ~TPultTests();
    TPultTests(const TPultTests&) = delete;
    TPultTests& operator=(const TPultTests&) = delete;

    // False while another job runs.
    bool Start(Job job);
    // The window's timer.
    void Tick() { sched_.Tick(); }
    // The stop button's part: the job ends at the next tick, as a failure.
    void Stop() { sched_.Stop(); }
    // The run has just initialised the console: the window starts from 0 V with every
    // key off, and the receive thread tracks the voltage.
    void ConsoleOpened();
    // Ends a running job now and leaves the console at 0 V with every key off, whether a
    // job ran or not (the run is closing the console, the window is closing).
    void Abort();
    bool Busy() const { return sched_.Busy(); }
    bool Finished() const { return finished_; }
    int Result() const { return result_; }
    std::uint64_t Now() const { return sched_.Now(); }

    // The reading rules the unit replies feed (on the receive thread).
    TPultReadings& Readings() { return readings_; }
    // The calibration table: [slot][polarity][step].
    const std::vector<std::uint8_t>& Table() const { return table_.Bytes(); }

private:
    void Log(const std::string& text) const;
    static const char* PolarityWord(int plus);
    bool UnitSelected(unsigned unit) const;
    int Lines(unsigned unit) const;
    std::vector<unsigned> Selected() const; // u * 6 + l
    void LogFailing(const std::vector<unsigned>& lines, std::uint32_t n,
                    const std::function<std::string(unsigned)>& text) const;
    TPultTask SetVoltageAndWait(float volts);
    TPultTask WaitCounters(int test, std::uint64_t ms, std::uint32_t n, std::vector<unsigned> lines,
                           Wait* outcome);
    void ClearLevels(bool overload);

    // The frame of every test and of the calibration: the units prepared, the change log
    // off and the windows' controls off; at the end both back on.
    void BeginFrame();
    void EndFrame();
    TPultTask Run(Job job);
    TPultTask Framed(Job job);
    TPultTask Manual(Job job);
    TPultTask SrcStateTest();
    TPultTask LeakTest();
    TPultTask InterconnectionTest(const std::vector<unsigned>& lines);
    TPultTask ThresholdTest();
    TPultTask Calibration(bool allTests);
    TPultTask CalibrationBody(bool allTests);
    TPultTask CalibrateLine(unsigned unit, unsigned line);
    TPultTask AllTech();
    TPultTask ResultTest();
    TPultTask PolarityTest();
    TPultTask NoiseTest();
    TPultTask RequestTest();
    TPultTask AllWork();

    Env env_;
    TPultConsole& console_;
    TPultReadings readings_;
    TPultTable table_;
    Job job_ = Job::SrcState;
    bool finished_ = true;
    bool framed_ = false; // a frame is open: an abort closes it
    int result_ = 0;
    TPultScheduler sched_; // last: its job goes before the state the job uses
};

} // namespace zelan::boardtest
