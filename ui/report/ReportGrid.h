#pragma once
// A report sheet on screen and on paper: a read-only table model over the cells
// of a loaded sheet (texts, fonts, alignment, fills; borders drawn by the
// delegate), and the drawing of printed pages laid out by the paginator.
#include "report/ReportPaginator.h"
#include "report/WorkbookReader.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

class QPainter;
class QPrinter;
class QTableView;

namespace zelan {

// Role of a cell's style index (int), for the delegate's borders.
inline constexpr int kCellStyleRole = Qt::UserRole + 1;

class TReportSheetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TReportSheetModel(QObject* parent = nullptr);

    // The sheet and the workbook it came from (its styles); both outlive the model's
    // use of them. Null: no sheet.
    void SetSheet(const TSheetData* sheet, const TWorkbookReader* book);
    const TSheetData* Sheet() const { return sheet_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The font of a style, at the points of its workbook font.
    static QFont FontOf(const TWorkbookReader& book, int style);

private:
    const TSheetData* sheet_ = nullptr;
    const TWorkbookReader* book_ = nullptr;
};

// Draws a cell as its workbook formats it: borders, the text wrapped only where
// the cell's format says so, and a text too long for its cell running on over
// the empty cells to its right, as a spreadsheet shows it.
class TReportCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void SetView(const QTableView* view) { view_ = view; }
    void SetSheet(const TSheetData* sheet, const TWorkbookReader* book);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    // The cell whose text shows in a cell (1-based) and the columns it covers.
    struct Spill {
        int first, last;
        std::optional<TCellView> cell;
    };
    Spill spillAt(int row, int col) const;

    const QTableView* view_ = nullptr;
    const TSheetData* sheet_ = nullptr;
    const TWorkbookReader* book_ = nullptr;
};

// The borders of a style around a rectangle.
void PaintCellBorders(QPainter& p, const QRectF& r, const TCellStyle& style);

// A sheet's used range with its column widths and row heights in pixels at 96
// dots per inch, as it is printed.
struct TPrintSheet {
    const TSheetData* sheet = nullptr;
    TPageSetup setup; // the sheet's own
    const TWorkbookReader* book = nullptr;
    std::vector<double> colWidths;  // the used columns
    std::vector<double> rowHeights; // the used rows
};

// The pages of the sheet on the printer's page (its printable area), and the
// scale the sheet's fitting asks for.
struct TPrintLayout {
    double scale = 1;
    std::vector<TPageArea> pages;
};
TPrintLayout PaginateForPrinter(const TPrintSheet& s, const QPrinter& printer);
// Sets the printer's orientation, paper and margins as the sheet states them.
void ApplyPageSetup(QPrinter& printer, const TPageSetup& setup);
// Draws page n (1-based) of the layout as it prints, in pixels of 96 dots per
// inch from the corner of the printable area: the preview's drawing.
void PaintSheetPage(QPainter& p, const TPrintSheet& s, const TPrintLayout& layout, int page);
// Prints the pages from..to (1-based, to = -1: to the end) of the layout; only
// those pages reach the printer. The number of pages printed.
int PrintSheetPages(const TPrintSheet& s, QPrinter& printer, int from, int to);

} // namespace zelan
