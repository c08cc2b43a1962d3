// The main program: start-up, then the window loop until the main window closes.
#include "StartUp.h"

#include <QApplication>

#include "QtTranslations.h"
#include "common/FileDialogColumns.h"

int main(int argc, char** argv) {
    zelan::UseRussianLocale();
    QApplication app(argc, argv);
    zelan::InstallQtTranslations(app);
    zelan::FitFileDialogColumns(app);
    zelan::TStartUpOptions options;
    for (int i = 1; i < argc; ++i)
        options.Args.emplace_back(argv[i]);
    zelan::TStartUp startUp;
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
