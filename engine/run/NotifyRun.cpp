#include "NotifyRun.h"

#include "NotifyState.h"
#include "ZELLines.h"
#include "logs/EventLog.h"
#include "media/MessageWaveCheck.h"
#include "subscribers/ConfirmMethodManager.h"
#include "subscribers/ItemPrefetch.h"
#include "texts/LanguageTexts.h"

#include <Cp1251.h>
#include <Paths.h>
#include <SystemError.h>
#include <zelan.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace zelan {

namespace {

constexpr std::int32_t kNotified = ZELAN_LS_NOTIFIED;
constexpr std::int64_t kMinuteMs = 60 * 1000;
constexpr std::size_t kQueueRecords = 12000 / 12;
// A pass polls the driver again before a candidate only when this much time has
// passed since the last poll: lines change state in tenths of seconds, and a
// poll per subscriber would make a pass over a long list slow.
constexpr std::int64_t kRepollMs = 10;
// How long a line may show "free" under a call whose end was not announced before
// the call counts as never taken: the driver announces an end just after the line
// shows it.
constexpr std::int64_t kNoEndGraceMs = 1000;
// After the lines still calling are freed at a run's end: for the ends announced
// just before.
constexpr int kSettleMs = 50;
constexpr const char* kBuiltInAlarmed = "Оповещён";
// The language file has no key for it.
constexpr const char* kRunStoppedText = "Оповещение остановлено";

std::int64_t timeOfDayMs(const DateTime& t) {
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000LL + t.msec;
}

// The driver's own latency, apart from the run's clock (which a test may hold still).
std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string hhnn(std::int64_t ms) {
    if (ms < 0)
        ms = 0;
    const std::int64_t minutes = ms / kMinuteMs;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>((minutes / 60) % 24),
                  static_cast<int>(minutes % 60));
    return buf;
}

} // namespace

std::mutex TNotifyRun::queueMutex_;
std::deque<TNotifyRun::ResultRecord> TNotifyRun::queue_;
TNotifyRun* TNotifyRun::queueOwner_ = nullptr;

std::string FolderWriteError(const std::string& folder) {
    const std::string dir = folder.empty() ? std::string(".") : folder;
    std::error_code ec;
    std::filesystem::create_directory(dir, ec);
    const std::string probe = paths::join(dir, ".zelan-write-" + std::to_string(::getpid()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemErrorText(errno);
    // A few records' worth: a disk that is full refuses them, an empty file it takes.
    const std::string bytes(4096, '\0');
    int err = 0;
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n != static_cast<ssize_t>(bytes.size()))
        err = n < 0 ? errno : ENOSPC;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    ::unlink(probe.c_str());
    return err != 0 ? systemErrorText(err) : std::string();
}

bool TimeWindowHolds(const TTimeWindow& w, const DateTime& now) {
    if (!w.Active)
        return true;
    const auto from = timeOfDayMs(w.From), to = timeOfDayMs(w.To), t = timeOfDayMs(now);
    if (from <= to)
        return from <= t && t <= to;
    return t >= from || t <= to; // across midnight
}

int PrepareSelection(TUserList& list, const TSelectionPrep& how, const DateTime& now) {
    std::lock_guard lock(list.Mutex());
    int marked = 0;
    ForEachItem(list.Items(), [&](TUserListItem& s) {
        if (!s.Marked)
            return;
        if (!TimeWindowHolds(s.TimeWindow, now) || (how.OnlyNotNotified && s.Status == kNotified)) {
            s.Marked = false;
            return;
        }
        if (how.ClearCalls) {
            s.InCall = 0;
            s.Flags &= ~kFlagCallCut;
        }
        ++marked;
    });
    return marked;
}

TNotifyRun::TNotifyRun(TUserList& list, QObject* parent) : QObject(parent), list_(list) {
    qRegisterMetaType<zelan::TLineView>("zelan::TLineView");
    qRegisterMetaType<zelan::HandedOver<zelan::TLineView>>("zelan::HandedOver<zelan::TLineView>");
}

TNotifyRun::~TNotifyRun() {
    StopWorker();
}

void TNotifyRun::SetLines(std::vector<TRunLineSetup> lines) {
    std::lock_guard lock(list_.Mutex());
    lines_.clear();
    for (auto& l : lines) {
        RunLine r;
        r.setup = l;
        lines_.push_back(std::move(r));
    }
}

int TNotifyRun::LineCount() const {
    std::lock_guard lock(list_.Mutex());
    return static_cast<int>(lines_.size());
}

void TNotifyRun::UseLineObjects(TZELLines& objects) {
    std::vector<TRunLineSetup> lines;
    for (int i = 0; i < objects.GetCount(); ++i) {
        const TZELANLine* o = objects.GetItem(i);
        const TLineSettings st = o->Settings();
        TRunLineSetup l;
        l.Board = o->Board;
        l.Channel = o->Channel;
        l.Enabled = st.Enabled == 1;
        l.DialMode = st.DialMode;
        l.TimeParams = st.TimeParams;
        lines.push_back(l);
    }
    SetLines(std::move(lines));
    std::lock_guard lock(list_.Mutex());
    objects_ = &objects;
    DialStringFor = [&objects](const TUserListItem& s, int line) {
        const TZELANLine* o = objects.GetItem(line);
        return o ? o->DialStringFor(s) : s.TLF.str();
    };
    ConfirmMethodFor = [](const TUserListItem& s) {
        return ConfirmMethodManager().MethodFor(s.ConfirmType, s.TLF);
    };
}

// Called with the list's lock held.
void TNotifyRun::mirror(size_t index) {
    if (!objects_)
        return;
    TZELANLine* o = objects_->GetItem(static_cast<int>(index));
    if (!o)
        return;
    const RunLine& l = lines_[index];
    o->Assigned = l.assigned;
    o->State = l.state;
    o->Result = l.result;
    o->Flag = l.flag;
    o->SetSubscriber(l.subscriber);
}

TRunLineSetup TNotifyRun::LineSetup(int index) const {
    std::lock_guard lock(list_.Mutex());
    if (index < 0 || index >= static_cast<int>(lines_.size()))
        return {};
    return lines_[static_cast<size_t>(index)].setup;
}

TStartResult TNotifyRun::StartNotify(const TRunParams& params, std::string* message) {
    if (running_)
        return TStartResult::AlreadyRunning;
    // A repeat run: the previous worker has ended; join it before the next.
    if (thread_.joinable()) {
        stop_ = true;
        wake_.notify_all();
        thread_.join();
    }
    const auto& t = texts().zelan;
    auto fail = [&](TStartResult r, const std::string& shown, const std::string& logged) {
        if (message)
            *message = shown;
        WriteLog(logged, kLogLevelError);
        return r;
    };
    params_ = params;
    // Every folder the run writes (event log, result log, report) takes a file now:
    // nobody is called whose result could not be kept. A refused run never began, so
    // the event log gets the refusal, not a start.
    std::vector<std::string> folders{params.ProgramDirectory,
                                     resultLogFolder(params.ProgramDirectory)};
    if (!params.ReportsDirectory.empty())
        folders.push_back(params.ReportsDirectory);
    for (const std::string& folder : folders)
        if (const std::string why = FolderWriteError(folder); !why.empty()) {
            const std::string text = "Нет записи в папку \"" + folder + "\": " + why + "! " +
                                     t.textCannotContinueRun + "!";
            return fail(TStartResult::FolderNotWritable, text, text);
        }
    WriteLog(t.textAlarmStarted, kLogLevelNotify);
    {
        // The selection is prepared and counted in one walk: a walk of a big sorted
        // list takes a while.
        std::lock_guard lock(list_.Mutex());
        minAttempts_ = 0;
        marked_ = PrepareSelection(list_, {.ClearCalls = true}, zelan::clock().now());
    }
    {
        std::lock_guard q(queueMutex_);
        queue_.clear();
    }
    {
        std::lock_guard lock(list_.Mutex());
        recordFailure_.clear();
    }
    const std::string confirm = paths::join(params.ProgramDirectory, "Confirm.dat");
    const auto found = paths::findNoCase(params.ProgramDirectory, "Confirm.dat");
    if (!found)
        return fail(TStartResult::NoConfirmFile,
                    "\"CONFIRM.DAT\"  - " + cp1251::toLower(t.textFileNotFound) + "! " +
                        t.textCannotContinueRun + "!",
                    "\"CONFIRM.DAT\" - " + cp1251::toLower(t.textFileNotFound));
    WriteLog(t.textMessageFileLoad + " \"" + params.MessageWaveFile + "\"", kLogLevelNotes);
    // A file that is there but no playable message is refused as when it is chosen.
    if (std::filesystem::is_regular_file(params.MessageWaveFile)) {
        if (const std::string why = MessageWaveError(params.MessageWaveFile, texts()); !why.empty())
            return fail(TStartResult::SoundLoadFailed, why + "\n\"" + params.MessageWaveFile + "\"",
                        t.textErrorMessageFileLoad + ": " + why);
    }
    if (LoadSoundFile(params.MessageWaveFile.c_str(), 1) != 0)
        return fail(TStartResult::SoundLoadFailed,
                    t.textErrorMessageFileLoad + "!\n\"" + params.MessageWaveFile + "\"",
                    t.textErrorMessageFileLoad);
    WriteLog(t.textConfirmFileLoad + " \"" + *found + "\"", kLogLevelNotes);
    if (LoadConfirmFile(found->c_str(), 2) != 0)
        return fail(TStartResult::ConfirmLoadFailed,
                    t.textErrorConfirmFileLoad + "!\n\"" + *found + "\"",
                    t.textErrorConfirmFileLoad);
    if (StartDll() != 0)
        return fail(TStartResult::DriverStartFailed, t.textErrorAlarmProcessStart + "!",
                    t.textErrorAlarmProcessStart);
    TProgrammState ps{};
    GetProgrammState(&ps);
    for (int i = 0; i < 51 && ps.State != ZELAN_PS_RUN; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(params.StartPollPauseMs));
        GetProgrammState(&ps);
    }
    if (ps.State != ZELAN_PS_RUN)
        return fail(TStartResult::DriverNeverRan,
                    t.textDriverLoadError + "! " + t.textCannotContinueRun + "!",
                    t.textDriverLoadError + "! " + t.textCannotContinueRun + "!");

    SetConfirmOn(params.AbonentConfirmation ? -1 : 0);
    std::vector<int> changed;
    {
        std::lock_guard lock(list_.Mutex());
        for (size_t i = 0; i < lines_.size(); ++i) {
            RunLine& l = lines_[i];
            l.subscriber.reset();
            l.ended.reset();
            l.taken = false;
            l.freeSinceMs = -1;
            l.polled = false;
            l.state = 0;
            l.result = 0;
            l.flag = 0;
            l.dropped = false;
            l.number.clear();
            l.name.clear();
            l.assigned = false;
            if (l.setup.Enabled) {
                AssignLine(l.setup.Board, l.setup.Channel);
                l.assigned = true;
            }
            SetTimeParam(l.setup.Board, l.setup.Channel, l.setup.TimeParams.data());
            mirror(i);
            changed.push_back(static_cast<int>(i));
        }
    }
    if (RestoreState) {
        RestoreState();
    } else if (!params.StateDumpFile.empty() && std::filesystem::exists(params.StateDumpFile)) {
        LoadNotifyState(params.StateDumpFile, list_); // failures are ignored
    }
    for (int i : changed)
        announceLine(i);
    updateCounters(true);
    startViews_.clear();
    for (int i = 0; i < LineCount(); ++i)
        startViews_.push_back(LineView(i));
    startCounters_ = CountersText();

    {
        std::lock_guard q(queueMutex_);
        queueOwner_ = this;
    }
    setNotifyResultCallback(&TNotifyRun::resultCallback);
    stop_ = false;
    workerEnded_ = false;
    running_ = true;
    {
        std::lock_guard lock(list_.Mutex());
        deviceState_ = 0;
        anyWorking_ = true;
        untaken_.clear();
        limit_.Minutes = params.TimeLimitMinutes;
        countsDirty_ = true;
        walkNeeded_ = true;
    }
    thread_ = std::thread([this] { worker(); });
    return TStartResult::Started;
}

void TNotifyRun::resultCallback(std::int32_t board, std::int32_t channel, std::int32_t result) {
    std::lock_guard q(queueMutex_);
    if (!queueOwner_ || queue_.size() >= kQueueRecords)
        return; // a full queue takes nothing
    queue_.push_back({board, channel, result});
}

void TNotifyRun::worker() {
    const DateTime start = zelan::clock().now();
    {
        std::lock_guard lock(list_.Mutex());
        logName_ = notifyLogNameFor(start);
        timeTextKey_ = -1;
        setNotifyLogName(logName_);
        limit_.StartTime = limit_.ReportTime = start;
        startMs_ = zelan::clock().monotonicMs();
        if (limit_.Minutes > 0)
            limit_.EndTime = start.addMsecs(static_cast<std::int64_t>(limit_.Minutes) * kMinuteMs);
    }
    while (!stop_)
        pass(true);
    {
        ListLock lock(list_.Mutex());
        // The run ended now: its report says so, however long its end waits for the
        // operator.
        limit_.StopTime = limit_.StartTime.addMsecs(std::max<std::int64_t>(0, elapsedMs()));
        // However the run ended, no call goes on past it.
        settleLines(lock);
    }
    for (int i = 0; i < LineCount(); ++i)
        announceLine(i);
    updateCounters(true);
    logUnreachable();
    workerEnded_ = true;
    running_ = false;
    emit notificationFinished();
}

void TNotifyRun::RunPassForTest() {
    pass(false);
}

bool TNotifyRun::eligible(const TUserListItem& s, std::int64_t cutoffMs) const {
    // now - LastCallMs >= RetryInterval, with cutoff = now - RetryInterval.
    return s.Attempts <= 0 || s.LastCallMs <= cutoffMs;
}

// Steady time since the worker started.
std::int64_t TNotifyRun::elapsedMs() const {
    return zelan::clock().monotonicMs() - startMs_;
}

// A line can place a call: seized for the run and not out with its board (a line of
// a failed board shows 0).
bool TNotifyRun::working(const RunLine& l) const {
    return l.assigned && !(l.polled && l.state == ZELAN_LS_NOT_READY);
}

// A subscriber bound to a line that does not exist or cannot place a call, or one
// free to take any line when no line can, can never be called.
bool TNotifyRun::reachable(const TUserListItem& s) const {
    if (s.InCall)
        return true;
    if (s.Line < 0)
        return anyWorking_;
    if (s.Line >= static_cast<int>(lines_.size()))
        return false;
    return working(lines_[static_cast<size_t>(s.Line)]);
}

// Out of attempts, or as many dials as attempts allowed were never taken.
bool TNotifyRun::spent(const TUserListItem& s) const {
    if (s.Attempts >= params_.MaxAttempts)
        return true;
    if (untaken_.empty())
        return false;
    const auto it = untaken_.find(&s);
    return it != untaken_.end() && it->second >= params_.MaxAttempts;
}

// The event log says why a run ended with subscribers nobody could call.
void TNotifyRun::logUnreachable() {
    int n = 0;
    {
        std::lock_guard lock(list_.Mutex());
        for (const auto& item : list_.Items()) {
            const TUserListItem& s = *item;
            n += s.Marked && s.Status != kNotified && !spent(s) && !reachable(s);
        }
    }
    if (n > 0)
        WriteLog(texts().zelan.textNoWorkingLineFor + ": " + std::to_string(n), kLogLevelNotify);
}

void TNotifyRun::pass(bool pause) {
    std::vector<int> changedLines;
    std::vector<int> changedSubscribers;
    {
        ListLock lock(list_.Mutex());
        const DateTime now = zelan::clock().now();
        const auto& items = list_.Items();
        const std::int64_t mono = zelan::clock().monotonicMs();
        const std::int64_t cutoff =
            mono - static_cast<std::int64_t>(params_.RetryInterval) * kMinuteMs;
        // While everyone waits for an interval that has not run out and nothing
        // changed, the walk finds nobody: only the lines are polled (and the list is
        // walked once a second for changes made elsewhere).
        const bool waiting = idleUntil_.has_value() && !walkNeeded_ && mono < *idleUntil_ &&
                             mono - walkedAtMs_ < 1000 &&
                             static_cast<size_t>(items.size()) == open_.size();
        const int n = waiting ? 0 : static_cast<int>(items.size());
        int minAttempts = INT_MAX;
        if (!waiting) {
            walkedAtMs_ = mono;
            walkNeeded_ = false;
            open_.assign(static_cast<size_t>(n), 0);
            std::optional<std::int64_t> firstWait;
            for (int i = 0; i < n; ++i) {
                if (static_cast<size_t>(i) + kItemsAhead < items.size())
                    PrefetchRunFields(items[static_cast<size_t>(i) + kItemsAhead].get());
                const TUserListItem* s = items[static_cast<size_t>(i)].get();
                if (!s->Marked || s->Status == kNotified || !reachable(*s) ||
                    (s->Attempts < params_.MaxAttempts && spent(*s)))
                    continue;
                if (eligible(*s, cutoff)) {
                    open_[static_cast<size_t>(i)] = std::max(0, s->Attempts) + 1;
                    minAttempts = std::min(minAttempts, s->Attempts);
                } else if (!firstWait || s->LastCallMs < *firstWait) {
                    firstWait = s->LastCallMs;
                }
            }
            minAttempts_ = minAttempts;
            idleUntil_.reset();
            if (minAttempts == INT_MAX && firstWait)
                idleUntil_ =
                    *firstWait + static_cast<std::int64_t>(params_.RetryInterval) * kMinuteMs;
        }

        std::int64_t lastPoll = LLONG_MIN / 2;
        int freeLines = 0;
        int sinceClock = 0;
        // Nobody is open (all wait for their interval or are done): no walk. The lock is
        // let go around every driver call, so the list may change meanwhile: each
        // candidate is looked at again, as it stands, once the lock is back.
        for (int i = 0; i < n && minAttempts != INT_MAX && !stop_; ++i) {
            // open_ holds attempts + 1 of the open subscribers: most are passed over
            // without touching their items.
            const size_t ahead = static_cast<size_t>(i) + kItemsAhead;
            if (ahead < open_.size() && ahead < items.size() && open_[ahead] > 0)
                PrefetchRunFields(items[ahead].get());
            const int attempts = open_[static_cast<size_t>(i)] - 1;
            if (attempts < 0 || attempts >= params_.MaxAttempts || attempts > minAttempts)
                continue;
            // The clock is read every few candidates only: it costs more than a candidate.
            bool repoll = lastPoll == LLONG_MIN / 2;
            if (!repoll && ++sinceClock >= 64) {
                sinceClock = 0;
                repoll = zelan::clock().monotonicMs() - lastPoll >= kRepollMs;
            }
            if (repoll) {
                lastPoll = zelan::clock().monotonicMs();
                std::vector<int> changed;
                pollLines(lock, changed);
                changedLines.insert(changedLines.end(), changed.begin(), changed.end());
                freeLines = 0;
                for (const RunLine& l : lines_)
                    freeLines += l.state == ZELAN_LS_FREE && l.assigned && !l.subscriber;
                if (stop_)
                    break; // a result that could not be written: no new call
            }
            if (freeLines == 0 || static_cast<size_t>(i) >= items.size())
                continue; // every line busy: wait for the next poll
            auto item = list_.GetItemPtr(i);
            TUserListItem* s = item.get();
            // A poll earlier in this walk may have ended the subscriber's call.
            if (s->InCall || s->Status == kNotified || !s->Marked || spent(*s) ||
                s->Attempts > minAttempts || !eligible(*s, cutoff))
                continue;
            for (size_t li = 0; freeLines > 0 && li < lines_.size(); ++li) {
                RunLine& l = lines_[li];
                if (l.state != ZELAN_LS_FREE || !l.assigned || l.subscriber ||
                    (s->Line != -1 && s->Line != static_cast<int>(li)))
                    continue;
                const std::string dial =
                    DialStringFor ? DialStringFor(*s, static_cast<int>(li))
                                  : BuildDialString(FilterNumber(s->TLF), TLineSettings{});
                const std::int32_t method = ConfirmMethodFor ? ConfirmMethodFor(*s) : 0;
                ++s->Attempts;
                s->InCall = 1;
                // The line is taken for the subscriber before the driver is called
                // without the lock: nothing else places a call on it meanwhile.
                l.number = dial;
                l.name = s->FIO;
                l.subscriber = item;
                l.state = ZELAN_LS_DIALLING;
                const TRunLineSetup setup = l.setup;
                lock.unlock();
                const std::int32_t rc = Driver.CallAbonent(setup.Board, setup.Channel, dial.c_str(),
                                                           setup.DialMode, 1, 2, method);
                lock.lock();
                --freeLines;
                if (rc != ZELAN_OK) {
                    // Refused (a board that failed meanwhile): a call never taken.
                    releaseCall(l);
                    l.state = ZELAN_LS_FREE;
                    l.number.clear();
                    l.name.clear();
                    cutCall({item, true});
                }
                mirror(li);
                changedLines.push_back(static_cast<int>(li));
                changedSubscribers.push_back(s->RecNo);
                countsDirty_ = true;
                walkNeeded_ = true;
                break;
            }
            updateTimeText(now);
        }
        // A pass without candidates still sees the calls end.
        if (lastPoll == LLONG_MIN / 2 && !stop_) {
            std::vector<int> changed;
            pollLines(lock, changed);
            changedLines.insert(changedLines.end(), changed.begin(), changed.end());
        }
        updateTimeText(now);
    }
    std::sort(changedLines.begin(), changedLines.end());
    changedLines.erase(std::unique(changedLines.begin(), changedLines.end()), changedLines.end());
    for (int i : changedLines)
        announceLine(i);
    for (int r : changedSubscribers)
        emit subscriberChanged(r);
    endCheck();
    if (pause && !stop_) {
        std::unique_lock lk(wakeMutex_);
        wake_.wait_for(lk, std::chrono::milliseconds(params_.PassPauseMs),
                       [this] { return stop_.load(); });
    }
}

// Called with the list's lock held; lets it go while the driver is asked and while
// the results are written.
void TNotifyRun::pollLines(ListLock& lock, std::vector<int>& changed) {
    if (stop_)
        return;
    TLineStateBuffer buf{};
    lock.unlock();
    Driver.GetLineState(&buf);
    lock.lock();
    // Ends announced up to now: a line read free above has its end in the queue
    // unless the end is still on its way (see applyStates).
    drainResults();
    std::vector<EndedCall> ended;
    std::vector<CutCall> cut;
    applyStates(buf, changed, ended, cut);
    book(lock, ended, cut);
}

// Called with the list's lock held: every announced end goes to the line that holds
// a call; an end for a line without one is no call of this run.
void TNotifyRun::drainResults() {
    std::deque<ResultRecord> got;
    {
        std::lock_guard q(queueMutex_);
        got.swap(queue_);
    }
    for (const ResultRecord& r : got)
        for (RunLine& l : lines_)
            if (l.setup.Board == r.board && l.setup.Channel == r.channel && l.subscriber &&
                !l.ended)
                l.ended = r.result;
}

// Called with the list's lock held; lets it go while the records are written. A
// call counts only once its record is in the log: the others, and the cut calls,
// give their attempts back, so the counters, the report and a state dump hold what
// the log holds.
void TNotifyRun::book(ListLock& lock, std::vector<EndedCall>& ended, std::vector<CutCall>& cut) {
    for (const CutCall& c : cut)
        cutCall(c);
    if (ended.empty())
        return;
    lock.unlock();
    size_t written = 0;
    std::string error;
    for (; written < ended.size(); ++written)
        if (!AppendResultRecord(ended[written].record, &error))
            break;
    lock.lock();
    for (size_t k = 0; k < ended.size(); ++k) {
        if (k < written)
            applyResult(ended[k]);
        else
            cutCall({ended[k].subscriber, false});
    }
    if (written < ended.size()) {
        lock.unlock();
        failRecord(error);
        lock.lock();
    }
}

// Called with the list's lock held: a recorded call's result becomes the subscriber's.
void TNotifyRun::applyResult(const EndedCall& c) {
    TUserListItem& s = *c.subscriber;
    s.InCall = 0;
    s.LastCallTime = c.at;
    s.LastCallMs = c.atMs;
    s.Status = static_cast<std::int8_t>(c.record.Result);
    s.Flags &= ~kFlagCallCut;
    RunLine& l = lines_[static_cast<size_t>(c.line)];
    if (s.Status == ZELAN_LS_NO_LINE && !params_.UserDropLines) {
        l.assigned = false;
        l.dropped = true;
        mirror(static_cast<size_t>(c.line));
        anyWorking_ = std::any_of(lines_.begin(), lines_.end(),
                                  [this](const RunLine& x) { return working(x); });
    }
    if (s.Status == kNotified)
        s.NotifiedTime = c.at;
    if (c.flag)
        s.Flags |= 1;
    emit subscriberChanged(s.RecNo);
}

// Called with the list's lock held: a call that has no record gives its attempt back.
void TNotifyRun::takeBack(TUserListItem& s) {
    s.InCall = 0;
    if (s.Attempts > 0)
        --s.Attempts;
    emit subscriberChanged(s.RecNo);
}

// Called with the list's lock held: one rule for every call cut before its result
// (a stop, a time limit, a failed board, a lost record, a dial never taken).
void TNotifyRun::cutCall(const CutCall& c) {
    TUserListItem& s = *c.subscriber;
    s.Flags |= kFlagCallCut;
    if (c.untaken)
        ++untaken_[&s];
    countsDirty_ = true;
    walkNeeded_ = true;
    takeBack(s);
}

// Called with the list's lock held, when the worker's loop has ended: the calls still
// on the lines are ended in the driver (none gives a result later), the ends announced
// before are recorded, the others cut.
void TNotifyRun::settleLines(ListLock& lock) {
    std::vector<std::pair<std::int32_t, std::int32_t>> busy;
    for (const RunLine& l : lines_)
        if (l.subscriber)
            busy.emplace_back(l.setup.Board, l.setup.Channel);
    if (busy.empty())
        return;
    lock.unlock();
    for (const auto& [board, channel] : busy)
        FreeLine(board, channel);
    // An end that came just before its line was freed is on its way to the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    lock.lock();
    drainResults();
    const DateTime now = zelan::clock().now();
    std::vector<EndedCall> ended;
    std::vector<CutCall> cut;
    for (size_t i = 0; i < lines_.size(); ++i) {
        RunLine& l = lines_[i];
        if (!l.subscriber)
            continue;
        if (l.ended)
            ended.push_back(endCall(i, *l.ended, now));
        else
            cut.push_back({l.subscriber, false});
        releaseCall(l);
        mirror(i);
    }
    book(lock, ended, cut);
}

void TNotifyRun::failRecord(const std::string& text) {
    stop_ = true;
    {
        std::lock_guard lock(list_.Mutex());
        if (!recordFailure_.empty())
            return;
        recordFailure_ = text;
    }
    // The event log may live on another disk. Its line is cut to 80 characters, which
    // the path fills: the stop and its reason get a line of their own.
    WriteLog(text, kLogLevelError);
    const auto colon = text.rfind("\": ");
    const std::string reason = colon == std::string::npos ? text : text.substr(colon + 3);
    WriteLog(kRunStoppedText + std::string(": ") + reason, kLogLevelNotify);
    emit recordFailed(QString::fromStdString(text));
}

std::string TNotifyRun::RecordFailure() const {
    std::lock_guard lock(list_.Mutex());
    return recordFailure_;
}

TNotifyRun::EndedCall TNotifyRun::endCall(size_t i, std::int32_t result, const DateTime& at) {
    const RunLine& l = lines_[i];
    return {static_cast<int>(i),
            l.subscriber,
            l.flag,
            at,
            zelan::clock().monotonicMs(),
            makeResultRecord(static_cast<int>(i), result, at, l.number, l.subscriber->FIO)};
}

// The line no longer holds a call of the run.
void TNotifyRun::releaseCall(RunLine& l) {
    l.subscriber.reset();
    l.ended.reset();
    l.taken = false;
    l.freeSinceMs = -1;
    countsDirty_ = true;
    walkNeeded_ = true;
}

// Called with the list's lock held: the states read from the driver become the
// lines'. A call ended when its end was announced, with the announced result. A line
// that shows "free" without an end is a dial the boards never took (or an end still
// on its way, which a short wait tells apart); a line whose board failed holds no
// call any more. Both are cut.
void TNotifyRun::applyStates(const TLineStateBuffer& buf, std::vector<int>& changed,
                             std::vector<EndedCall>& ended, std::vector<CutCall>& cut) {
    if (buf.DeviceState != deviceState_) {
        deviceState_ = buf.DeviceState;
        if (deviceState_ >= ZELAN_DS_NOT_STARTED)
            emit deviceError(deviceState_);
    }
    const DateTime now = zelan::clock().now();
    const std::int64_t steady = steadyMs();
    for (size_t i = 0; i < lines_.size(); ++i) {
        RunLine& l = lines_[i];
        const int b = l.setup.Board, c = l.setup.Channel;
        if (b < 0 || b >= ZELAN_MAX_BOARDS || c < 0 || c >= ZELAN_MAX_CHANNELS)
            continue;
        std::int32_t state = buf.LineState[b][c];
        const std::int32_t result = buf.Result[b][c];
        const std::uint8_t flag = static_cast<std::uint8_t>(buf.Flags[b][c] & 0xFF);
        if (!l.assigned && state != 0)
            state = ZELAN_LS_NO_LINE;
        const bool was = l.state != state || l.result != result || l.flag != flag;
        l.state = state;
        l.flag = flag;
        l.result = result;
        l.polled = true;
        bool released = false;
        if (l.subscriber) {
            if (state != ZELAN_LS_FREE && state != ZELAN_LS_NOT_READY)
                l.taken = true;
            if (l.ended) {
                ended.push_back(endCall(i, *l.ended, now));
                released = true;
            } else if (state == ZELAN_LS_NOT_READY) {
                cut.push_back({l.subscriber, false});
                released = true;
            } else if (state == ZELAN_LS_FREE) {
                if (l.freeSinceMs < 0) {
                    l.freeSinceMs = steady;
                } else if (steady - l.freeSinceMs >= kNoEndGraceMs) {
                    cut.push_back({l.subscriber, !l.taken});
                    released = true;
                }
            } else {
                l.freeSinceMs = -1;
            }
            if (released)
                releaseCall(l);
        }
        if (!l.subscriber && (state == ZELAN_LS_FREE || state == ZELAN_LS_NOT_READY) &&
            (!l.number.empty() || !l.name.empty())) {
            l.number.clear();
            l.name.clear();
            changed.push_back(static_cast<int>(i));
        } else if (was || released) {
            changed.push_back(static_cast<int>(i));
        }
        mirror(i);
    }
    anyWorking_ =
        std::any_of(lines_.begin(), lines_.end(), [this](const RunLine& x) { return working(x); });
}

int TNotifyRun::updateCounters(bool announce) {
    int notified = 0, failed = 0;
    std::string text;
    {
        std::lock_guard lock(list_.Mutex());
        ForEachItem(list_.Items(), [&](const TUserListItem& s) {
            if (!s.Marked)
                return;
            if (s.Status == kNotified)
                ++notified;
            else if (!s.InCall && (spent(s) || !reachable(s)))
                ++failed;
        });
        done_ = notified + failed;
        countsDirty_ = false;
        countedAtMs_ = zelan::clock().monotonicMs();
        const auto& t = texts().zelan;
        // The built-in word names one subscriber's state; the counter counts them.
        const std::string alarmed = t.textAlarmed == kBuiltInAlarmed ? "Оповещено" : t.textAlarmed;
        text = " " + t.textAbonentsToAlarm + " - " + std::to_string(marked_) + "   " + alarmed +
               " - " + std::to_string(notified) + "   " + t.textNot + " " +
               cp1251::toLower(alarmed) + " - " + std::to_string(failed);
        if (text == counters_)
            announce = false;
        counters_ = text;
    }
    if (announce)
        emit countersChanged(QString::fromStdString(text));
    return marked_ - notified - failed;
}

// A marked subscriber is done when notified, or out of attempts and not in a
// call, or bound to a line outside the run. The counts are taken again when a
// call began or ended, and once a second for changes made elsewhere.
void TNotifyRun::endCheck() {
    bool recount;
    {
        std::lock_guard lock(list_.Mutex());
        recount = countsDirty_ || zelan::clock().monotonicMs() - countedAtMs_ >= 1000;
    }
    if (recount)
        updateCounters(true);
    bool allDone = false;
    {
        std::lock_guard lock(list_.Mutex());
        if (done_ >= marked_) {
            stop_ = true;
            allDone = true;
        } else if (limit_.Minutes > 0 &&
                   elapsedMs() > static_cast<std::int64_t>(limit_.Minutes) * kMinuteMs) {
            stop_ = true;
        }
    }
    // The operator hears that every subscriber is through (not on a time limit).
    if (allDone)
        emit runCompleted();
}

void TNotifyRun::updateTimeText(const DateTime& now) {
    // The text shows minutes: building it once a second is enough.
    const std::int64_t key = now.toMsecs() / 1000;
    if (key == timeTextKey_)
        return;
    timeTextKey_ = key;
    const auto& t = texts().notifyStatus;
    std::string text =
        texts().main.textTime + ":   " + t.textCurrentTime + " - " + formatDateTime("hh:nn", now);
    if (limit_.Minutes > 0) {
        const std::int64_t elapsed = elapsedMs();
        text += "   " + t.textTimeElapsed + " - " + hhnn(elapsed) + "   " + t.textTimeLeft + " - " +
                hhnn(static_cast<std::int64_t>(limit_.Minutes) * kMinuteMs - elapsed + kMinuteMs) +
                "   " + t.textTimeBorder + " - " + formatDateTime("hh:nn", limit_.EndTime);
    }
    if (text == timeText_)
        return;
    timeText_ = text;
    emit timeTextChanged(QString::fromStdString(text));
}

void TNotifyRun::announceLine(int index) {
    TLineView v = LineView(index);
    emit lineChanged(index, v);
}

TLineView TNotifyRun::LineView(int index) const {
    std::lock_guard lock(list_.Mutex());
    TLineView v;
    if (index < 0 || index >= static_cast<int>(lines_.size()))
        return v;
    const RunLine& l = lines_[static_cast<size_t>(index)];
    v.State = l.state;
    v.Result = l.result;
    v.Assigned = l.assigned;
    v.Dropped = l.dropped;
    v.Number = l.number;
    v.Name = l.name;
    return v;
}

void TNotifyRun::ReleaseLines() {
    std::vector<int> changed;
    {
        std::lock_guard lock(list_.Mutex());
        for (size_t i = 0; i < lines_.size(); ++i) {
            RunLine& l = lines_[i];
            if (!l.setup.Enabled)
                continue;
            FreeLine(l.setup.Board, l.setup.Channel);
            l.assigned = false;
            mirror(i);
            changed.push_back(static_cast<int>(i));
        }
    }
    for (int i : changed)
        announceLine(i);
}

void TNotifyRun::StopWorker() {
    // The worker settles the calls on the lines as it ends (see worker()).
    stop_ = true;
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // No driver thread enters the callback after this returns; what it left is dropped.
    bool owner;
    {
        std::lock_guard q(queueMutex_);
        owner = queueOwner_ == this;
    }
    // Outside the queue's lock: the driver waits for a callback under way.
    if (owner)
        setNotifyResultCallback(nullptr);
    {
        std::lock_guard q(queueMutex_);
        if (queueOwner_ == this) {
            queue_.clear();
            queueOwner_ = nullptr;
        }
    }
    running_ = false;
}

void TNotifyRun::StopNotify(bool resetResults) {
    StopWorker();
    WriteLog(texts().zelan.textAlarmClosing, kLogLevelNotify);
    if (resetResults)
        ResetResults();
    {
        std::lock_guard lock(list_.Mutex());
        for (int i = 0, n = list_.GetCount(); i < n; ++i)
            list_.GetItem(i)->InCall = 0;
        for (size_t i = 0; i < lines_.size(); ++i) {
            lines_[i].subscriber.reset();
            mirror(i);
        }
    }
    StopDll();
}

void TNotifyRun::ResetResults() {
    std::lock_guard lock(list_.Mutex());
    for (int i = 0, n = list_.GetCount(); i < n; ++i) {
        TUserListItem* s = list_.GetItem(i);
        s->Attempts = 0;
        s->Status = 0;
        s->InCall = 0;
        s->Flags &= ~kFlagCallCut;
    }
}

TTimeLimit TNotifyRun::TimeLimit() const {
    std::lock_guard lock(list_.Mutex());
    return limit_;
}

void TNotifyRun::SetStopTime(const DateTime& t) {
    std::lock_guard lock(list_.Mutex());
    limit_.StopTime = t;
}

std::string TNotifyRun::ResultLogName() const {
    std::lock_guard lock(list_.Mutex());
    return logName_;
}

std::string TNotifyRun::CountersText() const {
    std::lock_guard lock(list_.Mutex());
    return counters_;
}

std::string TNotifyRun::TimeText() const {
    std::lock_guard lock(list_.Mutex());
    return timeText_;
}

int TNotifyRun::MarkedCount() const {
    std::lock_guard lock(list_.Mutex());
    return marked_;
}

int TNotifyRun::NotNotifiedCount() const {
    std::lock_guard lock(list_.Mutex());
    int n = 0;
    for (const auto& s : list_.Items())
        n += s->Marked && s->Status != kNotified;
    return n;
}

int TNotifyRun::MarkedNow() const {
    std::lock_guard lock(list_.Mutex());
    int n = 0;
    ForEachItem(list_.Items(), [&](const TUserListItem& s) { n += s.Marked; });
    return n;
}

void TNotifyRun::PrepareRepeat() {
    std::lock_guard lock(list_.Mutex());
    for (const auto& s : list_.Items()) {
        if (!s->Marked)
            continue;
        if (s->Status == kNotified) {
            s->Marked = false;
        } else {
            s->Status = 0;
            s->Attempts = 0;
            s->Flags = (s->Flags & ~kFlagCallCut) | 4;
        }
    }
}

} // namespace zelan
