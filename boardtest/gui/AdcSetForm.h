#pragma once
// The ADC set-up window: per ADC a start box, a sampling rate and six gains; every
// change is applied to the board at once.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "run/AdcSetup.h"
#include "settings/BoardTestSettings.h"

namespace zelan::boardtest {

class TAdcSetForm : public QWidget {
    Q_OBJECT
public:
    TAdcSetForm(TAdcSetup& adc, QWidget* parent = nullptr);
    void SetLanguage();
    // The settings file's values into the controls, and back.
    void SetValues(const TAdcSettings (&settings)[3]);
    void GetValues(TAdcSettings (&settings)[3]) const;
    // ADC k's controls follow the presence of its plug-in position.
    void EnableAdc(unsigned adc, bool on);
    void SetDefaultBitBtnClick();
    void SetNoiseTestSettings();
    // Run after a change was applied, also of the default and noise test values (the
    // main window reopens listening).
    std::function<void()> afterChange;

    QComboBox* ComboBox[18];
    QComboBox* FreqSelect[3];
    QCheckBox* StartCheckBox[3];
    QPushButton* SetDefaultBitBtn;
    QPushButton* CloseBtn;

private:
    void Change(unsigned adc);
    void ControlsToValues();
    void ValuesToControls();

    TAdcSetup& adc_;
    bool filling_ = false;
    std::vector<QLabel*> labels_;
};

} // namespace zelan::boardtest
