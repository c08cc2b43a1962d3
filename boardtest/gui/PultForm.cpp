/*
 * A window for driving the console by hand and running its tests. The constructor builds every
 * widget and wires each button either to a direct call on the TPultConsole or to a TPultTests job.
 * It also gives the tests an Env of callbacks into the main form, so the core can reach the other
 * windows and the run without knowing Qt. A 2 ms timer ticks the running job. The run then calls
 * ConsoleReady, RefreshDisplay and ConsoleClosing in turn. ShowControlsState copies the console's
 * state back into the slider, keys and polarity button after any change.
 */
#include "PultForm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>
#include <chrono>

#include "AdcSetForm.h"
#include "DeviceForm.h"
#include "MainVirkTestForm.h"
#include "SoglForm.h"
#include "device/BoardGlobals.h"
#include "texts/Lng.h"
#include "texts/NumberFormat.h"

namespace zelan::boardtest {

namespace {

// Shorthand for the many places that turn core strings into label text.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The polarity button shows the console's current polarity, so its caption is one of these two;
// tag 0 goes with kMinus and tag 1 with kPlus.
const char* kPlus = "Плюс (+)";
const char* kMinus = "Минус (-)";

} // namespace

// The console is built over the run's shared console state and protocol, so the receive thread and
// this window see the same values.
TPultForm::TPultForm(TmainVirkTestForm* main) : QWidget(main, Qt::Window), main_(main) {
    setObjectName("PultForm");
    TBoardRun& run = main_->Run();
    console_ = std::make_unique<TPultConsole>(run.Pult, run.Protocol);
    // Default millisecond clock for every wait; SetClock may replace it later, and the tests still
    // see the new one because e.nowMs reads clock_ at each call.
    clock_ = [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    };

    // Captioned labels and buttons are kept in captioned_ so SetLanguage can retranslate them;
    // value labels are left out because their text is data.
    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(name);
        captioned_.push_back(l);
        return l;
    };
    // Value labels start at "0" and get a minimum width so changing numbers do not make the grid
    // jump.
    auto value = [this](const char* name) {
        auto* l = new QLabel("0", this);
        l->setObjectName(name);
        l->setMinimumWidth(90);
        return l;
    };
    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(name);
        captioned_.push_back(b);
        return b;
    };

    // The display.
    RxAdcLabel = value("RxAdcLabel");
    RxDacLabel = value("RxDacLabel");
    RxRgLabel = value("RxRgLabel");
    UnrecRxLabel = value("UnrecRxLabel");
    SyncErrLabel = value("SyncErrLabel");
    RegulatorErrLabel = value("RegulatorErrLabel");
    DACLabel = value("DACLabel");
    ADCLabel = value("ADCLabel");
    AdcRefLabel = value("AdcRefLabel");
    DacRefLabel = value("DacRefLabel");
    // Five register labels, named Rg0Label to Rg4Label, filled by RefreshDisplay.
    for (int r = 0; r < 5; ++r)
        RgLabel[r] = value(("Rg" + std::to_string(r) + "Label").c_str());
    // Display only: it takes no clicks or focus; checked paints red and unchecked paints green.
    // RefreshDisplay checks it while the console has not established its voltage, and
    // EnableControls(false) checks it.
    VoltOKBox = new QCheckBox(this);
    VoltOKBox->setObjectName("VoltOKBox");
    VoltOKBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    VoltOKBox->setFocusPolicy(Qt::NoFocus);
    VoltOKBox->setStyleSheet("QCheckBox::indicator:checked { background: red; }"
                             "QCheckBox::indicator:unchecked { background: #2a2; }");

    auto* display = new QGridLayout;
    display->addWidget(label("Label1", "Принято данных:"), 0, 0);
    display->addWidget(RxAdcLabel, 0, 1);
    display->addWidget(RxDacLabel, 0, 2);
    display->addWidget(RxRgLabel, 0, 3);
    display->addWidget(label("Label2", "Ошибок синхронизации:"), 1, 0);
    display->addWidget(SyncErrLabel, 1, 1);
    display->addWidget(label("Label3", "Ошибочных:"), 2, 0);
    display->addWidget(UnrecRxLabel, 2, 1);
    display->addWidget(label("Label19", "Ошибок уст. напряжения:"), 3, 0);
    display->addWidget(RegulatorErrLabel, 3, 1);
    display->addWidget(label("Label4", "ЦАП:"), 4, 0);
    display->addWidget(DACLabel, 4, 1, 1, 2);
    display->addWidget(label("Label5", "АЦП:"), 5, 0);
    display->addWidget(ADCLabel, 5, 1, 1, 2);
    display->addWidget(VoltOKBox, 5, 3);
    display->addWidget(label("Label17", "Опорн. АЦП:"), 6, 0);
    display->addWidget(AdcRefLabel, 6, 1);
    display->addWidget(label("Label18", "Опорн. ЦАП:"), 7, 0);
    display->addWidget(DacRefLabel, 7, 1);
    display->addWidget(label("Label8", "Регистры"), 8, 0);
    auto* regs = new QHBoxLayout;
    for (QLabel* r : RgLabel)
        regs->addWidget(r);
    display->addLayout(regs, 8, 1, 1, 3);

    // Voltage and polarity.
    DacTrackBar = new QSlider(Qt::Horizontal, this);
    DacTrackBar->setObjectName("DacTrackBar");
    // The slider works in console positions, not volts; the label beside it shows the volts the
    // console reports for that position.
    DacTrackBar->setRange(0, TPultConsole::kMaxPosition);
    DacTrackBar->setPageStep(25);
    VoltageLabel = new QLabel(QString::fromStdString(FormatFloat("0.0", 0)) + " В", this);
    VoltageLabel->setObjectName("VoltageLabel");
    PolarityBtn = button("PolarityBtn", kMinus);
    // Starts as minus (tag 0); ShowControlsState sets the real value once the console is known.
    PolarityBtn->setProperty("tag", 0);
    auto* voltage = new QHBoxLayout;
    voltage->addWidget(label("Label6", "Напряжение:"));
    voltage->addWidget(DacTrackBar, 1);
    voltage->addWidget(VoltageLabel);
    voltage->addWidget(label("Label16", "Полярность"));
    voltage->addWidget(PolarityBtn);

    // Keys: two blocks of nine lines, each with a column per line and a row per output.
    auto* keys = new QGridLayout;
    keys->addWidget(label("Label10", "Ключи каналов:"), 0, 0);
    keys->addWidget(label("Label12", "Вывод 1"), 1, 0);
    keys->addWidget(label("Label14", "Вывод 2"), 2, 0);
    keys->addWidget(label("Label30", "Вывод 1"), 4, 0);
    keys->addWidget(label("Label35", "Вывод 2"), 5, 0);
    for (int n = 0; n < 18; ++n) {
        const int row = n < 9 ? 0 : 3;
        const int column = n % 9 + 1;
        auto* head = new QLabel(QString::number(n), this);
        head->setAlignment(Qt::AlignCenter);
        keys->addWidget(head, row, column);
        Lin0Key1[n] = new QCheckBox(this);
        Lin0Key1[n]->setObjectName(QString("Lin%1Key1").arg(n));
        Lin0Key1[n]->setProperty("tag", n);
        Lin0Key2[n] = new QCheckBox(this);
        Lin0Key2[n]->setObjectName(QString("Lin%1Key2").arg(n));
        Lin0Key2[n]->setProperty("tag", n + 128);
        keys->addWidget(Lin0Key1[n], row + 1, column);
        keys->addWidget(Lin0Key2[n], row + 2, column);
        // clicked fires only on user clicks, not on setChecked, so ShowControlsState updating the
        // boxes does not send keys back to the console.
        for (QCheckBox* b : {Lin0Key1[n], Lin0Key2[n]})
            connect(b, &QCheckBox::clicked, this, [this, b] { LinKeyChange(b); });
    }
    AllKeysOnBitBtn = button("AllKeysOnBitBtn", "Включить все");
    AllKeysOffBitBtn = button("AllKeysOffBitBtn", "Выключить все");
    SrcStateBtn = button("SrcStateBtn", "Исходное состояние");
    Set4BitBtn = button("Set4BitBtn", "4 Вольта");
    Set90BitBtn = button("Set90BitBtn", "90 Вольт");
    SaveStateBtn = button("SaveStateBtn", "Сохранить состояние");
    RestoreStateBtn = button("RestoreStateBtn", "Восстановить состояние");
    auto* manual = new QHBoxLayout;
    for (QPushButton* b : {AllKeysOnBitBtn, AllKeysOffBitBtn, SrcStateBtn, Set4BitBtn, Set90BitBtn,
                           SaveStateBtn, RestoreStateBtn})
        manual->addWidget(b);

    // The tests.
    auto* choice = new QGridLayout;
    choice->addWidget(label("Label20", "Тест согласователей:"), 0, 0);
    // Which of the three units the tests cover; the tests read these through e.unitSelected.
    for (int u = 0; u < 3; ++u) {
        TestSoglCheckBox[u] = new QCheckBox(QString::number(u), this);
        TestSoglCheckBox[u]->setObjectName(QString("TestSogl%1CheckBox").arg(u));
        choice->addWidget(TestSoglCheckBox[u], 0, u + 1);
    }
    choice->addWidget(label("Label23", "Калибровать каналы:"), 1, 0);
    // Which of six channels to calibrate; read through e.channelSelected.
    for (int l = 0; l < 6; ++l) {
        TestChSRCheckBox[l] = new QCheckBox(QString::number(l), this);
        TestChSRCheckBox[l]->setObjectName(QString("TestCh%1SRCheckBox").arg(l));
        choice->addWidget(TestChSRCheckBox[l], 1, l + 1);
    }
    TestSrcStateBitBtn = button("TestSrcStateBitBtn", "Исходное сост.");
    UtechkiBitBtn = button("UtechkiBitBtn", "Утечки и связи");
    PorogiBitBtn = button("PorogiBitBtn", "Пороги измерения");
    KalibrBitBtn = button("KalibrBitBtn", "Калибр. оптронов");
    AllTestTechBitBtn = button("AllTestTechBitBtn", "Все тесты");
    ResultKalibrBitBtn = button("ResultKalibrBitBtn", "Результаты калибр.");
    CheckPolarBitBtn = button("CheckPolarBitBtn", "Опред. полярности");
    AdcNoiseBitBtn = button("AdcNoiseBitBtn", "Шумы АЦП");
    AonReqBitBtn = button("AonReqBitBtn", "Запрос АОН");
    AllTestWorkBitBtn = button("AllTestWorkBitBtn", "Все тесты");
    auto* tech = new QGroupBox(this);
    auto* techLayout = new QVBoxLayout(tech);
    techLayout->addWidget(label("Label21", "Для технологической прошивки"));
    for (QPushButton* b :
         {TestSrcStateBitBtn, UtechkiBitBtn, PorogiBitBtn, KalibrBitBtn, AllTestTechBitBtn})
        techLayout->addWidget(b);
    auto* work = new QGroupBox(this);
    auto* workLayout = new QVBoxLayout(work);
    workLayout->addWidget(label("Label22", "Для рабочей прошивки"));
    for (QPushButton* b :
         {ResultKalibrBitBtn, CheckPolarBitBtn, AdcNoiseBitBtn, AonReqBitBtn, AllTestWorkBitBtn})
        workLayout->addWidget(b);
    auto* testRow = new QHBoxLayout;
    testRow->addLayout(display, 1);
    testRow->addWidget(tech);
    testRow->addWidget(work);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(testRow);
    layout->addLayout(voltage);
    layout->addLayout(keys);
    layout->addLayout(manual);
    layout->addLayout(choice);
    layout->addStretch(1);

    // The tests and the window's own waits run on this timer.
    TestTimer = new QTimer(this);
    TestTimer->setObjectName("TestTimer");
    // Each timeout advances the job one step; the timer stops itself once the job is no longer
    // busy, then redraws the controls the job may have changed.
    TestTimer->setInterval(2);
    connect(TestTimer, &QTimer::timeout, this, [this] {
        tests_->Tick();
        if (!tests_->Busy())
            TestTimer->stop();
        ShowControlsState();
    });

    // Callbacks and paths the tests use to reach the run, the other windows and this window's
    // selections.
    TPultTests::Env e;
    e.console = console_.get();
    e.sogl = &run.Sogl;
    e.protocol = &run.Protocol;
    e.parser = &run.Parser;
    e.nowMs = [this] { return clock_(); };
    e.log = [this](const std::string& s) { main_->AddLog(s); };
    e.stopFlag = [this] { return main_->Run().EndFlag.load(); };
    e.setStop = [this] { main_->Run().EndFlag = true; };
    e.setDac = [](std::uint32_t v) { return PultDriver.SetDac(v); };
    e.enableControls = [this](bool on) {
        EnableControls(on);
        main_->SoglForm()->EnableAllControls(on);
    };
    e.prepareUnits = [this] { main_->SoglForm()->PrepareForPultTest(); };
    e.changeLog = [this](bool on) { main_->Run().ChangeLogOn = on; };
    e.sendDataMode = [this] { main_->SoglForm()->AdcDataOnComboBoxChange(); };
    e.checkPolar = [this](bool on) { main_->SoglForm()->CheckPolarCheckBox->setChecked(on); };
    // Out-of-range line numbers are ignored rather than indexing past ReqBoxes.
    e.request = [this](unsigned n, bool on) {
        if (n < 18)
            main_->SoglForm()->ReqBoxes[n]->setChecked(on);
    };
    e.adcDefaults = [this] { main_->AdcSetForm()->SetDefaultBitBtnClick(); };
    e.adcHighestGain = [this] { main_->AdcSetForm()->SetNoiseTestSettings(); };
    e.netFrequency0 = [this] { main_->AdcSetForm()->FreqSelect[0]->setCurrentIndex(0); };
    // Both selection callbacks answer false for indexes past their arrays.
    e.unitSelected = [this](unsigned u) { return u < 3 && TestSoglCheckBox[u]->isChecked(); };
    e.channelSelected = [this](unsigned l) { return l < 6 && TestChSRCheckBox[l]->isChecked(); };
    // Gives 0 lines for units past the third.
    e.lineCount = [this](unsigned u) { return u < 3 ? main_->Run().Device().channels[u] : 0; };
    // A unit counts as present only when it has started and the device reports lines on it.
    e.unitPresent = [this](unsigned u) {
        return u < 3 && main_->Run().Sogl.SoglStarted[u].load() &&
               main_->Run().Device().channels[u] > 0;
    };
    // currentIndex is -1 with nothing selected; clamping makes that type 0.
    e.deviceType = [this] { return std::max(0, main_->DeviceForm()->DeviceType->currentIndex()); };
    e.boardKind = [this] { return main_->Search().Current().kind; };
    // An empty table folder setting falls back to the program folder.
    e.tableFolder = main_->Settings().TableFolder.empty() ? main_->ProgramFolder()
                                                          : main_->Settings().TableFolder;
    e.settingsPath = main_->SettingsPath();
    // Tests must exist before the connections below, the timer lambda and ConsoleReady use tests_.
    tests_ = std::make_unique<TPultTests>(e);

    // valueChanged fires on setValue too, which is why ShowControlsState blocks the slider's
    // signals when it moves it.
    connect(DacTrackBar, &QSlider::valueChanged, this, &TPultForm::DacTrackBarChange);
    connect(PolarityBtn, &QPushButton::clicked, this, &TPultForm::PolarityBtnClick);
    // Switching every key on or off is done directly on the console, not as a job, so only a
    // redraw follows.
    connect(AllKeysOnBitBtn, &QPushButton::clicked, this, [this] {
        console_->AllKeys(true);
        ShowControlsState();
    });
    connect(AllKeysOffBitBtn, &QPushButton::clicked, this, [this] {
        console_->AllKeys(false);
        ShowControlsState();
    });
    connect(SaveStateBtn, &QPushButton::clicked, this, &TPultForm::SaveStateBtnClick);
    // Every other button starts a TPultTests job through StartJob, which refuses while another job
    // runs.
    const std::pair<QPushButton*, TPultTests::Job> jobs[] = {
        {SrcStateBtn, TPultTests::Job::SrcState},
        {Set4BitBtn, TPultTests::Job::Set4},
        {Set90BitBtn, TPultTests::Job::Set90},
        {RestoreStateBtn, TPultTests::Job::RestoreState},
        {TestSrcStateBitBtn, TPultTests::Job::TestSrcState},
        {UtechkiBitBtn, TPultTests::Job::Utechki},
        {PorogiBitBtn, TPultTests::Job::Porogi},
        {KalibrBitBtn, TPultTests::Job::Kalibr},
        {AllTestTechBitBtn, TPultTests::Job::AllTestTech},
        {ResultKalibrBitBtn, TPultTests::Job::ResultKalibr},
        {CheckPolarBitBtn, TPultTests::Job::CheckPolar},
        {AdcNoiseBitBtn, TPultTests::Job::AdcNoise},
        {AonReqBitBtn, TPultTests::Job::AonReq},
        {AllTestWorkBitBtn, TPultTests::Job::AllTestWork},
    };
    for (const auto& [b, job] : jobs)
        connect(b, &QPushButton::clicked, this, [this, job = job] { StartJob(job); });

    // The receive thread keeps the console's voltage on its target.
    run.Pult.Tracking = true;
    // Controls stay disabled until the run calls ConsoleReady.
    EnableControls(false);
    setWindowTitle(QString::fromUtf8("Пульт"));
    QSize room(1000, 480); // no larger than the screen less the window's frame
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        room = room.boundedTo(screen->availableGeometry().size() - QSize(12, 40));
    // The layout's minimum size wins over the screen bound, so the window is never smaller than
    // its contents need.
    resize(room.expandedTo(minimumSizeHint()));
}

// The timer stops first so no tick reaches the tests while they are destroyed. The run is then
// detached from the tests' readings that ConsoleReady handed it.
TPultForm::~TPultForm() {
    TestTimer->stop();
    main_->Run().SetPultChecks(nullptr);
}

// An empty function is ignored, so the current clock stays in use.
void TPultForm::SetClock(std::function<std::uint64_t()> nowMs) {
    if (nowMs)
        clock_ = std::move(nowMs);
}

// Every push button of the window, for EnableControls to switch together.
std::vector<QPushButton*> TPultForm::Buttons() const {
    return {SaveStateBtn,       RestoreStateBtn,   PolarityBtn,      SrcStateBtn,
            TestSrcStateBitBtn, AllTestTechBitBtn, UtechkiBitBtn,    PorogiBitBtn,
            KalibrBitBtn,       AllKeysOnBitBtn,   AllKeysOffBitBtn, ResultKalibrBitBtn,
            AllTestWorkBitBtn,  CheckPolarBitBtn,  Set4BitBtn,       Set90BitBtn,
            AdcNoiseBitBtn,     AonReqBitBtn};
}

// A job that finishes inside Start needs no ticks, so the timer starts only if it is still busy;
// the controls are redrawn either way.
bool TPultForm::StartJob(TPultTests::Job job) {
    if (!tests_->Start(job))
        return false;
    if (tests_->Busy())
        TestTimer->start();
    ShowControlsState();
    return true;
}

// The label shows the console's volts after SetPosition, not a value derived from the slider.
void TPultForm::DacTrackBarChange() {
    console_->SetPosition(DacTrackBar->value());
    VoltageLabel->setText(Q(TPultConsole::VoltageText(console_->Volts())));
}

// The tag holds the polarity now shown. A click passes true while minus is shown (tag 0), and the
// redraw then reads the result back from console_->Plus().
void TPultForm::PolarityBtnClick() {
    console_->SetPolarity(PolarityBtn->property("tag").toInt() == 0);
    ShowControlsState();
}

void TPultForm::LinKeyChange(QCheckBox* box) {
    const int tag = box->property("tag").toInt();
    console_->SetKey(tag >= 128 ? 1 : 0, static_cast<unsigned>(tag % 128), box->isChecked());
}

void TPultForm::SaveStateBtnClick() {
    console_->SaveState(main_->SettingsPath());
}

void TPultForm::ShowControlsState() {
    // The controls mirror the console, whoever changed it (a test, a restore, a button).
    for (int n = 0; n < 18; ++n) {
        for (int k = 0; k < 2; ++k) {
            // Only boxes whose state differs are touched, and their signals are blocked while they
            // change.
            QCheckBox* b = k == 0 ? Lin0Key1[n] : Lin0Key2[n];
            const bool on = console_->Key(static_cast<unsigned>(k), static_cast<unsigned>(n));
            if (b->isChecked() != on) {
                b->blockSignals(true);
                b->setChecked(on);
                b->blockSignals(false);
            }
        }
    }
    // Signals are blocked because valueChanged would otherwise call DacTrackBarChange and send the
    // same position back to the console.
    if (DacTrackBar->value() != console_->Position()) {
        DacTrackBar->blockSignals(true);
        DacTrackBar->setValue(console_->Position());
        DacTrackBar->blockSignals(false);
    }
    // The voltage label and polarity button are rewritten on every call.
    VoltageLabel->setText(Q(TPultConsole::VoltageText(console_->Volts())));
    const bool plus = console_->Plus();
    PolarityBtn->setProperty("tag", plus ? 1 : 0);
    PolarityBtn->setText(QString::fromUtf8(plus ? kPlus : kMinus));
}

void TPultForm::EnableControls(bool enable) {
    enabled_ = enable;
    for (QPushButton* b : Buttons())
        b->setEnabled(enable);
    DacTrackBar->setEnabled(enable);
    for (QCheckBox* b : TestSoglCheckBox)
        b->setEnabled(enable);
    for (QCheckBox* b : TestChSRCheckBox)
        b->setEnabled(enable);
    // All keys go off first, then only the lines that exist are switched back on.
    for (int n = 0; n < 18; ++n) {
        Lin0Key1[n]->setEnabled(false);
        Lin0Key2[n]->setEnabled(false);
    }
    // With the controls off, the voltage box is set to its red state.
    if (!enable) {
        VoltOKBox->setChecked(true);
        return;
    }
    // Unit u owns keys u*6 to u*6+5, and at most six of its lines are enabled. For example,
    // channels {6, 2, 0} enable keys 0–5 and 6–7 only.
    for (unsigned u = 0; u < 3; ++u) {
        const int lines = std::min(main_->Run().Device().channels[u], 6);
        for (int l = 0; l < lines; ++l) {
            Lin0Key1[u * 6 + l]->setEnabled(true);
            Lin0Key2[u * 6 + l]->setEnabled(true);
        }
    }
}

void TPultForm::ConsoleReady() {
    // The run gets the tests' readings before the console is reset and the controls are switched
    // on.
    main_->Run().SetPultChecks(&tests_->Readings());
    // The console starts at 0 V with every key off, whatever the window showed before.
    tests_->ConsoleOpened();
    EnableControls(true);
    ShowControlsState();
}

// The job is aborted before the timer stops, so the job gets to end itself rather than being left
// mid-step.
void TPultForm::ConsoleClosing() {
    tests_->Abort();
    TestTimer->stop();
    EnableControls(false);
    ShowControlsState();
}

void TPultForm::closeEvent(QCloseEvent* event) {
    // Closing the window ends its job and leaves nothing on the lines; the run goes on.
    tests_->Abort();
    TestTimer->stop();
    // Redraw so the controls show the console as the abort left it.
    ShowControlsState();
    QWidget::closeEvent(event);
}

void TPultForm::RefreshDisplay() {
    // The measured voltage the tests use is the console's own, refreshed by its frames;
    // the labels only change while the window is shown.
    if (!isVisible())
        return;
    // Counters and readings are atomics written by the receive thread; each is loaded once per
    // refresh.
    const TPultState& p = main_->Run().Pult;
    RxAdcLabel->setText(Q(TPultConsole::CountText(p.Type1Frames.load())));
    RxDacLabel->setText(Q(TPultConsole::CountText(p.Type2Frames.load())));
    RxRgLabel->setText(Q(TPultConsole::CountText(p.Type3Frames.load())));
    UnrecRxLabel->setText(Q(TPultConsole::CountText(p.BadFrames.load())));
    SyncErrLabel->setText(Q(TPultConsole::CountText(p.StreamErrors.load())));
    RegulatorErrLabel->setText(Q(TPultConsole::CountText(p.StabilityLost.load())));
    DACLabel->setText(Q(TPultConsole::DacText(p.DacReadBack.load())));
    ADCLabel->setText(Q(TPultConsole::AdcText(p.Measurement.load())));
    for (int r = 0; r < 5; ++r)
        RgLabel[r]->setText(Q(TPultConsole::RegisterText(p.Registers[r].load())));
    // Checked (red) while the console reports its voltage is not established.
    VoltOKBox->setChecked(!console_->Established());
    // The ADC reference shows the console's target and the DAC reference its start value, both as
    // plain numbers.
    AdcRefLabel->setText(QString::number(p.Target.load()));
    DacRefLabel->setText(QString::number(p.DacStart.load()));
    // Also picks up key, position and polarity changes a running test made since the last tick.
    ShowControlsState();
}

void TPultForm::SetLanguage() {
    setWindowTitle(Q(Tr("l7_capt_PultForm", "Пульт")));
    for (QWidget* w : captioned_) {
        // Each caption's key is "l7_capt_" plus its object name, and the caption's current text is
        // passed as Tr's second argument.
        const std::string key = "l7_capt_" + w->objectName().toStdString();
        // captioned_ holds only buttons and labels, and each kind has its own setText.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(Q(Tr(key, b->text().toStdString())));
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(Q(Tr(key, l->text().toStdString())));
    }
}

// Only the unit and channel selections are stored in the settings; ReadSettings is the reverse.
void TPultForm::ApplySettings(const TBoardTestSettings& s) {
    for (int u = 0; u < 3; ++u)
        TestSoglCheckBox[u]->setChecked(s.TestSogl[u]);
    for (int l = 0; l < 6; ++l)
        TestChSRCheckBox[l]->setChecked(s.TestCh[l]);
}

void TPultForm::ReadSettings(TBoardTestSettings& s) const {
    for (int u = 0; u < 3; ++u)
        s.TestSogl[u] = TestSoglCheckBox[u]->isChecked();
    for (int l = 0; l < 6; ++l)
        s.TestCh[l] = TestChSRCheckBox[l]->isChecked();
}

} // namespace zelan::boardtest
