/*
 * Runs the notification parameters dialog: the wave message file with a play/stop preview, attempt
 * count and pause spin boxes, a list of groups, a time limit stepped by arrow buttons, a
 * state-dump file, and buttons to load or save a scheme or make a desktop shortcut. The spin boxes
 * write straight into the shared TNotifyOptions. The other values stay in the widgets until
 * CurrentScheme gathers them or the getters read them. Callbacks in host_ (message box, log, group
 * marking, sorting, column titles, chooser) take over where they are set, and built-in fallbacks
 * serve otherwise. Close mode only shows a Close button. Continue mode, set by PrepareContinueMode
 * or StartFromScheme, adds Cancel and accepts only while the wave file exists, and done checks
 * that again.
 */
#include "NotifyParam.h"

#include "Cp1251.h"
#include "Paths.h"
#include "WindowsPath.h"
#include "common/FileDialogs.h"
#include "common/RPDialog.h"
#include "logs/EventLog.h"
#include "media/JDXWavePlayer.h"
#include "media/MessageWaveCheck.h"
#include "settings/DesktopShortcut.h"
#include "texts/LanguageTexts.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>

namespace zelan {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string s(const QString& q) {
    return q.toStdString();
}

constexpr int kMessageOk = RPD_OK;
constexpr int kKindWarning = RPD_WARNING;
constexpr int kKindError = RPD_ERROR;

// The error_code overload returns false for a missing or unreadable path instead of throwing; an
// empty path returns false at once.
bool isFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// A spin edit whose value changes only through its arrows.
QSpinBox* arrowsOnlySpin(QWidget* parent, int min, int max, int value) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(min, max);
    spin->setValue(value);
    // With the inner line edit read-only, typed input is refused and only stepping changes the
    // value.
    spin->findChild<QLineEdit*>()->setReadOnly(true);
    return spin;
}

// A message about a file that is not there names the file looked for.
std::string namingFile(const std::string& text, const std::string& path) {
    // An empty path gives the text alone; otherwise the path goes on its own line below it.
    return path.empty() ? text : text + "\n" + path;
}

// The group names of the folder with their ".lst" extension, as the chooser lists them.
std::vector<std::string> groupFiles(const std::string& folder) {
    std::vector<std::string> names;
    if (folder.empty())
        return names;
    // Only regular files matching *.lst are listed, sorted by name without regard to case; names
    // keep their extension, which ChooseGroups strips.
    const QStringList files =
        QDir(q(folder)).entryList({"*.lst"}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& f : files)
        names.push_back(s(f));
    return names;
}

// The built-in chooser: a check list of the groups; nullopt when cancelled.
std::optional<std::vector<std::string>> chooseGroupsDialog(QWidget* parent,
                                                           const std::vector<std::string>& names) {
    const LanguageTexts& t = texts();
    // The dialog lives on the stack and owns the list, items and buttons, so all of them go away
    // when the function returns.
    QDialog dialog(parent);
    dialog.setWindowTitle(q(t.main.textLoadGroup));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    for (const auto& name : names) {
        auto* item = new QListWidgetItem(q(name), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(q(t.main.textApply), QDialogButtonBox::AcceptRole);
    buttons->addButton(q(t.advancedParam.textCancel), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Collects the ticked items in list order; accepting with none ticked gives an empty vector,
    // not nullopt, and so clears the groups.
    std::vector<std::string> ticked;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            ticked.push_back(s(list->item(i)->text()));
    return ticked;
}

} // namespace

TNotifyParam::TNotifyParam(TNotifyOptions& options, QWidget* parent)
    : QDialog(parent), options_(options) {
    setObjectName("NotifyParam");
    auto* grid = new QGridLayout;
    int row = 0;
    // Each row puts its caption in column 0 and its fields from column 1 onward; row++ comes on
    // the last widget of the row.
    auto caption = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        return l;
    };
    auto tool = [this](const char* name, const QString& text) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        return b;
    };

    schemeCaption_ = caption("lScheme");
    schemeName_ = caption("SchemeName");
    schemeName_->setFrameShape(QFrame::StyledPanel);
    grid->addWidget(schemeCaption_, row, 0);
    grid->addWidget(schemeName_, row++, 1, 1, 3);

    waveCaption_ = caption("lWave");
    filenameEdit1_ = new QLineEdit(this);
    filenameEdit1_->setObjectName("FilenameEdit1");
    waveBrowse_ = tool("FilenameEdit1Button", "...");
    playButton_ = tool("MediaPlayerPlay", QString::fromUtf8("\u25B6"));
    stopButton_ = tool("MediaPlayerStop", QString::fromUtf8("\u25A0"));
    auto* waveRow = new QHBoxLayout;
    waveRow->addWidget(filenameEdit1_, 1);
    waveRow->addWidget(waveBrowse_);
    waveRow->addWidget(playButton_);
    waveRow->addWidget(stopButton_);
    grid->addWidget(waveCaption_, row, 0);
    grid->addLayout(waveRow, row++, 1, 1, 3);

    callsCaption_ = caption("lCalls");
    // A positive stored attempt count is used, otherwise 5; the allowed range is 1 to 100.
    callsCount_ = arrowsOnlySpin(this, 1, 100, options_.MaxAttempts > 0 ? options_.MaxAttempts : 5);
    callsCount_->setObjectName("CallsCOunt");
    grid->addWidget(callsCaption_, row, 0);
    grid->addWidget(callsCount_, row++, 1);

    pauseCaption_ = caption("lPause");
    // The pause starts at 0 and runs from 0 to 240 minutes; activate does not reload it from
    // options_.
    maxTime_ = arrowsOnlySpin(this, 0, 240, 0);
    maxTime_->setObjectName("MaxTime");
    minutesCaption_ = caption("lMinutes");
    grid->addWidget(pauseCaption_, row, 0);
    grid->addWidget(maxTime_, row, 1);
    grid->addWidget(minutesCaption_, row++, 2);

    groupsCaption_ = caption("lGroups");
    listBox1_ = new QListWidget(this);
    listBox1_->setObjectName("ListBox1");
    speedButton1_ = tool("SpeedButton1", "...");
    grid->addWidget(groupsCaption_, row, 0, Qt::AlignTop);
    grid->addWidget(listBox1_, row, 1, 1, 2);
    grid->addWidget(speedButton1_, row++, 3, Qt::AlignTop);

    sortCaption_ = caption("lSort");
    comboBox1_ = new QComboBox(this);
    comboBox1_->setObjectName("ComboBox1");
    // Stored in the scheme only.
    sortCaption_->hide();
    comboBox1_->hide();
    grid->addWidget(sortCaption_, row, 0);
    grid->addWidget(comboBox1_, row++, 1, 1, 2);

    limitCaption_ = caption("lLimit");
    timeLimitPanel_ = caption("TimeLimitPanel");
    timeLimitPanel_->setFrameShape(QFrame::StyledPanel);
    timeLimitPanel_->setAlignment(Qt::AlignCenter);
    limitUp_ = tool("TimeLimitUp", QString::fromUtf8("\u25B2"));
    limitDown_ = tool("TimeLimitDown", QString::fromUtf8("\u25BC"));
    // The filter watches presses on both arrows to catch Ctrl with the right button (see
    // eventFilter).
    limitUp_->installEventFilter(this);
    limitDown_->installEventFilter(this);
    auto* limitRow = new QHBoxLayout;
    limitRow->addWidget(timeLimitPanel_, 1);
    limitRow->addWidget(limitUp_);
    limitRow->addWidget(limitDown_);
    grid->addWidget(limitCaption_, row, 0);
    grid->addLayout(limitRow, row++, 1, 1, 3);

    dumpCaption_ = caption("lDump");
    fneNotifyDump_ = new QLineEdit(this);
    fneNotifyDump_->setObjectName("fne_NotifyDump");
    dumpBrowse_ = tool("fne_NotifyDumpButton", "...");
    auto* dumpRow = new QHBoxLayout;
    dumpRow->addWidget(fneNotifyDump_, 1);
    dumpRow->addWidget(dumpBrowse_);
    grid->addWidget(dumpCaption_, row, 0);
    grid->addLayout(dumpRow, row++, 1, 1, 3);

    loadButton_ = new QPushButton(this);
    loadButton_->setObjectName("LMDSpeedButton1");
    saveAsButton_ = new QPushButton(this);
    saveAsButton_->setObjectName("nSaveAs");
    shortcutButton_ = new QPushButton(this);
    shortcutButton_->setObjectName("ShortCutButton");
    auto* schemeRow = new QHBoxLayout;
    schemeRow->addWidget(loadButton_);
    schemeRow->addWidget(saveAsButton_);
    schemeRow->addWidget(shortcutButton_);
    schemeRow->addStretch(1);

    bOk_ = new QPushButton(this);
    bOk_->setObjectName("bOk");
    bOk_->setDefault(true);
    bCancel_ = new QPushButton(this);
    bCancel_->setObjectName("bCancel");
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->setSpacing(5);
    bottom->addWidget(bCancel_);
    bottom->addWidget(bOk_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(schemeRow);
    layout->addLayout(bottom);

    // Spin changes go into options_ at once, so the caller's options change even if the dialog is
    // later cancelled.
    connect(callsCount_, &QSpinBox::valueChanged, this,
            [this](int v) { options_.MaxAttempts = v; });
    connect(maxTime_, &QSpinBox::valueChanged, this, [this](int v) { options_.RetryInterval = v; });
    connect(waveBrowse_, &QToolButton::clicked, this, [this] { browseWave(); });
    connect(dumpBrowse_, &QToolButton::clicked, this, [this] { browseDump(); });
    connect(playButton_, &QToolButton::clicked, this, [this] { play(); });
    connect(stopButton_, &QToolButton::clicked, this, [this] { stop(); });
    connect(speedButton1_, &QToolButton::clicked, this, [this] { ChooseGroups(); });
    connect(comboBox1_, &QComboBox::activated, this, [this] { sortMarkedFirst(); });
    connect(limitUp_, &QToolButton::clicked, this, [this] { StepTimeLimit(+1); });
    connect(limitDown_, &QToolButton::clicked, this, [this] { StepTimeLimit(-1); });
    connect(loadButton_, &QPushButton::clicked, this, [this] { loadClick(); });
    connect(saveAsButton_, &QPushButton::clicked, this, [this] { saveAsClick(); });
    connect(shortcutButton_, &QPushButton::clicked, this, [this] { CreateShortcut(); });
    connect(bOk_, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(bCancel_, &QPushButton::clicked, this, [this] { CancelClick(); });

    // Starts with play and stop disabled, the texts applied and close mode set.
    closePlayer();
    ApplyLanguage();
    PrepareCloseMode();
}

TNotifyParam::~TNotifyParam() = default;

// Uses the host's message dialog when set, else ShowDialog; both get only an OK button, and the
// result is passed back.
int TNotifyParam::message(const std::string& text, const std::string& caption, int kind) {
    if (host_.MessageDialog)
        return host_.MessageDialog(text, caption, kMessageOk, kind);
    return ShowDialog(text, caption, RPD_OK, kind);
}

// The host's log callback takes precedence over the global WriteLog.
void TNotifyParam::writeLog(const std::string& text, int level) {
    if (host_.WriteLog)
        host_.WriteLog(text, level);
    else
        WriteLog(text, level);
}

// Called again on each activation, so a change of language shows up; the OK button's text is left
// to the mode functions.
void TNotifyParam::ApplyLanguage() {
    const LanguageTexts& t = texts();
    const auto& n = t.notifyParam;
    setWindowTitle(q(n.textAlarmOptions2));
    schemeCaption_->setText(q(n.textScheme + ":"));
    waveCaption_->setText(q(t.advancedParam.textSoundMessage + ":"));
    callsCaption_->setText(q(n.textTriesCount + ":"));
    pauseCaption_->setText(q(n.textPauseLong + ":"));
    minutesCaption_->setText(q(n.textMinutes));
    groupsCaption_->setText(q(t.advancedParam.textAbonentsGroups + ":"));
    shortcutButton_->setText(q(n.textCreateShortcut));
    limitCaption_->setText(q(n.textMaxAlarmLong));
    sortCaption_->setText(q(n.textSortByField + ":"));
    dumpCaption_->setText(q(n.textContinueAlarm + ":"));
    loadButton_->setText(q(n.textLoad));
    saveAsButton_->setText(q(n.textSaveAs));
    bCancel_->setText(q(t.advancedParam.textCancel));
    updateTimeLimitCaption();
}

void TNotifyParam::PrepareContinueMode() {
    // Clears the scheme name and groups, so a scheme must be loaded or groups chosen again before
    // continuing.
    continueMode_ = true;
    bCancel_->show();
    bOk_->setText(q(texts().zelan.textContinue));
    schemeName_->clear();
    listBox1_->clear();
}

void TNotifyParam::PrepareCloseMode() {
    continueMode_ = false;
    bCancel_->hide();
    bOk_->setText(q(texts().zelan.textClose));
}

// Locks the editing controls; scheme loading, the time-limit arrows, the dump field, play and OK
// stay usable, and the shortcut button is hidden rather than disabled.
void TNotifyParam::SetParamsChangeAllowed(bool allowed) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{filenameEdit1_, waveBrowse_, callsCount_, maxTime_,
                                         comboBox1_, saveAsButton_, speedButton1_})
        w->setEnabled(allowed);
    shortcutButton_->setVisible(allowed);
}

void TNotifyParam::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    activate();
}

// On every show, okPressed_ is reset, the attempt count is reloaded from options_, the player is
// enabled if the wave exists, and the sort combo is refilled from the host's columns with the
// first entry selected.
void TNotifyParam::activate() {
    okPressed_ = false;
    ApplyLanguage();
    callsCount_->setValue(options_.MaxAttempts);
    updateTimeLimitCaption();
    if (waveExists())
        openPlayer(WaveFile());
    fillSortCombo();
    if (comboBox1_->count() > 0)
        comboBox1_->setCurrentIndex(0);
}

// With no ColumnTitles callback the combo stays empty.
void TNotifyParam::fillSortCombo() {
    comboBox1_->clear();
    if (host_.ColumnTitles)
        for (const auto& title : host_.ColumnTitles())
            comboBox1_->addItem(q(title));
}

std::string TNotifyParam::WaveFile() const {
    return s(filenameEdit1_->text());
}
void TNotifyParam::SetWaveFile(const std::string& path) {
    filenameEdit1_->setText(q(path));
}
bool TNotifyParam::waveExists() const {
    return isFile(WaveFile());
}
std::string TNotifyParam::NotifyDumpFile() const {
    return s(fneNotifyDump_->text());
}

// Returns true only for an existing file that MessageWaveError accepts. The edit shows the path in
// every case; a missing file leaves the player as it was, and a damaged one closes it and warns.
bool TNotifyParam::ChooseWaveFile(const std::string& path) {
    SetWaveFile(path);
    if (!isFile(path))
        return false;
    // The same check as at the run's start: a damaged wave is refused here already.
    const std::string why = MessageWaveError(path, texts());
    if (why.empty()) {
        openPlayer(path);
        return true;
    }
    closePlayer();
    message(why, texts().zelan.textWarning + "!", kKindWarning);
    return false;
}

void TNotifyParam::browseWave() {
    const LanguageTexts& t = texts();
    const QString file = OpenFileDialog(this, QString(), q(host_.WavMessageDirectory),
                                        q(t.advancedParam.textSoundMessage + " (*.wav)"));
    if (!file.isEmpty())
        ChooseWaveFile(s(file));
}

void TNotifyParam::browseDump() {
    const QString file = OpenFileDialog(this, QString(), q(stateDumpFolder(host_.ProgramDirectory)),
                                        "Zelan Notify State Dump (*.znsd)");
    // The dump field takes the chosen file only if it exists.
    if (!file.isEmpty() && QFileInfo::exists(file))
        fneNotifyDump_->setText(file);
}

// The player counts as enabled while the play button is, as openPlayer and closePlayer set it.
bool TNotifyParam::PlayerEnabled() const {
    return playButton_->isEnabled();
}

void TNotifyParam::openPlayer(const std::string& path) {
    // The sound device is opened only when the operator plays the file.
    playerFile_ = path;
    // A player opened on an earlier file is closed, so the next play, which opens only from the
    // closed state, loads the new file.
    if (player_)
        player_->Close();
    playButton_->setEnabled(true);
    stopButton_->setEnabled(true);
}

void TNotifyParam::closePlayer() {
    if (player_)
        player_->Close();
    // With playerFile_ empty, play returns at once.
    playerFile_.clear();
    playButton_->setEnabled(false);
    stopButton_->setEnabled(false);
}

void TNotifyParam::playerError() {
    message(texts().zelan.textMediaDeviceError + " : " + player_->ErrorText(),
            texts().zelan.textError + "!", kKindError);
}

// The player object is made on the first play. It is opened on device -1 only when closed, and any
// open or play failure shows the device error.
void TNotifyParam::play() {
    if (playerFile_.empty())
        return;
    if (!player_)
        player_ = std::make_unique<TJDXWavePlayer>();
    if (player_->GetState() == TJDXWavePlayer::psClose && player_->Open(-1, playerFile_) != 0) {
        playerError();
        return;
    }
    // Played to its end: the next Play starts from the beginning.
    if (player_->GetState() == TJDXWavePlayer::psStop &&
        player_->GetPosition() >= player_->TotalTime())
        player_->Rewind();
    if (player_->Play() != 0)
        playerError();
}

void TNotifyParam::stop() {
    // Stop holds the place: Play goes on from there.
    if (!player_ || player_->GetState() != TJDXWavePlayer::psPlay)
        return;
    // The position is read before Rewind and restored with Seek, so the next Play resumes from
    // there.
    const auto at = player_->GetPosition();
    player_->Rewind();
    player_->Seek(double(at));
}

bool TNotifyParam::PlayerPlaying() const {
    return player_ && player_->GetState() == TJDXWavePlayer::psPlay;
}

void TNotifyParam::SetTimeLimitPosition(int minutes) {
    // Clamps to 0..kTimeLimitMaxMinutes and refreshes the panel text.
    timeLimit_ = std::clamp(minutes, 0, kTimeLimitMaxMinutes);
    updateTimeLimitCaption();
}

void TNotifyParam::StepTimeLimit(int direction) {
    // Wraps around: stepping up past the maximum gives 0, and stepping down below 0 gives the
    // maximum. For example, at the maximum the up arrow goes to 0.
    int p = timeLimit_ + (direction >= 0 ? timeStep_ : -timeStep_);
    if (p > kTimeLimitMaxMinutes)
        p = 0;
    else if (p < 0)
        p = kTimeLimitMaxMinutes;
    SetTimeLimitPosition(p);
}

QString TNotifyParam::TimeLimitText() const {
    return timeLimitPanel_->text();
}

void TNotifyParam::updateTimeLimitCaption() {
    timeLimitPanel_->setText(q(TimeLimitCaption(timeLimit_, texts())));
}

bool TNotifyParam::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == limitUp_ || watched == limitDown_) &&
        event->type() == QEvent::MouseButtonPress) {
        // The press is not consumed; it goes on to the base filter, so the button handles it as
        // usual.
        auto* m = static_cast<QMouseEvent*>(event);
        // Ctrl with the right button: one-minute steps from now on.
        if (m->button() == Qt::RightButton && m->modifiers() == Qt::ControlModifier)
            timeStep_ = 1;
    }
    return QDialog::eventFilter(watched, event);
}

// Names in list order, as shown.
std::vector<std::string> TNotifyParam::Groups() const {
    std::vector<std::string> groups;
    for (int i = 0; i < listBox1_->count(); ++i)
        groups.push_back(s(listBox1_->item(i)->text()));
    return groups;
}

void TNotifyParam::SetGroups(const std::vector<std::string>& groups) {
    listBox1_->clear();
    for (const auto& g : groups)
        listBox1_->addItem(q(g));
}

std::string TNotifyParam::SchemeName() const {
    return s(schemeName_->text());
}

void TNotifyParam::sortMarkedFirst() {
    if (!host_.SortMarkedFirst)
        return;
    // The wait cursor is shown only around the host's sort; with no callback nothing happens.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    host_.SortMarkedFirst();
    QApplication::restoreOverrideCursor();
}

// Lists the .lst files, then lets the host's chooser or the built-in dialog pick from them. Names
// failing isSafeName are dropped. With the built-in dialog this code logs each group, unmarks
// everything, and marks each group file's members, matching the name without regard to case. Then
// the list is replaced and the marked entries are sorted first.
void TNotifyParam::ChooseGroups() {
    const std::vector<std::string> files = groupFiles(host_.GroupDirectory);
    const auto ticked =
        host_.ChooseGroups ? host_.ChooseGroups(files) : chooseGroupsDialog(this, files);
    // Cancel keeps the groups chosen before.
    if (!ticked)
        return;
    const LanguageTexts& t = texts();
    std::vector<std::string> names;
    for (const auto& item : *ticked) {
        // Cuts at the first ".lst": "north.lst" gives "north"; a name without it stays whole,
        // because find returns npos.
        std::string name = item.substr(0, item.find(".lst"));
        if (!paths::isSafeName(name))
            continue;
        // The host's chooser (the group load window) has marked and logged them.
        if (!host_.ChooseGroups)
            writeLog(t.zelan.textGroupLoading + " \"" + item + "\"", kLogLevelNotify);
        names.push_back(name);
    }
    if (!host_.ChooseGroups) {
        if (host_.UnmarkAll)
            host_.UnmarkAll();
        if (host_.MarkGroupMembers)
            for (const auto& name : names)
                host_.MarkGroupMembers(paths::resolveNoCase(host_.GroupDirectory, name + ".lst"));
    }
    SetGroups(names);
    sortMarkedFirst();
}

// The pause comes from the spin box, the time limit from timeLimit_, and the sort field from the
// combo's text, which is empty when the combo is.
TNotifyScheme TNotifyParam::CurrentScheme() const {
    TNotifyScheme scheme;
    scheme.WaveFile = WaveFile();
    scheme.Attempts = callsCount_->value();
    scheme.Pause = maxTime_->value();
    scheme.SortField = s(comboBox1_->currentText());
    scheme.TimeLimit = timeLimit_;
    scheme.Groups = Groups();
    return scheme;
}

// Refuses to save without an existing wave file. On success the scheme label shows the name taken
// from the path.
bool TNotifyParam::SaveSchemeTo(const std::string& path) {
    const LanguageTexts& t = texts();
    if (!waveExists()) {
        message(t.zelan.textCannotOpenYourMessageFiles + "!", t.zelan.textWarning + "!",
                kKindWarning);
        return false;
    }
    const TSchemeError error = CurrentScheme().Save(path);
    if (error != TSchemeError::None) {
        message(SchemeErrorText(error, t) + "!", t.zelan.textWarning + "!", kKindWarning);
        return false;
    }
    schemeName_->setText(q(SchemeNameOf(path)));
    return true;
}

void TNotifyParam::saveAsClick() {
    if (!waveExists()) {
        // With no wave file, the empty path only triggers SaveSchemeTo's warning, and no file
        // dialog opens.
        SaveSchemeTo({});
        return;
    }
    const LanguageTexts& t = texts();
    const QString file = SaveFileDialog(this, QString(), q(host_.NotifySchemeDirectory),
                                        q(t.zelan.textAlarmScheme + " (*.sch)"), "sch");
    if (!file.isEmpty())
        SaveSchemeTo(s(file));
}

// Lists at most kSchemeMaxGroups groups and stops at the first empty one. Every group is listed,
// even a missing one. The returned names are the groups that are unsafe or have no file; the
// members of the groups found are marked.
std::vector<std::string> TNotifyParam::ApplyScheme(const TNotifyScheme& scheme,
                                                   const std::string& name) {
    schemeName_->setText(q(name));
    SetWaveFile(scheme.WaveFile);
    listBox1_->clear();
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < scheme.Groups.size() && i < kSchemeMaxGroups; ++i) {
        const std::string& group = scheme.Groups[i];
        if (group.empty())
            break;
        listBox1_->addItem(q(group));
        // A name read from a file never leads out of the group folder.
        const std::string file = paths::resolveNoCase(host_.GroupDirectory, group + ".lst");
        if (!paths::isSafeName(group) || !isFile(file)) {
            missing.push_back(group);
            continue;
        }
        if (host_.MarkGroupMembers)
            host_.MarkGroupMembers(file);
    }
    // setValue clamps to the spin ranges and options_ takes the clamped value, so an Attempts of 0
    // becomes 1.
    callsCount_->setValue(scheme.Attempts);
    options_.MaxAttempts = callsCount_->value();
    maxTime_->setValue(scheme.Pause);
    options_.RetryInterval = maxTime_->value();
    // The player follows whether the scheme's wave file exists.
    if (isFile(scheme.WaveFile))
        openPlayer(scheme.WaveFile);
    else
        closePlayer();
    fillSortCombo();
    // A sort field not in the combo gives -1, which leaves no entry selected.
    comboBox1_->setCurrentIndex(comboBox1_->findText(q(scheme.SortField), Qt::MatchExactly));
    if (host_.RepaintList)
        host_.RepaintList();
    SetTimeLimitPosition(scheme.TimeLimit);
    return missing;
}

// One line per missing group, joined by newlines.
std::string TNotifyParam::missingGroupsText(const std::vector<std::string>& groups) const {
    const LanguageTexts& t = texts();
    std::string text;
    for (const std::string& g : groups)
        text += (text.empty() ? "" : "\n") + t.main.textGroup + " \"" + g + "\" " +
                cp1251::toLower(t.zelan.textNotFoundF) + "!";
    return text;
}

std::string TNotifyParam::LocalWaveFile(const std::string& stored) const {
    // Maps a stored wave path to a local one through the program and wav folders; the stored path
    // is kept when no mapping is found.
    return winpath::mapFile(stored, host_.ProgramDirectory, host_.WavMessageDirectory)
        .value_or(stored);
}

// Returns false only when the scheme cannot be read. A missing wave file or missing groups only
// bring warnings, and the scheme is applied anyway.
bool TNotifyParam::LoadSchemeFrom(const std::string& path) {
    auto scheme = TNotifyScheme::Load(path);
    if (!scheme)
        return false;
    scheme->WaveFile = LocalWaveFile(scheme->WaveFile);
    const LanguageTexts& t = texts();
    if (!isFile(scheme->WaveFile))
        message(namingFile("WAV " + t.zelan.textFileNotFound + "!", scheme->WaveFile),
                t.zelan.textWarning, kKindWarning);
    const std::string fileName = s(QFileInfo(q(path)).fileName());
    writeLog(t.zelan.textAlarmSchemeLoaded + ": \"" + fileName + "\"", kLogLevelInfo);
    const auto missing = ApplyScheme(*scheme, SchemeNameOf(path));
    if (!missing.empty())
        message(missingGroupsText(missing), t.zelan.textWarning, kKindWarning);
    return true;
}

// Fails when the scheme file is not found or cannot be read, when every listed group is missing,
// or when the wave file is missing. Missing groups short of all are only logged. Otherwise it
// enters continue mode, presses OK itself and reports whether the dialog was accepted.
bool TNotifyParam::StartFromScheme(const std::string& name) {
    const LanguageTexts& t = texts();
    const std::string path = SchemeFilePath(host_.NotifySchemeDirectory, name);
    if (path.empty() || !isFile(path)) {
        message(t.zelan.textAlarmScheme + "\n\"" + name + "\"\n" +
                    cp1251::toLower(t.zelan.textNotFoundF) + "!",
                t.zelan.textWarning + "!", kKindWarning);
        return false;
    }
    auto scheme = TNotifyScheme::Load(path);
    if (!scheme)
        return false;
    scheme->WaveFile = LocalWaveFile(scheme->WaveFile);
    const auto missing = ApplyScheme(*scheme, name);
    // The list holds every group the scheme listed, so equal counts mean none was found; the
    // non-empty test keeps a scheme with no groups from matching.
    if (!missing.empty() && missing.size() == static_cast<std::size_t>(listBox1_->count())) {
        message(missingGroupsText(missing) + "\n" + t.zelan.textAbonentsNotSpecified + "!",
                t.zelan.textWarning + "!", kKindWarning);
        return false;
    }
    for (const std::string& g : missing)
        writeLog(t.main.textGroup + " \"" + g + "\" " + cp1251::toLower(t.zelan.textNotFoundF),
                 kLogLevelNotify);
    if (!isFile(scheme->WaveFile)) {
        message(
            namingFile("WAV " + cp1251::toLower(t.zelan.textFileNotFound) + "!", scheme->WaveFile),
            t.zelan.textError + "!", kKindError);
        return false;
    }
    continueMode_ = true;
    bCancel_->show();
    bOk_->setText(q(t.zelan.textContinue));
    OkClick();
    // OkClick's accept goes through done, which sets result().
    return result() == QDialog::Accepted;
}

void TNotifyParam::loadClick() {
    const QString file = OpenFileDialog(this, QString(), q(host_.NotifySchemeDirectory),
                                        q(texts().zelan.textAlarmScheme + " (*.sch)"));
    if (!file.isEmpty())
        LoadSchemeFrom(s(file));
}

// Needs a scheme name. The desktop folder and the program come from the host when it gives them,
// else from DesktopFolder and the application path; the launcher is then resolved with PATH.
bool TNotifyParam::CreateShortcut() {
    const LanguageTexts& t = texts();
    const std::string name = SchemeName();
    if (name.empty()) {
        message(t.zelan.textShortcutCreateWarning + "!", t.zelan.textWarning, kKindWarning);
        return false;
    }
    const std::string desktop = host_.DesktopFolder.empty() ? DesktopFolder() : host_.DesktopFolder;
    const char* path = std::getenv("PATH");
    const std::string exe = LauncherProgram(
        host_.Executable.empty() ? s(QCoreApplication::applicationFilePath()) : host_.Executable,
        path ? path : "");
    const TShortcutResult r = CreateSchemeShortcut(desktop, exe, host_.ProgramDirectory, name, t);
    if (r != TShortcutResult::Ok) {
        message(t.zelan.textErrorShortcutCreate + ": " + ShortcutFailureText(r, desktop) + "!",
                t.zelan.textError + "!", kKindError);
        return false;
    }
    return true;
}

// Records the time limit in every case. Close mode accepts at once. Continue mode sorts, and if
// the wave exists it keeps its path and the pause and accepts; otherwise it warns and stays open
// with okPressed_ still true.
void TNotifyParam::OkClick() {
    okPressed_ = true;
    timeLimitMinutes_ = timeLimit_;
    if (!continueMode_) {
        accept();
        return;
    }
    sortMarkedFirst();
    if (waveExists()) {
        messageWaveFile_ = WaveFile();
        options_.RetryInterval = maxTime_->value();
        accept();
        return;
    }
    const LanguageTexts& t = texts();
    message((WaveFile().empty() ? t.zelan.textMessageFileNotSpecified
                                : t.zelan.textYourMessageFileNotFound) +
                "!",
            t.zelan.textWarning + "!", kKindWarning);
}

void TNotifyParam::CancelClick() {
    // The host is told to go idle before the dialog is rejected.
    if (host_.SetIdleMode)
        host_.SetIdleMode();
    okPressed_ = false;
    reject();
}

// In continue mode the result is replaced: Accepted only when OK was pressed and the wave still
// exists, so closing by the close box or Esc always rejects. A wave that vanished after OK brings
// a warning.
void TNotifyParam::done(int result) {
    if (continueMode_) {
        if (okPressed_ && waveExists()) {
            result = QDialog::Accepted;
        } else {
            if (okPressed_) {
                const LanguageTexts& t = texts();
                message(t.zelan.textCannotOpenYourMessageFiles + "!", t.zelan.textWarning + "!",
                        kKindWarning);
            }
            result = QDialog::Rejected;
        }
    }
    // Reset on every close, so the next show starts without a pending OK.
    okPressed_ = false;
    stop();
    QDialog::done(result);
}

} // namespace zelan
