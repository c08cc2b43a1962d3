#pragma once
// "Дополнительные настройки": run options, program folders, the lines' dialling and
// signal settings and the list colours. Every control is tracked: OK applies only
// what differs from what was loaded; any other way of closing applies nothing.
#include "run/NotifyOptions.h"
#include "settings/Settings.h"
#include "subscribers/SubscriberModel.h"

#include <QDialog>
#include <QFont>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTabWidget;
class QTableWidget;

namespace zelan {

class TZELLines;
class TframeSignalParam;
struct TProgramFolders;

struct TAdvancedHost {
    TNotifyOptions* Options = nullptr;
    TSettings* Settings = nullptr;
    TZELLines* Lines = nullptr;
    TProgramFolders* Folders = nullptr;
    std::string ProductName = "ZELAN";
    std::string ProgramDirectory;
    TListColors Colors{};
    QFont ListFont;
    std::function<bool()> NotificationRunning;
    std::function<int(const std::string&, const std::string&, int, int)> MessageDialog;
    // The list takes the applied colours and font.
    std::function<void(const TListColors&, const QFont&)> ApplyListLook;
    // The group folder changed.
    std::function<void(const std::string&)> GroupFolderChanged;
    // Lines were applied: the run takes them from the line objects.
    std::function<void()> LinesChanged;
    std::function<std::optional<QColor>(const QColor&)> ChooseColor;
    std::function<std::optional<QFont>(const QFont&)> ChooseFont;
};

// Colours, font colours and styles of the four list entries as the settings keep them.
void WriteListColors(TSettings& settings, const TListColors& colors);

class TfAdvancedParam : public QDialog {
    Q_OBJECT
public:
    explicit TfAdvancedParam(TAdvancedHost host, QWidget* parent = nullptr);
    ~TfAdvancedParam() override;

    // OK: the changed settings applied, the window closed; nothing applied and the
    // window kept while a prefix cell holds what cannot be stored (it says why).
    void btnOkClick();
    bool PrefixesStorable();

    QTabWidget* PageControl1;
    QWidget *TabSheet1, *tsDirectories, *tsLineParam, *tsSignalParameters, *tsColors;
    QCheckBox *cbReportAutoShow, *cbReportAutoSave, *cbNotConfirmEditAbonList, *cbLogSystem,
        *cbAbonentConfirmation, *cbUserDropLines, *cbDetectDTMFafterConfirmation, *cbDebugDump;
    QLineEdit *deWaveMessage, *deTextMessage, *deAbonentGroup, *deNotifyLayout, *deReports;
    QTableWidget* StringGrid1;
    QComboBox* ComboBox5;
    QStackedWidget* SignalFrames;
    std::vector<TframeSignalParam*> Frames;
    // Colour panels: 0 marked, 1 notified, 2 not notified, 3 list background.
    std::array<QLabel*, 4> Panels{};
    std::array<QCheckBox*, 3> BoldBoxes{}, ItalicBoxes{};
    TListColors PanelColors{};
    QFont PanelFont;

    bool PageShown(QWidget* page) const;
    void SetPanelColor(int panel, const QColor& c, bool font);

protected:
    void done(int r) override;

private:
    QWidget* buildGeneral();
    QWidget* buildDirectories();
    QWidget* buildLines();
    QWidget* buildSignals();
    QWidget* buildColors();
    void track();
    // A box on a page the user may not use applies nothing.
    void trackBool(QCheckBox* box, TSettingsID id, std::function<bool()> current, bool negate,
                   std::function<void(bool)> apply);
    // Shows the page, or hides it where no key or click reaches it.
    void allowPage(QWidget* page, bool allowed);
    void trackFolder(QLineEdit* edit, std::string* folder, const char* valueName,
                     const std::string& word);
    void applyFolder(QLineEdit* edit, std::string* folder, const char* valueName,
                     const std::string& word);
    void fillGrid();
    void applyLines();
    void applyColors();
    void showPanels();
    int message(const std::string& text, const std::string& caption, int buttons, int kind);

    TAdvancedHost host_;
    std::vector<TTrackedSetting> tracked_;
    bool committed_ = false;
};

} // namespace zelan
