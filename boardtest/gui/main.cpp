// virktest: the service engineer's tool for the VIRK boards.
#include <QApplication>
#include <QMessageBox>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "DeviceForm.h"
#include "Lng.h"
#include "MainVirkTestForm.h"
#include "QtTranslations.h"
#include "Registry.h"
#include "SimLocalBoard.h"
#include "Skin.h"

using namespace zelan::boardtest;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    zelan::InstallQtTranslations(app);
    QApplication::setApplicationName("Test");
    // "--sim-local": simulated local boards in place of the kernel driver.
    std::unique_ptr<SimLocalBus> sim;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sim-local") == 0) {
            sim = std::make_unique<SimLocalBus>();
            sim->Add(kVirk18LDevice, 0, 0x200000u | 0x666u);
            sim->Add(kVirk18LDevice, 1, 0x101000u);
            sim->Add(kZelanPciDevice, 0, 0x210000u | 0x006u);
        }
    }
    try {
        const CSkin& skin = CSkin::Instance();
        LoadBoardTestLanguage(skin, zelan::Registry::defaultPath());
        TmainVirkTestForm form(skin);
        form.SetLanguage();
        form.DeviceForm()->SetLanguage();
        form.show();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Test", QString::fromUtf8(e.what()));
        return 1;
    }
}
