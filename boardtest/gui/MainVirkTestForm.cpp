/*
 * Builds the main window: the log, the recording and listening switches, the board status row and
 * two rows of buttons. It creates the UDP transport, the device search, the board run and every
 * other window, then loads the settings and window positions. A run started by the start or
 * ADC-test button is driven by RunTimer, which calls run_->Tick every 20 ms until it returns false
 * and then restores the controls. Searches and run requests process window events while they wait.
 * A close during them is therefore deferred through closePending_ and repeated by EndSearch,
 * StartSoglBtnClick or RunTimerTick. Settings go to the controls in ApplySettingsToControls and
 * back in ReadControlsIntoSettings when the window closes.
 */
#include "MainVirkTestForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>

#include "AdcSetForm.h"
#include "AddonParamForm.h"
#include "Cp1251.h"
#include "DeviceForm.h"
#include "IniFile.h"
#include "NetConfigForms.h"
#include "Paths.h"
#include "PultForm.h"
#include "ResultForm.h"
#include "SoglForm.h"
#include "WindowTexts.h"
#include "device/BoardGlobals.h"
#include "settings/WindowPlacement.h"
#include "stream/WaveOut.h"
#include "texts/Lng.h"
#include "texts/NumberFormat.h"
#include "texts/Skin.h"

namespace zelan::boardtest {

using namespace win;

namespace {

QLabel* Label(QWidget* parent, const char* name, const char* text = "???") {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(name);
    return l;
}

// The status color picks black, red or blue by its enum value, used as an index 0..2.
void Paint(QLabel* label, const TStatusLabel& s) {
    static const char* colors[] = {"black", "red", "blue"};
    label->setText(Q(s.text));
    label->setStyleSheet(QString("color: %1").arg(colors[static_cast<int>(s.color)]));
}

} // namespace

// With no base path, the files are located from the executable's folder; otherwise they are taken
// beside basePath.
TmainVirkTestForm::TmainVirkTestForm(const CSkin& skin, const std::string& basePath,
                                     QWidget* parent)
    : TmainVirkTestForm(skin,
                        basePath.empty()
                            ? TBoardTestFiles::Locate(TBoardTestSettings::ExecutablePathWith(""))
                            : TBoardTestFiles::Beside(basePath),
                        parent) {}

TmainVirkTestForm::TmainVirkTestForm(const CSkin& skin, const TBoardTestFiles& files,
                                     QWidget* parent)
    : QWidget(parent), skin_(skin), files_(files) {
    setObjectName("mainVirkTestForm");
    // Numbers with the system's decimal separator, in every window.
    SetDecimalSeparator(QLocale().decimalPoint().toStdString());
    logListBox = new QListWidget(this);
    logListBox->setObjectName("logListBox");
    CloseBtn = Named<QPushButton>(this, "CloseBtn");
    stopBtn = Named<QPushButton>(this, "stopBtn");
    ADC_0_Btn = Named<QPushButton>(this, "ADC_0_Btn");
    TestADCBtn = Named<QPushButton>(this, "TestADCBtn");
    SoglParamBitBtn = Named<QPushButton>(this, "SoglParamBitBtn");
    StartSoglBtn = Named<QPushButton>(this, "StartSoglBtn");
    ResultBtn = Named<QPushButton>(this, "ResultBtn");
    DelFilesBitBtn = Named<QPushButton>(this, "DelFilesBitBtn");
    PultBitBtn = Named<QPushButton>(this, "PultBitBtn");
    DevBtn = Named<QPushButton>(this, "DevBtn");
    AddonParam = Named<QPushButton>(this, "AddonParam");
    RestartBtn = Named<QPushButton>(this, "RestartBtn");
    WriteToDiskStream = Named<QCheckBox>(this, "WriteToDiskStream");
    WriteToDiskChann = Named<QCheckBox>(this, "WriteToDiskChann");
    FormatComboBox = new QComboBox(this);
    FormatComboBox->setObjectName("FormatComboBox");
    FormatComboBox->addItems({"RAV", "WAV"});
    ListeningCheckBox = Named<QCheckBox>(this, "ListeningCheckBox");
    ListenChComboBox = new QComboBox(this);
    ListenChComboBox->setObjectName("ListenChComboBox");
    // Items read 1..18, while listenedLine passes the 0-based index to the run.
    for (int i = 0; i < 18; ++i)
        ListenChComboBox->addItem(QString::number(i + 1));
    ResetWDSRCheckBox = Named<QCheckBox>(this, "ResetWDSRCheckBox");
    WDLabel = Label(this, "WDLabel");
    PDLabel = Label(this, "PDLabel");
    WDAlarmLabel = Label(this, "WDAlarmLabel");
    Label2 = Label(this, "Label2", "");
    Label6 = Label(this, "Label6", "");
    Label7 = Label(this, "Label7", "");
    Gauge = new QProgressBar(this);
    Gauge->setObjectName("Gauge");

    auto* buttons = new QGridLayout;
    QPushButton* grid[] = {StartSoglBtn,    stopBtn,        TestADCBtn, ADC_0_Btn,
                           SoglParamBitBtn, ResultBtn,      PultBitBtn, DevBtn,
                           AddonParam,      DelFilesBitBtn, RestartBtn, CloseBtn};
    // Two rows of six: i = 7 goes to row 1, column 1, which is DevBtn.
    for (int i = 0; i < 12; ++i)
        buttons->addWidget(grid[i], i / 6, i % 6);
    auto* switches = new QHBoxLayout;
    switches->addWidget(WriteToDiskStream);
    switches->addWidget(WriteToDiskChann);
    switches->addWidget(FormatComboBox);
    switches->addWidget(ListeningCheckBox);
    switches->addWidget(ListenChComboBox);
    switches->addStretch();
    auto* status = new QGridLayout;
    status->addWidget(Label2, 0, 0);
    status->addWidget(WDLabel, 0, 1);
    status->addWidget(Label6, 0, 2);
    status->addWidget(WDAlarmLabel, 0, 3);
    status->addWidget(Label7, 0, 4);
    status->addWidget(PDLabel, 0, 5);
    status->addWidget(ResetWDSRCheckBox, 0, 6);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(logListBox, 1);
    layout->addLayout(switches);
    layout->addLayout(status);
    layout->addWidget(Gauge);
    layout->addLayout(buttons);
    // Tab in reading order: the list, the switches and the status row, then the
    // buttons row by row (they were made in another order).
    std::vector<QWidget*> chain = {logListBox,       WriteToDiskStream, WriteToDiskChann,
                                   FormatComboBox,   ListeningCheckBox, ListenChComboBox,
                                   ResetWDSRCheckBox};
    chain.insert(chain.end(), std::begin(grid), std::end(grid));
    for (std::size_t i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
    // No larger than the screen less the window's frame (1024×600 leaves 560 rows).
    QSize room(900, 600);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        room = room.boundedTo(screen->availableGeometry().size() - QSize(12, 40));
    // Expanding to the minimum size hint keeps the layout whole even when the screen leaves less
    // room.
    resize(room.expandedTo(minimumSizeHint()));

    // Lines written on other threads arrive here through the window thread's queue.
    connect(this, &TmainVirkTestForm::logLine, this, &TmainVirkTestForm::AppendLog,
            Qt::QueuedConnection);

    // The events must exist before RunEnv reads their handles for the run.
    RxEvent.Create();
    TxEvent.Create();
    PultRxEvent.Create();
    udp_ = std::make_unique<TUdpTransport>();
    // The search uses the transport, so udp_ must be made first.
    search_ = std::make_unique<TDeviceSearch>(BoardDriver, *udp_, skin_,
                                              [this](const std::string& s) { AddLog(s); });
    deviceForm_ = new TDeviceForm(this);

    // The user's folders of an installation are made, and filled from the shipped
    // settings, before anything reads them.
    if (const std::string problem = files_.Prepare(); !problem.empty())
        AddLog(problem);
    addrForm_ = new TAddrForm(files_.settings, this);
    passwForm_ = new TPasswForm(this);
    newPasswForm_ = new TNewPasswForm(*passwForm_, this);
    configForm_ = new TConfigForm(*passwForm_, *newPasswForm_, this);
    waveOut_ = std::make_unique<CWaveOut>();
    // Every RunEnv callback captures this and reads its forms when called, so forms made after
    // this line are in place by the time a run starts.
    run_ = std::make_unique<TBoardRun>(RunEnv());
    // The ADC window edits the run's own ADC set-up, so it needs run_.
    adcForm_ = new TAdcSetForm(run_->Adc, this);
    // An ADC change reopens listening at the rate the board now streams.
    adcForm_->afterChange = [this] { ListeningCheckBoxChange(); };
    resultForm_ = new TresultForm(*run_, *udp_, this);
    soglForm_ = new TSoglForm(this);
    addonForm_ = new TAddonParamForm(this, soglForm_);
    // The units and add-on windows refer to each other, so the link is made once both exist.
    soglForm_->SetAddonForm(addonForm_);
    // Settings are read from SettingsToRead, which Prepare has filled, before
    // ApplySettingsToControls puts them into the windows.
    settings_.Load(files_.SettingsToRead());
    pultForm_ = new TPultForm(this);
    {
        // The dial digits are shared under SoglDialDigitsLock; every line of every unit starts
        // with the "no" text.
        std::lock_guard lock(SoglDialDigitsLock);
        for (auto& unit : SoglDialDigits)
            for (auto& line : unit)
                line = Tr("capt_No", "Нет");
    }
    ApplySettingsToControls();
    // The destructor and the close handlers stop a run through stopAndWait_, which stops the run
    // at once.
    SetRunHooks([this] { return run_->Active(); }, [this] { run_->StopNow(); });
    LoadPlacements();

    connect(CloseBtn, &QPushButton::clicked, this, &TmainVirkTestForm::CloseBtnClick);
    connect(DelFilesBitBtn, &QPushButton::clicked, this, &TmainVirkTestForm::DelFilesBitBtnClick);
    connect(RestartBtn, &QPushButton::clicked, this, &TmainVirkTestForm::RestartBtnClick);
    connect(DevBtn, &QPushButton::clicked, this,
            [this] { ShowOnScreen(deviceForm_, !deviceForm_->isVisible()); });
    connect(WriteToDiskStream, &QCheckBox::toggled, this,
            [this](bool on) { WriteStreamFlag = on; });
    connect(WriteToDiskChann, &QCheckBox::toggled, this,
            [this](bool on) { WriteChannelsFlag = on; });
    // Both the listening box and the chosen line make the run apply listening again.
    connect(ListeningCheckBox, &QCheckBox::toggled, this,
            &TmainVirkTestForm::ListeningCheckBoxChange);
    connect(ListenChComboBox, &QComboBox::currentIndexChanged, this,
            &TmainVirkTestForm::ListeningCheckBoxChange);

    connect(StartSoglBtn, &QPushButton::clicked, this, &TmainVirkTestForm::StartSoglBtnClick);
    connect(TestADCBtn, &QPushButton::clicked, this, &TmainVirkTestForm::TestADCBtnClick);
    connect(stopBtn, &QPushButton::clicked, this, &TmainVirkTestForm::stopBtnClick);
    connect(ADC_0_Btn, &QPushButton::clicked, this,
            [this] { ShowOnScreen(adcForm_, !adcForm_->isVisible()); });
    connect(ResultBtn, &QPushButton::clicked, this,
            [this] { ShowOnScreen(resultForm_, !resultForm_->isVisible()); });
    connect(SoglParamBitBtn, &QPushButton::clicked, this,
            [this] { ShowOnScreen(soglForm_, !soglForm_->isVisible()); });
    connect(AddonParam, &QPushButton::clicked, this,
            [this] { ShowOnScreen(addonForm_, !addonForm_->isVisible()); });
    connect(PultBitBtn, &QPushButton::clicked, this,
            [this] { ShowOnScreen(pultForm_, !pultForm_->isVisible()); });
    connect(deviceForm_->SetAddrBitBtn, &QPushButton::clicked, this, [this] { addrForm_->exec(); });
    stopBtn->setEnabled(false);

    DrawTimer = new QTimer(this);
    DrawTimer->setObjectName("DrawTimer");
    // The draw timer runs all the time, so statistics and displays refresh every 200 ms, with or
    // without a run.
    DrawTimer->setInterval(200);
    connect(DrawTimer, &QTimer::timeout, this, [this] {
        resultForm_->ShowStatistics(TickCount());
        soglForm_->RefreshDisplay();
        pultForm_->RefreshDisplay();
    });
    DrawTimer->start();
    RunTimer = new QTimer(this);
    RunTimer->setObjectName("RunTimer");
    // RunTimer, CheckPolarTimer (100 ms) and SpeedTimer (1 s) start only when a run starts.
    RunTimer->setInterval(20);
    connect(RunTimer, &QTimer::timeout, this, &TmainVirkTestForm::RunTimerTick);
    CheckPolarTimer = new QTimer(this);
    CheckPolarTimer->setObjectName("CheckPolarTimer");
    CheckPolarTimer->setInterval(100);
    connect(CheckPolarTimer, &QTimer::timeout, this,
            [this] { run_->CheckPolarTick(soglForm_->CheckPolarCheckBox->isChecked()); });
    SpeedTimer = new QTimer(this);
    SpeedTimer->setObjectName("SpeedTimer");
    SpeedTimer->setInterval(1000);
    connect(SpeedTimer, &QTimer::timeout, this, [this] { run_->SpeedTick(TickCount()); });
    // The status row is drawn once at once, before any board is chosen.
    ShowBoardStatus();
}

// Milliseconds from the monotonic clock; its starting point is unspecified, so only differences
// between two calls mean anything.
std::uint64_t TmainVirkTestForm::TickCount() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

TBoardRun::Env TmainVirkTestForm::RunEnv() {
    // The run reaches windows, settings and drivers only through these pointers and callbacks.
    TBoardRun::Env e;
    e.search = search_.get();
    e.udp = udp_.get();
    e.board = &BoardDriver;
    e.pult = &PultDriver;
    e.rxEvent = RxEvent.Handle();
    e.txEvent = TxEvent.Handle();
    e.pultRxEvent = PultRxEvent.Handle();
    e.folder = files_.folder;
    e.log = [this](const std::string& text) { AddLog(text); };
    e.deviceType = [this] { return std::max(0, deviceForm_->DeviceType->currentIndex()); };
    // The Rx transfer code follows the device type: network boards use NetTransferSize, local ones
    // PciRxTransferSize.
    e.rxTransferCode = [this] {
        return deviceForm_->DeviceType->currentIndex() == 1 ? settings_.NetTransferSize
                                                            : settings_.PciRxTransferSize;
    };
    e.txTransferCode = [this] { return settings_.PciTxTransferSize; };
    e.netTransferCode = [this] { return settings_.NetTransferSize; };
    // The password edit is cleared before the dialog; cancelling returns false, with the password
    // left untouched.
    e.askStartPassword = [this](std::string& password) {
        passwForm_->PasswEdit->clear();
        if (passwForm_->exec() != QDialog::Accepted)
            return false;
        password = passwForm_->PasswEdit->text().toStdString();
        return true;
    };
    e.dumpOn = [this] { return WriteStreamFlag.load(); };
    e.channelsOn = [this] { return WriteChannelsFlag.load(); };
    e.channelFormat = [this] { return FormatComboBox->currentIndex(); };
    // pause blocks the window thread. betweenRequests processes every event including user input;
    // whileIdleRequestWaits leaves user input queued.
    e.pause = [](unsigned ms) { QThread::msleep(ms); };
    e.betweenRequests = [] { QCoreApplication::processEvents(); };
    e.whileIdleRequestWaits = [] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    e.runStarted = [this] { addonForm_->RunStarted(); };
    e.startUnits = [this] { soglForm_->StartUnitsForRun(); };
    e.stopUnits = [this] { soglForm_->StopUnitsForRun(); };
    // At the end of a run, the add-on controls and the units' parameter controls are switched off.
    e.runEnded = [this] {
        addonForm_->EnableControls(false);
        soglForm_->EnableParamControls(false);
    };
    e.consoleReady = [this] { pultForm_->ConsoleReady(); };
    e.consoleClosing = [this] { pultForm_->ConsoleClosing(); };
    e.listening = waveOut_.get();
    e.listeningOn = [this] { return ListeningCheckBox->isChecked(); };
    e.listenedLine = [this] { return std::max(0, ListenChComboBox->currentIndex()); };
    return e;
}

// Only stop stays usable among the run buttons. The windows' toggle buttons stay on.
void TmainVirkTestForm::DisableControls() {
    deviceForm_->EnableControls(false);
    for (QPushButton* b : {StartSoglBtn, TestADCBtn, DelFilesBitBtn, RestartBtn, CloseBtn})
        b->setEnabled(false);
    stopBtn->setEnabled(true);
}

void TmainVirkTestForm::EnableControls() {
    deviceForm_->EnableControls(true);
    for (QPushButton* b : {DelFilesBitBtn, RestartBtn, CloseBtn})
        b->setEnabled(true);
    stopBtn->setEnabled(false);
    // Start and ADC test are re-enabled through DeviceNumberChange, which checks both the board
    // choice and that no run is active.
    DeviceNumberChange();
}

void TmainVirkTestForm::StartSoglBtnClick() {
    // A second click while a run is active is ignored.
    if (run_->Active())
        return;
    // The buttons are locked before Start. A close asked for while Start was running is carried
    // out here if Start fails.
    DisableControls();
    if (!run_->Start()) {
        EnableControls();
        if (closePending_)
            close();
        return;
    }
    CheckPolarTimer->start();
    // The speed counter runs only for network boards.
    if (run_->Device().kind == kKindNet)
        SpeedTimer->start();
    RunTimer->start();
}

void TmainVirkTestForm::TestADCBtnClick() {
    if (run_->Active())
        return;
    DisableControls();
    // The ADC test is driven by RunTimer alone, with no polarity or speed timer.
    if (!run_->StartAdcTest()) {
        EnableControls();
        return;
    }
    RunTimer->start();
}

void TmainVirkTestForm::stopBtnClick() {
    // This only asks the run to stop; RunTimerTick notices the end when Tick returns false.
    run_->RequestStop();
}

void TmainVirkTestForm::RunTimerTick() {
    // The run's atomic counters are copied into the window's flags for ShowBoardStatus.
    TRxCounters& c = run_->Parser.Counters();
    WatchdogOn = c.WatchdogOn.load();
    WatchdogAlarm = c.WatchdogAlarm.load();
    PhotoOpen = c.PhotoOpen.load();
    const bool adcTest = run_->CurrentMode() == TBoardRun::Mode::AdcTest;
    // During the ADC test the status row is not redrawn; statistics are refreshed on every 20 ms
    // tick instead.
    if (!adcTest)
        ShowBoardStatus();
    if (run_->Transmitting())
        Gauge->setValue(run_->TransmitProgress());
    addonForm_->TxTick();
    if (run_->Tick()) {
        if (adcTest)
            resultForm_->ShowStatistics(TickCount());
        return;
    }
    // When Tick returns false, every run timer stops and the window returns to idle. A close asked
    // for during the run then goes ahead.
    RunTimer->stop();
    CheckPolarTimer->stop();
    SpeedTimer->stop();
    ShowBoardStatus();
    EnableControls();
    if (closePending_)
        close();
}

std::vector<std::pair<QWidget*, const char*>> TmainVirkTestForm::Placed() {
    // Each window is stored under its own section of the settings file, as NormPos.
    return {{this, "MainForm"},
            {adcForm_, "AdcForm"},
            {resultForm_, "ResultForm"},
            {addrForm_, "AddrForm"},
            {configForm_, "ConfigForm"},
            {soglForm_, "SoglForm"},
            {addonForm_, "AddonParamForm"},
            {pultForm_, "PultForm"}};
}

void TmainVirkTestForm::ShowOnScreen(QWidget* w, bool on) {
    // Only a hidden window being shown is placed. A window placed before keeps its spot but grows
    // to its size hint if it has become smaller than that.
    if (on && !w->isVisible()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a primary screen, a 1024×768 area at the origin is assumed.
        const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        const TWindowRect area{free.left(), free.top(), free.width(), free.height()};
        TWindowRect r;
        if (w->testAttribute(Qt::WA_Moved)) {
            const QRect g = w->geometry();
            r = {g.left(), g.top(), std::max(g.width(), w->sizeHint().width()),
                 std::max(g.height(), w->sizeHint().height())};
        } else {
            // Never placed: at the top of the screen, centred, where it fits whole.
            const QSize size = w->sizeHint();
            // For example, a 1024-wide free area and a 400-wide hint give left = 312.
            r = {free.left() + (free.width() - size.width()) / 2, free.top(), size.width(),
                 size.height()};
        }
        // FitOnScreen then brings the rectangle into the free area.
        r = FitOnScreen(r, area);
        w->setGeometry(r.left, r.top, r.width, r.height);
    }
    w->setVisible(on);
}

void TmainVirkTestForm::LoadPlacements() {
    // Read from SettingsToRead, while SavePlacements writes to files_.settings.
    IniFile ini(files_.SettingsToRead());
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const TWindowRect area{free.left(), free.top(), free.width(), free.height()};
    for (const auto& [w, section] : Placed()) {
        TWindowRect r;
        // A missing or unreadable NormPos leaves that window where Qt puts it.
        if (!ParseNormPos(ini.readString(section, "NormPos"), r))
            continue;
        // Saved on a larger screen or another arrangement: its title bar stays reachable.
        r = FitOnScreen(r, area);
        w->setGeometry(r.left, r.top, r.width, r.height);
    }
}

bool TmainVirkTestForm::SavePlacements() {
    IniFile ini(files_.settings);
    bool ok = true;
    for (const auto& [w, section] : Placed()) {
        // A window never shown nor placed has no position of its own to keep.
        if (!w->testAttribute(Qt::WA_WState_Created) && !w->testAttribute(Qt::WA_Moved))
            continue;
        const QRect g = w->geometry();
        // The write comes before "&& ok", so one failure does not skip the windows that follow,
        // and ok stays false afterwards.
        ok = ini.writeString(section, "NormPos",
                             NormPosText({g.left(), g.top(), g.width(), g.height()})) &&
             ok;
    }
    return ok;
}

void TmainVirkTestForm::ListeningCheckBoxChange() {
    run_->ApplyListening();
}

TmainVirkTestForm::~TmainVirkTestForm() {
    // Any run is stopped before the forms and the run it uses are destroyed.
    if (RunActive() && stopAndWait_)
        stopAndWait_();
    delete pultForm_; // its tests hold on to the run
    pultForm_ = nullptr;
    // The run goes before the transport is closed; the device window has no Qt parent, so it is
    // deleted here.
    run_.reset();
    udp_->Close();
    delete deviceForm_;
}

void TmainVirkTestForm::ApplySettingsToControls() {
    TDeviceForm* d = deviceForm_;
    // Signals are blocked so that setting the type neither writes it back nor starts a search;
    // FillTransferLists then uses the stored sizes.
    d->DeviceType->blockSignals(true);
    d->DeviceType->setCurrentIndex(settings_.DeviceType);
    d->DeviceType->blockSignals(false);
    d->FillTransferLists();
    d->ConfPortNumberEdit->setText(Q(settings_.ConfigPort));
    d->TimeoutRxSpinEdit->setValue(settings_.ScanTime);
    WriteToDiskStream->setChecked(settings_.WriteStream);
    // The flags are set directly because setChecked sends no signal when the box already has that
    // state.
    WriteStreamFlag = settings_.WriteStream;
    WriteToDiskChann->setChecked(settings_.WriteChannels);
    WriteChannelsFlag = settings_.WriteChannels;
    FormatComboBox->setCurrentIndex(settings_.WriteFormat);
    ListeningCheckBox->setChecked(settings_.Listening);
    ListenChComboBox->setCurrentIndex(settings_.ListenChannel);
    ResetWDSRCheckBox->setChecked(settings_.ResetWD);
    adcForm_->SetValues(settings_.Adc);
    soglForm_->ApplySettings(settings_);
    addonForm_->ApplySettings(settings_);
    pultForm_->ApplySettings(settings_);
}

void TmainVirkTestForm::ReadControlsIntoSettings() {
    TDeviceForm* d = deviceForm_;
    // An empty combo's -1 is stored as 0.
    settings_.DeviceType = std::max(0, d->DeviceType->currentIndex());
    settings_.ConfigPort = d->ConfPortNumberEdit->text().toStdString();
    settings_.ScanTime = d->TimeoutRxSpinEdit->value();
    settings_.ShowDevice = d->isVisible();
    settings_.WriteStream = WriteToDiskStream->isChecked();
    settings_.WriteChannels = WriteToDiskChann->isChecked();
    settings_.WriteFormat = std::max(0, FormatComboBox->currentIndex());
    settings_.Listening = ListeningCheckBox->isChecked();
    settings_.ListenChannel = std::max(0, ListenChComboBox->currentIndex());
    settings_.ResetWD = ResetWDSRCheckBox->isChecked();
    adcForm_->GetValues(settings_.Adc);
    settings_.ShowAdc = adcForm_->isVisible();
    settings_.ShowResult = resultForm_->isVisible();
    soglForm_->ReadSettings(settings_);
    addonForm_->ReadSettings(settings_);
    pultForm_->ReadSettings(settings_);
    settings_.ShowPult = pultForm_->isVisible();
}

void TmainVirkTestForm::SetRunHooks(std::function<bool()> running,
                                    std::function<void()> stopAndWait) {
    running_ = std::move(running);
    stopAndWait_ = std::move(stopAndWait);
}

void TmainVirkTestForm::AddLog(const QString& text) {
    // On another thread, the line goes through the queued logLine signal, so only the window
    // thread touches the list.
    if (QThread::currentThread() != thread()) {
        emit logLine(text);
        return;
    }
    AppendLog(text);
}

void TmainVirkTestForm::AppendLog(const QString& text) {
    const QString stamp = QDateTime::currentDateTime().toString("dd.MM.yyyy  hh:mm:ss    ");
    logListBox->addItem(stamp + text);
    // Each line is stamped with the local date and time, and the list scrolls to the newest.
    logListBox->setCurrentRow(logListBox->count() - 1);
}

bool TmainVirkTestForm::SaveLog() {
    std::string out;
    for (int i = 0; i < logListBox->count(); ++i) {
        // Lines are stored in CP1251, one per line; paths::writeFileAtomic decides success.
        out += cp1251::fromUtf8(logListBox->item(i)->text().toStdString());
        out += '\n';
    }
    return paths::writeFileAtomic(files_.log, out);
}

void TmainVirkTestForm::SetLanguage() {
    // The title joins the translated name with three strings from the skin.
    setWindowTitle(T("l1_capt_mainVirkTestForm", " Тестовая программа изделий") + ": " +
                   Q(skin_.GetString(43)) + "," + Q(skin_.GetString(50)) + "," +
                   Q(skin_.GetString(46)));
    struct Caption {
        QWidget* w;
        const char* key;
        const char* def;
    };
    const Caption captions[] = {
        {WriteToDiskChann, "l1_capt_WriteToDiskChann", "Запись каналов"},
        {ListeningCheckBox, "l1_capt_ListeningCheckBox", "Прослушивание канала"},
        {WriteToDiskStream, "l1_capt_WriteToDiskStream", "Запись дампа"},
        {Label2, "l1_capt_Label2", "Сторожевой таймер:"},
        {WDLabel, "l1_capt_WDLabel", "???"},
        {Label7, "l1_capt_Label7", "Фотодатчик:"},
        {PDLabel, "l1_capt_PDLabel", "???"},
        {ResetWDSRCheckBox, "l1_capt_ResetWDSRCheckBox", "Сброс таймера"},
        {Label6, "l1_capt_Label6", "Состояние таймера:"},
        {WDAlarmLabel, "l1_capt_WDAlarmLabel", "???"},
        {CloseBtn, "l1_capt_CloseBtn", "Выход"},
        {stopBtn, "l1_capt_stopBtn", "Стоп"},
        {ADC_0_Btn, "l1_capt_ADC_0_Btn", "Парметры АЦП"},
        {TestADCBtn, "l1_capt_TestADCBtn", "Тест АЦП"},
        {SoglParamBitBtn, "l1_capt_SoglParamBitBtn", "Параметры согл."},
        {StartSoglBtn, "l1_capt_StartSoglBtn", "Старт"},
        {ResultBtn, "l1_capt_ResultBtn", "Результаты"},
        {DelFilesBitBtn, "l1_capt_DelFilesBitBtn", "Удалить записи"},
        {PultBitBtn, "l1_capt_PultBitBtn", "Пульт"},
        {DevBtn, "l1_capt_DevBtn", "Выбор устройства"},
        {AddonParam, "l1_capt_AddonParam", "Доп. парметры"},
        {RestartBtn, "l1_capt_RestartBtn", "Рестарт"},
    };
    for (const auto& c : captions) {
        const QString text = T(c.key, c.def);
        if (auto* b = qobject_cast<QAbstractButton*>(c.w))
            b->setText(text);
        else if (auto* l = qobject_cast<QLabel*>(c.w))
            l->setText(text);
    }
    soglForm_->SetLanguage();
    addonForm_->SetLanguage();
    pultForm_->SetLanguage();
}

void TmainVirkTestForm::ShowBoardStatus() {
    TBoardFlags flags{WatchdogOn.load(), WatchdogAlarm.load(), PhotoOpen.load()};
    // The namespace is spelled out because this member has the same name as the free function.
    const TBoardStatusView v = zelan::boardtest::ShowBoardStatus(
        search_->Current(), RunActive(), ResetWDSRCheckBox->isChecked(), flags);
    ResetWDSRCheckBox->setVisible(v.resetBoxVisible);
    // The status view decides whether the board's watchdog is reset; the window only carries it
    // out.
    if (v.sendResetWatchdog)
        BoardDriver.ResetWatchdog();
    Paint(WDAlarmLabel, v.wdAlarm);
    Paint(WDLabel, v.wd);
    Paint(PDLabel, v.pd);
}

TDeviceSearch::NetOptions TmainVirkTestForm::NetOptions() const {
    TDeviceSearch::NetOptions o;
    // An empty port reads as the lowest configuration port a board accepts.
    const QString port = deviceForm_->ConfPortNumberEdit->text().trimmed();
    // For example, " 5000 " gives 5000.
    o.confPort = port.isEmpty() ? 4096 : static_cast<std::uint16_t>(port.toUInt());
    o.timeoutMs = static_cast<std::uint32_t>(deviceForm_->TimeoutRxSpinEdit->value());
    o.broadcast = udp::ParseAddr(settings_.BroadcastAddress);
    o.logFolder = files_.folder;
    o.fixed = addrForm_->Addresses(); // the address window's list, saved or not
    // While the search waits for the boards the window repaints and its timers run;
    // what the operator does waits for the list, which is being rebuilt.
    o.whileWaiting = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    return o;
}

void TmainVirkTestForm::EndSearch() {
    // A close deferred while searching goes ahead now, unless a run has begun meanwhile.
    searching_ = false;
    if (closePending_ && !RunActive())
        close();
}

void TmainVirkTestForm::SearchDevices() {
    searching_ = true;
    search_->SetNetOptions(NetOptions());
    search_->SearchDevices(std::max(0, deviceForm_->DeviceType->currentIndex()));
    // SetDevices fills the list silently, so DeviceNumberChange is called here.
    deviceForm_->SetDevices(search_->Lines(), search_->Chosen());
    PultBitBtn->setEnabled(search_->ConsoleFound());
    DeviceNumberChange();
    EndSearch();
}

void TmainVirkTestForm::DeviceNumberChange() {
    const TDeviceChoice c = search_->DeviceNumberChange(deviceForm_->DeviceNumber->currentIndex());
    // This holds even before run_ exists. Start and ADC test need an idle run; the add-on button
    // does not.
    const bool idle = !run_ || !run_->Active();
    StartSoglBtn->setEnabled(c.startEnabled && idle);
    TestADCBtn->setEnabled(c.adcTestEnabled && idle);
    AddonParam->setEnabled(c.addonEnabled);
    addonForm_->SetDeviceKind(search_->Current().kind);
    for (unsigned k = 0; k < 3; ++k)
        adcForm_->EnableAdc(k, c.adcEnabled[k]);
    ShowBoardStatus();
}

void TmainVirkTestForm::ConfigureNetDevice() {
    if (run_->Active())
        return;
    TDeviceSearch::ConfigUi ui;
    // The password edit is cleared before and after, so the typed password does not stay in the
    // widget.
    passwForm_->PasswEdit->clear();
    ui.askPassword = [this](std::string& password) {
        if (passwForm_->exec() != QDialog::Accepted)
            return false;
        password = passwForm_->PasswEdit->text().toStdString();
        return true;
    };
    ui.editConfig = [this](const std::uint8_t* record, std::uint8_t* block) {
        configForm_->SetDeviceConfig(record);
        if (configForm_->exec() != QDialog::Accepted)
            return false;
        const TConfigBlock b = configForm_->GetDeviceConfig();
        // The edited configuration is copied as b.size() bytes into the search's block.
        std::memcpy(block, b.data(), b.size());
        return true;
    };
    // The search locks and unlocks the device window around its exchange with the board.
    ui.enableControls = [this](bool on) { deviceForm_->EnableControls(on); };
    ui.pause = [](unsigned ms) { QThread::msleep(ms); };
    searching_ = true;
    search_->SetNetOptions(NetOptions());
    search_->ConfigureNetDevice(ui);
    passwForm_->PasswEdit->clear();
    deviceForm_->SetDevices(search_->Lines(), search_->Chosen());
    // The window shows the state of the board now chosen, not the one configured.
    PultBitBtn->setEnabled(search_->ConsoleFound());
    DeviceNumberChange();
    EndSearch();
}

void TmainVirkTestForm::DelFilesBitBtnClick() {
    int deleted = 0;
    auto remove = [&](const std::string& name) {
        // Recordings only: a folder of that name is left alone.
        const std::string path = paths::join(files_.folder, name);
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec))
            return;
        // Errors go into ec and are not reported; a file that is missing or cannot be removed is
        // not counted.
        if (std::filesystem::remove(path, ec))
            ++deleted;
    };
    remove("Virk18l.dat");
    for (int n = 0; n < 18; ++n) {
        char nn[3];
        // "%02d" pads to two digits, so 5 gives Adc_05.wav; nn holds the two digits and the
        // terminator.
        std::snprintf(nn, sizeof nn, "%02d", n);
        remove(std::string("Adc_") + nn + ".wav");
        remove(std::string("Chann_") + nn + ".wav");
        remove(std::string("Chann_") + nn + ".raw");
    }
    // The count replaces "%d" in the translated text.
    QString text = T("l1_capt_DeletedNFiles", "Удалено: %d файл(ов)");
    text.replace("%d", QString::number(deleted));
    AddLog(text);
}

void TmainVirkTestForm::RestartBtnClick() {
    if (run_->Active())
        return;
    // The command may wait for the last run's stop command and for the board, with the
    // window's timers running; a close meanwhile waits for it, as for a search.
    searching_ = true;
    search_->Restart();
    EndSearch();
}

void TmainVirkTestForm::CloseBtnClick() {
    if (RunActive() && stopAndWait_)
        stopAndWait_();
    ReadControlsIntoSettings();
    // Whatever cannot be written is said: in the list, which is saved last, and to
    // the operator, since the window goes.
    QStringList failed;
    // The settings are saved before SavePlacements runs, so both writes are attempted even when
    // one fails.
    const bool settingsSaved = settings_.Save(files_.settings);
    if (!(SavePlacements() && settingsSaved))
        failed << T("l1_capt_SettingsNotSaved", "Не удалось записать настройки в файл") + " " +
                      Q(files_.settings);
    // Failures are logged before SaveLog, so they end up in the saved log file.
    for (const QString& line : failed)
        AddLog(line);
    if (!SaveLog())
        failed << T("l1_capt_LogNotSaved", "Не удалось записать список сообщений в файл") + " " +
                      Q(files_.log);
    if (!failed.isEmpty()) {
        const QString text = failed.join('\n');
        // Failures are always printed to stderr; they go to the WriteFailed callback if set, or to
        // a message box otherwise.
        std::fprintf(stderr, "virktest: %s\n", text.toLocal8Bit().constData());
        if (WriteFailed)
            WriteFailed(text);
        else
            QMessageBox::warning(this, windowTitle(), text);
    }
    QCoreApplication::quit();
}

void TmainVirkTestForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show searches for boards and opens the windows marked as shown in the
    // settings.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    deviceForm_->DeviceTypeChange();
    ShowOnScreen(deviceForm_, settings_.ShowDevice);
    ShowOnScreen(adcForm_, settings_.ShowAdc);
    ShowOnScreen(resultForm_, settings_.ShowResult);
    ShowOnScreen(soglForm_, settings_.ShowSogl);
    ShowOnScreen(addonForm_, settings_.ShowAddon);
    ShowOnScreen(pultForm_, settings_.ShowPult);
}

void TmainVirkTestForm::closeEvent(QCloseEvent* event) {
    // Closed while a request of the run waits for the window's messages: the run is
    // stopped and the window closes once it has ended.
    if (run_->InSequence()) {
        // The deferred close is carried out later by RunTimerTick or StartSoglBtnClick, once the
        // run has ended.
        closePending_ = true;
        run_->RequestStop();
        event->ignore();
        return;
    }
    // Closed while a search waits for the boards: the window closes once it is done,
    // not with the transport pulled from under it.
    if (searching_) {
        // EndSearch carries out the deferred close once the search returns.
        closePending_ = true;
        event->ignore();
        return;
    }
    closePending_ = false;
    // A run in progress is stopped and waited for before the window goes.
    if (RunActive() && stopAndWait_)
        stopAndWait_();
    // The transport is closed only after any run has ended. The result of SavePlacements is not
    // checked here.
    udp_->Close();
    // The window positions are kept however the window closes.
    SavePlacements();
    deviceForm_->hide();
    adcForm_->hide();
    resultForm_->hide();
    soglForm_->hide();
    addonForm_->hide();
    pultForm_->hide();
    event->accept();
}

} // namespace zelan::boardtest
