#pragma once
// The report of a notification run: an .xlsx workbook filled from the template
// "report.dat" with five sheets (all subscribers, notified, not notified, failed
// calls, all calls), written into the reports folder. No failure escapes.
#include "DateTime.h"
#include "logs/LogCache.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelan {

// What the report reads of one subscriber.
struct TReportSubscriber {
    bool Marked = false;
    std::string FIO, TLF, Comment;
    DateTime LastCallTime{}; // the zero date-time: never called
    std::int32_t Status = 0;
    std::int32_t Attempts = 0;
    bool CallCut = false; // the last call was cut and left no result
};

// One subscriber as the report reads it from TReportSubscribers: the texts lie in
// the container, the last call's time already as its text (empty: never called).
struct TReportSubscriberView {
    bool Marked = false;
    std::string_view FIO, TLF, Comment;
    std::string_view CallTime;
    std::int32_t Status = 0;
    std::int32_t Attempts = 0;
    bool CallCut = false;
};

class TTextPool;

// The subscribers a report is written from, in list order. They are read until the
// report is saved and must not change meanwhile.
class TReportSource {
public:
    virtual ~TReportSource() = default;
    virtual std::size_t Count() const = 0;
    // Gives each of the subscribers [from, from + count) that there are, in order; a
    // view holds only during its call.
    virtual void Read(std::size_t from, std::size_t count,
                      const std::function<void(const TReportSubscriberView&)>& each) const = 0;
};

// Subscribers in list order, held compactly: each takes a small record naming its
// texts in a pool, where a vector of the struct above with three strings each cost
// over 200 MB for a million. A report reads a list a share at a time into one.
class TReportSubscribers : public TReportSource {
public:
    TReportSubscribers();
    TReportSubscribers(std::initializer_list<TReportSubscriber> subscribers);
    TReportSubscribers(const std::vector<TReportSubscriber>& subscribers);
    TReportSubscribers(const TReportSubscribers& other);
    TReportSubscribers(TReportSubscribers&&) noexcept;
    TReportSubscribers& operator=(const TReportSubscribers& other);
    TReportSubscribers& operator=(TReportSubscribers&&) noexcept;
    ~TReportSubscribers();

    // Room for `count` subscribers in all, their texts' table included: filling it
    // then never stops for long.
    void reserve(std::size_t count);
    void push_back(const TReportSubscriber& s) {
        Add(s.Marked, s.FIO, s.TLF, s.Comment, s.LastCallTime, s.Status, s.Attempts, s.CallCut);
    }
    void Add(bool marked, std::string_view fio, std::string_view tlf, std::string_view comment,
             const DateTime& lastCallTime, std::int32_t status, std::int32_t attempts,
             bool callCut);
    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    TReportSubscriberView operator[](std::size_t i) const;
    void clear();

    std::size_t Count() const override { return size(); }
    void Read(std::size_t from, std::size_t count,
              const std::function<void(const TReportSubscriberView&)>& each) const override;

    class const_iterator {
    public:
        const_iterator(const TReportSubscribers* of, std::size_t at) : of_(of), at_(at) {}
        TReportSubscriberView operator*() const { return (*of_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        const TReportSubscribers* of_;
        std::size_t at_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    struct Record {
        std::uint32_t fio = 0, tlf = 0, comment = 0, time = 0; // numbers in texts_
        std::int32_t status = 0, attempts = 0;
        bool marked = false, callCut = false;
    };

    std::vector<Record> records_;
    std::shared_ptr<TTextPool> texts_;
};

struct TReportRequest {
    std::string templatePath;  // an existing template workbook
    std::string reportsDir;    // where the report goes
    std::string resultLogPath; // the run's result log
    DateTime ReportTime;       // the run's start
    DateTime StopTime;
    TReportSubscribers subscribers; // in list order
    // When given, the subscribers are read from it instead (the list itself).
    std::shared_ptr<const TReportSource> source;
    // The line state name of a code (the status and result names of the report).
    std::function<std::string(std::int32_t)> lineStateName;
};

// position, maximum, caption; (0, 0, "") closes the progress display.
using TProgressFn = std::function<void(int, int, const std::string&)>;

inline constexpr const char* kReportTemplateName = "report.dat";
inline constexpr int kReportFirstDataRow = 9;

// The program folder's template, else the one in the executable's folder; empty
// when neither exists.
std::string FindReportTemplate(const std::string& programDir, const std::string& exeDir);
// "dd_mm_yyyy hh_nn_ss" of the run's start.
std::string ReportStamp(const DateTime& reportTime);
// dir/stamp.xlsx, or dir/stamp (2).xlsx ... when that exists: an earlier report
// is never replaced.
std::string FreeReportName(const std::string& dir, const std::string& stamp);
// A number beginning with "#" loses its first two characters ("#2123" -> "123").
std::string ReportTelephone(std::string_view tlf);

// Fills the cache from the result log and writes the workbook. Returns the path of
// the report written; empty when there is no template or saving failed, `why` then
// telling the operator what failed: the template and what is wrong with it, or the
// system's reason the reports folder refused the file.
// The sheets of the subscribers are not held but written from them at the save, a
// share at a time: the report of a big list takes little memory beside it.
std::string WriteNotifyReport(const TReportRequest& request, TLogCache& cache,
                              const TProgressFn& progress = {}, std::string* why = nullptr);

} // namespace zelan
