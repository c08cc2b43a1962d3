#include "ElidedText.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace zelan {

namespace {
// Room for a few characters: an elided label still says what it is.
constexpr int kLeastLabelWidth = 40;
// A label asks for no more than this, so a long text does not size its window.
constexpr int kWidestLabelHint = 600;
} // namespace

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {}

QSize TElidedLabel::minimumSizeHint() const {
    QSize s = QLabel::minimumSizeHint();
    s.setWidth(std::min(s.width(), kLeastLabelWidth));
    return s;
}

QSize TElidedLabel::sizeHint() const {
    QSize s = QLabel::sizeHint();
    s.setWidth(std::min(s.width(), kWidestLabelHint));
    return s;
}

void TElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shown, foregroundRole());
}

void SetElidedCaption(QAbstractButton* button, const QString& text, int maxWidth) {
    const QString shown = button->fontMetrics().elidedText(text, Qt::ElideRight, maxWidth);
    button->setText(shown);
    button->setToolTip(shown == text ? QString() : text);
}

void KeepWithinScreen(QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    // The frame's own width and height are taken off what the client may have.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    const QSize most(std::max(1, free.width() - frame.width()),
                     std::max(1, free.height() - frame.height()));
    if (window->width() > most.width() || window->height() > most.height())
        window->resize(window->size().boundedTo(most));
    QRect at = window->frameGeometry();
    at.moveLeft(
        std::clamp(at.left(), free.left(), std::max(free.left(), free.right() - at.width() + 1)));
    at.moveTop(
        std::clamp(at.top(), free.top(), std::max(free.top(), free.bottom() - at.height() + 1)));
    if (at.topLeft() != window->frameGeometry().topLeft())
        window->move(at.topLeft());
}

} // namespace zelan
