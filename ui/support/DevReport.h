#pragma once
// The menu command "Создать отчет для разработчиков": the system information text
// and the archive are built, shown and offered for mail.
#include "Mail.h"

#include <functional>
#include <string>

namespace zelan {

struct TDevReportHost {
    std::string ProgramDirectory;
    std::string IniFileName;
    std::function<int(const std::string&, const std::string&, int, int)> MessageDialog;
    // The plain information box that shows the text (caption, text).
    std::function<void(const std::string&, const std::string&)> ShowInformation;
    // Sends the mail; `done` is told later, once the mail program has ended. By
    // default SendMapiMail with MailProgram.
    std::function<void(const std::string& name, const std::string& address,
                       const std::string& subject, const std::string& body,
                       const std::string& attachment, TMailDone done)>
        SendMail;
    std::string MailProgram = "xdg-email";
};

// The archive's path, empty when building failed. A mail is still on its way when
// this returns; its failure is shown when the mail program ends.
std::string MakeDevelopersReport(const TDevReportHost& host);

// The recipient and subject the report is mailed with.
struct TDevReportMail {
    std::string Name, Address, Subject;
};
TDevReportMail DevReportMail();

} // namespace zelan
