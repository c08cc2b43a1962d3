/*
 * Draws and drives a slider widget by hand. The value is kept within min_..max_, mapped linearly
 * to a thumb position along the widget's length, and painted as a track, ticks and a thumb. Keys
 * and mouse drags change it only through SetValue, which clamps it, emits valueChanged on an
 * actual change and schedules a repaint.
 */
#include "Slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

namespace zelan {

TSlider::TSlider(QWidget* parent) : QWidget(parent) {
    resize(25, 200);
    ThumbColor = palette().color(QPalette::Button);
    setFocusPolicy(Qt::StrongFocus); // reached by Tab and moved by the keys
}

void TSlider::SetValue(int v) {
    // The upper bound is raised to min_ when max_ is below it, since std::clamp needs lo <= hi;
    // with 0..200, a value of 250 becomes 200.
    v = std::clamp(v, min_, std::max(min_, max_));
    if (v == value_)
        return;
    value_ = v;
    emit valueChanged(value_);
    update();
}

void TSlider::SetMinimum(int v) {
    min_ = v;
    // Re-clamps the current value into the new bounds, emitting valueChanged if the value moved.
    SetValue(value_);
    update();
}

void TSlider::SetMaximum(int v) {
    max_ = v;
    SetValue(value_);
    update();
}

void TSlider::SetOrientation(Orientation o) {
    orientation_ = o;
    update();
}

int TSlider::positionOf(int value) const {
    const int range = max_ - min_;
    // The thumb's start can travel the length minus the thumb height.
    const int room = std::max(0, length() - ThumbHeight);
    // An empty range puts the thumb at the minimum's end.
    if (range <= 0)
        return orientation_ == slVertical ? room : 0;
    // Integer mapping: a height of 200 and a thumb of 15 give room 185, and value 100 of 0..200
    // gives 92, drawn at 185 - 92 = 93 from the top when vertical.
    const int along = (value - min_) * room / range;
    return orientation_ == slVertical ? room - along : along;
}

QRect TSlider::ThumbRect() const {
    const int p = positionOf(value_);
    if (orientation_ == slVertical)
        return QRect(0, p, width(), ThumbHeight);
    return QRect(p, 0, ThumbHeight, height());
}

void TSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool vertical = orientation_ == slVertical;
    const int mid = (vertical ? width() : height()) / 2;
    // Tick marks: short every SmallTickStep, long every TickStep, one at the centre.
    if (Ticks && max_ > min_) {
        p.setPen(palette().color(QPalette::WindowText));
        auto tick = [&](int v, int reach) {
            // Each tick is centred on where the thumb's middle would be for that value.
            const int at = positionOf(v) + ThumbHeight / 2;
            const int a = mid - TrackWidth / 2 - reach, b = mid + TrackWidth / 2 + reach;
            if (vertical)
                p.drawLine(a, at, b, at);
            else
                p.drawLine(at, a, at, b);
        };
        if (SmallTickStep > 0)
            for (int v = min_; v <= max_; v += SmallTickStep)
                tick(v, 6);
        if (TickStep > 0)
            for (int v = min_; v <= max_; v += TickStep)
                tick(v, 20);
        if (CentrTick >= min_ && CentrTick <= max_)
            tick(CentrTick, 20);
    }
    const int half = ThumbHeight / 2;
    if (vertical)
        p.fillRect(mid - TrackWidth / 2, half, TrackWidth, height() - ThumbHeight, TrackColor);
    else
        p.fillRect(half, mid - TrackWidth / 2, width() - ThumbHeight, TrackWidth, TrackColor);
    const QRect thumb = ThumbRect();
    p.fillRect(thumb, ThumbColor);
    if (Ctl3D) {
        p.setPen(Qt::white);
        p.drawLine(thumb.topLeft(), thumb.topRight());
        p.drawLine(thumb.topLeft(), thumb.bottomLeft());
        p.setPen(Qt::darkGray);
        p.drawLine(thumb.bottomLeft(), thumb.bottomRight());
        p.drawLine(thumb.topRight(), thumb.bottomRight());
    }
    if (hasFocus()) { // the focus mark: a dotted frame round the thumb
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRect(thumb.adjusted(1, 1, -2, -2));
    }
}

void TSlider::keyPressEvent(QKeyEvent* e) {
    // The arrows towards the maximum (up, right) step by one; Page keys by a long tick.
    const int page = std::max(1, TickStep > 1 ? TickStep : (max_ - min_) / 10);
    switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        SetValue(value_ + 1);
        break;
    case Qt::Key_Down:
    case Qt::Key_Left:
        SetValue(value_ - 1);
        break;
    case Qt::Key_PageUp:
        SetValue(value_ + page);
        break;
    case Qt::Key_PageDown:
        SetValue(value_ - page);
        break;
    case Qt::Key_Home:
        SetValue(min_);
        break;
    case Qt::Key_End:
        SetValue(max_);
        break;
    default:
        QWidget::keyPressEvent(e);
    }
}

void TSlider::mousePressEvent(QMouseEvent* e) {
    setFocus();
    // Only a left press on the thumb starts a drag; a press elsewhere on the track just takes
    // focus.
    if (e->button() == Qt::LeftButton && ThumbRect().contains(e->position().toPoint())) {
        dragging_ = true;
        dragStart_ = e->position().toPoint();
        dragValue_ = value_;
    }
}

void TSlider::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_)
        return;
    const QPoint pt = e->position().toPoint();
    // d is positive towards the maximum: upwards for vertical sliders, rightwards for horizontal
    // ones.
    const int d = orientation_ == slVertical ? dragStart_.y() - pt.y() : pt.x() - dragStart_.x();
    const int room = length() - ThumbHeight;
    if (room <= 0)
        return;
    // Measured from the value at the press, so rounding does not build up: a room of 185 and a
    // range of 200 turn a 37-pixel move into 40 steps.
    SetValue(dragValue_ + (max_ - min_) * d / room);
}

void TSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        dragging_ = false;
}

} // namespace zelan
