#pragma once
// The network board configuration windows: the fixed address list, the configuration
// window, the password window and the password and protection window. Passwords live
// only in their masked fields and in the block sent to the board; nothing logs them.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <functional>
#include <string>
#include <vector>

#include "settings/NetConfig.h"

namespace zelan::boardtest {

class TAddrForm : public QDialog {
    Q_OBJECT
public:
    // iniPath: the settings file whose section "AddrList" holds the list.
    explicit TAddrForm(const std::string& iniPath, QWidget* parent = nullptr);
    void SetLanguage();
    std::vector<std::uint32_t> Addresses() const;

    void AddBtnClick();
    void DelBtnClick();
    void UpdateButtons();

    QLineEdit* IPaddrEdit;
    QListWidget* AddrListBox;
    QPushButton* AddBtn;
    QPushButton* DelBtn;
    QPushButton* CloseBtn;
    QLabel* Label9;
    QLabel* Label2;
    QLabel* Label1;

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int r) override;

private:
    void Save();
    std::string iniPath_;
};

class TPasswForm : public QDialog {
    Q_OBJECT
public:
    explicit TPasswForm(QWidget* parent = nullptr);
    void SetLanguage();
    QLineEdit* PasswEdit;
    QLabel* Label1;
    QPushButton* OKBtn;
    QPushButton* CloseBtn;

protected:
    void showEvent(QShowEvent* event) override;
};

class TNewPasswForm : public QDialog {
    Q_OBJECT
public:
    TNewPasswForm(TPasswForm& passw, QWidget* parent = nullptr);
    void SetLanguage();
    void ProtLevComboBoxChange();
    void UpdateOk();
    void OKBtnClick();
    // The message box of a failed check; the tests replace it.
    std::function<void(const QString& caption, const QString& text)> showError;

    QComboBox* ProtLevComboBox;
    QLineEdit* OldMainPasswEdit;
    QLineEdit* NewMainPasswEdit1;
    QLineEdit* NewMainPasswEdit2;
    QLineEdit* StartPasswEdit1;
    QLineEdit* StartPasswEdit2;
    QLabel *OldPassLabel, *Label4, *NewMainPassLabel1, *NewMainPassLabel2, *StartPasswLabel1,
        *StartPasswLabel2;
    QPushButton* OKBtn;
    QPushButton* CloseBtn;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TPasswForm& passw_;
    int shownLevel_ = 0;
};

class TConfigForm : public QDialog {
    Q_OBJECT
public:
    TConfigForm(TPasswForm& passw, TNewPasswForm& newPassw, QWidget* parent = nullptr);
    void SetLanguage();

    // Fills the window from a board's 173-byte record.
    void SetDeviceConfig(const std::uint8_t* record);
    // The block to send, from the controls.
    TConfigBlock GetDeviceConfig() const;
    TConfigFields Fields() const;
    void UpdateSetButton();
    void PasswBitBtnClick();
    void CloseBtnClick();
    bool PasswordChanged() const { return passwordChanged_; }
    // The question before discarding changes; the tests replace it.
    std::function<bool()> confirmDiscard;

    QLabel *TypeLabel, *ChannelsLabel, *AlteraVersionLabel, *SerialLabel, *VersionLabel;
    QLineEdit* DescriptionEdit;
    QComboBox* AddrTypeComboBox;
    QLineEdit *IPaddrEdit, *SubNetMaskEdit, *DefaultGateMaskEdit, *FilterMinEdit, *FilterMaxEdit;
    QLineEdit* ConfPortNumberEdit;
    QComboBox* ProtocolComboBox;
    QPushButton* SetConfigBtn;
    QPushButton* CloseBtn;
    QPushButton* PasswBitBtn;
    // Names the address field that does not parse; empty while every one does.
    QLabel* AddrErrorLabel;
    // Nothing leaves the window while an address does not parse.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    TPasswForm& passw_;
    TNewPasswForm& newPassw_;
    // The first address field that does not parse, kAddrFields when none.
    int BadAddress() const;

    TConfigBlock reference_{};
    bool passwordChanged_ = false;
    bool filling_ = false;
    std::vector<QLabel*> labels_;
};

} // namespace zelan::boardtest
