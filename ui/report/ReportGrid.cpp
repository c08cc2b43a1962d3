/*
 * Shows a loaded sheet in a table view and draws its printed pages. The model answers text, font,
 * alignment, colour and style-index roles from the sheet and the workbook's styles. The delegate
 * uses the style index for borders and, for each cell, finds through spillAt the text running on
 * from the left, measured against the view's column widths. PaginateForPrinter sizes pages from
 * the printer's printable area at 96 dpi. PaintSheetPage (the preview) and PrintSheetPages (the
 * printer) both draw through paintPage, which makes three passes over each page: fills, then
 * texts, then borders. The delegate needs SetSheet and SetView before spillAt finds anything.
 */
#include "ReportGrid.h"

#include "import/CellText.h"

#include <QApplication>
#include <QPainter>
#include <QPrinter>
#include <QTableView>

#include <algorithm>
#include <map>

namespace zelan {

namespace {

// Takes an eight-digit hex colour and keeps only its low 24 bits, so the first two digits are
// dropped and the colour is opaque: "FF102030" gives red 0x10, green 0x20, blue 0x30. Any other
// length, or a digit that is not hex, gives the caller's automatic colour.
QColor argb(const std::string& text, const QColor& automatic) {
    if (text.size() != 8)
        return automatic;
    bool ok = false;
    const uint v = QString::fromStdString(text).toUInt(&ok, 16);
    if (!ok)
        return automatic;
    QColor c = QColor::fromRgb(v & 0xFFFFFF);
    return c;
}

// An explicit horizontal alignment wins. Without one, or with "general", numbers go right and text
// goes left. Vertical alignment is bottom unless top or center is given.
Qt::Alignment alignmentOf(const TCellStyle& s, bool number) {
    Qt::Alignment a;
    if (s.horizontal == "center" || s.horizontal == "centerContinuous")
        a |= Qt::AlignHCenter;
    else if (s.horizontal == "right")
        a |= Qt::AlignRight;
    else if (s.horizontal == "left" || !number)
        a |= Qt::AlignLeft;
    else
        a |= Qt::AlignRight;
    if (s.vertical == "top")
        a |= Qt::AlignTop;
    else if (s.vertical == "center")
        a |= Qt::AlignVCenter;
    else
        a |= Qt::AlignBottom;
    return a;
}

// Pen widths in pixels: the medium kinds 2, thick and double 3, and every other style 1.
double penWidth(const std::string& style) {
    if (style == "medium" || style == "mediumDashed" || style == "mediumDashDot")
        return 2;
    if (style == "thick" || style == "double")
        return 3;
    return 1;
}

// A cell's text as the workbook's number format shows it: the import's rule, so a date
// is no serial number and a percentage no fraction. Text cells of General show as stored.
QString shownText(const TCellView& cell, const TWorkbookReader& book) {
    return QString::fromStdString(CellShownText(cell, book));
}

// A missing cell and a cell with empty text both count as empty. This rule serves both the
// leftward search for a spill's owner and the test for cells a text may run over.
bool blank(const std::optional<TCellView>& c) {
    return !c || c->text.empty();
}

// A text that is not wrapped and does not fit runs on over the empty cells to its
// right, as a spreadsheet shows it; other cells keep their text inside.
bool spills(const TCellView& cell, const TCellStyle& st) {
    // Numbers never spill, and neither does centred or right-aligned text.
    return !st.wrap && !cell.number &&
           (st.horizontal.empty() || st.horizontal == "left" || st.horizontal == "general");
}

} // namespace

TReportSheetModel::TReportSheetModel(QObject* parent) : QAbstractTableModel(parent) {}

void TReportSheetModel::SetSheet(const TSheetData* sheet, const TWorkbookReader* book) {
    beginResetModel();
    sheet_ = sheet;
    book_ = book;
    endResetModel();
}

int TReportSheetModel::rowCount(const QModelIndex& parent) const {
    // Counts run to the sheet's largest used index, so view row r is sheet row r+1. Without a
    // sheet, or for a child index, the table is empty.
    return parent.isValid() || !sheet_ ? 0 : sheet_->maxRow;
}

int TReportSheetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !sheet_ ? 0 : sheet_->maxCol;
}

// Goes from the style index to the style, then to its font record. The size is set in points here;
// the print cache replaces it with pixels.
QFont TReportSheetModel::FontOf(const TWorkbookReader& book, int style) {
    const TFontInfo& f = book.Font(book.Style(style).fontId);
    QFont font(QString::fromStdString(f.name));
    font.setPointSizeF(f.size);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    return font;
}

QVariant TReportSheetModel::data(const QModelIndex& index, int role) const {
    if (!sheet_ || !book_ || !index.isValid())
        return {};
    // Model indexes are 0-based and the sheet's are 1-based. An absent cell returns no data for
    // any role, so the view keeps its default look there.
    const auto cell = sheet_->Cell(index.row() + 1, index.column() + 1);
    if (!cell)
        return {};
    const TCellStyle& s = book_->Style(cell->style);
    switch (role) {
    case Qt::DisplayRole:
        return shownText(*cell, *book_);
    case Qt::FontRole:
        return FontOf(*book_, cell->style);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignmentOf(s, cell->number));
    // No font colour, or no fill, gives an empty variant, so the view keeps its palette. An
    // unreadable value falls back to black text or a white fill.
    case Qt::ForegroundRole: {
        const std::string& c = book_->Font(s.fontId).color;
        return c.empty() ? QVariant() : QVariant(argb(c, Qt::black));
    }
    case Qt::BackgroundRole:
        return s.fill.empty() ? QVariant() : QVariant(argb(s.fill, Qt::white));
    // The raw style index, which the delegate reads back to draw this cell's borders.
    case kCellStyleRole:
        return cell->style;
    default:
        return {};
    }
}

QVariant TReportSheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    // Columns get the workbook's letter names; rows get their 1-based numbers.
    if (orientation == Qt::Horizontal)
        return QString::fromStdString(TWorkbook::ColumnName(section + 1));
    return section + 1;
}

void PaintCellBorders(QPainter& p, const QRectF& r, const TCellStyle& s) {
    // Each side is drawn along the rectangle's edge with its own colour (black when unreadable)
    // and width. The pattern is found by substring, so "dashDotDot" and "mediumDashDotDot" both
    // map to dash-dot-dot. That test comes before the shorter "ashDot" match, which both names
    // would also hit.
    auto side = [&](const TBorderSide& b, QPointF a, QPointF z) {
        if (b.style.empty() || b.style == "none")
            return;
        QPen pen(argb(b.color, Qt::black));
        pen.setWidthF(penWidth(b.style));
        if (b.style.find("ashDotDot") != std::string::npos)
            pen.setStyle(Qt::DashDotDotLine);
        else if (b.style.find("ashDot") != std::string::npos)
            pen.setStyle(Qt::DashDotLine);
        else if (b.style.find("ashed") != std::string::npos)
            pen.setStyle(Qt::DashLine);
        else if (b.style == "dotted" || b.style == "hair")
            pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.drawLine(a, z);
    };
    side(s.left, r.topLeft(), r.bottomLeft());
    side(s.right, r.topRight(), r.bottomRight());
    side(s.top, r.topLeft(), r.topRight());
    side(s.bottom, r.bottomLeft(), r.bottomRight());
}

void TReportCellDelegate::SetSheet(const TSheetData* sheet, const TWorkbookReader* book) {
    sheet_ = sheet;
    book_ = book;
}

TReportCellDelegate::Spill TReportCellDelegate::spillAt(int row, int col) const {
    // The text that shows in this cell: its own, or one running on from the left
    // over empty cells.
    Spill none{col, col, std::nullopt};
    if (!sheet_ || !book_ || !view_)
        return none;
    if (!sheet_->HasRow(row))
        return none;
    // Walks left to the nearest non-empty cell; that cell owns whatever shows here.
    int owner = col;
    auto cell = sheet_->Cell(row, col);
    while (blank(cell) && owner > 1)
        cell = sheet_->Cell(row, --owner);
    if (blank(cell))
        return none;
    const TCellStyle& st = book_->Style(cell->style);
    Spill s{owner, owner, cell};
    // Only a spilling cell widens. Columns to its right are added while the text's width plus 4
    // pixels of padding still doesn't fit and the next cell is empty. Example: text needing 150 px
    // over 64 px columns takes 64, then 128, then 192, so it covers three columns.
    if (spills(*cell, st)) {
        const QFontMetrics fm(TReportSheetModel::FontOf(*book_, cell->style));
        const int needed = fm.horizontalAdvance(shownText(*cell, *book_)) + 4;
        int room = view_->columnWidth(owner - 1);
        while (room < needed && s.last < sheet_->maxCol && blank(sheet_->Cell(row, s.last + 1)))
            room += view_->columnWidth(s.last++);
    }
    // If the owner's text ends before this column, this cell shows nothing. A non-empty cell is
    // always its own owner, so it covers at least itself.
    return s.last >= col ? s : none;
}

void TReportCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // Background and selection as the style draws them; the text as the sheet
    // formats it: wrapped only when the cell says so, else running on over empty
    // neighbours.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // The style draws only the background and selection. The text is cleared so the text is drawn
    // only once, by the spill code below.
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    painter->save();
    const Spill spill = spillAt(index.row() + 1, index.column() + 1);
    const QRect r = option.rect;
    // Light grid lines. The right edge is drawn only where no text runs on into the next column,
    // so a spilled text reads as one piece. The bottom edge is always drawn.
    painter->setPen(QColor(0xD4, 0xD4, 0xD4));
    if (spill.last == index.column() + 1)
        painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    if (spill.cell) {
        const TCellStyle& st = book_->Style(spill.cell->style);
        int left = r.left(), width = 0;
        // The text rectangle spans every column of the spill, shifted left by the covered columns
        // before this one. Clipping to this cell makes each cell draw only its own slice of the
        // same text. Example: in the second of three 64 px columns, the rectangle starts 64 px to
        // the left and is 192 px wide.
        for (int c = spill.first; c <= spill.last; ++c) {
            if (c < index.column() + 1)
                left -= view_->columnWidth(c - 1);
            width += view_->columnWidth(c - 1);
        }
        painter->setClipRect(r);
        painter->setFont(TReportSheetModel::FontOf(*book_, spill.cell->style));
        const std::string& color = book_->Font(st.fontId).color;
        // Without a font colour the palette's text colour is used.
        painter->setPen(color.empty() ? opt.palette.color(QPalette::Text) : argb(color, Qt::black));
        int flags = alignmentOf(st, spill.cell->number);
        if (st.wrap)
            flags |= Qt::TextWordWrap;
        painter->drawText(QRect(left, r.top(), width, r.height()).adjusted(2, 1, -2, -1), flags,
                          shownText(*spill.cell, *book_));
        painter->setClipping(false);
    }
    // Borders come from this cell's own style, not the spill owner's. They are drawn after the
    // text, on a rectangle one pixel smaller so the right and bottom sides fall inside the cell.
    const QVariant cellStyle = index.data(kCellStyleRole);
    if (book_ && cellStyle.isValid())
        PaintCellBorders(*painter, QRectF(option.rect).adjusted(0, 0, -1, -1),
                         book_->Style(cellStyle.toInt()));
    painter->restore();
}

namespace {

// The page's printable area in pixels of 96 dots per inch.
QSizeF pageSize96(const QPrinter& printer) {
    const QRectF r = printer.pageLayout().paintRectPixels(96);
    return r.size();
}

TPrintTitles titlesOf(const TPageSetup& p) {
    return {p.titleFirstRow, p.titleLastRow, p.titleFirstCol, p.titleLastCol};
}

// The rows (or columns) a page shows in order: the repeated titles, then its own.
std::vector<int> lineUp(bool titles, int titleFirst, int titleLast, int first, int last) {
    // Example: title rows 1..2 with a page of rows 40..60 gives 1, 2, 40, 41, …, 60.
    std::vector<int> out;
    if (titles)
        for (int i = titleFirst; i <= titleLast; ++i)
            out.push_back(i);
    for (int i = first; i <= last; ++i)
        out.push_back(i);
    return out;
}

// Fonts by style, made once per printing: a page of a long report draws the same
// few styles thousands of times.
class FontCache {
public:
    explicit FontCache(const TWorkbookReader& book) : book_(book) {}
    // The cache is keyed by style index, and a miss builds the font once. The returned reference
    // stays valid because std::map never moves its elements.
    const QFont& of(int style) {
        auto it = fonts_.find(style);
        if (it != fonts_.end())
            return it->second;
        // Pixels of the 96-dpi drawing, not points of the printer.
        QFont font = TReportSheetModel::FontOf(book_, style);
        // Converts points to 96-dpi pixels, rounded and never below 1. An 11-point font gives
        // 11*96/72+0.5 = 15.17, so 15 pixels.
        font.setPixelSize(std::max(
            1, static_cast<int>(book_.Font(book_.Style(style).fontId).size * 96.0 / 72.0 + 0.5)));
        return fonts_.emplace(style, font).first->second;
    }

private:
    const TWorkbookReader& book_;
    std::map<int, QFont> fonts_;
};

template <class Room>
void paintText(QPainter& p, const TPrintSheet& s, const TCellView& cell, const TCellStyle& st,
               QRectF rect, FontCache& fonts, Room room) {
    // The font is set only when it differs, which saves a state change for most of the many cells
    // on a page.
    const QFont& font = fonts.of(cell.style);
    if (p.font() != font)
        p.setFont(font);
    p.setPen(argb(s.book->Font(st.fontId).color, Qt::black));
    int flags = alignmentOf(st, cell.number);
    if (st.wrap)
        flags |= Qt::TextWordWrap;
    const QString text = shownText(cell, *s.book);
    // A spilling text that doesn't fit is widened to room(), which is computed only in that case.
    // The rectangle is not clipped, so the text crosses the empty neighbours, drawn over fills
    // from the earlier pass.
    if (spills(cell, st) && p.fontMetrics().horizontalAdvance(text) + 4 > rect.width())
        rect.setWidth(room());
    p.drawText(rect.adjusted(2, 1, -2, -1), flags, text);
}

void paintPage(QPainter& p, const TPrintSheet& s, const TPageArea& area, FontCache& fonts) {
    const TPageSetup& t = s.setup;
    const auto rows =
        lineUp(area.titleRows, t.titleFirstRow, t.titleLastRow, area.firstRow, area.lastRow);
    const auto cols =
        lineUp(area.titleCols, t.titleFirstCol, t.titleLastCol, area.firstCol, area.lastCol);
    // Sizes are looked up by 1-based sheet numbers in the used-range vectors.
    auto width = [&](int c) { return s.colWidths[static_cast<std::size_t>(c - 1)]; };
    // Fills first, texts over them (a spilled text crosses its neighbours), borders last.
    for (int pass = 0; pass < 3; ++pass) {
        double y = 0;
        for (int r : rows) {
            const double h = s.rowHeights[static_cast<std::size_t>(r - 1)];
            double x = 0;
            for (std::size_t k = 0; k < cols.size(); ++k) {
                const double w = width(cols[k]);
                // A zero-height row is never looked up, and zero-width columns are skipped. x and
                // y still advance by those zero sizes, so hidden lines take no space.
                const auto cell = h > 0 ? s.sheet->Cell(r, cols[k]) : std::optional<TCellView>();
                if (cell && w > 0) {
                    const QRectF rect(x, y, w, h);
                    const TCellStyle& st = s.book->Style(cell->style);
                    if (pass == 0 && !st.fill.empty())
                        p.fillRect(rect, argb(st.fill, Qt::white));
                    else if (pass == 1 && !cell->text.empty())
                        paintText(p, s, *cell, st, rect, fonts, [&] {
                            // The room is the cell's own width plus each directly following empty
                            // column in the page's column order. It stops at the first non-empty
                            // cell or at the page's last column.
                            double room = w;
                            for (std::size_t n = k + 1;
                                 n < cols.size() && blank(s.sheet->Cell(r, cols[n])); ++n)
                                room += width(cols[n]);
                            return room;
                        });
                    else if (pass == 2)
                        PaintCellBorders(p, rect, st);
                }
                x += w;
            }
            y += h;
        }
    }
}

} // namespace

// The fitting scale is found first, and the paginator then gets the page size divided by it. At
// scale 0.5, an 800 px wide area holds 1600 px of sheet columns.
TPrintLayout PaginateForPrinter(const TPrintSheet& s, const QPrinter& printer) {
    const QSizeF page = pageSize96(printer);
    TPrintLayout out;
    const TPrintTitles titles = titlesOf(s.setup);
    out.scale =
        PrintScale(s.colWidths, s.rowHeights, page.width(), page.height(), titles,
                   {s.setup.fitToPage, s.setup.fitToWidth, s.setup.fitToHeight, s.setup.scale});
    out.pages = PaginateSheet(s.colWidths, s.rowHeights, page.width() / out.scale,
                              page.height() / out.scale, titles);
    return out;
}

void ApplyPageSetup(QPrinter& printer, const TPageSetup& setup) {
    // The workbook's paper codes of the common sizes.
    static const std::map<int, QPageSize::PageSizeId> kPaper = {
        {1, QPageSize::Letter}, {5, QPageSize::Legal}, {7, QPageSize::Executive},
        {8, QPageSize::A3},     {9, QPageSize::A4},    {11, QPageSize::A5},
        {12, QPageSize::B4},    {13, QPageSize::B5},
    };
    // An unknown paper code leaves the printer's paper as it is. Likewise, the default orientation
    // and unstated margins keep the printer's own settings.
    if (auto it = kPaper.find(setup.paperSize); it != kPaper.end())
        printer.setPageSize(QPageSize(it->second));
    if (setup.orientation != TPageSetup::Default)
        printer.setPageOrientation(setup.orientation == TPageSetup::Landscape
                                       ? QPageLayout::Landscape
                                       : QPageLayout::Portrait);
    // Margins are multiplied by 25.4 to give millimetres: 0.75 becomes 19.05 mm.
    if (setup.marginsStated)
        printer.setPageMargins(QMarginsF(setup.left, setup.top, setup.right, setup.bottom) * 25.4,
                               QPageLayout::Millimeter);
}

void PaintSheetPage(QPainter& p, const TPrintSheet& s, const TPrintLayout& layout, int page) {
    // A page number out of range, or a missing sheet or workbook, draws nothing.
    if (!s.sheet || !s.book || page < 1 || page > static_cast<int>(layout.pages.size()))
        return;
    // A new font cache is made on each call, since the preview asks for one page at a time.
    FontCache fonts(*s.book);
    p.save();
    p.scale(layout.scale, layout.scale);
    paintPage(p, s, layout.pages[static_cast<std::size_t>(page - 1)], fonts);
    p.restore();
}

int PrintSheetPages(const TPrintSheet& s, QPrinter& printer, int from, int to) {
    if (!s.sheet || !s.book)
        return 0;
    const TPrintLayout layout = PaginateForPrinter(s, printer);
    const auto chosen = PagesToPrint(static_cast<int>(layout.pages.size()), from, to);
    // An empty choice returns 0 before the printer is opened.
    if (chosen.empty())
        return 0;
    QPainter p;
    if (!p.begin(&printer))
        return 0;
    // Everything is drawn in 96-dpi pixels from the printable area's corner, scaled
    // as the sheet's fitting asks.
    const double scale = printer.resolution() / 96.0 * layout.scale;
    // One cache serves all chosen pages. At 600 dpi and a fitting scale of 1, each page is drawn
    // scaled by 600/96 = 6.25.
    FontCache fonts(*s.book);
    bool first = true;
    for (int n : chosen) {
        // Every page after the first needs a new sheet of paper; if the printer refuses one, the
        // loop stops.
        if (!first && !printer.newPage())
            break;
        first = false;
        p.save();
        p.scale(scale, scale);
        paintPage(p, s, layout.pages[static_cast<std::size_t>(n - 1)], fonts);
        p.restore();
    }
    p.end();
    return static_cast<int>(chosen.size());
}

} // namespace zelan
