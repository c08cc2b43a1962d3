#pragma once
// Tab order as the operator meets it: from a window's first control, Tab must go
// through every visible enabled control that takes the focus by Tab, in reading
// order (rows top to bottom, left to right within a row, the controls of a box
// or panel together), and come round; Shift+Tab goes the same way back.
// Only Qt and the test's own keys: every program's tests use it.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QRadioButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace zelan::test {

// A control's name for messages: its object name, else its class and caption.
inline std::string tabStopName(const QWidget* w) {
    if (!w)
        return "(nothing)";
    if (!w->objectName().isEmpty())
        return w->objectName().toStdString();
    std::string name = w->metaObject()->className();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        name += " \"" + b->text().toStdString() + "\"";
    return name;
}

// An unchecked radio button of an exclusive group with a checked one is left to
// the arrows: Tab goes to the group's checked button only.
inline bool tabSkipsRadio(const QWidget* w) {
    const auto* r = qobject_cast<const QRadioButton*>(w);
    if (!r || r->isChecked())
        return false;
    if (QButtonGroup* g = r->group())
        return g->exclusive() && g->checkedButton();
    if (!r->autoExclusive() || !r->parentWidget())
        return false;
    const auto siblings =
        r->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    return std::any_of(siblings.begin(), siblings.end(), [](const QRadioButton* s) {
        return s->autoExclusive() && s->isChecked() && !s->group();
    });
}

// The controls of `window` that Tab must reach.
inline std::vector<QWidget*> tabStops(QWidget* window) {
    std::vector<QWidget*> stops;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisibleTo(window) || !w->isEnabled())
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || w->focusProxy())
            continue;
        if (tabSkipsRadio(w))
            continue;
        stops.push_back(w);
    }
    return stops;
}

namespace detail {

inline bool holdsAny(QWidget* w, const std::vector<QWidget*>& stops) {
    return std::any_of(stops.begin(), stops.end(),
                       [w](QWidget* s) { return s == w || w->isAncestorOf(s); });
}

// Children in reading order: rows are made of widgets that overlap vertically (a
// tall list beside a column of buttons is one row), sorted left to right.
inline void sortReading(std::vector<QWidget*>& items) {
    std::stable_sort(items.begin(), items.end(), [](QWidget* a, QWidget* b) {
        return a->geometry().top() < b->geometry().top();
    });
    std::vector<QWidget*> sorted;
    for (std::size_t i = 0; i < items.size();) {
        int bottom = items[i]->geometry().bottom();
        std::size_t end = i + 1;
        while (end < items.size() && items[end]->geometry().top() < bottom - 2) {
            bottom = std::max(bottom, items[end]->geometry().bottom());
            ++end;
        }
        std::vector<QWidget*> row(items.begin() + i, items.begin() + end);
        std::stable_sort(row.begin(), row.end(), [](QWidget* a, QWidget* b) {
            const QRect ra = a->geometry(), rb = b->geometry();
            return ra.left() != rb.left() ? ra.left() < rb.left() : ra.top() < rb.top();
        });
        sorted.insert(sorted.end(), row.begin(), row.end());
        i = end;
    }
    items = std::move(sorted);
}

inline void collectReading(QWidget* container, const std::vector<QWidget*>& stops,
                           std::vector<QWidget*>& out) {
    std::vector<QWidget*> items;
    for (QWidget* c : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!c->isWindow() && holdsAny(c, stops))
            items.push_back(c);
    sortReading(items);
    for (QWidget* c : items) {
        if (std::find(stops.begin(), stops.end(), c) != stops.end())
            out.push_back(c);
        collectReading(c, stops, out);
    }
}

} // namespace detail

// The controls that Tab must reach, in reading order.
inline std::vector<QWidget*> readingOrder(QWidget* window) {
    std::vector<QWidget*> order;
    detail::collectReading(window, tabStops(window), order);
    return order;
}

// What Tab did against what reading order asks, as names: compare `forward` with
// `expected` and `backward` with `expectedBack`.
struct TabOrderCheck {
    bool active = false; // the window became the active one
    std::vector<std::string> expected, forward, expectedBack, backward;
};

// Shows `window` active, puts the focus on its first control in reading order and
// presses Tab (then Shift+Tab) once per control: each key's focus is recorded, the
// last one being the first control again.
inline TabOrderCheck checkTabOrder(QWidget* window) {
    TabOrderCheck check;
    window->show();
    QApplication::setActiveWindow(window);
    check.active = QTest::qWaitForWindowActive(window);
    if (!check.active)
        return check;
    const std::vector<QWidget*> order = readingOrder(window);
    if (order.empty())
        return check;
    // Controls of one name (unnamed boxes of a grid) are told apart by their place in
    // reading order, so that two of them swapped are seen.
    std::map<QWidget*, std::string> names;
    std::map<std::string, int> uses;
    for (QWidget* w : order)
        ++uses[tabStopName(w)];
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string name = tabStopName(order[i]);
        names[order[i]] = uses[name] > 1 ? name + " #" + std::to_string(i) : name;
    }
    const auto nameOf = [&](QWidget* w) {
        const auto it = names.find(w);
        return it != names.end() ? it->second : tabStopName(w);
    };
    for (std::size_t i = 1; i <= order.size(); ++i)
        check.expected.push_back(nameOf(order[i % order.size()]));
    for (std::size_t i = order.size(); i-- > 0;)
        check.expectedBack.push_back(nameOf(order[i]));
    const auto walk = [&](bool back, std::vector<std::string>& seen) {
        order.front()->setFocus(Qt::OtherFocusReason);
        for (std::size_t i = 0; i < order.size(); ++i) {
            QWidget* from = QApplication::focusWidget();
            if (!from)
                break;
            QTest::keyClick(from, back ? Qt::Key_Backtab : Qt::Key_Tab,
                            back ? Qt::ShiftModifier : Qt::NoModifier);
            seen.push_back(nameOf(QApplication::focusWidget()));
        }
    };
    walk(false, check.forward);
    walk(true, check.backward);
    return check;
}

// Tab went as reading order asks, forward and back.
inline void expectTabOrder(const TabOrderCheck& c) {
    ASSERT_TRUE(c.active) << "the window did not become the active one";
    EXPECT_EQ(c.forward, c.expected);
    EXPECT_EQ(c.backward, c.expectedBack);
}

inline void expectTabInReadingOrder(QWidget* window) {
    expectTabOrder(checkTabOrder(window));
}

} // namespace zelan::test
