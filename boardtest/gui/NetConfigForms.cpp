/*
 * Builds four Qt dialogs for network boards: an editable list of fixed board addresses kept in a
 * settings file, a password prompt, a window for the protection level and new passwords, and the
 * configuration window. The configuration window is filled from a board record by SetDeviceConfig
 * and keeps the raw configuration bytes as reference_. GetDeviceConfig rebuilds a block from its
 * controls. To build that block it reads the typed password from the prompt dialog and, once
 * PasswBitBtnClick has run the password dialog, the new passwords and the protection level from
 * that dialog. Captions go through T with a key and a default text, and the names passed to Named
 * are the ones the findChild lookups below search for.
 */
#include "NetConfigForms.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "WindowTexts.h"
#include "texts/Lng.h"
#include "texts/NumberFormat.h"

namespace zelan::boardtest {

using namespace win;

using namespace udp;

namespace {

// Password-style line edit whose text is masked and limited to 30 characters; all password fields
// of these dialogs are made with it.
QLineEdit* Masked(QWidget* parent, const char* name) {
    auto* e = Named<QLineEdit>(parent, name);
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(30);
    return e;
}

// Parses the trimmed text of an address field; TAddrForm treats a result of 0 as no usable
// address.
std::uint32_t Addr(const QLineEdit* e) {
    return ParseAddr(e->text().trimmed().toStdString());
}

// Formats an address into the text shown in the fields and in the list, the reverse of Addr.
QString AddrQ(std::uint32_t a) {
    return QString::fromStdString(AddrText(a));
}

} // namespace

// ---- address list ----

TAddrForm::TAddrForm(const std::string& iniPath, QWidget* parent)
    : QDialog(parent), iniPath_(iniPath) {
    setObjectName("AddrForm");
    IPaddrEdit = Named<QLineEdit>(this, "IPaddrEdit");
    AddrListBox = Named<QListWidget>(this, "AddrListBox");
    AddBtn = Named<QPushButton>(this, "AddBtn");
    DelBtn = Named<QPushButton>(this, "DelBtn");
    CloseBtn = Named<QPushButton>(this, "CloseBtn");
    Label9 = Named<QLabel>(this, "Label9");
    Label2 = Named<QLabel>(this, "Label2");
    Label1 = Named<QLabel>(this, "Label1");
    Label1->setWordWrap(true);
    auto* g = new QGridLayout(this);
    g->addWidget(Label1, 0, 0, 1, 2);
    g->addWidget(Label9, 1, 0);
    g->addWidget(IPaddrEdit, 2, 0);
    g->addWidget(AddBtn, 2, 1);
    g->addWidget(Label2, 3, 0);
    g->addWidget(AddrListBox, 4, 0, 3, 1);
    g->addWidget(DelBtn, 4, 1);
    g->addWidget(CloseBtn, 6, 1);
    // Fills the list from the settings file in stored order and selects the first entry so Delete
    // works at once; an empty list leaves no selection, and Delete stays disabled.
    for (std::uint32_t a : LoadAddrList(iniPath_))
        AddrListBox->addItem(AddrQ(a));
    if (AddrListBox->count())
        AddrListBox->setCurrentRow(0);
    connect(AddBtn, &QPushButton::clicked, this, &TAddrForm::AddBtnClick);
    connect(DelBtn, &QPushButton::clicked, this, &TAddrForm::DelBtnClick);
    // Close accepts, and accepting goes through done, which writes the list back.
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    // Both the typed text and the selection decide which buttons apply, so either change
    // re-evaluates them.
    connect(IPaddrEdit, &QLineEdit::textChanged, this, &TAddrForm::UpdateButtons);
    connect(AddrListBox, &QListWidget::currentRowChanged, this, &TAddrForm::UpdateButtons);
    SetLanguage();
    // No signal has fired yet, so the initial enabled state is set here.
    UpdateButtons();
}

void TAddrForm::SetLanguage() {
    setWindowTitle(T("t1_capt_AddrForm", "Адреса устройств"));
    Label9->setText(T("t1_capt_Label9", "IP-адрес"));
    Label2->setText(T("t1_capt_Label2", "Список адресов:"));
    AddBtn->setText(T("t1_capt_AddBtn", "Добавить"));
    DelBtn->setText(T("t1_capt_DelBtn", "Удалить"));
    CloseBtn->setText(T("t1_capt_CloseBtn", "Закрыть"));
    Label1->setText(T("t1_capt_Label1",
                      "Если устройство находится в другом сегменте сети и не находится при "
                      "помощи кнопки <Поиск устройств>, его IP-адрес необходимо задать вручную"));
}

// Reads the addresses back from the list texts in display order; until Save runs, the list widget
// is the only store.
std::vector<std::uint32_t> TAddrForm::Addresses() const {
    std::vector<std::uint32_t> list;
    for (int i = 0; i < AddrListBox->count(); ++i)
        list.push_back(ParseAddr(AddrListBox->item(i)->text().toStdString()));
    return list;
}

// Add is offered only for a nonzero address that is not yet listed, which keeps duplicates out:
// typing an address already in the list disables Add. Delete needs a selected row.
void TAddrForm::UpdateButtons() {
    const std::uint32_t a = Addr(IPaddrEdit);
    bool known = false;
    for (std::uint32_t x : Addresses())
        known = known || x == a;
    AddBtn->setEnabled(a != 0 && !known);
    DelBtn->setEnabled(AddrListBox->currentRow() >= 0);
}

// Appends the address in its formatted form and selects it; text that parses to 0 adds nothing.
void TAddrForm::AddBtnClick() {
    const std::uint32_t a = Addr(IPaddrEdit);
    if (a == 0)
        return;
    AddrListBox->addItem(AddrQ(a));
    AddrListBox->setCurrentRow(AddrListBox->count() - 1);
    UpdateButtons();
}

void TAddrForm::DelBtnClick() {
    const int row = AddrListBox->currentRow();
    if (row < 0)
        return;
    // takeItem hands the item over, so it is deleted here. The selection stays on the same row or
    // moves to the new last row: deleting row 2 of 3 selects row 1. Deleting the only entry gives
    // min(0, -1) = -1, which means no selection and disables Delete.
    delete AddrListBox->takeItem(row);
    AddrListBox->setCurrentRow(std::min(row, AddrListBox->count() - 1));
    UpdateButtons();
}

void TAddrForm::Save() {
    SaveAddrList(iniPath_, Addresses());
}

// Closing through the window frame writes the list here, and any accept or reject writes it in
// done, so edits are kept however the window is left.
void TAddrForm::closeEvent(QCloseEvent* event) {
    Save();
    QDialog::closeEvent(event);
}

void TAddrForm::done(int r) {
    Save();
    QDialog::done(r);
}

// ---- password ----

TPasswForm::TPasswForm(QWidget* parent) : QDialog(parent) {
    setObjectName("PasswForm");
    PasswEdit = Masked(this, "PasswEdit");
    Label1 = Named<QLabel>(this, "Label1");
    OKBtn = Named<QPushButton>(this, "OKBtn");
    CloseBtn = Named<QPushButton>(this, "CloseBtn");
    // OK is the default button, and Enter in the field also accepts, so typing a password and
    // pressing Enter closes with Accepted.
    OKBtn->setDefault(true);
    auto* v = new QVBoxLayout(this);
    v->addWidget(Label1);
    v->addWidget(PasswEdit);
    auto* h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(OKBtn);
    h->addWidget(CloseBtn);
    v->addLayout(h);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(PasswEdit, &QLineEdit::returnPressed, this, &QDialog::accept);
    SetLanguage();
}

void TPasswForm::SetLanguage() {
    setWindowTitle(T("t5_capt_PasswForm", "Пароль"));
    Label1->setText(T("t5_capt_Label1", "Введите пароль:"));
    CloseBtn->setText(T("t5_capt_CloseBtn", "Отмена"));
    OKBtn->setText(T("t5_capt_OKBtn", "ОК"));
}

void TPasswForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus is set after the base show, so the password field gets the first keystrokes each time
    // the dialog opens.
    PasswEdit->setFocus();
}

// ---- password and protection ----

TNewPasswForm::TNewPasswForm(TPasswForm& passw, QWidget* parent) : QDialog(parent), passw_(passw) {
    setObjectName("NewPasswForm");
    ProtLevComboBox = Named<QComboBox>(this, "ProtLevComboBox");
    OldMainPasswEdit = Masked(this, "OldMainPasswEdit");
    NewMainPasswEdit1 = Masked(this, "NewMainPasswEdit1");
    NewMainPasswEdit2 = Masked(this, "NewMainPasswEdit2");
    StartPasswEdit1 = Masked(this, "StartPasswEdit1");
    StartPasswEdit2 = Masked(this, "StartPasswEdit2");
    OldPassLabel = Named<QLabel>(this, "OldPassLabel");
    Label4 = Named<QLabel>(this, "Label4");
    NewMainPassLabel1 = Named<QLabel>(this, "NewMainPassLabel1");
    NewMainPassLabel2 = Named<QLabel>(this, "NewMainPassLabel2");
    StartPasswLabel1 = Named<QLabel>(this, "StartPasswLabel1");
    StartPasswLabel2 = Named<QLabel>(this, "StartPasswLabel2");
    OKBtn = Named<QPushButton>(this, "OKBtn");
    CloseBtn = Named<QPushButton>(this, "CloseBtn");
    auto* g = new QGridLayout(this);
    int row = 0;
    // Puts a caption in column 0 and its control in column 1, then moves to the next row; the six
    // pairs fill rows 0 to 5 and the buttons take row 6.
    auto add = [&](QLabel* l, QWidget* w) {
        g->addWidget(l, row, 0);
        g->addWidget(w, row++, 1);
    };
    add(Label4, ProtLevComboBox);
    add(OldPassLabel, OldMainPasswEdit);
    add(NewMainPassLabel1, NewMainPasswEdit1);
    add(NewMainPassLabel2, NewMainPasswEdit2);
    add(StartPasswLabel1, StartPasswEdit1);
    add(StartPasswLabel2, StartPasswEdit2);
    auto* h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(OKBtn);
    h->addWidget(CloseBtn);
    g->addLayout(h, row, 0, 1, 2);
    // Captions and the level list are filled before the signals are connected, so filling the
    // combo box does not call ProtLevComboBoxChange.
    SetLanguage();
    connect(ProtLevComboBox, &QComboBox::currentIndexChanged, this,
            &TNewPasswForm::ProtLevComboBoxChange);
    // Only the current password and the first field of each new pair enable OK; text in a
    // confirmation field alone does not.
    for (QLineEdit* e : {OldMainPasswEdit, NewMainPasswEdit1, StartPasswEdit1})
        connect(e, &QLineEdit::textChanged, this, &TNewPasswForm::UpdateOk);
    // Enter in any password field runs the same check as the OK button.
    for (QLineEdit* e :
         {OldMainPasswEdit, NewMainPasswEdit1, NewMainPasswEdit2, StartPasswEdit1, StartPasswEdit2})
        connect(e, &QLineEdit::returnPressed, this, &TNewPasswForm::OKBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, &TNewPasswForm::OKBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Default error display. OKBtnClick skips it when it is empty.
    showError = [this](const QString& caption, const QString& text) {
        QMessageBox::critical(this, caption, text);
    };
}

void TNewPasswForm::SetLanguage() {
    setWindowTitle(T("t4_capt_NewPasswForm", "Изменить пароль"));
    OldPassLabel->setText(T("t4_capt_OldPassLabel", "Текущий пароль:"));
    Label4->setText(T("t4_capt_Label4", "Уровень защиты:"));
    NewMainPassLabel1->setText(T("t4_capt_NewMainPassLabel1", "Новый пароль конфигурации:"));
    NewMainPassLabel2->setText(T("t4_capt_NewMainPassLabel2", "Подтверждение:"));
    StartPasswLabel1->setText(T("t4_capt_StartPasswLabel1", "Пароль запуска:"));
    StartPasswLabel2->setText(T("t4_capt_StartPasswLabel2", "Подтверждение:"));
    CloseBtn->setText(T("t4_capt_CloseBtn", "Отмена"));
    OKBtn->setText(T("t4_capt_OKBtn", "ОК"));
    // Refilling the combo box would reset the selection, so the current index is kept and signals
    // are blocked while the items are replaced. On the first call the box is empty, the index is
    // -1, and max turns that into 0.
    const int level = ProtLevComboBox->currentIndex();
    ProtLevComboBox->blockSignals(true);
    ProtLevComboBox->clear();
    ProtLevComboBox->addItems({T("t4_capt_NO", "Нет"), T("t4_capt_Config", "Конфигурация"),
                               T("t4_capt_ConfigStart", "Конфигурация и запуск")});
    ProtLevComboBox->setCurrentIndex(std::max(0, level));
    ProtLevComboBox->blockSignals(false);
}

void TNewPasswForm::ProtLevComboBoxChange() {
    // Index 0 means no protection, 1 a configuration password, and 2 configuration and start
    // passwords. For example, level 1 enables the two new configuration fields and clears and
    // disables the start fields, so text typed for a higher level does not stay behind after a
    // lower one is chosen.
    const int level = ProtLevComboBox->currentIndex();
    const bool config = level >= 1;
    const bool start = level == 2;
    for (QLineEdit* e : {NewMainPasswEdit1, NewMainPasswEdit2}) {
        if (!config)
            e->clear();
        e->setEnabled(config);
    }
    NewMainPassLabel1->setEnabled(config);
    NewMainPassLabel2->setEnabled(config);
    for (QLineEdit* e : {StartPasswEdit1, StartPasswEdit2}) {
        if (!start)
            e->clear();
        e->setEnabled(start);
    }
    StartPasswLabel1->setEnabled(start);
    StartPasswLabel2->setEnabled(start);
    UpdateOk();
}

void TNewPasswForm::UpdateOk() {
    // OK applies once something differs from how the dialog opened: a level other than
    // shownLevel_, or text in the current password, the first new password or the first start
    // password.
    OKBtn->setEnabled(ProtLevComboBox->currentIndex() != shownLevel_ ||
                      !OldMainPasswEdit->text().isEmpty() || !NewMainPasswEdit1->text().isEmpty() ||
                      !StartPasswEdit1->text().isEmpty());
}

void TNewPasswForm::OKBtnClick() {
    // Enter in a field calls this even while OK is disabled, so the button state is checked here
    // as well.
    if (!OKBtn->isEnabled())
        return;
    // CheckNewPasswords gets the password typed in the prompt dialog, all five entries and the
    // level. An empty key in its result means the entries pass and the dialog is accepted.
    const TPasswordCheck c = CheckNewPasswords(
        passw_.PasswEdit->text().toStdString(), OldMainPasswEdit->text().toStdString(),
        NewMainPasswEdit1->text().toStdString(), NewMainPasswEdit2->text().toStdString(),
        StartPasswEdit1->text().toStdString(), StartPasswEdit2->text().toStdString(),
        ProtLevComboBox->currentIndex());
    if (c.key.empty()) {
        accept();
        return;
    }
    if (showError)
        showError(T("t4_error", "Ошибка"), QString::fromStdString(c.text));
    // The failed check names a field by object name; if a child edit has that name, focus moves
    // there for correction.
    if (auto* field = findChild<QLineEdit*>(QString::fromStdString(c.field)))
        field->setFocus();
}

void TNewPasswForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The level set before the dialog is shown becomes the baseline for UpdateOk. Every field is
    // cleared so no password from an earlier opening remains, and ProtLevComboBoxChange then sets
    // the enabled states and the OK button.
    shownLevel_ = ProtLevComboBox->currentIndex();
    for (QLineEdit* e :
         {OldMainPasswEdit, NewMainPasswEdit1, NewMainPasswEdit2, StartPasswEdit1, StartPasswEdit2})
        e->clear();
    ProtLevComboBoxChange();
    ProtLevComboBox->setFocus();
}

// ---- configuration ----

TConfigForm::TConfigForm(TPasswForm& passw, TNewPasswForm& newPassw, QWidget* parent)
    : QDialog(parent), passw_(passw), newPassw_(newPassw) {
    setObjectName("ConfigForm");
    TypeLabel = Named<QLabel>(this, "TypeLabel");
    ChannelsLabel = Named<QLabel>(this, "ChannelsLabel");
    AlteraVersionLabel = Named<QLabel>(this, "AlteraVersionLabel");
    SerialLabel = Named<QLabel>(this, "SerialLabel");
    VersionLabel = Named<QLabel>(this, "VersionLabel");
    DescriptionEdit = Named<QLineEdit>(this, "DescriptionEdit");
    // The description is limited to 30 characters, the same cut SetDeviceConfig makes when a
    // record is loaded.
    DescriptionEdit->setMaxLength(30);
    AddrTypeComboBox = Named<QComboBox>(this, "AddrTypeComboBox");
    // Index 0 is a static address and index 1 is DHCP; the code below tests for index 1 to detect
    // DHCP.
    AddrTypeComboBox->addItems({"Статический", "Динамический (DHCP)"});
    IPaddrEdit = Named<QLineEdit>(this, "IPaddrEdit");
    SubNetMaskEdit = Named<QLineEdit>(this, "SubNetMaskEdit");
    DefaultGateMaskEdit = Named<QLineEdit>(this, "DefaultGateMaskEdit");
    FilterMinEdit = Named<QLineEdit>(this, "FilterMinEdit");
    FilterMaxEdit = Named<QLineEdit>(this, "FilterMaxEdit");
    ConfPortNumberEdit = Named<QLineEdit>(this, "ConfPortNumberEdit");
    // Five digits are enough for any 16-bit port number.
    ConfPortNumberEdit->setMaxLength(5);
    ProtocolComboBox = Named<QComboBox>(this, "ProtocolComboBox");
    for (const char* name : kProtocolNames)
        ProtocolComboBox->addItem(name);
    // The bottom row left to right, the order Tab takes it in.
    PasswBitBtn = Named<QPushButton>(this, "PasswBitBtn");
    SetConfigBtn = Named<QPushButton>(this, "SetConfigBtn");
    CloseBtn = Named<QPushButton>(this, "CloseBtn");
    AddrErrorLabel = Named<QLabel>(this, "AddrErrorLabel");
    AddrErrorLabel->setStyleSheet("color: red");

    // The order matters: SetLanguage gives labels_[i] the default caption defaults[i], so the two
    // tables must stay in step.
    static const char* const labelNames[] = {
        "Label1",  "Label3",  "Label4",  "Label5",  "Label6",  "Label7",  "Label8",  "Label9",
        "Label10", "Label11", "Label13", "Label14", "Label15", "Label16", "Label17", "Label18"};
    for (const char* n : labelNames)
        labels_.push_back(Named<QLabel>(this, n));
    // Finds a caption label by object name; the captions are kept only in labels_, not as separate
    // members.
    auto L = [&](const char* n) { return findChild<QLabel*>(n); };
    auto* g = new QGridLayout(this);
    int row = 0;
    g->addWidget(L("Label1"), row++, 0, 1, 2);
    // Caption in column 0, control in column 1, then the next row; Label1 and Label7 instead span
    // both columns as headings.
    auto pair = [&](const char* label, QWidget* w) {
        g->addWidget(L(label), row, 0);
        g->addWidget(w, row++, 1);
    };
    pair("Label3", TypeLabel);
    pair("Label4", ChannelsLabel);
    pair("Label5", SerialLabel);
    pair("Label15", AlteraVersionLabel);
    pair("Label6", VersionLabel);
    g->addWidget(L("Label7"), row++, 0, 1, 2);
    pair("Label16", DescriptionEdit);
    pair("Label14", AddrTypeComboBox);
    pair("Label9", IPaddrEdit);
    pair("Label10", SubNetMaskEdit);
    pair("Label13", DefaultGateMaskEdit);
    pair("Label17", FilterMinEdit);
    pair("Label18", FilterMaxEdit);
    pair("Label8", ConfPortNumberEdit);
    pair("Label11", ProtocolComboBox);
    g->addWidget(AddrErrorLabel, row++, 0, 1, 2);
    auto* h = new QHBoxLayout;
    h->addWidget(PasswBitBtn);
    h->addStretch();
    h->addWidget(SetConfigBtn);
    h->addWidget(CloseBtn);
    g->addLayout(h, row, 0, 1, 2);
    SetLanguage();

    // Any edit re-evaluates the error line and whether Set applies.
    for (QLineEdit* e : {DescriptionEdit, IPaddrEdit, SubNetMaskEdit, DefaultGateMaskEdit,
                         FilterMinEdit, FilterMaxEdit, ConfPortNumberEdit})
        connect(e, &QLineEdit::textChanged, this, &TConfigForm::UpdateSetButton);
    connect(AddrTypeComboBox, &QComboBox::currentIndexChanged, this, &TConfigForm::UpdateSetButton);
    connect(ProtocolComboBox, &QComboBox::currentIndexChanged, this, &TConfigForm::UpdateSetButton);
    // On leaving the port field, its text is replaced by the number PortFromText derives from it.
    connect(ConfPortNumberEdit, &QLineEdit::editingFinished, this, [this] {
        ConfPortNumberEdit->setText(
            QString::number(PortFromText(ConfPortNumberEdit->text().toStdString())));
    });
    connect(PasswBitBtn, &QPushButton::clicked, this, &TConfigForm::PasswBitBtnClick);
    connect(SetConfigBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CloseBtn, &QPushButton::clicked, this, &TConfigForm::CloseBtnClick);
    // Returns true only when Yes is chosen in the warning about discarding changes.
    confirmDiscard = [this] {
        return QMessageBox::warning(
                   this, T("t3_warning", "Предупреждение"),
                   T("t3_conf_changed",
                     "Конфигурация изменена. Закрыть окно без сохранения изменений?"),
                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
}

void TConfigForm::SetLanguage() {
    setWindowTitle(T("t3_capt_ConfigForm", "Конфигурация"));
    static const char* const defaults[] = {"Информация об устройстве",
                                           "Тип устройства:",
                                           "Количество каналов:",
                                           "Серийный номер:",
                                           "Версия программы:",
                                           "Конфигурация устройства",
                                           "Конфигурационный  порт",
                                           "IP-адрес",
                                           "Маска подсети",
                                           "Протокол",
                                           "Основной шлюз",
                                           "Тип IP-адреса",
                                           "Аппаратная версия:",
                                           "Имя (описание):",
                                           "IP фильтр - мин. адрес",
                                           "IP фильтр - макс. адрес"};
    // The translation key of each label is t3_capt_ followed by its object name, for example
    // t3_capt_Label9, with the default text taken from the same index.
    for (std::size_t i = 0; i < labels_.size(); ++i)
        labels_[i]->setText(T("t3_capt_" + labels_[i]->objectName().toStdString(), defaults[i]));
    SetConfigBtn->setText(T("t3_capt_SetConfigBtn", "Установить"));
    CloseBtn->setText(T("t3_capt_CloseBtn", "Закрыть"));
    PasswBitBtn->setText(T("t3_capt_PasswBitBtn", "Изменить пароль"));
}

void TConfigForm::SetDeviceConfig(const std::uint8_t* record) {
    // Each setText below fires textChanged; filling_ holds UpdateSetButton off until every field
    // is set, and it then runs once at the end.
    filling_ = true;
    // reference_ keeps the board's configuration bytes as received; Fields, ConfigChanged and
    // BuildConfigBlock work from this copy.
    std::memcpy(reference_.data(), record + rec::kConfig, kConfigSize);
    const int type = record[rec::kType];
    // Only type codes 0 to 3 have a model name; any other code shows Unknown device.
    static const char* const models[4] = {"VIRK-NET BRI", "VIRK-NET E1", "VIRK-NET",
                                          "VIRK-NET GSM"};
    TypeLabel->setText(type >= 0 && type <= 3 ? models[type] : "Unknown device");
    ChannelsLabel->setText(QString::number(record[rec::kChannels]));
    // Versions are stored in hundredths, so a 16-bit value of 123 shows as 1.23.
    AlteraVersionLabel->setText(
        QString::fromStdString(FormatFloat("0.00", Get16(record + rec::kHwVersion) * 0.01)));
    SerialLabel->setText(QString::number(Get32(record + rec::kSerial)));
    VersionLabel->setText(
        QString::fromStdString(FormatFloat("0.00", Get16(record + rec::kFwVersion) * 0.01)));
    const TConfigFields f = ReadConfigFields(reference_, type);
    DescriptionEdit->setText(QString::fromStdString(f.description).left(30));
    // An address type above 1 leaves the box with no selection (-1).
    AddrTypeComboBox->setCurrentIndex(f.addressType <= 1 ? f.addressType : -1);
    IPaddrEdit->setText(AddrQ(f.address));
    SubNetMaskEdit->setText(AddrQ(f.mask));
    DefaultGateMaskEdit->setText(AddrQ(f.gateway));
    FilterMinEdit->setText(AddrQ(f.filterMin));
    FilterMaxEdit->setText(AddrQ(f.filterMax));
    ConfPortNumberEdit->setText(QString::fromStdString(f.port));
    ProtocolComboBox->setEnabled(f.protocolEnabled);
    ProtocolComboBox->setCurrentIndex(f.protocolIndex);
    // A newly loaded record discards any password change made for the previous one.
    passwordChanged_ = false;
    filling_ = false;
    UpdateSetButton();
}

TConfigFields TConfigForm::Fields() const {
    TConfigFields f;
    f.description = DescriptionEdit->text().toStdString();
    // No selection (-1) counts as static (0).
    f.addressType = std::max(0, AddrTypeComboBox->currentIndex());
    // With DHCP the greyed fields are not the operator's: one left with a text that is
    // no address keeps what the board has.
    const bool dhcp = f.addressType == 1;
    auto kept = [&](const QLineEdit* e, std::size_t offset) {
        std::uint32_t a = 0;
        if (!dhcp || TryParseAddr(e->text().trimmed().toStdString(), a))
            return Addr(e);
        return GetAddr(reference_.data() + offset);
    };
    f.address = kept(IPaddrEdit, cfg::kAddress);
    f.mask = kept(SubNetMaskEdit, cfg::kMask);
    f.gateway = kept(DefaultGateMaskEdit, cfg::kGateway);
    // The filter fields stay editable under DHCP, so they are always parsed as typed.
    f.filterMin = Addr(FilterMinEdit);
    f.filterMax = Addr(FilterMaxEdit);
    // The port is passed on as trimmed text, not as a number.
    f.port = ConfPortNumberEdit->text().trimmed().toStdString();
    // The enabled state set from the record in SetDeviceConfig is passed back unchanged.
    f.protocolEnabled = ProtocolComboBox->isEnabled();
    f.protocolIndex = ProtocolComboBox->currentIndex();
    return f;
}

TConfigBlock TConfigForm::GetDeviceConfig() const {
    TPasswordChange change;
    // New passwords are included only after the password dialog was accepted; in that case its
    // first fields and its level are used, and a level of -1 is sent as 0.
    change.changed = passwordChanged_;
    if (passwordChanged_) {
        change.newConfigPassword = newPassw_.NewMainPasswEdit1->text().toStdString();
        change.startPassword = newPassw_.StartPasswEdit1->text().toStdString();
        change.protection = std::max(0, newPassw_.ProtLevComboBox->currentIndex());
    }
    return BuildConfigBlock(reference_, Fields(), passw_.PasswEdit->text().toStdString(), change);
}

int TConfigForm::BadAddress() const {
    // The texts are in the order FirstBadAddress checks them, which is also the order of the
    // captions table in UpdateSetButton; the DHCP flag is passed along with them.
    const TAddrTexts texts = {
        IPaddrEdit->text().toStdString(), SubNetMaskEdit->text().toStdString(),
        DefaultGateMaskEdit->text().toStdString(), FilterMinEdit->text().toStdString(),
        FilterMaxEdit->text().toStdString()};
    return FirstBadAddress(texts, AddrTypeComboBox->currentIndex() == 1);
}

void TConfigForm::UpdateSetButton() {
    if (filling_)
        return;
    // The captions of the address fields, in the order of their check.
    static const char* const captions[kAddrFields] = {"Label9", "Label10", "Label13", "Label17",
                                                      "Label18"};
    const int bad = BadAddress();
    // bad indexes the captions table: for example 1 points at SubNetMaskEdit, whose caption
    // follows the prefix. kAddrFields means every address parses, and the error line is cleared.
    if (bad < kAddrFields) {
        const auto* caption = findChild<QLabel*>(captions[bad]);
        AddrErrorLabel->setText(QString::fromUtf8("Неверный адрес: ") +
                                (caption ? caption->text() : QString()));
    } else {
        AddrErrorLabel->clear();
    }
    // Set is offered only when every address parses and the fields or a password change differ
    // from reference_.
    SetConfigBtn->setEnabled(bad == kAddrFields &&
                             ConfigChanged(reference_, Fields(), passwordChanged_));
    // Any choice other than DHCP, including no selection, keeps the address, mask and gateway
    // fields editable.
    const bool statik = AddrTypeComboBox->currentIndex() != 1;
    for (QLineEdit* e : {IPaddrEdit, SubNetMaskEdit, DefaultGateMaskEdit})
        e->setEnabled(statik);
}

void TConfigForm::PasswBitBtnClick() {
    // The password dialog opens at the board's stored protection level; a stored byte above 2
    // opens it at 0.
    newPassw_.ProtLevComboBox->setCurrentIndex(
        reference_[cfg::kProtection] <= 2 ? reference_[cfg::kProtection] : 0);
    // Each run overwrites the flag, so accepting once and cancelling a later run leaves no
    // password change.
    passwordChanged_ = newPassw_.exec() == QDialog::Accepted;
    UpdateSetButton();
}

void TConfigForm::CloseBtnClick() {
    // The question is asked only while Set is enabled, that is while valid changes exist; if
    // confirmDiscard is empty, the window closes without asking.
    if (SetConfigBtn->isEnabled() && confirmDiscard && !confirmDiscard())
        return;
    // The base reject is called directly, because the overridden reject leads back here.
    QDialog::reject();
}

void TConfigForm::reject() {
    // Escape and the window's close box both reach reject, so they get the same discard question
    // as Close.
    CloseBtnClick();
}

void TConfigForm::accept() {
    // Set, or any other accept, is refused while an address field does not parse.
    if (BadAddress() < kAddrFields)
        return;
    QDialog::accept();
}

void TConfigForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    UpdateSetButton();
    // The state is refreshed on each showing, and Close takes the focus, so Space activates Close
    // rather than Set.
    CloseBtn->setFocus();
}

} // namespace zelan::boardtest
