/*
 * Builds and shows the modal message box. The constructor makes a coloured client panel holding
 * the picture and the wrapping message label, and a bottom panel for the buttons. setup removes
 * any earlier buttons, sizes the label to its text and adds the chosen buttons in kButtons order.
 * It then sizes and lays out the window and centres it on its screen. Each button ends the dialog
 * with its modal result, and Esc or the close box give mrCancel. ShowDialog builds a fresh dialog
 * for each call, beeps for kinds 0 to 4 and returns exec's result.
 */
#include "RPDialog.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

#include "texts/LanguageTexts.h"

namespace zelan {

namespace {

constexpr int kLabelLeft = 72;
constexpr int kLabelTop = 32;
constexpr int kLabelMinWidth = 225;
constexpr int kLabelMinHeight = 16;
constexpr int kLabelMaxWidth = 640; // longer texts wrap
constexpr int kMinWidth = 320;
constexpr int kMinHeight = 146;
constexpr int kStep = kRPDialogButtonWidth + kRPDialogMargin; // 121

// One standard button: its bit in TRPDialogButtons, the result it ends the dialog with, and its
// standard icon.
struct ButtonDef {
    TRPDialogButtons bit;
    int modalResult;
    QStyle::StandardPixmap icon;
};

// The order in which the buttons are added, whatever the order of the bits.
constexpr ButtonDef kButtons[] = {
    {RPD_OK, mrOk, QStyle::SP_DialogOkButton},
    {RPD_CANCEL, mrCancel, QStyle::SP_DialogCancelButton},
    {RPD_YES, mrYes, QStyle::SP_DialogYesButton},
    {RPD_NO, mrNo, QStyle::SP_DialogNoButton},
    {RPD_YESTOALL, mrYesToAll, QStyle::SP_DialogYesToAllButton},
    {RPD_NOTOALL, mrNoToAll, QStyle::SP_DialogNoToAllButton},
    {RPD_ABORT, mrAbort, QStyle::SP_DialogAbortButton},
    {RPD_RETRY, mrRetry, QStyle::SP_DialogRetryButton},
    {RPD_IGNORE, mrIgnore, QStyle::SP_DialogIgnoreButton},
};

// Yes, No and their to-all forms take their texts from the language file; an unknown result gives
// an empty caption.
QString captionOf(int modalResult) {
    const auto& t = texts().rpDialog;
    switch (modalResult) {
    case mrOk:
        return QStringLiteral("OK");
    case mrCancel:
        return QStringLiteral("Отмена");
    case mrYes:
        return QString::fromStdString(t.textYes);
    case mrNo:
        return QString::fromStdString(t.textNo);
    case mrYesToAll:
        return QString::fromStdString(t.textYesToAll);
    case mrNoToAll:
        return QString::fromStdString(t.textNoToAll);
    case mrAbort:
        return QStringLiteral("Прервать");
    case mrRetry:
        return QStringLiteral("Повторить");
    case mrIgnore:
        return QStringLiteral("Пропустить");
    }
    return {};
}

// Looks the result up in kButtons; SP_CustomBase is returned only for a result that is not in the
// table.
QStyle::StandardPixmap iconOf(int modalResult) {
    for (const auto& b : kButtons) {
        if (b.modalResult == modalResult) {
            return b.icon;
        }
    }
    return QStyle::SP_CustomBase;
}

// Returns false for kinds outside 0 to 4, and for those setup clears the picture.
bool kindPixmap(TRPDialogKind kind, QStyle::StandardPixmap& out) {
    switch (kind) {
    case RPD_CONFIRMATION:
        out = QStyle::SP_MessageBoxQuestion;
        return true;
    case RPD_WARNING:
        out = QStyle::SP_MessageBoxWarning;
        return true;
    case RPD_ERROR:
        out = QStyle::SP_MessageBoxCritical;
        return true;
    case RPD_INFORMATION:
    case RPD_MESSAGE:
        out = QStyle::SP_MessageBoxInformation;
        return true;
    }
    return false;
}

// A sunken panel that fills its own background with the colour, so the label and the buttons sit
// on it.
void paintPanel(QFrame* panel, const QColor& color) {
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, color);
    panel->setPalette(p);
}

} // namespace

TRPDialog::TRPDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint) {
    setObjectName("RPDialog");
    ClientPanel = new QFrame(this);
    ClientPanel->setObjectName("ClientPanel");
    paintPanel(ClientPanel, QColor(0x1F, 0x3A, 0x5F));
    BottomPanel = new QFrame(this);
    BottomPanel->setObjectName("BottomPanel");
    paintPanel(BottomPanel, QColor(0x2B, 0x4C, 0x7A));

    DialogTypeImage = new QLabel(ClientPanel);
    DialogTypeImage->setObjectName("DialogTypeImage");
    DialogTypeImage->setGeometry(8, 8, 57, 60);
    DialogTypeImage->setAlignment(Qt::AlignCenter);

    MessageLabel = new QLabel(ClientPanel);
    MessageLabel->setObjectName("MessageLabel");
    MessageLabel->setWordWrap(true);
    MessageLabel->setTextFormat(Qt::PlainText); // "<по умолчанию>" is text, not markup
    MessageLabel->setAlignment(Qt::AlignCenter);
    // Translucent so that the client panel's colour shows behind the text.
    MessageLabel->setAttribute(Qt::WA_TranslucentBackground);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    f.setBold(true);
    MessageLabel->setFont(f);
}

int TRPDialog::soundOf(TRPDialogKind kind) {
    switch (kind) {
    case RPD_CONFIRMATION:
        return 0x20;
    case RPD_WARNING:
        return 0x30;
    case RPD_ERROR:
        return 0x10;
    case RPD_INFORMATION:
        return 0x40;
    case RPD_MESSAGE:
        return 0;
    }
    return -1;
}

void TRPDialog::reject() {
    done(mrCancel);
}

void TRPDialog::addDialogButton(const QString& caption, int modalResult) {
    const int i = int(buttons_.size());
    auto* b = new QPushButton(caption, BottomPanel);
    b->setObjectName(QStringLiteral("Button%1").arg(modalResult));
    // Buttons sit left to right in the order they are added: x = i*113 + (i+1)*8, giving 8, 129,
    // 250.
    b->setGeometry(i * kRPDialogButtonWidth + (i + 1) * kRPDialogMargin, kRPDialogMargin,
                   kRPDialogButtonWidth, kRPDialogButtonHeight);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(style()->standardIcon(iconOf(modalResult)));
    // The modal result is captured by value, so each button ends the dialog with its own result.
    connect(b, &QPushButton::clicked, this, [this, modalResult] { done(modalResult); });
    buttons_.push_back(b);
}

void TRPDialog::setup(const QString& text, const QString& caption, TRPDialogButtons buttons,
                      TRPDialogKind kind) {
    // Deleting the previous buttons lets setup run again on the same dialog without stacking
    // buttons.
    for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) {
        delete *it;
    }
    buttons_.clear();

    MessageLabel->setText(text);
    setWindowTitle(caption);

    // The label keeps at least its designed width; longer lines widen it up to a
    // limit, beyond which the text wraps.
    const QFontMetrics fm(MessageLabel->font());
    int natural = 0;
    for (const QString& line : text.split('\n')) {
        // The widest line plus 4 pixels; e.g. a 300-pixel line gives 304, which is then clamped to
        // 225..640.
        natural = std::max(natural, fm.horizontalAdvance(line) + 4);
    }
    const int lw = std::clamp(natural, kLabelMinWidth, kLabelMaxWidth);
    // heightForWidth of the word-wrapped label gives the height of the wrapped text at that width.
    const int lh = std::max(kLabelMinHeight, MessageLabel->heightForWidth(lw));

    const int bottomHeight = 2 * kRPDialogMargin + kRPDialogButtonHeight; // 41
    // The label's height, plus 32 above and 32 below it, plus the 41-pixel button row.
    int height = bottomHeight + lh + 2 * kLabelTop;

    for (const auto& b : kButtons) {
        if (buttons & b.bit) {
            addDialogButton(captionOf(b.modalResult), b.modalResult);
        }
    }

    QStyle::StandardPixmap pix;
    if (kindPixmap(kind, pix)) {
        DialogTypeImage->setPixmap(style()->standardIcon(pix).pixmap(48, 48));
    } else {
        DialogTypeImage->clear();
    }
    QPalette pal = MessageLabel->palette();
    pal.setColor(QPalette::WindowText,
                 (kind == RPD_WARNING || kind == RPD_ERROR) ? Qt::yellow : Qt::white);
    MessageLabel->setPalette(pal);

    const int n = int(buttons_.size());
    const int natural_w = kLabelLeft + lw + 3 * kRPDialogMargin;
    int width = natural_w;
    int labelLeft = kLabelLeft;
    // This applies only when the buttons need more room: e.g. lw 225 gives a natural width of 321,
    // three buttons need 363, so width becomes 371 and labelLeft int(0.5748*371 - 112.5) = 100.
    if (width < n * kStep) {
        width = n * kStep + kRPDialogMargin;
        // The label keeps its horizontal centre as the window widens.
        const double centre = double(kLabelLeft + lw / 2.0) / natural_w;
        labelLeft = int(centre * width - lw / 2.0);
    }
    width = std::max(width, kMinWidth);
    height = std::max(height, kMinHeight);

    // One or two buttons are centred with shift = width/2 - n*64; e.g. width 321 and two buttons
    // shift by 32, to 40 and 161.
    if (n < 3) {
        const int shift = width / 2 - n * (kRPDialogButtonWidth / 2 + kRPDialogMargin);
        for (auto* b : buttons_) {
            b->move(b->x() + shift, b->y());
        }
    }

    // A fixed size keeps the window from being resized, so the panel geometry set here holds.
    setFixedSize(width, height);
    ClientPanel->setGeometry(0, 0, width, height - bottomHeight);
    BottomPanel->setGeometry(0, height - bottomHeight, width, bottomHeight);
    MessageLabel->setGeometry(labelLeft, kLabelTop, lw, lh);

    // Centred on the available area of the screen the dialog is on, not on its parent.
    if (QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(width / 2, height / 2));
    }
}

int ShowDialog(const std::string& text, const std::string& caption, TRPDialogButtons buttons,
               TRPDialogKind kind) {
    // A dialog of its own for every call: a call from inside another dialog's modal
    // loop neither rebuilds that dialog nor takes its answer.
    TRPDialog dialog;
    dialog.setup(QString::fromStdString(text), QString::fromStdString(caption), buttons, kind);
    // Every kind from 0 to 4 gives a beep; any other kind is silent.
    if (TRPDialog::soundOf(kind) >= 0) {
        QApplication::beep();
    }
    // exec returns the value passed to done, so the pressed button's modal result, or 2.
    return dialog.exec();
}

} // namespace zelan
