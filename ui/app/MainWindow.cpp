/*
 * The program's main window: a subscriber table with a record panel beside it, rows of buttons,
 * menus and a context menu, all built first without text and then labelled by applyLanguage. The
 * constructor reads settings, starts the line driver and lines, and loads the subscriber table. It
 * then creates the notification run, the status window, the parameters dialog and the group
 * dialogs, and hands each one callbacks into this window. SetMode switches the controls between
 * idle (0), record editing (1) and mode 3, and ApplyUserRights hides the commands the logged-in
 * user lacks. Closing asks the operator, stops a run, and saves geometry, splitter, titles and
 * column widths.
 */
#include "MainWindow.h"

#include "Cp1251.h"
#include "LoginDialog.h"
#include "Paths.h"
#include "UserProp.h"
#include "common/FormGeometry.h"
#include "common/Mnemonics.h"
#include "common/Progress.h"
#include "common/RPDialog.h"
#include "logs/EventLog.h"
#include "messages/TextEditor.h"
#include "messages/WaveRecorder.h"
#include "report/NotifyLogReport.h"
#include "report/Workbook.h"
#include "run/BoardInfo.h"
#include "run/InputGain.h"
#include "run/NotifyParam.h"
#include "run/NotifyStatus.h"
#include "run/ZELLines.h"
#include "settings/Settings.h"
#include "settings/SettingsFont.h"
#include "subscribers/ColumnList.h"
#include "subscribers/ConfirmMethodManager.h"
#include "subscribers/GroupMarks.h"
#include "subscribers/GroupWindows.h"
#include "subscribers/RecordInterface.h"
#include "subscribers/UserGroup.h"
#include "subscribers/UserList.h"
#include "support/About.h"
#include "support/HelpWindow.h"
#include "texts/Branding.h"
#include "texts/LanguageTexts.h"
#include "users/CurrentUser.h"
#include "zelan.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace zelan {

namespace {

// The window that Form1() returns. The constructor sets it, and the destructor clears it only
// while it still points at that window.
TForm1* g_form = nullptr;
// The language file has no key for this text.
constexpr const char* kCannotOpen = "не удалось открыть";

// Converts with QString::fromStdString, which reads the bytes as UTF-8.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Used both as the list view's object name and inside the column-width section name, so the two
// stay in step.
constexpr const char* kListViewName = "ListView";
constexpr int kMinColumnWidth = 10;
constexpr int kDefaultPanelWidth = 320;

} // namespace

// Builds "Form1_ListView_ColWidths", the section that saveOnClose writes the list's column widths
// under.
std::string TForm1::ColWidthsSection() {
    return std::string("Form1") + "_" + kListViewName + "_ColWidths";
}

// Returns null before the main window is constructed and after it is destroyed.
TForm1* Form1() {
    return g_form;
}

// The order of steps matters. model_ must exist before buildUi, because ListView->setModel takes
// it. buildUi must run before buildMenus, which connects bFind. readSettings needs the Splitter
// and Record that buildUi makes.
TForm1::TForm1(const TMainWindowOptions& options, QWidget* parent)
    : QMainWindow(parent), opt_(options) {
    setObjectName("Form1");
    g_form = this;
    MessageDialog = opt_.MessageDialog;
    model_ = new TSubscriberModel(this);
    buildUi();
    buildMenus();

    // 1. Caption and geometry.
    if (branding().SkinLoaded)
        setWindowTitle(q(branding().StrResources.ProductName));
    else
        setWindowTitle(q(kDefaultProductName));
    // A default size of 1000 by 700, which the stored geometry loaded next can replace.
    resize(1000, 700);
    LoadFormGeometry(this, MainSettings().FileName(), kFormSizesSection, GF_SIZE | GF_POSITION);

    // 2. Settings.
    readSettings();

    // 3. The group folder refills the filter box whenever it changes.
    connect(&UserGroup(), &TUserGroup::changed, this, &TForm1::RefillGroupFilter);
    // The filter box is also filled directly, so it has its entries whether or not Refresh emits
    // changed.
    UserGroup().Refresh();
    RefillGroupFilter();
    // Relative paths used later resolve against the executable's folder.
    QDir::setCurrent(q(paths::executableDir()));

    // 4 and 5. Line driver and lines.
    ZELLines().Create(TProgrammState{});
    // The lines are first made from an empty program state. initDriver makes them again from the
    // driver's real state. Without the driver, lines_ stays empty and the gain window gets no line
    // addresses.
    if (opt_.InitDriver)
        initDriver();

    // 6. Confirmation methods, list colours and font.
    // A pattern that never matches, one that ran past the step limit and an entry
    // refused from the settings: the log says so (from the worker too; it is safe).
    ConfirmMethodManager().OnBadPattern = [](const std::string& pattern,
                                             const std::string& reason) {
        // Composed as "<error text>: <phone-mask text> "<pattern>" - <reason>" and logged at error
        // level.
        WriteLog(texts().zelan.textError + ": " + texts().advancedParam.textConfirmByPhoneMask +
                     " \"" + pattern + "\" - " + reason,
                 kLogLevelError);
    };
    // Loaded only after OnBadPattern is set, so bad patterns found while loading already reach the
    // log.
    ConfirmMethodManager().LoadFromSettings(MainSettings());
    model_->SetColors(ReadListColors(MainSettings()));
    {
        TSettingsFont font;
        font.Take(ListView->font());
        // The view's current font is the default. A stored font object, when it loads, is applied
        // over it. Either way applyListFont also sets the row height.
        applyListFont(MainSettings().LoadSettingsObject(SID_MAIN_LISTVIEW_FONT, font)
                          ? font.Apply(ListView->font())
                          : ListView->font());
    }
    {
        QPalette pal = ListView->palette();
        // Runs after SetColors, so the list's empty area takes the loaded colour at index 3, not a
        // default.
        pal.setColor(QPalette::Base, model_->Colors()[3].Background);
        ListView->setPalette(pal);
    }
    // The record panel's line list is sized from the line count before it is filled.
    Record->SetLineCount(LineCount());
    Record->FillLineList();
    Record->FillConfirmationList();

    // 7. The subscriber list.
    userList_ = std::make_unique<TUserList>(paths::join(ProgramDirectory(), "Users.dbf"));
    // A damaged table: the operator hears what is wrong and decides whether it may be
    // written (its copy is kept either way).
    if (const std::string damage = userList_->DamageText(); !damage.empty()) {
        // The damage is logged before the operator is asked. When the operator answers Yes and
        // AcceptDamagedTable fails, the error text comes from whatever errno that call left.
        WriteLog(damage, kLogLevelError);
        if (message(damage + "\nРазрешить изменение таблицы?", texts().zelan.textWarning + "!",
                    RPD_YES | RPD_NO, RPD_WARNING) == mrYes &&
            !userList_->AcceptDamagedTable())
            message("Не удалось записать заголовок таблицы абонентов: " +
                        std::generic_category().message(errno) + ".",
                    texts().zelan.textError + "!", RPD_OK, RPD_ERROR);
    }
    // The run keeps the list by reference, so the destructor resets run_ before userList_.
    run_ = std::make_unique<TNotifyRun>(*userList_);
    run_->UseLineObjects(ZELLines());
    connect(run_.get(), &TNotifyRun::notificationFinished, this, &TForm1::NotificationFinished);
    connect(run_.get(), &TNotifyRun::deviceError, this, &TForm1::DeviceError);
    // Any change to a subscriber during a run repaints every row.
    connect(run_.get(), &TNotifyRun::subscriberChanged, this, [this] { model_->RefreshAll(); });
    model_->SetList(userList_.get());
    // options_ was filled by readSettings, so the stored maximum number of attempts reaches the
    // model.
    model_->SetMaxAttempts(options_.MaxAttempts);
    BuildListColumns();
    ShowCounts();

    // The windows the start-up creates with the main window.
    login_ = new TPassword(this);
    // The save and load dialogs share one host setup through their common base class.
    saveList_ = new TSaveAbonentsList(this);
    loadList_ = new TLoadAbonentsList(this);
    for (TGroupWindowBase* w :
         {static_cast<TGroupWindowBase*>(saveList_), static_cast<TGroupWindowBase*>(loadList_)}) {
        TGroupHost& h = w->Host();
        h.MessageDialog = [this](const std::string& t, const std::string& c, int b, int k) {
            return message(t, c, b, k);
        };
        h.UnmarkAll = [this] { UnmarkAll(); };
        h.MarkGroupMembers = [this](const std::string& f) { MarkGroupMembers(f); };
        h.LoadGroups = [this](const std::vector<std::string>& names) {
            LoadGroupMarks(*userList_, UserGroup(), names, true,
                           [](const std::string& text) { WriteLog(text, kLogLevelNotify); });
            marksChanged();
        };
        h.MarkedIds = [this] { return MarkedIds(); };
        h.RebuildGroupFilter = [this] {
            // The remembered filter index is set to -1 so that it no longer matches entry 0 when
            // SelectGroupFilter(0) runs.
            filterIndex_ = -1;
            RefillGroupFilter();
            SelectGroupFilter(0);
        };
        h.RenameFilterEntry = [this](const std::string& from, const std::string& to) {
            // i > 0 leaves the first entry alone, and also a name not found (-1).
            const int i = GroupFilter->findText(q(from));
            if (i > 0)
                GroupFilter->setItemText(i, q(to));
        };
        h.AddFilterEntry = [this](const std::string& name) {
            // The name is added only when it is absent, so repeated calls make no duplicate
            // entries.
            if (GroupFilter->findText(q(name)) < 0)
                GroupFilter->addItem(q(name));
        };
        // The right is read at each call, so it follows a login under another name.
        h.GroupsChangeRight = [] { return CurrentUser().GroupsChange != 0; };
    }
    notifyParam_ = new TNotifyParam(options_, this);
    {
        TNotifyParamHost& h = notifyParam_->Host();
        h.ProgramDirectory = ProgramDirectory();
        h.WavMessageDirectory = ProgramFolders().WavMessageDirectory;
        h.GroupDirectory = ProgramFolders().GroupDirectory;
        h.NotifySchemeDirectory = ProgramFolders().NotifySchemeDirectory;
        h.MarkGroupMembers = [this](const std::string& f) { MarkGroupMembers(f); };
        h.UnmarkAll = [this] { UnmarkAll(); };
        h.SortMarkedFirst = [this] { GroupMarked(); };
        h.RepaintList = [this] { model_->RefreshAll(); };
        h.SetIdleMode = [this] { SetMode(0); };
        h.ColumnTitles = [this] { return ColumnTitles(); };
        // The load dialog is reused as a picker. On cancel it returns nullopt; otherwise it
        // returns the names the operator ticked.
        h.ChooseGroups =
            [this](
                const std::vector<std::string>& names) -> std::optional<std::vector<std::string>> {
            loadList_->FillGroups(names);
            if (loadList_->exec() != QDialog::Accepted)
                return std::nullopt;
            return loadList_->Ticked();
        };
        h.WriteLog = [](const std::string& text, int level) { WriteLog(text, level); };
        h.MessageDialog = [this](const std::string& t, const std::string& c, int b, int k) {
            return message(t, c, b, k);
        };
    }
    // The status window holds the run and the list by reference. That is why the destructor
    // deletes it before either one.
    status_ = new TNotifyStatus(*run_, *userList_, this);
    status_->Dialog = [this](const std::string& t, const std::string& c, int b, int k) {
        return message(t, c, b, k);
    };
    status_->ProgramDirectory = ProgramDirectory();
    status_->ReportsDirectory = ProgramFolders().ReportsDirectory;
    status_->ShowReport = [this](const std::string& report) { ShowReport(report, false); };
    aru_ = new TAru(this);
    {
        std::vector<std::pair<int, int>> addresses;
        // lines_ is filled only by initDriver, so with the driver off the gain window gets an
        // empty address list.
        for (const auto& l : lines_)
            addresses.emplace_back(l.Board, l.Channel);
        aru_->SetLines(std::move(addresses));
        aru_->SetSettings(&MainSettings());
        aru_->LoadLevels(MainSettings());
    }
    status_->SetAru(aru_);
    // When a run stops, the window goes back to idle, the filter is enabled again and the list is
    // repainted.
    connect(status_, &TNotifyStatus::stopped, this, [this] {
        SetMode(0);
        GroupFilter->setEnabled(true);
        model_->RefreshAll();
    });
    connect(status_, &TNotifyStatus::repeatRequested, this, &TForm1::RepeatRun);
    connect(status_, &TNotifyStatus::resultsReset, this, [this] { model_->RefreshAll(); });
    // Queued, so the close happens after the status window's signal handler has returned.
    connect(status_, &TNotifyStatus::closeProgram, this, &TForm1::ForceClose, Qt::QueuedConnection);
    // SetMode(0) sets the two-line notify text. applyLanguage then labels the rest.
    SetMode(0);
    applyLanguage();
}

// Teardown order: stop a live run, then status window, run, model link, list, and driver last.
TForm1::~TForm1() {
    // A running notification first gives its lines back and then stops.
    if (run_ && run_->IsRunning()) {
        run_->ReleaseLines();
        run_->StopNotify();
    }
    // The status window holds the run and the list: it goes first.
    delete status_;
    status_ = nullptr;
    run_.reset();
    // The view may still lay itself out after this; it must not reach the list.
    model_->SetList(nullptr);
    userList_.reset();
    // driverInited_ is set before InitDll is checked, so the driver is shut down even when its
    // start failed.
    if (driverInited_)
        ShutdownDll();
    // The global is cleared only if no later window has replaced it.
    if (g_form == this)
        g_form = nullptr;
}

// ---------------------------------------------------------------- building

void TForm1::buildUi() {
    auto* central = new QWidget(this);
    auto* lay = new QVBoxLayout(central);
    lay->setContentsMargins(4, 4, 4, 4);

    auto* top = new QHBoxLayout;
    LabelAll = new QLabel(central);
    LabelSelected = new QLabel(central);
    LabelSort = new QLabel(central);
    GroupFilter = new QComboBox(central);
    GroupFilter->setObjectName("GroupFilter");
    GroupFilter->setMinimumWidth(200);
    top->addWidget(LabelAll);
    top->addSpacing(20);
    top->addWidget(LabelSelected);
    top->addSpacing(20);
    top->addWidget(LabelSort);
    top->addStretch();
    top->addWidget(GroupFilter);
    lay->addLayout(top);

    // The list is on the left and the record panel on the right. Stretch factor 1 gives the list
    // any added width.
    Splitter = new QSplitter(Qt::Horizontal, central);
    ListView = new QTableView(Splitter);
    ListView->setObjectName(kListViewName);
    ListView->setModel(model_);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The arrows move in the list; Tab goes on to the record and the buttons below.
    ListView->setTabKeyNavigation(false);
    ListView->setWordWrap(false);
    ListView->setShowGrid(false);
    ListView->verticalHeader()->hide();
    ListView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ListView->horizontalHeader()->setSectionsClickable(true);
    ListView->horizontalHeader()->setMinimumSectionSize(kMinColumnWidth);
    ListView->horizontalHeader()->setHighlightSections(false);
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key and other events of the list pass through this window's eventFilter first.
    ListView->installEventFilter(this);
    connect(ListView->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TForm1::headerClicked);
    // The resize is handled queued, so ColumnSized runs after the header has finished its own
    // resize.
    connect(ListView->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int) {
                QMetaObject::invokeMethod(
                    this, [this, section] { ColumnSized(section); }, Qt::QueuedConnection);
            });
    // A selection change updates both the record panel and the selected count.
    connect(ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        currentRowChanged();
        ShowCounts();
    });
    // Keys with Ctrl move the current row without selecting it: the record panel
    // follows the current row however it moves.
    connect(ListView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { currentRowChanged(); });
    // A double click opens a record for editing only for a user with BaseChange and only in idle
    // mode.
    connect(ListView, &QTableView::doubleClicked, this, [this] {
        if (CurrentUser().BaseChange && mode_ == 0)
            EditRecord();
    });
    connect(ListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { mPopup->popup(ListView->viewport()->mapToGlobal(p)); });
    // Marking or unmarking a row updates the counts at the top.
    connect(model_, &TSubscriberModel::markChanged, this, &TForm1::ShowCounts);

    auto* panel = new QWidget(Splitter);
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(0, 0, 0, 0);
    Record = new TfrRecordInterface(panel);
    pl->addWidget(Record, 1);
    auto* rb = new QHBoxLayout;
    bNew = new QPushButton(panel);
    bRepeat = new QPushButton(panel);
    bEdit = new QPushButton(panel);
    bDelete = new QPushButton(panel);
    for (auto* b : {bNew, bRepeat, bEdit, bDelete})
        rb->addWidget(b);
    pl->addLayout(rb);
    auto* ab = new QHBoxLayout;
    bApply = new QPushButton(panel);
    bCancel = new QPushButton(panel);
    ab->addStretch();
    ab->addWidget(bApply);
    ab->addWidget(bCancel);
    pl->addLayout(ab);
    Splitter->addWidget(ListView);
    Splitter->addWidget(panel);
    Splitter->setStretchFactor(0, 1);
    lay->addWidget(Splitter, 1);

    auto* bottom = new QHBoxLayout;
    bNotify = new QPushButton(central);
    bNotify->setObjectName("bNotify");
    // The extra height fits the two-line caption that SetMode gives the button.
    bNotify->setMinimumHeight(48);
    bLoadGroup = new QPushButton(central);
    bSaveGroup = new QPushButton(central);
    bGroupMarked = new QPushButton(central);
    bFind = new QPushButton(central);
    bReport = new QPushButton(central);
    bottom->addWidget(bNotify);
    for (auto* b : {bLoadGroup, bSaveGroup, bGroupMarked, bFind, bReport})
        bottom->addWidget(b);
    bottom->addStretch();
    lay->addLayout(bottom);
    setCentralWidget(central);

    connect(bNew, &QPushButton::clicked, this, &TForm1::NewRecord);
    connect(bRepeat, &QPushButton::clicked, this, &TForm1::RepeatRecord);
    connect(bEdit, &QPushButton::clicked, this, &TForm1::EditRecord);
    connect(bDelete, &QPushButton::clicked, this, &TForm1::DeleteRecord);
    connect(bApply, &QPushButton::clicked, this, &TForm1::ApplyRecord);
    connect(bCancel, &QPushButton::clicked, this, &TForm1::CancelRecord);
    // Esc in the record being edited cancels the edit, as the Cancel button does.
    auto* cancelKey = new QShortcut(QKeySequence(Qt::Key_Escape), Record);
    // Esc works anywhere inside the record panel, not only in the widget that has focus.
    cancelKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(cancelKey, &QShortcut::activated, this, [this] {
        if (bCancel->isEnabled())
            bCancel->click();
    });
    connect(bNotify, &QPushButton::clicked, this, &TForm1::NotifyClick);
    connect(bLoadGroup, &QPushButton::clicked, this, &TForm1::LoadGroupClick);
    connect(bReport, &QPushButton::clicked, this, &TForm1::ReportClick);
    connect(bSaveGroup, &QPushButton::clicked, this, &TForm1::SaveGroupClick);
    connect(bGroupMarked, &QPushButton::clicked, this, &TForm1::GroupMarked);
    // Outside editing mode the record panel cannot turn Apply on.
    connect(Record, &TfrRecordInterface::applyEnabled, this, [this](bool on) {
        if (mode_ == 1)
            bApply->setEnabled(on);
    });
    // Enter applies only while a record is edited and Apply is both enabled and visible.
    // Visibility depends on the BaseChange right.
    connect(Record, &TfrRecordInterface::enterPressed, this, [this] {
        if (mode_ == 1 && bApply->isEnabled() && bApply->isVisible())
            bApply->click();
    });
    // While filling_ is set, a refill changes the index without selecting a group.
    connect(GroupFilter, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!filling_)
            SelectGroupFilter(i);
    });
}

void TForm1::buildMenus() {
    auto* bar = menuBar();
    // Each action starts without text, which applyLanguage sets. The object name gives each action
    // a stable name.
    auto act = [this](QMenu* m, const char* name, auto slot) {
        QAction* a = m->addAction(QString());
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    mBase = bar->addMenu(QString());
    aRestruct = act(mBase, "aRestruct", [this] { RestructureClick(); });
    aImport = act(mBase, "aImport", [this] { ImportClick(); });
    aExport = act(mBase, "aExport", [this] { ExportClick(); });
    aPrint = act(mBase, "aPrint", [this] { PrintClick(); });
    mBase->addSeparator();
    aClose = act(mBase, "aClose", [this] { close(); });

    mRecord = bar->addMenu(QString());
    // The keys reach the commands only while their menu could (not while a record
    // is being edited).
    auto recordCommand = [this](auto command) {
        // The member command is wrapped so the check runs at trigger time. SetMode(1) disables
        // mRecord, so Insert, F2 and Delete do nothing while a record is edited.
        return [this, command] {
            if (mRecord->menuAction()->isEnabled())
                (this->*command)();
        };
    };
    aAdd = act(mRecord, "aAdd", recordCommand(&TForm1::NewRecord));
    aAdd->setShortcut(Qt::Key_Insert);
    aDuplicate = act(mRecord, "aDuplicate", [this] { RepeatRecord(); });
    aEdit = act(mRecord, "aEdit", recordCommand(&TForm1::EditRecord));
    aEdit->setShortcut(Qt::Key_F2);
    aDelete = act(mRecord, "aDelete", recordCommand(&TForm1::DeleteRecord));
    aDelete->setShortcut(QKeySequence::Delete);
    mRecord->addSeparator();
    aSelectAllRecords = act(mRecord, "aSelectAllRecords", [this] { SelectAll(); });
    aSelectAllRecords->setShortcut(QKeySequence::SelectAll);
    aFind = act(mRecord, "aFind", [this] { FindClick(); });

    mUser = bar->addMenu(QString());
    // A new properties dialog is built each time. It gets the login dialog and the callback that
    // reapplies rights after a new login.
    aUserProp = act(mUser, "aUserProp", [this] {
        TUserProp prop(
            *login_, [this] { ApplyUserRights(); }, this);
        ShowUser(prop, CurrentUser());
        prop.exec();
    });

    mService = bar->addMenu(QString());
    aReplaceNumbers = act(mService, "aReplaceNumbers", [this] { ReplaceNumbersClick(); });
    aRemoveDuplicates = act(mService, "aRemoveDuplicates", [this] { RemoveDuplicates(); });
    aArrange = act(mService, "aArrange", [this] { ArrangeColumns(); });

    mMessages = bar->addMenu(QString());
    aSoundMessage = act(mMessages, "aSoundMessage",
                        [this] { OpenRecorder(ProgramFolders().WavMessageDirectory, ""); });
    aConfirmMessage = act(mMessages, "aConfirmMessage",
                          [this] { OpenRecorder(ProgramDirectory(), "confirm.dat"); });
    aSynth = act(mMessages, "aSynth", [this] {
        // Made anew each time; not shown when its speech object could not start.
        TTextEditor editor({ProgramFolders().TxtMessageDirectory,
                            ProgramFolders().WavMessageDirectory, MainSettings().FileName(),
                            [this](const std::string& t, const std::string& c, int b, int k) {
                                return message(t, c, b, k);
                            }},
                           this);
        // Tag -1 is how the editor reports that its speech object could not start.
        if (editor.Tag() != -1)
            editor.exec();
    });
    aDeleteMessage = act(mMessages, "aDeleteMessage", [this] { DeleteMessageClick(); });

    mParams = bar->addMenu(QString());
    aNotifyParams = act(mParams, "aNotifyParams", [this] {
        // The dialog is prepared for its close mode before each modal showing.
        notifyParam_->PrepareCloseMode();
        notifyParam_->exec();
    });
    aAdvanced = act(mParams, "aAdvanced", [this] { AdvancedClick(); });
    aDeviceInfo = act(mParams, "aDeviceInfo", [this] {
        THardvareInfo info(this);
        info.exec();
    });

    mHelp = bar->addMenu(QString());
    aManual = act(mHelp, "aManual", [this] { ShowManual(); });
    aManual->setShortcut(Qt::Key_F1);
    aDevReport = act(mHelp, "aDevReport", [this] { DevReportClick(); });
    aAbout = act(mHelp, "aAbout", [this] {
        TAboutBox box(this);
        box.exec();
    });

    mPopup = new QMenu(this);
    aMark = act(mPopup, "aMark", [this] { MarkSelected(true); });
    aUnmark = act(mPopup, "aUnmark", [this] { MarkSelected(false); });
    aSelectAll = act(mPopup, "aSelectAll", [this] { SelectAll(); });
    // The find button and the menu command share one action, so both run FindClick.
    connect(bFind, &QPushButton::clicked, aFind, &QAction::trigger);

    // F10 and Alt alone reach the menu bar, as on the operator's other desktops.
    ReachMenuBarByKeyboard(this);
}

// Fills every menu, action and button text from the current language.
void TForm1::applyLanguage() {
    const auto& t = texts();
    const auto& m = t.main;
    mBase->setTitle(q(m.textBase));
    aRestruct->setText(q(m.textBaseChangeStruct + "..."));
    aImport->setText(q(m.textImportRecords + "..."));
    aExport->setText(q(m.textExportRecords + "..."));
    aPrint->setText(q(m.textPrint + "..."));
    aClose->setText(q(t.zelan.textCloseProgram + "..."));
    mRecord->setTitle(q(m.textRecord));
    aAdd->setText(q(m.textAddRecord));
    aDuplicate->setText(q(m.textDuplicateRecord));
    aEdit->setText(q(m.textChangeRecord));
    aDelete->setText(q(m.textDeleteRecord));
    aSelectAllRecords->setText(q(m.textSelectAllRecords));
    aFind->setText(q(m.textFindRecord));
    mUser->setTitle(q(m.textUser));
    aUserProp->setText(q(m.textUser + "..."));
    mService->setTitle(q(m.textService));
    aReplaceNumbers->setText(q(m.textReplaceNumbers + "..."));
    aRemoveDuplicates->setText(q(m.textDeleteDuplicates));
    aArrange->setText(q(m.textArrangeFields));
    mMessages->setTitle(q(m.textMessages));
    aSoundMessage->setText(q(m.textSoundMessageAlarm));
    aConfirmMessage->setText(q(m.textConfirmMessage));
    aSynth->setText(q(m.textSyntezFromText));
    aDeleteMessage->setText(q(m.textDeleteMessage));
    mParams->setTitle(q(m.textOptions));
    aNotifyParams->setText(q(m.textAlarmOptions + "..."));
    aAdvanced->setText(q(m.textAdvancedParam + "..."));
    aDeviceInfo->setText(q(m.textDeviceInfo + "..."));
    mHelp->setTitle(q(m.textHelp));
    aManual->setText(q(m.textUserManual));
    aDevReport->setText(q(m.textMakeDevelopersReport));
    aAbout->setText(q(m.textAbout + "..."));
    aMark->setText(q(m.textMarkToAlarm));
    aUnmark->setText(q(m.textUnmark));
    aSelectAll->setText(q(m.textSelectAll));
    bNew->setText(q(m.textNewRecord));
    bRepeat->setText(q(m.textRepeatRecord));
    bEdit->setText(q(m.textChangeRecord));
    bDelete->setText(q(m.textDeleteRecord));
    bApply->setText(q(m.textApply));
    bCancel->setText(q(m.textCancelia));
    bLoadGroup->setText(q(m.textLoadGroup));
    bSaveGroup->setText(q(m.textSaveGroup));
    bGroupMarked->setText(q(m.textGroupSelected));
    bFind->setText(q(m.textFindRecord));
    bReport->setText(q(m.textAlarmResult));
    // Mnemonics are assigned after the texts are set, because they are worked out from those
    // texts.
    SetMenuMnemonics(menuBar());
    SetMenuMnemonics(mPopup);
}

// Reads the notify options and the stored widths of the record panel and the field labels.
void TForm1::readSettings() {
    const TSettings& s = MainSettings();
    options_ = ReadNotifyOptions(s);
    const int panel = BoundedStoredSize(s.ReadValue(SID_USER_PANEL_SPLIT, kDefaultPanelWidth));
    // The panel keeps its stored width and the list takes the rest. For example, width 1000 and
    // panel 320 give 680 and 320. Floors of 100 and 50 keep both visible in a narrow window.
    Splitter->setSizes({std::max(100, width() - panel), std::max(50, panel)});
    Record->SetLabelWidth(
        BoundedStoredSize(s.ReadValue(SID_PANEL_FIELDLABELS_WIDTH, Record->LabelWidth())));
}

// Starts the driver, waits for it to initialise, reports a bad state, and then sets up each line
// from the settings.
void TForm1::initDriver() {
    const auto& t = texts().zelan;
    driverInited_ = true;
    if (InitDll(ProgramDirectory().c_str()) != 0) {
        message(t.textManagingProcessError + "!", t.textError, RPD_OK, RPD_ERROR);
        // After a failed start the code goes on and reads the driver state anyway.
        SetMode(0);
    }
    TProgrammState ps{};
    GetProgrammState(&ps);
    // Polls up to 21 more times while the driver reports initialising. With StatePollMs at 500,
    // that is at most 10.5 seconds of waiting on the GUI thread.
    for (int i = 0; i < 21 && ps.State == ZELAN_PS_INITIALISING; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(opt_.StatePollMs));
        GetProgrammState(&ps);
    }
    programmState_ = ps.State;
    // Any state other than initialised removes notification: the button and the device-info
    // command are hidden, and the operator gets a message chosen by the state code.
    if (ps.State != ZELAN_PS_INITIALISED) {
        notifyAvailable_ = false;
        bNotify->hide();
        aDeviceInfo->setVisible(false);
        const std::string second = t.textCannotContinueWorkWithDevice;
        std::string text;
        switch (ps.State) {
        case 1:
            text = t.textDeviceInInitialization + "!\n" + second + "!";
            break;
        case 3:
            text = "START State.\n" + second + "!";
            break;
        case 4:
            text = "RUN State. \n" + second + "!";
            break;
        case 5:
            text = "SHUTDOWN State. \n" + second + "!";
            break;
        case 6:
            text = t.textInitializationError + "! \n" + second + "!";
            break;
        default:
            text = t.textUnknownInitializationError + " ZELAN. \n" + second + "!";
            break;
        }
        message(text, t.textError, RPD_OK, RPD_ERROR);
    }
    if (options_.LogSystem)
        logEnable(paths::join(ProgramDirectory(), DllLogFileName()).c_str(), -1);

    const TSettings& s = MainSettings();
    // Replaces the lines made from the empty state in the constructor. The lines are now built
    // from the driver's real state.
    ZELLines().Create(ps);
    for (int i = 0; i < ZELLines().GetCount(); ++i) {
        TZELANLine* line = ZELLines().GetItem(i);
        // Each line reads its own settings by its index. It then sends its DTMF level and line
        // type to the driver and adds a setup entry to lines_.
        line->LoadSettings(s, i);
        const TLineSettings st = line->Settings();
        SetDtmfLevel(line->Board, line->Channel, st.DtmfLevel);
        setLineType(line->Board, line->Channel, st.LineType);
        TRunLineSetup setup;
        setup.Board = line->Board;
        setup.Channel = line->Channel;
        setup.Enabled = st.Enabled == 1;
        setup.DialMode = st.DialMode;
        setup.TimeParams = st.TimeParams;
        lines_.push_back(setup);
    }
    AdvancedDtmfConfirmOn(s.ReadValue(SID_DETECT_DTMF_AFTER_CONFIRMATION, false) ? 1 : 0);
    dumpEnable(s.ReadValue(SID_DEBUG_DUMP, false) ? 1 : 0);
    // Re-applies the current mode, so enableLaterCommands now sees notifyAvailable_.
    SetMode(mode_);
}

// Sets the list font and sizes rows for the taller of the plain font and the bold italic font used
// for marked rows.
void TForm1::applyListFont(const QFont& font) {
    ListView->setFont(font);
    model_->SetBaseFont(font);
    QFont marked = font;
    marked.setBold(true);
    marked.setItalic(true);
    const int height = std::max(QFontMetrics(font).height(), QFontMetrics(marked).height());
    // Six pixels of spacing are added. For example, heights of 16 and 17 give rows 23 pixels high.
    ListView->verticalHeader()->setDefaultSectionSize(height + 6);
}

// An injected MessageDialog takes precedence over the standard dialog and returns its own button
// code.
int TForm1::message(const std::string& text, const std::string& caption, int buttons, int kind) {
    if (MessageDialog)
        return MessageDialog(text, caption, buttons, kind);
    return ShowDialog(text, caption, static_cast<TRPDialogButtons>(buttons), kind);
}

// ---------------------------------------------------------------- modes and rights

void TForm1::SetMode(int mode) {
    const auto& t = texts().zelan;
    switch (mode) {
    case 0:
        ListView->setEnabled(true);
        for (auto* b : {bNew, bRepeat, bEdit, bDelete, bNotify})
            b->setEnabled(true);
        bApply->setEnabled(false);
        bCancel->setEnabled(false);
        bNotify->setText(q("     " + t.textBegin + "\n" + cp1251::toUpper(t.textAlarm)));
        // Saving a group is allowed only while the first filter entry is selected.
        bSaveGroup->setEnabled(filterIndex_ == 0);
        for (auto* b : {bLoadGroup, bGroupMarked, bFind, bReport})
            b->setEnabled(true);
        for (auto* m : {mBase, mRecord, mUser, mService, mMessages, mParams})
            m->menuAction()->setEnabled(true);
        GroupFilter->setEnabled(true);
        break;
    case 1:
        ListView->setEnabled(false);
        for (auto* b : {bNew, bRepeat, bEdit, bDelete, bNotify, bSaveGroup, bLoadGroup,
                        bGroupMarked, bFind, bReport})
            b->setEnabled(false);
        // While editing, Cancel is on and Apply is left to the record panel's applyEnabled signal.
        bCancel->setEnabled(true);
        for (auto* m : {mBase, mRecord, mUser, mService, mMessages, mParams})
            m->menuAction()->setEnabled(false);
        GroupFilter->setEnabled(false);
        break;
    case 3:
        bNotify->setEnabled(false);
        mBase->menuAction()->setEnabled(false);
        mMessages->menuAction()->setEnabled(false);
        ListView->setEnabled(true);
        if (model_->rowCount() > 0) {
            ListView->setCurrentIndex(model_->index(0, 0));
            ListView->selectRow(0);
        }
        break;
    default:
        return;
    }
    mode_ = mode;
    enableLaterCommands();
}

// A driver that is not running keeps the notify button disabled in every mode.
void TForm1::enableLaterCommands() {
    if (!notifyAvailable_)
        bNotify->setEnabled(false);
}

// Shows or hides commands from the current user's flags. Notify and device info also need a driver
// that initialised. Controls in the parameters dialog are enabled or disabled to match.
void TForm1::ApplyUserRights() {
    const TCurrentUser& u = CurrentUser();
    aRestruct->setVisible(u.Admin != 0);
    aDeviceInfo->setVisible(u.Admin != 0 && notifyAvailable_);
    bNotify->setVisible(u.StartNotification != 0 && notifyAvailable_);
    const bool base = u.BaseChange != 0;
    for (auto* b : {bNew, bRepeat, bEdit, bDelete, bApply, bCancel})
        b->setVisible(base);
    for (auto* a : {aAdd, aDuplicate, aEdit, aDelete, aImport})
        a->setVisible(base);
    mService->menuAction()->setVisible(base);
    const bool groups = u.GroupsChange != 0;
    aSelectAllRecords->setVisible(groups);
    bSaveGroup->setVisible(groups);
    aMark->setVisible(groups);
    aUnmark->setVisible(groups);
    const bool params = u.NotifyParamsChange != 0;
    aNotifyParams->setVisible(params);
    // notifyParam_ is checked, so rights can be applied before the parameters dialog exists.
    if (notifyParam_)
        notifyParam_->SetParamsChangeAllowed(params);
    mMessages->menuAction()->setVisible(params);
    if (notifyParam_) {
        notifyParam_->CallsCount()->setEnabled(params);
        notifyParam_->MaxTime()->setEnabled(params);
        notifyParam_->SortCombo()->setEnabled(params);
    }
    bReport->setVisible(u.ReportViewing != 0);
}

// ---------------------------------------------------------------- closing

void TForm1::ForceClose() {
    forceClose_ = true;
    close();
}

// Saves window geometry, the record panel width, the attempts maximum, the label width, the column
// titles by index and the column widths.
void TForm1::saveOnClose() {
    const std::string ini = MainSettings().FileName();
    SaveFormGeometry(this, ini, kFormSizesSection, GF_SIZE | GF_POSITION);
    TSettings& s = MainSettings();
    const auto sizes = Splitter->sizes();
    // The panel width is stored only when the splitter has exactly its two panes.
    if (sizes.size() == 2)
        s.WriteValue(SID_USER_PANEL_SPLIT, sizes[1]);
    s.WriteValue(SID_MAIN_MAX_CALLS_COUNT, options_.MaxAttempts);
    s.WriteValue(SID_PANEL_FIELDLABELS_WIDTH, Record->LabelWidth());
    const auto titles = model_->Titles();
    for (std::size_t i = 0; i < titles.size(); ++i)
        s.WriteIndexedValue(SID_FIELDS_NAMES, static_cast<int>(i), q(titles[i]));
    SaveColumnWidths(ListView, ini, ColWidthsSection());
}

// Returns the first existing file. Folders go in order (program folder, then install folder), then
// names (product name when a skin is loaded, then "zelan"), then extensions in the given order.
// Returns an empty string when nothing is found.
std::string TForm1::manualFile(std::initializer_list<const char*> extensions) const {
    // The guide of the installation: the product's, else the plain one; the help
    // file first, then the forms a Linux desktop opens. The program folder first,
    // then the executable's, where an installation puts it (the program folder is
    // the operator's own, elsewhere when the registry file says so).
    std::vector<std::string> names;
    if (branding().SkinLoaded)
        names.push_back(fileProductName());
    names.push_back("zelan");
    for (const std::string& dir : {ProgramDirectory(), InstalledGuideFolder})
        for (const auto& name : names)
            for (const char* ext : extensions)
                if (auto found = paths::findNoCase(dir, name + ext))
                    return *found;
    return {};
}

std::string TForm1::ManualFile() const {
    return manualFile({".hlp", ".pdf", ".html", ".htm"});
}

bool TForm1::DesktopOpens(const std::string& file) {
    // xdg-open takes any file and says nothing when no program opens it.
    const QString type = QMimeDatabase().mimeTypeForFile(q(file)).name();
    QProcess query;
    query.start("xdg-mime", {"query", "default", type});
    // Waits up to 5 seconds. On timeout the process is killed and reaped, and the file counts as
    // not openable.
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished();
        return false;
    }
    // True only when xdg-mime exits with 0 and names a default application.
    return query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
}

// A non-HTML guide is opened by the OpenDocument hook when set, otherwise by the desktop. If that
// fails, an HTML guide is searched for and shown inside the program.
void TForm1::ShowManual() {
    const auto& t = texts();
    const std::string file = ManualFile();
    if (file.empty()) {
        message(t.main.textUserManual + ": " + t.zelan.textFileNotFound + "!",
                t.zelan.textWarning + "!", RPD_OK, RPD_WARNING);
        return;
    }
    const std::string ext = QFileInfo(q(file)).suffix().toLower().toStdString();
    if (ext != "html" && ext != "htm") {
        const bool opened =
            OpenDocument
                ? OpenDocument(file)
                : DesktopOpens(file) && QDesktopServices::openUrl(QUrl::fromLocalFile(q(file)));
        if (opened)
            return;
        // Nothing on this desktop opens a help file: the guide beside the program does.
        const std::string guide = manualFile({".html", ".htm"});
        if (guide.empty()) {
            message(t.main.textUserManual + ": " + kCannotOpen + "\n\"" + file + "\"",
                    t.zelan.textError + "!", RPD_OK, RPD_ERROR);
            return;
        }
        showGuide(guide);
        return;
    }
    showGuide(file);
}

// Reuses one help window. The guide is reloaded only when the file differs, and a load failure
// shows an error without opening the window.
void TForm1::showGuide(const std::string& file) {
    // Shown by the program itself: no web browser needed.
    const auto& t = texts();
    if (!help_)
        help_ = new THelpWindow(this);
    help_->setWindowTitle(q(t.main.textUserManual));
    if (help_->GuideFile() != file && !help_->LoadGuide(file)) {
        message(t.main.textUserManual + ": " + kCannotOpen + "\n\"" + file + "\"",
                t.zelan.textError + "!", RPD_OK, RPD_ERROR);
        return;
    }
    help_->show();
    help_->raise();
    help_->activateWindow();
}

// Questions and run cleanup come before saving. Any refusal leaves the window open.
void TForm1::closeEvent(QCloseEvent* e) {
    // A close asked for while a long step goes through the list (the window manager's
    // close comes through meanwhile) waits for the operator to ask again once it is over.
    if (LongStepRunning()) {
        e->ignore();
        return;
    }
    const auto& t = texts().zelan;
    if (!forceClose_) {
        // A run that ends while these questions are open asks its own afterwards.
        status_->HoldFinish();
        // The second question is asked only when a run is visible and the operator said Yes to the
        // first.
        const bool yes =
            message(t.textCloseProgram + "?", t.textConfirmation, RPD_YES | RPD_NO,
                    RPD_CONFIRMATION) == mrYes &&
            (!RunVisible() || message(t.textAlarmStopsOnClose + "! " + t.textCloseProgram + "?",
                                      t.textConfirmation, RPD_YES | RPD_NO, RPD_WARNING) == mrYes);
        if (!yes) {
            status_->ReleaseFinish();
            e->ignore();
            return;
        }
    }
    // The program ends: no repeat question, no new run.
    status_->IgnoreFinish();
    // The stop sequence frees every enabled line once and then stops the driver.
    if (RunVisible() || (run_ && run_->IsRunning()))
        CloseRun();
    // Logged at error level, so the closing is recorded whatever lower levels the log leaves out.
    WriteLog(t.textClosingProgram, kLogLevelError);
    saveOnClose();
    e->accept();
}

} // namespace zelan

namespace zelan {

// The recorder's texts are set again before each recording, so it uses the current language.
void TForm1::OpenRecorder(const std::string& folder, const std::string& fileName) {
    const auto& t = texts().zelan;
    const auto& r = texts().waveRecorder;
    SetRecorderTexts({t.textClose, t.textMinutesF, r.textSec, r.textSaveRecordedData,
                      r.textEncoderSetupError, r.textRecordDeviceError, r.textCannotStartRecord,
                      r.textFileCreateError});
    RecordMessage(t.textMessageRecording, folder, fileName, audio::kMessageFormat);
}

} // namespace zelan
