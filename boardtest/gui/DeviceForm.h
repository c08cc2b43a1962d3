#pragma once
// The device window: local or network boards, the board, the transfer sizes, the
// configuration port and the network time-out; starts the device search.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

namespace zelan::boardtest {

class TmainVirkTestForm;

class TDeviceForm : public QWidget {
    Q_OBJECT
public:
    explicit TDeviceForm(TmainVirkTestForm* main);

    void SetLanguage();
    void EnableControls(bool enable);
    void DeviceTypeChange();
    void FillTransferLists();
    void SetDevices(const std::vector<std::string>& lines, int chosen);

    QComboBox* DeviceType;
    QComboBox* DeviceNumber;
    QComboBox* RxTransferSize;
    QComboBox* TxTransferSize;
    QLineEdit* ConfPortNumberEdit;
    QSpinBox* TimeoutRxSpinEdit;
    QPushButton* ScanDeviceBitBtn;
    QPushButton* SetAddrBitBtn;
    QPushButton* ConfigDeviceBitBtn;
    QPushButton* CloseBtn;
    QLabel* Label1;
    QLabel* RxLabel;
    QLabel* Label2;
    QLabel* Label4;
    QLabel* Label6;
    QLabel* TxLabel;

private:
    void ConfPortNumberEditExit();
    void RxTransferSizeChange(int index);
    void TxTransferSizeChange(int index);

    TmainVirkTestForm* main_;
    bool filling_ = false;
};

} // namespace zelan::boardtest
