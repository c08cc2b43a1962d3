#pragma once
// One e-mail with an optional attachment through the desktop's mail program
// (xdg-email). The program is started with an argument list, never a shell line, and
// runs on its own: the window stays live while the operator writes in the mail
// program, and the result is told when it has ended.
#include <functional>
#include <string>

namespace zelan {

// True when the mail program accepted the message; otherwise what failed, in Russian.
using TMailDone = std::function<void(bool sent, const std::string& why)>;

// Starts the mail program with the message; `done` runs on the caller's thread once
// the program has ended or could not be started (at once for an attachment that
// cannot be read or an address that cannot be passed).
void SendMapiMail(const std::string& recipientName, const std::string& recipientAddress,
                  const std::string& subject, const std::string& body,
                  const std::string& attachmentPath, TMailDone done,
                  const std::string& program = "xdg-email");

// The text for the mail program's exit code (xdg-email's codes).
std::string MailExitText(int exitCode, const std::string& program,
                         const std::string& attachmentPath);

} // namespace zelan
