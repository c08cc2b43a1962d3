#pragma once
// "Замена номеров": the beginning of the telephone numbers of all or of the
// selected subscribers replaced by a text.
#include "ListToolHost.h"
#include "subscribers/ListTools.h"

#include <QDialog>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace zelan {

class TNumbersChange : public QDialog {
    Q_OBJECT
public:
    explicit TNumbersChange(TListToolHost host, QWidget* parent = nullptr);

    TListToolResult ApplyClick();

    QSpinBox* se;
    QLineEdit* Edit1;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QProgressBar* pb;
    QPushButton* dxButton1;
    QPushButton* btnClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TListToolHost host_;
};

} // namespace zelan
