/*
 * Builds the About dialog as a grid of icon, product name, description, version and date above an
 * OK button. When a skin is loaded, the branding replaces the icon and the name. showEvent calls
 * ApplyLanguage on each show, so the window takes the current language's texts and resizes to
 * them.
 */
#include "About.h"

#include "common/SkinPicture.h"

#include <texts/Branding.h>
#include <texts/LanguageTexts.h>

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace zelan {

namespace {
constexpr int kDescriptionWidth = 320;
} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle("О программе");
    ProgramIcon = new QLabel(this);
    ProgramIcon->setObjectName("ProgramIcon");
    ProgramIcon->setFixedSize(64, 64);
    ProductName = new QLabel("ЗЕЛАН", this);
    ProductName->setObjectName("ProductName");
    QFont big = ProductName->font();
    big.setPointSize(16);
    big.setBold(true);
    ProductName->setFont(big);
    Description = new QLabel(this);
    Description->setObjectName("Description");
    Description->setWordWrap(true);
    Description->setFixedWidth(kDescriptionWidth);
    Version = new QLabel(kProgramVersionText, this);
    Version->setObjectName("Version");
    Data = new QLabel("2010", this);
    Data->setObjectName("Data");
    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OKButton");
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto grid = new QGridLayout(this);
    // The icon spans rows 0 to 2, beside the name, the description and the version.
    grid->addWidget(ProgramIcon, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(ProductName, 0, 1);
    grid->addWidget(Description, 1, 1);
    grid->addWidget(Version, 2, 1);
    grid->addWidget(Data, 3, 1);
    // OK spans both columns, centred.
    grid->addWidget(OKButton, 4, 0, 1, 2, Qt::AlignCenter);

    const Branding& b = branding();
    // Only a SkinLoaded value of exactly 1 applies the skin.
    if (b.SkinLoaded == 1) {
        ShowSkinPicture(ProgramIcon, b.SkinPictures.picture(4));
        ProductName->setText(QString::fromStdString(b.StrResources.ProductName));
    }
}

void TAboutBox::ApplyLanguage() {
    setWindowTitle(QString::fromStdString(texts().main.textAbout));
    Description->setText(QString::fromStdString(texts().aboutBox.textDescription));
    // A wrapped label asks the window for one line's height: it must get every line
    // its text takes at its width, or the window comes out too low and cuts them.
    Description->setMinimumHeight(Description->heightForWidth(kDescriptionWidth));
    if (layout())
        layout()->activate();
    // The layout is activated first, so adjustSize works from the new minimum height.
    adjustSize();
}

void TAboutBox::showEvent(QShowEvent* e) {
    ApplyLanguage();
    QDialog::showEvent(e);
}

} // namespace zelan
