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

class ReportWriter {
public:
    // `release`: the request's subscribers, let go before the save when given.
    ReportWriter(const TReportRequest& req, TLogCache& cache, const TProgressFn& progress,
                 TReportSubscribers* release = nullptr)
        : req_(req), cache_(cache), progress_(progress), release_(release) {}

    std::string run(std::string& why); // `why`: the reason when nothing was written

private:
    void progress(int pos, int max, const std::string& caption) {
        if (progress_)
            progress_(pos, max, caption);
    }
    void cell(int row, int col, std::string_view text) {
        if (format_ >= 0)
            wb_.SetCellFormat(row, col, format_);
        wb_.SetCellText(row, col, text);
    }
    void cell(int row, int col, std::int64_t value) {
        if (format_ >= 0)
            wb_.SetCellFormat(row, col, format_);
        wb_.SetCellInt(row, col, value);
    }
    std::string stateName(std::int32_t code) const {
        return req_.lineStateName ? req_.lineStateName(code) : lineStateName(code);
    }
    // Why a subscriber is not notified: the result of the last call, or that the
    // run cut it or never called (status 0 is no call's result).
    std::string reason(const TReportSubscriberView& s) const {
        const auto& t = texts().zelan;
        if (s.CallCut)
            return t.textCallCut;
        if (s.Status == 0)
            return t.textNotCalled;
        return stateName(s.Status);
    }
    void header();
    // One row per subscriber that `wanted` keeps, in list order from the first data
    // row, with the progress shown for every subscriber.
    template <class Wanted, class Write>
    void subscriberRows(const std::string& caption, Wanted wanted, Write write) {
        const int count = static_cast<int>(req_.subscribers.size());
        int row = kReportFirstDataRow;
        for (int i = 0; i < count; ++i) {
            progress(i, count, caption);
            const TReportSubscriberView s = req_.subscribers[i];
            if (wanted(s))
                write(s, row++);
        }
    }
    void sheetAll();
    void sheetNotified();
    void sheetNotNotified();
    void sheetCalls(bool failedOnly, const std::string& caption);

    const TReportRequest& req_;
    TLogCache& cache_;
    const TProgressFn& progress_;
    TReportSubscribers* release_;
    TWorkbook wb_;
    int format_ = -1;
    Counts counts_;
};

void ReportWriter::header() {
    const auto& t = texts().zelan;
    wb_.SetCellText(1, 1, cp1251::toUpper(t.textAlarmResults) + " " + formatDate(req_.ReportTime));
    wb_.SetCellText(2, 1, t.textAlarmStarted + ": " + dateTimeText(req_.ReportTime));
    wb_.SetCellText(3, 1, t.textAlarmEnded + ": " + dateTimeText(req_.StopTime));
    wb_.SetCellText(4, 1, t.textAbonentCount + ": " + std::to_string(counts_.total));
    wb_.SetCellText(5, 1, t.textAbonentsAlarmed + ": " + std::to_string(counts_.notified));
    wb_.SetCellText(6, 1, t.textAbonentsNotAlarmed + ": " + std::to_string(counts_.notNotified));
}

void ReportWriter::sheetAll() {
    const auto& t = texts().zelan;
    const std::string caption =
        t.textReportCreation + " - " + cp1251::toLower(t.textCommonM) + "...";
    wb_.SetActiveSheet(1);
    auto marked = [](const TReportSubscriberView& s) { return s.Marked; };
    subscriberRows(caption, marked, [&](const TReportSubscriberView& s, int row) {
        ++counts_.total;
        const bool notified = s.Status == kNotified;
        ++(notified ? counts_.notified : counts_.notNotified);
        cell(row, 1, s.FIO);
        cell(row, 2, ReportTelephone(s.TLF));
        cell(row, 3, s.CallTime);
        cell(row, 4, s.Attempts);
        cell(row, 5, stateName(notified ? kNotified : kNotNotified));
        cell(row, 6, notified ? std::string() : reason(s));
        cell(row, 7, s.Comment);
    });
    header();
}

void ReportWriter::sheetNotified() {
    const auto& t = texts().zelan;
    const std::string caption = t.textReportCreation + " - " + cp1251::toLower(t.textAlarm) + "...";
    wb_.SetActiveSheet(2);
    header();
    auto notified = [](const TReportSubscriberView& s) {
        return s.Marked && s.Status == kNotified;
    };
    subscriberRows(caption, notified, [&](const TReportSubscriberView& s, int row) {
        const std::string tlf = ReportTelephone(s.TLF);
        cell(row, 1, s.FIO);
        cell(row, 2, tlf);
        cell(row, 3, s.CallTime);
        cell(row, 4, s.Attempts);
        cell(row, 5, s.Comment);
        cache_.MarkEntries(s.FIO, numberOfDialString(tlf));
    });
}

void ReportWriter::sheetNotNotified() {
    const auto& t = texts().zelan;
    const std::string caption =
        t.textReportCreation + " - " + cp1251::toLower(t.textAlarmed) + "...";
    wb_.SetActiveSheet(3);
    header();
    auto notNotified = [](const TReportSubscriberView& s) {
        return s.Marked && s.Status != kNotified;
    };
    subscriberRows(caption, notNotified, [&](const TReportSubscriberView& s, int row) {
        const std::string tlf = ReportTelephone(s.TLF);
        cell(row, 1, s.FIO);
        cell(row, 2, tlf);
        // The cache holds the number after the last wait letter: look it up so.
        cell(row, 3, cache_.FindEntry(s.FIO, numberOfDialString(tlf), std::string(s.CallTime)));
        cell(row, 4, s.Attempts);
        cell(row, 5, reason(s));
        cell(row, 6, s.Comment);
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
        if (failedOnly && e.State == kNotified)
            continue;
        bool same = false;
        if (i > 0) {
            const auto& prev = cache_.GetEntry(i - 1);
            auto equal = [](const std::string& x, const std::string& y) {
                return x == y || localeCompare(x, y) == 0;
            };
            same = equal(prev.Name, e.Name) && equal(prev.Number, e.Number);
        }
        if (same) {
            ++counter;
            cell(row, 1, std::string());
        } else {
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
    if (!wb_.Open(req_.templatePath, req_.subscribers.Texts())) {
        why = "шаблон отчёта \"" + req_.templatePath + "\" " + wb_.LastError();
        return {};
    }
    try {
        wb_.SetActiveSheet(1);
        TCellFormat f = wb_.GetFormat(wb_.GetCellFormat(1, 3));
        SetThinBorders(f);
        format_ = wb_.AddFormat(f);
    } catch (...) {
        format_ = -1;
    }
    const auto& t = texts().zelan;
    try {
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
    // Every sheet is filled: the workbook holds the texts it needs in the shared pool.
    if (release_)
        *release_ = TReportSubscribers();
    std::string name;
    try {
        // The template's sheets beyond the report's five (the list export's) stay out.
        while (wb_.SheetCount() > kReportSheets && wb_.RemoveSheet(wb_.SheetCount())) {
        }
        wb_.SetActiveSheet(1);
        progress(0, 0, std::string());
        std::error_code ec;
        fs::create_directories(req_.reportsDir, ec);
        name = FreeReportName(req_.reportsDir, ReportStamp(req_.ReportTime));
        if (!wb_.Save(name)) {
            why = wb_.LastError();
            name.clear();
        }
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
    if (this == &other)
        return *this;
    clear();
    reserve(other.size());
    for (std::size_t i = 0; i < other.size(); ++i) {
        const TReportSubscriberView v = other[i];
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

void TReportSubscribers::clear() {
    records_ = {};
    texts_ = std::make_shared<TTextPool>();
}

std::string FindReportTemplate(const std::string& programDir, const std::string& exeDir) {
    std::error_code ec;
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
    for (int n = 2; fs::exists(name, ec) && n < 10000; ++n)
        name = paths::join(dir, stamp + " (" + std::to_string(n) + ").xlsx");
    return name;
}

std::string ReportTelephone(std::string_view tlf) {
    if (tlf.size() >= 2 && tlf[0] == '#')
        return std::string(tlf.substr(CutChars(tlf, 2).size()));
    return std::string(tlf);
}

namespace {

std::string writeReport(const TReportRequest& request, TLogCache& cache,
                        const TProgressFn& progress, std::string* why,
                        TReportSubscribers* release) {
    try {
        ReportWriter w(request, cache, progress, release);
        std::string reason;
        std::string written = w.run(reason);
        if (why)
            *why = written.empty() ? reason : std::string();
        return written;
    } catch (...) {
        if (progress)
            progress(0, 0, std::string());
        return {};
    }
}

} // namespace

std::string WriteNotifyReport(const TReportRequest& request, TLogCache& cache,
                              const TProgressFn& progress, std::string* why) {
    return writeReport(request, cache, progress, why, nullptr);
}

std::string WriteNotifyReport(TReportRequest&& request, TLogCache& cache,
                              const TProgressFn& progress, std::string* why) {
    return writeReport(request, cache, progress, why, &request.subscribers);
}

} // namespace zelan
