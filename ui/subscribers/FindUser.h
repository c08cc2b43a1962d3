#pragma once
// "Поиск абонента": moves the main list's selection to the first subscriber whose
// chosen field begins with the typed text, once the operator stops typing.
#include "ListToolHost.h"
#include "subscribers/ListTools.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace zelan {

class TFindUser : public QDialog {
    Q_OBJECT
public:
    explicit TFindUser(TListToolHost host, QWidget* parent = nullptr);

    // Emptied text, the column titles, the first chosen (the window's activation).
    void Activate();
    // One tick of the idle timer (the timer calls it every 750 ms).
    void Tick();
    // The search itself: the row found, -1 for none.
    int Search();

    QComboBox* ComboBox1;
    QLineEdit* Edit1;
    QPushButton* btnClose;
    QTimer* StartSearchTimer;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void columnChosen(int index);

    TListToolHost host_;
    TSearchIdle idle_;
};

} // namespace zelan
