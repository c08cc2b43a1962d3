// ZelanUsersAdmin: the system's users and their rights.
#include <QApplication>

#include "Dialog.h"
#include "InstanceLock.h"
#include "Paths.h"
#include "ProgramFolder.h"
#include "QtTranslations.h"
#include "Registry.h"
#include "Texts.h"
#include "UsersAdmin.h"
#include "texts/Branding.h"
#include "users/UsersFile.h"

using namespace zelan;
using namespace zelan::usersadmin;

int main(int argc, char* argv[]) {
    zelan::UseRussianLocale();
    QApplication app(argc, argv);
    zelan::InstallQtTranslations(app);
    const std::string exeDir = paths::executableDir();
    LoadSkinReduced(exeDir, nullptr);
    const Branding& b = branding();
    const bool branded = b.SkinLoaded == 1;

    StartupSettings settings;
    settings.branded = branded;
    settings.productName = fileProductName(b.StrResources);
    settings.title = branded
                         ? QString::fromStdString(b.StrResources.ProductName) + texts::kTitleSuffix
                         : texts::kDefaultTitle;
    settings.adminName = kBuiltInAdminName;

    InstanceLock lock("TUsersAdmin " + settings.title.toStdString());
    if (!lock.acquired()) {
        ShowMessageBox(texts::kAttention, settings.title, kColourWhite, kBoxOk);
        return 0;
    }

    const Registry registry;
    settings.programDir = GetProgramDirectory(registry, settings.productName, exeDir);

    TUsersAdmin window(settings);
    if (!window.startUp())
        return window.CipherRefused() ? 1 : 0;
    window.show();
    return app.exec();
}
