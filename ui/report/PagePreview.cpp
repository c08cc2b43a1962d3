/*
 * TPagePreview shows count_ pages of one paper size in a single column on a black viewport, spaced
 * and framed by kGap and scaled by zoom_. It paints only the pages in view, through the
 * PagePainter given to SetPages, which draws in paper units. Scroll bar ranges follow the page
 * count, zoom and viewport size. PagesChanged fires on SetPages and whenever scrolling changes the
 * page under the middle of the view. Dragging with the left button moves the pages.
 */
#include "PagePreview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace zelan {

namespace {
constexpr int kGap = 12; // pixels between pages and round them
} // namespace

TPagePreview::TPagePreview(QWidget* parent) : QAbstractScrollArea(parent) {
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::Base, Qt::black);
    viewport()->setPalette(p);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::OpenHandCursor);
}

void TPagePreview::SetPages(int count, QSizeF paper, PagePainter paint) {
    count_ = std::max(0, count);
    paper_ = paper;
    paint_ = std::move(paint);
    updateScrollBars();
    // The range is set first, so the top and the horizontal middle are taken from the new page
    // count and paper.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(
        (horizontalScrollBar()->minimum() + horizontalScrollBar()->maximum()) / 2);
    viewport()->update();
    // Resetting shownPage_ here keeps scrollContentsBy from firing PagesChanged a second time for
    // the same page.
    shownPage_ = CurrentPage();
    emit PagesChanged();
}

QSizeF TPagePreview::pageOnScreen() const {
    return paper_ * zoom_;
}

double TPagePreview::pitch() const {
    return pageOnScreen().height() + kGap;
}

int TPagePreview::CurrentPage() const {
    if (count_ == 0 || pitch() <= 0)
        return 0;
    // The page under the viewport's middle: with a pitch of 1012 and a viewport 600 high, a value
    // of 1500 gives (1500 + 300 - 12) / 1012 = 1, so page 2.
    const double middle = verticalScrollBar()->value() + viewport()->height() / 2.0 - kGap;
    return std::clamp(static_cast<int>(middle / pitch()) + 1, 1, count_);
}

void TPagePreview::SetZoom(double factor) {
    if (factor <= 0 || factor == zoom_)
        return;
    // The page in view stays in view.
    const double at = pitch() > 0 ? verticalScrollBar()->value() / pitch() : 0;
    zoom_ = factor;
    updateScrollBars();
    verticalScrollBar()->setValue(static_cast<int>(std::lround(at * pitch())));
    viewport()->update();
}

void TPagePreview::updateScrollBars() {
    const QSizeF page = pageOnScreen();
    // One gap before each page and one after the last.
    const double height = count_ * pitch() + kGap;
    const double width = page.width() + 2 * kGap;
    // A scroll bar's range is an int: a preview of millions of pixels still fits.
    verticalScrollBar()->setRange(
        0, static_cast<int>(std::min(2e9, std::max(0.0, height - viewport()->height()))));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setRange(0,
                                    static_cast<int>(std::max(0.0, width - viewport()->width())));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(20);
}

void TPagePreview::paintEvent(QPaintEvent*) {
    if (count_ == 0 || !paint_)
        return;
    QPainter p(viewport());
    const QSizeF page = pageOnScreen();
    const double width = page.width() + 2 * kGap;
    // A page narrower than the view is centred; a wider one starts a gap from the left and
    // scrolls.
    const double left = width < viewport()->width() ? (viewport()->width() - page.width()) / 2.0
                                                    : kGap - horizontalScrollBar()->value();
    const double top = verticalScrollBar()->value();
    // Pages wholly above the view are skipped without drawing.
    const int first = std::max(1, static_cast<int>((top - kGap) / pitch()) + 1);
    for (int n = first; n <= count_; ++n) {
        const double y = kGap + (n - 1) * pitch() - top;
        if (y > viewport()->height())
            break;
        const QRectF rect(left, y, page.width(), page.height());
        p.fillRect(rect, Qt::white);
        p.save();
        p.setClipRect(rect);
        p.translate(rect.topLeft());
        // The painter then works in paper units, and the clip keeps its drawing inside the page.
        p.scale(zoom_, zoom_);
        paint_(p, n);
        p.restore();
    }
}

void TPagePreview::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
}

// The offsets are unused because paintEvent reads the scroll bars' values itself.
void TPagePreview::scrollContentsBy(int, int) {
    viewport()->update();
    const int now = CurrentPage();
    if (now != shownPage_) {
        shownPage_ = now;
        emit PagesChanged();
    }
}

void TPagePreview::mousePressEvent(QMouseEvent* e) {
    last_ = e->position().toPoint();
    QAbstractScrollArea::mousePressEvent(e);
}

void TPagePreview::mouseMoveEvent(QMouseEvent* e) {
    // With the left button held the pages follow the mouse.
    const QPoint at = e->position().toPoint();
    if (e->buttons() & Qt::LeftButton) {
        // The pages move with the mouse, so the scroll value changes against the movement.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + last_.x() - at.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() + last_.y() - at.y());
    }
    last_ = at;
}

} // namespace zelan
