/*
 * Serves a LogRows to a Qt view as a flat table of five text columns. Rows are fetched from the
 * log kPage at a time and converted to QString. The page and its first row are mutable so the
 * const data() can refill them, and setLog resets both so no row of an old log is served.
 */
#include "LogListModel.h"

#include <algorithm>
#include <climits>

namespace zelan::logviewer {

int LogListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows or columns.
    return parent.isValid() ? 0 : count_;
}

int LogListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= count_ ||
        index.column() >= kColumns)
        return {};
    return row(index.row())[std::size_t(index.column())];
}

const LogListModel::Row& LogListModel::row(int i) const {
    // Example: with kPage 256, row 600 falls in the page that starts at 512. That page is built
    // from rows 512 to 767, or fewer at the log's end, and row 600 is page_[88].
    const int first = i / kPage * kPage;
    if (first != pageFirst_) {
        // The view paints a screen of neighbouring rows: they are read together.
        page_.clear();
        for (int r = first; r < std::min(count_, first + kPage); ++r) {
            const LogRows::Row texts = log_->row(std::size_t(r));
            Row& shown = page_.emplace_back();
            for (int c = 0; c < kColumns; ++c)
                shown[std::size_t(c)] = QString::fromStdString(texts[std::size_t(c)]);
        }
        pageFirst_ = first;
    }
    // i must be in 0..count_-1; data checks this before calling.
    return page_[std::size_t(i - first)];
}

QVariant LogListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= kColumns)
        return {};
    return captions_[std::size_t(section)];
}

void LogListModel::setCaptions(const std::array<QString, kColumns>& captions) {
    captions_ = captions;
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

void LogListModel::setLog(std::optional<LogRows> log) {
    beginResetModel();
    log_ = std::move(log);
    // A view counts its rows in an int.
    count_ = log_ ? int(std::min<std::size_t>(log_->size(), INT_MAX)) : 0;
    // -1 matches no page, so the next row() call reads from the new log.
    pageFirst_ = -1;
    page_.clear();
    endResetModel();
}

} // namespace zelan::logviewer
