#pragma once
// The rows of the log shown in the list view: five text columns, their captions and
// widths set by the log being shown.
#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <vector>

namespace zelan::logviewer {

class LogListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 5;
    using Row = std::array<QString, kColumns>;

    explicit LogListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void setCaptions(const std::array<QString, kColumns>& captions);
    // Replaces every row at once (one update of the view).
    void setRows(std::vector<Row> rows);
    void clear() { setRows({}); }
    const Row& row(int i) const { return rows_[std::size_t(i)]; }

private:
    std::array<QString, kColumns> captions_;
    std::vector<Row> rows_;
};

} // namespace zelan::logviewer
