/*
 * Adds keyboard mnemonics to menu captions and makes the menu bar reachable from the keyboard.
 * WithMnemonics gathers the letters that captions already mark, then marks a free letter in each
 * other caption. applyTo passes it the texts of a menu's actions and writes the results back by
 * index. ReachMenuBarByKeyboard gives the bar a style that answers Alt navigation, and adds an F10
 * action.
 */
#include "Mnemonics.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QSet>

namespace zelan {

namespace {

// Answers 1 for Alt-key navigation whatever the underlying style says; every other hint goes to
// that style.
class MenuBarKeyStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == QStyle::SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

// The position of a caption's mnemonic ("&" before a character that is not "&"),
// or -1.
int mnemonicAt(const QString& text) {
    // Stops one short of the end, so a trailing "&" is no mnemonic; e.g. "A&&B &C" skips the pair
    // and returns 5.
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] != '&')
            return i;
        ++i; // "&&" is a plain "&"
    }
    return -1;
}

// Prefers a letter or digit that begins a word, then any; letters compare lower-cased, e.g. "Save
// As" with "s" taken gives 5.
int freeLetter(const QString& text, const QSet<QChar>& used) {
    auto free = [&](int i) {
        return text[i].isLetterOrNumber() && !used.contains(text[i].toLower());
    };
    for (int i = 0; i < text.size(); ++i)
        if ((i == 0 || !text[i - 1].isLetterOrNumber()) && free(i))
            return i;
    for (int i = 0; i < text.size(); ++i)
        if (free(i))
            return i;
    return -1;
}

void applyTo(const QList<QAction*>& actions) {
    QList<QAction*> items;
    QStringList captions;
    for (QAction* a : actions)
        if (!a->isSeparator() && !a->text().isEmpty()) {
            items << a;
            captions << a->text();
        }
    const QStringList marked = WithMnemonics(captions);
    for (int i = 0; i < items.size(); ++i)
        items[i]->setText(marked[i]);
}

} // namespace

QStringList WithMnemonics(const QStringList& captions) {
    QSet<QChar> used;
    for (const QString& c : captions)
        if (const int at = mnemonicAt(c); at >= 0)
            used.insert(c[at + 1].toLower());
    QStringList out;
    for (const QString& c : captions) {
        if (mnemonicAt(c) >= 0) {
            out << c;
            continue;
        }
        QString text = c;
        // Doubling first keeps the caption's own "&" from being read as a mnemonic once one is
        // inserted.
        text.replace('&', "&&");
        const int at = freeLetter(text, used);
        if (at >= 0) {
            used.insert(text[at].toLower());
            text.insert(at, '&');
        }
        out << text;
    }
    return out;
}

void SetMenuMnemonics(QMenuBar* bar) {
    if (!bar)
        return;
    applyTo(bar->actions());
    for (QAction* a : bar->actions())
        if (a->menu())
            SetMenuMnemonics(a->menu());
}

void SetMenuMnemonics(QWidget* menu) {
    if (menu)
        applyTo(menu->actions());
}

void ReachMenuBarByKeyboard(QMainWindow* window) {
    QMenuBar* bar = window->menuBar();
    auto* keyStyle = new MenuBarKeyStyle;
    keyStyle->setParent(bar);
    bar->setStyle(keyStyle);
    auto* f10 = new QAction(window);
    f10->setObjectName("aMenuBar");
    f10->setShortcut(Qt::Key_F10);
    window->addAction(f10);
    QObject::connect(f10, &QAction::triggered, window, [bar] {
        for (QAction* a : bar->actions())
            if (a->isVisible() && a->isEnabled()) {
                bar->setActiveAction(a);
                return;
            }
    });
}

} // namespace zelan
