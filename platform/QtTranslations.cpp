/*
 * Makes Qt speak Russian whatever the shell's language. UseRussianLocale sets LC_ALL and LANGUAGE
 * only while Qt reads its system locale, then restores them. InstallQtTranslations, run once the
 * application object exists, sets the C library's number format back to "C" and loads Qt's "qt"
 * catalogue.
 */
#include "QtTranslations.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <array>
#include <clocale>
#include <optional>

namespace zelan {

namespace {

// What Qt reads to find the system's language.
constexpr std::array<const char*, 2> kLanguageVariables = {"LC_ALL", "LANGUAGE"};

} // namespace

void UseRussianLocale() {
    // Each variable is kept as set or unset, so one set to an empty string is put back empty
    // rather than removed.
    std::array<std::optional<QByteArray>, kLanguageVariables.size()> saved;
    for (std::size_t i = 0; i < kLanguageVariables.size(); ++i)
        if (qEnvironmentVariableIsSet(kLanguageVariables[i]))
            saved[i] = qgetenv(kLanguageVariables[i]);
    qputenv("LC_ALL", "ru_RU.UTF-8");
    qputenv("LANGUAGE", "ru_RU:ru");
    // Qt takes the system locale from the environment once, on first use.
    (void)QLocale::system().uiLanguages();
    for (std::size_t i = 0; i < kLanguageVariables.size(); ++i)
        if (saved[i])
            qputenv(kLanguageVariables[i], *saved[i]);
        else
            qunsetenv(kLanguageVariables[i]);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

bool InstallQtTranslations(QCoreApplication& app, const QLocale& locale) {
    std::setlocale(LC_NUMERIC, "C");
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(&app);
    // C and English go straight to the Russian catalogue; other languages try their own first,
    // then Russian.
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
