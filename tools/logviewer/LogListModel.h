#pragma once
// The rows of the log shown in the list view: five text columns, their captions and
// widths set by the log being shown. The rows stay in the log's file; only a page of
// them, around the rows the view asks for, is held as texts.
#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <optional>
#include <vector>

#include "LogReader.h"

namespace zelan::logviewer {

class LogListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = LogRows::kColumns;
    using Row = std::array<QString, kColumns>;

    explicit LogListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void setCaptions(const std::array<QString, kColumns>& captions);
    // Shows the rows of a log in place of the old ones (one update of the view).
    void setLog(std::optional<LogRows> log);
    void clear() { setLog(std::nullopt); }
    const Row& row(int i) const;

private:
    static constexpr int kPage = 256;
    std::array<QString, kColumns> captions_;
    std::optional<LogRows> log_;
    int count_ = 0;
    mutable int pageFirst_ = -1;
    mutable std::vector<Row> page_;
};

} // namespace zelan::logviewer
