#pragma once
// The technological console window: voltage, polarity and the keys of the 18 lines by
// hand, the console's live display, its saved state, and the buttons of the console
// tests. The console and the tests live in the core (TPultConsole, TPultTests); the
// window's timer ticks the running job.
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "console/PultConsole.h"
#include "console/PultTests.h"
#include "settings/BoardTestSettings.h"

namespace zelan::boardtest {

class TmainVirkTestForm;

class TPultForm : public QWidget {
    Q_OBJECT
public:
    explicit TPultForm(TmainVirkTestForm* main);
    ~TPultForm() override;

    void SetLanguage();
    void RefreshDisplay();
    void EnableControls(bool enable);
    // The run opened the console: tracking on, controls on, 0 V and every key off shown.
    void ConsoleReady();
    // The run is closing the console: a running job ends now and the console is left at
    // 0 V with every key off.
    void ConsoleClosing();
    // The clock of every wait (the simulated console brings its own).
    void SetClock(std::function<std::uint64_t()> nowMs);

    void ApplySettings(const TBoardTestSettings& s);
    void ReadSettings(TBoardTestSettings& s) const;

    TPultConsole& Console() { return *console_; }
    TPultTests& Tests() { return *tests_; }
    // Starts a job and the timer that drives it; false while another runs.
    bool StartJob(TPultTests::Job job);

    void DacTrackBarChange();
    void PolarityBtnClick();
    void LinKeyChange(QCheckBox* box);
    void SaveStateBtnClick();

    QCheckBox* Lin0Key1[18]; // output 1 of each line
    QCheckBox* Lin0Key2[18]; // output 2
    QCheckBox* TestSoglCheckBox[3];
    QCheckBox* TestChSRCheckBox[6];
    QSlider* DacTrackBar;
    QLabel* VoltageLabel;
    QPushButton* PolarityBtn;
    QLabel *RxAdcLabel, *RxDacLabel, *RxRgLabel, *UnrecRxLabel, *SyncErrLabel, *RegulatorErrLabel;
    QLabel *DACLabel, *ADCLabel, *AdcRefLabel, *DacRefLabel;
    QLabel* RgLabel[5];
    QCheckBox* VoltOKBox;
    QPushButton *SaveStateBtn, *RestoreStateBtn, *SrcStateBtn, *TestSrcStateBitBtn,
        *AllTestTechBitBtn, *UtechkiBitBtn, *PorogiBitBtn, *KalibrBitBtn, *AllKeysOnBitBtn,
        *AllKeysOffBitBtn, *ResultKalibrBitBtn, *AllTestWorkBitBtn, *CheckPolarBitBtn, *Set4BitBtn,
        *Set90BitBtn, *AdcNoiseBitBtn, *AonReqBitBtn;
    QTimer* TestTimer; // ticks the running job

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowControlsState();
    std::vector<QPushButton*> Buttons() const;

    TmainVirkTestForm* main_;
    std::unique_ptr<TPultConsole> console_;
    std::unique_ptr<TPultTests> tests_;
    std::function<std::uint64_t()> clock_;
    std::vector<QWidget*> captioned_;
    bool enabled_ = false;
};

} // namespace zelan::boardtest
