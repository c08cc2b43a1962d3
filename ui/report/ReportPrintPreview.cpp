/*
 * Builds the print-preview dialog: a row of buttons with a zoom box above the page view, and a
 * status bar below it. PreparePreview paginates the sheet for the current printer. It hands the
 * view a drawing that moves to the printable area's corner and calls PaintSheetPage, so preview
 * and print share one drawing. An accepted set-up runs PreparePreview again. The print button
 * closes the dialog as accepted and stores the chosen page range, which the caller reads back
 * through FromPage and ToPage; nothing here prints.
 */
#include "ReportPrintPreview.h"

#include "texts/LanguageTexts.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace zelan {

namespace {
// Zoom percentages in box order. SetZoomIndex checks its index against these five entries.
constexpr int kZoom[] = {20, 50, 100, 200, 400};
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
} // namespace

TfReportPrintPreview::TfReportPrintPreview(QWidget* owner, TPrintSheet sheet, QPrinter* printer)
    : QDialog(owner), sheet_(std::move(sheet)), printer_(printer) {
    setObjectName("fReportPrintPreview");
    auto* top = new QHBoxLayout;
    SpeedButton1 = new QPushButton(this);
    SpeedButton3 = new QPushButton(this);
    SpeedButton2 = new QPushButton(this);
    scaleLabel_ = new QLabel(this);
    ComboBox1 = new QComboBox(this);
    for (int z : kZoom)
        ComboBox1->addItem(QString::number(z) + " %");
    // The box is set before its signal is connected, so the zoom is applied by hand further down.
    ComboBox1->setCurrentIndex(2);
    top->addWidget(SpeedButton1);
    top->addWidget(SpeedButton3);
    top->addWidget(SpeedButton2);
    top->addSpacing(16);
    top->addWidget(scaleLabel_);
    top->addWidget(ComboBox1);
    top->addStretch(1);

    FlexCelPreview1 = new TPagePreview(this);
    FlexCelPreview1->setObjectName("FlexCelPreview1");
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->addLayout(top);
    layout->addWidget(FlexCelPreview1, 1);
    layout->addWidget(StatusBar1);

    connect(FlexCelPreview1, &TPagePreview::PagesChanged, this,
            &TfReportPrintPreview::PagesChanged);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TfReportPrintPreview::SetZoomIndex);
    connect(SpeedButton1, &QPushButton::clicked, this, &TfReportPrintPreview::printClicked);
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(SpeedButton3, &QPushButton::clicked, this, &TfReportPrintPreview::setupClicked);

    applyLanguage();
    PreparePreview();
    SetZoomIndex(2);
    // Takes the primary screen's available size, then asks to be maximised. Without a screen, only
    // the maximising applies.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        resize(screen->availableGeometry().size());
    setWindowState(Qt::WindowMaximized);
}

TfReportPrintPreview::~TfReportPrintPreview() = default;

void TfReportPrintPreview::applyLanguage() {
    const LanguageTexts& t = texts();
    setWindowTitle(q(t.reportPreview.textPreview));
    SpeedButton1->setText("Печать...");
    SpeedButton3->setText("Настройка");
    SpeedButton2->setText("Отмена");
    scaleLabel_->setText(q(t.reportPreview.textScale + ":"));
}

void TfReportPrintPreview::PreparePreview() {
    // The pages are laid out as the printer's page takes them; each is drawn when
    // it comes into view by the drawing that prints it.
    setCursor(Qt::WaitCursor);
    layout_ = PaginateForPrinter(sheet_, *printer_);
    const QPageLayout page = printer_->pageLayout();
    // The view draws each page from the paper's top left, so each page is shifted to the printable
    // area's corner, both in 96-dpi pixels. The drawing reads sheet_ and layout_ through this, so
    // a later PreparePreview changes what it draws.
    const QPointF corner = page.paintRectPixels(96).topLeft();
    FlexCelPreview1->SetPages(static_cast<int>(layout_.pages.size()),
                              page.fullRectPixels(96).size(), [this, corner](QPainter& p, int n) {
                                  p.translate(corner);
                                  PaintSheetPage(p, sheet_, layout_, n);
                              });
    unsetCursor();
    // Refreshes the stored page count and the status line right away.
    PagesChanged();
}

void TfReportPrintPreview::wheelEvent(QWheelEvent* e) {
    // The wheel scrolls the pages wherever the mouse is in the window.
    QScrollBar* bar = FlexCelPreview1->verticalScrollBar();
    // A wheel notch usually reports 120 units and moves the bar by that much. Turning the wheel up
    // lowers the value and scrolls toward the first page.
    bar->setValue(bar->value() - e->angleDelta().y());
    e->accept();
}

int TfReportPrintPreview::CurrentPage() const {
    return FlexCelPreview1->CurrentPage();
}

QString TfReportPrintPreview::StatusText() const {
    return StatusBar1->currentMessage();
}

void TfReportPrintPreview::PagesChanged() {
    pageCount_ = FlexCelPreview1->PageCount();
    // Without pages the status shows 0 of 0 and doesn't ask the view for a current page.
    StatusBar1->showMessage(
        QString("Страниц: %1 из %2").arg(pageCount_ ? CurrentPage() : 0).arg(pageCount_));
}

void TfReportPrintPreview::SetZoomIndex(int index) {
    // Indexes outside the five entries are ignored, including -1 from an emptied box.
    if (index < 0 || index > 4)
        return;
    FlexCelPreview1->SetZoom(kZoom[index] / 100.0);
}

void TfReportPrintPreview::printClicked() {
    // The defaults mean the whole document. They stay in place unless the dialog's choice is a
    // page range.
    int from = 1, to = -1;
    bool ok = false;
    if (AskPrint) {
        ok = AskPrint(*printer_, pageCount_, from, to);
    } else {
        QPrintDialog dialog(printer_, this);
        // The dialog's range is at least 1..1, even when there are no pages.
        dialog.setMinMax(1, std::max(1, pageCount_));
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        dialog.setFromTo(1, std::max(1, pageCount_));
        ok = dialog.exec() == QDialog::Accepted;
        if (ok && dialog.printRange() == QAbstractPrintDialog::PageRange) {
            from = dialog.fromPage();
            to = dialog.toPage();
        }
    }
    if (!ok)
        return;
    fromPage_ = from;
    toPage_ = to;
    done(QDialog::Accepted);
}

void TfReportPrintPreview::setupClicked() {
    bool ok = false;
    if (AskSetup) {
        ok = AskSetup(*printer_);
    } else {
        QPageSetupDialog dialog(printer_, this);
        ok = dialog.exec() == QDialog::Accepted;
    }
    // Only an accepted set-up lays the pages out again, since the paper, orientation or margins
    // may have changed.
    if (ok)
        PreparePreview();
}

} // namespace zelan
