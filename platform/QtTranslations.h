#pragma once
// The language the programs speak through Qt: the Russian locale (numbers, dates,
// sizes, the standard dialogs' texts) whatever the shell's LANG or LC_ALL says,
// while numbers in files keep one format whatever the locale.
#include <QLocale>

class QCoreApplication;

namespace zelan {

// Call before the application object is made. Qt's system and default locales
// become Russian; the environment that programs started from here inherit stays
// the shell's, and so does the C library until the application object sets it.
void UseRussianLocale();

// Call after the application object is made: installs Qt's translations for the
// locale (Russian when it is C, English or one Qt has no translation for; false when
// none could be loaded), and puts the C library's number format back to "C", which
// the application object took from the shell: numbers that the programs write to
// and read from their files ("1.5") never take a decimal comma.
bool InstallQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale());

} // namespace zelan
