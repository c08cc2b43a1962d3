#include "Dialog.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zelan::usersadmin {

namespace {

MessageBoxHook& hook() {
    static MessageBoxHook h;
    return h;
}

QColor fromWindowsColour(std::uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

constexpr int kButtonTop = 8;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kStripHeight = 41;
// Left edges of the three buttons in their strip; "OK" stands where "Да" does.
constexpr int kYesLeft = 24;
constexpr int kNoLeft = 120;
// A longer text wraps: a box wider than this would leave the screen.
constexpr int kTextMaxWidth = 640;

} // namespace

TDialog::TDialog(QWidget* parent) : QDialog(parent) {
    setModal(true);
    // A mid-grey ground keeps every text colour of the box readable.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x90, 0x90, 0x90));
    setPalette(pal);
    setAutoFillBackground(true);

    text_ = new QLabel(this);
    text_->setAlignment(Qt::AlignCenter);
    QFont f = text_->font();
    f.setBold(true);
    text_->setFont(f);

    strip_ = new QWidget(this);
    strip_->setFixedHeight(kStripHeight);
    yes_ = new QPushButton(QStringLiteral("Да"), strip_);
    no_ = new QPushButton(QStringLiteral("Нет"), strip_);
    ok_ = new QPushButton(QStringLiteral("OK"), strip_);
    for (QPushButton* b : {yes_, no_, ok_})
        b->resize(kButtonWidth, kButtonHeight);
    yes_->move(kYesLeft, kButtonTop);
    ok_->move(kYesLeft, kButtonTop);
    no_->move(kNoLeft, kButtonTop);
    connect(yes_, &QPushButton::clicked, this, [this] { done(kResultYes); });
    connect(no_, &QPushButton::clicked, this, [this] { done(kResultNo); });
    connect(ok_, &QPushButton::clicked, this, [this] { done(kResultOk); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(0);
    layout->addWidget(text_, 1);
    layout->addWidget(strip_);
}

void TDialog::setup(const QString& caption, const QString& text, std::uint32_t colour, int kind) {
    setWindowTitle(caption);
    text_->setText(text);
    QPalette pal = text_->palette();
    pal.setColor(QPalette::WindowText, fromWindowsColour(colour));
    text_->setPalette(pal);

    const bool yesNo = kind == kBoxYesNo;
    yes_->setVisible(yesNo);
    no_->setVisible(yesNo);
    ok_->setVisible(!yesNo);
    (yesNo ? yes_ : ok_)->setDefault(true);

    // Width: the "Нет" button's right edge plus the "Да" margin; height: the strip,
    // the text and a pixel either side. A wider text widens the box, up to a limit
    // past which it wraps.
    text_->setWordWrap(false);
    QSize textSize = text_->sizeHint();
    if (textSize.width() > kTextMaxWidth) {
        text_->setWordWrap(true);
        textSize = QSize(kTextMaxWidth, text_->heightForWidth(kTextMaxWidth));
    }
    const int width = std::max(kNoLeft + kButtonWidth + kYesLeft, textSize.width() + 2 * kYesLeft);
    setFixedSize(width, kStripHeight + textSize.height() + 2);
}

int ShowMessageBox(const QString& caption, const QString& text, std::uint32_t colour, int kind) {
    if (hook())
        return hook()(caption, text, colour, kind);
    TDialog box;
    box.setup(caption, text, colour, kind);
    return box.exec();
}

void setMessageBoxHook(MessageBoxHook h) {
    hook() = std::move(h);
}

} // namespace zelan::usersadmin
