#pragma once
// The technological console as a small physics model beside two simulated local boards:
// the console's DAC sets a source voltage that settles with a lag, its five registers
// switch the keys and the polarity, and each line of the board under test answers with
// measurement and level replies and ADC samples that follow the voltage on it. Faults
// can be injected. The model runs on its own clock, faster than real time when asked,
// and holds the clock while a reader lags, so waits measured on it stay meaningful on a
// loaded machine.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "SimLocalBoard.h"

namespace zelan::boardtest {

struct SimPultFaults {
    int openCircuitLine = -1; // this line's measurement stays 0
    int leakLine = -1;        // a leak on pin `leakPin` (0 or 1) of this line
    int leakPin = 0;
    int joinedA = -1, joinedB = -1; // two lines connected together
    bool supplyOutOfRange = false;  // unit 0 reports +5 V at 3.9 V
    int silentUnit = -1;            // this unit takes commands and never answers
    int weakRequestLine = -1;       // this line's caller-ID request never reaches full scale
    double sourceLimitVolts = 1e9;  // the source gives no more than this
};

class SimPult {
public:
    static constexpr unsigned kReadingsPerMs = 8; // measurement replies per line and ms
    static constexpr double kLagMs = 3.0;         // the source's time constant
    // The caller-ID request signal's peak on another line switched to it: beyond the
    // ADC's range, so that it clips at 0x7FFF and 0x8000; a weak one stays inside it.
    static constexpr double kRequestPeak = 40000;
    static constexpr double kWeakRequestPeak = 3000;

    SimPult(std::shared_ptr<SimLocalBoard> console, std::shared_ptr<SimLocalBoard> board);
    ~SimPult();
    SimPult(const SimPult&) = delete;
    SimPult& operator=(const SimPult&) = delete;

    void SetFaults(const SimPultFaults& faults);
    // `scale` simulated ms per real ms on the model's own thread; 0 leaves the clock to
    // Advance.
    void Start(unsigned scale);
    void Stop();
    void Advance(unsigned ms);
    std::uint64_t NowMs() const { return now_.load(); }
    // Keeps the model's own thread at most `ms` of its clock ahead of the time the job's
    // ticker last took (JobTicked), so that a ticker held up by the machine does not see
    // the model's time run out under it; 0 (the default) leaves the clock free.
    void SetLead(std::uint64_t ms) { lead_ = ms; }
    // The job's ticker has looked at the model's present time.
    void JobTicked() { ticked_ = now_.load(); }

    double SourceVolts() const;
    std::uint32_t Dac() const;
    std::uint8_t Register(unsigned address) const;
    bool KeyOn(unsigned output, unsigned line) const;
    bool Plus() const;
    bool AllKeysOff() const;

    // What a line's optocoupler reports at `volts` (its gain differs per line and pole).
    static std::uint16_t LineMeasurement(unsigned line, bool plus, double volts);

private:
    struct Snapshot {
        double source = 0;
        bool plus = true;
        double line[18] = {};
        bool both[18] = {}; // both keys of the line on
        int weakRequest = -1;
    };
    void Tap(unsigned unit, std::uint32_t word);
    void Step();
    Snapshot TakeStep();
    double LineVolts(unsigned n, double source) const;
    bool KeyLocked(unsigned output, unsigned line) const;
    std::uint32_t Random();

    std::shared_ptr<SimLocalBoard> console_;
    std::shared_ptr<SimLocalBoard> board_;
    mutable std::mutex mutex_; // the model's state; taken inside a board's lock, never around one
    SimPultFaults faults_;
    std::uint32_t dac_ = 0;
    std::uint8_t reg_[5] = {255, 255, 255, 255, 255};
    double volts_ = 0;

    std::mutex stepLock_; // one step at a time, from the thread or Advance
    std::uint32_t random_ = 12345;
    unsigned runLeft_[18] = {};
    std::int16_t runValue_[18] = {};
    std::atomic<std::uint64_t> now_{0};
    std::atomic<unsigned> scale_{0};
    std::atomic<std::uint64_t> lead_{0};
    std::atomic<std::uint64_t> ticked_{0};
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace zelan::boardtest
