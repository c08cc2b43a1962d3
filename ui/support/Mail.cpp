#include "Mail.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace zelan {

const char* MailResultText(int code) {
    switch (code) {
    case 0:
        return "The call succeeded and the message was sent";
    case 1:
        return "The user canceled one of the dialog boxes. No message was sent";
    case 2:
        return "One or more unspecified errors occurred. No message was sent";
    case 3:
        return "There was no default logon, and the user failed to log on successfully when the "
               "logon dialog box was displayed. No message was sent";
    case 5:
        return "There was insufficient memory to proceed. No message was sent";
    case 9:
        return "There were too many file attachments. No message was sent";
    case 10:
        return "There were too many recipients. No message was sent";
    case 11:
        return "The specified attachment was not found. No message was sent";
    case 12:
        return "The specified attachment could not be opened. No message was sent";
    case 14:
        return "A recipient did not appear in the address list. No message was sent";
    case 15:
        return "The type of a recipient was not MAPI_TO, MAPI_CC, or MAPI_BCC. No message was "
               "sent";
    case 18:
        return "The text in the message was too large. No message was sent";
    case 21:
        return "A recipient matched more than one of the recipient descriptor structures and "
               "MAPI_DIALOG was not set. No message was sent";
    case 25:
        return "One or more recipients were invalid or did not resolve to any address";
    default:
        return nullptr;
    }
}

bool SendMapiMail(const std::string& recipientName, const std::string& recipientAddress,
                  const std::string& subject, const std::string& body,
                  const std::string& attachmentPath, std::string& result,
                  const std::string& program) {
    auto finish = [&](int code) {
        if (auto text = MailResultText(code))
            result = text;
        return code == 0;
    };
    try {
        QStringList args;
        args << "--utf8"
             << "--subject" << QString::fromStdString(subject) << "--body"
             << QString::fromStdString(body);
        if (!attachmentPath.empty()) {
            QFileInfo fi(QString::fromStdString(attachmentPath));
            if (!fi.exists())
                return finish(11);
            if (!fi.isReadable())
                return finish(12);
            args << "--attach" << fi.absoluteFilePath();
        }
        QString to = QString::fromStdString(recipientAddress);
        if (!recipientName.empty())
            to = QString::fromStdString(recipientName) + " <" + to + ">";
        // The address is one argument: a leading "-" would be read as an option.
        if (to.startsWith('-'))
            return finish(14);
        args << to;
        QProcess p;
        p.start(QString::fromStdString(program), args);
        if (!p.waitForStarted(10000))
            return finish(2);
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished(1000);
            return finish(2);
        }
        if (p.exitStatus() != QProcess::NormalExit)
            return finish(2);
        // xdg-email: 2 a file does not exist, 5 no permission to read it.
        switch (p.exitCode()) {
        case 0:
            return finish(0);
        case 2:
            return finish(11);
        case 5:
            return finish(12);
        default:
            return finish(2);
        }
    } catch (...) {
        return false;
    }
}

} // namespace zelan
