#include "ReportGrid.h"

#include <QPainter>
#include <QPrinter>

#include <algorithm>

namespace zelan {

namespace {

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

double penWidth(const std::string& style) {
    if (style == "medium" || style == "mediumDashed" || style == "mediumDashDot")
        return 2;
    if (style == "thick" || style == "double")
        return 3;
    return 1;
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
    return parent.isValid() || !sheet_ ? 0 : sheet_->maxRow;
}

int TReportSheetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !sheet_ ? 0 : sheet_->maxCol;
}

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
    const TReadCell* cell = sheet_->Cell(index.row() + 1, index.column() + 1);
    if (!cell)
        return {};
    const TCellStyle& s = book_->Style(cell->style);
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(cell->text);
    case Qt::FontRole:
        return FontOf(*book_, cell->style);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(alignmentOf(s, cell->number));
    case Qt::ForegroundRole: {
        const std::string& c = book_->Font(s.fontId).color;
        return c.empty() ? QVariant() : QVariant(argb(c, Qt::black));
    }
    case Qt::BackgroundRole:
        return s.fill.empty() ? QVariant() : QVariant(argb(s.fill, Qt::white));
    case kCellStyleRole:
        return cell->style;
    default:
        return {};
    }
}

QVariant TReportSheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return QString::fromStdString(TWorkbook::ColumnName(section + 1));
    return section + 1;
}

void PaintCellBorders(QPainter& p, const QRectF& r, const TCellStyle& s) {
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

void TReportCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant style = index.data(kCellStyleRole);
    if (!book_ || !style.isValid())
        return;
    painter->save();
    PaintCellBorders(*painter, QRectF(option.rect).adjusted(0, 0, -1, -1),
                     book_->Style(style.toInt()));
    painter->restore();
}

namespace {

// The page's printable area in pixels of 96 dots per inch.
QSizeF pageSize96(const QPrinter& printer) {
    const QRectF r = printer.pageLayout().paintRectPixels(96);
    return r.size();
}

void paintPage(QPainter& p, const TPrintSheet& s, const TPageArea& area) {
    double y = 0;
    for (int r = area.firstRow; r <= area.lastRow; ++r) {
        const double h = s.rowHeights[static_cast<std::size_t>(r - 1)];
        double x = 0;
        for (int c = area.firstCol; c <= area.lastCol; ++c) {
            const double w = s.colWidths[static_cast<std::size_t>(c - 1)];
            const TReadCell* cell = s.sheet->Cell(r, c);
            if (cell && w > 0 && h > 0) {
                const QRectF rect(x, y, w, h);
                const TCellStyle& st = s.book->Style(cell->style);
                if (!st.fill.empty())
                    p.fillRect(rect, argb(st.fill, Qt::white));
                if (!cell->text.empty()) {
                    // Pixels of the 96-dpi drawing, not points of the printer.
                    QFont font = TReportSheetModel::FontOf(*s.book, cell->style);
                    font.setPixelSize(std::max(
                        1, static_cast<int>(s.book->Font(st.fontId).size * 96.0 / 72.0 + 0.5)));
                    p.setFont(font);
                    const std::string& fc = s.book->Font(st.fontId).color;
                    p.setPen(argb(fc, Qt::black));
                    int flags = alignmentOf(st, cell->number);
                    if (st.wrap)
                        flags |= Qt::TextWordWrap;
                    p.drawText(rect.adjusted(2, 1, -2, -1), flags,
                               QString::fromStdString(cell->text));
                }
                PaintCellBorders(p, rect, st);
            }
            x += w;
        }
        y += h;
    }
}

} // namespace

std::vector<TPageArea> PaginateForPrinter(const TPrintSheet& s, const QPrinter& printer) {
    const QSizeF page = pageSize96(printer);
    return PaginateSheet(s.colWidths, s.rowHeights, page.width(), page.height());
}

int PrintSheetPages(const TPrintSheet& s, QPrinter& printer, int from, int to) {
    if (!s.sheet || !s.book)
        return 0;
    const auto pages = PaginateForPrinter(s, printer);
    const auto chosen = PagesToPrint(static_cast<int>(pages.size()), from, to);
    if (chosen.empty())
        return 0;
    QPainter p;
    if (!p.begin(&printer))
        return 0;
    // Everything is drawn in 96-dpi pixels from the printable area's corner.
    const double scale = printer.resolution() / 96.0;
    bool first = true;
    for (int n : chosen) {
        if (!first && !printer.newPage())
            break;
        first = false;
        p.save();
        p.scale(scale, scale);
        paintPage(p, s, pages[static_cast<std::size_t>(n - 1)]);
        p.restore();
    }
    p.end();
    return static_cast<int>(chosen.size());
}

} // namespace zelan
