/*
 * Builds the developers' report. System facts become text lines, which are written to SysInfo.txt
 * and zipped with the logs and the ini file into an archive. The text is then shown and the
 * archive offered for mail. Each host callback, when set, replaces the built-in dialog,
 * information box or mailer. DevReportMail takes recipient and subject from the branding, or from
 * built-in values without it.
 */
#include "DevReport.h"

#include "Cp1251.h"
#include "Mail.h"
#include "Paths.h"
#include "SysInfo.h"
#include "common/Progress.h"
#include "common/RPDialog.h"
#include "logs/EventLog.h"
#include "report/DevReport.h"
#include "texts/Branding.h"
#include "texts/LanguageTexts.h"

#include <QApplication>
#include <QMessageBox>

#include <cmath>

namespace zelan {

namespace {
// Used only without a branding file; an installation's branding names its support.
constexpr const char* kBuiltInSupportName = "ZELAN";
constexpr const char* kBuiltInSupportAddress = "support@zelan.invalid";
constexpr const char* kDriverFile = "libzelan.so";
} // namespace

TDevReportMail DevReportMail() {
    const auto& z = texts().zelan;
    TDevReportMail m;
    // Any nonzero SkinLoaded counts here.
    if (branding().SkinLoaded) {
        const TStrResources& r = branding().StrResources;
        m.Name = r.MakerName;
        m.Address = r.SupportEmail;
        m.Subject = cp1251::toUpper(r.FamilyUpper) + ". " + z.textDevelopersReport;
    } else {
        m.Name = kBuiltInSupportName;
        m.Address = kBuiltInSupportAddress;
        m.Subject = std::string("ZELAN. ") + z.textDevelopersReport;
    }
    return m;
}

std::string MakeDevelopersReport(const TDevReportHost& host) {
    const auto& z = texts().zelan;
    // Every question goes through the host's dialog when it has one, otherwise through ShowDialog.
    auto message = [&](const std::string& text, const std::string& caption, int buttons, int kind) {
        return host.MessageDialog
                   ? host.MessageDialog(text, caption, buttons, kind)
                   : ShowDialog(text, caption, static_cast<TRPDialogButtons>(buttons), kind);
    };
    const std::string dir = host.ProgramDirectory;
    const std::string infoPath = paths::join(dir, "SysInfo.txt");
    const std::string zipPath = paths::join(dir, fileProductName() + "DevRep.zip");
    std::vector<std::string> lines;
    bool ok = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // An exception anywhere in collecting, writing or zipping counts as a failure. The wait cursor
    // is restored on both paths.
    try {
        TSysInfoFacts facts;
        facts.Os = GetOsVersionName();
        facts.Processor = GetProcessorName();
        facts.ProgramDirectory = dir;
        CollectMemoryAndDisk(facts);
        facts.DriverFile = kDriverFile;
        facts.DriverVersion = GetFileVersionString(LoadedDriverFile(dir));
        GetProgrammState(&facts.State);
        lines = SysInfoLines(facts, texts());
        std::string error;
        ok = WriteSysInfoFile(infoPath, lines);
        const auto files =
            DevReportFiles(dir, {infoPath, paths::join(dir, SysLogFileName()),
                                 paths::join(dir, DllLogFileName()), host.IniFileName});
        // The archive is built only after SysInfo.txt was written. Its progress fraction is scaled
        // to percent, so 0.5 done shows 50.
        ok = ok && BuildDevReportZip(
                       zipPath, dir, files,
                       [&](double done) {
                           ShowProgress(static_cast<int>(std::lround(done * 100)), 101,
                                        z.textReportCreation);
                       },
                       error);
    } catch (...) {
        ok = false;
    }
    QApplication::restoreOverrideCursor();
    ShowProgress(0, 0, {});
    // A failed build shows an error and returns an empty path, without showing the text or
    // offering mail.
    if (!ok) {
        message(z.textExceptionInReport + "!", z.textError, RPD_OK, RPD_ERROR);
        return {};
    }
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    if (host.ShowInformation)
        host.ShowInformation(z.textInformation, text);
    else
        QMessageBox::information(nullptr, QString::fromStdString(z.textInformation),
                                 QString::fromStdString(text));

    if (message(z.textSendReportToDevelopers + "?", z.textWarning, RPD_YES | RPD_NO,
                RPD_CONFIRMATION) == mrYes) {
        const TDevReportMail m = DevReportMail();
        // Told after the mail program has ended: the window stays live meanwhile.
        // A mail that did not go names the archive, so that the operator can send it
        // another way.
        TMailDone done = [dialog = host.MessageDialog, zipPath](bool sent, const std::string& why) {
            if (sent)
                return;
            const auto& z = texts().zelan;
            const std::string text = z.textReportSendingError + ". " + why + "\n" +
                                     z.textReportFile + ": \"" + zipPath + "\"";
            if (dialog)
                dialog(text, z.textWarning, RPD_OK, RPD_WARNING);
            else
                ShowDialog(text, z.textWarning, RPD_OK, RPD_WARNING);
        };
        if (host.SendMail)
            host.SendMail(m.Name, m.Address, m.Subject, text, zipPath, std::move(done));
        else
            SendMapiMail(m.Name, m.Address, m.Subject, text, zipPath, std::move(done),
                         host.MailProgram);
    } else {
        // Declining the mail names the archive, so the operator can find it.
        message(z.textReportFile + ": \"" + zipPath + "\"", z.textWarning, RPD_OK, RPD_INFORMATION);
    }
    // The path is returned whether the mail went, was declined or is still pending.
    return zipPath;
}

} // namespace zelan
