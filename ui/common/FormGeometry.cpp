/*
 * Fits windows to their screen and stores window and column geometry in an INI file. An
 * application-wide filter catches each top-level window's first show. It shrinks the window to the
 * screen's free area, less a guessed frame, and clamps its position if the program placed it. 200
 * ms later it moves the real frame back inside the area. Load and save build their keys from each
 * widget's object name, so widgets sharing a name in one section share values. Loaded sizes and
 * positions are clamped to kMaxStoredGeometry.
 */
#include "FormGeometry.h"

#include <IniFile.h>

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

namespace zelan {

namespace {

// A tree gives its header and a table its column header; any other view has none and is skipped by
// the callers.
QHeaderView* headerOf(const QAbstractItemView* view) {
    if (auto tree = qobject_cast<const QTreeView*>(view))
        return tree->header();
    if (auto table = qobject_cast<const QTableView*>(view))
        return table->horizontalHeader();
    return nullptr;
}

// The key for column 2 of a view named Grid1 is Grid1_Col_2_Width.
std::string columnKey(const QAbstractItemView* view, int i) {
    return view->objectName().toStdString() + "_Col_" + std::to_string(i) + "_Width";
}

// Room left for the title bar and borders of the window manager's frame.
constexpr int kFrameWidth = 12;
constexpr int kFrameHeight = 40;
// Set once a window is fitted, so its later shows keep whatever size the user gave it.
constexpr const char* kFitted = "zelanFittedToScreen";

constexpr int kFrameSettleMs = 200;

void keepFrameInside(QWidget& w, const QRect& area) {
    const QRect frame = w.frameGeometry();
    // The left edge is kept between the area's left and the point where the frame's right edge
    // meets the area's right. With area 0..1919, a frame 800 wide at x 1500 gets the bound 1920 −
    // 800 = 1120 and moves to 1120. The max keeps a frame wider than the area at the left edge.
    const int x = std::clamp(frame.left(), area.left(),
                             std::max(area.left(), area.right() + 1 - frame.width()));
    const int y = std::clamp(frame.top(), area.top(),
                             std::max(area.top(), area.bottom() + 1 - frame.height()));
    if (QPoint(x, y) != frame.topLeft())
        w.move(x, y);
}

class ScreenFitter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The show event comes before the window reaches the screen.
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        const Qt::WindowType type = w->windowType();
        // Popups, tool tips and windows fitted before are left alone.
        if (!w->isWindow() || type == Qt::Popup || type == Qt::ToolTip ||
            w->property(kFitted).toBool())
            return false;
        w->setProperty(kFitted, true);
        QScreen* s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        if (!s)
            return false;
        const QRect area = s->availableGeometry();
        FitWindowToArea(*w, area);
        // Where the window manager put the frame is known once it is on the screen: a
        // tall window centred over its parent had its title bar above the screen.
        QTimer::singleShot(kFrameSettleMs, w, [w, area] { keepFrameInside(*w, area); });
        return false;
    }
};

} // namespace

int BoundedStoredSize(int size) {
    return std::clamp(size, 0, kMaxStoredGeometry);
}

int BoundedStoredPosition(int position) {
    return std::clamp(position, -kMaxStoredGeometry, kMaxStoredGeometry);
}

void FitWindowsToScreen(QApplication& app) {
    app.installEventFilter(new ScreenFitter(&app));
}

void FitWindowToArea(QWidget& w, const QRect& area) {
    const QSize room(std::max(1, area.width() - kFrameWidth),
                     std::max(1, area.height() - kFrameHeight));
    // The size is shrunk to the room but never below the window's minimum size, which wins when
    // the two clash. An area of 1366×768 gives room 1354×728, so a 1400×800 window becomes
    // 1354×728.
    const QSize size = w.size().boundedTo(room).expandedTo(w.minimumSize());
    if (size != w.size())
        w.resize(size);
    if (!w.testAttribute(Qt::WA_Moved))
        return; // the window manager places it, inside the area
    const int x = std::clamp(w.x(), area.left(),
                             std::max(area.left(), area.right() + 1 - kFrameWidth - size.width()));
    const int y = std::clamp(
        w.y(), area.top(), std::max(area.top(), area.bottom() + 1 - kFrameHeight - size.height()));
    if (x != w.x() || y != w.y())
        w.move(x, y);
}

void LoadFormGeometry(QWidget* w, const std::string& iniFileName, const std::string& section,
                      int flags) {
    if (!w)
        return;
    // Stays 0×0 without a screen, and then stored positions are not checked against it.
    QSize screen;
    if (auto s = w->screen() ? w->screen() : QGuiApplication::primaryScreen())
        screen = s->size();
    IniFile ini(iniFileName);
    const std::string name = w->objectName().toStdString();
    if (flags & GF_SIZE) {
        int width = ini.readInteger(section, name + "_Width", -1);
        int height = ini.readInteger(section, name + "_Height", -1);
        // Width and height are applied separately; -1, the value for a missing key, leaves that
        // dimension as it is.
        if (width != -1)
            w->resize(BoundedStoredSize(width), w->height());
        if (height != -1)
            w->resize(w->width(), BoundedStoredSize(height));
    }
    if (flags & GF_POSITION) {
        int left = ini.readInteger(section, name + "_Left", -1);
        int top = ini.readInteger(section, name + "_Top", -1);
        // Negative values pass: a window may stand partly past the left or top edge.
        if (left != -1 && (left < screen.width() || screen.width() == 0)) {
            // A left at or beyond the screen's width is not applied, so the window is not restored
            // off to the right.
            w->setProperty("designedPosition", true);
            w->move(BoundedStoredPosition(left), w->y());
        }
        if (top != -1 && (top < screen.height() || screen.height() == 0)) {
            w->setProperty("designedPosition", true);
            w->move(w->x(), BoundedStoredPosition(top));
        }
    }
}

void SaveFormGeometry(const QWidget* w, const std::string& iniFileName, const std::string& section,
                      int flags) {
    if (!w)
        return;
    IniFile ini(iniFileName);
    const std::string name = w->objectName().toStdString();
    // Values are written unclamped; clamping happens only on load.
    if (flags & GF_SIZE) {
        ini.writeInteger(section, name + "_Width", w->width());
        ini.writeInteger(section, name + "_Height", w->height());
    }
    if (flags & GF_POSITION) {
        ini.writeInteger(section, name + "_Left", w->x());
        ini.writeInteger(section, name + "_Top", w->y());
    }
}

void LoadColumnWidths(QAbstractItemView* view, const std::string& iniFileName,
                      const std::string& section) {
    auto header = view ? headerOf(view) : nullptr;
    // A view without a header, or with no columns, is skipped.
    if (!header || header->count() == 0)
        return;
    IniFile ini(iniFileName);
    for (int i = 0; i < header->count(); ++i) {
        // Each column is read on its own, and a missing key keeps that column's current width.
        int width = ini.readInteger(section, columnKey(view, i), -1);
        if (width != -1)
            header->resizeSection(i, BoundedStoredSize(width));
    }
}

void SaveColumnWidths(const QAbstractItemView* view, const std::string& iniFileName,
                      const std::string& section) {
    auto header = view ? headerOf(view) : nullptr;
    if (!header || header->count() == 0)
        return;
    IniFile ini(iniFileName);
    for (int i = 0; i < header->count(); ++i)
        ini.writeInteger(section, columnKey(view, i), header->sectionSize(i));
}

} // namespace zelan
