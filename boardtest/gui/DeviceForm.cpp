/*
 * Builds the device window and keeps main's settings in step with it. DeviceType picks local (0)
 * or network (1). Each change of type, and the search button, runs DeviceTypeChange: it locks the
 * window, rebuilds the transfer-size lists for that type, has the main window search for boards,
 * and re-enables the controls from the search result. Chosen transfer sizes and the device type
 * are written straight into main's settings. The filling_ flag keeps refills done by code from
 * being written back as choices, or passed on as a device change.
 */
#include "DeviceForm.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <QCoreApplication>
#include <QGridLayout>

#include "MainVirkTestForm.h"
#include "WindowTexts.h"
#include "texts/Lng.h"

namespace zelan::boardtest {

using namespace win;

// Created with no Qt parent; the main window's destructor deletes it explicitly.
TDeviceForm::TDeviceForm(TmainVirkTestForm* main) : QWidget(nullptr, Qt::Window), main_(main) {
    setObjectName("DeviceForm");
    DeviceType = Named<QComboBox>(this, "DeviceType");
    DeviceType->addItems({"Local", "Network"});
    DeviceNumber = Named<QComboBox>(this, "DeviceNumber");
    RxTransferSize = Named<QComboBox>(this, "RxTransferSize");
    TxTransferSize = Named<QComboBox>(this, "TxTransferSize");
    ConfPortNumberEdit = Named<QLineEdit>(this, "ConfPortNumberEdit");
    ConfPortNumberEdit->setMaxLength(5);
    // 0 to 65535, and empty too: leaving an emptied edit makes it 4096.
    ConfPortNumberEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression("|6553[0-5]|655[0-2]\\d|65[0-4]\\d\\d|6[0-4]\\d{3}|[0-5]?\\d{1,4}"),
        ConfPortNumberEdit));
    TimeoutRxSpinEdit = Named<QSpinBox>(this, "TimeoutRxSpinEdit");
    // Time-out from 100 to 20000 ms, in steps of 100.
    TimeoutRxSpinEdit->setRange(100, 20000);
    TimeoutRxSpinEdit->setSingleStep(100);
    // Only the arrows change the time-out; typing does nothing.
    TimeoutRxSpinEdit->findChild<QLineEdit*>()->setReadOnly(true);
    ScanDeviceBitBtn = Named<QPushButton>(this, "ScanDeviceBitBtn");
    SetAddrBitBtn = Named<QPushButton>(this, "SetAddrBitBtn");
    ConfigDeviceBitBtn = Named<QPushButton>(this, "ConfigDeviceBitBtn");
    CloseBtn = Named<QPushButton>(this, "CloseBtn");
    Label1 = Named<QLabel>(this, "Label1");
    RxLabel = Named<QLabel>(this, "RxLabel");
    Label2 = Named<QLabel>(this, "Label2");
    Label4 = Named<QLabel>(this, "Label4");
    Label6 = Named<QLabel>(this, "Label6");
    TxLabel = Named<QLabel>(this, "TxLabel");

    auto* g = new QGridLayout(this);
    g->addWidget(Label2, 0, 0);
    g->addWidget(DeviceType, 0, 1);
    g->addWidget(Label1, 1, 0);
    g->addWidget(DeviceNumber, 1, 1);
    g->addWidget(RxLabel, 2, 0);
    g->addWidget(RxTransferSize, 2, 1);
    g->addWidget(TxLabel, 3, 0);
    g->addWidget(TxTransferSize, 3, 1);
    g->addWidget(Label4, 4, 0);
    g->addWidget(ConfPortNumberEdit, 4, 1);
    g->addWidget(Label6, 5, 0);
    g->addWidget(TimeoutRxSpinEdit, 5, 1);
    g->addWidget(ScanDeviceBitBtn, 6, 0);
    g->addWidget(SetAddrBitBtn, 6, 1);
    g->addWidget(ConfigDeviceBitBtn, 7, 0);
    g->addWidget(CloseBtn, 7, 1);
    // Captions are set before the connections, so filling the widgets here triggers no handler.
    SetLanguage();

    connect(DeviceType, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The new type goes into the settings first, because FillTransferLists and the search that
        // follow read it through the combo and the settings.
        main_->Settings().DeviceType = index;
        DeviceTypeChange();
    });
    // The search button repeats the whole type-change path without changing the stored type.
    connect(ScanDeviceBitBtn, &QPushButton::clicked, this, &TDeviceForm::DeviceTypeChange);
    connect(DeviceNumber, &QComboBox::currentIndexChanged, this, [this] {
        // Selections made by SetDevices are not passed to the main window; the main window calls
        // DeviceNumberChange itself after filling the list.
        if (!filling_)
            main_->DeviceNumberChange();
        EnableControls(true);
    });
    connect(RxTransferSize, &QComboBox::currentIndexChanged, this,
            &TDeviceForm::RxTransferSizeChange);
    connect(TxTransferSize, &QComboBox::currentIndexChanged, this,
            &TDeviceForm::TxTransferSizeChange);
    connect(ConfPortNumberEdit, &QLineEdit::editingFinished, this,
            &TDeviceForm::ConfPortNumberEditExit);
    connect(ConfigDeviceBitBtn, &QPushButton::clicked, this,
            [this] { main_->ConfigureNetDevice(); });
    connect(CloseBtn, &QPushButton::clicked, this, &QWidget::hide);
}

void TDeviceForm::SetLanguage() {
    setWindowTitle(T("l2_capt_DeviceForm", "Выбор устройства"));
    Label1->setText(T("l2_capt_Label1", "Устройство"));
    RxLabel->setText(T("l2_capt_RxLabel", "Трансфер Rx"));
    Label2->setText(T("l2_capt_Label2", "Тип:"));
    Label4->setText(T("l2_capt_Label4", "Конфигурационный порт"));
    Label6->setText(T("l2_capt_Label6", "Таймаут сетевых операций (мс)"));
    TxLabel->setText(T("l2_capt_TxLabel", "Трансфер Tx"));
    ScanDeviceBitBtn->setText(T("l2_capt_ScanDeviceBitBtn", "Поиск устройств"));
    SetAddrBitBtn->setText(T("l2_capt_SetAddrBitBtn", "Задать адреса"));
    ConfigDeviceBitBtn->setText(T("l2_capt_ConfigDeviceBitBtn", "Конфигурация"));
    CloseBtn->setText(T("l2_capt_CloseBtn", "Закрыть"));
}

void TDeviceForm::FillTransferLists() {
    // While the lists are cleared and refilled, the handlers see filling_ and do not overwrite the
    // stored sizes with -1 or with the first item added.
    filling_ = true;
    RxTransferSize->clear();
    TxTransferSize->clear();
    const QString bytes = T("capt_Bytes", "Байт");
    const TBoardTestSettings& s = main_->Settings();
    if (DeviceType->currentIndex() == 1) {
        // Network boards have Rx sizes only. For example, i = 3 gives "3. 10240 Байт (8 пакет)",
        // since 1280 << 3 is 10240 and 1 << 3 is 8; the Tx list stays empty.
        for (int i = 0; i < 8; ++i)
            RxTransferSize->addItem(QString("%1. %2 %3 (%4 %5)")
                                        .arg(i)
                                        .arg(1280 << i)
                                        .arg(bytes)
                                        .arg(1 << i)
                                        .arg(T("capt_Packet", "пакет")));
        RxTransferSize->setCurrentIndex(s.NetTransferSize);
    } else {
        // Local boards list the same sizes for Rx and Tx, 256 << i bytes: from 256 at i = 0 up to
        // 32768 at i = 7.
        for (int i = 0; i < 8; ++i) {
            const QString item = QString("%1. %2 %3").arg(i).arg(256 << i).arg(bytes);
            RxTransferSize->addItem(item);
            TxTransferSize->addItem(item);
        }
        RxTransferSize->setCurrentIndex(s.PciRxTransferSize);
        TxTransferSize->setCurrentIndex(s.PciTxTransferSize);
    }
    filling_ = false;
}

void TDeviceForm::DeviceTypeChange() {
    // The controls stay locked while the search runs, then take their state from what it found.
    EnableControls(false);
    FillTransferLists();
    main_->SearchDevices();
    EnableControls(true);
}

void TDeviceForm::SetDevices(const std::vector<std::string>& lines, int chosen) {
    // A chosen value of -1 leaves no board selected.
    filling_ = true;
    DeviceNumber->clear();
    for (const auto& l : lines)
        DeviceNumber->addItem(QString::fromStdString(l));
    DeviceNumber->setCurrentIndex(chosen);
    filling_ = false;
}

void TDeviceForm::EnableControls(bool enable) {
    QWidget* all[] = {DeviceNumber,  DeviceType,         RxTransferSize,    TxTransferSize,
                      TxLabel,       ConfPortNumberEdit, TimeoutRxSpinEdit, ScanDeviceBitBtn,
                      SetAddrBitBtn, ConfigDeviceBitBtn};
    // Switching off disables exactly the ten widgets in the list.
    if (!enable) {
        for (QWidget* w : all)
            w->setEnabled(false);
    } else {
        // The type and search button stay usable even when nothing was found, so the operator can
        // search again.
        DeviceType->setEnabled(true);
        ScanDeviceBitBtn->setEnabled(true);
        const int chosen = main_->Search().Chosen();
        const bool found = chosen >= 0;
        const bool network = DeviceType->currentIndex() == 1;
        // Network boards have no Tx size. Device choice, configuration and Rx size need a found
        // board; the port, time-out and address button do not.
        if (network) {
            TxTransferSize->setEnabled(false);
            TxLabel->setEnabled(false);
            ConfPortNumberEdit->setEnabled(true);
            TimeoutRxSpinEdit->setEnabled(true);
            SetAddrBitBtn->setEnabled(true);
            DeviceNumber->setEnabled(found);
            ConfigDeviceBitBtn->setEnabled(found);
            RxTransferSize->setEnabled(found);
            RxLabel->setEnabled(found);
        } else {
            ConfPortNumberEdit->setEnabled(false);
            TimeoutRxSpinEdit->setEnabled(false);
            SetAddrBitBtn->setEnabled(false);
            ConfigDeviceBitBtn->setEnabled(false);
            DeviceNumber->setEnabled(found);
            RxTransferSize->setEnabled(found);
            RxLabel->setEnabled(found);
            // Among local boards, only one of kind kKindPci2 offers a Tx size.
            const bool kind1 = found && main_->Search().Table()[chosen].kind == kKindPci2;
            TxTransferSize->setEnabled(kind1);
            TxLabel->setEnabled(kind1);
        }
    }
    // Pending events are processed so the new enabled states are painted before a long search that
    // may follow.
    QCoreApplication::processEvents();
}

void TDeviceForm::ConfPortNumberEditExit() {
    const QString t = ConfPortNumberEdit->text();
    // On leaving the edit, an empty port or one below 4096 becomes 4096. For example, "80" becomes
    // 4096 and "5000" is kept.
    if (t.isEmpty() || t.toInt() < 4096)
        ConfPortNumberEdit->setText("4096");
}

void TDeviceForm::RxTransferSizeChange(int index) {
    // A refill in progress, or an index of -1 from an empty list, writes nothing.
    if (filling_ || index < 0)
        return;
    // One list serves both types: a network choice is stored as NetTransferSize, a local one as
    // PciRxTransferSize.
    if (DeviceType->currentIndex() == 1)
        main_->Settings().NetTransferSize = index;
    else
        main_->Settings().PciRxTransferSize = index;
}

void TDeviceForm::TxTransferSizeChange(int index) {
    if (filling_ || index < 0)
        return;
    main_->Settings().PciTxTransferSize = index;
}

} // namespace zelan::boardtest
