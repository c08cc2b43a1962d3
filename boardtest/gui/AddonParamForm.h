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

#include "settings/BoardTestSettings.h"

namespace zelan::boardtest {

class TmainVirkTestForm;
class TSoglForm;

class TAddonParamForm : public QWidget {
    Q_OBJECT
public:
    TAddonParamForm(TmainVirkTestForm* main, TSoglForm* sogl);

    void SetLanguage();
    void ApplySettings(const TBoardTestSettings& s);
    void ReadSettings(TBoardTestSettings& s) const;

    void SetDeviceKind(int kind);
    void EnableControls(bool enable);
    void EnableUnitControls(unsigned unit, bool enable);
    void EnableDialBoxes(bool enable);
    void SendAonReqSignal();
    void AmplTrackBarChange();
    void DialNumberEditChange();
    void TxFilenameEditChange();
    void DialBtnClick();
    void FreeLinesBtnClick();
    void TxOnBoxChange();
    // The run loop: a transmission that reached its end unticks the box.
    void TxTick();
    bool DiallingNow() const { return dialTimer_->isActive() || waitingToDial_; }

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
    void StartDigits();
    void DialPoll();
    void EndDialling();

    TmainVirkTestForm* main_;
    TSoglForm* sogl_;
    QTimer* dialTimer_;
    bool waitingToDial_ = false;
    bool dialLines_[18] = {};
    int dialPolls_ = 0;
};

} // namespace zelan::boardtest
