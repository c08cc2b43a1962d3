#include "NotifyStatus.h"

#include "AudioDevice.h"

#include "InputGain.h"
#include "common/ElidedText.h"
#include "common/FileDialogs.h"
#include "common/Progress.h"
#include "common/RPDialog.h"

#include <Cp1251.h>
#include <Paths.h>
#include <logs/EventLog.h>
#include <run/NotifyState.h>
#include <settings/Settings.h>
#include <texts/LanguageTexts.h>
#include <texts/LineState.h>
#include <zelan.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>
#include <thread>
#include <utility>

namespace zelan {

namespace {

// How often a run's end that waits for an open window looks again.
constexpr int kModalRecheckMs = 200;

// The list as the report reads it, a share at a time under the list's lock: the
// window thread paints between the shares.
class ListReportSource final : public TReportSource {
public:
    explicit ListReportSource(TUserList& list) : list_(list) {}
    std::size_t Count() const override {
        std::lock_guard lock(list_.Mutex());
        return static_cast<std::size_t>(list_.GetCount());
    }
    void Read(std::size_t from, std::size_t count,
              const std::function<void(const TReportSubscriberView&)>& each) const override {
        std::unique_lock lock(list_.Mutex());
        const auto n = static_cast<std::size_t>(list_.GetCount());
        std::string time;
        for (std::size_t i = from; i < n && i - from < count; ++i) {
            const TUserListItem* s = list_.GetItem(static_cast<int>(i));
            TReportSubscriberView v;
            v.Marked = s->Marked;
            v.FIO = s->FIO;
            v.TLF = s->TLF;
            v.Comment = s->Comment;
            if (s->LastCallTime == DateTime{}) {
                v.CallTime = {};
            } else {
                time = formatTime(s->LastCallTime);
                v.CallTime = time;
            }
            v.Status = s->Status;
            v.Attempts = s->Attempts;
            v.CallCut = (s->Flags & kFlagCallCut) != 0;
            each(v);
        }
        // The window thread, waiting to paint a cell, is let in before the next share.
        lock.unlock();
        if (count > 1)
            std::this_thread::yield();
    }

private:
    TUserList& list_;
};

QColor color(const TRgb& c) {
    return QColor(c.r, c.g, c.b);
}

// The line states' texts and colours; an unknown code shows its number.
TStateLook defaultLook(int state, bool assigned) {
    if (auto look = lineStateLook(state, assigned))
        return {look->Text, color(look->Background), color(look->Font)};
    return {std::to_string(state), Qt::white, Qt::black};
}

void setBold(QPushButton* b, bool bold) {
    QFont f = b->font();
    f.setBold(bold);
    b->setFont(f);
}

// The state column as wide as its longest text ('Анализ сигнала "Занято"'), so
// that no state is cut and the rows and the title stay in line.
int stateColumnWidth(const QWidget& w) {
    const QFontMetrics fm(w.font());
    int widest = 150;
    for (TLineState code = kLineStateMin; code <= kLineStateMax; ++code)
        for (const bool seized : {false, true})
            if (auto look = lineStateLook(code, seized))
                widest =
                    std::max(widest, fm.horizontalAdvance(QString::fromStdString(look->Text)) + 16);
    return widest;
}

} // namespace

TfrChannelStatus::TfrChannelStatus(int lineIndex, QWidget* parent) : QFrame(parent) {
    setObjectName(QString("frChannelStatus%1").arg(lineIndex + 1));
    setFrameShape(QFrame::StyledPanel);
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 2, 1);
    LbNumberByOrder = new QLabel(QString::number(lineIndex + 1), this);
    LbNumberByOrder->setFixedWidth(24);
    LbNumberByOrder->setAlignment(Qt::AlignCenter);
    panStatus = new QLabel(this);
    panStatus->setObjectName("panStatus");
    panStatus->setFixedWidth(stateColumnWidth(*panStatus));
    panStatus->setAutoFillBackground(true);
    panStatus->setAlignment(Qt::AlignCenter);
    panPhoneNumber = new TElidedLabel(this);
    panPhoneNumber->setObjectName("panPhoneNumber");
    panPhoneNumber->setMinimumWidth(120);
    panAbonent = new TElidedLabel(this);
    panAbonent->setObjectName("panAbonent");
    panAbonent->setMinimumWidth(180);
    btnListen = new QPushButton(this);
    btnListen->setObjectName("btnListen");
    btnListen->setCheckable(true);
    btnListen->setProperty("tag", lineIndex);
    row->addWidget(LbNumberByOrder);
    row->addWidget(panStatus);
    row->addWidget(panPhoneNumber);
    row->addWidget(panAbonent, 1);
    row->addWidget(btnListen);
}

TNotifyStatus::TNotifyStatus(TNotifyRun& run, TUserList& list, QWidget* parent)
    : QDialog(parent), run_(run), list_(list) {
    setObjectName("NotifyStatus");
    Dialog = [](const std::string& text, const std::string& caption, int buttons, int kind) {
        return ShowDialog(text, caption, static_cast<TRPDialogButtons>(buttons), kind);
    };
    AskSaveFile = [this](const std::string& dir, const std::string& name) {
        return SaveFileDialog(this, QString(), QString::fromStdString(paths::join(dir, name)),
                              "Zelan Notify State Dump (*.znsd)", "znsd")
            .toStdString();
    };
    StateLook = defaultLook;
    SaveNotifyState = [this](const std::string& file) {
        std::string why;
        zelan::SaveNotifyState(file, list_, &why);
        return why;
    };
    // The dump the run was started with. Matching it against a big list takes a
    // while: it runs off the window thread, the windows painting meanwhile and the
    // operator's input held back.
    run_.RestoreState = [this] {
        const std::string dump = run_.Params().StateDumpFile;
        std::error_code ec;
        if (dump.empty() || !std::filesystem::exists(dump, ec))
            return;
        RunWithBusyProgress(texts().zelan.textDataProcessing, [&] {
            LoadNotifyStateLockingWrites(dump, list_);
        }); // failures are ignored
    };

    auto top = new QVBoxLayout(this);
    auto label = [this](const char* name) {
        QLabel* l = new TElidedLabel(this);
        l->setObjectName(name);
        return l;
    };
    lSystemState = label("lSystemState");
    lLineStatus = label("lLineStatus");
    lNumber = label("lNumber");
    lAbonent = label("lAbonent");
    Timelebel = label("Timelebel");
    LSystemStatus = label("LSystemStatus");
    ErrorLabel = label("ErrorLabel");
    ErrorLabel->setStyleSheet("color: red;");
    sbChannelContainer = new QScrollArea(this);
    sbChannelContainer->setObjectName("sbChannelContainer");
    sbChannelContainer->setWidgetResizable(true);
    auto inner = new QWidget;
    rowsLayout_ = new QVBoxLayout(inner);
    rowsLayout_->setSpacing(1);
    rowsLayout_->addStretch();
    sbChannelContainer->setWidget(inner);
    tbVolume = new QSlider(Qt::Horizontal, this);
    tbVolume->setObjectName("tbVolume");
    tbVolume->setRange(0, 65535);
    LMDSpeedButton2 = new QPushButton(this);
    LMDSpeedButton2->setObjectName("LMDSpeedButton2");
    BExit = new QPushButton(this);
    BExit->setObjectName("BExit");
    bSave = new QPushButton(this);
    bSave->setObjectName("bSave");
    top->addWidget(lSystemState);
    top->addWidget(Timelebel);
    top->addWidget(LSystemStatus);
    // Column titles over the rows, at the rows' widths.
    auto header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 4, 0);
    auto gap = new QLabel(this);
    gap->setFixedWidth(26);
    lLineStatus->setFixedWidth(stateColumnWidth(*lLineStatus));
    lNumber->setMinimumWidth(120);
    header->addWidget(gap);
    header->addWidget(lLineStatus);
    header->addWidget(lNumber);
    header->addWidget(lAbonent, 1);
    top->addLayout(header);
    top->addWidget(sbChannelContainer, 1);
    top->addWidget(ErrorLabel);
    auto buttons = new QHBoxLayout;
    buttons->addWidget(tbVolume, 1);
    buttons->addWidget(LMDSpeedButton2);
    buttons->addWidget(bSave);
    buttons->addWidget(BExit);
    top->addLayout(buttons);
    orderTabs();
    resize(720, 420);

    // The bar's top is the loudest; it starts from the level the lines hold.
    tbVolume->setValue(65535 - listenLevel_ * 65535 / 255);
    connect(tbVolume, &QSlider::valueChanged, this, [this](int pos) {
        listenLevel_ = (65535 - pos) * 255 / 65535;
        for (const auto& [board, channel] : lineAddress_)
            SetListenLevel(board, channel, listenLevel_);
        // What is heard through the program's own sound output follows too.
        audio::audioBackend()->setOutputVolume(65535 - pos, 65535 - pos);
        emit volumeChanged(65535 - pos);
    });
    // The end-of-run signal when every subscriber is through.
    connect(&run_, &TNotifyRun::runCompleted, this, [] { QApplication::beep(); });
    connect(LMDSpeedButton2, &QPushButton::clicked, this, [this] {
        if (aru_)
            aru_->show();
    });
    connect(BExit, &QPushButton::clicked, this, &TNotifyStatus::ExitClick);
    connect(bSave, &QPushButton::clicked, this, &TNotifyStatus::SaveClick);

    // The run's signals come from its worker; with this window as context they
    // are queued to the window thread.
    connect(&run_, &TNotifyRun::lineChanged, this,
            [this](int index, const zelan::HandedOver<zelan::TLineView>& v) {
                updateRow(index, v.get());
            });
    connect(&run_, &TNotifyRun::countersChanged, this,
            [this](const QString& t) { LSystemStatus->setText(t); });
    connect(&run_, &TNotifyRun::timeTextChanged, this, [this](const QString& t) {
        if (Timelebel->text() != t)
            Timelebel->setText(t);
    });
    ApplyLanguage();
}

TNotifyStatus::~TNotifyStatus() {
    run_.RestoreState = nullptr; // the run may outlive this window
}

void TNotifyStatus::ApplyLanguage() {
    const auto& t = texts().notifyStatus;
    setWindowTitle(QString::fromStdString(t.textAnnouncementState));
    lSystemState->setText(QString::fromStdString(t.textSystemCommonState + ":"));
    lLineStatus->setText(QString::fromStdString(t.textLineStatus));
    lNumber->setText(QString::fromStdString(t.textNumber));
    lAbonent->setText(QString::fromStdString(texts().main.textAbonent));
    // Until the run reports its time, the time captions.
    if (run_.TimeText().empty())
        Timelebel->setText(QString::fromStdString(
            texts().main.textTime + ":   " + t.textCurrentTime + "-     " + t.textTimeElapsed +
            "-     " + t.textTimeLeft + "-     " + t.textTimeBorder + "-     "));
    else
        Timelebel->setText(QString::fromStdString(run_.TimeText()));
    SetElidedCaption(LMDSpeedButton2, QString::fromStdString(t.textBoost));
    SetElidedCaption(BExit, QString::fromStdString(t.textStopAlarm));
    SetElidedCaption(bSave, QString::fromStdString(t.textSaveAndStop));
    for (auto r : rows_)
        SetElidedCaption(r->btnListen, QString::fromStdString(texts().textEditor.textListen));
}

void TNotifyStatus::showEvent(QShowEvent* e) {
    ApplyLanguage();
    QDialog::showEvent(e);
    KeepWithinScreen(this);
}

int TNotifyStatus::ask(const std::string& text, const std::string& caption, int buttons, int kind) {
    return Dialog ? Dialog(text, caption, buttons, kind) : mrCancel;
}

void TNotifyStatus::BuildRows(int lineCount) {
    while (static_cast<int>(rows_.size()) > lineCount) {
        delete rows_.back();
        rows_.pop_back();
    }
    while (static_cast<int>(rows_.size()) < lineCount) {
        const int index = static_cast<int>(rows_.size());
        auto row = new TfrChannelStatus(index, sbChannelContainer->widget());
        rowsLayout_->insertWidget(index, row);
        connect(row->btnListen, &QPushButton::clicked, this,
                [this, index] { ListenToggle(index); });
        rows_.push_back(row);
    }
    lineAddress_.clear();
    for (int i = 0; i < lineCount; ++i) {
        const TRunLineSetup s = run_.LineSetup(i);
        lineAddress_.emplace_back(s.Board, s.Channel);
    }
    orderTabs();
    ApplyLanguage();
}

void TNotifyStatus::orderTabs() {
    // Reading order: the rows' buttons top down, then the bottom row left to right
    // (rows made after the bottom buttons would come last by themselves).
    std::vector<QWidget*> chain;
    for (auto r : rows_)
        chain.push_back(r->btnListen);
    for (QWidget* w : {static_cast<QWidget*>(tbVolume), static_cast<QWidget*>(LMDSpeedButton2),
                       static_cast<QWidget*>(bSave), static_cast<QWidget*>(BExit)})
        chain.push_back(w);
    for (std::size_t i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

void TNotifyStatus::updateRow(int index, const TLineView& v) {
    if (index < 0 || index >= static_cast<int>(rows_.size()))
        return;
    auto row = rows_[static_cast<size_t>(index)];
    // A state the tables do not know leaves the panel as it was.
    if (v.Dropped || lineStateLook(v.State, v.Assigned)) {
        TStateLook look =
            StateLook ? StateLook(v.State, v.Assigned) : defaultLook(v.State, v.Assigned);
        if (v.Dropped)
            look = {texts().logViewer.textNoLine, QColor(128, 128, 128), Qt::red};
        row->panStatus->setText(QString::fromStdString(look.text));
        QPalette pal = row->panStatus->palette();
        pal.setColor(QPalette::Window, look.background);
        pal.setColor(QPalette::WindowText, look.font);
        row->panStatus->setPalette(pal);
    }
    row->panPhoneNumber->setText(QString::fromStdString(v.Number));
    row->panAbonent->setText(QString::fromStdString(v.Name));
    const bool shown = v.Assigned && !v.Dropped;
    row->panPhoneNumber->setVisible(shown);
    row->panAbonent->setVisible(shown);
    row->btnListen->setVisible(shown);
}

void TNotifyStatus::ListenToggle(int lineIndex) {
    if (lineIndex < 0 || lineIndex >= static_cast<int>(rows_.size()))
        return;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        auto b = rows_[static_cast<size_t>(i)]->btnListen;
        if (i == lineIndex || !b->isChecked())
            continue;
        b->setChecked(false);
        setBold(b, false);
        ListenLine(lineAddress_[static_cast<size_t>(i)].first,
                   lineAddress_[static_cast<size_t>(i)].second, 0);
    }
    auto b = rows_[static_cast<size_t>(lineIndex)]->btnListen;
    setBold(b, b->isChecked());
    if (b->isChecked())
        SetListenLevel(lineAddress_[static_cast<size_t>(lineIndex)].first,
                       lineAddress_[static_cast<size_t>(lineIndex)].second, listenLevel_);
    ListenLine(lineAddress_[static_cast<size_t>(lineIndex)].first,
               lineAddress_[static_cast<size_t>(lineIndex)].second, b->isChecked() ? 1 : 0);
}

void TNotifyStatus::startVolumeFromDevice() {
    int left = 0, right = 0;
    if (!audio::audioBackend()->deviceOutputVolume(left, right))
        return;
    // Only the bar moves: the device already plays at this volume, and the lines keep
    // their listening level until the operator moves the bar.
    const QSignalBlocker quiet(tbVolume);
    tbVolume->setValue(65535 - std::max(left, right));
}

void TNotifyStatus::ExitClick() {
    const auto& t = texts().zelan;
    if (ask(t.textConfirmCancelAlarm + "?", t.textConfirmation + "!", RPD_YES | RPD_NO,
            RPD_CONFIRMATION) == mrYes)
        close();
}

void TNotifyStatus::SaveClick() {
    const auto& t = texts().zelan;
    // A run that ends meanwhile waits: its question would stack on these, and a
    // stop would reset the results before they are saved.
    HoldFinish();
    if (ask(t.textConfirmCancelAlarm + "?", t.textConfirmation, RPD_YES | RPD_NO,
            RPD_CONFIRMATION) != mrYes) {
        ReleaseFinish();
        return;
    }
    const std::string dir = stateDumpFolder(ProgramDirectory);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string proposed = formatDateTime("yyyy_mm_dd hh_nn_ss", zelan::clock().now());
    std::string file = AskSaveFile ? AskSaveFile(dir, proposed) : std::string();
    // The file chooser of the parameters window lists ".znsd" files only.
    if (!file.empty() && std::filesystem::path(file).extension().empty())
        file += ".znsd";
    // A dump that was not written keeps the run going unless the operator stops it
    // without one: stopped as if saved, the progress would be lost unknowingly. The
    // first write, with the run still going, finds that out; the calls under way are
    // then cut and the dump written again, so that it holds what the log holds.
    if (!file.empty() && SaveNotifyState) {
        std::string why = SaveNotifyState(file);
        if (!why.empty() && !stopWithoutDump(file, why)) {
            ReleaseFinish();
            return;
        }
        if (why.empty()) {
            run_.StopWorker();
            why = SaveNotifyState(file);
            // Rare (the disk filled in between): the first dump stays, with the calls
            // that were cut counted as made.
            if (!why.empty()) {
                const std::string text =
                    "Состояние оповещения не сохранено в файл \"" + file + "\": " + why;
                WriteLog(text, kLogLevelError);
                ask(text + "!", texts().zelan.textError + "!", RPD_OK, RPD_ERROR);
            }
        }
    }
    // The window closes (also when no file was chosen), which stops the run; an
    // end that came meanwhile is announced once the stop is through.
    --holdFinish_;
    close();
}

bool TNotifyStatus::stopWithoutDump(const std::string& file, const std::string& why) {
    const auto& t = texts().zelan;
    const std::string text = "Состояние оповещения не сохранено в файл \"" + file + "\": " + why;
    WriteLog(text, kLogLevelError);
    return ask(text + "!\nПрекратить оповещение без сохранения?", t.textError + "!",
               RPD_YES | RPD_NO, RPD_ERROR) == mrYes;
}

void TNotifyStatus::ReleaseFinish() {
    if (holdFinish_ > 0)
        --holdFinish_;
    handlePendingFinishLater();
}

// From the event loop: the caller (a question, a close) is through by then.
void TNotifyStatus::handlePendingFinishLater() {
    if (holdFinish_ > 0 || closing_ || !finishPending_)
        return;
    finishPending_ = false;
    QTimer::singleShot(0, this, &TNotifyStatus::HandleNotificationFinished);
}

void TNotifyStatus::ShowDeviceError(const QString& text) {
    ErrorLabel->setText(text);
}

void TNotifyStatus::keyPressEvent(QKeyEvent* e) {
    // A key pressed to dismiss something must not end an emergency notification: a
    // run stops through the stop buttons, which ask first, or by closing the window.
    if (e->matches(QKeySequence::Cancel) && !stopped_) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TNotifyStatus::reject() {
    if (closing_)
        QDialog::reject();
    else
        close();
}

TStartResult TNotifyStatus::StartRun(const TRunParams& params) {
    ErrorLabel->clear();
    BuildRows(run_.LineCount());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::string message;
    // The report's folder is tried with the others before anybody is called.
    TRunParams checked = params;
    if (checked.ReportsDirectory.empty())
        checked.ReportsDirectory =
            ReportsDirectory.empty() ? paths::join(ProgramDirectory, "Reports") : ReportsDirectory;
    const TStartResult r = run_.StartNotify(checked, &message);
    QApplication::restoreOverrideCursor();
    if (r == TStartResult::Started) {
        // Every line's gain slider from its stored level, which also sets the driver.
        if (aru_)
            aru_->LoadLevels(Settings ? *Settings : MainSettings());
        // As the start left them: the worker's first walk of a big list holds the list
        // meanwhile, and its changes follow through its signals.
        const std::vector<TLineView>& views = run_.StartLineViews();
        for (int i = 0; i < static_cast<int>(views.size()); ++i) {
            updateRow(i, views[static_cast<std::size_t>(i)]);
            if (OnStartLine)
                OnStartLine(i, views[static_cast<std::size_t>(i)].State);
        }
        endHandled_ = false;
        finishPending_ = false;
        reportToShow_.clear();
        LSystemStatus->setText(QString::fromStdString(run_.StartCountersText()));
        if (!activated_) {
            activated_ = true;
            cache_.Clear();
            startVolumeFromDevice();
        }
        stopped_ = false;
        show();
        return r;
    }
    if (r == TStartResult::AlreadyRunning)
        return r;
    ask(message, texts().zelan.textError + "!", RPD_OK, RPD_ERROR);
    if (r == TStartResult::DriverNeverRan)
        emit closeProgram();
    return r;
}

std::string TNotifyStatus::SaveNotifyLog() {
    try {
        const auto& t = texts().zelan;
        if (!Options.ReportAutoSave && ask(t.textSaveAlarmResult + "?", t.textQuestion,
                                           RPD_YES | RPD_NO, RPD_CONFIRMATION) != mrYes)
            return {};
        TReportRequest q;
        q.templatePath = FindReportTemplate(ProgramDirectory, paths::executableDir());
        q.reportsDir =
            ReportsDirectory.empty() ? paths::join(ProgramDirectory, "Reports") : ReportsDirectory;
        q.resultLogPath = paths::join(resultLogFolder(ProgramDirectory), run_.ResultLogName());
        const TTimeLimit limit = run_.TimeLimit();
        q.ReportTime = limit.ReportTime;
        q.StopTime = limit.StopTime;
        std::string written, why;
        if (!q.templatePath.empty()) {
            // Written off the window thread, so the windows keep painting; the
            // operator's input and the run's end wait until it is done. The run's
            // worker has stopped, and nothing else changes the list meanwhile: the
            // report reads it a share at a time.
            ++holdFinish_;
            writingReport_ = true;
            try {
                q.source = std::make_shared<ListReportSource>(list_);
                RunWithProgress(t.textReportCreation, [&](const ProgressReport& report) {
                    written = WriteNotifyReport(q, cache_, report, &why);
                });
            } catch (...) {
                ShowProgress(1, 1, t.textReportCreation); // a failure leaves no window up
            }
            writingReport_ = false;
            --holdFinish_;
            handlePendingFinishLater();
        } else {
            why = "не найден шаблон отчёта";
        }
        if (!written.empty()) {
            reportFileName_ = written;
        } else {
            // A report that could not be written is never passed over in silence, and
            // the reason tells a damaged template from a folder that refused the file.
            const std::string text = "Отчёт об оповещении не записан в папку \"" + q.reportsDir +
                                     "\"" + (why.empty() ? "" : ": " + why) + "!";
            WriteLog(text, kLogLevelError);
            ask(text, t.textError + "!", RPD_OK, RPD_ERROR);
        }
        std::error_code ec;
        if (Options.ReportAutoShow && !reportFileName_.empty() &&
            std::filesystem::exists(reportFileName_, ec))
            reportToShow_ = reportFileName_;
        return written;
    } catch (...) {
        ShowProgress(0, 0, std::string());
        return {};
    }
}

void TNotifyStatus::stopSequence() {
    // Listening off before the lines are released.
    for (size_t i = 0; i < rows_.size(); ++i) {
        auto b = rows_[i]->btnListen;
        if (!b->isChecked())
            continue;
        SetListenLevel(lineAddress_[i].first, lineAddress_[i].second, 128);
        b->setChecked(false);
        setBold(b, false);
        ListenLine(lineAddress_[i].first, lineAddress_[i].second, 0);
    }
    if (aru_ && aru_->isVisible())
        aru_->close();
    // The worker ends first: nothing dials on a line being freed, and the report
    // sees every result.
    run_.StopWorker();
    run_.ReleaseLines();
    activated_ = false;
    try {
        // A run that had nobody to call did not take place: it leaves no report.
        if (run_.MarkedCount() > 0)
            SaveNotifyLog();
    } catch (...) {
        // A failed report never skips the rest of the stop.
    }
    try {
        // An end still to be announced counts the results the report holds: they stay
        // until its question is answered.
        run_.StopNotify(endHandled_);
    } catch (...) {
    }
    cache_.Clear();
    stopped_ = true;
    emit stopped();
}

void TNotifyStatus::closeEvent(QCloseEvent* e) {
    if (closing_) {
        e->accept();
        return;
    }
    // A report being written at the run's end is not stopped into a second one.
    if (writingReport_) {
        e->ignore();
        return;
    }
    closing_ = true;
    if (!stopped_)
        stopSequence();
    QDialog::closeEvent(e); // hides the dialog through reject()
    closing_ = false;
    // The worker's end that came while stopping is announced after the stop.
    handlePendingFinishLater();
}

void TNotifyStatus::HandleNotificationFinished() {
    if (ignoreFinish_ || endHandled_)
        return;
    if (holdFinish_ > 0 || closing_) {
        finishPending_ = true;
        return;
    }
    // A window the operator has open (the parameters, a viewer, a question) keeps
    // its own loop: the end's question would stack on it. The end waits for it.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(kModalRecheckMs, this, &TNotifyStatus::HandleNotificationFinished);
        return;
    }
    endHandled_ = true;
    const bool repeat = announceEnd();
    // After a stop the results stayed for the question; without a repeat they go now.
    if (!repeat && stopped_) {
        run_.ResetResults();
        emit resultsReset();
    }
    QTimer::singleShot(0, this, [this, repeat] { showReportThenRepeat(repeat); });
}

bool TNotifyStatus::announceEnd() {
    const auto& t = texts().zelan;
    // Stopped because a result could not be written: said as such, never as a run
    // that went through.
    if (const std::string failure = run_.RecordFailure(); !failure.empty()) {
        ShowDeviceError(QString::fromStdString(failure));
        ask(failure + "!\nОповещение остановлено: результаты звонков не записываются.",
            t.textError + "!", RPD_OK, RPD_ERROR);
        close();
        return false;
    }
    if (run_.MarkedNow() == 0) {
        ask(t.textAbonentsNotSpecified + "!", t.textWarning, RPD_OK, RPD_WARNING);
        close();
        return false;
    }
    WriteLog(t.textAlarmCompleted, kLogLevelNotify);
    const int open = run_.NotNotifiedCount();
    if (open == 0) {
        ask(t.textAlarmCompleted + "!", t.textEvent, RPD_OK, RPD_INFORMATION);
        close();
        return false;
    }
    const std::string question = t.textAlarmCompleted + "!\n" + t.textNotAlarmedAbonents + ": " +
                                 std::to_string(open) + "\n" + t.textRepeatAlarm + "?";
    if (ask(question, t.textQuestion, RPD_YES | RPD_NO, RPD_CONFIRMATION) != mrYes) {
        close();
        return false;
    }
    if (!stopped_)
        SaveNotifyLog();
    run_.PrepareRepeat();
    return true;
}

// The viewer's modal loop runs on its own here: no stop, question or other
// viewer is under way, and the repeat waits until the operator has closed it.
void TNotifyStatus::showReportThenRepeat(bool repeat) {
    const std::string report = std::exchange(reportToShow_, std::string());
    if (!report.empty() && !ignoreFinish_ && ShowReport)
        ShowReport(report);
    if (repeat && !ignoreFinish_)
        emit repeatRequested();
}

} // namespace zelan
