#pragma once
// "Редактор структуры базы абонентов": the columns of the subscriber table, edited
// as rows; the rules are the engine's structure editor.
#include "ListToolHost.h"
#include "subscribers/ListTools.h"

#include <QDialog>

class QPushButton;
class QTableWidget;

namespace zelan {

class TRestructure : public QDialog {
    Q_OBJECT
public:
    explicit TRestructure(TListToolHost host, QWidget* parent = nullptr);

    const TStructureEditor& Editor() const { return editor_; }
    int CurrentRow() const;
    void SelectRow(int row);
    void AddClick();
    void DeleteClick();
    void UpClick();
    void DownClick();
    // Apply: what the engine did.
    TListToolResult ApplyClick();

    QTableWidget* RestListView;
    QPushButton *btnAdd, *btnDelete, *btnUp, *btnDown, *BitBtn2, *btnClose;

protected:
    void done(int r) override;

private:
    void fill();
    void selectionChanged();
    void cellEdited(int row, int column);

    TListToolHost host_;
    TStructureEditor editor_;
    bool filling_ = false;
};

} // namespace zelan
