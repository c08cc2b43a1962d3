/*
 * Shows one subscriber record in a grid of label and value rows, and lets the operator edit it
 * through other controls: time pickers, a line combo, a confirmation combo and a prefix menu.
 * ShowRecord fills both the read-only view fields and the edit controls, and SetEditMode copies
 * values between them when the mode changes. ReadRecord and RecordError read the controls that
 * belong to the current mode_ and join the number with prefix_. Validators and the event filter
 * refuse characters in the name, comment, number and extra fields, and explain each refusal in one
 * reusable tooltip label. Dragging the handle strip resizes the label column.
 */
#include "RecordInterface.h"

#include "common/RPDialog.h"
#include "subscribers/ConfirmMethodManager.h"
#include "subscribers/PhonePrefix.h"
#include "subscribers/UserGroup.h"
#include "subscribers/ZelanUtils.h"
#include "texts/LanguageTexts.h"

#include <Cp1251.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTimeEdit>
#include <QToolButton>
#include <QValidator>

#include <algorithm>
#include <utility>

namespace zelan {

namespace {

// Windows colour integers $00BBGGRR as Qt colours.
const QColor kViewColor(0xB5, 0xD5, 0xFB);
const QColor kEditColor(0xF1, 0xFB, 0xFF);
const QColor kHandleHotColor(0xA0, 0xC9, 0xFA);

// Longest group name the operator can type into the editable group combo.
constexpr int kGroupNameLength = 32;
constexpr int kMessageOk = RPD_OK;
constexpr int kKindWarning = RPD_WARNING;
// Lower bound for SetLabelWidth, so dragging the handle far left cannot make the label column
// narrower than 20 pixels.
constexpr int kMinLabelWidth = 20;
// What the text fields take; the language file has no text for it.
constexpr const char* kCodePageHint = "Поле хранит только знаки кодовой страницы Windows-1251:\n"
                                      "русские и латинские буквы, цифры и знаки препинания.";
// The prefix button without a prefix; the language file has no text for it.
constexpr const char* kNoPrefix = "n/a";

// Converts between the records' std::string and QString; Qt treats the std::string side as UTF-8
// in both directions.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string s(const QString& q) {
    return q.toStdString();
}

QTime toQTime(const DateTime& t) {
    return QTime(t.hour, t.minute, t.second);
}
// Sets only the hour and minute, because the pickers show HH:mm; the seconds stay as a default
// DateTime has them.
DateTime fromQTime(const QTime& t) {
    DateTime d;
    d.hour = t.hour();
    d.minute = t.minute();
    return d;
}

// Round trip: the character is encoded as UTF-8, converted to Windows-1251 and back. A character
// the page lacks comes back different, so the comparison fails and the character is refused.
bool inCodePage(char32_t c) {
    std::string one;
    cp1251::appendUtf8(one, c);
    return cp1251::toUtf8(cp1251::fromUtf8(one)) == one;
}

// The focus has gone elsewhere; not to the field's own context menu, whose "Вставить"
// may well be refused and hinted at.
bool leftField(const QEvent* event) {
    return event->type() == QEvent::FocusOut &&
           static_cast<const QFocusEvent*>(event)->reason() != Qt::PopupFocusReason;
}

// The texts the table stores: characters of its code page only, typed or pasted. What
// the page lacks would be stored as "?" while the field showed it as typed.
class CodePageValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Checks the whole input as UCS-4, so a character outside the BMP counts as one character. It
    // remembers the first character that fails, and returning Invalid makes QLineEdit refuse the
    // whole edit and emit inputRejected.
    State validate(QString& input, int&) const override {
        for (const char32_t c : input.toUcs4())
            if (!inCodePage(c)) {
                refused = QString::fromUcs4(&c, 1);
                return Invalid;
            }
        refused.clear();
        return Acceptable;
    }
    // Mutable because validate is const. The inputRejected handler in filterCodePage reads it and
    // clears it, and an empty value tells that handler the refusal came from the length limit.
    mutable QString refused; // the character the last refusal was for
};

// The number's key filter for text that comes in otherwise (pasted, dropped).
class PhoneValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Control characters below 32 are refused before IsPhoneKey is consulted. refusedLast lets the
    // inputRejected handler tell this refusal apart from a maxLength refusal, which emits the same
    // signal.
    State validate(QString& input, int&) const override {
        for (const char32_t c : input.toUcs4())
            if (c < 32 || !IsPhoneKey(c)) {
                refusedLast = true;
                return Invalid;
            }
        refusedLast = false;
        return Acceptable;
    }
    // A refusal by the validator, not by the length limit.
    mutable bool refusedLast = false;
};

} // namespace

// Grid columns: 0 holds the labels, 1 the drag handle, 2 the values, and only column 2 stretches.
// Rows run name, phone, time, line, comment, confirmation, group, then the extra fields from
// extraRow0_.
TfrRecordInterface::TfrRecordInterface(QWidget* parent) : QFrame(parent) {
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(4, 4, 4, 4);
    grid_->setHorizontalSpacing(0);
    grid_->setVerticalSpacing(4);
    grid_->setColumnMinimumWidth(0, labelWidth_);
    grid_->setColumnStretch(2, 1);

    // Label1: the thin strip the operator drags to size the label column.
    handle_ = new QWidget(this);
    handle_->setObjectName("Label1");
    handle_->setFixedWidth(4);
    handle_->setCursor(Qt::SplitHCursor);
    handle_->setAutoFillBackground(true);
    // The handle's hover, press and move events are handled in eventFilter to resize the label
    // column.
    handle_->installEventFilter(this);

    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setContentsMargins(0, 0, 4, 0);
        return l;
    };
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        return e;
    };

    lName_ = label("lName");
    eName_ = edit("eName");
    addRow(lName_, eName_);

    lPhone_ = label("lPhone");
    auto* phoneRow = new QWidget(this);
    auto* phoneBox = new QHBoxLayout(phoneRow);
    phoneBox->setContentsMargins(0, 0, 0, 0);
    ePhoneNumber_ = new QLineEdit(phoneRow);
    ePhoneNumber_->setObjectName("ePhoneNumber");
    ePhoneNumber_->setToolTip(q(PhoneKeysHint()));
    ePhoneNumber_->installEventFilter(this);
    btnPrefix_ = new QToolButton(phoneRow);
    btnPrefix_->setObjectName("btnPrefix");
    pmPrefix_ = new QMenu(btnPrefix_);
    pmPrefix_->setObjectName("pmPrefix");
    // Action index equals its tag, and ApplyLanguage relies on that when it sets actions[tag]. Tag
    // 0 means no prefix; tags 1 to 3 choose a prefix.
    for (int tag = 0; tag <= 3; ++tag) {
        QAction* a = pmPrefix_->addAction(QString());
        a->setData(tag);
        connect(a, &QAction::triggered, this, [this, tag] { SetPrefix(tag); });
    }
    // The menu opens just below the button, at its left edge, in global coordinates.
    connect(btnPrefix_, &QToolButton::clicked, this,
            [this] { pmPrefix_->popup(btnPrefix_->mapToGlobal(QPoint(0, btnPrefix_->height()))); });
    phoneBox->addWidget(ePhoneNumber_, 1);
    phoneBox->addWidget(btnPrefix_);
    addRow(lPhone_, phoneRow);

    lTime_ = label("lTime");
    auto* timeRow = new QWidget(this);
    auto* timeBox = new QHBoxLayout(timeRow);
    timeBox->setContentsMargins(0, 0, 0, 0);
    eTime_ = new QLineEdit(timeRow);
    eTime_->setObjectName("eTime");
    timeEditRow_ = new QWidget(timeRow);
    auto* pickBox = new QHBoxLayout(timeEditRow_);
    pickBox->setContentsMargins(0, 0, 0, 0);
    checkBox1_ = new QCheckBox(timeEditRow_);
    checkBox1_->setObjectName("CheckBox1");
    timeFrom_ = new QTimeEdit(timeEditRow_);
    timeFrom_->setObjectName("TimeFrom");
    timeFrom_->setDisplayFormat("HH:mm");
    labelDash_ = new QLabel("-", timeEditRow_);
    labelDash_->setObjectName("LabelDash");
    timeTo_ = new QTimeEdit(timeEditRow_);
    timeTo_->setObjectName("TimeTo");
    timeTo_->setDisplayFormat("HH:mm");
    pickBox->addWidget(checkBox1_);
    pickBox->addWidget(timeFrom_);
    pickBox->addWidget(labelDash_);
    pickBox->addWidget(timeTo_);
    pickBox->addStretch(1);
    timeBox->addWidget(eTime_, 1);
    timeBox->addWidget(timeEditRow_, 1);
    connect(checkBox1_, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
    addRow(lTime_, timeRow);

    lLine_ = label("lLine");
    auto* lineRow = new QWidget(this);
    auto* lineBox = new QHBoxLayout(lineRow);
    lineBox->setContentsMargins(0, 0, 0, 0);
    eLine_ = new QLineEdit(lineRow);
    eLine_->setObjectName("eLine");
    cbLine_ = new QComboBox(lineRow);
    cbLine_->setObjectName("cbLine");
    lineBox->addWidget(eLine_, 1);
    lineBox->addWidget(cbLine_, 1);
    addRow(lLine_, lineRow);

    lComment_ = label("lComment");
    eComment_ = edit("eComment");
    addRow(lComment_, eComment_);
    // Only the name and comment get the code-page filter here. The number has its own validator,
    // and extra fields are filtered as CreateExtraFields creates them.
    filterCodePage(eName_);
    filterCodePage(eComment_);
    auto* phoneFilter = new PhoneValidator(ePhoneNumber_);
    ePhoneNumber_->setValidator(phoneFilter);
    // std::exchange reads the flag and resets it at once, so a later length-limit refusal does not
    // show the phone hint again.
    connect(ePhoneNumber_, &QLineEdit::inputRejected, this, [this, phoneFilter] {
        if (std::exchange(phoneFilter->refusedLast, false))
            showPhoneHint();
    });
    // Any accepted edit removes a hint left from an earlier refusal.
    connect(ePhoneNumber_, &QLineEdit::textEdited, this, [this] { closeHint(); });

    lConfirm_ = label("lConfirmation");
    auto* confirmRow = new QWidget(this);
    auto* confirmBox = new QHBoxLayout(confirmRow);
    confirmBox->setContentsMargins(0, 0, 0, 0);
    edConfirmation_ = new QLineEdit(confirmRow);
    edConfirmation_->setObjectName("edConfirmation");
    // Read-only text of the confirmation method, shown in view mode; cbConfirmation_ replaces it
    // while editing.
    edConfirmation_->setReadOnly(true);
    cbConfirmation_ = new QComboBox(confirmRow);
    cbConfirmation_->setObjectName("cbConfirmation");
    confirmBox->addWidget(edConfirmation_, 1);
    confirmBox->addWidget(cbConfirmation_, 1);
    addRow(lConfirm_, confirmRow);

    lGroup_ = label("lGroup");
    cbGroup_ = new QComboBox(this);
    cbGroup_->setObjectName("cbGroup");
    cbGroup_->setEditable(true);
    // A typed group name is not added to the list; ChosenGroup reads the typed text directly.
    cbGroup_->setInsertPolicy(QComboBox::NoInsert);
    cbGroup_->lineEdit()->setMaxLength(kGroupNameLength);
    addRow(lGroup_, cbGroup_);
    // The first row after the group row; CreateExtraFields restarts row numbering here each time
    // it rebuilds the extras.
    extraRow0_ = nextRow_;

    // The handle spans 64 rows of column 1, and the stretch on row 63 takes the spare height so
    // the filled rows stay at the top.
    grid_->addWidget(handle_, 0, 1, 64, 1);
    grid_->setRowStretch(63, 1);

    // applyEnabled is recomputed on every change to the name, the number or the chosen line.
    connect(eName_, &QLineEdit::textChanged, this, [this] { eNameChange(); });
    connect(ePhoneNumber_, &QLineEdit::textChanged, this, [this] { eNameChange(); });
    connect(cbLine_, &QComboBox::currentIndexChanged, this, [this] { eNameChange(); });

    FillConfirmationList();
    ApplyLanguage();
    ShowGroupChoice(false);
    // Prefix #1 is the starting choice, the same one ClearRecord restores.
    SetPrefix(1);
    // Runs last, once every control exists, because it styles the fields and hides the edit
    // controls.
    SetEditMode(ModeView);
}

TfrRecordInterface::~TfrRecordInterface() = default;

// Places the pair in the next free row and advances nextRow_; returns the row used.
int TfrRecordInterface::addRow(QLabel* label, QWidget* value) {
    const int row = nextRow_++;
    grid_->addWidget(label, row, 0);
    grid_->addWidget(value, row, 2);
    return row;
}

// Uses the MessageDialog hook when one is set, otherwise the standard dialog, and returns whatever
// the chosen callee returns.
int TfrRecordInterface::message(const std::string& text, const std::string& caption, int kind) {
    if (MessageDialog)
        return MessageDialog(text, caption, kMessageOk, kind);
    return ShowDialog(text, caption, RPD_OK, kind);
}

// Relies on the four prefix actions created in the constructor. Action 0 reads as the negated "use
// prefix"; tag 2, for example, reads textPrefix + " #2".
void TfrRecordInterface::ApplyLanguage() {
    const LanguageTexts& t = texts();
    lName_->setText(q(t.main.textAbonent));
    lPhone_->setText(q(t.advancedParam.textPhone));
    lTime_->setText(q(t.main.textTime));
    lLine_->setText(q(t.zelan.textLine));
    lComment_->setText(q(t.main.textComment));
    lConfirm_->setText(q(t.zelan.textConfirmation));
    lGroup_->setText(q(t.main.textGroup));
    const auto actions = pmPrefix_->actions();
    actions[0]->setText(q(negated(t, t.zelan.textUse + " " + t.zelan.textPrefix)));
    for (int tag = 1; tag <= 3; ++tag)
        actions[tag]->setText(q(t.zelan.textPrefix + " #" + std::to_string(tag)));
}

// Out-of-range tags are clamped: 7 becomes 3 and -1 becomes 0. The button then shows "n/a" for 0
// or "#" plus the tag, for example "#2".
void TfrRecordInterface::SetPrefix(int tag) {
    prefix_ = std::clamp(tag, 0, 3);
    btnPrefix_->setText(prefix_ == 0 ? QString::fromUtf8(kNoPrefix)
                                     : QStringLiteral("#%1").arg(prefix_));
}

// The width also sets the minimum width of column 0 and the fixed width of every label, extras
// included, so all labels line up.
void TfrRecordInterface::SetLabelWidth(int width) {
    // Bounded above too: the width comes from settings and feeds the drag's arithmetic.
    labelWidth_ = std::clamp(width, kMinLabelWidth, QWIDGETSIZE_MAX);
    grid_->setColumnMinimumWidth(0, labelWidth_);
    for (QLabel* l : {lName_, lPhone_, lTime_, lLine_, lComment_, lConfirm_, lGroup_})
        l->setFixedWidth(labelWidth_);
    for (QLabel* l : extraLabels_)
        l->setFixedWidth(labelWidth_);
}

void TfrRecordInterface::ShowRecord(const TUserListItem& item) {
    eName_->setText(q(item.FIO));
    eTime_->setText(q(TimeWindowToStr(item.TimeWindow)));
    eLine_->setText(q(LineToStr(item.Line)));
    eComment_->setText(q(item.Comment));

    // An unknown marker stays in the number, so nothing is changed behind the
    // operator's back; storing it is refused until it is corrected.
    const TPhonePrefix p = SplitPhonePrefix(item.TLF);
    ePhoneNumber_->setText(q(p.Number));
    SetPrefix(p.Prefix);

    edConfirmation_->setText(q(ConfirmMethodManager().ConfirmTypeText(item.ConfirmType)));
    const int index = TConfirmMethodManager::MethodToIndex(item.ConfirmType);
    // Only types 1 to 3 have their own entry; any other type, or an index past the list, selects
    // the last entry, which is the default one. For example, ConfirmType 0 picks count()-1.
    if (item.ConfirmType >= 1 && item.ConfirmType <= 3 && index < cbConfirmation_->count())
        cbConfirmation_->setCurrentIndex(index);
    else
        cbConfirmation_->setCurrentIndex(cbConfirmation_->count() - 1);

    // Values beyond the available fields are ignored, and fields beyond the item's values keep
    // their earlier text.
    const std::size_t n = std::min(item.Extra.size(), extraEdits_.size());
    for (std::size_t i = 0; i < n; ++i)
        extraEdits_[i]->setText(q(item.Extra[i]));

    // The edit controls follow the shown record, so leaving edit mode without a
    // change shows it unchanged.
    checkBox1_->setChecked(item.TimeWindow.Active);
    // When the window is inactive the pickers keep their previous times; only the check box
    // changes.
    if (item.TimeWindow.Active) {
        timeFrom_->setTime(toQTime(item.TimeWindow.From));
        timeTo_->setTime(toQTime(item.TimeWindow.To));
    }
    // The line combo keeps its current choice when the shown line text is not among its entries.
    const int line = cbLine_->findText(eLine_->text());
    if (line >= 0)
        cbLine_->setCurrentIndex(line);
    // In edit modes this re-parses the time text, refills the line list and re-emits applyEnabled
    // for the new record.
    if (mode_ != ModeView)
        SetEditMode(mode_);
}

// An unchecked box gives a default-constructed window; otherwise From and To have minute
// precision.
TTimeWindow TfrRecordInterface::pickedWindow() const {
    TTimeWindow w;
    if (!checkBox1_->isChecked())
        return w;
    w.Active = true;
    w.From = fromQTime(timeFrom_->time());
    w.To = fromQTime(timeTo_->time());
    return w;
}

std::string TfrRecordInterface::RecordError() const {
    const LanguageTexts& t = texts();
    std::string tlf;
    // JoinPhonePrefix builds the stored number from the field and prefix_ within kTlfLength. Each
    // error it reports maps to a message, and any result the switch does not list yields an empty
    // string.
    switch (JoinPhonePrefix(s(ePhoneNumber_->text()), prefix_, kTlfLength, tlf)) {
    case TPhoneError::None:
        return {};
    case TPhoneError::UnknownMarker:
        return t.zelan.textNotAllowedSymbol + " \"#\".\n" + t.zelan.textAllowedSymbolsList + ": " +
               PhoneKeysHint() + ".";
    case TPhoneError::BadChar:
        return t.zelan.textNotAllowedSymbol + ".\n" + t.zelan.textAllowedSymbolsList + ": " +
               PhoneKeysHint() + ".";
    case TPhoneError::TooLong:
        return t.advancedParam.textPhoneNumber + " вместе с префиксом длиннее " +
               std::to_string(kTlfLength) + " символов";
    }
    return {};
}

bool TfrRecordInterface::ReadRecord(TUserListItem& item) const {
    std::string tlf;
    // Returns before any assignment, so on failure the item stays as it was.
    if (JoinPhonePrefix(s(ePhoneNumber_->text()), prefix_, kTlfLength, tlf) != TPhoneError::None)
        return false;
    // Marked and Attempts are reset whenever a record is read from the fields.
    item.Marked = false;
    item.FIO = CutChars(s(eName_->text()), kFioLength);
    // While editing, the pickers hold the window and the combo the line.
    if (mode_ == ModeView) {
        item.TimeWindow = ParseTimeWindow(s(eTime_->text()));
        item.Line = StrToLine(s(eLine_->text()));
    } else {
        item.TimeWindow = pickedWindow();
        item.Line = StrToLine(s(cbLine_->currentText()));
    }
    item.Comment = CutChars(s(eComment_->text()), kCommentLength);
    item.TLF = tlf;
    // Reverses the type-to-index mapping that ShowRecord used for the combo.
    item.ConfirmType = TConfirmMethodManager::IndexToMethod(cbConfirmation_->currentIndex());
    item.Attempts = 0;
    item.Extra.clear();
    for (std::size_t i = 0; i < extraEdits_.size(); ++i) {
        std::string v = s(extraEdits_[i]->text());
        // A width of 0, or no width for this field, leaves the value uncut.
        if (i < extraWidths_.size() && extraWidths_[i] > 0)
            v = CutChars(v, std::size_t(extraWidths_[i]));
        item.Extra.push_back(std::move(v));
    }
    return true;
}

// Every error RecordError reports concerns the number, so focus returns to the number field after
// the warning.
bool TfrRecordInterface::ConfirmRecord() {
    const std::string error = RecordError();
    if (error.empty())
        return true;
    message(error, texts().zelan.textWarning + "!", kKindWarning);
    ePhoneNumber_->setFocus();
    return false;
}

// The time pickers and the line combo are left as they are. Confirmation falls back to the default
// entry and the prefix to #1.
void TfrRecordInterface::ClearRecord() {
    for (QLineEdit* e : {eName_, ePhoneNumber_, eTime_, eLine_, eComment_, edConfirmation_})
        e->clear();
    cbConfirmation_->setCurrentIndex(cbConfirmation_->count() - 1);
    for (QLineEdit* e : extraEdits_)
        e->clear();
    SetPrefix(1);
}

// View mode makes the field read-only and frameless, with the view background. The text colour
// comes from the application palette's Disabled group in view mode and its Active group when
// editing.
void TfrRecordInterface::styleEdit(QLineEdit* e, bool editable) {
    e->setReadOnly(!editable);
    e->setFrame(editable);
    QPalette p = e->palette();
    p.setColor(QPalette::Base, editable ? kEditColor : kViewColor);
    // In view mode every field reads grey, as the name and number do (disabled there).
    const QPalette standard = QApplication::palette(e);
    p.setColor(QPalette::Text,
               standard.color(editable ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    e->setPalette(p);
}

// Leaving edit mode copies the edit controls back into the view texts; entering it parses those
// texts into the controls. This way a record round-trips whichever mode it was shown in.
void TfrRecordInterface::SetEditMode(int mode) {
    mode_ = mode;
    const bool editing = mode == ModeEdit || mode == ModeNew;
    std::vector<QLineEdit*> edits = {eName_, ePhoneNumber_, eComment_};
    edits.insert(edits.end(), extraEdits_.begin(), extraEdits_.end());
    for (QLineEdit* e : edits)
        styleEdit(e, editing);

    if (!editing) {
        // For example, 08:30 to 17:00 shows as "08:30 - 17:00"; an unchecked box shows an empty
        // text.
        eTime_->setText(checkBox1_->isChecked() ? timeFrom_->time().toString("HH:mm") + " - " +
                                                      timeTo_->time().toString("HH:mm")
                                                : QString());
        // Before the first FillLineList the combo is empty, and copying its empty text would wipe
        // the line shown.
        if (cbLine_->count() > 0)
            eLine_->setText(cbLine_->currentText());
        edConfirmation_->setText(q(ConfirmMethodManager().ConfirmTypeText(
            TConfirmMethodManager::IndexToMethod(cbConfirmation_->currentIndex()))));
        // 32767 is QLineEdit's default limit, so stored values longer than the edit limits show in
        // full while viewing.
        for (QLineEdit* e : edits)
            e->setMaxLength(32767);
    } else {
        eName_->setMaxLength(kFioLength);
        ePhoneNumber_->setMaxLength(kTlfLength);
        eComment_->setMaxLength(kCommentLength);
        for (std::size_t i = 0; i < extraEdits_.size(); ++i)
            if (i < extraWidths_.size() && extraWidths_[i] > 0)
                extraEdits_[i]->setMaxLength(extraWidths_[i]);
        // Parsing the shown text makes editing start from what the operator saw.
        const TTimeWindow w = ParseTimeWindow(s(eTime_->text()));
        checkBox1_->setChecked(w.Active);
        if (w.Active) {
            timeFrom_->setTime(toQTime(w.From));
            timeTo_->setTime(toQTime(w.To));
        }
        FillLineList();
        const int line = cbLine_->findText(eLine_->text());
        // A line text not in the list selects index 0, the empty "any line" entry.
        cbLine_->setCurrentIndex(line < 0 ? 0 : line);
        eNameChange();
    }
    // Run unconditionally, because setChecked emits toggled only when the state changes, and the
    // pickers' enabled state must match the box.
    CheckBox1Click();
    cbConfirmation_->setVisible(editing);
    edConfirmation_->setVisible(!editing);
    btnPrefix_->setEnabled(editing);
    eName_->setEnabled(editing);
    ePhoneNumber_->setEnabled(editing);
    cbLine_->setVisible(editing);
    timeEditRow_->setVisible(editing);
    eLine_->setVisible(!editing);
    eTime_->setVisible(!editing);
    // These three fields are only visible in view mode, so they are always styled as view fields.
    styleEdit(eTime_, false);
    styleEdit(eLine_, false);
    styleEdit(edConfirmation_, false);
}

// Signals are blocked so that rebuilding does not fire currentIndexChanged, and with it
// eNameChange. For example, lineCount_ 3 gives "", "1", "2", "3".
void TfrRecordInterface::FillLineList() {
    cbLine_->blockSignals(true);
    cbLine_->clear();
    cbLine_->addItem(QString());
    for (int i = 1; i <= lineCount_; ++i)
        cbLine_->addItem(QString::number(i));
    cbLine_->blockSignals(false);
}

void TfrRecordInterface::FillConfirmationList() {
    std::vector<std::string> list;
    ConfirmMethodManager().FillMethodList(list);
    list.push_back(ConfirmMethodManager().ConfirmTypeText(0));
    // The earlier selection is kept if it is still in range. At construction it is -1, so the last
    // entry, the type-0 text, is chosen.
    const int keep = cbConfirmation_->currentIndex();
    cbConfirmation_->clear();
    for (const auto& text : list)
        cbConfirmation_->addItem(q(text));
    cbConfirmation_->setCurrentIndex(
        keep >= 0 && keep < cbConfirmation_->count() ? keep : cbConfirmation_->count() - 1);
}

// Apply is allowed only when both the name and the number are non-empty.
void TfrRecordInterface::eNameChange() {
    // A new record needs Apply as much as an edited one.
    if (mode_ != ModeEdit && mode_ != ModeNew)
        return;
    emit applyEnabled(!eName_->text().isEmpty() && !ePhoneNumber_->text().isEmpty());
}

void TfrRecordInterface::CheckBox1Click() {
    const bool on = checkBox1_->isChecked();
    timeFrom_->setEnabled(on);
    timeTo_->setEnabled(on);
}

// Each time the choice is shown, the group list is refreshed and the combo is left with no
// selection and empty text, so ChosenGroup returns "" until the operator picks or types a group.
void TfrRecordInterface::ShowGroupChoice(bool visible) {
    cbGroup_->setVisible(visible);
    lGroup_->setVisible(visible);
    if (!visible)
        return;
    UserGroup().Refresh();
    cbGroup_->clear();
    for (const auto& name : UserGroup().Groups())
        cbGroup_->addItem(q(name));
    cbGroup_->setCurrentIndex(-1);
    cbGroup_->setEditText(QString());
}

bool TfrRecordInterface::IsGroupChoiceVisible() const {
    // isHidden reflects the widget's own flag, so the answer holds even while the panel itself is
    // not shown.
    return !cbGroup_->isHidden();
}

std::string TfrRecordInterface::ChosenGroup() const {
    return s(cbGroup_->currentText());
}

// Deletes the previous extra labels and edits, then builds one row per title from extraRow0_. The
// widths vector is stored as given, even when it is shorter than titles. SetEditMode then applies
// the current mode's style and length limits to the new fields.
void TfrRecordInterface::CreateExtraFields(const std::vector<std::string>& titles,
                                           const std::vector<int>& widths) {
    for (QLabel* l : extraLabels_)
        delete l;
    for (QLineEdit* e : extraEdits_)
        delete e;
    extraLabels_.clear();
    extraEdits_.clear();
    extraWidths_ = widths;
    nextRow_ = extraRow0_;
    for (const auto& title : titles) {
        auto* l = new QLabel(q(title), this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setContentsMargins(0, 0, 4, 0);
        l->setFixedWidth(labelWidth_);
        auto* e = new QLineEdit(this);
        // The name uses the count before push_back, so the fields are named eExtra0, eExtra1 and
        // so on.
        e->setObjectName(QStringLiteral("eExtra%1").arg(extraEdits_.size()));
        filterCodePage(e);
        addRow(l, e);
        extraLabels_.push_back(l);
        extraEdits_.push_back(e);
    }
    SetEditMode(mode_);
}

void TfrRecordInterface::keyPressEvent(QKeyEvent* event) {
    // Only in the edit modes does Return or Enter become enterPressed; in view mode the key goes
    // on to QFrame.
    if (mode_ != ModeView && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        emit enterPressed();
        return;
    }
    QFrame::keyPressEvent(event);
}

bool TfrRecordInterface::HintVisible() const {
    return hint_ && hint_->isVisible();
}

void TfrRecordInterface::showPhoneHint() {
    const LanguageTexts& t = texts();
    showHint(ePhoneNumber_, "PhoneHint",
             q(t.zelan.textNotAllowedSymbol + ".\n" + t.zelan.textAllowedSymbolsList + ": " +
               PhoneKeysHint() + "."));
}

// One label, created on first use as a tooltip window, serves every hint. Its object name says
// which hint it is, and it is placed just below the field in global coordinates.
void TfrRecordInterface::showHint(QLineEdit* under, const char* name, const QString& text) {
    if (!hint_) {
        hint_ = new QLabel(this, Qt::ToolTip);
        hint_->setMargin(4);
    }
    hint_->setObjectName(name);
    hint_->setText(text);
    hint_->adjustSize();
    hint_->move(under->mapToGlobal(QPoint(0, under->height())));
    hint_->show();
}

QString TfrRecordInterface::HintText() const {
    return HintVisible() ? hint_->text() : QString();
}

void TfrRecordInterface::filterCodePage(QLineEdit* e) {
    auto* filter = new CodePageValidator(e);
    e->setValidator(filter);
    // The property marks the field so that eventFilter hides the hint when focus leaves it.
    e->setProperty("codePageFilter", true);
    e->installEventFilter(this);
    connect(e, &QLineEdit::inputRejected, this, [this, e, filter] {
        const QString refused = std::exchange(filter->refused, QString());
        if (refused.isEmpty())
            return; // the length limit, not a character
        showHint(e, "CodePageHint",
                 q(texts().zelan.textNotAllowedSymbol + " \"") + refused +
                     q("\".\n" + std::string(kCodePageHint)));
    });
    connect(e, &QLineEdit::textEdited, this, [this] { closeHint(); });
}

void TfrRecordInterface::closeHint() {
    if (hint_)
        hint_->hide();
}

// Handles three kinds of watched object: the number field, the code-page fields, and the resize
// handle. Everything else goes to QFrame.
bool TfrRecordInterface::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ePhoneNumber_) {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            // Keys without text, such as arrows or Backspace, are not checked here.
            if (text.isEmpty())
                return false;
            // Only the first character, lowered, is tested.
            const char32_t key = text.toLower().toUcs4().value(0);
            if (IsPhoneKey(key)) {
                closeHint();
                // The lowered key is what goes in: a capital W would not be dialled.
                if (key == U'w' && text != QStringLiteral("w")) {
                    ePhoneNumber_->insert(QStringLiteral("w"));
                    return true;
                }
                return false;
            }
            // The refused key is consumed and never reaches the field.
            showPhoneHint();
            return true;
        }
        // Leaving the number field deletes the hint label instead of hiding it, and the next
        // showHint creates it again.
        if (leftField(event) && hint_) {
            delete hint_;
            hint_ = nullptr;
        }
        return false;
    }
    if (leftField(event) && watched->property("codePageFilter").toBool()) {
        closeHint();
        return false;
    }
    if (watched == handle_) {
        switch (event->type()) {
        case QEvent::Enter: {
            QPalette p = handle_->palette();
            p.setColor(QPalette::Window, kHandleHotColor);
            handle_->setPalette(p);
            break;
        }
        case QEvent::Leave:
            handle_->setPalette(palette());
            break;
        case QEvent::MouseButtonPress:
            // The press records the starting x and width, so each move sets the width from the
            // total drag. For example, pressing at x=500 with width 110 and moving to x=530 gives
            // 140.
            pressX_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint().x();
            pressWidth_ = labelWidth_;
            return true;
        case QEvent::MouseMove:
            // Moves without the left button held do nothing, but they are still consumed.
            if (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) {
                const int x = static_cast<QMouseEvent*>(event)->globalPosition().toPoint().x();
                SetLabelWidth(pressWidth_ + x - pressX_);
            }
            return true;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace zelan
