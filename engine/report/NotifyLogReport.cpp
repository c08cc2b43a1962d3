/*
 * Builds the notification report workbook from a template and saves it under a free name in the
 * reports folder. ReportWriter::run first counts the marked subscribers. It then gives sheets 1 to
 * 3 (all, notified, not notified) row sources, whose rows are produced only when the workbook is
 * saved. Sheets 4 and 5 list the calls of the result log, and they are filled at once from the
 * TLogCache. SubscriberRows reads the subscribers through SubscriberShares a fixed share at a
 * time. The workbook can ask again for a subscriber's text by a packed reference.
 * TReportSubscribers is the in-memory list source, and it stores its texts interned in a
 * TTextPool.
 */
#include "NotifyLogReport.h"

#include "TextPool.h"
#include "Workbook.h"
#include "texts/LanguageTexts.h"
#include "texts/LineState.h"
#include "texts/Utf8Cut.h"

#include <Collation.h>
#include <Cp1251.h>
#include <Paths.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace zelan {

namespace fs = std::filesystem;

namespace {

// A subscriber counts as notified only when its status equals kNotified. kNotNotified is used only
// as the state whose name marks everyone else on the first sheet.
constexpr int kNotified = 14;
constexpr int kNotNotified = 15;
constexpr int kReportSheets = 5;

bool isZero(const DateTime& t) {
    return t == DateTime{};
}

std::string dateTimeText(const DateTime& t) {
    return formatDate(t) + " " + formatTime(t);
}

struct Counts {
    int total = 0, notified = 0, notNotified = 0;
};

// The number without the "#" and prefix digit the report leaves out, inside `tlf`.
std::string_view reportTelephoneIn(std::string_view tlf) {
    if (tlf.size() >= 2 && tlf[0] == '#')
        return tlf.substr(CutChars(tlf, 2).size());
    return tlf;
}

// The subscribers read a share at a time into a copy, the list's lock (if the source
// takes one) held only while a share is copied: a short share, its texts copied as
// they are and only the subscribers a sheet shows, keeps the window thread's waits for
// the lock short. A text of a subscriber is named by a ref, its index and field, for
// the workbook to ask again at the save.
class SubscriberShares {
public:
    static constexpr std::size_t kShare = 1024;
    enum Field : std::uint32_t { kName, kTelephone, kComment };
    using Wanted = std::function<bool(const TReportSubscriberView&)>;

    explicit SubscriberShares(const TReportSource& source)
        : source_(source), count_(source.Count()) {}
    std::size_t Count() const { return count_; }
    // Copies the subscribers of [from, from + kShare) that `wanted` keeps (all without).
    void Load(std::size_t from, const Wanted& wanted) {
        first_ = from;
        share_.clear();
        texts_.clear();
        // `i` advances for every subscriber read, kept or not, so each copy keeps its position in
        // the whole list and share_ stays ascending by it.
        std::size_t i = from;
        source_.Read(from, kShare, [&](const TReportSubscriberView& v) {
            if (!wanted || wanted(v)) {
                Copied& c = share_.emplace_back();
                c.index = i;
                // Texts are kept as offset and length pairs, not views, because texts_ may move in
                // memory while it grows during the load.
                c.fio = add(v.FIO);
                c.tlf = add(v.TLF);
                c.comment = add(v.Comment);
                c.time = add(v.CallTime);
                c.status = v.Status;
                c.attempts = v.Attempts;
                c.marked = v.Marked;
                c.callCut = v.CallCut;
            }
            ++i;
        });
    }
    std::size_t Size() const { return share_.size(); }
    std::size_t IndexAt(std::size_t k) const { return share_[k].index; }
    // The returned view points into texts_ and stays valid only until the next Load.
    TReportSubscriberView At(std::size_t k) const {
        const Copied& c = share_[k];
        TReportSubscriberView v;
        v.Marked = c.marked;
        v.FIO = text(c.fio);
        v.TLF = text(c.tlf);
        v.Comment = text(c.comment);
        v.CallTime = text(c.time);
        v.Status = c.status;
        v.Attempts = c.attempts;
        v.CallCut = c.callCut;
        return v;
    }

    // An index below 2^29 still fits in 32 bits after the two-bit shift in Ref. Larger indexes are
    // written as plain text without a ref.
    static bool HasRef(std::size_t i) { return i < (std::size_t{1} << 29); }
    static std::uint32_t Ref(std::size_t i, Field f) {
        // The index takes the upper bits and the field the lower two, e.g. index 5 with kTelephone
        // gives 21. Text unpacks it as 21 >> 2 = 5 and 21 & 3 = 1.
        return static_cast<std::uint32_t>(i << 2) | f;
    }
    std::string_view Text(std::uint32_t ref, std::string& scratch) {
        const std::size_t i = ref >> 2;
        TReportSubscriberView v;
        if (find(i, v))
            return field(v, ref & 3);
        if (!keep_) {
            // Asked in list order at the save: the whole share is read once.
            Load(i / kShare * kShare, {});
            return find(i, v) ? field(v, ref & 3) : std::string_view();
        }
        // While a share's rows are written, the share stays: only this one is read.
        scratch.clear();
        // Only one subscriber is read into `scratch`, so the caller's buffer holds the text and
        // the kept share is left intact.
        source_.Read(i, 1, [&](const TReportSubscriberView& one) {
            const std::string_view t = field(one, ref & 3);
            scratch.assign(t.data(), t.size());
        });
        return scratch;
    }
    // While set, the share read stays (the rows being written hold views into it).
    void Keep(bool keep) { keep_ = keep; }

private:
    static std::string_view field(const TReportSubscriberView& v, std::uint32_t f) {
        // Any value other than kName or kTelephone selects the comment. The number is trimmed the
        // same way the sheets show it.
        return f == kName ? v.FIO : f == kTelephone ? reportTelephoneIn(v.TLF) : v.Comment;
    }
    struct Copied {
        std::size_t index = 0;                                       // in the list
        std::pair<std::size_t, std::size_t> fio, tlf, comment, time; // in texts_
        std::int32_t status = 0, attempts = 0;
        bool marked = false, callCut = false;
    };
    std::pair<std::size_t, std::size_t> add(std::string_view t) {
        texts_.append(t);
        // The offset is taken after the append, e.g. appending "abc" to 10 bytes gives {10, 3}.
        return {texts_.size() - t.size(), t.size()};
    }
    std::string_view text(std::pair<std::size_t, std::size_t> at) const {
        return std::string_view(texts_).substr(at.first, at.second);
    }
    bool find(std::size_t i, TReportSubscriberView& v) const {
        // A cheap range check before the binary search. An index outside the loaded share cannot
        // be in share_.
        if (i < first_ || i - first_ >= kShare)
            return false;
        const auto it =
            std::lower_bound(share_.begin(), share_.end(), i,
                             [](const Copied& c, std::size_t x) { return c.index < x; });
        // The index can lie inside the share's range yet be absent, because `wanted` filtered it
        // out at load.
        if (it == share_.end() || it->index != i)
            return false;
        v = At(static_cast<std::size_t>(it - share_.begin()));
        return true;
    }

    const TReportSource& source_;
    const std::size_t count_;
    std::size_t first_ = 0;
    std::vector<Copied> share_; // ascending by index
    std::string texts_;         // of the share, one after another
    bool keep_ = false;
};

// The rows of one of the subscribers' sheets, written at the save: one per subscriber
// that `wanted` keeps, in list order, the progress shown share by share.
class SubscriberRows final : public TRowSource {
public:
    using Write = std::function<void(std::size_t, const TReportSubscriberView&, TRowWriter&)>;
    SubscriberRows(std::shared_ptr<SubscriberShares> shares, int rows, int columns,
                   std::string caption, const TProgressFn& progress,
                   SubscriberShares::Wanted wanted, Write write)
        : shares_(std::move(shares)), rows_(rows), columns_(columns), caption_(std::move(caption)),
          progress_(progress), wanted_(std::move(wanted)), write_(std::move(write)) {}

    int RowCount() const override { return rows_; }
    int ColumnCount() const override { return columns_; }
    void WriteRows(TRowWriter& rows) override {
        const std::size_t count = shares_->Count();
        try {
            // The shares are walked by list position, so rows come out in list order and RowCount
            // must match what `wanted` keeps, which count() arranges.
            for (std::size_t from = 0; from < count; from += SubscriberShares::kShare) {
                if (progress_)
                    progress_(static_cast<int>(from), static_cast<int>(count), caption_);
                shares_->Load(from, wanted_);
                // Keep is set after the Load, so Text calls made while these rows are written read
                // single subscribers instead of replacing the share the views point into.
                shares_->Keep(true);
                for (std::size_t k = 0; k < shares_->Size(); ++k) {
                    rows.NextRow();
                    write_(shares_->IndexAt(k), shares_->At(k), rows);
                }
                shares_->Keep(false);
            }
        } catch (...) {
            // The rows written so far are saved.
        }
        // Reset again after the catch, so an exception in the middle of a share does not leave the
        // share pinned for later Text calls.
        shares_->Keep(false);
    }
    std::string_view Text(std::uint32_t ref, std::string& scratch) override {
        return shares_->Text(ref, scratch);
    }

private:
    std::shared_ptr<SubscriberShares> shares_;
    const int rows_, columns_;
    const std::string caption_;
    // This refers to the caller's progress function. It is used during the save, which run
    // performs before returning.
    const TProgressFn& progress_;
    SubscriberShares::Wanted wanted_;
    Write write_;
};

class ReportWriter {
public:
    ReportWriter(const TReportRequest& req, TLogCache& cache, const TProgressFn& progress)
        : req_(req), cache_(cache), progress_(progress),
          source_(req.source ? *req.source : req.subscribers) {}

    std::string run(std::string& why); // `why`: the reason when nothing was written

private:
    void progress(int pos, int max, const std::string& caption) {
        if (progress_)
            progress_(pos, max, caption);
    }
    void cell(int row, int col, std::string_view text) {
        // Cells written here carry the bordered format taken from the template. When that format
        // could not be made (-1) they keep the template's own.
        if (format_ >= 0)
            wb_.SetCellFormat(row, col, format_);
        wb_.SetCellText(row, col, text);
    }
    std::string stateName(std::int32_t code) const {
        // The request can supply its own state names; otherwise the built-in table is used.
        return req_.lineStateName ? req_.lineStateName(code) : lineStateName(code);
    }
    // Why a subscriber is not notified: the result of the last call, or that the
    // run cut it or never called (status 0 is no call's result).
    std::string reason(const TReportSubscriberView& s) const {
        const auto& t = texts().zelan;
        // A cut call is reported before the status is checked, so a cut subscriber with status 0
        // shows textCallCut, not textNotCalled.
        if (s.CallCut)
            return t.textCallCut;
        if (s.Status == 0)
            return t.textNotCalled;
        return stateName(s.Status);
    }
    // A subscriber's name, number or comment, which the workbook asks again at the save.
    static void text(TRowWriter& row, std::size_t i, std::string_view t,
                     SubscriberShares::Field f) {
        // With a ref the workbook can fetch the text again at the save. Without one, the text
        // given here is used as it is.
        if (SubscriberShares::HasRef(i))
            row.Text(t, SubscriberShares::Ref(i, f));
        else
            row.Text(t);
    }
    void header();
    void count();
    // Sets the active sheet's rows from the first data row to come from the subscribers.
    void subscriberRows(int rows, int columns, const std::string& caption,
                        SubscriberShares::Wanted wanted, SubscriberRows::Write write) {
        // The row source shares shares_ with the other subscriber sheets, so only one share is
        // held in memory at a time.
        wb_.SetRowSource(kReportFirstDataRow, format_,
                         std::make_shared<SubscriberRows>(shares_, rows, columns, caption,
                                                          progress_, std::move(wanted),
                                                          std::move(write)));
    }
    void sheetAll();
    void sheetNotified();
    void sheetNotNotified();
    void sheetCalls(bool failedOnly, const std::string& caption);

    const TReportRequest& req_;
    TLogCache& cache_;
    const TProgressFn& progress_;
    const TReportSource& source_;
    std::shared_ptr<SubscriberShares> shares_;
    TWorkbook wb_;
    int format_ = -1;
    Counts counts_;
};

void ReportWriter::header() {
    const auto& t = texts().zelan;
    // The header cells use the counts, so count() must have run before any sheet writes its
    // header.
    wb_.SetCellText(1, 1, cp1251::toUpper(t.textAlarmResults) + " " + formatDate(req_.ReportTime));
    wb_.SetCellText(2, 1, t.textAlarmStarted + ": " + dateTimeText(req_.ReportTime));
    wb_.SetCellText(3, 1, t.textAlarmEnded + ": " + dateTimeText(req_.StopTime));
    wb_.SetCellText(4, 1, t.textAbonentCount + ": " + std::to_string(counts_.total));
    wb_.SetCellText(5, 1, t.textAbonentsAlarmed + ": " + std::to_string(counts_.notified));
    wb_.SetCellText(6, 1, t.textAbonentsNotAlarmed + ": " + std::to_string(counts_.notNotified));
}

// The counts of the headers, before any sheet's rows: those are written at the save.
void ReportWriter::count() {
    const auto& t = texts().zelan;
    const std::string caption =
        t.textReportCreation + " - " + cp1251::toLower(t.textCommonM) + "...";
    const std::size_t n = shares_->Count();
    for (std::size_t from = 0; from < n; from += SubscriberShares::kShare) {
        progress(static_cast<int>(from), static_cast<int>(n), caption);
        // The source is read directly, without copying a share. Only marked subscribers are
        // counted, and each one falls into exactly one of the notified and not-notified counts.
        source_.Read(from, SubscriberShares::kShare, [&](const TReportSubscriberView& s) {
            if (!s.Marked)
                return;
            ++counts_.total;
            ++(s.Status == kNotified ? counts_.notified : counts_.notNotified);
        });
    }
}

void ReportWriter::sheetAll() {
    const auto& t = texts().zelan;
    wb_.SetActiveSheet(1);
    subscriberRows(
        counts_.total, 7, t.textReportCreation + " - " + cp1251::toLower(t.textCommonM) + "...",
        [](const TReportSubscriberView& s) { return s.Marked; },
        [this](std::size_t i, const TReportSubscriberView& s, TRowWriter& row) {
            const bool notified = s.Status == kNotified;
            text(row, i, s.FIO, SubscriberShares::kName);
            text(row, i, reportTelephoneIn(s.TLF), SubscriberShares::kTelephone);
            row.Text(s.CallTime);
            row.Number(s.Attempts);
            row.Text(stateName(notified ? kNotified : kNotNotified));
            row.Text(notified ? std::string() : reason(s));
            text(row, i, s.Comment, SubscriberShares::kComment);
        });
    header();
}

void ReportWriter::sheetNotified() {
    const auto& t = texts().zelan;
    wb_.SetActiveSheet(2);
    header();
    subscriberRows(
        counts_.notified, 5, t.textReportCreation + " - " + cp1251::toLower(t.textAlarm) + "...",
        [](const TReportSubscriberView& s) { return s.Marked && s.Status == kNotified; },
        [this](std::size_t i, const TReportSubscriberView& s, TRowWriter& row) {
            const std::string_view tlf = reportTelephoneIn(s.TLF);
            text(row, i, s.FIO, SubscriberShares::kName);
            text(row, i, tlf, SubscriberShares::kTelephone);
            row.Text(s.CallTime);
            row.Number(s.Attempts);
            text(row, i, s.Comment, SubscriberShares::kComment);
            // This runs when the workbook is saved, so the cache must still be loaded then. It
            // marks the cache entries that match this notified subscriber.
            cache_.MarkEntries(s.FIO, numberOfDialString(tlf));
        });
}

void ReportWriter::sheetNotNotified() {
    const auto& t = texts().zelan;
    wb_.SetActiveSheet(3);
    header();
    subscriberRows(
        counts_.notNotified, 6,
        t.textReportCreation + " - " + cp1251::toLower(t.textAlarmed) + "...",
        [](const TReportSubscriberView& s) { return s.Marked && s.Status != kNotified; },
        [this](std::size_t i, const TReportSubscriberView& s, TRowWriter& row) {
            const std::string_view tlf = reportTelephoneIn(s.TLF);
            text(row, i, s.FIO, SubscriberShares::kName);
            text(row, i, tlf, SubscriberShares::kTelephone);
            // The cache holds the number after the last wait letter: look it up so.
            row.Text(cache_.FindEntry(s.FIO, numberOfDialString(tlf), std::string(s.CallTime)));
            row.Number(s.Attempts);
            row.Text(reason(s));
            text(row, i, s.Comment, SubscriberShares::kComment);
        });
}

// One row per call; the name stands on the first of a subscriber's rows only
// and column 4 counts the calls of that subscriber.
void ReportWriter::sheetCalls(bool failedOnly, const std::string& caption) {
    header();
    const int count = cache_.Count();
    int row = kReportFirstDataRow;
    int counter = 0;
    for (int i = 0; i < count; ++i) {
        progress(i, count, caption);
        const auto& e = cache_.GetEntry(i);
        // With failedOnly, entries whose state is kNotified are left out of sheet 4.
        if (failedOnly && e.State == kNotified)
            continue;
        bool same = false;
        if (i > 0) {
            const auto& prev = cache_.GetEntry(i - 1);
            auto equal = [](const std::string& x, const std::string& y) {
                return x == y || localeCompare(x, y) == 0;
            };
            // Grouping relies on SortEntries having placed a subscriber's calls next to each
            // other. Names and numbers match when they are byte-equal or equal under
            // localeCompare.
            same = equal(prev.Name, e.Name) && equal(prev.Number, e.Number);
        }
        if (same) {
            ++counter;
            cell(row, 1, std::string());
        } else {
            // For entries A/1, A/1, B/2 the counters are 1, 2, 1, and the name appears only on the
            // first and third rows.
            counter = 1;
            cell(row, 1, e.Name);
        }
        cell(row, 2, e.Number);
        cell(row, 3, e.Time);
        cell(row, 4, std::to_string(counter));
        cell(row, 5, e.StateName);
        ++row;
    }
}

std::string ReportWriter::run(std::string& why) {
    if (!wb_.Open(req_.templatePath)) {
        // No workbook exists yet, so the reason is the only result and an empty name is returned.
        why = "шаблон отчёта \"" + req_.templatePath + "\" " + wb_.LastError();
        return {};
    }
    try {
        wb_.SetActiveSheet(1);
        // The format of sheet 1's cell (1, 3) with thin borders becomes the format for the call
        // sheets' cells. Any failure here leaves the cells unformatted rather than failing the
        // report.
        TCellFormat f = wb_.GetFormat(wb_.GetCellFormat(1, 3));
        SetThinBorders(f);
        format_ = wb_.AddFormat(f);
    } catch (...) {
        format_ = -1;
    }
    const auto& t = texts().zelan;
    try {
        // count() must come first, since the subscriber sheets take their row counts and headers
        // from counts_. The cache is cleared, loaded and sorted before the sheets that use it.
        shares_ = std::make_shared<SubscriberShares>(source_);
        count();
        sheetAll();
        cache_.Clear();
        cache_.LoadFromLog(req_.resultLogPath);
        cache_.SortEntries();
        sheetNotified();
        wb_.SetActiveSheet(5);
        sheetCalls(false, t.textReportCreation + " - " + cp1251::toLower(t.textDetailedM) + "...");
        sheetNotNotified();
        wb_.SetActiveSheet(4);
        sheetCalls(true, t.textReportCreation + " - " + t.textCommonM + "...");
    } catch (...) {
        // A partial workbook is still saved.
    }
    std::string name;
    try {
        // The template's sheets beyond the report's five (the list export's) stay out.
        while (wb_.SheetCount() > kReportSheets && wb_.RemoveSheet(wb_.SheetCount())) {
        }
        wb_.SetActiveSheet(1);
        progress(0, 0, std::string());
        std::error_code ec;
        fs::create_directories(req_.reportsDir, ec);
        // The folder is created first. A creation failure is not checked here and shows up as a
        // failed Save.
        name = FreeReportName(req_.reportsDir, ReportStamp(req_.ReportTime));
        // The subscribers' sheets show their progress while they are written.
        if (!wb_.Save(name)) {
            why = wb_.LastError();
            name.clear();
        }
        // The zero progress calls, before and after the save, reset the caller's progress display.
        progress(0, 0, std::string());
        wb_.Close();
    } catch (...) {
        name.clear();
    }
    return name;
}

} // namespace

TReportSubscribers::TReportSubscribers() = default;
TReportSubscribers::~TReportSubscribers() = default;
TReportSubscribers::TReportSubscribers(TReportSubscribers&&) noexcept = default;
TReportSubscribers& TReportSubscribers::operator=(TReportSubscribers&&) noexcept = default;

TReportSubscribers::TReportSubscribers(std::initializer_list<TReportSubscriber> subscribers) {
    reserve(subscribers.size());
    for (const TReportSubscriber& s : subscribers)
        push_back(s);
}

TReportSubscribers::TReportSubscribers(const std::vector<TReportSubscriber>& subscribers) {
    reserve(subscribers.size());
    for (const TReportSubscriber& s : subscribers)
        push_back(s);
}

TReportSubscribers::TReportSubscribers(const TReportSubscribers& other) {
    *this = other;
}

// A pool of its own: two copies adding texts to one pool would have to agree on who
// writes when.
TReportSubscribers& TReportSubscribers::operator=(const TReportSubscribers& other) {
    // Self-assignment returns at once, since clear() would otherwise empty the source before it is
    // copied.
    if (this == &other)
        return *this;
    clear();
    reserve(other.size());
    for (std::size_t i = 0; i < other.size(); ++i) {
        const TReportSubscriberView v = other[i];
        // Number and flag fields are copied as they are. Each text is then interned again into
        // this list's fresh pool, because the source's refs mean nothing there.
        Record r = other.records_[i];
        r.fio = texts_->Intern(v.FIO);
        r.tlf = texts_->Intern(v.TLF);
        r.comment = texts_->Intern(v.Comment);
        r.time = texts_->Intern(v.CallTime);
        records_.push_back(r);
    }
    return *this;
}

void TReportSubscribers::reserve(std::size_t count) {
    records_.reserve(count);
    if (!texts_)
        texts_ = std::make_shared<TTextPool>();
    // A name, a number and a comment each at most, and the times of day "hh:nn:ss":
    // adding them never stops to widen the table.
    constexpr std::size_t kTimesOfDay = 24 * 60 * 60;
    // Room for three texts per subscriber plus at most one per possible time of day. For example,
    // 1000 subscribers reserve 4000 more entries and 100000 reserve 386400.
    texts_->Reserve(texts_->Size() + 3 * count + std::min(count, kTimesOfDay));
}

void TReportSubscribers::Add(bool marked, std::string_view fio, std::string_view tlf,
                             std::string_view comment, const DateTime& lastCallTime,
                             std::int32_t status, std::int32_t attempts, bool callCut) {
    if (!texts_)
        texts_ = std::make_shared<TTextPool>();
    Record r;
    r.fio = texts_->Intern(fio);
    r.tlf = texts_->Intern(tlf);
    r.comment = texts_->Intern(comment);
    // A zero DateTime stores ref 0 instead of interning a formatted time.
    r.time = isZero(lastCallTime) ? 0 : texts_->Intern(formatTime(lastCallTime));
    r.status = status;
    r.attempts = attempts;
    r.marked = marked;
    r.callCut = callCut;
    records_.push_back(r);
}

TReportSubscriberView TReportSubscribers::operator[](std::size_t i) const {
    const Record& r = records_[i];
    const TTextPool& t = *texts_;
    TReportSubscriberView v;
    v.Marked = r.marked;
    v.FIO = t[r.fio];
    v.TLF = t[r.tlf];
    v.Comment = t[r.comment];
    v.CallTime = t[r.time];
    v.Status = r.status;
    v.Attempts = r.attempts;
    v.CallCut = r.callCut;
    return v;
}

void TReportSubscribers::Read(std::size_t from, std::size_t count,
                              const std::function<void(const TReportSubscriberView&)>& each) const {
    if (from >= size())
        return;
    // The read is clamped to the list's end. With 2500 subscribers, a read from 2048 for 1024
    // visits 452, and a start at or past the end visits none.
    for (std::size_t i = from, end = from + std::min(count, size() - from); i < end; ++i)
        each((*this)[i]);
}

void TReportSubscribers::clear() {
    records_ = {};
    // Both members are replaced, so the cleared list never shares a pool with a copy made earlier.
    texts_ = std::make_shared<TTextPool>();
}

std::string FindReportTemplate(const std::string& programDir, const std::string& exeDir) {
    std::error_code ec;
    // The program folder is searched before the executable's folder. The name is matched ignoring
    // case, and only a regular file counts.
    for (const auto& dir : {programDir, exeDir}) {
        if (dir.empty())
            continue;
        if (auto p = paths::findNoCase(dir, kReportTemplateName); p && fs::is_regular_file(*p, ec))
            return *p;
    }
    return {};
}

std::string ReportStamp(const DateTime& t) {
    return formatDateTime("dd_mm_yyyy hh_nn_ss", t);
}

std::string FreeReportName(const std::string& dir, const std::string& stamp) {
    std::error_code ec;
    std::string name = paths::join(dir, stamp + ".xlsx");
    // The first free name is taken: "stamp.xlsx", then "stamp (2).xlsx" and so on, stopping after
    // " (9999)".
    for (int n = 2; fs::exists(name, ec) && n < 10000; ++n)
        name = paths::join(dir, stamp + " (" + std::to_string(n) + ").xlsx");
    return name;
}

std::string ReportTelephone(std::string_view tlf) {
    return std::string(reportTelephoneIn(tlf));
}

std::string WriteNotifyReport(const TReportRequest& request, TLogCache& cache,
                              const TProgressFn& progress, std::string* why) {
    try {
        ReportWriter w(request, cache, progress);
        std::string reason;
        std::string written = w.run(reason);
        // `why` is set only when no file was written. After a success it is cleared, so a stale
        // reason is never left behind.
        if (why)
            *why = written.empty() ? reason : std::string();
        return written;
    } catch (...) {
        // An exception from constructing or running the writer resets the progress display and
        // gives an empty name, with `why` left untouched.
        if (progress)
            progress(0, 0, std::string());
        return {};
    }
}

} // namespace zelan
