#pragma once
// The value entry of one line parameter: a borderless window with a vertical track bar
// (top = highest value), the value shown divided by its divisor, OK and Cancel.
#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <cstdint>

namespace zelan::boardtest {

class TParamSetForm : public QDialog {
    Q_OBJECT
public:
    explicit TParamSetForm(QWidget* parent = nullptr);
    void SetRange(std::int32_t minimum, std::int32_t maximum, std::int32_t value,
                  std::int32_t divisor);
    std::int32_t GetValue() const;
    void TrackBarChange();

    QSlider* TrackBar;
    QLineEdit* TrackEdit;
    QFrame* TrackBarBevel;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

private:
    std::int32_t minimum_ = 0;
    std::int32_t divisor_ = 2;
};

} // namespace zelan::boardtest
