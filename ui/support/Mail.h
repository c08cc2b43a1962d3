#pragma once
// One e-mail with an optional attachment through the desktop's mail program
// (xdg-email). The program is started with an argument list, never a shell line.
#include <string>

namespace zelan {

// Result codes as the mail interface reports them: 0 sent, 1 cancelled, 2 other
// failure, 11 attachment not found, 12 attachment could not be opened.
const char* MailResultText(int code); // nullptr for a code without a text

// True when the mail program accepted the message. `result` receives the text of
// the code (unchanged for codes without one). `program` is the mail program to run.
bool SendMapiMail(const std::string& recipientName, const std::string& recipientAddress,
                  const std::string& subject, const std::string& body,
                  const std::string& attachmentPath, std::string& result,
                  const std::string& program = "xdg-email");

} // namespace zelan
