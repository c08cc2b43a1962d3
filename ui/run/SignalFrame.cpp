/*
 * Builds one line's signal timing editor: eight rows, each a caption, a QSlider and a sunken value
 * panel in a grid, with the check box spanning the row under them. Each slider's valueChanged
 * keeps its own panel's text current, so GetParams and SetParams deal only with the sliders. The
 * check box stands for the line type, read as 1 or 0. The constructor ends with SetDefaults so
 * that every panel shows a value from the start.
 */
#include "SignalFrame.h"

#include "texts/LanguageTexts.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>

namespace zelan {

TframeSignalParam::TframeSignalParam(QWidget* parent) : QWidget(parent) {
    const auto& s = texts().signalFrame;
    const std::string captions[8] = {s.textTimeWaitAnswer,     s.textTimeBetweenTry,
                                     s.textTimeDecision,       s.textWaitSignalCount,
                                     s.textTimeWaitLongSignal, s.textTimeIntervalConfirm,
                                     s.textMaxTryCount,        s.textDTMFAmp};
    // Units follow the caption order; an empty unit makes the panel show the bare number.
    const char* units[8] = {"сек.", "сек.", "сек.", "", "сек.", "сек.", "", ""};
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 8; ++i) {
        auto* caption = new QLabel(QString::fromStdString(captions[i] + ":"), this);
        caption->setWordWrap(true);
        auto* bar = new QSlider(Qt::Horizontal, this);
        // QSlider clamps later setValue calls into this range, so a value outside it comes back
        // from GetParams changed.
        bar->setRange(kSignalRanges[static_cast<std::size_t>(i)].Min,
                      kSignalRanges[static_cast<std::size_t>(i)].Max);
        bar->setMinimumWidth(220);
        auto* value = new QLabel(this);
        value->setMinimumWidth(60);
        value->setFrameShape(QFrame::Panel);
        value->setFrameShadow(QFrame::Sunken);
        const QString unit = QString::fromUtf8(units[i]);
        connect(bar, &QSlider::valueChanged, value, [value, unit](int v) {
            value->setText(unit.isEmpty() ? QString::number(v) : QString::number(v) + " " + unit);
        });
        grid->addWidget(caption, i, 0);
        grid->addWidget(bar, i, 1);
        grid->addWidget(value, i, 2);
        Bars[static_cast<std::size_t>(i)] = bar;
        values_[static_cast<std::size_t>(i)] = value;
    }
    // The check box's own text is its label, so a click on it toggles the box.
    QuantCheckBox = new QCheckBox(QString::fromStdString(texts().advancedParam.textQuant), this);
    grid->addWidget(QuantCheckBox, 8, 0, 1, 3);
    grid->setColumnStretch(0, 1);
    // Runs after all eight panels are connected, so the valueChanged that SetParams emits fills
    // every panel.
    SetDefaults();
}

TSignalParams TframeSignalParam::GetParams() const {
    TSignalParams p{};
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = Bars[i]->value();
    return p;
}

void TframeSignalParam::SetParams(const TSignalParams& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        Bars[i]->setValue(p[i]);
        Bars[i]->valueChanged(Bars[i]->value()); // the value panel even when unchanged
    }
}

int TframeSignalParam::GetQuant() const {
    return QuantCheckBox->isChecked() ? 1 : 0;
}

void TframeSignalParam::SetQuant(int type) {
    // Any type other than 1 leaves the box unchecked, and GetQuant then reports 0.
    QuantCheckBox->setChecked(type == 1);
}

void TframeSignalParam::SetDefaults() {
    SetParams(TimeParamDefaults);
}

} // namespace zelan
