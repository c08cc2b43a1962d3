#pragma once
// The line-matching units window: the parameters, levels, states and digits of the 18
// lines, the set buttons, the data mode and the recorded line, the line key, caller-ID
// request and unit start boxes, and each unit's version, serial number and channels.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "settings/BoardTestSettings.h"
#include "units/SoglUnits.h"

namespace zelan::boardtest {

class TmainVirkTestForm;
class TParamSetForm;
class TAddonParamForm;

class TSoglForm : public QWidget {
    Q_OBJECT
public:
    // Columns of the line table after the line number.
    enum Column {
        kColFailLev,
        kColActMinLev,
        kColActMaxLev,
        kColRingLev,
        kColRingPause,
        kColReqLen,
        kColReqNum,
        kColPauseBefore,
        kColPauseBetween,
        kColPolar,
        kColAdc,
        kColVolt,
        kColLinState,
        kColAon,
        kColumns
    };
    // The parameter of each set button and parameter column, left to right.
    static constexpr unsigned kColumnParam[9] = {kFailLev, kActMinLev,   kActMaxLev,
                                                 kRingLev, kRingPause,   kReqLen,
                                                 kReqNum,  kPauseBefore, kPauseBetween};

    explicit TSoglForm(TmainVirkTestForm* main);
    ~TSoglForm() override;

    void SetLanguage();
    void RefreshDisplay();
    void SetAddonForm(TAddonParamForm* addon) { addon_ = addon; }
    TSoglUnits& Units() { return *units_; }
    TParamSetForm* ParamSetForm() const { return paramSet_; }

    // The settings file's "SoglForm" values into the controls (no handler runs), and back.
    void ApplySettings(const TBoardTestSettings& s);
    void ReadSettings(TBoardTestSettings& s) const;

    // The run: units started and parameter controls on; and the reverse.
    void StartUnitsForRun();
    void StopUnitsForRun();
    void StartSogl(unsigned n);
    void StopSogl(unsigned n);
    void ResetSoglLines(unsigned n) { units_->ResetLines(n); }
    void EnableParamControls(bool on);
    void EnableAllControls(bool on);
    void PrepareForPultTest();

    void LineNumComboBoxChange();
    // A set button: the entry dialog, then the value to one line or all.
    void SetParamButtonClick(unsigned column);
    void SetDefaultBitBtnClick();
    void ResetSettingBitBtnClick();
    void SetStoredBitBtnClick();
    void StoreSettingBitBtnClick();
    void AdcDataOnComboBoxChange();
    void WrAdcComboBoxChange();
    void ClearAonBitBtnClick();

    QLabel* Cells[kColumns][18];
    QPushButton* SetButtons[9];
    QComboBox* LineNumComboBox;
    QPushButton* SetDefaultBitBtn;
    QPushButton* ResetSettingBitBtn;
    QPushButton* SetStoredBitBtn;
    QPushButton* StoreSettingBitBtn;
    QPushButton* ClearAonBitBtn;
    QComboBox* AdcDataOnComboBox;
    QComboBox* WrAdcComboBox;
    QCheckBox* CheckPolarCheckBox;
    QCheckBox* StartSoglBoxes[3];
    QCheckBox* LineBoxes[18];
    QCheckBox* ReqBoxes[18];
    // The unit block: version, program type, serial number, channel count per unit.
    QLabel* VersionLabels[3];
    QLabel* ProgTypeLabels[3];
    QLabel* SerialLabels[3];
    QLabel* CountLabels[3];
    QLabel* Sensor12Label;
    QLabel* Sensor5Label;

private:
    QLabel* Caption(const char* name);
    static void FitHeading(QLabel* head);
    std::vector<QPushButton*> ParamControls() const;
    bool Network() const;

    TmainVirkTestForm* main_;
    TAddonParamForm* addon_ = nullptr;
    TParamSetForm* paramSet_ = nullptr;
    std::unique_ptr<TSoglUnits> units_;
    std::vector<QLabel*> captions_;
    QString stateTexts_[5];
};

} // namespace zelan::boardtest
