#pragma once
// The board test program's main window: message list, run and window buttons, the
// recording and listening switches and the board status display.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "network/UdpTransport.h"
#include "run/BoardRun.h"
#include "run/BoardStatus.h"
#include "run/DeviceSearch.h"
#include "settings/BoardTestFiles.h"
#include "settings/BoardTestSettings.h"

namespace zelan::boardtest {

class CSkin;
class CWaveOut;
class TDeviceForm;
class TAdcSetForm;
class TresultForm;
class TAddrForm;
class TPasswForm;
class TNewPasswForm;
class TConfigForm;
class TSoglForm;
class TAddonParamForm;
class TPultForm;

class TmainVirkTestForm : public QWidget {
    Q_OBJECT
public:
    // basePath: the settings file is basePath + ".ini" and the message list is saved to
    // basePath + ".log"; empty means the executable's path, or the user's folders where
    // the executable's folder cannot be written.
    explicit TmainVirkTestForm(const CSkin& skin, const std::string& basePath = {},
                               QWidget* parent = nullptr);
    TmainVirkTestForm(const CSkin& skin, const TBoardTestFiles& files, QWidget* parent = nullptr);
    ~TmainVirkTestForm() override;

    // Any thread: the line reaches the list through the window thread's queue.
    void AddLog(const QString& text);
    void AddLog(const std::string& text) { AddLog(QString::fromStdString(text)); }
    bool SaveLog();
    void SetLanguage();
    void ShowBoardStatus();

    void SearchDevices();
    void DeviceNumberChange();
    void ConfigureNetDevice();
    void DelFilesBitBtnClick();
    void RestartBtnClick();
    void CloseBtnClick();
    // The test run and the ADC test; the stop button.
    void StartSoglBtnClick();
    void TestADCBtnClick();
    void stopBtnClick();
    void DisableControls();
    void EnableControls();
    // While a run is started: (re)opens the listening output at the rate of the chosen
    // line's ADC as the ADC window has it, or closes it when the box is clear.
    void ListeningCheckBoxChange();
    // The listening output the receive thread feeds.
    CWaveOut& WaveOut() { return *waveOut_; }

    TBoardTestSettings& Settings() { return settings_; }
    TDeviceSearch& Search() { return *search_; }
    TUdpTransport& Udp() { return *udp_; }
    TDeviceForm* DeviceForm() const { return deviceForm_; }
    TAdcSetForm* AdcSetForm() const { return adcForm_; }
    TresultForm* ResultForm() const { return resultForm_; }
    TAddrForm* AddrForm() const { return addrForm_; }
    TPasswForm* PasswForm() const { return passwForm_; }
    TNewPasswForm* NewPasswForm() const { return newPasswForm_; }
    TConfigForm* ConfigForm() const { return configForm_; }
    TSoglForm* SoglForm() const { return soglForm_; }
    TAddonParamForm* AddonParamForm() const { return addonForm_; }
    TPultForm* PultForm() const { return pultForm_; }
    TBoardRun& Run() { return *run_; }
    const std::string& ProgramFolder() const { return files_.folder; }
    const std::string& SettingsPath() const { return files_.settings; }
    // Told when the exit button could not write a file (the window is going: a line
    // in its list would be lost); a warning box unless a test answers it.
    std::function<void(const QString&)> WriteFailed;

    // The test run plugs in here: whether one runs, and how to stop it and wait.
    void SetRunHooks(std::function<bool()> running, std::function<void()> stopAndWait);
    bool RunActive() const { return running_ && running_(); }
    // Written by the receive thread, read by the status display.
    std::atomic<bool> WatchdogOn{false};
    std::atomic<bool> WatchdogAlarm{false};
    std::atomic<bool> PhotoOpen{false};
    // Read by the receive thread without the window.
    std::atomic<bool> WriteStreamFlag{false};
    std::atomic<bool> WriteChannelsFlag{false};

    QListWidget* logListBox;
    QPushButton* CloseBtn;
    QPushButton* stopBtn;
    QPushButton* ADC_0_Btn;
    QPushButton* TestADCBtn;
    QPushButton* SoglParamBitBtn;
    QPushButton* StartSoglBtn;
    QPushButton* ResultBtn;
    QPushButton* DelFilesBitBtn;
    QPushButton* PultBitBtn;
    QPushButton* DevBtn;
    QPushButton* AddonParam;
    QPushButton* RestartBtn;
    QCheckBox* WriteToDiskStream;
    QCheckBox* WriteToDiskChann;
    QComboBox* FormatComboBox;
    QCheckBox* ListeningCheckBox;
    QComboBox* ListenChComboBox;
    QCheckBox* ResetWDSRCheckBox;
    QLabel* WDLabel;
    QLabel* PDLabel;
    QLabel* WDAlarmLabel;
    QLabel* Label2;
    QLabel* Label6;
    QLabel* Label7;
    QProgressBar* Gauge;
    QTimer* DrawTimer;
    QTimer* RunTimer; // the run loop's 20 ms pass
    QTimer* CheckPolarTimer;
    QTimer* SpeedTimer;

signals:
    void logLine(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void AppendLog(const QString& text);
    void RunTimerTick();
    static std::uint64_t TickCount();
    TBoardRun::Env RunEnv();
    // The windows whose positions the settings file keeps, with their sections.
    std::vector<std::pair<QWidget*, const char*>> Placed();
    void LoadPlacements();
    bool SavePlacements();
    // Shows a window where it fits whole on the screen, or hides it.
    void ShowOnScreen(QWidget* w, bool on);
    void ApplySettingsToControls();
    void ReadControlsIntoSettings();
    TDeviceSearch::NetOptions NetOptions() const;
    // The search or configuration is done: a close asked for meanwhile takes effect.
    void EndSearch();

    const CSkin& skin_;
    TBoardTestFiles files_;
    TBoardTestSettings settings_;
    std::unique_ptr<TUdpTransport> udp_;
    std::unique_ptr<TDeviceSearch> search_;
    TDeviceForm* deviceForm_ = nullptr;
    TAdcSetForm* adcForm_ = nullptr;
    TresultForm* resultForm_ = nullptr;
    TAddrForm* addrForm_ = nullptr;
    TPasswForm* passwForm_ = nullptr;
    TNewPasswForm* newPasswForm_ = nullptr;
    TConfigForm* configForm_ = nullptr;
    TSoglForm* soglForm_ = nullptr;
    TAddonParamForm* addonForm_ = nullptr;
    TPultForm* pultForm_ = nullptr;
    std::unique_ptr<TBoardRun> run_;
    bool shownOnce_ = false;
    bool closePending_ = false; // closed during a run's request: closes when it has ended
    bool searching_ = false;    // a search, configuration or restart waits for the boards
    std::function<bool()> running_;
    std::function<void()> stopAndWait_;
    std::unique_ptr<CWaveOut> waveOut_;
};

} // namespace zelan::boardtest
