#pragma once
// Qt's own file dialog opens its detail view with narrow columns, so sizes, types
// and dates (in Russian, "11,5 КБ", "Электронная таблица Excel 2007",
// "14.12.2026 07:15") come out cut. Watching the application once, every file
// dialog's size, type and date columns take their contents' width whenever the
// dialog has read a folder. Sizes read as Russian ("276 байт", "11,5 КБ"), not as
// Qt writes them ("276 байты", "11,45 KiB").
#include <QStyledItemDelegate>

class QApplication;
class QFileSystemModel;

namespace zelan {

// The size column's cells: a file's size in Russian, other cells as the model says.
class TFileSizeDelegate : public QStyledItemDelegate {
public:
    TFileSizeDelegate(QFileSystemModel* model, QObject* parent);
    QString SizeText(const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    QFileSystemModel* model_;
};

void FitFileDialogColumns(QApplication& app);

} // namespace zelan
