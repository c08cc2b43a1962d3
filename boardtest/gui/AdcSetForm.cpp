/*
 * A Qt window that edits the settings of three ADCs held in a TAdcSetup. Each ADC has a bold board
 * heading, then a row of six gain boxes, a rate box and a start check box. Any control change
 * copies every control into adc_.values, applies the changed ADC and calls afterChange.
 * ValuesToControls goes the other way, with filling_ set so its own signals do not apply anything.
 * SetValues and GetValues convert between the controls and TAdcSettings arrays.
 */
#include "AdcSetForm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "WindowTexts.h"
#include "texts/Lng.h"

namespace zelan::boardtest {

using namespace win;

TAdcSetForm::TAdcSetForm(TAdcSetup& adc, QWidget* parent) : QWidget(parent, Qt::Window), adc_(adc) {
    setObjectName("AdcSetForm");
    auto* grid = new QGridLayout;
    auto label = [&](const char* name, int row, int col) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        labels_.push_back(l);
        grid->addWidget(l, row, col);
        return l;
    };
    label("Label16", 0, 0); // Каналы
    // Column c serves channels c, c+6 and c+12.
    static const char* const lines[6] = {"0, 6, 12", "1, 7, 13",  "2, 8, 14",
                                         "3, 9, 15", "4, 10, 16", "5, 11, 17"};
    for (int c = 0; c < 6; ++c)
        grid->addWidget(new QLabel(lines[c], this), 0, c + 1);
    label("Label8", 0, 7); // Частота
    label("Label9", 0, 8); // Пуск
    static const char* const gainNames[3] = {"Label13", "Label15", "Label7"};
    static const char* const boards[3] = {"Основная плата (АЦП_0)", "Дочерняя плата 1 (АЦП_1)",
                                          "Дочерняя плата 2 (АЦП_2)"};
    for (int n = 0; n < 3; ++n) {
        // Each ADC's board above its row.
        auto* board = new QLabel(QString::fromUtf8(boards[n]), this);
        board->setObjectName(QString("BoardLabel%1").arg(n));
        QFont bold = board->font();
        bold.setBold(true);
        board->setFont(bold);
        // Board n's heading spans all nine columns on row 2n+1, and its controls sit on row 2n+2.
        // For example, ADC 1 uses rows 3 and 4.
        grid->addWidget(board, 2 * n + 1, 0, 1, 9);
        const int row = 2 * n + 2;
        label(gainNames[n], row, 0);
        for (int c = 0; c < 6; ++c) {
            auto* box = new QComboBox(this);
            // Gain boxes are stored flat at index n*6+c, so ADC 2, column 5 is box 17.
            box->setObjectName(QString("ComboBox%1").arg(n * 6 + c));
            // The selected index is the stored gain setting, 0 to 7.
            box->addItems(
                {"0   dB", "6   dB", "12 dB", "18 dB", "20 dB", "26 dB", "32 dB", "38 dB"});
            ComboBox[n * 6 + c] = box;
            grid->addWidget(box, row, c + 1);
        }
        FreqSelect[n] = new QComboBox(this);
        FreqSelect[n]->setObjectName(QString("FreqSelect_%1").arg(n));
        // The selected index is the stored rate, 0 to 3.
        FreqSelect[n]->addItems({"  8 KHz", "16 KHz", "32 KHz", "64 KHz"});
        grid->addWidget(FreqSelect[n], row, 7);
        StartCheckBox[n] = new QCheckBox(QString("АЦП_%1").arg(n), this);
        StartCheckBox[n]->setObjectName(QString("StartCheckBox_%1").arg(n));
        grid->addWidget(StartCheckBox[n], row, 8);
    }
    SetDefaultBitBtn = new QPushButton(this);
    SetDefaultBitBtn->setObjectName("SetDefaultBitBtn");
    CloseBtn = new QPushButton(this);
    CloseBtn->setObjectName("CloseBtn");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SetDefaultBitBtn);
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid);
    // A taller window keeps its rows under their headings; the room goes below them.
    v->addStretch(1);
    v->addLayout(buttons);
    // Texts and values are set before the signals are connected, so building the window applies
    // nothing to the ADCs.
    SetLanguage();
    ValuesToControls();

    for (unsigned n = 0; n < 3; ++n) {
        for (int c = 0; c < 6; ++c)
            connect(ComboBox[n * 6 + c], &QComboBox::currentIndexChanged, this,
                    [this, n] { Change(n); });
        connect(FreqSelect[n], &QComboBox::currentIndexChanged, this, [this, n] { Change(n); });
        connect(StartCheckBox[n], &QCheckBox::toggled, this, [this, n] { Change(n); });
    }
    connect(SetDefaultBitBtn, &QPushButton::clicked, this, &TAdcSetForm::SetDefaultBitBtnClick);
    // Close only hides the window, which keeps the object and its values.
    connect(CloseBtn, &QPushButton::clicked, this, &QWidget::hide);
}

void TAdcSetForm::SetLanguage() {
    setWindowTitle(T("l4_capt_AdcSetForm", " Параметры АЦП"));
    static const std::pair<const char*, const char*> texts[] = {
        {"Label16", "Каналы"},   {"Label8", "Частота"},   {"Label9", "Пуск"},
        {"Label13", "Усиление"}, {"Label15", "Усиление"}, {"Label7", "Усиление"}};
    // Labels are matched to their text by object name, and each key is l4_capt_ plus that name.
    for (QLabel* l : labels_) {
        for (const auto& [name, def] : texts) {
            if (l->objectName() == name)
                l->setText(T(std::string("l4_capt_") + name, def));
        }
    }
    SetDefaultBitBtn->setText(T("l4_capt_SetDefaultBitBtn", "Исходные значения"));
    CloseBtn->setText(T("l4_capt_CloseBtn", "Закрыть"));
}

void TAdcSetForm::ControlsToValues() {
    for (int n = 0; n < 3; ++n) {
        for (int c = 0; c < 6; ++c)
            adc_.values.gain[n][c] = ComboBox[n * 6 + c]->currentIndex();
        adc_.values.rate[n] = FreqSelect[n]->currentIndex();
        adc_.values.start[n] = StartCheckBox[n]->isChecked();
    }
}

void TAdcSetForm::ValuesToControls() {
    // Every setter below fires a signal, and Change ignores those signals while this flag is set.
    filling_ = true;
    for (int n = 0; n < 3; ++n) {
        for (int c = 0; c < 6; ++c)
            ComboBox[n * 6 + c]->setCurrentIndex(adc_.values.gain[n][c]);
        FreqSelect[n]->setCurrentIndex(adc_.values.rate[n]);
        StartCheckBox[n]->setChecked(adc_.values.start[n]);
    }
    filling_ = false;
}

void TAdcSetForm::SetValues(const TAdcSettings (&s)[3]) {
    for (int n = 0; n < 3; ++n) {
        for (int c = 0; c < 6; ++c)
            adc_.values.gain[n][c] = s[n].Sens[c];
        adc_.values.rate[n] = s[n].Frequency;
        adc_.values.start[n] = s[n].AutoStart;
    }
    ValuesToControls();
}

void TAdcSetForm::GetValues(TAdcSettings (&s)[3]) const {
    for (int n = 0; n < 3; ++n) {
        for (int c = 0; c < 6; ++c)
            s[n].Sens[c] = std::max(0, ComboBox[n * 6 + c]->currentIndex());
        s[n].Frequency = std::max(0, FreqSelect[n]->currentIndex());
        s[n].AutoStart = StartCheckBox[n]->isChecked();
    }
}

// Only the gain and rate boxes are switched; the start check box stays enabled.
void TAdcSetForm::EnableAdc(unsigned adc, bool on) {
    if (adc >= 3)
        return;
    for (int c = 0; c < 6; ++c)
        ComboBox[adc * 6 + c]->setEnabled(on);
    FreqSelect[adc]->setEnabled(on);
}

void TAdcSetForm::Change(unsigned adc) {
    if (filling_)
        return;
    // Copies every control, not only those of this ADC, before that one ADC is applied.
    ControlsToValues();
    adc_.ApplyAdc(adc);
    if (afterChange)
        afterChange();
}

void TAdcSetForm::SetDefaultBitBtnClick() {
    // The defaults are applied by TAdcSetup itself, so the controls are only refilled here.
    adc_.SetDefaults();
    ValuesToControls();
    // The rates may have changed: listening follows them as after any change.
    if (afterChange)
        afterChange();
}

void TAdcSetForm::SetNoiseTestSettings() {
    // Same flow as the defaults button, with the noise-test values.
    adc_.SetNoiseTestSettings();
    ValuesToControls();
    if (afterChange)
        afterChange();
}

} // namespace zelan::boardtest
