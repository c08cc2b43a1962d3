#include "QtTranslations.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DateTime.h"
#include "IniFile.h"
#include "OutsidePrograms.h"
#include "Paths.h"

namespace {

// The shell's language for one test: variables set (or unset with nullopt) and put back.
class ShellLanguage {
public:
    ShellLanguage(std::vector<std::pair<const char*, std::optional<std::string>>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    ~ShellLanguage() {
        for (const auto& [name, value] : saved_)
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

} // namespace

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

// Qt takes the system locale once per process: each case runs in a fresh copy of
// this program (a "threadsafe" death test re-executes it) with the shell's language.
TEST(RussianLocale, QtSpeaksRussianWhateverTheShellSays) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ShellLanguage shell({{"LANG", "C"}, {"LC_ALL", "en_US.UTF-8"}, {"LANGUAGE", std::nullopt}});
    const auto russian = [] {
        zelan::UseRussianLocale();
        const QLocale system = QLocale::system();
        const QLocale def;
        const char* all = std::getenv("LC_ALL");
        return system.language() == QLocale::Russian && def.language() == QLocale::Russian &&
               def.toString(1234.5) == QString::fromUtf8("1\u00A0234,5") &&
               system.toString(QDate(2026, 12, 14), QLocale::ShortFormat) == "14.12.2026" &&
               system.formattedDataSize(660).contains(QString::fromUtf8("байт")) &&
               // programs started from here get the shell's own language
               all && std::string(all) == "en_US.UTF-8" && !std::getenv("LANGUAGE");
    };
    EXPECT_EXIT(std::_Exit(russian() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// On a machine whose shell speaks Russian the application object gives the C library
// a decimal comma; what the programs store keeps its point. A Russian locale is made
// for the test (localedef into a folder of its own, LOCPATH).
TEST(RussianLocale, NumbersAndDatesInFilesDoNotFollowTheLocale) {
    ZELAN_NEED_OUTSIDE("localedef");
    ZELAN_NEED_OUTSIDE("/usr/share/i18n/locales/ru_RU");
    QTemporaryDir locales;
    ASSERT_TRUE(locales.isValid());
    const std::string ru = (locales.path() + "/ru_RU.UTF-8").toStdString();
    const std::string make = "localedef -i ru_RU -f UTF-8 '" + ru + "' >/dev/null 2>&1";
    ASSERT_TRUE(std::system(make.c_str()) == 0 && std::filesystem::exists(ru))
        << "localedef cannot make a Russian locale here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ShellLanguage shell({{"LOCPATH", locales.path().toStdString()},
                         {"LANG", "ru_RU.UTF-8"},
                         {"LC_ALL", std::nullopt},
                         {"LC_NUMERIC", std::nullopt}});
    const std::string ini = (locales.path() + "/t.ini").toStdString();
    const auto plain = [&ini] {
        zelan::UseRussianLocale();
        int argc = 1;
        char name[] = "test";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        // The shell's locale is there: without the translations' call numbers would
        // be written "1,5".
        if (std::string(std::setlocale(LC_NUMERIC, nullptr)).rfind("ru_RU", 0) != 0)
            return false;
        zelan::InstallQtTranslations(app);
        zelan::IniFile f(ini);
        zelan::DateTime d;
        d.year = 2026;
        d.month = 12;
        d.day = 14;
        d.hour = 8;
        d.minute = 5;
        return f.writeFloat("S", "F", 1.5) && f.writeInteger("S", "I", 12345) &&
               zelan::IniFile(ini).readFloat("S", "F", 0) == 1.5 &&
               zelan::paths::readFile(ini).value_or("").find("F=1.5") != std::string::npos &&
               std::strtod("2.25", nullptr) == 2.25 &&
               zelan::formatDate(d) + " " + zelan::formatTime(d) == "14.12.2026 08:05:00";
    };
    EXPECT_EXIT(std::_Exit(plain() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
