#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zelan {

bool InstallQtTranslations(QCoreApplication& app, const QLocale& locale) {
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(&app);
    const bool ownLanguage =
        locale.language() != QLocale::C && locale.language() != QLocale::English;
    // "qt" gathers the catalogues of every Qt module installed.
    if ((ownLanguage && translator->load(locale, "qt", "_", dir)) ||
        translator->load(QLocale(QLocale::Russian, QLocale::Russia), "qt", "_", dir)) {
        QCoreApplication::installTranslator(translator);
        return true;
    }
    delete translator;
    return false;
}

} // namespace zelan
