/*
 * Builds the add-on parameters window and forwards its controls to a TAddonLines object built over
 * the main window's run, which does the dialling, the file transmission and the caller-ID request
 * signal. The form itself only decides which controls are enabled, from whether a run is active,
 * the kind of the current board and each unit's line count. The 18 lines are three units of six:
 * line n belongs to unit n / 6 at position n % 6. While dialling, the form ticks and locks the
 * matching line boxes of the units window (TSoglForm). EndDialling, which TAddonLines calls back
 * through its dialEnded hook, restores them.
 */
#include "AddonParamForm.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <filesystem>

#include "DeviceForm.h"
#include "MainVirkTestForm.h"
#include "SoglForm.h"
#include "WindowTexts.h"
#include "device/BoardGlobals.h"
#include "run/AddonLines.h"
#include "texts/Lng.h"
#include "texts/NumberFormat.h"
#include "units/AddonParams.h"

namespace zelan::boardtest {

using namespace win;

// The main window is the Qt parent, but Qt::Window makes this a separate top-level window that the
// main window owns and deletes.
TAddonParamForm::TAddonParamForm(TmainVirkTestForm* main, TSoglForm* sogl)
    : QWidget(main, Qt::Window), main_(main), sogl_(sogl) {
    setObjectName("AddonParamForm");
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(name);
        return l;
    };
    auto button = [this](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(name);
        return b;
    };
    AonLabel = label("AonLabel");
    Label2 = label("Label2");
    AmplLabel = label("AmplLabel");
    ExtTaLabel = label("ExtTaLabel");
    ActLineLabel = label("ActLineLabel");
    Label4 = label("Label4");
    DialLabel = label("DialLabel");
    Tx0FileLabel = label("Tx0FileLabel");
    AonReqForm = new QComboBox(this);
    AonReqForm->setObjectName("AonReqForm");
    AonReqForm->addItems({"Sin", "Rect"});
    AmplTrackBar = new QSlider(Qt::Horizontal, this);
    AmplTrackBar->setObjectName("AmplTrackBar");
    AmplTrackBar->setRange(0, 100);
    AmplTrackBar->setMinimumWidth(200);
    SetReqParamBtn = button("SetReqParamBtn");
    DialNumberEdit = new QLineEdit(this);
    DialNumberEdit->setObjectName("DialNumberEdit");
    // Accepts up to 32 digits and commas; the empty string also matches, so the edit can be
    // cleared.
    DialNumberEdit->setMaxLength(32);
    DialNumberEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9,]{0,32}"), DialNumberEdit));
    TxFilenameEdit = new QLineEdit(this);
    TxFilenameEdit->setObjectName("TxFilenameEdit");
    TxBrowseBtn = button("TxBrowseBtn");
    TxBrowseBtn->setText("...");
    CycleOutCheckBox = new QCheckBox(this);
    CycleOutCheckBox->setObjectName("CycleOutCheckBox");
    TxOnBox = new QCheckBox(this);
    TxOnBox->setObjectName("TxOnBox");
    TxGauge = new QProgressBar(this);
    TxGauge->setObjectName("TxGauge");
    TxGauge->setRange(0, 100);
    TxGauge->setValue(0);
    DialBtn = button("DialBtn");
    FreeLinesBtn = button("FreeLinesBtn");
    CloseBtn = button("CloseBtn");

    auto* aon = new QGroupBox(this);
    auto* aonGrid = new QGridLayout(aon);
    aonGrid->addWidget(AonLabel, 0, 0, 1, 3);
    aonGrid->addWidget(Label2, 1, 0);
    aonGrid->addWidget(AonReqForm, 1, 1);
    aonGrid->addWidget(AmplLabel, 2, 0);
    aonGrid->addWidget(AmplTrackBar, 2, 1);
    aonGrid->addWidget(SetReqParamBtn, 1, 2, 2, 1);

    auto* lines = new QGridLayout;
    lines->setHorizontalSpacing(2);
    lines->addWidget(ExtTaLabel, 0, 0, 1, 19);
    lines->addWidget(DialLabel, 2, 0, 1, 19);
    for (int n = 0; n < 18; ++n) {
        ExtTa[n] = new QCheckBox(QString::number(n), this);
        ExtTa[n]->setObjectName(QString("ExtTa%1").arg(n));
        // Telephone-set boxes start ticked and disabled; EnableUnitControls enables only the first
        // LineCount(unit) boxes of a unit.
        ExtTa[n]->setChecked(true);
        ExtTa[n]->setEnabled(false);
        Dial[n] = new QCheckBox(QString::number(n), this);
        Dial[n]->setObjectName(QString("Dial%1").arg(n));
        Dial[n]->setEnabled(false);
        lines->addWidget(ExtTa[n], 1, n);
        lines->addWidget(Dial[n], 3, n);
        connect(ExtTa[n], &QCheckBox::toggled, this, [this, n](bool on) {
            if (RunActive() && LineCount(static_cast<unsigned>(n) / 6) > 0)
                SendLine(static_cast<unsigned>(n), on ? 4 : 3, kSoglLineControl);
        });
        // Changing the chosen lines calls TxOnBoxChange. While TxOnBox is ticked this calls
        // TransmitOn again with the new set of lines; otherwise it calls TransmitOff.
        connect(Dial[n], &QCheckBox::toggled, this, &TAddonParamForm::TxOnBoxChange);
    }
    ExtTaLabel->setEnabled(false);
    DialLabel->setEnabled(false);

    auto* act = new QGroupBox(this);
    auto* actGrid = new QGridLayout(act);
    actGrid->addWidget(ActLineLabel, 0, 0, 1, 4);
    actGrid->addWidget(Label4, 1, 0);
    actGrid->addWidget(DialNumberEdit, 1, 1, 1, 2);
    actGrid->addWidget(DialBtn, 1, 3);
    actGrid->addWidget(Tx0FileLabel, 2, 0);
    actGrid->addWidget(TxFilenameEdit, 2, 1);
    actGrid->addWidget(TxBrowseBtn, 2, 2);
    actGrid->addWidget(TxOnBox, 2, 3);
    actGrid->addWidget(CycleOutCheckBox, 3, 1);
    actGrid->addWidget(TxGauge, 3, 2, 1, 2);
    actGrid->addWidget(FreeLinesBtn, 4, 3);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(CloseBtn);
    auto* v = new QVBoxLayout(this);
    v->addWidget(aon);
    v->addLayout(lines);
    v->addWidget(act);
    v->addLayout(bottom);

    // These stay off until RunStarted or EnableControls decide from the run and the board.
    DialBtn->setEnabled(false);
    TxOnBox->setEnabled(false);
    FreeLinesBtn->setEnabled(false);
    SetReqParamBtn->setEnabled(false);
    // Built before the text and button connections below, because handlers such as
    // DialNumberEditChange dereference lines_.
    lines_ = std::make_unique<TAddonLines>(main_->Run());
    TAddonLines::Hooks h;
    h.log = [this](const std::string& text) { main_->AddLog(text); };
    // Delayed steps of the core run as single-shot timers in this window's event loop. With this
    // as the context object, a pending step is dropped if the window is destroyed first.
    h.schedule = [this](unsigned ms, std::function<void()> next) {
        QTimer::singleShot(static_cast<int>(ms), this, std::move(next));
    };
    h.dialEnded = [this] { EndDialling(); };
    lines_->SetHooks(std::move(h));

    // Any change of waveform or amplitude only enables Set; the signal is sent on the click, which
    // disables Set again until the next change.
    connect(AonReqForm, &QComboBox::currentIndexChanged, this,
            [this] { SetReqParamBtn->setEnabled(true); });
    connect(AmplTrackBar, &QSlider::valueChanged, this, [this] {
        SetReqParamBtn->setEnabled(true);
        AmplTrackBarChange();
    });
    connect(SetReqParamBtn, &QPushButton::clicked, this, [this] {
        SetReqParamBtn->setEnabled(false);
        SendAonReqSignal();
    });
    connect(DialNumberEdit, &QLineEdit::textChanged, this, &TAddonParamForm::DialNumberEditChange);
    connect(TxFilenameEdit, &QLineEdit::textChanged, this, &TAddonParamForm::TxFilenameEditChange);
    connect(TxBrowseBtn, &QPushButton::clicked, this, [this] {
        // The dialog opens at the current file name; "*.dat" is the first filter.
        const QString file = QFileDialog::getOpenFileName(
            this, QString::fromUtf8("Открыть файл"), TxFilenameEdit->text(),
            QString::fromUtf8("Файлы dat (*.dat);;Все файлы (*)"), nullptr,
            // Only chooses: Qt's own dialog, with no rename, delete or new folder.
            QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
        // A cancelled dialog returns an empty string, and the current name is then kept.
        if (!file.isEmpty())
            TxFilenameEdit->setText(file);
    });
    connect(TxOnBox, &QCheckBox::toggled, this, &TAddonParamForm::TxOnBoxChange);
    connect(DialBtn, &QPushButton::clicked, this, &TAddonParamForm::DialBtnClick);
    connect(FreeLinesBtn, &QPushButton::clicked, this, &TAddonParamForm::FreeLinesBtnClick);
    // Closing only hides the window, so its state and lines_ live on.
    connect(CloseBtn, &QPushButton::clicked, this, &QWidget::hide);
    SetLanguage();
}

// Each caption is looked up under "l5_capt_" plus the widget's name, with the Russian text as its
// default. AmplLabel is left out of the table because its text carries the amplitude;
// AmplTrackBarChange rebuilds it at the end.
void TAddonParamForm::SetLanguage() {
    setWindowTitle(T("l5_capt_AddonParamForm", "Дополнительные параметры"));
    struct Caption {
        QWidget* w;
        const char* name;
        const char* def;
    };
    const Caption captions[] = {
        {AonLabel, "AonLabel", "Параметры запроса АОН"},
        {Label2, "Label2", "Форма"},
        {ExtTaLabel, "ExtTaLabel", "Телефонный аппарат вкл/выкл"},
        {ActLineLabel, "ActLineLabel", "Активная работа с линиями"},
        {Label4, "Label4", "Телефонный номер"},
        {DialLabel, "DialLabel", "Линии"},
        {CycleOutCheckBox, "CycleOutCheckBox", "Зациклить передачу"},
        {Tx0FileLabel, "Tx0FileLabel", "Звуковой файл"},
        {TxOnBox, "TxOnBox", "Передать файл"},
        {CloseBtn, "CloseBtn", "Закрыть"},
        {DialBtn, "DialBtn", "Набрать пульсовый номер"},
        {FreeLinesBtn, "FreeLinesBtn", "Освободить линии"},
        {SetReqParamBtn, "SetReqParamBtn", "Установить"},
    };
    for (const auto& c : captions) {
        const QString text = T(std::string("l5_capt_") + c.name, c.def);
        // Every entry is either a button or a label; the cast picks which setText to call.
        if (auto* b = qobject_cast<QAbstractButton*>(c.w))
            b->setText(text);
        else if (auto* l = qobject_cast<QLabel*>(c.w))
            l->setText(text);
    }
    AmplTrackBarChange();
}

void TAddonParamForm::ApplySettings(const TBoardTestSettings& s) {
    // Out-of-range file values land on the nearest end: an amplitude of 150 becomes 100, and a
    // form of 5 becomes 1.
    AonReqForm->setCurrentIndex(std::clamp(s.AonReqForm, 0, 1));
    AmplTrackBar->setValue(std::clamp(s.AonReqAmpl, 0, 100));
    DialNumberEdit->setText(QString::fromStdString(s.DialNumber));
    TxFilenameEdit->setText(QString::fromStdString(s.TxFile));
    CycleOutCheckBox->setChecked(s.CycleTx);
    for (int n = 0; n < 18; ++n) {
        // Signals are blocked so that loading the chosen lines does not run TxOnBoxChange and
        // start or stop a transmission.
        Dial[n]->blockSignals(true);
        Dial[n]->setChecked(s.Dial[n]);
        Dial[n]->blockSignals(false);
    }
    // Setting the combo and slider above may have enabled Set through their change handlers; a
    // freshly loaded state has nothing to send yet.
    SetReqParamBtn->setEnabled(false);
}

void TAddonParamForm::ReadSettings(TBoardTestSettings& s) const {
    // An empty combo reports -1, which is stored as 0.
    s.AonReqForm = std::max(0, AonReqForm->currentIndex());
    s.AonReqAmpl = AmplTrackBar->value();
    s.DialNumber = DialNumberEdit->text().toStdString();
    s.TxFile = TxFilenameEdit->text().toStdString();
    s.CycleTx = CycleOutCheckBox->isChecked();
    for (int n = 0; n < 18; ++n)
        s.Dial[n] = Dial[n]->isChecked();
    // The visibility is stored so the main window can show this window again on the next start.
    s.ShowAddon = isVisible();
}

// Each time the window is shown, the amplitude text is redrawn and Set is disabled, so only a
// change made after opening can be sent.
void TAddonParamForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    AmplTrackBarChange();
    SetReqParamBtn->setEnabled(false);
}

bool TAddonParamForm::RunActive() const {
    // Reads the run's atomic Started flag.
    return main_->Run().Started.load();
}

int TAddonParamForm::LineCount(unsigned unit) const {
    // Units outside 0..2 have no lines, and a negative channel count reads as 0.
    return unit < 3 ? std::max(0, main_->Search().Current().channels[unit]) : 0;
}

bool TAddonParamForm::Network() const {
    // Kind 2 is the board this form treats as networked: file transmission and freeing the lines
    // are off for it.
    return main_->Search().Current().kind == 2;
}

void TAddonParamForm::SendLine(unsigned n, std::uint8_t value, std::uint8_t code) {
    main_->Run().Protocol.SendSoglCommand(n / 6, n % 6, value, code);
}

void TAddonParamForm::AmplTrackBarChange() {
    // The language text keeps its "%d": the number replaces it, the text is no format.
    AmplLabel->setText(QString::fromStdString(
        WithNumber(Tr("l5_capt_AmplLabel", "Амплитуда (%d %)"), AmplTrackBar->value())));
}

// Only kinds 1 and 2 change these controls: kind 1 enables the four and kind 2 disables them. Any
// other kind leaves them as they were.
void TAddonParamForm::SetDeviceKind(int kind) {
    if (kind != 1 && kind != 2)
        return;
    for (QWidget* w : std::initializer_list<QWidget*>{ActLineLabel, DialNumberEdit, TxFilenameEdit,
                                                      CycleOutCheckBox})
        w->setEnabled(kind == 1);
}

void TAddonParamForm::EnableControls(bool enable) {
    // Unticking TxOnBox here is not silent: if the box was ticked, its toggled signal runs
    // TxOnBoxChange, and that calls TransmitOff.
    if (!enable) {
        DialBtn->setEnabled(false);
        TxOnBox->setChecked(false);
        TxOnBox->setEnabled(false);
        FreeLinesBtn->setEnabled(false);
        return;
    }
    // A networked board cannot transmit or free lines, so its transmit box is unticked as well as
    // disabled.
    const bool local = !Network();
    TxOnBox->setEnabled(local);
    FreeLinesBtn->setEnabled(local);
    if (!local)
        TxOnBox->setChecked(false);
    // These last two calls recompute the dial button and the transmit box from the edits. A local
    // board with an empty file name therefore ends up with TxOnBox disabled again.
    DialNumberEditChange();
    TxFilenameEditChange();
}

void TAddonParamForm::EnableUnitControls(unsigned unit, bool enable) {
    // Units 3 and above are ignored. The two group labels follow whichever unit was set last.
    if (unit >= 3)
        return;
    ExtTaLabel->setEnabled(enable);
    DialLabel->setEnabled(enable);
    // At most six lines per unit. For example, a unit with 4 lines gets its boxes 0..3 enabled and
    // 4..5 disabled; a disabled unit gets none.
    const int count = enable ? std::min(LineCount(unit), 6) : 0;
    for (int l = 0; l < 6; ++l) {
        const int n = static_cast<int>(unit) * 6 + l;
        ExtTa[n]->setEnabled(l < count);
        Dial[n]->setEnabled(l < count);
        if (!enable) {
            // The unit has stopped: the box shows the set on without telling it.
            ExtTa[n]->blockSignals(true);
            ExtTa[n]->setChecked(true);
            ExtTa[n]->blockSignals(false);
        }
    }
}

// Dial box n is enabled only when n % 6 is below its unit's line count. For example, with 3 lines
// on unit 1, only boxes 6, 7 and 8 are enabled.
void TAddonParamForm::EnableDialBoxes(bool enable) {
    for (int n = 0; n < 18; ++n)
        Dial[n]->setEnabled(enable && n % 6 < LineCount(static_cast<unsigned>(n) / 6));
}

void TAddonParamForm::RunStarted() {
    // The controls are enabled first; the core then receives the waveform form and amplitude
    // currently set.
    EnableControls(true);
    lines_->RunStarted(AonReqForm->currentIndex(), AmplTrackBar->value());
}

void TAddonParamForm::SendAonReqSignal() {
    lines_->SendAonReqSignal(AonReqForm->currentIndex(), AmplTrackBar->value());
}

TAddonParamForm::~TAddonParamForm() = default;

bool TAddonParamForm::DiallingNow() const {
    return lines_->Dialling();
}

void TAddonParamForm::DialNumberEditChange() {
    // Dialling needs a number and no dialling already in progress.
    DialBtn->setEnabled(!DialNumberEdit->text().isEmpty() && !lines_->Dialling());
}

void TAddonParamForm::TxFilenameEditChange() {
    // This only enables or disables the box; it never ticks or unticks it.
    if (Network())
        TxOnBox->setEnabled(false);
    else
        TxOnBox->setEnabled(!TxFilenameEdit->text().isEmpty());
}

void TAddonParamForm::DialBtnClick() {
    // The chosen lines are copied when the button is pressed; later changes to the boxes do not
    // affect this dialling.
    bool chosen[18];
    for (int n = 0; n < 18; ++n)
        chosen[n] = Dial[n]->isChecked();
    // If the core refuses to start, no control has been changed yet, so nothing needs restoring.
    if (!lines_->StartDialling(chosen, DialNumberEdit->text().toStdString()))
        return;
    EnableDialBoxes(false);
    DialBtn->setEnabled(false);
    TxOnBox->setEnabled(false);
    DialNumberEdit->setEnabled(false);
    // The units window shows the seized lines, ticked and held.
    for (unsigned n = 0; n < 18; ++n) {
        // Only the lines the core actually dials are marked in the units window.
        if (!lines_->DialLine(n))
            continue;
        QCheckBox* box = sogl_->LineBoxes[n];
        // Signals are blocked so the units window's own handler does not act on a tick it did not
        // make.
        box->blockSignals(true);
        box->setChecked(true);
        box->blockSignals(false);
        box->setEnabled(false);
    }
}

// Runs from the core through the dialEnded hook. A dialled line's box in the units window is
// unlocked only if its unit (n / 6) is started.
void TAddonParamForm::EndDialling() {
    for (unsigned n = 0; n < 18; ++n) {
        if (lines_->DialLine(n))
            sogl_->LineBoxes[n]->setEnabled(sogl_->Units().Started(n / 6));
    }
    // The dial boxes come back only if a run is still active.
    EnableDialBoxes(RunActive());
    // The number edit is re-enabled before the two Change calls, so their checks see the state
    // after dialling.
    DialNumberEdit->setEnabled(true);
    DialNumberEditChange();
    TxFilenameEditChange();
}

void TAddonParamForm::FreeLinesBtnClick() {
    // This happens even without a run, so a transmission always ends before the lines are freed.
    TxOnBox->setChecked(false); // ends a transmission
    if (!RunActive())
        return;
    for (unsigned n = 0; n < 18; ++n) {
        // Only lines the core reports as present have their units-window box unticked, silently,
        // before the core frees them.
        if (!lines_->Present(n))
            continue;
        QCheckBox* box = sogl_->LineBoxes[n];
        box->blockSignals(true);
        box->setChecked(false);
        box->blockSignals(false);
    }
    lines_->FreeLines();
}

// Also runs when any dial box changes. When unticked: if TransmitOff reports nothing to stop, the
// gauge and the file edit are left as they are.
void TAddonParamForm::TxOnBoxChange() {
    if (!TxOnBox->isChecked()) {
        if (!lines_->TransmitOff())
            return;
        TxGauge->setValue(0);
        TxFilenameEdit->setEnabled(true);
        DialNumberEditChange();
        return;
    }
    bool dial[18];
    for (int n = 0; n < 18; ++n)
        dial[n] = Dial[n]->isChecked();
    // The chosen lines are copied at this moment; the cycle box decides whether the file repeats.
    const TAddonLines::Tx r = lines_->TransmitOn(TxFilenameEdit->text().toStdString(), dial,
                                                 CycleOutCheckBox->isChecked());
    if (r == TAddonLines::Tx::Failed) {
        // A failed start unticks the box without re-entering this handler, which would otherwise
        // call TransmitOff.
        TxOnBox->blockSignals(true);
        TxOnBox->setChecked(false);
        TxOnBox->blockSignals(false);
    } else if (r == TAddonLines::Tx::Started) {
        TxGauge->setValue(0);
        DialBtn->setEnabled(false);
        TxFilenameEdit->setEnabled(false);
    }
}

// Called from the main window's 20 ms run timer. Unticking the box at the end goes through
// TxOnBoxChange, so the core's TransmitOff and the control reset both run.
void TAddonParamForm::TxTick() {
    TBoardRun& run = main_->Run();
    if (!run.Transmitting())
        return;
    TxGauge->setValue(run.TransmitProgress());
    if (run.TransmitEnded())
        TxOnBox->setChecked(false);
}

} // namespace zelan::boardtest
