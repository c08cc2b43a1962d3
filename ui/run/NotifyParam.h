#pragma once
// The notification parameters window: message wave, attempts, pause, groups to
// warn and time limit of a run; saves and loads them as scheme files and puts a
// scheme on the desktop. Shown modally in continue mode (before a run: OK starts
// it) or close mode (OK only closes).
#include "run/NotifyOptions.h"
#include "settings/NotifyScheme.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace zelan {

class TJDXWavePlayer;

// What the window needs from the rest of the program; unset members do nothing.
struct TNotifyParamHost {
    std::string ProgramDirectory;
    std::string WavMessageDirectory;
    std::string GroupDirectory;
    std::string NotifySchemeDirectory;
    std::string Executable;    // for the desktop shortcut; empty: the running program
    std::string DesktopFolder; // empty: the user's desktop

    // Marks every subscriber of the group file (never unmarks) and repaints.
    std::function<void(const std::string& groupFile)> MarkGroupMembers;
    // Unmarks every subscriber (before the chosen groups are marked).
    std::function<void()> UnmarkAll;
    // Sorts the subscriber list marked first and repaints it.
    std::function<void()> SortMarkedFirst;
    std::function<void()> RepaintList;
    // The main window back to its idle mode.
    std::function<void()> SetIdleMode;
    // Titles of the subscriber list's columns.
    std::function<std::vector<std::string>()> ColumnTitles;
    // The group chooser: shows the group names, marks the members of the ticked
    // ones and returns them; nullopt when cancelled.
    std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>& names)>
        ChooseGroups;
    // The event log; unset: the program's event log.
    std::function<void(const std::string& text, int level)> WriteLog;
    // The message dialog (text, caption, buttons, kind) -> modal result.
    std::function<int(const std::string&, const std::string&, int, int)> MessageDialog;
};

class TNotifyParam : public QDialog {
    Q_OBJECT
public:
    explicit TNotifyParam(TNotifyOptions& options, QWidget* parent = nullptr);
    ~TNotifyParam() override;

    TNotifyParamHost& Host() { return host_; }

    // Continue mode (before a run): Cancel shown, OK "Продолжить", scheme name and groups cleared.
    void PrepareContinueMode();
    // Close mode (menu): Cancel hidden, OK "Закрыть".
    void PrepareCloseMode();
    bool ContinueMode() const { return continueMode_; }

    // The notification-parameters right: the message controls, attempts, pause, sort
    // field, scheme saving and group chooser usable, and the desktop shortcut button shown.
    void SetParamsChangeAllowed(bool allowed);

    // Run parameters set by OK.
    int TimeLimitMinutes() const { return timeLimitMinutes_; }
    const std::string& MessageWaveFile() const { return messageWaveFile_; }
    std::string NotifyDumpFile() const;
    QLineEdit* fneNotifyDump() const { return fneNotifyDump_; }

    // The wave file edit and the check after the file dialog.
    std::string WaveFile() const;
    void SetWaveFile(const std::string& path);
    // Checks a chosen file; false (after a warning) when it cannot be used. The
    // file stays chosen either way.
    bool ChooseWaveFile(const std::string& path);

    // Time limit: position of the up-down (0 to 300, wraps) and its caption.
    int TimeLimitPosition() const { return timeLimit_; }
    void SetTimeLimitPosition(int minutes);
    void StepTimeLimit(int direction); // +1 up, -1 down
    int TimeLimitStep() const { return timeStep_; }
    QString TimeLimitText() const;

    std::vector<std::string> Groups() const;
    void SetGroups(const std::vector<std::string>& groups);
    std::string SchemeName() const;

    // The scheme as the window shows it.
    TNotifyScheme CurrentScheme() const;
    // Saves to a file; false (after a message) when a field does not fit or the
    // file cannot be written.
    bool SaveSchemeTo(const std::string& path);
    // Loads a scheme file into the window, marks its groups' members and logs the
    // load, naming the groups that are gone; false when the file cannot be read.
    bool LoadSchemeFrom(const std::string& path);
    // A scheme's stored wave path as a file here: a path of the Windows installation,
    // or of a folder since moved, is taken as its file in the program folder or in
    // the wave folder; the stored path itself when no such file exists.
    std::string LocalWaveFile(const std::string& stored) const;
    // Puts a scheme into the controls (used by loading and by start-up); gives the
    // scheme's groups that have no file in the group folder.
    std::vector<std::string> ApplyScheme(const TNotifyScheme& scheme, const std::string& name);
    // Start-up with a scheme name from the command line: loads NotifySchemeDirectory
    // + "/" + name + ".sch" and, when its message file exists, takes the settings as
    // OK in continue mode does. True when the run may start (the caller then runs
    // its pre-check and starts it); false after the start-up's own message, or
    // silently when the file cannot be read. A scheme whose groups are all gone
    // names them and starts nothing (it would be a run with nobody in it); groups
    // gone beside others that remain are logged.
    bool StartFromScheme(const std::string& name);
    bool CreateShortcut();
    // The group chooser, then the sort.
    void ChooseGroups();

    // OK and Cancel as the buttons do them.
    void OkClick();
    void CancelClick();
    void ApplyLanguage();

    QSpinBox* CallsCount() const { return callsCount_; }
    QSpinBox* MaxTime() const { return maxTime_; }
    QComboBox* SortCombo() const { return comboBox1_; }
    QPushButton* OkButton() const { return bOk_; }
    QPushButton* CancelButton() const { return bCancel_; }
    QListWidget* GroupList() const { return listBox1_; }
    bool PlayerEnabled() const;
    bool PlayerPlaying() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void activate();
    void fillSortCombo();
    void openPlayer(const std::string& path);
    void closePlayer();
    void playerError();
    void play();
    void stop();
    void browseWave();
    void browseDump();
    void saveAsClick();
    void loadClick();
    void sortMarkedFirst();
    void updateTimeLimitCaption();
    bool waveExists() const;
    int message(const std::string& text, const std::string& caption, int kind);
    void writeLog(const std::string& text, int level);
    std::string missingGroupsText(const std::vector<std::string>& groups) const;

    TNotifyOptions& options_;
    TNotifyParamHost host_;
    bool continueMode_ = false;
    bool okPressed_ = false;
    int timeLimit_ = 0;
    int timeStep_ = 5;
    int timeLimitMinutes_ = 0;
    std::string messageWaveFile_;
    std::string playerFile_;

    QLabel* schemeCaption_;
    QLabel* schemeName_;
    QLabel* waveCaption_;
    QLineEdit* filenameEdit1_;
    QToolButton* waveBrowse_;
    QToolButton* playButton_;
    QToolButton* stopButton_;
    QLabel* callsCaption_;
    QSpinBox* callsCount_;
    QLabel* pauseCaption_;
    QSpinBox* maxTime_;
    QLabel* minutesCaption_;
    QLabel* groupsCaption_;
    QListWidget* listBox1_;
    QToolButton* speedButton1_;
    QComboBox* comboBox1_;
    QLabel* sortCaption_;
    QLabel* limitCaption_;
    QLabel* timeLimitPanel_;
    QToolButton* limitUp_;
    QToolButton* limitDown_;
    QLabel* dumpCaption_;
    QLineEdit* fneNotifyDump_;
    QToolButton* dumpBrowse_;
    QPushButton* loadButton_;
    QPushButton* saveAsButton_;
    QPushButton* shortcutButton_;
    QPushButton* bOk_;
    QPushButton* bCancel_;
    std::unique_ptr<TJDXWavePlayer> player_;
};

} // namespace zelan
