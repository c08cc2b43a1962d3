#pragma once
// The print preview of a report sheet ("Предварительный просмотр"): the pages as
// they will be printed, a zoom box, the page in view and the page count in the
// status bar, "Печать..." (the print dialog, with the page range), "Настройка"
// (the printer set-up, which lays the pages out again) and "Отмена".
#include "PagePreview.h"
#include "ReportGrid.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPrinter;
class QPushButton;
class QStatusBar;

namespace zelan {

class TfReportPrintPreview : public QDialog {
    Q_OBJECT
public:
    TfReportPrintPreview(QWidget* owner, TPrintSheet sheet, QPrinter* printer);
    ~TfReportPrintPreview() override;

    // Lays the pages out again (after a printer set-up).
    void PreparePreview();
    int PageCount() const { return pageCount_; }
    int CurrentPage() const;
    QString StatusText() const;
    // Zoom box index 0..4: 20, 50, 100, 200, 400 per cent.
    void SetZoomIndex(int index);
    // The print dialog's choice after "Печать...": all pages (from 1, to -1) or a range.
    int FromPage() const { return fromPage_; }
    int ToPage() const { return toPage_; }

    // The print dialog (true = print) and the set-up dialog, replaced by tests.
    std::function<bool(QPrinter&, int pageCount, int& from, int& to)> AskPrint;
    std::function<bool(QPrinter&)> AskSetup;

    TPagePreview* FlexCelPreview1;
    QComboBox* ComboBox1;
    QPushButton* SpeedButton1; // Печать...
    QPushButton* SpeedButton3; // Настройка
    QPushButton* SpeedButton2; // Отмена
    QStatusBar* StatusBar1;

protected:
    void wheelEvent(QWheelEvent* e) override;

private:
    void PagesChanged();
    void printClicked();
    void setupClicked();
    void applyLanguage();

    TPrintSheet sheet_;
    TPrintLayout layout_;
    QPrinter* printer_;
    QLabel* scaleLabel_;
    int pageCount_ = 0;
    int fromPage_ = 1, toPage_ = -1;
};

} // namespace zelan
