#pragma once
// The main window: the subscriber list (a model/view table), the record panel,
// the group filter, the bottom buttons and the menu. Its creation starts the line
// driver and opens the subscriber list; its closing ends the program.
#include "Paths.h"
#include "common/ProgramFolders.h"
#include "run/NotifyOptions.h"
#include "run/NotifyRun.h"
#include "subscribers/ListToolHost.h"
#include "subscribers/SubscriberModel.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QDialog;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTableView;

namespace zelan {

class TfrRecordInterface;
class TFindUser;
class TLoadAbonentsList;
class TSaveAbonentsList;
class TNotifyParam;
class TNotifyStatus;
class TAru;
class TPassword;
class THelpWindow;
class TUserList;

struct TMainWindowOptions {
    bool InitDriver = true;
    int StatePollMs = 500; // pause between programme state polls at start
    // The message dialog from the start on (the driver's start may already speak).
    std::function<int(const std::string&, const std::string&, int, int)> MessageDialog;
};

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(const TMainWindowOptions& options = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // Services replaced by tests: the message dialog, the modal parameters window
    // (true = OK), the export file dialog (empty = cancelled).
    std::function<int(const std::string&, const std::string&, int, int)> MessageDialog;
    std::function<bool()> ShowNotifyParams;
    std::function<std::string(const std::string& proposed)> AskExportFile;

    // Modes: 0 idle, 1 editing a record, 3 notification prepared or running.
    void SetMode(int mode);
    int Mode() const { return mode_; }
    // Shows exactly the commands the logged-in user may use.
    void ApplyUserRights();
    void ShowCounts();
    void BuildListColumns();
    std::vector<std::string> ColumnTitles() const;

    // Groups.
    void MarkGroupMembers(const std::string& groupFile);
    void UnmarkAll();
    std::vector<int> MarkedIds() const;
    int MarkedCount() const;
    void RefillGroupFilter();
    void SelectGroupFilter(int index);
    void LoadGroupClick();
    void SaveGroupClick();

    // List.
    void SortByColumn(int column); // a header click
    void GroupMarked();
    void MarkSelected(bool marked);
    void SelectAll();
    // The wave recorder for a message in `folder`, proposing `fileName`.
    void OpenRecorder(const std::string& folder, const std::string& fileName);
    void ArrangeColumns();
    void ColumnSized(int column);
    void RemoveDuplicates();
    std::vector<int> SelectedRows() const;

    // Records.
    void NewRecord();
    void RepeatRecord();
    void EditRecord();
    void DeleteRecord();
    void ApplyRecord();
    void CancelRecord();

    // Notification.
    void NotifyClick();
    bool PreCheck();
    bool StartNotify();
    void NotificationFinished();
    void RepeatRun();
    void DeviceError(int state);
    static std::string DeviceErrorText(int state);
    // A scheme started without the operator: the start right and lines are checked.
    bool StartSchemeRun();
    bool RunVisible() const;
    void CloseRun();

    // Export of the list into a workbook; false when nothing was written (the old
    // file then stays as it was).
    bool ExportTo(const std::string& path);
    void ExportClick();

    // The user's guide (F1): an HTML guide in the program's own help window, another
    // kind through the desktop, or a message that none is there. A guide the desktop
    // has no program for gives way to the HTML guide.
    std::string ManualFile() const;
    void ShowManual();
    // Whether the desktop names a program for the file's type (xdg-mime).
    static bool DesktopOpens(const std::string& file);
    THelpWindow* HelpWindow() const { return help_; }
    std::function<bool(const std::string& file)> OpenDocument; // tests replace the desktop
    // Where the installation keeps the guide when the program folder has none.
    std::string InstalledGuideFolder = paths::executableDir();

    // Import, the reports viewer and printing the list.
    void ImportClick();
    void ReportClick();
    void PrintClick();
    // The reports viewer on a file; printOnly: the print command's form.
    void ShowReport(const std::string& file, bool printOnly);
    // Replaced by tests: the report open dialog (empty = cancelled), the viewer.
    std::function<std::string(const std::string& folder)> AskReportFile;
    std::function<void(const std::string& file, bool printOnly)> ReportViewer;
    std::function<void(QDialog& importWindow)> RunImport;

    // List tools, advanced settings and the developer report.
    TListToolHost ListToolHost();
    void RestructureClick();
    void FindClick();
    void ReplaceNumbersClick();
    void DeleteMessageClick();
    void AdvancedClick();
    void DevReportClick();
    TFindUser* FindUser() const { return find_; }
    // The advanced settings changed the lines: the run takes them from the line objects.
    void LineSettingsChanged();

    // Closing without the questions (the driver never ran).
    void ForceClose();

    TUserList* UserList() const { return userList_.get(); }
    TNotifyRun* Run() const { return run_.get(); }
    TNotifyOptions& NotifyOptions() { return options_; }
    TSubscriberModel* Model() const { return model_; }
    int LineCount() const { return static_cast<int>(lines_.size()); }
    const std::vector<TRunLineSetup>& Lines() const { return lines_; }
    int ProgrammState() const { return programmState_; }
    TLoadAbonentsList* LoadAbonentsList() const { return loadList_; }
    TSaveAbonentsList* SaveAbonentsList() const { return saveList_; }
    TNotifyParam* NotifyParam() const { return notifyParam_; }
    TPassword* LoginDialog() const { return login_; }
    TNotifyStatus* NotifyStatus() const { return status_; }
    TAru* Aru() const { return aru_; }
    const std::string& SortText() const { return sortText_; }

    // Controls, named after the operator's help.
    QTableView* ListView;
    TfrRecordInterface* Record;
    QComboBox* GroupFilter;
    QLabel* LabelAll;
    QLabel* LabelSelected;
    QLabel* LabelSort;
    QPushButton* bNotify;
    QPushButton* bNew;
    QPushButton* bRepeat;
    QPushButton* bEdit;
    QPushButton* bDelete;
    QPushButton* bApply;
    QPushButton* bCancel;
    QPushButton* bLoadGroup;
    QPushButton* bSaveGroup;
    QPushButton* bGroupMarked;
    QPushButton* bFind;
    QPushButton* bReport;
    QSplitter* Splitter;

    QMenu *mBase, *mRecord, *mUser, *mService, *mMessages, *mParams, *mHelp, *mPopup;
    QAction *aRestruct, *aImport, *aExport, *aPrint, *aClose;
    QAction *aAdd, *aDuplicate, *aEdit, *aDelete, *aSelectAllRecords;
    QAction *aUserProp, *aReplaceNumbers, *aRemoveDuplicates, *aArrange, *aFind;
    QAction *aSoundMessage, *aConfirmMessage, *aSynth, *aDeleteMessage;
    QAction *aNotifyParams, *aAdvanced, *aDeviceInfo;
    QAction *aManual, *aDevReport, *aAbout;
    QAction *aMark, *aUnmark, *aSelectAll;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string manualFile(std::initializer_list<const char*> extensions) const;
    void showGuide(const std::string& file); // in the program's own help window
    void showRecordNotSaved();
    // The marks changed in place: the rows are redrawn and the chosen count follows.
    void marksChanged();
    void buildUi();
    void buildMenus();
    void applyLanguage();
    void readSettings();
    void initDriver();
    // The list's font; its rows as tall as a marked (bold, italic) row needs.
    void applyListFont(const QFont& font);
    void currentRowChanged();
    void headerClicked(int section);
    void refreshList();
    // Per column, how wide its cells are in a marked row's font (a first start's widths).
    std::vector<int> widestCells(int columns) const;
    void enableLaterCommands();
    int message(const std::string& text, const std::string& caption, int buttons, int kind);
    std::string groupFilterFile(int index) const;
    TRunParams runParams() const;
    TStartResult startRun(const TRunParams& params);
    void saveOnClose();
    static std::string ColWidthsSection();

    TMainWindowOptions opt_;
    TNotifyOptions options_;
    std::unique_ptr<TUserList> userList_;
    std::unique_ptr<TNotifyRun> run_;
    TSubscriberModel* model_;
    TLoadAbonentsList* loadList_ = nullptr;
    TSaveAbonentsList* saveList_ = nullptr;
    TNotifyParam* notifyParam_ = nullptr;
    TPassword* login_ = nullptr;
    TNotifyStatus* status_ = nullptr;
    THelpWindow* help_ = nullptr; // made at the first F1
    TAru* aru_ = nullptr;
    TFindUser* find_ = nullptr;
    std::vector<TRunLineSetup> lines_;
    std::vector<int> arrows_; // per column: 0 none/down, 1 up
    std::string sortText_;
    int mode_ = 0;
    int programmState_ = 0;
    int filterIndex_ = 0;
    bool driverInited_ = false;
    bool notifyAvailable_ = true;
    bool forceClose_ = false;
    bool filling_ = false;
    int editRow_ = -1;
};

// The program's main window once created.
TForm1* Form1();

} // namespace zelan
