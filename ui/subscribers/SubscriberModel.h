#pragma once
// The subscriber list as a table model: one row per item of the list, no widget
// per row, so a table of 100 000 subscribers scrolls and sorts smoothly. Row data
// is read under the list's lock because a run's worker changes the items.
#include <QAbstractTableModel>
#include <QColor>
#include <QFont>

#include <array>
#include <string>
#include <vector>

namespace zelan {

class TSettings;
class TUserList;
struct TUserListItem;

// One entry of the list colours: background, font colour and style.
struct TListColor {
    QColor Background;
    QColor Font;
    bool Bold = false;
    bool Italic = false;
};

// Entries: 0 marked, 1 notified, 2 not notified, 3 list background.
using TListColors = std::array<TListColor, 4>;
TListColors ReadListColors(const TSettings& settings);
QColor ColorFromInt(int windowsColor);

class TSubscriberModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TSubscriberModel(QObject* parent = nullptr);

    // The list shown (nullptr: none). Resets the model.
    void SetList(TUserList* list);
    TUserList* List() const { return list_; }

    void SetTitles(std::vector<std::string> titles);
    const std::vector<std::string>& Titles() const { return titles_; }
    void SetColors(const TListColors& colors);
    const TListColors& Colors() const { return colors_; }
    // The attempts at which a marked subscriber not notified counts as failed.
    void SetMaxAttempts(int attempts) { maxAttempts_ = attempts; }
    int MaxAttempts() const { return maxAttempts_; }
    void SetBaseFont(const QFont& font) { font_ = font; }

    // The cell text of an item (column 0 = name).
    static QString CellText(const TUserListItem& item, int column);
    // The colour entry of a row (0 to 2), -1 for the list's own colours.
    int ColorEntry(const TUserListItem& item) const;

    // Items changed in place (marks, a run's results): every row is redrawn.
    void RefreshAll();
    // The list's rows were reordered or replaced.
    void Reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void markChanged();

private:
    TUserList* list_ = nullptr;
    std::vector<std::string> titles_;
    TListColors colors_{};
    int maxAttempts_ = 5;
    QFont font_;
};

} // namespace zelan
