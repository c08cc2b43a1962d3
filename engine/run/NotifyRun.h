#pragma once
// A notification run: calls every marked subscriber over the seized lines,
// least-tried first, until each is notified or out of attempts, or the time
// limit passes. One worker thread per run polls the line driver; it changes the
// subscriber items and its line records under the subscriber list's lock, but
// calls the driver and writes the result log without it (a driver may block in
// a call, and the windows must not freeze on the list meanwhile). It tells the
// windows through signals (queued to their thread). The worker never waits for
// the window thread, so stopping (which joins it) cannot deadlock.
//
// A run never calls people whose results it cannot record: the folders it
// writes are tried before it starts, and a result that cannot be written stops
// it before the next call.
#include "DateTime.h"
#include "ThreadHandOver.h"
#include "logs/EventLog.h"
#include "subscribers/UserList.h"

#include <zelan.h>

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zelan {

class TZELLines;

// The run's time limit and its moments, as shown and reported (wall clock). The run
// measures its limit and pauses on the steady clock: a wall clock set back or forward
// neither stalls nor cuts it; its stop is its start plus the steady time it ran.
struct TTimeLimit {
    std::uint32_t Minutes = 0; // 0 = no limit
    DateTime EndTime, StartTime, ReportTime, StopTime;
};

// What the run needs of a line object.
struct TRunLineSetup {
    std::int32_t Board = 0, Channel = 0;
    bool Enabled = true;
    std::int32_t DialMode = 1;
    std::array<std::int32_t, 7> TimeParams{5, 3, 30, 3, 30, 5, 3};
};

struct TRunParams {
    std::string ProgramDirectory;
    std::string ReportsDirectory; // tried for writing with the program folder; empty: not
    std::string MessageWaveFile;
    std::int32_t MaxAttempts = 5;
    std::int32_t RetryInterval = 0; // minutes
    bool AbonentConfirmation = true;
    bool UserDropLines = true;
    std::uint32_t TimeLimitMinutes = 0;
    std::string StateDumpFile;  // restores attempts and results when it exists
    int PassPauseMs = 200;      // between passes of the worker
    int StartPollPauseMs = 100; // while the driver starts
};

// What a line's row shows.
struct TLineView {
    std::int32_t State = 0;
    std::int32_t Result = 0;
    bool Assigned = false;
    bool Dropped = false; // left the run after "no line"
    std::string Number;   // dial string of the call on the line
    std::string Name;     // subscriber on the line
};

enum class TStartResult {
    Started,
    AlreadyRunning,
    FolderNotWritable, // the run does not start
    NoConfirmFile,     // the run does not start
    SoundLoadFailed,   // the run does not start (also a message that is no playable wave)
    ConfirmLoadFailed, // the run does not start
    DriverStartFailed, // the run does not start
    DriverNeverRan,    // the program must close
};

// Bit of a subscriber's Flags: the last call was cut (a stop, a failed board, a dial
// the boards never took) and left no result; its attempt was given back.
inline constexpr std::int32_t kFlagCallCut = 8;

// A subscriber's calling time window holds `now` (times of day, to the
// millisecond). A window whose end lies before its start crosses midnight.
bool TimeWindowHolds(const TTimeWindow& w, const DateTime& now);
// What a preparation of the selection does besides the time windows.
struct TSelectionPrep {
    bool OnlyNotNotified = false; // those already notified are unmarked too
    // A run starts: nobody kept is in a call, and a cut call of an earlier run is
    // no longer the last.
    bool ClearCalls = false;
};
// Unmarks the marked subscribers whose active window does not hold `now` (and those
// `how` names); returns how many stay marked. One walk of the list, under its lock.
int PrepareSelection(TUserList& list, const TSelectionPrep& how, const DateTime& now);

// The driver calls the worker makes; a test may put calls of its own in their place.
struct TRunDriver {
    std::int32_t (*CallAbonent)(std::int32_t board, std::int32_t channel, const char* dialString,
                                std::int32_t dialMode, std::int32_t messageSlot,
                                std::int32_t confirmSlot, std::int32_t method) = &::CallAbonent;
    std::int32_t (*GetLineState)(TLineStateBuffer* buffer) = &::GetLineState;
};

// Tries to write a small file in the folder (creating the folder when missing) and
// removes it; empty when that worked, else the Russian reason.
std::string FolderWriteError(const std::string& folder);

class TNotifyRun : public QObject {
    Q_OBJECT
public:
    explicit TNotifyRun(TUserList& list, QObject* parent = nullptr);
    ~TNotifyRun() override;

    // The lines of the boards in index order; set before a run.
    void SetLines(std::vector<TRunLineSetup> lines);
    int LineCount() const;
    TRunLineSetup LineSetup(int index) const;
    // The dial string and confirmation method of a subscriber on a line (the line
    // objects know the prefixes and the patterns). Defaults: the filtered number
    // with the default line settings, method 0.
    std::function<std::string(const TUserListItem&, int line)> DialStringFor;
    std::function<std::int32_t(const TUserListItem&)> ConfirmMethodFor;
    // Called after the lines are seized and before calling starts; by default the
    // state dump named in the parameters is restored.
    std::function<void()> RestoreState;
    TRunDriver Driver;

    // Takes the lines from the program's line objects (settings, dial strings,
    // confirmation methods) and copies every poll's states into them.
    void UseLineObjects(TZELLines& lines);

    // Starts a run; on a failure `message` gets the text to show (its caption is
    // "Ошибка" + "!").
    TStartResult StartNotify(const TRunParams& params, std::string* message = nullptr);
    // The parameters of the last start. For the thread that starts runs: nothing
    // changes them while a worker runs.
    const TRunParams& Params() const { return params_; }
    // Result callback off and drained, worker asked to stop and joined. Safe to
    // call more than once; the stop sequence calls it before freeing the lines.
    void StopWorker();
    // Stops the run: StopWorker, every subscriber's attempts and result reset (unless
    // `resetResults` is false: an end still to be announced counts them first), StopDll.
    void StopNotify(bool resetResults = true);
    // Every subscriber's attempts and result back to 0.
    void ResetResults();
    // Frees every enabled line (the stop sequence does this before the report).
    void ReleaseLines();
    bool IsRunning() const { return running_.load(); }
    // The worker has ended (its end was announced).
    bool WorkerEnded() const { return workerEnded_.load(); }

    TTimeLimit TimeLimit() const;
    void SetStopTime(const DateTime& t);
    std::string ResultLogName() const;
    // Why the run stopped on a failed write of its record; empty when it did not.
    std::string RecordFailure() const;
    TLineView LineView(int index) const;
    std::string CountersText() const;
    // The lines and the counters as the last start left them, just before its worker
    // began: the window that shows the start reads them without waiting out the
    // worker's first walk of the list. For the thread that started the run.
    const std::vector<TLineView>& StartLineViews() const { return startViews_; }
    const std::string& StartCountersText() const { return startCounters_; }
    std::string TimeText() const;
    int MarkedCount() const;

    // Marked subscribers not notified, as the list holds them now.
    int NotNotifiedCount() const;
    int MarkedNow() const;
    // Repeat preparation: marked subscribers not notified get result and attempts
    // 0 and the repeated-run flag; the notified ones are unmarked.
    void PrepareRepeat();

    // One scheduling pass without the pause (tests and benchmarks).
    void RunPassForTest();

signals:
    // Queued to the window thread: the view is handed over (see ThreadHandOver.h).
    void lineChanged(int index, zelan::HandedOver<zelan::TLineView> view);
    void countersChanged(QString text);
    void timeTextChanged(QString text);
    void subscriberChanged(int recNo);
    void deviceError(int state);
    void notificationFinished();
    void runCompleted(); // every marked subscriber is done: the end-of-run signal
    // A result could not be written: the run stops before its next call. The text
    // says what failed and where.
    void recordFailed(QString text);

private:
    struct RunLine {
        TRunLineSetup setup;
        bool assigned = false;
        bool dropped = false;
        std::int32_t state = 0, result = 0;
        std::uint8_t flag = 0;
        TUserListItemPtr subscriber;
        std::string number, name;
        // The call on the line: whether the boards took it (the line left "free"),
        // the result its end announced, and since when the line shows free with
        // neither (steady ms, -1 not).
        bool taken = false;
        std::optional<std::int32_t> ended;
        std::int64_t freeSinceMs = -1;
        bool polled = false; // its state was read in this run
    };

    void worker();
    void pass(bool pause);
    using ListLock = std::unique_lock<std::recursive_mutex>;
    void pollLines(ListLock& lock, std::vector<int>& changed);
    // A call found ended by a poll, with its record.
    struct EndedCall {
        int line;
        TUserListItemPtr subscriber;
        std::uint8_t flag;
        DateTime at;
        std::int64_t atMs; // steady
        TResultRecord record;
    };
    // A call that ended without a result of its own.
    struct CutCall {
        TUserListItemPtr subscriber;
        bool untaken; // the boards never took the dial
    };
    void drainResults();
    void applyStates(const TLineStateBuffer& buf, std::vector<int>& changed,
                     std::vector<EndedCall>& ended, std::vector<CutCall>& cut);
    EndedCall endCall(size_t line, std::int32_t result, const DateTime& at);
    void book(ListLock& lock, std::vector<EndedCall>& ended, std::vector<CutCall>& cut);
    void applyResult(const EndedCall& c);
    void takeBack(TUserListItem& s);
    void cutCall(const CutCall& c);
    void settleLines(ListLock& lock);
    void releaseCall(RunLine& l);
    bool working(const RunLine& l) const;
    bool spent(const TUserListItem& s) const;
    void logUnreachable();
    void failRecord(const std::string& text);
    bool eligible(const TUserListItem& s, std::int64_t cutoffMs) const;
    std::int64_t elapsedMs() const;
    bool reachable(const TUserListItem& s) const;
    int updateCounters(bool announce);
    void endCheck();
    void updateTimeText(const DateTime& now);
    void announceLine(int index);
    static void resultCallback(std::int32_t board, std::int32_t channel, std::int32_t result);

    void mirror(size_t index);

    TUserList& list_;
    TZELLines* objects_ = nullptr;
    std::vector<RunLine> lines_; // guarded by list_.Mutex() while a run exists
    TRunParams params_;
    TTimeLimit limit_;
    std::string logName_;
    std::string counters_, timeText_;
    std::vector<TLineView> startViews_; // the starting thread's own
    std::string startCounters_;
    std::int64_t timeTextKey_ = -1;
    std::vector<int> open_; // per subscriber: attempts + 1 when open in this pass, else 0
    bool countsDirty_ = true;
    std::optional<std::int64_t> idleUntil_; // steady: nobody open before, unless something changes
    std::int64_t startMs_ = 0;              // steady: the worker's start
    std::int64_t walkedAtMs_ = 0;
    bool walkNeeded_ = true;
    std::int64_t countedAtMs_ = 0;
    int done_ = 0;
    int marked_ = 0;
    int minAttempts_ = 0;
    std::int32_t deviceState_ = 0;
    bool anyWorking_ = true; // some line of the run can still place a call
    // Dials of this run that the boards never took or refused, per subscriber: these
    // give their attempts back, and past the attempts allowed the subscriber is done.
    std::unordered_map<const TUserListItem*, int> untaken_;
    std::string recordFailure_;

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> workerEnded_{false};
    std::mutex wakeMutex_;
    std::condition_variable wake_;

    // Call ends announced by the driver's thread: 12-byte records, at most 1000. A
    // call's result is the one its end announced: a line that shows "free" may still
    // show the previous call's result (a dial the boards never took), and a line of
    // a failed board shows none.
    struct ResultRecord {
        std::int32_t board, channel, result;
    };
    static std::mutex queueMutex_;
    static std::deque<ResultRecord> queue_;
    static TNotifyRun* queueOwner_;
};

} // namespace zelan

Q_DECLARE_METATYPE(zelan::TLineView)
Q_DECLARE_METATYPE(zelan::HandedOver<zelan::TLineView>)
