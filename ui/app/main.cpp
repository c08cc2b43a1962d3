// The main program: start-up, then the window loop until the main window closes.
#include "StartUp.h"

#include <QApplication>

#include "QtTranslations.h"
#include "UsageText.h"
#include "common/FileDialogColumns.h"
#include "common/FormGeometry.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: zelan [\\SCHEME]\n"
    "       zelan -h | --help | --version\n"
    "The ZELAN telephone voice notification system: subscribers, voice messages,\n"
    "notification runs over the telephony boards, logs and reports.\n"
    "\n"
    "  \\SCHEME     after the login, load the notification scheme SCHEME (the\n"
    "              last argument without its first character) and start a\n"
    "              notification\n"
    "  -h, --help  print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n";

} // namespace

int main(int argc, char** argv) {
    // When PrintUsageIfAsked reports it has handled the arguments, main exits with 0 before any Qt
    // application is made.
    if (zelan::PrintUsageIfAsked(argc, argv, "zelan",
                                 {kUsage, zelan::kProgramFolderUsage, "See zelan(1).\n"}))
        return 0;
    zelan::UseRussianLocale();
    QApplication app(argc, argv);
    zelan::InstallQtTranslations(app);
    // Both calls install application-wide event filters, so they act on every file dialog and
    // window shown afterwards, the start-up's included.
    zelan::FitFileDialogColumns(app);
    zelan::FitWindowsToScreen(app);
    zelan::TStartUpOptions options;
    // Arguments are passed without the program's own name, as TStartUpOptions::Args expects.
    for (int i = 1; i < argc; ++i)
        options.Args.emplace_back(argv[i]);
    zelan::TStartUp startUp;
    // Only Run enters the event loop. A cipher failure exits with 1, and every other result
    // (already running, cancelled) exits with 0.
    switch (startUp.Start(options)) {
    case zelan::TStartUp::Result::Run:
        break;
    case zelan::TStartUp::Result::CipherFailed:
        return 1;
    default:
        return 0;
    }
    return app.exec();
}
