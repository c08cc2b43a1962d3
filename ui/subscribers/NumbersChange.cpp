/*
 * Builds the replace-numbers window and runs it. ApplyClick gathers a TNumbersChangeRequest from
 * the controls and the host, and refuses while a notification runs or when selected mode has no
 * rows. It then asks for confirmation and hands the request to ReplaceNumbers with a progress
 * callback that drives the bar. The event filter on the replacement field rejects typed characters
 * that are not phone keys.
 */
#include "NumbersChange.h"

#include "Cp1251.h"
#include "common/Progress.h"
#include "common/RPDialog.h"
#include "subscribers/ZelanUtils.h"
#include "texts/LanguageTexts.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolTip>
#include <QVBoxLayout>

namespace zelan {

namespace {
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
} // namespace

TNumbersChange::TNumbersChange(TListToolHost host, QWidget* parent)
    : QDialog(parent), host_(std::move(host)) {
    setObjectName("NumbersChange");
    const auto& t = texts();
    const auto& n = t.numbersChange;
    setWindowTitle(q(t.main.textReplaceNumbers));
    se = new QSpinBox(this);
    // Ranges from 1 to 5 and starts at 1; the value becomes the request's Count.
    se->setRange(1, 5);
    se->setValue(1);
    Edit1 = new QLineEdit(this);
    Edit1->setMaxLength(kTlfLength);
    Edit1->setToolTip(q(PhoneKeysHint()));
    // Routes the field's key presses through eventFilter below.
    Edit1->installEventFilter(this);
    RadioButton1 = new QRadioButton(q(n.textAllRecords), this);
    RadioButton2 = new QRadioButton(q(n.textOnlySelectedRecords), this);
    RadioButton1->setChecked(true);
    pb = new QProgressBar(this);
    // Hidden until a replacement runs.
    pb->hide();
    dxButton1 = new QPushButton(q(t.main.textApply), this);
    btnClose = new QPushButton(q(t.zelan.textClose), this);

    auto* form = new QFormLayout;
    form->addRow(q(n.textReplacedNumbers + ":"), se);
    form->addRow(q(n.textReplaceTo + ":"), Edit1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(dxButton1);
    buttons->addWidget(btnClose);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addWidget(RadioButton1);
    lay->addWidget(RadioButton2);
    lay->addWidget(pb);
    lay->addLayout(buttons);
    lay->setSizeConstraint(QLayout::SetFixedSize); // shrinks back when the bar hides
    connect(dxButton1, &QPushButton::clicked, this, [this] { ApplyClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

bool TNumbersChange::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const QString text = k->text();
        // Keys without text (arrows, Home) pass; a typed character must be a phone key.
        if (!text.isEmpty() && !IsPhoneKey(text.toLower().at(0).unicode())) {
            QToolTip::showText(Edit1->mapToGlobal(QPoint(0, Edit1->height())), q(PhoneKeysHint()),
                               Edit1);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

TListToolResult TNumbersChange::ApplyClick() {
    const auto& t = texts().zelan;
    // Without a list nothing is asked or shown.
    if (!host_.List)
        return TListToolResult::Failed;
    TNumbersChangeRequest change;
    change.Count = se->value();
    change.Replacement = Edit1->text().toStdString();
    change.OnlySelected = RadioButton2->isChecked();
    // Selected rows are read only in selected-records mode, and before the running check.
    if (change.OnlySelected && host_.SelectedRows)
        change.SelectedRows = host_.SelectedRows();
    change.NotificationRunning = host_.running();
    if (change.NotificationRunning) {
        host_.refuseWhileRunning();
        return TListToolResult::Refused;
    }
    if (change.OnlySelected && change.SelectedRows.empty()) {
        host_.message(texts().rpDialog.textNo + " " + cp1251::toLower(t.textRecordsSelected),
                      t.textError, RPD_OK, RPD_ERROR);
        return TListToolResult::NothingSelected;
    }
    // Any answer but Yes returns Declined and leaves the list untouched.
    if (host_.message(t.textReplaceNumbersConfirm + "?", t.textWarning, RPD_YES | RPD_NO,
                      RPD_WARNING) != mrYes)
        return TListToolResult::Declined;
    // The windows paint meanwhile; nothing that would change the list runs until
    // every record is written.
    TLongStep step;
    pb->setValue(0);
    pb->show();
    change.Progress = [this](int position, int count) {
        // The bar updates only at every 1024th position, including 0. User input is excluded from
        // processEvents, so clicks cannot start another change mid-run.
        if (position % 1024 != 0)
            return;
        pb->setMaximum(count);
        pb->setValue(position);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    const TListToolResult r = ReplaceNumbers(*host_.List, change);
    // The bar hides and the list repaints whatever result ReplaceNumbers returns.
    pb->hide();
    if (host_.RepaintList)
        host_.RepaintList();
    return r;
}

} // namespace zelan
