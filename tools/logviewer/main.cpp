// ZelanLogViewer: the event log and the runs' result logs, for users with the report right.
#include <QApplication>

#include "Form1.h"
#include "LogViewerUser.h"
#include "Paths.h"
#include "QtTranslations.h"
#include "Registry.h"
#include "UsageText.h"
#include "UserFolders.h"
#include "common/FileDialogColumns.h"
#include "common/FormGeometry.h"
#include "texts/Branding.h"
#include "texts/LanguageTexts.h"
#include "texts/LineState.h"
#include "users/UsersFile.h"

using namespace zelan;
using namespace zelan::logviewer;

namespace {

constexpr std::string_view kUsage =
    "Usage: zelan-logviewer\n"
    "       zelan-logviewer -h | --help | --version\n"
    "The ZELAN log viewer: the event log and the result logs of the notification\n"
    "runs in the program folder, for users with the report viewing right.\n"
    "\n"
    "  -h, --help  print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n";

} // namespace

int main(int argc, char* argv[]) {
    // Help and version requests are answered before the application object exists, and the program
    // then ends with 0.
    if (zelan::PrintUsageIfAsked(argc, argv, "zelan-logviewer",
                                 {kUsage, kProgramFolderUsage, "See zelan-logviewer(1).\n"}))
        return 0;
    // The Russian locale is set before QApplication is built, and Qt's translations are installed
    // right after it, so the windows made later use both.
    zelan::UseRussianLocale();
    QApplication app(argc, argv);
    zelan::InstallQtTranslations(app);
    zelan::FitFileDialogColumns(app);
    zelan::FitWindowsToScreen(app);
    const std::string exeDir = paths::executableDir();
    // LoadSkin runs before branding() is read, because SkinLoaded is read from it below. The
    // language file is then found by the branding's product name, so these steps keep their order.
    LoadSkin(exeDir);
    const Branding& b = branding();
    LoadLanguage(exeDir, fileProductName(b.StrResources));
    applyLineStateLanguage(languageTexts());

    LogViewerSettings settings;
    // The window is branded only when SkinLoaded is exactly 1.
    settings.branded = b.SkinLoaded == 1;
    settings.brandName = b.StrResources.ProductName;
    settings.productName = fileProductName(b.StrResources);
    const Registry registry;
    // No folder set: where the main program keeps its files by default too.
    settings.programDir = logViewerProgramDirectory(
        registry, settings.productName, userfolders::defaultProgramFolder(exeDir).folder,
        &settings.folderWarning);

    TForm1 window(settings);
    // A failed start-up ends the program before the window is ever shown. It exits with 1 when the
    // cipher was refused, otherwise with 0.
    if (!window.startUp())
        return window.CipherRefused() ? 1 : 0;
    window.show();
    return app.exec();
}
