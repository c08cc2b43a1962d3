/*
 * One non-copyable Simulator, reached through simulator(), holds every board's lines, the
 * driver-wide switches and the device state, and each public method returns a 32-bit driver result
 * code. Everything else sits under m_, and lifecycle_ and callbackMutex_ are both taken ahead of
 * it, so any path that needs two of these locks must keep that order or risk deadlock. The
 * worker's run is handed a generation number. advance fills a list of Ended records for calls that
 * finish, and deliver then receives that list.
 */
#pragma once
// The simulated boards behind the driver's C functions: programme state, lines,
// calls walking their plans on the simulator's own thread, and the result callback.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CallPlan.h"
#include "SimConfig.h"
#include "sim_control.h"
#include "zelan.h"

namespace zelan::sim {

class Simulator {
public:
    Simulator() = default;
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    std::int32_t init(const char* programFolder);
    std::int32_t shutdown();
    std::int32_t start();
    std::int32_t stop();
    std::int32_t programmState(TProgrammState* out) const;
    std::int32_t lineState(TLineStateBuffer* out) const;
    std::int32_t assign(std::int32_t board, std::int32_t channel);
    std::int32_t release(std::int32_t board, std::int32_t channel);
    std::int32_t call(std::int32_t board, std::int32_t channel, const char* dial,
                      std::int32_t dialMode, std::int32_t messageSlot, std::int32_t confirmSlot,
                      std::int32_t confirmMethod);
    std::int32_t listen(std::int32_t board, std::int32_t channel, std::int32_t on);
    std::int32_t setListenLevel(std::int32_t board, std::int32_t channel, std::int32_t level);
    std::int32_t setSensLevel(std::int32_t board, std::int32_t channel, std::int32_t level);
    std::int32_t setDtmfLevel(std::int32_t board, std::int32_t channel, std::int32_t level);
    std::int32_t setLineType(std::int32_t board, std::int32_t channel, std::int32_t type);
    std::int32_t setTimeParams(std::int32_t board, std::int32_t channel,
                               const std::int32_t* params);
    std::int32_t loadFile(const char* path, std::int32_t slot, bool confirmPrompt);
    std::int32_t setConfirmOn(std::int32_t on);
    std::int32_t setAdvancedDtmf(std::int32_t on);
    std::int32_t setDump(std::int32_t on);
    std::int32_t setLog(const char* path, std::int32_t on);
    std::int32_t setCallback(ZelanResultCallback callback);

    std::int32_t useFile(const char* path);
    std::int32_t lastError(char* buffer, std::int32_t size) const;
    std::int32_t injectDeviceState(std::int32_t state);
    std::int32_t lineInfo(std::int32_t board, std::int32_t channel, ZelanSimLineInfo* out) const;
    std::int32_t lastCall(std::int32_t board, std::int32_t channel, ZelanSimCallInfo* out) const;
    std::int32_t globalInfo(ZelanSimGlobalInfo* out) const;

private:
    using Clock = std::chrono::steady_clock;

    // A line keeps these defaults until a setter changes them. timeParams follows ZELAN_TP_*
    // order, so a line starts with a 5 s dial-tone pause, a 3 s redial pause, a 30 s ring-back
    // wait, 3 busy signals, a 30 s first-tone wait, 5 s for confirmation and 3 message repeats.
    struct Line {
        bool assigned = false;
        bool listening = false;
        std::int32_t listenLevel = 128;
        std::int32_t sensLevel = 3;
        std::int32_t dtmfLevel = 1;
        std::int32_t lineType = 0;
        std::int32_t timeParams[ZELAN_TIME_PARAM_COUNT] = {5, 3, 30, 3, 30, 5, 3};
        std::int32_t callCount = 0;

        bool inCall = false;
        CallPlan plan; // of the last call accepted; walked while inCall
        // phase indexes the plan's current step and phaseEnd is when that step ends; steady_clock
        // keeps these deadlines unaffected by changes to the wall clock.
        std::size_t phase = 0;
        Clock::time_point phaseEnd{};
        std::int32_t result = 0;
        std::int32_t flag = 0;

        std::string dial; // the last call's arguments
        std::int32_t dialMode = 0, messageSlot = 0, confirmSlot = 0, confirmMethod = 0;
        std::int32_t attempt = 0;
    };
    // One finished call, kept so that its result can be handed on after advance returns.
    struct Ended {
        std::int32_t board, channel, result;
    };

    void run(unsigned generation);
    void advance(Clock::time_point now, std::vector<Ended>& ended);
    // Empty when nothing is pending, which a time point alone could not express.
    std::optional<Clock::time_point> nextDue() const;
    void deliver(const std::vector<Ended>& ended);
    void shutdownLocked();
    void reset();
    std::string configPath(const char* programFolder) const;

    // Converts simulated milliseconds into real time by the time scale; plans keep unscaled ms,
    // which is what lastCall reports in PhaseMs.
    Clock::duration scaled(std::int64_t ms) const;
    Line* line(std::int32_t board, std::int32_t channel);
    const Line* line(std::int32_t board, std::int32_t channel) const;
    template <class F> std::int32_t withLine(std::int32_t board, std::int32_t channel, F f);
    // Writes an int32 Line field, chosen by pointer-to-member, within lo..hi, so each level setter
    // is a single call naming its field and range.
    std::int32_t setLineValue(std::int32_t board, std::int32_t channel, std::int32_t Line::*field,
                              std::int32_t value, std::int32_t lo, std::int32_t hi);
    // A driver-wide on/off switch; refused before InitDll.
    std::int32_t setSwitch(bool Simulator::*flag, std::int32_t on);
    std::int32_t deviceState() const;
    // By the sim_control.h contract, device state 6 stops every board and 7 to 9 stop one board
    // each, so state 8 stops board index 1.
    bool boardStopped(std::int32_t board) const;
    void abortStoppedBoards();
    std::int32_t reportedState(std::int32_t board, std::int32_t channel) const;
    void log(const std::string& text);

    std::mutex lifecycle_; // InitDll / ShutdownDll; taken before m_
    mutable std::mutex m_; // everything below
    std::condition_variable cv_;
    std::thread thread_;
    unsigned generation_ = 0; // a thread runs while its generation is current
    bool quit_ = false;
    bool initialised_ = false;
    SimConfig cfg_;
    std::int32_t state_ = 0;
    std::optional<Clock::time_point> stateDue_;
    std::int32_t stateNext_ = 0;
    std::optional<Clock::time_point> faultDue_;
    bool fileFault_ = false;
    std::int32_t injectedFault_ = 0;
    Line lines_[ZELAN_MAX_BOARDS][ZELAN_MAX_CHANNELS];
    std::map<std::string, std::int32_t> attempts_; // per dialled digits
    bool confirmOn_ = true;
    bool advancedDtmf_ = false;
    bool dump_ = false;
    bool logOn_ = false;
    std::string logPath_, soundFile_, confirmFile_;
    std::int32_t soundSlot_ = 0, confirmSlot_ = 0;
    std::int32_t callCount_ = 0;
    // Empty means the next InitDll falls back to ZELAN_SIM and the program folder.
    std::optional<std::string> useFile_;
    std::string lastError_;

    std::mutex callbackMutex_; // held while the callback runs; taken before m_
    // Atomic, so the pointer can be read and swapped without holding m_.
    std::atomic<ZelanResultCallback> callback_{nullptr};
};

Simulator& simulator();

} // namespace zelan::sim
