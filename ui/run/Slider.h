#pragma once
// A custom-drawn slider: a track, a thumb and tick marks. Vertical sliders have
// their maximum at the top. Dragging moves the value by the distance moved; the
// arrows step it by one, Page Up/Down by a long tick, Home and End to the ends.
#include <QColor>
#include <QPoint>
#include <QWidget>

namespace zelan {

class TSlider : public QWidget {
    Q_OBJECT
public:
    enum Orientation { slVertical, slHorizontal };

    explicit TSlider(QWidget* parent = nullptr);

    int Value() const { return value_; }
    // Clamped to Minimum..Maximum; valueChanged only when the stored value changes.
    void SetValue(int v);
    int Minimum() const { return min_; }
    int Maximum() const { return max_; }
    void SetMinimum(int v);
    void SetMaximum(int v);
    Orientation orientation() const { return orientation_; }
    void SetOrientation(Orientation o);

    int TrackWidth = 4;
    QColor TrackColor = QColor(128, 128, 128);
    int ThumbHeight = 15;
    QColor ThumbColor;
    bool Ctl3D = true;
    bool Ticks = true;
    int TickStep = 1;
    int SmallTickStep = 1;
    int CentrTick = 0;

    // Where the thumb is drawn.
    QRect ThumbRect() const;
    bool Dragging() const { return dragging_; }

signals:
    void valueChanged(int value); // OnValueChange

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int length() const { return orientation_ == slVertical ? height() : width(); }
    int positionOf(int value) const; // thumb start along the length

    int min_ = 0, max_ = 200, value_ = 0;
    Orientation orientation_ = slVertical;
    bool dragging_ = false;
    QPoint dragStart_;
    int dragValue_ = 0;
};

} // namespace zelan
