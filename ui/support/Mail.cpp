/*
 * Sends one message through an external mail program started as a QProcess with an argument list,
 * and reports the outcome through a `done` callback. An attachment that is missing or unreadable,
 * or an address starting with "-", is refused before anything starts. These early refusals are
 * still delivered through the event loop, so `done` always runs after SendMapiMail has returned,
 * the same as when the process ends. MailExitText turns each exit code into the text passed to
 * `done`.
 */
#include "Mail.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTimer>

namespace zelan {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Tells `done` from the event loop, as a finished program would.
void later(TMailDone done, bool sent, std::string why) {
    // A zero-delay single shot needs a running event loop in the calling thread, or `done` never
    // runs.
    QTimer::singleShot(0,
                       [done = std::move(done), sent, why = std::move(why)] { done(sent, why); });
}

std::string notFound(const std::string& program) {
    return "Почтовая программа не найдена (" + program + ")";
}

} // namespace

// Code 0 gives an empty text. Codes other than 0, 2, 3 and 5 fall to the generic text, so code 4
// reads "(код 4)".
std::string MailExitText(int exitCode, const std::string& program,
                         const std::string& attachmentPath) {
    switch (exitCode) {
    case 0:
        return {};
    case 2:
        return "Файл вложения не найден: \"" + attachmentPath + "\"";
    case 3: // xdg-email: no program to compose mail with
        return notFound(program);
    case 5:
        return "Нет доступа к файлу вложения: \"" + attachmentPath + "\"";
    default:
        return "Почтовая программа отказалась отправить сообщение (код " +
               std::to_string(exitCode) + ")";
    }
}

void SendMapiMail(const std::string& recipientName, const std::string& recipientAddress,
                  const std::string& subject, const std::string& body,
                  const std::string& attachmentPath, TMailDone done, const std::string& program) {
    // An empty callback becomes a no-op, so every later path can call `done` without checking it.
    if (!done)
        done = [](bool, const std::string&) {};
    QStringList args;
    args << "--utf8"
         << "--subject" << q(subject) << "--body" << q(body);
    if (!attachmentPath.empty()) {
        const QFileInfo fi(q(attachmentPath));
        // Codes 2 and 5 are reused so that these early refusals read the same as the mail
        // program's own.
        if (!fi.exists())
            return later(std::move(done), false, MailExitText(2, program, attachmentPath));
        if (!fi.isReadable())
            return later(std::move(done), false, MailExitText(5, program, attachmentPath));
        args << "--attach" << fi.absoluteFilePath();
    }
    QString to = q(recipientAddress);
    // With a name, the recipient becomes one "name <address>" argument. Without one, the bare
    // address is passed.
    if (!recipientName.empty())
        to = q(recipientName) + " <" + to + ">";
    // The address is one argument: a leading "-" would be read as an option.
    if (to.startsWith('-'))
        return later(std::move(done), false,
                     "Адрес получателя не принят: \"" + to.toStdString() + "\"");
    // The recipient goes last, after every option.
    args << to;

    // No parent: a mail program still open when the program ends is left running.
    auto* p = new QProcess;
    // The program's output and error text are thrown away, not kept.
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    // Only FailedToStart is handled here, because then finished() never comes, so `done` still
    // runs exactly once. Other errors are left for finished().
    QObject::connect(p, &QProcess::errorOccurred, p, [p, done, program](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return; // a crash is told by finished()
        done(false, notFound(program));
        // deleteLater, because the object is still emitting the signal that called this lambda.
        p->deleteLater();
    });
    QObject::connect(p, &QProcess::finished, p,
                     [p, done, program, attachmentPath](int code, QProcess::ExitStatus status) {
                         // After a crash the exit code means nothing, so it is not turned into
                         // text.
                         if (status != QProcess::NormalExit)
                             done(false, "Почтовая программа завершилась аварийно");
                         else
                             done(code == 0, MailExitText(code, program, attachmentPath));
                         p->deleteLater();
                     });
    p->start(q(program), args);
}

} // namespace zelan
