/*
 * Presents a TUserList as a flat table model without copying it. Row and column counts come from
 * the list, and data() reads each item under the list's mutex and formats it through CellText.
 * ColorEntry picks one of the colour entries that ReadListColors loads from settings. Only column
 * 0 is editable, as a check box whose setData sets the item's Marked flag and emits markChanged.
 * SetList and Reload reset attached views, while RefreshAll and SetColors only repaint.
 */
#include "SubscriberModel.h"

#include "settings/Settings.h"
#include "subscribers/ConfirmMethodManager.h"
#include "subscribers/UserList.h"
#include "subscribers/ZelanUtils.h"

#include <mutex>

namespace zelan {

// The low byte is red, the next byte green and the third blue. 0x00FF8040 gives red 64, green 128
// and blue 255.
QColor ColorFromInt(int c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Settings index i + 1 holds entry i. Entries 0 to 2 read background, font colour and style, and
// entry 3 reads only a background. A missing value falls back to DefaultValue.
TListColors ReadListColors(const TSettings& settings) {
    TListColors colors{};
    for (int i = 0; i < 4; ++i) {
        const int idx = i + 1;
        colors[i].Background = ColorFromInt(settings.ReadIndexedValue(
            SID_COLORS_BACKGROUND, idx, DefaultValue(SID_COLORS_BACKGROUND, idx).toInt()));
        if (i == 3)
            break; // the list background has no font
        colors[i].Font = ColorFromInt(settings.ReadIndexedValue(
            SID_COLORS_FOREGROUND, idx, DefaultValue(SID_COLORS_FOREGROUND, idx).toInt()));
        const int style = settings.ReadIndexedValue(
            SID_COLORS_FONT_STYLE, idx, DefaultValue(SID_COLORS_FONT_STYLE, idx).toInt());
        colors[i].Bold = FontStyleBold(style);
        colors[i].Italic = FontStyleItalic(style);
    }
    return colors;
}

TSubscriberModel::TSubscriberModel(QObject* parent) : QAbstractTableModel(parent) {}

void TSubscriberModel::SetList(TUserList* list) {
    beginResetModel();
    list_ = list;
    endResetModel();
}

void TSubscriberModel::SetTitles(std::vector<std::string> titles) {
    titles_ = std::move(titles);
    // With no columns the range would be 0 to -1, so no signal goes out.
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void TSubscriberModel::SetColors(const TListColors& colors) {
    colors_ = colors;
    RefreshAll();
}

// Columns 0 to 5 are the item's fixed fields, and columns from 6 onward index Extra, so column 7
// shows Extra[1]. A column past Extra, or a negative one whose cast wraps to a huge index, gives
// empty text.
QString TSubscriberModel::CellText(const TUserListItem& item, int column) {
    switch (column) {
    case 0:
        return QString::fromStdString(item.FIO);
    case 1:
        return QString::fromStdString(item.TLF);
    case 2:
        return QString::fromStdString(TimeWindowToStr(item.TimeWindow));
    case 3:
        return QString::fromStdString(LineToStr(item.Line));
    case 4:
        return QString::fromStdString(item.Comment);
    case 5:
        return QString::fromStdString(ConfirmMethodManager().ConfirmTypeText(item.ConfirmType));
    default: {
        const std::size_t extra = static_cast<std::size_t>(column - 6);
        return extra < item.Extra.size() ? QString::fromStdString(item.Extra[extra]) : QString();
    }
    }
}

// A marked item takes entry 1 when Status is 14. Otherwise it takes entry 2 once Attempts reaches
// maxAttempts_, and entry 0 before that. With the default limit of 5, a marked item at 5 attempts
// and another status takes entry 2.
int TSubscriberModel::ColorEntry(const TUserListItem& item) const {
    if (!item.Marked)
        return -1;
    if (item.Status == 14)
        return 1;
    if (item.Attempts >= maxAttempts_)
        return 2;
    return 0;
}

void TSubscriberModel::RefreshAll() {
    const int rows = rowCount();
    const int cols = columnCount();
    if (rows > 0 && cols > 0)
        emit dataChanged(index(0, 0), index(rows - 1, cols - 1));
}

// Nothing happens between the two calls: the list has already changed, and the reset makes views
// query counts and cells again.
void TSubscriberModel::Reload() {
    beginResetModel();
    endResetModel();
}

int TSubscriberModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !list_)
        return 0;
    return list_->GetCount();
}

int TSubscriberModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || !list_)
        return 0;
    return list_->Columns().Count();
}

QVariant TSubscriberModel::data(const QModelIndex& index, int role) const {
    if (!list_ || !index.isValid())
        return {};
    std::lock_guard lock(list_->Mutex());
    const TUserListItem* item = list_->GetItem(index.row());
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return CellText(*item, index.column());
    case Qt::CheckStateRole:
        if (index.column() == 0)
            return item->Marked ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::BackgroundRole: {
        const int e = ColorEntry(*item);
        // Unmarked rows get entry 3's background and no foreground or font, which leaves those to
        // the view.
        return e < 0 ? QVariant(colors_[3].Background) : QVariant(colors_[e].Background);
    }
    case Qt::ForegroundRole: {
        const int e = ColorEntry(*item);
        return e < 0 ? QVariant() : QVariant(colors_[e].Font);
    }
    case Qt::FontRole: {
        const int e = ColorEntry(*item);
        if (e < 0)
            return {};
        QFont f = font_;
        f.setBold(colors_[e].Bold);
        f.setItalic(colors_[e].Italic);
        return f;
    }
    default:
        return {};
    }
}

bool TSubscriberModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!list_ || !index.isValid() || index.column() != 0 || role != Qt::CheckStateRole)
        return false;
    {
        std::lock_guard lock(list_->Mutex());
        TUserListItem* item = list_->GetItem(index.row());
        if (!item)
            return false;
        item->Marked = value.toInt() == Qt::Checked;
    }
    // The lock is released before the signals, so slots that react by calling data() can take it
    // again.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    emit markChanged();
    return true;
}

QVariant TSubscriberModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section >= 0 && section < static_cast<int>(titles_.size()))
        return QString::fromStdString(titles_[static_cast<std::size_t>(section)]);
    return {};
}

Qt::ItemFlags TSubscriberModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

} // namespace zelan
