#pragma once
// The row the edit dialogs end with: "Применить" (the default button) and "Отменить",
// right-aligned.
class QHBoxLayout;
class QPushButton;
class QWidget;

namespace zelan::usersadmin {

struct ApplyCancelRow {
    QPushButton* apply;
    QPushButton* cancel;
    QHBoxLayout* layout; // for the dialog's own layout to take
};

ApplyCancelRow MakeApplyCancelRow(QWidget* dialog);

} // namespace zelan::usersadmin
