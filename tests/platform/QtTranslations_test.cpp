#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <memory>

// Standard buttons and dialogs speak Russian under a C or English locale.
TEST(QtTranslations, RussianForLocalesWithoutTheirOwn) {
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::Russian, QLocale::Russia)}) {
        int argc = 1;
        char name[] = "test";
        char* argv[] = {name, nullptr};
        std::unique_ptr<QCoreApplication> app;
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
        ASSERT_TRUE(zelan::InstallQtTranslations(*QCoreApplication::instance(), locale))
            << locale.name().toStdString();
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "Отмена")
            << locale.name().toStdString();
        // The translators go with the application.
    }
}
