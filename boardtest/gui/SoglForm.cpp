/*
 * Builds and drives the window for the three line-matching units of 18 lines, six per unit: a
 * table of each line's parameters, polarity, ADC value, voltage, state and dialled digits, with
 * set buttons, mode boxes and per-line key and caller-ID request boxes. The constructor creates a
 * TSoglUnits over the run's unit state and gives it hooks back into the main window, then lays out
 * the widgets, each with the object name by which it is found. User actions go through the
 * handlers to TSoglUnits, and RefreshDisplay copies the shared atomic state, and the digit table
 * under its lock, into the labels. The parameter controls stay disabled until
 * EnableParamControls(true), and a unit's line and request boxes come on only when StartSogl
 * starts it.
 */
#include "SoglForm.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <iterator>
#include <vector>

#include "AddonParamForm.h"
#include "DeviceForm.h"
#include "MainVirkTestForm.h"
#include "ParamSetForm.h"
#include "WindowTexts.h"
#include "device/BoardGlobals.h"
#include "texts/Lng.h"
#include "texts/NumberFormat.h"

namespace zelan::boardtest {

using namespace win;

namespace {

// Column headings: language key, default, and the name stem of the column's labels.
struct ColumnInfo {
    const char* key;
    const char* def;
    const char* stem;
};
// Indexed by the Column enum, so the entry order must match it: the heading of kColAdc is entry
// 10. SetLanguage finds a heading by building "Head" plus its stem.
const ColumnInfo kColumnInfo[TSoglForm::kColumns] = {
    {"l3_capt_Label29", "Порог обрыва", "FailLev"},
    {"l3_capt_Label21", "Мин порог актив.", "ActMinLev"},
    {"l3_capt_Label1", "Макс порог актив.", "ActMaxLev"},
    {"l3_capt_Label11", "Порог вызова", "RingLev"},
    {"l3_capt_Label34", "Макс. пауза", "RingPause"},
    {"l3_capt_Label35", "Длит. запр.", "ReqLen"},
    {"l3_capt_Label36", "Колич. запр.", "ReqNum"},
    {"l3_capt_Label37", "Пауза. перед", "PauseBefore"},
    {"l3_capt_Label38", "Пауза. между", "PauseBetween"},
    {"l3_capt_Label32", "Поляр- ность", "Polar"},
    {"l3_capt_Label28", "Знач. АЦП", "Adc"},
    {"l3_capt_Label59", "Напря жение", "Volt"},
    {"l3_capt_Label33", "Состояние линий", "LinState"},
    {"l3_capt_Label31", "Пульсовый набор", "Aon"},
};

// The other captions of the window.
const std::pair<const char*, const char*> kCaptions[] = {
    {"Label3", "Канал"},           {"Label10", "Ключ линии"},     {"Label12", "Запрос АОН"},
    {"Label30", "Пуск согл."},     {"Label40", "Данные АЦП"},     {"WrAdcLabel", "Запись АЦП"},
    {"Label27", "<- Канал  ->"},   {"Label22", "Согласователь:"}, {"Label42", "Версия программы:"},
    {"Label41", "Тип программы:"}, {"Label9", "Номер изделия:"},  {"Label19", "Кол-во каналов:"},
    {"Label20", "Датчик +12В:"},   {"Label23", "Датчик +5В:"},
};

// Indexed by the line state read in RefreshDisplay; a state of 5 or more shows entry 0.
const char* const kStateDefaults[5] = {"Свободна", "Вызов", "Входящий", "Исходящий", "Обрыв"};
// Indexed by a polarity check's Result: 0 and 1 give a sign, while 2 (what resetPolarity stores)
// and anything higher show "?".
const char* const kPolarityTexts[3] = {"-", "+", "?"};

// The check box is owned by parent; the text is left empty when SetLanguage or the caller sets it
// later.
QCheckBox* Box(QWidget* parent, const QString& name, const QString& text = {}) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    return c;
}

} // namespace

TSoglForm::TSoglForm(TmainVirkTestForm* main) : QWidget(main, Qt::Window), main_(main) {
    setObjectName("SoglForm");
    TBoardRun& run = main_->Run();
    // Built from the run's unit state, protocol and change-log flag; units_ holds it for the
    // form's lifetime.
    units_ = std::make_unique<TSoglUnits>(run.Sogl, run.Protocol, run.ChangeLogOn);
    TSoglUnits::Hooks h;
    // Every hook captures this, so they hold only while this form lives; each reads the main
    // window when called, not at construction.
    h.runActive = [this] { return main_->Run().Started.load(); };
    h.deviceKind = [this] { return main_->Search().Current().kind; };
    h.network = [this] { return Network(); };
    h.lineCount = [this](unsigned u) {
        // Unit numbers 3 and up report no lines, and a negative channel count of the current
        // device is taken as 0: channels[1] = -1 gives 0.
        return u < 3 ? std::max(0, main_->Search().Current().channels[u]) : 0;
    };
    h.enableNetGroup = [this](unsigned g, bool on) { return main_->Run().EnableNetGroup(g, on); };
    h.enableLocalGroup = [](unsigned g, bool on) { return BoardDriver.EnableGroup(g, on); };
    h.log = [this](const std::string& s) { main_->AddLog(s); };
    h.sleep = [](unsigned ms) { QThread::msleep(ms); };
    // Stops the line's polarity check and sets its Result to 2, which RefreshDisplay shows as "?".
    h.resetPolarity = [this](unsigned u, unsigned l) {
        TPolarityCheck& p = main_->Run().Parser.Polarity(u, l);
        p.Active = false;
        p.Result = 2;
    };
    h.dataModeIndex = [this] { return AdcDataOnComboBox->currentIndex(); };
    h.recordLineIndex = [this] { return WrAdcComboBox->currentIndex(); };
    // A deferred step runs from the event loop after ms milliseconds with this form as its
    // context, so a pending step is dropped if the form is destroyed first.
    h.schedule = [this](unsigned ms, std::function<void()> next) {
        QTimer::singleShot(static_cast<int>(ms), this, std::move(next));
    };
    units_->SetHooks(std::move(h));
    run.ChangeLogOn = true;
    // One entry dialog, a child of this form, serves every set button.
    paramSet_ = new TParamSetForm(this);

    auto* table = new QGridLayout;
    table->setHorizontalSpacing(6);
    table->setVerticalSpacing(1);
    table->addWidget(Caption("Label3"), 0, 0, Qt::AlignCenter);
    for (int c = 0; c < kColumns; ++c) {
        auto* head = new QLabel(this);
        head->setObjectName(QString("Head%1").arg(kColumnInfo[c].stem));
        head->setWordWrap(true);
        head->setAlignment(Qt::AlignCenter);
        // The two text columns start at 90 pixels and the rest at 52; FitHeading may widen any of
        // them.
        head->setMinimumWidth(c == kColLinState || c == kColAon ? 90 : 52);
        // Headings go into the caption list so SetLanguage sets their text by object name.
        captions_.push_back(head);
        table->addWidget(head, 0, c + 1);
    }
    for (int n = 0; n < 18; ++n) {
        table->addWidget(new QLabel(QString::number(n), this), n + 1, 0, Qt::AlignCenter);
        for (int c = 0; c < kColumns; ++c) {
            // The nine parameter columns and the ADC start at 0, polarity at "?", the state column
            // at the free text and the digits column at the "no" text; the voltage cell shows 0
            // formatted like later readings.
            const char* initial = c <= kColPauseBetween ? "0"
                                  : c == kColPolar      ? "?"
                                  : c == kColAdc        ? "0"
                                  : c == kColLinState   ? "Свободна"
                                                        : "Нет";
            auto* l = new QLabel(
                c == kColVolt ? Q(FormatFloat("0.0", 0)) : QString::fromUtf8(initial), this);
            l->setObjectName(QString("%1%2Label").arg(kColumnInfo[c].stem).arg(n));
            l->setAlignment(Qt::AlignCenter);
            // Cells is indexed [column][line], the opposite order of the grid calls.
            Cells[c][n] = l;
            table->addWidget(l, n + 1, c + 1);
        }
    }
    LineNumComboBox = new QComboBox(this);
    LineNumComboBox->setObjectName("LineNumComboBox");
    for (int n = 0; n < 18; ++n)
        LineNumComboBox->addItem(QString::number(n));
    // Index 18 selects all lines; the selector's index is passed as it stands to the units'
    // EntryValue and EnterParam.
    LineNumComboBox->addItem(QString::fromUtf8("Все"));
    table->addWidget(LineNumComboBox, 19, 0);
    table->addWidget(Caption("Label27"), 20, 0, Qt::AlignCenter);
    static const char* const setNames[9] = {
        "SetFailLevButton", "SetActMinLevButton",   "SetActMaxLevButton",
        "SetRingLevButton", "SetRingPauseButton",   "SetReqLenButton",
        "SetReqNumButton",  "SetPauseBeforeButton", "SetPauseBetweenButton"};
    // Set button c sits under table column c and edits parameter kColumnParam[c]; c is captured by
    // value so each button passes its own column.
    for (unsigned c = 0; c < 9; ++c) {
        SetButtons[c] = Named<QPushButton>(this, setNames[c]);
        SetButtons[c]->setText("0");
        table->addWidget(SetButtons[c], 19, static_cast<int>(c) + 1);
        connect(SetButtons[c], &QPushButton::clicked, this, [this, c] { SetParamButtonClick(c); });
    }
    ClearAonBitBtn = Named<QPushButton>(this, "ClearAonBitBtn");
    // The clear button sits under the digits column.
    table->addWidget(ClearAonBitBtn, 19, kColAon + 1);

    // Data mode, record line, polarity and the four parameter buttons.
    AdcDataOnComboBox = new QComboBox(this);
    AdcDataOnComboBox->setObjectName("AdcDataOnComboBox");
    AdcDataOnComboBox->addItems({"Выкл", "Рабоч", "Отлад"});
    WrAdcComboBox = new QComboBox(this);
    WrAdcComboBox->setObjectName("WrAdcComboBox");
    // Entry 0 means no recorded line; entry n+1 is line n.
    WrAdcComboBox->addItem("----");
    for (int n = 0; n < 18; ++n)
        WrAdcComboBox->addItem(QString::number(n));
    CheckPolarCheckBox = Box(this, "CheckPolarCheckBox");
    SetDefaultBitBtn = Named<QPushButton>(this, "SetDefaultBitBtn");
    ResetSettingBitBtn = Named<QPushButton>(this, "ResetSettingBitBtn");
    SetStoredBitBtn = Named<QPushButton>(this, "SetStoredBitBtn");
    StoreSettingBitBtn = Named<QPushButton>(this, "StoreSettingBitBtn");
    // The modes and the parameter buttons are two blocks side by side, each read (and
    // gone through by Tab) as a whole.
    auto* modesBlock = new QWidget(this);
    auto* modes = new QGridLayout(modesBlock);
    modes->setContentsMargins(0, 0, 0, 0);
    modes->addWidget(Caption("Label40"), 0, 0);
    modes->addWidget(AdcDataOnComboBox, 0, 1);
    modes->addWidget(Caption("WrAdcLabel"), 1, 0);
    modes->addWidget(WrAdcComboBox, 1, 1);
    modes->addWidget(CheckPolarCheckBox, 2, 0, 1, 2);
    auto* paramBlock = new QWidget(this);
    auto* paramButtons = new QGridLayout(paramBlock);
    paramButtons->setContentsMargins(0, 0, 0, 0);
    paramButtons->addWidget(SetDefaultBitBtn, 0, 0);
    paramButtons->addWidget(ResetSettingBitBtn, 0, 1);
    paramButtons->addWidget(SetStoredBitBtn, 1, 0);
    paramButtons->addWidget(StoreSettingBitBtn, 1, 1);

    // Line key, request and start rows.
    auto* boxes = new QGridLayout;
    boxes->setHorizontalSpacing(2);
    boxes->addWidget(Caption("Label10"), 0, 0);
    boxes->addWidget(Caption("Label12"), 1, 0);
    boxes->addWidget(Caption("Label30"), 2, 0);
    // Box n is line n % 6 of unit n / 6. Both rows start disabled and only StartSogl or
    // EnableAllControls turns them on; toggling a box, by the user or by setChecked, calls the
    // units at once.
    for (int n = 0; n < 18; ++n) {
        LineBoxes[n] = Box(this, QString("Line%1SRCheckBox").arg(n), QString::number(n));
        ReqBoxes[n] = Box(this, QString("Req%1SRCheckBox").arg(n), QString::number(n));
        LineBoxes[n]->setEnabled(false);
        ReqBoxes[n]->setEnabled(false);
        boxes->addWidget(LineBoxes[n], 0, n + 1);
        boxes->addWidget(ReqBoxes[n], 1, n + 1);
        connect(LineBoxes[n], &QCheckBox::toggled, this,
                [this, n](bool on) { units_->LineKey(static_cast<unsigned>(n), on); });
        connect(ReqBoxes[n], &QCheckBox::toggled, this,
                [this, n](bool on) { units_->CallerIdRequest(static_cast<unsigned>(n), on); });
    }
    for (unsigned u = 0; u < 3; ++u) {
        StartSoglBoxes[u] = Box(this, QString("StartSogl%1SRCheckBox").arg(u), QString::number(u));
        boxes->addWidget(StartSoglBoxes[u], 2, static_cast<int>(u) * 6 + 1, 1, 6);
        // A programmed setChecked runs this handler too, so ApplySettings and PrepareForPultTest
        // start and stop units through it.
        connect(StartSoglBoxes[u], &QCheckBox::toggled, this, [this, u](bool on) {
            if (on)
                StartSogl(u);
            else
                StopSogl(u);
        });
    }

    // The unit block.
    auto* unitBlock = new QGridLayout;
    // Rows 0 to 4 hold the unit-number header, version, program type, serial and channel count;
    // the two sensor rows follow as 5 and 6.
    const char* const rows[] = {"Label22", "Label42", "Label41", "Label9", "Label19"};
    for (int r = 0; r < 5; ++r)
        unitBlock->addWidget(Caption(rows[r]), r, 0);
    for (unsigned u = 0; u < 3; ++u) {
        const int col = static_cast<int>(u) + 1;
        unitBlock->addWidget(new QLabel(QString::number(u), this), 0, col, Qt::AlignCenter);
        auto add = [&](const char* stem, const char* initial, int row) {
            auto* l = new QLabel(QString::fromUtf8(initial), this);
            l->setObjectName(QString("%1%2Label").arg(stem).arg(u));
            l->setAlignment(Qt::AlignCenter);
            unitBlock->addWidget(l, row, col);
            return l;
        };
        VersionLabels[u] = add("Version", "?.??", 1);
        ProgTypeLabels[u] = add("ProgType", "???", 2);
        SerialLabels[u] = add("Serial", "???", 3);
        CountLabels[u] = add("Count", "?", 4);
    }
    unitBlock->addWidget(Caption("Label20"), 5, 0);
    unitBlock->addWidget(Caption("Label23"), 6, 0);
    // One column only for the sensors, as RefreshDisplay reads both from unit 0.
    Sensor12Label = new QLabel("?", this);
    Sensor12Label->setObjectName("Sensor12Label");
    Sensor5Label = new QLabel("?", this);
    Sensor5Label->setObjectName("Sensor5Label");
    unitBlock->addWidget(Sensor12Label, 5, 1, Qt::AlignCenter);
    unitBlock->addWidget(Sensor5Label, 6, 1, Qt::AlignCenter);

    auto* lower = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addLayout(boxes);
    auto* controls = new QHBoxLayout;
    controls->addWidget(modesBlock);
    controls->addSpacing(20);
    controls->addWidget(paramBlock);
    controls->addStretch();
    left->addLayout(controls);
    lower->addLayout(left, 1);
    auto* unitFrame = new QGroupBox(this);
    unitFrame->setLayout(unitBlock);
    lower->addWidget(unitFrame);
    auto* v = new QVBoxLayout(this);
    v->addLayout(table);
    v->addLayout(lower);
    // Tab in reading order: the table's bottom row, the line key, request and start
    // rows one after the other, then the modes' block and the parameter buttons' block
    // (made before the rows above them).
    std::vector<QWidget*> chain = {LineNumComboBox};
    chain.insert(chain.end(), std::begin(SetButtons), std::end(SetButtons));
    chain.push_back(ClearAonBitBtn);
    chain.insert(chain.end(), std::begin(LineBoxes), std::end(LineBoxes));
    chain.insert(chain.end(), std::begin(ReqBoxes), std::end(ReqBoxes));
    chain.insert(chain.end(), std::begin(StartSoglBoxes), std::end(StartSoglBoxes));
    chain.insert(chain.end(),
                 {AdcDataOnComboBox, WrAdcComboBox, CheckPolarCheckBox, SetDefaultBitBtn,
                  ResetSettingBitBtn, SetStoredBitBtn, StoreSettingBitBtn});
    // Each pair is linked in turn, so the chain's order becomes the Tab order.
    for (std::size_t i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);

    // The set and parameter buttons and the line selector stay off until EnableParamControls(true)
    // at the start of a run.
    for (QWidget* w : ParamControls())
        w->setEnabled(false);
    LineNumComboBox->setEnabled(false);
    // Fallback state texts, replaced by SetLanguage at the end of the constructor.
    for (int i = 0; i < 5; ++i)
        stateTexts_[i] = QString::fromUtf8(kStateDefaults[i]);

    // Only the operator's choice runs a combo box's handler, never a programmed index.
    connect(LineNumComboBox, &QComboBox::activated, this, &TSoglForm::LineNumComboBoxChange);
    connect(AdcDataOnComboBox, &QComboBox::activated, this, &TSoglForm::AdcDataOnComboBoxChange);
    connect(WrAdcComboBox, &QComboBox::activated, this, &TSoglForm::WrAdcComboBoxChange);
    connect(SetDefaultBitBtn, &QPushButton::clicked, this, &TSoglForm::SetDefaultBitBtnClick);
    connect(ResetSettingBitBtn, &QPushButton::clicked, this, &TSoglForm::ResetSettingBitBtnClick);
    connect(SetStoredBitBtn, &QPushButton::clicked, this, &TSoglForm::SetStoredBitBtnClick);
    connect(StoreSettingBitBtn, &QPushButton::clicked, this, &TSoglForm::StoreSettingBitBtnClick);
    connect(ClearAonBitBtn, &QPushButton::clicked, this, &TSoglForm::ClearAonBitBtnClick);
    // Runs last, once every caption, cell and box it sets exists.
    SetLanguage();
}

TSoglForm::~TSoglForm() = default;

// Each caption made here is listed so SetLanguage can give it text; its object name is the key it
// is matched on.
QLabel* TSoglForm::Caption(const char* name) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    captions_.push_back(l);
    return l;
}

bool TSoglForm::Network() const {
    // Index 1 of the device type box means a network board; any other index, including -1 for
    // none, counts as local.
    return main_->DeviceForm()->DeviceType->currentIndex() == 1;
}

// The nine set buttons and the four parameter buttons, 13 in all; callers handle the line selector
// separately.
std::vector<QPushButton*> TSoglForm::ParamControls() const {
    std::vector<QPushButton*> v(SetButtons, SetButtons + 9);
    v.insert(v.end(), {ResetSettingBitBtn, SetDefaultBitBtn, SetStoredBitBtn, StoreSettingBitBtn});
    return v;
}

void TSoglForm::FitHeading(QLabel* head) {
    // A column heading breaks only between its words, on two lines at most: the column is
    // as wide as its longest word and the row as tall as two lines.
    const QFontMetrics fm(head->font());
    int widest = 0;
    for (const QString& word : head->text().split(' ', Qt::SkipEmptyParts))
        widest = std::max(widest, fm.horizontalAdvance(word));
    // A longest word of 70 pixels sets the minimum width to 78, unless the column's base width is
    // already larger.
    head->setMinimumWidth(std::max(head->minimumWidth(), widest + 8));
    head->setMinimumHeight(2 * fm.lineSpacing() + 2);
}

void TSoglForm::SetLanguage() {
    setWindowTitle(T("l3_capt_SoglForm", " Параметры согласователей с телефонными линиями"));
    // Each caption is compared with every heading name and every kCaptions key; a name matching
    // neither keeps its text.
    for (QLabel* l : captions_) {
        const QString name = l->objectName();
        for (int c = 0; c < kColumns; ++c) {
            if (name == QString("Head%1").arg(kColumnInfo[c].stem)) {
                l->setText(T(kColumnInfo[c].key, kColumnInfo[c].def));
                FitHeading(l);
            }
        }
        for (const auto& [key, def] : kCaptions) {
            if (name == key)
                l->setText(T(std::string("l3_capt_") + key, def));
        }
    }
    // The state and digit cells go back to their translated idle texts; RefreshDisplay overwrites
    // them on its next pass while the window is shown.
    const QString free = T("l3_capt_LinState0Label", "Свободна");
    const QString no = T("capt_No", "Нет");
    for (int n = 0; n < 18; ++n) {
        Cells[kColLinState][n]->setText(free);
        Cells[kColAon][n]->setText(no);
    }
    for (int i = 0; i < 5; ++i)
        stateTexts_[i] = T("l3_state_" + std::to_string(i + 1), kStateDefaults[i]);
    CheckPolarCheckBox->setText(T("l3_capt_Label39", "Опред. полярн."));
    SetDefaultBitBtn->setText(T("l3_capt_SetDefaultBitBtn", "Уст. исходные"));
    SetStoredBitBtn->setText(T("l3_capt_SetStoredBitBtn", "Загрузить"));
    StoreSettingBitBtn->setText(T("l3_capt_StoreSettingBitBtn", "Сохранить"));
    ResetSettingBitBtn->setText(T("l3_capt_ResetSettingBitBtn", "Сбросить установки"));
    ClearAonBitBtn->setText(T("l3_capt_ClearAonBitBtn", "Очистить"));
    // The selection is read before the item texts change and put back after; setCurrentIndex does
    // not emit activated, so no handler runs.
    const int index = AdcDataOnComboBox->currentIndex();
    AdcDataOnComboBox->setItemText(0, T("capt_Off", "Выкл"));
    AdcDataOnComboBox->setItemText(1, T("capt_Work", "Рабоч"));
    AdcDataOnComboBox->setItemText(2, T("capt_Debug", "Отлад"));
    AdcDataOnComboBox->setCurrentIndex(index);
}

void TSoglForm::RefreshDisplay() {
    // A hidden window skips all the work, the locked read of the digit table included.
    if (!isVisible())
        return;
    const TSoglState& s = main_->Run().Sogl;
    TFrameParser& parser = main_->Run().Parser;
    for (unsigned n = 0; n < 18; ++n) {
        const unsigned u = n / 6, l = n % 6;
        const std::uint32_t polarity = parser.Polarity(u, l).Result.load();
        Cells[kColPolar][n]->setText(kPolarityTexts[polarity < 3 ? polarity : 2]);
        // Cells 0 to 8 show the current value of their parameter as SoglParamText formats it.
        for (unsigned c = 0; c < 9; ++c) {
            const unsigned p = kColumnParam[c];
            Cells[c][n]->setText(Q(SoglParamText(p, s.SoglCurParams[u][l][p].load())));
        }
        Cells[kColAdc][n]->setText(QString::number(s.SoglMeasurement[u][l].load()));
        // The level is scaled by 0.5: a level of 25 shows as 12.5 with the "0.0" pattern.
        Cells[kColVolt][n]->setText(Q(FormatFloat("0.0", s.SoglLevel[u][l].load() * 0.5)));
        const std::uint32_t state = s.SoglLineState[u][l].load();
        // A state of 5 or more shows the state 0 text.
        Cells[kColLinState][n]->setText(stateTexts_[state < 5 ? state : 0]);
    }
    // A local board reports its sensors at positions 6 and 7 of unit 0's level array; a network
    // board shows the "no" text instead.
    if (!Network()) {
        Sensor5Label->setText(Q(SoglSensor5Text(s.SoglLevel[0][6].load())));
        Sensor12Label->setText(Q(SoglSensor12Text(s.SoglLevel[0][7].load())));
    } else {
        Sensor5Label->setText(T("capt_No", "Нет"));
        Sensor12Label->setText(T("capt_No", "Нет"));
    }
    {
        // ClearAonBitBtnClick writes these strings under the same lock; it is held only while they
        // are copied into the cells.
        std::lock_guard lock(SoglDialDigitsLock);
        for (unsigned n = 0; n < 18; ++n)
            Cells[kColAon][n]->setText(Q(SoglDialDigits[n / 6][n % 6]));
    }
    // Brings the set buttons' texts up to the current values of the selected line.
    LineNumComboBoxChange();
    for (unsigned u = 0; u < 3; ++u) {
        const double version = s.SoglVersion[u].load();
        VersionLabels[u]->setText(Q(SoglVersionText(version)));
        // The program type text depends on the version as well as on the stored type.
        ProgTypeLabels[u]->setText(Q(SoglProgTypeText(version, s.SoglProgType[u].load())));
        SerialLabels[u]->setText(Q(SoglSerialText(s.SoglSerial[u].load())));
        CountLabels[u]->setText(Q(SoglCountText(units_->LineCount(u))));
    }
}

void TSoglForm::LineNumComboBoxChange() {
    const int index = LineNumComboBox->currentIndex();
    const TSoglState& s = main_->Run().Sogl;
    for (unsigned c = 0; c < 9; ++c) {
        // No selection (-1), or an index at or past TSoglUnits::kAllLines, shows "?" on all nine
        // buttons.
        if (index < 0 || index >= TSoglUnits::kAllLines) {
            SetButtons[c]->setText("?");
            continue;
        }
        const unsigned p = kColumnParam[c];
        const unsigned u = static_cast<unsigned>(index) / 6, l = static_cast<unsigned>(index) % 6;
        SetButtons[c]->setText(Q(SoglParamText(p, s.SoglCurParams[u][l][p].load())));
    }
}

void TSoglForm::SetParamButtonClick(unsigned column) {
    // Ignored while the units are busy, so no dialog opens over a pending change.
    if (column >= 9 || units_->Busy())
        return;
    const unsigned p = kColumnParam[column];
    const int index = LineNumComboBox->currentIndex();
    const TSoglParamRow& row = kSoglParamRows[p];
    // The dialog gets the parameter's range and divisor from its table row and starts at the
    // units' value for the selected line index.
    paramSet_->SetRange(static_cast<std::int32_t>(row.low), static_cast<std::int32_t>(row.high),
                        static_cast<std::int32_t>(units_->EntryValue(p, index)),
                        static_cast<std::int32_t>(row.divisor));
    // The dialog's bottom lies 20 pixels below the button's top.
    const QPoint at = SetButtons[column]->mapToGlobal(QPoint(6, 0));
    // The size is settled before the move so height() is the final one.
    paramSet_->adjustSize();
    paramSet_->move(at.x(), at.y() - paramSet_->height() + 20);
    paramSet_->TrackBar->setTickInterval(8);
    // A cancelled dialog changes nothing.
    if (paramSet_->exec() != QDialog::Accepted)
        return;
    // The value goes to the units with the same line index the dialog was opened for.
    units_->EnterParam(p, index, static_cast<std::uint32_t>(paramSet_->GetValue()));
}

void TSoglForm::SetDefaultBitBtnClick() {
    units_->FillParams(TSoglUnits::Fill::Default);
}

void TSoglForm::ResetSettingBitBtnClick() {
    units_->FillParams(TSoglUnits::Fill::Reset);
}

void TSoglForm::SetStoredBitBtnClick() {
    units_->LoadStored(main_->SettingsPath());
}

void TSoglForm::StoreSettingBitBtnClick() {
    units_->Store(main_->SettingsPath());
}

void TSoglForm::AdcDataOnComboBoxChange() {
    units_->DataModeChange();
}

void TSoglForm::WrAdcComboBoxChange() {
    units_->RecordLineChange();
}

void TSoglForm::ClearAonBitBtnClick() {
    // Every line's digits become the translated "no" text; the cells change on the next
    // RefreshDisplay.
    const std::string no = Tr("capt_No", "Нет");
    std::lock_guard lock(SoglDialDigitsLock);
    for (unsigned n = 0; n < 18; ++n)
        SoglDialDigits[n / 6][n % 6] = no;
}

void TSoglForm::ApplySettings(const TBoardTestSettings& s) {
    // Each value is clamped to its box's entries: LineNum 0 to 18, data mode 0 to 2, record entry
    // 0 to 18, so a stored 25 becomes 18. A programmed index runs no activated handler.
    LineNumComboBox->setCurrentIndex(std::clamp(s.LineNum, 0, 18));
    AdcDataOnComboBox->setCurrentIndex(std::clamp(s.GetAdcData, 0, 2));
    WrAdcComboBox->setCurrentIndex(std::clamp(s.WrAdcChann, 0, 18));
    CheckPolarCheckBox->setChecked(s.CheckPolar);
    // No run is active yet: the start boxes' handlers start nothing.
    for (unsigned u = 0; u < 3; ++u)
        StartSoglBoxes[u]->setChecked(s.StartSogl[u]);
}

void TSoglForm::ReadSettings(TBoardTestSettings& s) const {
    // max turns a box with no selection (-1) into 0.
    s.LineNum = std::max(0, LineNumComboBox->currentIndex());
    s.GetAdcData = std::max(0, AdcDataOnComboBox->currentIndex());
    s.WrAdcChann = std::max(0, WrAdcComboBox->currentIndex());
    s.CheckPolar = CheckPolarCheckBox->isChecked();
    for (unsigned u = 0; u < 3; ++u)
        s.StartSogl[u] = StartSoglBoxes[u]->isChecked();
    // Saves whether the window is shown at the moment of saving.
    s.ShowSogl = isVisible();
}

void TSoglForm::StartUnitsForRun() {
    // StartSogl skips units whose start box is unticked or that cannot start.
    for (unsigned u = 0; u < 3; ++u)
        StartSogl(u);
    // The parameter controls come on after the units, and EnableParamControls re-sends the data
    // mode and record line.
    EnableParamControls(true);
}

void TSoglForm::StopUnitsForRun() {
    for (unsigned u = 0; u < 3; ++u)
        StopSogl(u);
    EnableParamControls(false);
}

void TSoglForm::StartSogl(unsigned n) {
    // Besides a valid unit number, both the units' CanStart and the ticked start box are required.
    if (n >= 3 || !units_->CanStart(n) || !StartSoglBoxes[n]->isChecked())
        return;
    // The unit's data is cleared before its boxes come on.
    units_->ClearUnit(n);
    // The boxes come on before the group switch; a unit whose switch failed stays
    // stopped, and its boxes send nothing until it starts.
    const int count = std::min(units_->LineCount(n), 6);
    for (int l = 0; l < count; ++l) {
        LineBoxes[n * 6 + l]->setEnabled(true);
        ReqBoxes[n * 6 + l]->setEnabled(true);
    }
    // The add-on window is optional and comes from SetAddonForm.
    if (addon_)
        addon_->EnableUnitControls(n, true);
    units_->StartUnit(n);
}

void TSoglForm::StopSogl(unsigned n) {
    // A unit that is not started is left as it is, boxes included.
    if (n >= 3 || !units_->Started(n))
        return;
    units_->StopUnit(n);
    for (unsigned l = 0; l < 6; ++l) {
        // Unchecking a checked box runs its toggled handler, which sends the line key or request
        // off for that line after StopUnit has run.
        for (QCheckBox* b : {LineBoxes[n * 6 + l], ReqBoxes[n * 6 + l]}) {
            b->setChecked(false);
            b->setEnabled(false);
        }
    }
    if (addon_)
        addon_->EnableUnitControls(n, false);
}

void TSoglForm::EnableParamControls(bool on) {
    for (QPushButton* b : ParamControls())
        b->setEnabled(on);
    LineNumComboBox->setEnabled(on);
    // Turning on re-sends the data mode and then the record line with the run's change-log flag
    // cleared during that call, sets the flag true rather than to its earlier value, and locks the
    // record line for the run; turning off frees it.
    if (on) {
        AdcDataOnComboBoxChange();
        std::atomic<bool>& log = main_->Run().ChangeLogOn;
        log = false;
        WrAdcComboBoxChange();
        log = true;
        WrAdcComboBox->setEnabled(false);
    } else {
        WrAdcComboBox->setEnabled(true);
    }
}

void TSoglForm::EnableAllControls(bool on) {
    // EnableParamControls runs first; the record line box then follows `on`, whatever
    // EnableParamControls set for it.
    EnableParamControls(on);
    AdcDataOnComboBox->setEnabled(on);
    WrAdcComboBox->setEnabled(on);
    CheckPolarCheckBox->setEnabled(on);
    for (QCheckBox* b : StartSoglBoxes)
        b->setEnabled(on);
    // All line and request boxes go off first; their checked state is left as it is.
    for (int n = 0; n < 18; ++n) {
        LineBoxes[n]->setEnabled(false);
        ReqBoxes[n]->setEnabled(false);
    }
    if (!on)
        return;
    // After a console test: all six lines of every present unit whose box is ticked,
    // whatever its channel count.
    for (unsigned u = 0; u < 3; ++u) {
        // A unit with no lines or an unticked start box keeps its boxes off.
        if (units_->LineCount(u) == 0 || !StartSoglBoxes[u]->isChecked())
            continue;
        for (unsigned l = 0; l < 6; ++l) {
            LineBoxes[u * 6 + l]->setEnabled(true);
            ReqBoxes[u * 6 + l]->setEnabled(true);
        }
    }
}

void TSoglForm::PrepareForPultTest() {
    // Programmed indexes do not emit activated, so the record-line and data-mode handlers do not
    // run here; ticking the start boxes does run their toggled handler and so StartSogl.
    WrAdcComboBox->setCurrentIndex(0);
    for (QCheckBox* b : StartSoglBoxes)
        b->setChecked(true);
    CheckPolarCheckBox->setChecked(false);
    // Index 2 is the third data mode entry.
    AdcDataOnComboBox->setCurrentIndex(2);
    if (addon_)
        addon_->hide();
    // The main window's add-on entry is disabled for the console test.
    main_->AddonParam->setEnabled(false);
    // Unchecking runs each checked box's handler, switching its line key or request off.
    for (int n = 0; n < 18; ++n) {
        LineBoxes[n]->setChecked(false);
        ReqBoxes[n]->setChecked(false);
    }
}

} // namespace zelan::boardtest
