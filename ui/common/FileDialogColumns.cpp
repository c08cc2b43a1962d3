/*
 * Installs one application-wide event filter that acts on each file dialog's first show. It finds
 * the dialog's tree view and file system model, gives the size column a delegate that writes file
 * sizes through ByteSizeText, and resizes every column but the first to its contents. The resize
 * runs at once and again whenever the model reports a folder loaded, since cells fill only after a
 * folder is read. A dynamic property marks a dialog as done, so a later show adds no second
 * delegate or connection.
 */
#include "FileDialogColumns.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeView>

#include "texts/RussianCounts.h"

namespace zelan {

namespace {

constexpr const char* kFitted = "zelanColumnsFitted";
constexpr int kSizeColumn = 1;

void fitColumns(QTreeView* tree) {
    // Starts at 1, so the first column keeps the width the dialog gives it.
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
        auto* model = dialog->findChild<QFileSystemModel*>();
        if (!tree || !model)
            return false;
        dialog->setProperty(kFitted, true);
        tree->setItemDelegateForColumn(kSizeColumn, new TFileSizeDelegate(model, tree));
        connect(model, &QFileSystemModel::directoryLoaded, tree, [tree] { fitColumns(tree); });
        fitColumns(tree);
        return false;
    }
};

} // namespace

TFileSizeDelegate::TFileSizeDelegate(QFileSystemModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

QString TFileSizeDelegate::SizeText(const QModelIndex& index) const {
    QModelIndex source = index;
    if (auto proxy = qobject_cast<const QAbstractProxyModel*>(index.model()))
        source = proxy->sourceModel() == model_ ? proxy->mapToSource(index) : QModelIndex();
    // Folders, and cells not from this model, keep the model's text unchanged.
    if (!source.isValid() || source.model() != model_ || model_->isDir(source))
        return index.data().toString();
    return QString::fromStdString(ByteSizeText(std::uint64_t(model_->size(source))));
}

void TFileSizeDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Only the text is replaced; all other styling comes from the base delegate.
    option->text = SizeText(index);
}

void FitFileDialogColumns(QApplication& app) {
    // The watcher is parented to the application, so the filter lasts as long as the application
    // does.
    app.installEventFilter(new FileDialogWatcher(&app));
}

} // namespace zelan
