#pragma once
// The add-on parameters window: the caller-ID request waveform, the external telephone
// set of each line, pulse dialling on chosen lines, freeing the lines and transmitting
// a sound file into chosen lines of a local board.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "settings/BoardTestSettings.h"

namespace zelan::boardtest {

class TmainVirkTestForm;
class TSoglForm;
class TAddonLines;

class TAddonParamForm : public QWidget {
    Q_OBJECT
public:
    TAddonParamForm(TmainVirkTestForm* main, TSoglForm* sogl);
    ~TAddonParamForm() override;

    void SetLanguage();
    void ApplySettings(const TBoardTestSettings& s);
    void ReadSettings(TBoardTestSettings& s) const;

    void SetDeviceKind(int kind);
    void EnableControls(bool enable);
    void EnableUnitControls(unsigned unit, bool enable);
    void EnableDialBoxes(bool enable);
    void SendAonReqSignal();
    // A run has started: the controls on and, where the board takes it, the waveform.
    void RunStarted();
    void AmplTrackBarChange();
    void DialNumberEditChange();
    void TxFilenameEditChange();
    void DialBtnClick();
    void FreeLinesBtnClick();
    void TxOnBoxChange();
    // The run loop: a transmission that reached its end unticks the box.
    void TxTick();
    bool DiallingNow() const;

    QCheckBox* ExtTa[18];
    QCheckBox* Dial[18];
    QComboBox* AonReqForm;
    QSlider* AmplTrackBar;
    QLabel* AmplLabel;
    QLabel* AonLabel;
    QLabel* Label2;
    QLabel* ExtTaLabel;
    QLabel* ActLineLabel;
    QLabel* Label4;
    QLabel* DialLabel;
    QLabel* Tx0FileLabel;
    QLineEdit* DialNumberEdit;
    QLineEdit* TxFilenameEdit;
    QPushButton* TxBrowseBtn;
    QCheckBox* CycleOutCheckBox;
    QCheckBox* TxOnBox;
    QProgressBar* TxGauge;
    QPushButton* SetReqParamBtn;
    QPushButton* DialBtn;
    QPushButton* FreeLinesBtn;
    QPushButton* CloseBtn;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool RunActive() const;
    int LineCount(unsigned unit) const;
    bool Network() const;
    void SendLine(unsigned n, std::uint8_t value, std::uint8_t code);
    void EndDialling();

    TmainVirkTestForm* main_;
    TSoglForm* sogl_;
    // The dialling, the transmission and the caller-ID signal, decided in the core.
    std::unique_ptr<TAddonLines> lines_;
};

} // namespace zelan::boardtest
