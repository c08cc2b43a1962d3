#pragma once
// The pages of a print preview on screen: paper pages one below the other on a
// black ground, drawn when they come into view by the same drawing that prints
// them, so a preview of thousands of pages costs only the pages looked at. The
// left button drags the pages, the wheel scrolls them; it opens at the top of
// the first page.
#include <QAbstractScrollArea>

#include <functional>

namespace zelan {

class TPagePreview : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TPagePreview(QWidget* parent = nullptr);

    // Draws page n (1-based) on a painter whose unit is a pixel of 96 dots per
    // inch at the paper's top left corner.
    using PagePainter = std::function<void(QPainter&, int page)>;
    // The pages, the paper's size in pixels of 96 dots per inch, and their drawing;
    // the view goes back to the top of the first page.
    void SetPages(int count, QSizeF paper, PagePainter paint);
    int PageCount() const { return count_; }
    // The page in the middle of the view (1-based; 0 without pages).
    int CurrentPage() const;
    void SetZoom(double factor); // 1 = life size
    double Zoom() const { return zoom_; }

signals:
    // The page in view or the number of pages changed.
    void PagesChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    QSizeF pageOnScreen() const;
    double pitch() const; // from the top of one page to the next
    void updateScrollBars();

    int count_ = 0;
    QSizeF paper_;
    PagePainter paint_;
    double zoom_ = 1;
    QPoint last_;
    int shownPage_ = 0;
};

} // namespace zelan
