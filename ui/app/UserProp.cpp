/*
 * Builds the current-user dialog and fills it with a user's name and rights. The constructor lays
 * out a name panel, a check list and two buttons. showEvent takes the captions from the loaded
 * language texts each time the window opens. ShowUser writes the name and eight rights into the
 * widgets and fixes the list's height to its rows. The second button passes the stored login
 * dialog and rights callback to LoginAgain, then closes the window as accepted, just as OK does.
 */
#include "UserProp.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "LoginDialog.h"
#include "texts/LanguageTexts.h"
#include "users/CurrentUser.h"

namespace zelan {

namespace {
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
} // namespace

TUserProp::TUserProp(TPassword& login, std::function<void()> applyUserRights, QWidget* parent)
    : QDialog(parent), login_(login), applyUserRights_(std::move(applyUserRights)) {
    setObjectName("UserProp");
    Panel2 = new QLabel(this);
    Panel2->setObjectName("Panel2");
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setFrameShadow(QFrame::Sunken);
    Panel2->setAlignment(Qt::AlignCenter);
    CheckListBox1 = new QListWidget(this);
    CheckListBox1->setObjectName("CheckListBox1");
    CheckListBox1->setSelectionMode(QAbstractItemView::NoSelection);
    // No selection and no vertical scroll bar: ShowUser sizes the list so that every row shows at
    // once.
    CheckListBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made left to right, the order Tab takes them in.
    BitBtn2 = new QPushButton(this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn1 = new QPushButton("OK", this);
    BitBtn1->setObjectName("BitBtn1");
    // As the default button, Enter in the dialog accepts it.
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &TUserProp::BitBtn2Click);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn2);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Panel2);
    layout->addWidget(CheckListBox1);
    layout->addLayout(buttons);
    // SetFixedSize makes the dialog follow its layout's size hint and stops the user resizing it,
    // so it grows when ShowUser sets the list's height.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TUserProp::showEvent(QShowEvent* e) {
    // Captions are set on each show, not in the constructor, so they use the texts loaded by the
    // time the window opens.
    setWindowTitle(q(texts().userProp.textCurrentUser));
    BitBtn2->setText(q(texts().userProp.textRegisterAs));
    QDialog::showEvent(e);
}

void TUserProp::BitBtn2Click() {
    LoginAgain(login_, applyUserRights_);
    // The window closes as accepted whatever LoginAgain did.
    accept();
}

void ShowUser(TUserProp& window, const TCurrentUser& user) {
    // Only the first 20 characters of the name are shown.
    window.Panel2->setText(QString::fromStdString(user.Name).left(20));
    const auto& t = texts().zelan;
    const std::pair<const std::string&, std::uint8_t> rows[] = {
        {t.textAdminRights, user.Admin},
        {t.textAlarmStart, user.StartNotification},
        {t.textAbonentsBaseChange, user.BaseChange},
        {t.textLineOptionsChange, user.LineParamsChange},
        {t.textAbonentsGroupChange, user.GroupsChange},
        {t.textAlarmOptionsChange, user.NotifyParamsChange},
        {t.textReportViewing, user.ReportViewing},
        {t.textInterfaceChange, user.InterfaceChange},
    };
    // Clearing first means filling the same window twice does not double the rows.
    window.CheckListBox1->clear();
    for (const auto& [text, flag] : rows) {
        auto* item = new QListWidgetItem(q(text), window.CheckListBox1);
        // Shown, not editable: rights change only in the users administration.
        item->setFlags(Qt::ItemIsEnabled);
        item->setCheckState(flag ? Qt::Checked : Qt::Unchecked);
    }
    const int rowHeight = window.CheckListBox1->sizeHintForRow(0);
    // Height is the row count times (row height plus one) plus both frame edges: 8 rows of 18 px
    // with a 1 px frame give 8 × 19 + 2 = 154 px.
    window.CheckListBox1->setFixedHeight(window.CheckListBox1->count() * (rowHeight + 1) +
                                         2 * window.CheckListBox1->frameWidth());
}

} // namespace zelan
