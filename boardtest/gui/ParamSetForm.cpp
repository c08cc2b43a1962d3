/*
 * Implements a frameless dialog for picking one integer in a range. SetRange maps the range onto a
 * vertical slider whose positions count down from the top. GetValue maps the slider position back
 * to the value. TrackBarChange shows that value in a read-only field, divided by the divisor when
 * it is not 1. OK and Cancel end the dialog with accept or reject.
 */
#include "ParamSetForm.h"

#include <QVBoxLayout>

#include "texts/NumberFormat.h"

namespace zelan::boardtest {

TParamSetForm::TParamSetForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName("ParamSetForm");
    TrackBarBevel = new QFrame;
    TrackBarBevel->setObjectName("TrackBarBevel");
    TrackBarBevel->setFrameShape(QFrame::Box);
    TrackBar = new QSlider(Qt::Vertical, TrackBarBevel);
    TrackBar->setObjectName("TrackBar");
    // Highest value at the top: the position counts down from the maximum.
    TrackBar->setInvertedAppearance(true);
    TrackBar->setInvertedControls(true);
    TrackBar->setTickPosition(QSlider::TicksBothSides);
    TrackBar->setFixedSize(40, 220);
    auto* bevel = new QVBoxLayout(TrackBarBevel);
    bevel->setContentsMargins(1, 1, 1, 1);
    bevel->addWidget(TrackBar, 0, Qt::AlignHCenter);
    TrackEdit = new QLineEdit;
    TrackEdit->setObjectName("TrackEdit");
    TrackEdit->setReadOnly(true);
    TrackEdit->setAlignment(Qt::AlignCenter);
    OkBtn = new QPushButton("OK");
    OkBtn->setObjectName("OkBtn");
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(QString::fromUtf8("Отмена"));
    CancelBtn->setObjectName("CancelBtn");
    // Borderless: a raised panel keeps it apart from the window below.
    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(2);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(3);
    v->addWidget(TrackBarBevel);
    v->addWidget(TrackEdit);
    v->addWidget(OkBtn);
    v->addWidget(CancelBtn);
    // The width is fixed at the slider's 40 plus 8 plus 60, which gives 108 pixels.
    setFixedWidth(TrackBar->width() + 8 + 60);
    connect(TrackBar, &QSlider::valueChanged, this, &TParamSetForm::TrackBarChange);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TParamSetForm::SetRange(std::int32_t minimum, std::int32_t maximum, std::int32_t value,
                             std::int32_t divisor) {
    minimum_ = minimum;
    // A divisor of 0 is treated as 1, so TrackBarChange never divides by zero.
    divisor_ = divisor == 0 ? 1 : divisor;
    // The slider runs from 0 to top, and the highest value sits at position 0. For example, min
    // 10, max 50 and value 20 give top 40 and position 40 - 10 = 30. A value outside the range is
    // clamped first, and a max below min gives top 0.
    const std::int32_t top = std::max(0, maximum - minimum);
    // Signals are blocked while the range and value change; TrackBarChange then runs once to show
    // the value.
    TrackBar->blockSignals(true);
    TrackBar->setRange(0, top);
    TrackBar->setValue(top - (std::clamp(value, minimum, maximum) - minimum));
    TrackBar->blockSignals(false);
    TrackBarChange();
    TrackBar->setFocus();
}

std::int32_t TParamSetForm::GetValue() const {
    // Reverses SetRange: with top 40, position 30 and min 10, it returns 40 - 30 + 10 = 20.
    return TrackBar->maximum() - TrackBar->value() + minimum_;
}

void TParamSetForm::TrackBarChange() {
    const std::int32_t v = GetValue();
    // A divisor of 1 shows a whole number; any other shows one decimal, so 25 with divisor 10
    // shows 2.5.
    TrackEdit->setText(divisor_ == 1
                           ? QString::number(v)
                           : QString::fromStdString(FormatFloat("0.0", double(v) / divisor_)));
}

} // namespace zelan::boardtest
