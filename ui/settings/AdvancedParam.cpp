/*
 * Builds the advanced settings dialog from five tab pages and commits or reverts it as a whole.
 * Check boxes and folder edits are registered as tracked settings whose handlers load, read and
 * apply them. The constructor snapshots them with TrackSettings, OK commits them, and done reverts
 * them on any close without OK. The line grid and the signal frames go through ApplyLineEdits, and
 * the colour panels through WriteListColors and the host's ApplyListLook, each only when its page
 * is shown. Pages are shown and enabled by the current user's rights, and the line pages are
 * locked while a notification runs.
 */
#include "AdvancedParam.h"

#include "Paths.h"
#include "SettingsFont.h"
#include "common/FileDialogs.h"
#include "common/ProgramFolders.h"
#include "common/RPDialog.h"
#include "logs/EventLog.h"
#include "run/LineGrid.h"
#include "run/SignalFrame.h"
#include "run/ZELLines.h"
#include "settings/FolderSettings.h"
#include "texts/LanguageTexts.h"
#include "users/CurrentUser.h"
#include "zelan.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zelan {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The prefix cells take up to five digits, any number of them: an input mask
// would refuse to give back a shorter prefix and the cell would silently keep
// its old one.
class PrefixDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Each prefix editor accepts only digits, from none up to kPrefixMaxDigits, so an emptied cell
    // can still be committed.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        auto* e = new QLineEdit(parent);
        e->setObjectName("PrefixEdit");
        e->setMaxLength(kPrefixMaxDigits);
        e->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kPrefixMaxDigits)), e));
        return e;
    }
};

// Why a prefix cell cannot be stored; the language file has no texts for these.
std::string prefixProblemText(TPrefixCell problem) {
    // Empty and Number are the storable outcomes and give an empty text, which PrefixesStorable
    // reads as no problem.
    switch (problem) {
    case TPrefixCell::NotDigits:
        return "префикс набирается только цифрами";
    case TPrefixCell::TooLong:
        return "префикс не длиннее " + std::to_string(kPrefixMaxDigits) + " цифр";
    case TPrefixCell::LeadingZero:
        return "префикс хранится числом, ведущий ноль был бы потерян и не набран. "
               "Наберите префикс без ведущих нулей";
    case TPrefixCell::Empty:
    case TPrefixCell::Number:
        break;
    }
    return {};
}

} // namespace

void WriteListColors(TSettings& settings, const TListColors& colors) {
    auto toInt = [](const QColor& c) { return ColorToInt(c.red(), c.green(), c.blue()); };
    // Each entry is written at index 1..4; a font colour that is not valid is saved as black.
    for (int i = 0; i < 4; ++i) {
        const TListColor& c = colors[static_cast<std::size_t>(i)];
        settings.WriteIndexedValue(SID_COLORS_BACKGROUND, i + 1, toInt(c.Background));
        settings.WriteIndexedValue(SID_COLORS_FOREGROUND, i + 1,
                                   toInt(c.Font.isValid() ? c.Font : QColor(Qt::black)));
        settings.WriteIndexedValue(SID_COLORS_FONT_STYLE, i + 1, FontStyleToInt(c.Bold, c.Italic));
    }
}

TfAdvancedParam::TfAdvancedParam(TAdvancedHost host, QWidget* parent)
    : QDialog(parent), host_(std::move(host)) {
    setObjectName("fAdvancedParam");
    const auto& a = texts().advancedParam;
    setWindowTitle(q(texts().main.textAdvancedParam));
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    TabSheet1 = buildGeneral();
    tsDirectories = buildDirectories();
    tsLineParam = buildLines();
    tsSignalParameters = buildSignals();
    tsColors = buildColors();
    TabSheet1->setObjectName("TabSheet1");
    tsDirectories->setObjectName("tsDirectories");
    tsLineParam->setObjectName("tsLineParam");
    tsSignalParameters->setObjectName("tsSignalParameters");
    tsColors->setObjectName("tsColors");
    // allowPage looks each page up by its tab index, so the rights below can be applied only after
    // all five tabs are added.
    PageControl1->addTab(TabSheet1, q(a.textCommonTab));
    PageControl1->addTab(tsDirectories, q(a.textDirectoriesTab));
    PageControl1->addTab(tsLineParam, q(a.textLineSettings));
    PageControl1->addTab(tsSignalParameters, q(a.textSignalSettings));
    PageControl1->addTab(tsColors, q(a.textAbonentsList));

    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btnOk");
    ok->setDefault(true);
    auto* cancel = new QPushButton(q(a.textCancel), this);
    cancel->setObjectName("btnCancel");
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(ok);
    bottom->addSpacing(8);
    bottom->addWidget(cancel);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(PageControl1, 1);
    lay->addLayout(bottom);
    resize(900, 600);
    connect(ok, &QPushButton::clicked, this, &TfAdvancedParam::btnOkClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Pages by rights. A hidden tab can still be stepped onto (Ctrl+Tab, the tab bar's
    // arrows): a page the user may not use is also disabled, and the folders page,
    // which everybody may use, is the one shown first.
    const TCurrentUser& u = CurrentUser();
    allowPage(TabSheet1, u.Admin != 0);
    allowPage(tsLineParam, u.LineParamsChange != 0);
    allowPage(tsSignalParameters, u.LineParamsChange != 0);
    allowPage(tsColors, u.InterfaceChange != 0);
    if (!PageShown(PageControl1->currentWidget()))
        PageControl1->setCurrentWidget(tsDirectories);
    // The general page's three notification options also need NotifyParamsChange, on top of the
    // Admin right the page itself needs.
    const bool params = u.NotifyParamsChange != 0;
    cbReportAutoSave->setEnabled(params);
    cbNotConfirmEditAbonList->setEnabled(params);
    cbAbonentConfirmation->setEnabled(params);
    // The worker reads the lines while a notification runs: they wait for its end.
    const bool running = host_.NotificationRunning && host_.NotificationRunning();
    // The whole signals page is disabled as well, and PrefixesStorable skips a disabled grid.
    StringGrid1->setEnabled(!running);
    if (running)
        tsSignalParameters->setEnabled(false);

    // The snapshot is taken only once every handler has been registered in tracked_.
    track();
    TrackSettings(TM_SNAPSHOT, tracked_);
}

TfAdvancedParam::~TfAdvancedParam() = default;

int TfAdvancedParam::message(const std::string& text, const std::string& caption, int buttons,
                             int kind) {
    // A host-supplied dialog, when set, answers in place of ShowDialog.
    if (host_.MessageDialog)
        return host_.MessageDialog(text, caption, buttons, kind);
    return ShowDialog(text, caption, static_cast<TRPDialogButtons>(buttons), kind);
}

bool TfAdvancedParam::PageShown(QWidget* page) const {
    // A page counts as shown when its tab is visible; whether it is enabled is not consulted.
    return PageControl1->isTabVisible(PageControl1->indexOf(page));
}

void TfAdvancedParam::allowPage(QWidget* page, bool allowed) {
    const int index = PageControl1->indexOf(page);
    PageControl1->setTabVisible(index, allowed);
    PageControl1->setTabEnabled(index, allowed);
    // A page that is already disabled stays disabled even when allowed, so an earlier lock is
    // kept.
    page->setEnabled(allowed && page->isEnabled());
}

QWidget* TfAdvancedParam::buildGeneral() {
    const auto& a = texts().advancedParam;
    auto* page = new QWidget;
    auto* lay = new QVBoxLayout(page);
    auto box = [&](QCheckBox*& cb, const char* name, const std::string& text) {
        cb = new QCheckBox(q(text), page);
        cb->setObjectName(name);
        lay->addWidget(cb);
    };
    box(cbReportAutoShow, "cbReportAutoShow", a.textAutoShowResultsWindow);
    box(cbReportAutoSave, "cbReportAutoSave", a.textAutoSaveAlarmResults);
    box(cbNotConfirmEditAbonList, "cbNotConfirmEditAbonList", a.textDoNotConfirmEditList);
    box(cbLogSystem, "cbLogSystem", a.textMakeLog);
    box(cbAbonentConfirmation, "cbAbonentConfirmation", a.textDoNotAskConfirmOnAlarm);
    box(cbDetectDTMFafterConfirmation, "cbDetectDTMFafterConfirmation", a.textAllowDetectDTMF);
    box(cbDebugDump, "cbDebugDump", a.textMakeDump);
    lay->addStretch();
    // This option takes effect at once; Cancel puts it back.
    connect(cbNotConfirmEditAbonList, &QCheckBox::clicked, this, [this](bool on) {
        // The option is the inverse of the box and is written on each click, before OK; track()
        // puts it back on a cancel. Null Options skips the write.
        if (host_.Options)
            host_.Options->NotConfirmEditAbonList = !on;
    });
    return page;
}

QWidget* TfAdvancedParam::buildDirectories() {
    const auto& a = texts().advancedParam;
    const auto& z = texts().zelan;
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    int row = 0;
    auto folder = [&](QLineEdit*& edit, const char* name, const std::string& label,
                      const std::string& word) {
        edit = new QLineEdit(page);
        edit->setObjectName(name);
        auto* browse = new QPushButton("...", page);
        browse->setObjectName(QString(name) + "Button");
        browse->setFixedWidth(30);
        QLineEdit* e = edit;
        // The edit pointer is copied into the lambda, so each browse button keeps its own edit.
        connect(browse, &QPushButton::clicked, this, [this, e, word] {
            const QString dir =
                FolderDialog(this, q(texts().systemInfo.textDirectory + " " + word), e->text());
            // An empty result leaves the edit's text unchanged.
            if (!dir.isEmpty())
                e->setText(dir);
        });
        grid->addWidget(new QLabel(q(label + ":"), page), row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(browse, row, 2);
        ++row;
    };
    folder(deWaveMessage, "deWaveMessage", a.textSoundMessage, z.textSoundMessages);
    folder(deTextMessage, "deTextMessage", a.textTextMessage, z.textTextMessages);
    folder(deAbonentGroup, "deAbonentGroup", a.textAbonentsGroups, z.textAbonentsGroup);
    folder(deNotifyLayout, "deNotifyLayout", a.textAlarmSchemes, z.textAlarmSchemes);
    folder(deReports, "deReports", a.textReports, z.textReportsCount);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    return page;
}

QWidget* TfAdvancedParam::buildLines() {
    const auto& z = texts().zelan;
    auto* page = new QWidget;
    auto* lay = new QVBoxLayout(page);
    StringGrid1 = new QTableWidget(0, kLineGridColumns, page);
    StringGrid1->setObjectName("StringGrid1");
    QStringList headers{q(z.textLine), q(z.textUse), q(z.textNabor), q(z.textWaitForSignal)};
    // After the four fixed headers come a prefix column and its wait column for each of prefixes 1
    // to 3.
    for (int p = 1; p <= 3; ++p) {
        headers << q(z.textPrefix + " " + std::to_string(p));
        headers << q(z.textWaitForSignalAfterPrefix + " " + std::to_string(p));
    }
    StringGrid1->setHorizontalHeaderLabels(headers);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The delegate serves every cell, but only the prefix cells are editable items; the other
    // columns hold combo box widgets.
    StringGrid1->setItemDelegate(new PrefixDelegate(StringGrid1));
    // The arrows go from cell to cell; Tab goes through the grid's boxes and on.
    StringGrid1->setTabKeyNavigation(false);
    lay->addWidget(StringGrid1, 1);
    cbUserDropLines = new QCheckBox(q(texts().advancedParam.textDoNotUseDisabledLines), page);
    cbUserDropLines->setObjectName("cbUserDropLines");
    lay->addWidget(cbUserDropLines);
    fillGrid();
    return page;
}

void TfAdvancedParam::fillGrid() {
    // Without a line list the grid has no rows.
    const int n = host_.Lines ? host_.Lines->GetCount() : 0;
    StringGrid1->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        const TLineSettings s = host_.Lines->GetItem(i)->Settings();
        auto* number = new QTableWidgetItem(QString::number(i + 1));
        // The line number cell is enabled but neither selectable nor editable.
        number->setFlags(Qt::ItemIsEnabled);
        StringGrid1->setItem(i, 0, number);
        // LineGridRow gives one text per column after the number, so column c reads cells[c - 1].
        const auto cells = LineGridRow(s, texts());
        for (int c = 1; c < kLineGridColumns; ++c) {
            const QString text = q(cells[static_cast<std::size_t>(c - 1)]);
            if (IsPrefixColumn(c)) {
                StringGrid1->setItem(i, c, new QTableWidgetItem(text));
                continue;
            }
            auto* combo = new QComboBox(StringGrid1);
            for (const std::string& choice : LineGridChoices(c, texts()))
                combo->addItem(q(choice));
            // findText gives -1 for a text that is not among the choices, which leaves the box
            // with no current item.
            combo->setCurrentIndex(combo->findText(text));
            StringGrid1->setCellWidget(i, c, combo);
        }
    }
    // Tab: the grid, its boxes row by row, then the check box below it.
    QWidget* previous = StringGrid1;
    for (int i = 0; i < n; ++i)
        for (int c = 1; c < kLineGridColumns; ++c)
            if (QWidget* box = StringGrid1->cellWidget(i, c)) {
                setTabOrder(previous, box);
                previous = box;
            }
    setTabOrder(previous, cbUserDropLines);
}

QWidget* TfAdvancedParam::buildSignals() {
    const auto& a = texts().advancedParam;
    auto* page = new QWidget;
    auto* lay = new QVBoxLayout(page);
    ComboBox5 = new QComboBox(page);
    ComboBox5->setObjectName("ComboBox5");
    SignalFrames = new QStackedWidget(page);
    // One frame per line, filled from that line's current settings; ComboBox5's index is the line
    // index and picks the frame shown.
    const int n = host_.Lines ? host_.Lines->GetCount() : 0;
    for (int i = 0; i < n; ++i) {
        const TLineSettings s = host_.Lines->GetItem(i)->Settings();
        auto* frame = new TframeSignalParam(SignalFrames);
        frame->setObjectName(QString("SignalFrame%1").arg(i));
        frame->SetParams(SignalParamsOf(s));
        frame->SetQuant(s.LineType);
        SignalFrames->addWidget(frame);
        Frames.push_back(frame);
        ComboBox5->addItem(q(texts().zelan.textChannel + " #" + std::to_string(i + 1)));
    }
    connect(ComboBox5, &QComboBox::currentIndexChanged, SignalFrames,
            &QStackedWidget::setCurrentIndex);
    auto* defaults = new QPushButton(q(a.textMakeDefault), page);
    defaults->setObjectName("Button1");
    // Beside the channel's box, so next to it for Tab too (the frames were made first).
    setTabOrder(ComboBox5, defaults);
    connect(defaults, &QPushButton::clicked, this, [this] {
        // Defaults reset only the frame of the channel now selected.
        if (auto* f = qobject_cast<TframeSignalParam*>(SignalFrames->currentWidget()))
            f->SetDefaults();
    });
    auto* top = new QHBoxLayout;
    top->addWidget(ComboBox5);
    top->addStretch();
    top->addWidget(defaults);
    lay->addLayout(top);
    lay->addWidget(SignalFrames, 1);
    auto* warning = new QLabel(q(a.textIncorrectSettingsDanger), page);
    warning->setStyleSheet("color: red");
    lay->addWidget(warning);
    return page;
}

QWidget* TfAdvancedParam::buildColors() {
    const auto& a = texts().advancedParam;
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    // The panels edit copies of the host's colours and font; nothing reaches the host before
    // applyColors.
    PanelColors = host_.Colors;
    PanelFont = host_.ListFont;
    const std::string names[4] = {a.textMarkedAbonent, a.textAlarmedAbonent,
                                  texts().zelan.textNotAlarmed, a.textTableBackground};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(q(names[i]), page);
        // Panels 0..2 are named Panel4..Panel6, and the table background panel is named Panel_LV.
        panel->setObjectName(i == 3 ? QString("Panel_LV") : QString("Panel%1").arg(i + 4));
        panel->setAutoFillBackground(true);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setMinimumSize(220, 32);
        panel->setAlignment(Qt::AlignCenter);
        Panels[static_cast<std::size_t>(i)] = panel;
        grid->addWidget(panel, i, 0);
        auto* background = new QPushButton(q(a.textBackgroundColor), page);
        connect(background, &QPushButton::clicked, this, [this, i] {
            const QColor now = PanelColors[static_cast<std::size_t>(i)].Background;
            if (auto c = host_.ChooseColor ? host_.ChooseColor(now) : std::nullopt)
                SetPanelColor(i, *c, false);
        });
        grid->addWidget(background, i, 1);
        // The table background row gets a font button in place of the font colour and style boxes,
        // and the loop ends there, so the loop sets BoldBoxes and ItalicBoxes only for the first
        // three panels.
        if (i == 3) {
            auto* font = new QPushButton(q(a.textFont), page);
            connect(font, &QPushButton::clicked, this, [this] {
                // A chosen font replaces PanelFont for all four panels; no value leaves it as it
                // was.
                if (auto f = host_.ChooseFont ? host_.ChooseFont(PanelFont) : std::nullopt) {
                    PanelFont = *f;
                    showPanels();
                }
            });
            grid->addWidget(font, i, 2);
            break;
        }
        auto* fontColor = new QPushButton(q(a.textFontColor), page);
        connect(fontColor, &QPushButton::clicked, this, [this, i] {
            const QColor now = PanelColors[static_cast<std::size_t>(i)].Font;
            if (auto c = host_.ChooseColor ? host_.ChooseColor(now) : std::nullopt)
                SetPanelColor(i, *c, true);
        });
        grid->addWidget(fontColor, i, 2);
        auto* bold = new QCheckBox(q(a.textBold), page);
        auto* italic = new QCheckBox(q(a.textItalic), page);
        bold->setChecked(PanelColors[static_cast<std::size_t>(i)].Bold);
        italic->setChecked(PanelColors[static_cast<std::size_t>(i)].Italic);
        connect(bold, &QCheckBox::toggled, this, [this, i](bool on) {
            PanelColors[static_cast<std::size_t>(i)].Bold = on;
            showPanels();
        });
        connect(italic, &QCheckBox::toggled, this, [this, i](bool on) {
            PanelColors[static_cast<std::size_t>(i)].Italic = on;
            showPanels();
        });
        BoldBoxes[static_cast<std::size_t>(i)] = bold;
        ItalicBoxes[static_cast<std::size_t>(i)] = italic;
        grid->addWidget(bold, i, 3);
        grid->addWidget(italic, i, 4);
    }
    grid->setRowStretch(4, 1);
    showPanels();
    return page;
}

void TfAdvancedParam::SetPanelColor(int panel, const QColor& c, bool font) {
    // Indexes outside 0..3 are ignored.
    if (panel < 0 || panel > 3)
        return;
    auto& entry = PanelColors[static_cast<std::size_t>(panel)];
    (font ? entry.Font : entry.Background) = c;
    showPanels();
}

void TfAdvancedParam::showPanels() {
    for (std::size_t i = 0; i < Panels.size(); ++i) {
        const TListColor& c = PanelColors[i];
        QPalette pal = Panels[i]->palette();
        pal.setColor(QPalette::Window, c.Background);
        // The background panel's text is always black, as applyColors stores it; the others fall
        // back to black while their font colour is not valid.
        pal.setColor(QPalette::WindowText,
                     i == 3 || !c.Font.isValid() ? QColor(Qt::black) : c.Font);
        Panels[i]->setPalette(pal);
        QFont f = PanelFont;
        // Only the first three panels take their own bold and italic; the background panel shows
        // PanelFont as it is.
        if (i < 3) {
            f.setBold(c.Bold);
            f.setItalic(c.Italic);
        }
        Panels[i]->setFont(f);
    }
}

void TfAdvancedParam::trackBool(QCheckBox* box, TSettingsID id, std::function<bool()> current,
                                bool negate, std::function<void(bool)> apply) {
    // The page the box is on: one the user may not use applies nothing.
    QWidget* page = box;
    // Walks up the parents to the widget that is a tab page, so the apply step below follows the
    // rights for that page.
    while (page && PageControl1->indexOf(page) < 0)
        page = page->parentWidget();
    TTrackedSetting t;
    t.handler = [this, page, box, id, current, negate, apply](TTrackRequest r, QVariant& value) {
        switch (r) {
        case TR_GET_SHOWN:
            value = box->isChecked();
            break;
        case TR_LOAD_SHOWN: {
            // current() reads the option, which is shown inverted when negate is set.
            const bool on = current();
            box->setChecked(negate ? !on : on);
            value = box->isChecked();
            break;
        }
        case TR_APPLY: {
            // A page the user may not use keeps its settings.
            if (!PageShown(page))
                break;
            // The value is the box's state as shown; negate turns it back into the option, so a
            // checked negated box writes false.
            const bool option = negate ? !value.toBool() : value.toBool();
            host_.Settings->WriteValue(id, option);
            if (apply)
                apply(option);
            break;
        }
        case TR_CANCELLED:
            break;
        }
    };
    tracked_.push_back(std::move(t));
}

void TfAdvancedParam::trackFolder(QLineEdit* edit, std::string* folder, const char* valueName,
                                  const std::string& word) {
    TTrackedSetting t;
    t.handler = [this, edit, folder, valueName, word](TTrackRequest r, QVariant& value) {
        switch (r) {
        case TR_GET_SHOWN:
            value = edit->text();
            break;
        case TR_LOAD_SHOWN:
            // A null folder target shows an empty edit.
            edit->setText(folder ? q(*folder) : QString());
            value = edit->text();
            break;
        case TR_APPLY:
            applyFolder(edit, folder, valueName, word);
            break;
        case TR_CANCELLED:
            break;
        }
    };
    tracked_.push_back(std::move(t));
}

void TfAdvancedParam::applyFolder(QLineEdit* edit, std::string* folder, const char* valueName,
                                  const std::string& word) {
    const auto& z = texts().zelan;
    const std::string text = edit->text().toStdString();
    // An empty folder is refused with a warning, and nothing is written or changed.
    if (text.empty()) {
        message(z.textDirectoryNotSpecified + " " + word + " !", z.textWarning, RPD_OK,
                RPD_WARNING);
        return;
    }
    std::string error;
    // When ForceDirectoriesEx fails, its error text is shown and nothing is stored.
    if (!ForceDirectoriesEx(text, error)) {
        message(error, z.textError, RPD_OK, RPD_ERROR);
        return;
    }
    // The in-memory folder changes before the setting is written, so a failed write is only
    // reported and the new folder stays in use.
    if (folder)
        *folder = text;
    if (!WriteFolderSetting(host_.ProductName, valueName, text))
        message(z.textRegistryChangeError + "!", z.textError, RPD_OK, RPD_ERROR);
    // Only the group folder notifies the host, matched by the address of its field in
    // host_.Folders.
    if (folder == (host_.Folders ? &host_.Folders->GroupDirectory : nullptr) &&
        host_.GroupFolderChanged)
        host_.GroupFolderChanged(text);
}

void TfAdvancedParam::track() {
    TNotifyOptions* o = host_.Options;
    TSettings* s = host_.Settings;
    // Without options or settings nothing is tracked, so OK and cancel have nothing to commit or
    // revert.
    if (!o || !s)
        return;
    trackBool(
        cbReportAutoShow, SID_REPORT_AUTOSHOW, [o] { return o->ReportAutoShow; }, false,
        [o](bool v) { o->ReportAutoShow = v; });
    trackBool(
        cbReportAutoSave, SID_REPORT_AUTOSAVE, [o] { return o->ReportAutoSave; }, false,
        [o](bool v) { o->ReportAutoSave = v; });
    // Loaded once: the click changes the option at once, a cancel restores this.
    const bool notConfirm = o->NotConfirmEditAbonList;
    trackBool(
        cbNotConfirmEditAbonList, SID_NOT_CONFIRM_EDIT_ABONLIST,
        [notConfirm] { return notConfirm; }, true, [o](bool v) { o->NotConfirmEditAbonList = v; });
    // Wraps the handler just registered: after the inner handler runs, a cancel writes back the
    // value read when the dialog opened, undoing any clicks.
    tracked_.back().handler = [inner = tracked_.back().handler, o, notConfirm](TTrackRequest r,
                                                                               QVariant& v) {
        inner(r, v);
        if (r == TR_CANCELLED)
            o->NotConfirmEditAbonList = notConfirm;
    };
    const std::string dllLog = paths::join(host_.ProgramDirectory, DllLogFileName());
    trackBool(
        cbLogSystem, SID_LOG_SYSTEM, [o] { return o->LogSystem; }, false,
        [o, dllLog](bool v) {
            o->LogSystem = v;
            logEnable(dllLog.c_str(), v ? -1 : 0);
        });
    trackBool(
        cbAbonentConfirmation, SID_ABONENT_CONFIRMATION, [o] { return o->AbonentConfirmation; },
        true,
        [o](bool v) {
            o->AbonentConfirmation = v;
            SetConfirmOn(v ? -1 : 0);
        });
    trackBool(
        cbUserDropLines, SID_USER_DROP_LINES, [o] { return o->UserDropLines; }, false,
        [o](bool v) { o->UserDropLines = v; });
    // These two options have no field in Options, so their shown state is read from the settings.
    trackBool(
        cbDetectDTMFafterConfirmation, SID_DETECT_DTMF_AFTER_CONFIRMATION,
        [s] { return s->ReadValue(SID_DETECT_DTMF_AFTER_CONFIRMATION, false); }, false,
        [](bool v) { AdvancedDtmfConfirmOn(v ? 1 : 0); });
    trackBool(
        cbDebugDump, SID_DEBUG_DUMP, [s] { return s->ReadValue(SID_DEBUG_DUMP, false); }, false,
        [](bool v) { dumpEnable(v ? 1 : 0); });
    // Folder edits are tracked only when the host gives its folders; otherwise those edits are
    // neither loaded nor applied.
    if (TProgramFolders* f = host_.Folders) {
        const auto& z = texts().zelan;
        trackFolder(deWaveMessage, &f->WavMessageDirectory, "WavMessageDirectory",
                    z.textSoundMessages);
        trackFolder(deTextMessage, &f->TxtMessageDirectory, "TxtMessageDirectory",
                    z.textTextMessages);
        trackFolder(deAbonentGroup, &f->GroupDirectory, "GroupDirectory", z.textAbonentsGroup);
        trackFolder(deNotifyLayout, &f->NotifySchemeDirectory, "NotifySchemeDirectory",
                    z.textAlarmSchemes);
        trackFolder(deReports, &f->ReportsDirectory, "ReportsDirectory", z.textReportsCount);
    }
}

void TfAdvancedParam::applyLines() {
    if (!host_.Lines || !host_.Settings)
        return;
    // When the grid page is hidden, each edit has GridShown false and no parsed grid, so only the
    // signal frames' values are passed on.
    const bool gridShown = PageShown(tsLineParam);
    std::vector<TLineEdit> edits;
    // Lines beyond the frames built when the dialog opened are left out.
    for (int i = 0; i < host_.Lines->GetCount() && i < static_cast<int>(Frames.size()); ++i) {
        TLineEdit e;
        e.GridShown = gridShown;
        if (gridShown) {
            std::vector<std::string> cells;
            for (int c = 1; c < kLineGridColumns; ++c) {
                if (auto* combo = qobject_cast<QComboBox*>(StringGrid1->cellWidget(i, c)))
                    cells.push_back(combo->currentText().toStdString());
                else if (auto* item = StringGrid1->item(i, c))
                    cells.push_back(item->text().toStdString());
                else
                    cells.emplace_back();
            }
            // Cells are parsed against the line's current settings.
            e.Grid = ParseLineGridRow(cells, host_.Lines->GetItem(i)->Settings(), texts());
        }
        e.Signal = Frames[static_cast<std::size_t>(i)]->GetParams();
        e.LineType = Frames[static_cast<std::size_t>(i)]->GetQuant();
        edits.push_back(e);
    }
    // Whether a run is under way is asked again at apply time and passed to ApplyLineEdits;
    // LinesChanged follows only an Applied result.
    const bool running = host_.NotificationRunning && host_.NotificationRunning();
    if (ApplyLineEdits(*host_.Lines, *host_.Settings, edits, running) ==
            TLineApplyResult::Applied &&
        host_.LinesChanged)
        host_.LinesChanged();
}

void TfAdvancedParam::applyColors() {
    if (!host_.Settings)
        return;
    // The background entry has no font colour or style boxes, so black and PanelFont's own bold
    // and italic are stored for it.
    PanelColors[3].Font = QColor(Qt::black);
    PanelColors[3].Bold = PanelFont.bold();
    PanelColors[3].Italic = PanelFont.italic();
    WriteListColors(*host_.Settings, PanelColors);
    TSettingsFont font;
    font.Take(PanelFont);
    host_.Settings->SaveSettingsObject(SID_MAIN_LISTVIEW_FONT, font);
    if (host_.ApplyListLook)
        host_.ApplyListLook(PanelColors, PanelFont);
}

bool TfAdvancedParam::PrefixesStorable() {
    // Nothing is checked when the grid page is hidden or the grid is disabled during a run.
    if (!PageShown(tsLineParam) || !StringGrid1->isEnabled())
        return true;
    const auto& z = texts().zelan;
    for (int row = 0; row < StringGrid1->rowCount(); ++row)
        for (int column = 1; column < kLineGridColumns; ++column) {
            const QTableWidgetItem* item = StringGrid1->item(row, column);
            if (!IsPrefixColumn(column) || !item)
                continue;
            const std::string text = item->text().toStdString();
            // The first cell that cannot be stored ends the check: its line and column header are
            // named, and the page, the current cell and the focus are moved to it.
            const std::string why = prefixProblemText(CheckPrefixCell(text));
            if (why.empty())
                continue;
            const std::string where =
                z.textLine + " " + std::to_string(row + 1) + ", " +
                StringGrid1->horizontalHeaderItem(column)->text().toStdString();
            message(where + ": \"" + text + "\" - " + why + "!", z.textWarning, RPD_OK,
                    RPD_WARNING);
            PageControl1->setCurrentWidget(tsLineParam);
            StringGrid1->setCurrentCell(row, column);
            StringGrid1->setFocus();
            return false;
        }
    return true;
}

void TfAdvancedParam::btnOkClick() {
    // A cell still being edited (OK by the Enter key) gives its text to the cell first.
    const QModelIndex editing = StringGrid1->currentIndex();
    // Combo box cells fail the QLineEdit cast, so only an open prefix editor is committed.
    if (auto* editor = editing.isValid()
                           ? qobject_cast<QLineEdit*>(StringGrid1->indexWidget(editing))
                           : nullptr)
        StringGrid1->itemDelegate()->setModelData(editor, StringGrid1->model(), editing);
    // Checked before any commit, so a refused prefix leaves every setting unapplied and the dialog
    // open.
    if (!PrefixesStorable())
        return;
    TrackSettings(TM_COMMIT, tracked_);
    // The lines' and the colours' pages write every time they are applied: only
    // when the user may use them.
    if (PageShown(tsSignalParameters))
        applyLines();
    if (PageShown(tsColors))
        applyColors();
    // Set before accept, so that accept's call of done skips the revert.
    committed_ = true;
    accept();
}

void TfAdvancedParam::done(int r) {
    // Cancel, Esc and closing the window all reach done without OK, and the tracked settings are
    // put back.
    if (!committed_)
        TrackSettings(TM_REVERT, tracked_);
    committed_ = true; // the snapshot is gone either way
    QDialog::done(r);
}

} // namespace zelan
