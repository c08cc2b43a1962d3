#pragma once
// Qt's own texts (file dialogs, overwrite questions, standard buttons) in the
// language of the programs around them.
#include <QLocale>

class QCoreApplication;

namespace zelan {

// Installs Qt's translations for the locale (the system's); Russian when the locale is
// C, English or one Qt has no translation for. False when none could be loaded.
bool InstallQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale::system());

} // namespace zelan
