#include "MainVirkTestForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QThread>
#include <QVBoxLayout>
#include <filesystem>

#include "BoardGlobals.h"
#include "Cp1251.h"
#include "DeviceForm.h"
#include "Lng.h"
#include "Paths.h"
#include "Skin.h"
#include "WaveOut.h"

namespace zelan::boardtest {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
QString T(const char* key, const char* def) {
    return Q(Tr(key, def));
}

QPushButton* Button(QWidget* parent, const char* name) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    return b;
}

QLabel* Label(QWidget* parent, const char* name, const char* text = "???") {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(name);
    return l;
}

QCheckBox* Check(QWidget* parent, const char* name) {
    auto* c = new QCheckBox(parent);
    c->setObjectName(name);
    return c;
}

void Paint(QLabel* label, const TStatusLabel& s) {
    static const char* colors[] = {"black", "red", "blue"};
    label->setText(Q(s.text));
    label->setStyleSheet(QString("color: %1").arg(colors[static_cast<int>(s.color)]));
}

} // namespace

TmainVirkTestForm::TmainVirkTestForm(const CSkin& skin, const std::string& basePath,
                                     QWidget* parent)
    : QWidget(parent), skin_(skin) {
    setObjectName("mainVirkTestForm");
    logListBox = new QListWidget(this);
    logListBox->setObjectName("logListBox");
    CloseBtn = Button(this, "CloseBtn");
    stopBtn = Button(this, "stopBtn");
    ADC_0_Btn = Button(this, "ADC_0_Btn");
    TestADCBtn = Button(this, "TestADCBtn");
    SoglParamBitBtn = Button(this, "SoglParamBitBtn");
    StartSoglBtn = Button(this, "StartSoglBtn");
    ResultBtn = Button(this, "ResultBtn");
    DelFilesBitBtn = Button(this, "DelFilesBitBtn");
    PultBitBtn = Button(this, "PultBitBtn");
    DevBtn = Button(this, "DevBtn");
    AddonParam = Button(this, "AddonParam");
    RestartBtn = Button(this, "RestartBtn");
    WriteToDiskStream = Check(this, "WriteToDiskStream");
    WriteToDiskChann = Check(this, "WriteToDiskChann");
    FormatComboBox = new QComboBox(this);
    FormatComboBox->setObjectName("FormatComboBox");
    FormatComboBox->addItems({"RAV", "WAV"});
    ListeningCheckBox = Check(this, "ListeningCheckBox");
    ListenChComboBox = new QComboBox(this);
    ListenChComboBox->setObjectName("ListenChComboBox");
    for (int i = 0; i < 18; ++i)
        ListenChComboBox->addItem(QString::number(i + 1));
    ResetWDSRCheckBox = Check(this, "ResetWDSRCheckBox");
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
    resize(900, 600);

    // Lines written on other threads arrive here through the window thread's queue.
    connect(this, &TmainVirkTestForm::logLine, this, &TmainVirkTestForm::AppendLog,
            Qt::QueuedConnection);

    RxEvent.Create();
    TxEvent.Create();
    PultRxEvent.Create();
    udp_ = std::make_unique<TUdpTransport>();
    search_ = std::make_unique<TDeviceSearch>(BoardDriver, *udp_, skin_,
                                              [this](const std::string& s) { AddLog(s); });
    deviceForm_ = new TDeviceForm(this);

    basePath_ = basePath.empty() ? TBoardTestSettings::ExecutablePathWith("") : basePath;
    programFolder_ = std::filesystem::path(basePath_).parent_path().string();
    settingsPath_ = basePath_ + ".ini";
    settings_.Load(settingsPath_);
    {
        std::lock_guard lock(SoglDialDigitsLock);
        for (auto& unit : SoglDialDigits)
            for (auto& line : unit)
                line = Tr("capt_No", "Нет");
    }
    ApplySettingsToControls();

    connect(CloseBtn, &QPushButton::clicked, this, &TmainVirkTestForm::CloseBtnClick);
    connect(DelFilesBitBtn, &QPushButton::clicked, this, &TmainVirkTestForm::DelFilesBitBtnClick);
    connect(RestartBtn, &QPushButton::clicked, this, &TmainVirkTestForm::RestartBtnClick);
    connect(DevBtn, &QPushButton::clicked, this,
            [this] { deviceForm_->setVisible(!deviceForm_->isVisible()); });
    connect(WriteToDiskStream, &QCheckBox::toggled, this,
            [this](bool on) { WriteStreamFlag = on; });
    connect(WriteToDiskChann, &QCheckBox::toggled, this,
            [this](bool on) { WriteChannelsFlag = on; });
    connect(ListeningCheckBox, &QCheckBox::toggled, this,
            &TmainVirkTestForm::ListeningCheckBoxChange);
    connect(ListenChComboBox, &QComboBox::currentIndexChanged, this,
            &TmainVirkTestForm::ListeningCheckBoxChange);

    waveOut_ = std::make_unique<CWaveOut>();

    DrawTimer = new QTimer(this);
    DrawTimer->setObjectName("DrawTimer");
    DrawTimer->setInterval(200);
    DrawTimer->start();
    ShowBoardStatus();
}

void TmainVirkTestForm::ListeningCheckBoxChange() {
    if (!RunActive())
        return;
    waveOut_->Close();
    if (!ListeningCheckBox->isChecked())
        return;
    const int line = std::max(0, ListenChComboBox->currentIndex());
    ListenedAdc = line / 6;
    ListenedChannel = line % 6;
    const int f = std::clamp(settings_.Adc[ListenedAdc].Frequency, 0, 3);
    if (!waveOut_->Open((2 << f) * 4000, 1, 2, CWaveOut::kPcm))
        AddLog(T("l1_capt_ErrorOpenAudioDevice", "Ошибка: Невозможно открыть аудиоустройство"));
}

TmainVirkTestForm::~TmainVirkTestForm() {
    if (RunActive() && stopAndWait_)
        stopAndWait_();
    udp_->Close();
    delete deviceForm_;
}

void TmainVirkTestForm::ApplySettingsToControls() {
    TDeviceForm* d = deviceForm_;
    d->DeviceType->blockSignals(true);
    d->DeviceType->setCurrentIndex(settings_.DeviceType);
    d->DeviceType->blockSignals(false);
    d->FillTransferLists();
    d->ConfPortNumberEdit->setText(Q(settings_.ConfigPort));
    d->TimeoutRxSpinEdit->setValue(settings_.ScanTime);
    WriteToDiskStream->setChecked(settings_.WriteStream);
    WriteStreamFlag = settings_.WriteStream;
    WriteToDiskChann->setChecked(settings_.WriteChannels);
    WriteChannelsFlag = settings_.WriteChannels;
    FormatComboBox->setCurrentIndex(settings_.WriteFormat);
    ListeningCheckBox->setChecked(settings_.Listening);
    ListenChComboBox->setCurrentIndex(settings_.ListenChannel);
    ResetWDSRCheckBox->setChecked(settings_.ResetWD);
}

void TmainVirkTestForm::ReadControlsIntoSettings() {
    TDeviceForm* d = deviceForm_;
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
}

void TmainVirkTestForm::SetRunHooks(std::function<bool()> running,
                                    std::function<void()> stopAndWait) {
    running_ = std::move(running);
    stopAndWait_ = std::move(stopAndWait);
}

void TmainVirkTestForm::AddLog(const QString& text) {
    if (QThread::currentThread() != thread()) {
        emit logLine(text);
        return;
    }
    AppendLog(text);
}

void TmainVirkTestForm::AppendLog(const QString& text) {
    const QString stamp = QDateTime::currentDateTime().toString("dd.MM.yyyy  hh:mm:ss    ");
    logListBox->addItem(stamp + text);
    logListBox->setCurrentRow(logListBox->count() - 1);
}

bool TmainVirkTestForm::SaveLog() {
    std::string out;
    for (int i = 0; i < logListBox->count(); ++i) {
        out += cp1251::fromUtf8(logListBox->item(i)->text().toStdString());
        out += '\n';
    }
    return paths::writeFileAtomic(basePath_ + ".log", out);
}

void TmainVirkTestForm::SetLanguage() {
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
}

void TmainVirkTestForm::ShowBoardStatus() {
    TBoardFlags flags{WatchdogOn.load(), WatchdogAlarm.load(), PhotoOpen.load()};
    const TBoardStatusView v = zelan::boardtest::ShowBoardStatus(
        search_->Current(), RunActive(), ResetWDSRCheckBox->isChecked(), flags);
    ResetWDSRCheckBox->setVisible(v.resetBoxVisible);
    if (v.sendResetWatchdog)
        BoardDriver.ResetWatchdog();
    Paint(WDAlarmLabel, v.wdAlarm);
    Paint(WDLabel, v.wd);
    Paint(PDLabel, v.pd);
}

TDeviceSearch::NetOptions TmainVirkTestForm::NetOptions() const {
    TDeviceSearch::NetOptions o;
    o.confPort = static_cast<std::uint16_t>(deviceForm_->ConfPortNumberEdit->text().toUInt());
    o.timeoutMs = static_cast<std::uint32_t>(deviceForm_->TimeoutRxSpinEdit->value());
    o.broadcast = udp::ParseAddr(settings_.BroadcastAddress);
    o.logFolder = programFolder_;
    o.fixed = LoadFixedAddrList(settingsPath_);
    return o;
}

void TmainVirkTestForm::SearchDevices() {
    search_->SetNetOptions(NetOptions());
    search_->SearchDevices(std::max(0, deviceForm_->DeviceType->currentIndex()));
    deviceForm_->SetDevices(search_->Lines(), search_->Chosen());
    PultBitBtn->setEnabled(search_->ConsoleFound());
    DeviceNumberChange();
}

void TmainVirkTestForm::DeviceNumberChange() {
    const TDeviceChoice c = search_->DeviceNumberChange(deviceForm_->DeviceNumber->currentIndex());
    StartSoglBtn->setEnabled(c.startEnabled);
    TestADCBtn->setEnabled(c.adcTestEnabled);
    AddonParam->setEnabled(c.addonEnabled);
    ShowBoardStatus();
}

void TmainVirkTestForm::ConfigureNetDevice() {
    TDeviceSearch::ConfigUi ui;
    ui.askPassword = [this](std::string& password) {
        bool ok = false;
        const QString text = QInputDialog::getText(this, T("t5_capt_PasswForm", "Пароль"),
                                                   T("t5_capt_Label1", "Введите пароль:"),
                                                   QLineEdit::Password, {}, &ok);
        password = text.left(30).toStdString();
        return ok;
    };
    ui.enableControls = [this](bool on) { deviceForm_->EnableControls(on); };
    ui.pause = [](unsigned ms) { QThread::msleep(ms); };
    search_->SetNetOptions(NetOptions());
    search_->ConfigureNetDevice(ui);
    deviceForm_->SetDevices(search_->Lines(), search_->Chosen());
}

void TmainVirkTestForm::DelFilesBitBtnClick() {
    int deleted = 0;
    auto remove = [&](const std::string& name) {
        std::error_code ec;
        if (std::filesystem::remove(paths::join(programFolder_, name), ec))
            ++deleted;
    };
    remove("Virk18l.dat");
    for (int n = 0; n < 18; ++n) {
        char nn[3];
        std::snprintf(nn, sizeof nn, "%02d", n);
        remove(std::string("Adc_") + nn + ".wav");
        remove(std::string("Chann_") + nn + ".wav");
        remove(std::string("Chann_") + nn + ".raw");
    }
    QString text = T("l1_capt_DeletedNFiles", "Удалено: %d файл(ов)");
    text.replace("%d", QString::number(deleted));
    AddLog(text);
}

void TmainVirkTestForm::RestartBtnClick() {
    search_->Restart();
}

void TmainVirkTestForm::CloseBtnClick() {
    ReadControlsIntoSettings();
    settings_.Save(settingsPath_);
    SaveLog();
    QCoreApplication::quit();
}

void TmainVirkTestForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    deviceForm_->DeviceTypeChange();
    deviceForm_->setVisible(settings_.ShowDevice);
}

void TmainVirkTestForm::closeEvent(QCloseEvent* event) {
    // A run in progress is stopped and waited for before the window goes.
    if (RunActive() && stopAndWait_)
        stopAndWait_();
    udp_->Close();
    deviceForm_->hide();
    event->accept();
}

} // namespace zelan::boardtest
