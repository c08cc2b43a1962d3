#pragma once
// Keyboard mnemonics for menus whose captions come from the language file: each
// caption of a menu (or of the menu bar) gets the underlined letter no caption
// before it has taken, so that Alt and the letter reach every command.
#include <QString>
#include <QStringList>

class QMainWindow;
class QMenuBar;
class QWidget;

namespace zelan {

// The captions with one "&" each where a free letter exists: the first letter of a
// word where possible, else any letter or digit; a caption that has a mnemonic
// keeps it. A caption's own "&" that is no mnemonic stays doubled.
QStringList WithMnemonics(const QStringList& captions);

// The menu bar's titles and the items of each of its menus (and of the menus
// given) get mnemonics.
void SetMenuMnemonics(QMenuBar* bar);
void SetMenuMnemonics(QWidget* menu);

// F10 and Alt pressed and released alone reach the window's menu bar (its first
// menu that can open), whatever the desktop's style does.
void ReachMenuBarByKeyboard(QMainWindow* window);

} // namespace zelan
