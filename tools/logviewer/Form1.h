#pragma once
// The log viewer's main window: a run's result log or the event log in one list.
#include <QMainWindow>

#include <functional>
#include <string>

#include "LogReader.h"

class QPushButton;
class QTreeView;

namespace zelan::logviewer {

class LogListModel;
class TLoginForm;

struct LogViewerSettings {
    std::string productName;   // names the users file and the event log
    std::string programDir;    // the folder of both and of "Log"
    bool branded = false;      // the branding trailer was read
    std::string brandName;     // the product name as branding gives it, for captions
    std::string folderWarning; // a registry value that names no folder here, told at start
};

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(LogViewerSettings settings, QWidget* parent = nullptr);
    ~TForm1() override;

    // Login window and the checks; false when the program is to end.
    bool startUp();
    // startUp ended for the users file cipher (no key, or a file written with another
    // pass phrase): the program ends with status 1.
    bool CipherRefused() const { return cipherRefused_; }

    // The buttons.
    void BreportClick();
    void OpenNotifyJournal();
    void LMDSpeedButton1Click();

    // Lists a result log; false (the rows as they were) when it cannot be read.
    bool showResultLog(const std::string& path);
    // Lists the event log; an unreadable log leaves the list empty.
    void showEventLog();

    // Texts of the language file (result texts and button captions).
    void ApplyLogViewerLanguage();

    std::string resultLogFolder() const;
    std::string eventLogPath() const;
    std::string usersFilePath() const;

    // Modal windows and the file choice go through here; tests answer them.
    using ExecHook = std::function<int(QDialog&)>;
    void setExecHook(ExecHook hook) { execHook_ = std::move(hook); }
    using ChooseFileHook = std::function<QString(const QString& folder)>;
    void setChooseFileHook(ChooseFileHook hook) { chooseFile_ = std::move(hook); }

    TLoginForm* loginWindow() const { return login_; }
    LogListModel* listModel() const { return model_; }
    QTreeView* listView() const { return ListView1; }
    QPushButton* reportButton() const { return Breport; }
    QPushButton* eventLogButton() const { return LMDSpeedButton1; }
    QPushButton* closeButton() const { return BitBtn1; }
    const ResultTexts& resultTexts() const { return resultTexts_; }

    // How long after showing the window a move (the window manager placing it) is
    // checked against the screen.
    static constexpr int kSettleMs = 2000;

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    bool cipherRefused_ = false;
    bool settling_ = false;
    void fitIntoScreen();
    void setColumns(const std::array<QString, 5>& captions, const std::array<int, 5>& widths);

    LogViewerSettings settings_;
    ResultTexts resultTexts_;
    TLoginForm* login_;
    LogListModel* model_;
    QTreeView* ListView1;
    QPushButton* Breport;
    QPushButton* LMDSpeedButton1;
    QPushButton* BitBtn1;
    ExecHook execHook_;
    ChooseFileHook chooseFile_;
};

} // namespace zelan::logviewer
