#pragma once
// The menu command "Создать отчет для разработчиков": the system information text
// and the archive are built, shown and offered for mail.
#include <functional>
#include <string>

namespace zelan {

struct TDevReportHost {
    std::string ProgramDirectory;
    std::string IniFileName;
    std::function<int(const std::string&, const std::string&, int, int)> MessageDialog;
    // The plain information box that shows the text (caption, text).
    std::function<void(const std::string&, const std::string&)> ShowInformation;
    // The mail program: true when it accepted the message; `result` the reason.
    std::function<bool(const std::string& name, const std::string& address,
                       const std::string& subject, const std::string& body,
                       const std::string& attachment, std::string& result)>
        SendMail;
};

// The archive's path, empty when building failed.
std::string MakeDevelopersReport(const TDevReportHost& host);

// The recipient and subject the report is mailed with.
struct TDevReportMail {
    std::string Name, Address, Subject;
};
TDevReportMail DevReportMail();

} // namespace zelan
