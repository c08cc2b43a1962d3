/*
 * Builds a fixed 308 by 164 frameless splash window that stays on top, with a 96-pixel picture on
 * the left and the name, system text and maker labels stacked on the right. When a skin is loaded,
 * the branding's picture 4, product name and maker name replace the built-in ones. The system text
 * comes from the language texts each time the window is shown.
 */
#include "Splash.h"

#include "common/SkinPicture.h"

#include <texts/Branding.h>
#include <texts/LanguageTexts.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace zelan {

TStart::TStart(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen) {
    setObjectName("Start");
    setFixedSize(308, 164);
    Image2 = new QLabel(this);
    Image2->setObjectName("Image2");
    Image2->setFixedSize(96, 96);
    NameLabel = new QLabel("ZELAN", this);
    NameLabel->setObjectName("NameLabel");
    QFont big = NameLabel->font();
    big.setPointSize(20);
    big.setBold(true);
    NameLabel->setFont(big);
    SystemLabel = new QLabel(this);
    SystemLabel->setObjectName("SystemLabel");
    SystemLabel->setWordWrap(true);
    MakerLabel = new QLabel("2004", this);
    MakerLabel->setObjectName("MakerLabel");
    auto text = new QVBoxLayout;
    text->addWidget(NameLabel);
    text->addWidget(SystemLabel);
    text->addStretch();
    text->addWidget(MakerLabel);
    auto row = new QHBoxLayout(this);
    row->addWidget(Image2, 0, Qt::AlignTop);
    row->addLayout(text, 1);
    // A style sheet names a class in a namespace with "--" for "::".
    setStyleSheet("zelan--TStart { background: white; border: 1px solid gray; }");
    setAttribute(Qt::WA_StyledBackground);

    const Branding& b = branding();
    if (b.SkinLoaded == 1) {
        ShowSkinPicture(Image2, b.SkinPictures.picture(4));
        NameLabel->setText(QString::fromStdString(b.StrResources.ProductName));
        MakerLabel->setText(QString::fromStdString(b.StrResources.MakerName));
    }
    // The window's centre is placed on the screen's centre: on a 1920 by 1080 screen, (959, 539)
    // minus (153, 81) puts the top left corner at (806, 458).
    if (auto s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
}

void TStart::ApplyLanguage() {
    SystemLabel->setText(QString::fromStdString(texts().start.textAlarmSystem));
}

// The text is set before the base class shows the window, so a language loaded between two
// showings appears in the second.
void TStart::showEvent(QShowEvent* e) {
    ApplyLanguage();
    QWidget::showEvent(e);
}

} // namespace zelan
