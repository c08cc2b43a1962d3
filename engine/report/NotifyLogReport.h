#pragma once
// The report of a notification run: an .xlsx workbook filled from the template
// "report.dat" with five sheets (all subscribers, notified, not notified, failed
// calls, all calls), written into the reports folder. No failure escapes.
#include "DateTime.h"
#include "logs/LogCache.h"

#include <cstdint>
#include <functional>
#include <string>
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

struct TReportRequest {
    std::string templatePath;  // an existing template workbook
    std::string reportsDir;    // where the report goes
    std::string resultLogPath; // the run's result log
    DateTime ReportTime;       // the run's start
    DateTime StopTime;
    std::vector<TReportSubscriber> subscribers; // in list order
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
std::string ReportTelephone(const std::string& tlf);

// Fills the cache from the result log and writes the workbook. Returns the path of
// the report written; empty when there is no template or saving failed, `why` then
// telling the operator what failed: the template and what is wrong with it, or the
// system's reason the reports folder refused the file.
std::string WriteNotifyReport(const TReportRequest& request, TLogCache& cache,
                              const TProgressFn& progress = {}, std::string* why = nullptr);

} // namespace zelan
