// ZelanUsersAdmin: the system's users and their rights.
#include <QApplication>

#include "Dialog.h"
#include "InstanceLock.h"
#include "Paths.h"
#include "ProgramFolder.h"
#include "QtTranslations.h"
#include "Registry.h"
#include "Texts.h"
#include "UsageText.h"
#include "UserFolders.h"
#include "UsersAdmin.h"
#include "texts/Branding.h"
#include "users/UsersFile.h"

using namespace zelan;
using namespace zelan::usersadmin;

namespace {

// Printed with the shared program-folder usage text when help is asked for.
constexpr std::string_view kUsage =
    "Usage: zelan-usersadmin\n"
    "       zelan-usersadmin -h | --help | --version\n"
    "The ZELAN users administration: the system's users, their passwords and rights\n"
    "in the users file of the program folder. On the first start it creates the\n"
    "program folder and the users file with the built-in administrator \"admin\",\n"
    "whose password it asks for.\n"
    "\n"
    "  -h, --help  print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n";

} // namespace

int main(int argc, char* argv[]) {
    // For help or the version, the program exits with 0 before any Qt application or lock exists.
    if (zelan::PrintUsageIfAsked(argc, argv, "zelan-usersadmin",
                                 {kUsage, kProgramFolderUsage, "See zelan-usersadmin(1).\n"}))
        return 0;
    zelan::UseRussianLocale();
    QApplication app(argc, argv);
    zelan::InstallQtTranslations(app);
    const std::string exeDir = paths::executableDir();
    LoadSkinReduced(exeDir, nullptr);
    const Branding& b = branding();
    // The branding counts as read only when SkinLoaded is exactly 1; any other value gives the
    // default title.
    const bool branded = b.SkinLoaded == 1;

    StartupSettings settings;
    settings.branded = branded;
    settings.productName = fileProductName(b.StrResources);
    settings.title = branded
                         ? QString::fromStdString(b.StrResources.ProductName) + texts::kTitleSuffix
                         : texts::kDefaultTitle;
    settings.adminName = kBuiltInAdminName;

    // The lock's name includes the window title, so only instances with the same title exclude
    // each other.
    InstanceLock lock("TUsersAdmin " + settings.title.toStdString());
    if (!lock.acquired()) {
        // A second instance only shows a notice and ends with status 0.
        ShowMessageBox(texts::kAttention, settings.title, kColourWhite, kBoxOk);
        return 0;
    }

    const Registry registry;
    // No folder set: the executable's folder, or the user's own where that is read-only.
    const auto byDefault = userfolders::defaultProgramFolder(exeDir);
    // A registry value that names no usable folder is kept in folderWarning, to be told at
    // start-up.
    settings.programDir = GetProgramDirectory(registry, settings.productName, byDefault.folder,
                                              &settings.folderWarning);
    // This compares the folder strings: any folder equal to the per-user default counts as the
    // per-user folder.
    settings.perUserFolder = settings.programDir == byDefault.folder && byDefault.perUser;
    settings.registryPath = registry.path();

    TUsersAdmin window(settings);
    // When start-up ends, the status is 1 only for a refused cipher; a cancelled login or first
    // use gives 0.
    if (!window.startUp())
        return window.CipherRefused() ? 1 : 0;
    window.show();
    return app.exec();
}
