#pragma once
// The console's automatic tests of the line-matching units and the optocoupler
// calibration, and the console window's own waits (a voltage set and established, the
// stored state restored). Each job is a coroutine that suspends at every wait; the
// window's timer calls Tick, which resumes it once its wait is over, timed out or
// stopped. Nothing here spins or re-enters an event loop, and every wait has a time-out.
// The reading rules run on the receive thread (CheckTestReply, CheckLevelReply).
#include <atomic>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PultConsole.h"
#include "run/BoardRun.h"

namespace zelan::boardtest {

// A job's coroutine: lazily started, awaitable by another job, true when it passed.
class TPultTask {
public:
    struct promise_type {
        bool result = false;
        std::coroutine_handle<> continuation;
        TPultTask get_return_object() {
            return TPultTask(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct Final {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                auto next = h.promise().continuation;
                return next ? next : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        Final final_suspend() noexcept { return {}; }
        void return_value(bool value) { result = value; }
        void unhandled_exception() { result = false; }
    };
    using Handle = std::coroutine_handle<promise_type>;

    TPultTask() = default;
    explicit TPultTask(Handle h) : h_(h) {}
    TPultTask(TPultTask&& other) noexcept : h_(other.h_) { other.h_ = {}; }
    TPultTask& operator=(TPultTask&& other) noexcept;
    TPultTask(const TPultTask&) = delete;
    TPultTask& operator=(const TPultTask&) = delete;
    ~TPultTask();

    bool Done() const { return !h_ || h_.done(); }
    bool Result() const { return h_ && h_.done() && h_.promise().result; }
    Handle Get() const { return h_; }

    // co_await task: runs it and resumes the caller with its result.
    bool await_ready() const noexcept { return !h_ || h_.done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
        h_.promise().continuation = caller;
        return h_;
    }
    bool await_resume() const noexcept { return Result(); }

private:
    Handle h_;
};

class TPultTests : public IPultChecks {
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
    enum class Wait { Done, TimedOut, Stopped };

    static constexpr unsigned kStepRetries = 3; // a calibration step that times out
    static constexpr unsigned kTableSize = 12294;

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
    ~TPultTests() override;
    TPultTests(const TPultTests&) = delete;
    TPultTests& operator=(const TPultTests&) = delete;

    // False while another job runs.
    bool Start(Job job);
    // The window's timer. Safe to call from inside itself: a nested call returns at once.
    void Tick();
    // The stop button's part: the job ends at the next tick, as a failure.
    void Stop() { stopRequested_ = true; }
    // Ends the job now (the run is closing the console): the console is made safe first.
    void Abort();
    bool Busy() const { return root_.Get() != nullptr; }
    bool Finished() const { return finished_; }
    int Result() const { return result_; }
    std::uint64_t Now() const { return env_.nowMs ? env_.nowMs() : 0; }

    // Reading rules, on the receive thread.
    void CheckTestReply(unsigned unit, unsigned line, std::uint32_t measurement) override;
    void CheckLevelReply(unsigned unit, unsigned line, double level) override;
    int TestNumber() const { return testNumber_.load(); }
    // The test number the rules apply (the jobs set it; 0 ignores every reading).
    void SetTestNumber(int test) { testNumber_ = test; }
    // The calibration's line (u * 6 + l) and the step it tracks.
    unsigned CalibrationChannel() const { return calUnit_.load() * 6 + calLine_.load(); }
    std::uint32_t CalibrationTarget() const {
        return static_cast<std::uint32_t>(calStep_.load() & 0xFFFFFFFFu);
    }
    void SetLevelWindow(float low, float high) {
        levelMin_ = low;
        levelMax_ = high;
    }
    std::uint32_t Counter(unsigned unit, unsigned line) const { return counters_[unit][line]; }

    // The calibration table: [slot][polarity][step] after the header bytes.
    const std::vector<std::uint8_t>& Table() const { return table_; }
    static std::string TableName(int deviceType, unsigned unit, std::uint32_t serial, int lines);
    // The file's bytes: serial, lines, the table, the sum of all before it.
    static std::string TableFile(std::uint32_t serial, int lines,
                                 const std::vector<std::uint8_t>& table);

private:
    struct Until;
    Until WaitFor(std::function<bool()> done, std::uint64_t timeoutMs);
    Until Delay(std::uint64_t ms);
    bool StopNow() const;

    void Log(const std::string& text) const;
    std::string Channel(unsigned unit, unsigned line) const;
    static const char* PolarityWord(int plus);
    std::vector<unsigned> Selected() const; // u * 6 + l
    TPultTask SetVoltageAndWait(float volts);
    TPultTask WaitCounters(int test, std::uint64_t ms, std::uint32_t n, std::vector<unsigned> lines,
                           Wait* outcome);
    void ClearCounters();

    TPultTask Run(Job job);
    TPultTask Framed(Job job);
    TPultTask Manual(Job job);
    TPultTask SrcStateTest();
    TPultTask LeakTest();
    TPultTask ThresholdTest();
    TPultTask Calibration(bool allTests);
    TPultTask CalibrationBody(bool allTests);
    TPultTask AllTech();
    TPultTask ResultTest();
    TPultTask PolarityTest();
    TPultTask NoiseTest();
    TPultTask RequestTest();
    TPultTask AllWork();

    Env env_;
    TPultConsole& console_;
    TPultTask root_;
    std::coroutine_handle<> waiting_;
    std::function<bool()> waitDone_;
    std::uint64_t deadline_ = 0;
    Wait lastWait_ = Wait::Done;
    bool inTick_ = false;
    Job job_ = Job::SrcState;
    std::atomic<bool> stopRequested_{false};
    bool finished_ = true;
    int result_ = 0;

    // Shared with the receive thread.
    std::atomic<int> testNumber_{0};
    std::atomic<std::uint32_t> counters_[3][6] = {};
    std::atomic<float> levelMin_{0}, levelMax_{0};
    // Calibration: the line, the step word (generation << 32 | target) and the flags.
    std::atomic<unsigned> calUnit_{0}, calLine_{0};
    std::atomic<std::uint64_t> calStep_{0};
    std::atomic<std::uint32_t> calEstablished_{0}; // the generation that was established
    std::atomic<bool> dacLimit_{false};
    std::atomic<bool> calReset_{false};
    std::uint32_t generation_ = 0;
    // Receive thread only.
    double calSum_ = 0;
    unsigned calCount_ = 0;
    std::uint32_t rxGeneration_ = 0;
    std::uint32_t rxStable_ = 0;

    std::vector<std::uint8_t> table_;
};

} // namespace zelan::boardtest
