/*
 * Simulates telephony boards as a process-wide singleton. init reads a configuration found through
 * useFile, the ZELAN_SIM variable or a zelansim.ini in the program folder, then starts a
 * background thread. start and stop move the programme state, and call turns each dial request
 * into a timed plan of line phases. The thread walks those phases, and when a call ends it hands
 * the result to the registered callback outside m_. m_ guards all simulator state, lifecycle_
 * serialises init and shutdown, and callbackMutex_ is held while the callback runs; calls need
 * init, then start, then assign.
 */
#include "Simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "DateTime.h"
#include "Paths.h"

namespace zelan::sim {

namespace {

// Marks the simulator's own thread, so shutdown and setCallback can tell when they are called from
// inside the result callback: that thread cannot join itself and already holds callbackMutex_.
thread_local bool t_onSimThread = false;

constexpr const char* kConfigName = "zelansim.ini";
// Longest dial string call accepts; anything longer is rejected with ZELAN_ERR_ARGUMENT before any
// state is checked.
constexpr std::size_t kMaxDial = 127;

// Truncates to ZELAN_SIM_TEXT - 1 bytes and always writes the terminator, so a longer string loses
// its tail rather than overrunning the buffer.
void copyText(char* dst, const std::string& src) {
    const std::size_t n = std::min(src.size(), std::size_t(ZELAN_SIM_TEXT - 1));
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

bool inRange(std::int32_t v, std::int32_t lo, std::int32_t hi) {
    return v >= lo && v <= hi;
}

} // namespace

// Built on first use; the destructor runs shutdown at program exit, which stops and joins the
// thread if one is still running.
Simulator& simulator() {
    static Simulator instance;
    return instance;
}

Simulator::~Simulator() {
    shutdown();
}

// ---- life cycle ----

std::string Simulator::configPath(const char* programFolder) const {
    {
        // m_ is held only to read useFile_; the environment and folder lookups below touch no
        // shared state.
        std::lock_guard lock(m_);
        if (useFile_)
            return *useFile_;
    }
    // Precedence is useFile, then a non-empty ZELAN_SIM, then a case-insensitive search of the
    // program folder; an empty result selects the built-in set-up.
    if (const char* env = std::getenv("ZELAN_SIM"); env && *env)
        return env;
    if (programFolder && *programFolder)
        if (auto found = paths::findNoCase(programFolder, kConfigName))
            return *found;
    return {};
}

// Every init starts from scratch: shutdownLocked ends an earlier thread and clears state before
// the new configuration is read, and that read happens outside m_.
std::int32_t Simulator::init(const char* programFolder) {
    std::lock_guard life(lifecycle_);
    shutdownLocked();

    SimConfig cfg;
    std::string error;
    const std::string path = configPath(programFolder);
    // An empty path is not an error: cfg keeps its defaults, one board with four channels and no
    // rules.
    const bool ok = path.empty() || loadSimConfig(path, cfg, error);

    std::unique_lock lock(m_);
    // reset clears initialised_ and the board list; the next line then marks the simulator
    // initialised even on a load failure.
    reset();
    initialised_ = true;
    lastError_ = error;
    // On failure no thread starts and cfg_ keeps the empty board list left by reset, so every line
    // call returns ZELAN_ERR_LINE until a later init succeeds.
    if (!ok) {
        std::fprintf(stderr, "zelan simulator: %s\n", error.c_str());
        state_ = ZELAN_PS_BOARD_ERROR;
        return ZELAN_ERR_FILE;
    }
    cfg_ = std::move(cfg);
    quit_ = false;
    // The thread carries its generation and leaves its loop once generation_ has moved on, so a
    // thread detached by an earlier shutdown cannot keep running against the new set-up.
    const unsigned generation = ++generation_;
    // With initMs 0 the configured state applies at once; otherwise the state reads as
    // initialising until the thread reaches stateDue_.
    if (cfg_.initMs == 0) {
        state_ = cfg_.faults.initState;
    } else {
        state_ = ZELAN_PS_INITIALISING;
        stateDue_ = Clock::now() + scaled(cfg_.initMs);
        stateNext_ = cfg_.faults.initState;
    }
    lock.unlock();
    thread_ = std::thread(&Simulator::run, this, generation);
    // The configured init result is returned even though the thread is already running.
    return cfg_.faults.initResult;
}

std::int32_t Simulator::shutdown() {
    std::lock_guard life(lifecycle_);
    shutdownLocked();
    return ZELAN_OK;
}

// Expects lifecycle_ held. Does nothing if never initialised, so repeated shutdowns are harmless;
// quit_ and the notify wake the thread so it can leave its wait.
void Simulator::shutdownLocked() {
    {
        std::lock_guard lock(m_);
        if (!initialised_)
            return;
        quit_ = true;
        state_ = ZELAN_PS_SHUTDOWN;
    }
    cv_.notify_all();
    if (thread_.joinable()) {
        // Called from the result callback: the thread ends by itself after it returns.
        if (t_onSimThread)
            thread_.detach();
        else
            thread_.join();
    }
    {
        std::lock_guard lock(m_);
        reset();
    }
    // On the simulator thread deliver already holds callbackMutex_, so locking it again here would
    // block.
    if (t_onSimThread) {
        callback_ = nullptr;
    } else {
        std::lock_guard cb(callbackMutex_);
        callback_ = nullptr;
    }
}

// Caller holds m_. Clearing the board list makes line() reject every board until init installs a
// configuration; line records are reset to defaults.
void Simulator::reset() {
    initialised_ = false;
    cfg_ = SimConfig{};
    cfg_.boards.clear();
    state_ = 0;
    stateDue_.reset();
    faultDue_.reset();
    fileFault_ = false;
    injectedFault_ = 0;
    for (auto& board : lines_)
        for (Line& l : board)
            l = Line{};
    attempts_.clear();
    confirmOn_ = true;
    advancedDtmf_ = dump_ = logOn_ = false;
    logPath_.clear();
    soundFile_.clear();
    confirmFile_.clear();
    soundSlot_ = confirmSlot_ = 0;
    callCount_ = 0;
}

// Repeating start while starting or running returns OK without rescheduling anything; from any
// state other than initialised it is refused.
std::int32_t Simulator::start() {
    std::lock_guard lock(m_);
    if (!initialised_)
        return ZELAN_ERR_STATE;
    if (state_ == ZELAN_PS_START || state_ == ZELAN_PS_RUN)
        return ZELAN_OK;
    if (state_ != ZELAN_PS_INITIALISED)
        return ZELAN_ERR_STATE;
    // A configured start fault refuses the start and leaves the state unchanged.
    if (cfg_.faults.startResult != 0)
        return cfg_.faults.startResult;
    const auto now = Clock::now();
    if (cfg_.startMs == 0) {
        state_ = cfg_.faults.runState;
    } else {
        state_ = ZELAN_PS_START;
        stateDue_ = now + scaled(cfg_.startMs);
        stateNext_ = cfg_.faults.runState;
    }
    fileFault_ = false;
    // A device fault of 0 means none; with a delay of 0 it applies as soon as the run starts,
    // otherwise advance switches it on at faultDue_.
    if (cfg_.faults.deviceState != 0) {
        if (cfg_.faults.deviceStateAfterMs == 0)
            fileFault_ = true;
        else
            faultDue_ = now + scaled(cfg_.faults.deviceStateAfterMs);
    }
    log("StartDll");
    cv_.notify_all();
    return ZELAN_OK;
}

// Stopping from initialised is a no-op success; other states than start or run are refused.
std::int32_t Simulator::stop() {
    std::lock_guard lock(m_);
    if (!initialised_)
        return ZELAN_ERR_STATE;
    if (state_ == ZELAN_PS_INITIALISED)
        return ZELAN_OK;
    if (state_ != ZELAN_PS_START && state_ != ZELAN_PS_RUN)
        return ZELAN_ERR_STATE;
    state_ = ZELAN_PS_INITIALISED;
    stateDue_.reset();
    faultDue_.reset();
    fileFault_ = false;
    // Calls in progress are dropped without an ended event and every line loses its assignment, so
    // lines must be assigned again after the next start.
    for (auto& board : lines_)
        for (Line& l : board) {
            l.inCall = false;
            l.assigned = false;
        }
    log("StopDll");
    cv_.notify_all();
    return ZELAN_OK;
}

// ---- the simulator's thread ----

void Simulator::run(unsigned generation) {
    // Results are delivered with m_ released so the callback may call back into the simulator;
    // continue re-runs advance because time passed while it ran.
    t_onSimThread = true;
    std::unique_lock lock(m_);
    std::vector<Ended> ended;
    while (!quit_ && generation == generation_) {
        advance(Clock::now(), ended);
        if (!ended.empty()) {
            lock.unlock();
            deliver(ended);
            ended.clear();
            lock.lock();
            continue;
        }
        // With nothing scheduled the thread sleeps until some call notifies cv_.
        if (const auto due = nextDue())
            cv_.wait_until(lock, *due);
        else
            cv_.wait(lock);
    }
}

// Caller holds m_. Applies a due state change, switches on a due file fault, then moves each busy
// line through its phases.
void Simulator::advance(Clock::time_point now, std::vector<Ended>& ended) {
    if (stateDue_ && *stateDue_ <= now) {
        state_ = stateNext_;
        stateDue_.reset();
    }
    if (faultDue_ && *faultDue_ <= now) {
        faultDue_.reset();
        fileFault_ = true;
        abortStoppedBoards();
    }
    for (std::int32_t b = 0; b < std::int32_t(cfg_.boards.size()); ++b)
        for (std::int32_t c = 0; c < cfg_.boards[b].channels; ++c) {
            Line& l = lines_[b][c];
            // Each phase end is added to the previous end, not to now, so a late wake-up catches
            // up several phases in one pass; e.g. phases of 80 and 400 ms started at t, woken at
            // t+500, pass both ends (t+80, t+480) and the call ends.
            while (l.inCall && l.phaseEnd <= now) {
                if (++l.phase < l.plan.phases.size()) {
                    l.phaseEnd += scaled(l.plan.phases[l.phase].ms);
                    continue;
                }
                // The planned result and flag become visible only at this point; while the call
                // runs lineState reports 0 for both.
                l.inCall = false;
                l.result = l.plan.result;
                l.flag = l.plan.flag;
                ended.push_back({b, c, l.result});
                log("board " + std::to_string(b) + " channel " + std::to_string(c) +
                    ": call ended, result " + std::to_string(l.result));
            }
        }
}

// Returns the earliest of the pending state change, the pending fault and every busy line's phase
// end; empty when nothing is scheduled.
std::optional<Simulator::Clock::time_point> Simulator::nextDue() const {
    std::optional<Clock::time_point> due = stateDue_;
    const auto consider = [&due](Clock::time_point t) {
        if (!due || t < *due)
            due = t;
    };
    if (faultDue_)
        consider(*faultDue_);
    for (std::size_t b = 0; b < cfg_.boards.size(); ++b)
        for (std::int32_t c = 0; c < cfg_.boards[b].channels; ++c)
            if (lines_[b][c].inCall)
                consider(lines_[b][c].phaseEnd);
    return due;
}

// callback_ is reloaded for each entry, so a callback that clears or replaces itself affects the
// remaining results of the same batch.
void Simulator::deliver(const std::vector<Ended>& ended) {
    std::lock_guard cb(callbackMutex_);
    for (const Ended& e : ended)
        if (const ZelanResultCallback f = callback_.load())
            f(e.board, e.channel, e.result);
}

std::int32_t Simulator::setCallback(ZelanResultCallback callback) {
    // Inside the callback the mutex is already held by this thread.
    if (t_onSimThread) {
        callback_ = callback;
        return ZELAN_OK;
    }
    std::lock_guard cb(callbackMutex_);
    callback_ = callback;
    return ZELAN_OK;
}

// ---- helpers (m_ held) ----

Simulator::Clock::duration Simulator::scaled(std::int64_t ms) const {
    const double ns = double(ms) * cfg_.timeScale * 1e6;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(std::llround(ns)));
}

// The non-const overload reuses the const bounds check.
Simulator::Line* Simulator::line(std::int32_t board, std::int32_t channel) {
    return const_cast<Line*>(std::as_const(*this).line(board, channel));
}

// Bounds come from the current configuration, so after reset or a failed init no line is
// reachable.
const Simulator::Line* Simulator::line(std::int32_t board, std::int32_t channel) const {
    if (board < 0 || board >= std::int32_t(cfg_.boards.size()))
        return nullptr;
    if (channel < 0 || channel >= cfg_.boards[board].channels)
        return nullptr;
    return &lines_[board][channel];
}

// Locks m_ for the whole of f and maps an out-of-range board or channel to ZELAN_ERR_LINE.
template <class F> std::int32_t Simulator::withLine(std::int32_t board, std::int32_t channel, F f) {
    std::lock_guard lock(m_);
    Line* l = line(board, channel);
    return l ? f(*l) : ZELAN_ERR_LINE;
}

// An injected state wins over the file fault, which wins over the state derived from the programme
// state; any fault, once active, hides that derived state.
std::int32_t Simulator::deviceState() const {
    const std::int32_t fault =
        injectedFault_ ? injectedFault_ : (fileFault_ ? cfg_.faults.deviceState : 0);
    if (fault)
        return fault;
    return state_ == ZELAN_PS_RUN ? ZELAN_DS_OK : ZELAN_DS_NOT_STARTED;
}

// Device-not-found stops every board; ZELAN_DS_BOARD1_ERROR + b stops only board b, so board 2 is
// stopped by ZELAN_DS_BOARD1_ERROR + 2.
bool Simulator::boardStopped(std::int32_t board) const {
    const std::int32_t s = deviceState();
    return s == ZELAN_DS_DEVICE_NOT_FOUND || s == ZELAN_DS_BOARD1_ERROR + board;
}

// Calls on stopped boards end silently: no result is delivered and the line keeps the result it
// had, which call set to 0.
void Simulator::abortStoppedBoards() {
    for (std::int32_t b = 0; b < std::int32_t(cfg_.boards.size()); ++b)
        if (boardStopped(b))
            for (Line& l : lines_[b])
                l.inCall = false;
    log("device state " + std::to_string(deviceState()));
}

// A line reads not-ready unless it is assigned, the programme runs and its board is not stopped;
// otherwise busy lines report their current phase state.
std::int32_t Simulator::reportedState(std::int32_t board, std::int32_t channel) const {
    const Line& l = lines_[board][channel];
    if (!l.assigned || state_ != ZELAN_PS_RUN || boardStopped(board))
        return ZELAN_LS_NOT_READY;
    return l.inCall ? l.plan.phases[l.phase].state : ZELAN_LS_FREE;
}

// Off by default; the file is reopened in append mode for each line, so a path that later fails
// simply drops entries.
void Simulator::log(const std::string& text) {
    if (!logOn_)
        return;
    std::ofstream out(logPath_, std::ios::app);
    out << formatDateTime("dd.mm.yyyy hh:nn:ss.zzz", clock().now()) << ' ' << text << '\n';
}

// ---- state read-out ----

std::int32_t Simulator::programmState(TProgrammState* out) const {
    // The buffer is zeroed and filled even when not initialised; the return code then reports
    // ZELAN_ERR_STATE.
    if (!out)
        return ZELAN_ERR_ARGUMENT;
    std::memset(out, 0, sizeof *out);
    std::lock_guard lock(m_);
    out->BoardCount = std::int32_t(cfg_.boards.size());
    out->State = state_;
    for (std::size_t b = 0; b < cfg_.boards.size(); ++b) {
        const BoardConfig& bc = cfg_.boards[b];
        TBoardInfo& bi = out->Boards[b];
        bi.VersionMajor = bc.versionMajor;
        bi.VersionMinor = bc.versionMinor;
        bi.ChannelCount = bc.channels;
        bi.AdapterCount = bc.adapterCount;
        for (std::int32_t k = 0; k < bc.adapterCount; ++k) {
            const AdapterConfig& ac = bc.adapters[k];
            TAdapterInfo& ai = bi.Adapters[k];
            ai.InitState = ac.initState;
            ai.CommandResult = ac.commandResult;
            ai.Raw5V = ac.raw5V;
            ai.Raw12V = ac.raw12V;
            ai.VersionMajor = ac.versionMajor;
            ai.VersionMinor = ac.versionMinor;
            // A serial of 0 is made up per unit, e.g. board 0 adapter 1 gets 1002.
            ai.SerialNumber = ac.serial ? ac.serial : std::uint32_t(1000 * (b + 1) + k + 1);
        }
    }
    return initialised_ ? ZELAN_OK : ZELAN_ERR_STATE;
}

std::int32_t Simulator::lineState(TLineStateBuffer* out) const {
    if (!out)
        return ZELAN_ERR_ARGUMENT;
    std::memset(out, 0, sizeof *out);
    std::lock_guard lock(m_);
    // Device state is written once for the whole buffer; per-line values cover only the configured
    // channels and leave the rest zeroed.
    out->DeviceState = deviceState();
    for (std::int32_t b = 0; b < std::int32_t(cfg_.boards.size()); ++b)
        for (std::int32_t c = 0; c < cfg_.boards[b].channels; ++c) {
            out->LineState[b][c] = reportedState(b, c);
            out->Result[b][c] = lines_[b][c].result;
            out->Flags[b][c] = lines_[b][c].flag;
        }
    return initialised_ ? ZELAN_OK : ZELAN_ERR_STATE;
}

// ---- lines ----

std::int32_t Simulator::assign(std::int32_t board, std::int32_t channel) {
    return withLine(board, channel, [this](Line& l) {
        // Allowed from initialised through run, which relies on the numeric order of the programme
        // state constants.
        if (state_ < ZELAN_PS_INITIALISED || state_ > ZELAN_PS_RUN)
            return ZELAN_ERR_STATE;
        l.assigned = true;
        return ZELAN_OK;
    });
}

std::int32_t Simulator::release(std::int32_t board, std::int32_t channel) {
    // Releasing ends a call in progress without an ended event.
    return withLine(board, channel, [](Line& l) {
        l.assigned = false;
        l.inCall = false;
        return ZELAN_OK;
    });
}

std::int32_t Simulator::call(std::int32_t board, std::int32_t channel, const char* dial,
                             std::int32_t dialMode, std::int32_t messageSlot,
                             std::int32_t confirmSlot, std::int32_t confirmMethod) {
    return withLine(board, channel, [&](Line& l) {
        // The checks run in this order, so a bad dial string is reported before a wrong state, a
        // missing assignment, a stopped board or a busy line.
        if (!dial || std::strlen(dial) > kMaxDial || !validDialString(dial))
            return ZELAN_ERR_ARGUMENT;
        if (state_ != ZELAN_PS_RUN)
            return ZELAN_ERR_STATE;
        if (!l.assigned)
            return ZELAN_ERR_NOT_ASSIGNED;
        if (boardStopped(board))
            return ZELAN_ERR_DEVICE;
        if (l.inCall)
            return ZELAN_ERR_LINE_BUSY;

        const std::string digits = digitsOf(dial);
        // Attempts are counted per digit string across all lines, starting at 1, and only reset
        // clears them.
        const std::int32_t attempt = ++attempts_[digits];
        Step step;
        if (const Rule* rule = cfg_.ruleFor(digits))
            step = rule->steps[std::min<std::size_t>(attempt, rule->steps.size()) - 1];

        CallSetup setup;
        setup.dial = dial;
        setup.toneDialling = dialMode != 0;
        setup.confirmMethod = confirmMethod;
        setup.confirmOn = confirmOn_;
        setup.advancedDtmf = advancedDtmf_;
        setup.timeParams = l.timeParams;
        setup.timing = cfg_.timing;
        setup.step = step;
        l.plan = planCall(setup);
        // A never-taken call leaves the line free and keeps the earlier result, so no ended event
        // is ever produced for it.
        if (step.outcome == Outcome::NeverTaken) {
            // The line stays free with the previous call's result, and no end comes.
            l.plan.result = l.result;
            l.plan.flag = l.flag;
        } else {
            l.inCall = true;
            l.phase = 0;
            // The first phase end is measured from now; later phase ends build on it in advance.
            l.phaseEnd = Clock::now() + scaled(l.plan.phases.front().ms);
            l.result = 0;
            l.flag = 0;
        }
        // The call parameters and counters are recorded even for never-taken calls, so lastCall
        // and lineInfo report them.
        l.dial = dial;
        l.dialMode = dialMode;
        l.messageSlot = messageSlot;
        l.confirmSlot = confirmSlot;
        l.confirmMethod = confirmMethod;
        l.attempt = attempt;
        ++l.callCount;
        ++callCount_;
        log("board " + std::to_string(board) + " channel " + std::to_string(channel) +
            ": dialling \"" + l.dial + "\", attempt " + std::to_string(attempt) + ", " +
            outcomeName(step.outcome));
        // Wakes the thread so nextDue takes the new phase end into account.
        cv_.notify_all();
        return ZELAN_OK;
    });
}

std::int32_t Simulator::listen(std::int32_t board, std::int32_t channel, std::int32_t on) {
    return withLine(board, channel, [on](Line& l) {
        l.listening = on != 0;
        return ZELAN_OK;
    });
}

std::int32_t Simulator::setLineValue(std::int32_t board, std::int32_t channel,
                                     std::int32_t Line::*field, std::int32_t value, std::int32_t lo,
                                     std::int32_t hi) {
    // The range is checked before the member pointer is written, so a rejected value leaves the
    // line unchanged.
    return withLine(board, channel, [=](Line& l) {
        if (!inRange(value, lo, hi))
            return ZELAN_ERR_ARGUMENT;
        l.*field = value;
        return ZELAN_OK;
    });
}

std::int32_t Simulator::setListenLevel(std::int32_t board, std::int32_t channel,
                                       std::int32_t level) {
    return setLineValue(board, channel, &Line::listenLevel, level, 0, 255);
}

std::int32_t Simulator::setSensLevel(std::int32_t board, std::int32_t channel, std::int32_t level) {
    return setLineValue(board, channel, &Line::sensLevel, level, 0, 7);
}

std::int32_t Simulator::setDtmfLevel(std::int32_t board, std::int32_t channel, std::int32_t level) {
    return setLineValue(board, channel, &Line::dtmfLevel, level, 0, 6);
}

std::int32_t Simulator::setLineType(std::int32_t board, std::int32_t channel, std::int32_t type) {
    return setLineValue(board, channel, &Line::lineType, type, 0, 1);
}

std::int32_t Simulator::setTimeParams(std::int32_t board, std::int32_t channel,
                                      const std::int32_t* params) {
    // All parameters are checked before any is copied, so one value outside 0 to 3600 leaves the
    // stored set untouched.
    return withLine(board, channel, [params](Line& l) {
        if (!params)
            return ZELAN_ERR_ARGUMENT;
        for (int i = 0; i < ZELAN_TIME_PARAM_COUNT; ++i)
            if (!inRange(params[i], 0, 3600))
                return ZELAN_ERR_ARGUMENT;
        std::copy(params, params + ZELAN_TIME_PARAM_COUNT, l.timeParams);
        return ZELAN_OK;
    });
}

// ---- driver-wide switches ----

std::int32_t Simulator::loadFile(const char* path, std::int32_t slot, bool confirmPrompt) {
    // The file is probed before m_ is taken. A configured load fault takes precedence over an
    // unreadable file; only the path and slot are kept, not the contents.
    if (!path || !*path)
        return ZELAN_ERR_ARGUMENT;
    std::error_code ec;
    const bool readable =
        std::filesystem::is_regular_file(path, ec) && std::ifstream(path, std::ios::binary).good();
    std::lock_guard lock(m_);
    if (!initialised_ || state_ < ZELAN_PS_INITIALISED || state_ > ZELAN_PS_RUN)
        return ZELAN_ERR_STATE;
    const std::int32_t fault =
        confirmPrompt ? cfg_.faults.loadConfirmResult : cfg_.faults.loadSoundResult;
    if (fault != 0)
        return fault;
    if (!readable)
        return ZELAN_ERR_FILE;
    (confirmPrompt ? confirmFile_ : soundFile_) = path;
    (confirmPrompt ? confirmSlot_ : soundSlot_) = slot;
    return ZELAN_OK;
}

// Works in any state once initialised, including before start; the value is copied into each
// call's set-up when the call is placed.
std::int32_t Simulator::setSwitch(bool Simulator::*flag, std::int32_t on) {
    std::lock_guard lock(m_);
    if (!initialised_)
        return ZELAN_ERR_STATE;
    this->*flag = on != 0;
    return ZELAN_OK;
}

std::int32_t Simulator::setConfirmOn(std::int32_t on) {
    return setSwitch(&Simulator::confirmOn_, on);
}

std::int32_t Simulator::setAdvancedDtmf(std::int32_t on) {
    return setSwitch(&Simulator::advancedDtmf_, on);
}

std::int32_t Simulator::setDump(std::int32_t on) {
    return setSwitch(&Simulator::dump_, on);
}

std::int32_t Simulator::setLog(const char* path, std::int32_t on) {
    std::lock_guard lock(m_);
    if (!initialised_)
        return ZELAN_ERR_STATE;
    // Turning the log off keeps logPath_, which globalInfo still reports.
    if (on == 0) {
        logOn_ = false;
        return ZELAN_OK;
    }
    if (!path || !*path)
        return ZELAN_ERR_ARGUMENT;
    // Opening in append mode both checks the path and creates the file if needed.
    if (!std::ofstream(path, std::ios::app).good())
        return ZELAN_ERR_FILE;
    logPath_ = path;
    logOn_ = true;
    log("log on");
    return ZELAN_OK;
}

// ---- test control ----

std::int32_t Simulator::useFile(const char* path) {
    // Takes effect at the next init; a null path returns to the normal lookup.
    std::lock_guard lock(m_);
    if (path)
        useFile_ = path;
    else
        useFile_.reset();
    return ZELAN_OK;
}

std::int32_t Simulator::lastError(char* buffer, std::int32_t size) const {
    std::lock_guard lock(m_);
    if (buffer && size > 0) {
        // Returns the full length so a caller can see truncation; e.g. size 10 with a 25-character
        // error copies 9 characters and returns 25.
        const std::size_t n = std::min(lastError_.size(), std::size_t(size - 1));
        std::memcpy(buffer, lastError_.data(), n);
        buffer[n] = '\0';
    }
    return std::int32_t(lastError_.size());
}

std::int32_t Simulator::injectDeviceState(std::int32_t state) {
    // 0 clears the injection, after which a file fault, if active, applies again.
    if (!inRange(state, 0, 9))
        return ZELAN_ERR_ARGUMENT;
    std::lock_guard lock(m_);
    if (!initialised_)
        return ZELAN_ERR_STATE;
    injectedFault_ = state;
    // Calls on boards the new state stops end at once without results.
    abortStoppedBoards();
    cv_.notify_all();
    return ZELAN_OK;
}

std::int32_t Simulator::lineInfo(std::int32_t board, std::int32_t channel,
                                 ZelanSimLineInfo* out) const {
    if (!out)
        return ZELAN_ERR_ARGUMENT;
    std::lock_guard lock(m_);
    const Line* l = line(board, channel);
    if (!l)
        return ZELAN_ERR_LINE;
    *out = ZelanSimLineInfo{};
    out->Assigned = l->assigned;
    out->Listening = l->listening;
    out->ListenLevel = l->listenLevel;
    out->SensLevel = l->sensLevel;
    out->DtmfLevel = l->dtmfLevel;
    out->LineType = l->lineType;
    std::copy(l->timeParams, l->timeParams + ZELAN_TIME_PARAM_COUNT, out->TimeParams);
    out->CallCount = l->callCount;
    return ZELAN_OK;
}

std::int32_t Simulator::lastCall(std::int32_t board, std::int32_t channel,
                                 ZelanSimCallInfo* out) const {
    if (!out)
        return ZELAN_ERR_ARGUMENT;
    std::lock_guard lock(m_);
    const Line* l = line(board, channel);
    if (!l)
        return ZELAN_ERR_LINE;
    // A line that has never dialled has no call to report.
    if (l->callCount == 0)
        return ZELAN_ERR_STATE;
    std::memset(out, 0, sizeof *out);
    copyText(out->DialString, l->dial);
    out->DialMode = l->dialMode;
    out->MessageSlot = l->messageSlot;
    out->ConfirmSlot = l->confirmSlot;
    out->ConfirmMethod = l->confirmMethod;
    out->Attempt = l->attempt;
    // Reports the planned outcome, which for a never-taken call is the previous result.
    out->Result = l->plan.result;
    out->Flag = l->plan.flag;
    out->PhaseCount = std::int32_t(l->plan.phases.size());
    // PhaseCount gives the full plan length while at most ZELAN_SIM_MAX_PHASES phases are copied,
    // each duration capped at INT32_MAX.
    for (std::size_t i = 0; i < l->plan.phases.size() && i < ZELAN_SIM_MAX_PHASES; ++i) {
        out->PhaseStates[i] = l->plan.phases[i].state;
        out->PhaseMs[i] = std::int32_t(std::min<std::int64_t>(l->plan.phases[i].ms, INT32_MAX));
    }
    return ZELAN_OK;
}

std::int32_t Simulator::globalInfo(ZelanSimGlobalInfo* out) const {
    if (!out)
        return ZELAN_ERR_ARGUMENT;
    std::memset(out, 0, sizeof *out);
    std::lock_guard lock(m_);
    out->ConfirmOn = confirmOn_;
    out->AdvancedDtmfConfirm = advancedDtmf_;
    out->DumpEnabled = dump_;
    out->LogEnabled = logOn_;
    out->CallCount = callCount_;
    out->SoundSlot = soundSlot_;
    out->ConfirmSlot = confirmSlot_;
    copyText(out->SoundFile, soundFile_);
    copyText(out->ConfirmFile, confirmFile_);
    copyText(out->LogFile, logPath_);
    copyText(out->ConfigSource, cfg_.source);
    // Like the other read-outs, the buffer is filled even when not initialised.
    return initialised_ ? ZELAN_OK : ZELAN_ERR_STATE;
}

} // namespace zelan::sim
