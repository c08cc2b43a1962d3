#include "FormGeometry.h"

#include <IniFile.h>

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

namespace zelan {

namespace {

QHeaderView* headerOf(const QAbstractItemView* view) {
    if (auto tree = qobject_cast<const QTreeView*>(view))
        return tree->header();
    if (auto table = qobject_cast<const QTableView*>(view))
        return table->horizontalHeader();
    return nullptr;
}

std::string columnKey(const QAbstractItemView* view, int i) {
    return view->objectName().toStdString() + "_Col_" + std::to_string(i) + "_Width";
}

} // namespace

int BoundedStoredSize(int size) {
    return std::clamp(size, 0, kMaxStoredGeometry);
}

int BoundedStoredPosition(int position) {
    return std::clamp(position, -kMaxStoredGeometry, kMaxStoredGeometry);
}

void LoadFormGeometry(QWidget* w, const std::string& iniFileName, const std::string& section,
                      int flags) {
    if (!w)
        return;
    QSize screen;
    if (auto s = w->screen() ? w->screen() : QGuiApplication::primaryScreen())
        screen = s->size();
    IniFile ini(iniFileName);
    const std::string name = w->objectName().toStdString();
    if (flags & GF_SIZE) {
        int width = ini.readInteger(section, name + "_Width", -1);
        int height = ini.readInteger(section, name + "_Height", -1);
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
    if (!header || header->count() == 0)
        return;
    IniFile ini(iniFileName);
    for (int i = 0; i < header->count(); ++i) {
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
