// virktest: the service engineer's tool for the VIRK boards.
#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "DeviceForm.h"
#include "MainVirkTestForm.h"
#include "PultForm.h"
#include "QtTranslations.h"
#include "Registry.h"
#include "UsageText.h"
#include "sim/SimLocalBoard.h"
#include "sim/SimPult.h"
#include "texts/Lng.h"
#include "texts/Skin.h"

using namespace zelan::boardtest;

namespace {

// Printed by PrintUsageIfAsked; the options described here must match the parsing in main.
constexpr std::string_view kUsage =
    "Usage: virktest [--sim-local] [--sim-clock N]\n"
    "       virktest -h | --help | --version\n"
    "The VIRK board test and set-up program: finds the local and network boards,\n"
    "tests and sets up their lines, line-matching units and console.\n"
    "\n"
    "  --sim-local    simulated local boards in place of the kernel driver\n"
    "  --sim-clock N  the simulated console runs N times faster (1 to 1000)\n"
    "  -h, --help     print this text and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Settings: virktest.ini beside the program; when the user cannot write that\n"
    "folder or it is an installation's (/usr/lib/zelan),\n"
    "$XDG_CONFIG_HOME/zelan/virktest.ini (~/.config/zelan), first filled from the\n"
    "one beside the program. The message list (virktest.log), stream dumps and\n"
    "channel recordings go beside the program, or in that case to\n"
    "$XDG_DATA_HOME/zelan (~/.local/share/zelan).\n"
    "See virktest(1).\n";

} // namespace

int main(int argc, char** argv) {
    // Help and version requests exit with 0 before the locale or the Qt application is set up.
    if (zelan::PrintUsageIfAsked(argc, argv, "virktest", {kUsage}))
        return 0;
    // The locale is set before QApplication is constructed.
    zelan::UseRussianLocale();
    QApplication app(argc, argv);
    zelan::InstallQtTranslations(app);
    QApplication::setApplicationName("Test");
    // "--sim-local": simulated local boards in place of the kernel driver, the first
    // one wired to the simulated console; "--sim-clock N": the console's model runs N
    // times faster than real time (1 by default).
    std::unique_ptr<SimLocalBus> sim;
    std::unique_ptr<SimPult> console;
    unsigned scale = 1;
    // The clock scale is read in a pass of its own so it is known before the simulated console
    // starts, whatever order the options come in. A non-number reads as 0 and becomes 1, 5000
    // becomes 1000, and a trailing --sim-clock with no value is ignored.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sim-clock") == 0 && i + 1 < argc)
            scale = static_cast<unsigned>(std::clamp(std::atoi(argv[++i]), 1, 1000));
    }
    for (int i = 1; i < argc; ++i) {
        // Only the first --sim-local builds the bus; the second simulated board is given to
        // SimPult as its console along with the first.
        if (std::strcmp(argv[i], "--sim-local") == 0 && !sim) {
            sim = std::make_unique<SimLocalBus>();
            auto board = sim->Add(kVirk18LDevice, 0, 0x200000u | 0x666u);
            auto pult = sim->Add(kVirk18LDevice, 1, 0x101000u);
            sim->Add(kZelanPciDevice, 0, 0x210000u | 0x006u);
            for (unsigned u = 0; u < 3; ++u)
                board->ConfigureUnit(u, [u](SimSoglUnit& unit) { unit.SetSerial(5 + u); });
            console = std::make_unique<SimPult>(pult, board);
            console->Start(scale);
        }
    }
    // Errors thrown while loading the skin and language, or while building and running the main
    // window, end in a message box and exit code 1.
    try {
        const CSkin& skin = CSkin::Instance();
        LoadBoardTestLanguage(skin, zelan::Registry::defaultPath());
        TmainVirkTestForm form(skin);
        if (console) {
            // The console window takes its time from the simulated console, which runs at the
            // chosen scale.
            form.PultForm()->SetClock([&console] { return console->NowMs(); });
            // The polarity checks keep pace with the console's clock.
            form.CheckPolarTimer->setInterval(static_cast<int>(std::max(1u, 100 / scale)));
        }
        // Texts are set once construction is done, for the main window and then its device window.
        form.SetLanguage();
        form.DeviceForm()->SetLanguage();
        form.show();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Test", QString::fromUtf8(e.what()));
        return 1;
    }
}
