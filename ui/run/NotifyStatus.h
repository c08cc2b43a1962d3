#pragma once
// The notification status window: one row per line with its state, dial string
// and subscriber, a listen button per row, the counters and time texts, the
// listening volume and the buttons to open the input gain, to stop, and to save
// the run's state and stop. Closing the window stops the run.
#include <report/NotifyLogReport.h>
#include <run/NotifyOptions.h>
#include <run/NotifyRun.h>

#include <QColor>
#include <QDialog>
#include <QFrame>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace zelan {

class TAru;
class TSettings;

// How a line state looks in its row.
struct TStateLook {
    std::string text;
    QColor background, font;
};

// One line's row.
class TfrChannelStatus : public QFrame {
    Q_OBJECT
public:
    explicit TfrChannelStatus(int lineIndex, QWidget* parent = nullptr);

    QLabel* LbNumberByOrder;
    QLabel* panStatus;
    QLabel* panPhoneNumber;
    QLabel* panAbonent;
    QPushButton* btnListen;
};

class TNotifyStatus : public QDialog {
    Q_OBJECT
public:
    TNotifyStatus(TNotifyRun& run, TUserList& list, QWidget* parent = nullptr);
    ~TNotifyStatus() override;

    // Program services the window uses; tests replace them.
    std::function<int(const std::string& text, const std::string& caption, int buttons,
                      int kind)>
        Dialog; // ShowDialog
    std::function<std::string(const std::string& dir, const std::string& name)> AskSaveFile;
    // The state dump; the reason in Russian when it was not written, else empty.
    std::function<std::string(const std::string& file)> SaveNotifyState;
    // The automatic display of the report; called once the run's end is through.
    std::function<void(const std::string& report)> ShowReport;
    std::function<TStateLook(int state, bool assigned)> StateLook;
    std::function<void(int line, int state)> OnStartLine; // e.g. the gain slider

    TNotifyOptions Options;
    TSettings* Settings = nullptr; // the program's settings when null
    std::string ProgramDirectory;
    std::string ReportsDirectory;
    void SetAru(TAru* aru) { aru_ = aru; }

    // Builds the rows, starts the run and shows the window; on a refusal shows
    // its error. DriverNeverRan asks the program to close (closeProgram).
    TStartResult StartRun(const TRunParams& params);
    // The end of the worker's loop, announced once per run: ask for a repeat of
    // those not notified or close. While held (a question or the save dialog of the
    // window's owner is open), while the stop is under way or while any modal
    // window is open, the end waits and is handled afterwards from the event loop;
    // once ignored (the program closes) never. After it, from the event loop again, the report
    // written for the run is shown (automatic display) and only then the repeat starts.
    void HandleNotificationFinished();
    void HoldFinish() { ++holdFinish_; }
    void ReleaseFinish();
    void IgnoreFinish() { ignoreFinish_ = true; }
    // The listening level (0..255) the volume track bar gives every line.
    int ListenLevel() const { return listenLevel_; }
    // The report of the run; the path written, empty when none. With automatic
    // display on, the report is shown after the run's end (never from inside it).
    std::string SaveNotifyLog();
    const std::string& ReportFileName() const { return reportFileName_; }
    TLogCache& ResultCache() { return cache_; }

    void BuildRows(int lineCount);
    const std::vector<TfrChannelStatus*>& Rows() const { return rows_; }

    QScrollArea* sbChannelContainer;
    QLabel* lSystemState;
    QLabel* lLineStatus;
    QLabel* lNumber;
    QLabel* lAbonent;
    QLabel* Timelebel;
    QLabel* LSystemStatus;
    QLabel* ErrorLabel;
    QSlider* tbVolume;
    QPushButton* LMDSpeedButton2;
    QPushButton* BExit;
    QPushButton* bSave;

    void ApplyLanguage();

signals:
    void stopped();                 // the run has stopped (the main window returns to idle)
    void repeatRequested();         // start the repeat run with the same parameters
    void resultsReset();            // the subscribers' results went back to 0
    void closeProgram();            // the driver never ran
    void volumeChanged(int volume); // 0..65535 of the listening output

public slots:
    void ListenToggle(int lineIndex);
    void ExitClick();
    void SaveClick();
    void ShowDeviceError(const QString& text);
    // Hides the window, stopping a run as closing does (the close sequence calls it).
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;
    // Esc does nothing while a run goes on.
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void orderTabs(); // Tab in reading order, rows included
    void updateRow(int index, const TLineView& v);
    // The volume bar from the sound output device's own volume.
    void startVolumeFromDevice();
    void stopSequence();
    // The list as the report reads it, the progress shown under `caption`.
    // A dump that was not written is said and logged; true when the operator then
    // stops the run without it.
    bool stopWithoutDump(const std::string& file, const std::string& why);
    bool announceEnd(); // true: repeat for those not notified
    void handlePendingFinishLater();
    void showReportThenRepeat(bool repeat);
    int ask(const std::string& text, const std::string& caption, int buttons, int kind);

    TNotifyRun& run_;
    TUserList& list_;
    TAru* aru_ = nullptr;
    QVBoxLayout* rowsLayout_;
    std::vector<TfrChannelStatus*> rows_;
    std::vector<std::pair<int, int>> lineAddress_; // board, channel per row
    TLogCache cache_;
    std::string reportFileName_;
    std::string reportToShow_; // written, shown once the run's end is through
    bool activated_ = false;
    bool closing_ = false;
    bool stopped_ = true;
    int holdFinish_ = 0;
    bool writingReport_ = false; // off the window thread, which takes its events meanwhile
    bool finishPending_ = false;
    bool ignoreFinish_ = false;
    bool endHandled_ = true; // the current run's end has been announced
    int listenLevel_ = 128;  // the driver's own default
};

} // namespace zelan
