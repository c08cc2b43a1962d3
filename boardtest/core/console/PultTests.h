#pragma once
// The console's jobs: its automatic tests of the line-matching units, the frame around
// them and the optocoupler calibration (TPultCalibration), and the console window's own
// waits (a voltage set and established, the stored state restored). Each job is a
// coroutine run by the scheduler on the window's timer, built of the common steps
// (TPultSteps); the reading rules it waits on run on the receive thread (TPultReadings).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PultCalibration.h"
#include "PultConsole.h"
#include "PultReadings.h"
#include "PultScheduler.h"
#include "PultSteps.h"
#include "PultTask.h"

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

    static constexpr unsigned kStepRetries = TPultCalibration::kStepRetries;

    using Env = TPultEnv;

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
    const std::vector<std::uint8_t>& Table() const { return calibration_.Table().Bytes(); }

private:
    void Log(const std::string& text) const { steps_.Log(text); }
    static const char* PolarityWord(int plus) { return TPultSteps::PolarityWord(plus); }
    TPultTask SetVoltageAndWait(float volts) { return steps_.SetVoltageAndWait(volts); }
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
    TPultTask AllTech();
    TPultTask ResultTest();
    TPultTask PolarityTest();
    TPultTask NoiseTest();
    TPultTask RequestTest();
    TPultTask AllWork();

    Env env_;
    TPultConsole& console_;
    TPultReadings readings_;
    Job job_ = Job::SrcState;
    bool finished_ = true;
    bool framed_ = false; // a frame is open: an abort closes it
    int result_ = 0;
    TPultScheduler sched_;
    TPultSteps steps_{env_, readings_, sched_};
    TPultCalibration calibration_{steps_, readings_};
};

} // namespace zelan::boardtest
