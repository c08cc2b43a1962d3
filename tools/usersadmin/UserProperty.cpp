/*
 * Builds the user properties window and moves its state between a rights word and nine check
 * boxes. The owner calls prepareAdd, prepareCopy or prepareEdit before each showing. These reset
 * the result, the fields, the enabled states and the password flag. Apply only emits
 * applyRequested, so the owner validates the input, closes the window and reads the texts, the
 * passwords, passwordChanged and rights() back.
 */
#include "UserProperty.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ApplyCancel.h"
#include "UserRights.h"

namespace zelan::usersadmin {

TUserProperty::TUserProperty(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Свойства пользователя"));
    EName = new QLineEdit(this);
    EName->setMaxLength(20);
    NamePanel = new QLabel(this);
    NamePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    EFullName = new QLineEdit(this);
    EFullName->setMaxLength(50);
    EReception = new QLineEdit(this);
    EReception->setMaxLength(100);
    EPassword1 = new QLineEdit(this);
    EPassword2 = new QLineEdit(this);
    for (QLineEdit* e : {EPassword1, EPassword2}) {
        e->setMaxLength(20);
        e->setEchoMode(QLineEdit::Password);
    }
    // textEdited fires only on typing, not on setText, so filling in the mask never marks the
    // password as changed. Only the first field is watched.
    connect(EPassword1, &QLineEdit::textEdited, this, [this] { passwordChanged_ = true; });

    auto* rightsBox = new QGroupBox(QStringLiteral("Права"), this);
    auto* rightsLayout = new QVBoxLayout(rightsBox);
    // Box i gets caption i. rights() and ShowRights use the bit at the same index, so this order
    // ties each box to its bit.
    for (std::size_t i = 0; i < zelan::rights::kCaptions.size(); ++i) {
        boxes_[i] = new QCheckBox(QString::fromUtf8(zelan::rights::kCaptions[i].text), rightsBox);
        rightsLayout->addWidget(boxes_[i]);
    }
    CAdmin = boxes_[0];
    CMPassword = boxes_[1];
    CMColors = boxes_[2];
    CStartNotify = boxes_[3];
    CEditAbonents = boxes_[4];
    CLineParam = boxes_[5];
    CMLogView = boxes_[6];
    CEditGroup = boxes_[7];
    CEditnParametrs = boxes_[8];
    // The administrator has every right.
    connect(CAdmin, &QCheckBox::toggled, this, [this](bool on) {
        // Unticking the administrator box leaves the others as they are; only ticking it spreads.
        if (on)
            for (QCheckBox* b : boxes_)
                b->setChecked(true);
    });

    const ApplyCancelRow buttons = MakeApplyCancelRow(this);
    bOk = buttons.apply;
    bCancel = buttons.cancel;
    connect(bOk, &QPushButton::clicked, this, &TUserProperty::applyRequested);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(EName);
    nameRow->addWidget(NamePanel);
    form->addRow(QStringLiteral("Пользователь:"), nameRow);
    form->addRow(QStringLiteral("Полное имя:"), EFullName);
    form->addRow(QStringLiteral("Описание:"), EReception);
    form->addRow(QStringLiteral("Пароль:"), EPassword1);
    form->addRow(QStringLiteral("Подтверждение:"), EPassword2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(rightsBox);
    layout->addLayout(buttons.layout);
}

void TUserProperty::setBoxesEnabled(bool on) {
    for (QCheckBox* b : boxes_)
        b->setEnabled(on);
}

void TUserProperty::setPasswords(const QString& text) {
    EPassword1->setText(text);
    EPassword2->setText(text);
    passwordChanged_ = false;
}

void TUserProperty::prepareAdd() {
    setResult(0);
    editMode_ = false;
    setBoxesEnabled(true);
    EName->show();
    EName->clear();
    NamePanel->hide();
    EFullName->clear();
    EReception->clear();
    EFullName->setEnabled(true);
    EReception->setEnabled(true);
    EPassword1->setEnabled(true);
    EPassword2->setEnabled(true);
    setPasswords(QString());
    ShowRights(kNewUserRights);
    EName->setFocus();
}

void TUserProperty::prepareCopy(std::uint16_t rights) {
    // Reuses the add set-up, then masks the passwords without marking them changed, so the owner
    // refuses the copy until a password is typed.
    prepareAdd();
    setPasswords(kUnchangedPassword);
    ShowRights(rights);
}

void TUserProperty::prepareEdit(const QString& name, const QString& fullName,
                                const QString& description, std::uint16_t rights, bool rightsLocked,
                                bool textsLocked, bool passwordLocked) {
    setResult(0);
    editMode_ = true;
    EName->hide();
    // EName gets the name as well while it is hidden, but userName() reads NamePanel in edit mode.
    EName->setText(name);
    NamePanel->setText(name);
    NamePanel->show();
    EFullName->setText(fullName);
    EReception->setText(description);
    EFullName->setEnabled(!textsLocked);
    EReception->setEnabled(!textsLocked);
    ShowRights(rights);
    setBoxesEnabled(!rightsLocked);
    setPasswords(kUnchangedPassword);
    EPassword1->setEnabled(!passwordLocked);
    EPassword2->setEnabled(!passwordLocked);
}

QString TUserProperty::userName() const {
    return editMode_ ? NamePanel->text() : EName->text();
}
QString TUserProperty::fullName() const {
    return EFullName->text();
}
QString TUserProperty::description() const {
    return EReception->text();
}
QString TUserProperty::password1() const {
    return EPassword1->text();
}
QString TUserProperty::password2() const {
    return EPassword2->text();
}

void TUserProperty::resetPasswords() {
    setPasswords(kUnchangedPassword);
}

std::uint16_t TUserProperty::rights() const {
    // Disabled boxes count as well, so locked rights come back as shown. For example, boxes 0 and
    // 3 ticked give kCaptions[0].bit | kCaptions[3].bit.
    std::uint16_t word = 0;
    for (std::size_t i = 0; i < boxes_.size(); ++i)
        if (boxes_[i]->isChecked())
            word |= zelan::rights::kCaptions[i].bit;
    return word;
}

void TUserProperty::ShowRights(std::uint16_t rights) {
    // Unticking first, so that a ticked administrator box cannot tick the others.
    for (QCheckBox* b : boxes_)
        b->setChecked(false);
    // Box 0, CAdmin, is set last. When the word holds its bit, the box goes from unticked to
    // ticked and its handler ticks every box. A word with only that bit therefore shows all nine
    // ticked, and rights() then returns all nine bits.
    for (std::size_t i = boxes_.size(); i-- > 0;)
        boxes_[i]->setChecked((rights & zelan::rights::kCaptions[i].bit) != 0);
}

} // namespace zelan::usersadmin
