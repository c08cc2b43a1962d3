// ZelanLogViewer: the event log and the runs' result logs, for users with the report right.
#include <QApplication>

#include "Form1.h"
#include "LogViewerUser.h"
#include "Paths.h"
#include "QtTranslations.h"
#include "Registry.h"
#include "common/FileDialogColumns.h"
#include "texts/Branding.h"
#include "texts/LanguageTexts.h"
#include "texts/LineState.h"
#include "users/UsersFile.h"

using namespace zelan;
using namespace zelan::logviewer;

int main(int argc, char* argv[]) {
    zelan::UseRussianLocale();
    QApplication app(argc, argv);
    zelan::InstallQtTranslations(app);
    zelan::FitFileDialogColumns(app);
    const std::string exeDir = paths::executableDir();
    LoadSkin(exeDir);
    const Branding& b = branding();
    LoadLanguage(exeDir, fileProductName(b.StrResources));
    applyLineStateLanguage(languageTexts());

    LogViewerSettings settings;
    settings.branded = b.SkinLoaded == 1;
    settings.brandName = b.StrResources.ProductName;
    settings.productName = fileProductName(b.StrResources);
    const Registry registry;
    settings.programDir = logViewerProgramDirectory(registry, settings.productName, exeDir);

    TForm1 window(settings);
    if (!window.startUp())
        return window.CipherRefused() ? 1 : 0;
    window.show();
    return app.exec();
}
