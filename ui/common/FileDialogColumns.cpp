#include "FileDialogColumns.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>

namespace zelan {

namespace {

constexpr const char* kFitted = "zelanColumnsFitted";

void fitColumns(QTreeView* tree) {
    for (int column = 1; column < tree->header()->count(); ++column)
        tree->resizeColumnToContents(column);
}

class FileDialogWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show)
            return false;
        auto* dialog = qobject_cast<QFileDialog*>(watched);
        if (!dialog || dialog->property(kFitted).toBool())
            return false;
        auto* tree = dialog->findChild<QTreeView*>();
        auto* model = tree ? qobject_cast<QFileSystemModel*>(tree->model()) : nullptr;
        if (!model)
            return false;
        dialog->setProperty(kFitted, true);
        connect(model, &QFileSystemModel::directoryLoaded, tree, [tree] { fitColumns(tree); });
        fitColumns(tree);
        return false;
    }
};

} // namespace

void FitFileDialogColumns(QApplication& app) {
    app.installEventFilter(new FileDialogWatcher(&app));
}

} // namespace zelan
