#pragma once
// Language texts are read from a file an administrator may edit: a caption of
// any length must not widen its window past the screen and push the window's
// buttons out of sight. Labels elide what does not fit; button captions are cut
// with the whole text as their tool tip; a window is kept within its screen.
#include <QLabel>

class QAbstractButton;

namespace zelan {

// A one-line label whose text never sets its window's least width: what does
// not fit is shown elided at the right. text() stays the whole text.
class TElidedLabel : public QLabel {
public:
    explicit TElidedLabel(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Widest caption a button takes from a language text, in pixels.
inline constexpr int kMaxButtonCaptionWidth = 200;

// Sets the caption elided to `maxWidth` pixels; a cut caption has the whole text as its tool tip.
void SetElidedCaption(QAbstractButton* button, const QString& text,
                      int maxWidth = kMaxButtonCaptionWidth);

// Shrinks a top-level window to its screen's free area and moves it inside.
void KeepWithinScreen(QWidget* window);

} // namespace zelan
