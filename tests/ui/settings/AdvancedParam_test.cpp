/*
 * Exercises the advanced-parameters dialog TfAdvancedParam against a scratch folder. SetUp points
 * ZELAN_REGISTRY at a registry file there, creates a settings file, two lines on one board, group
 * and reports folders, and a user holding all four rights; TearDown restores the variable and
 * removes the folder. make() wires a fresh dialog to these objects through a TAdvancedHost whose
 * callbacks count list-look and line changes and record messages in a DialogScript. Each test
 * drives the controls, presses OK or cancels, then reads back the ID_SETTINGS keys on disk, the
 * options, the line settings and the registry.
 */
#include "FileDialogProbe.h"
#include "TabOrder.h"
#include "UiTestSupport.h"
#include "app/MainWindow.h"
#include "common/RPDialog.h"
#include "run/SignalFrame.h"
#include "settings/AdvancedParam.h"

#include <IniFile.h>
#include <Registry.h>
#include <run/ZELANLine.h>
#include <run/ZELLines.h>
#include <settings/Settings.h>
#include <users/CurrentUser.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <set>

using namespace zelan;
using zelan::test::DialogScript;
namespace fs = std::filesystem;

namespace {

// Registers the Qt environment during static initialisation; the pointer is kept only so the
// registration has a place to run.
[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

class AdvancedParamTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zelan::test::scratchDir("zelan_ap_");
        // The earlier value is saved so TearDown can put it back; when the variable is unset,
        // savedRegistry_ stays empty and TearDown unsets it again.
        if (const char* r = std::getenv("ZELAN_REGISTRY"))
            savedRegistry_ = r;
        ::setenv("ZELAN_REGISTRY", (dir_ / "registry.ini").c_str(), 1);
        settings_ = std::make_unique<TSettings>((dir_ / "ZELAN.ini").string());
        // One board with two channels gives the two lines that grid rows 0 and 1, Frames[0] and
        // Frames[1], and the key suffixes _0 and _1 refer to in the tests below.
        TProgrammState ps{};
        ps.BoardCount = 1;
        ps.Boards[0].ChannelCount = 2;
        lines_.Create(ps);
        folders_.GroupDirectory = (dir_ / "Groups").string();
        folders_.ReportsDirectory = (dir_ / "Reports").string();
        TCurrentUser u;
        // With all four rights every page is usable by default; tests that need fewer rights
        // overwrite CurrentUser() before calling make().
        u.Admin = u.InterfaceChange = u.LineParamsChange = u.NotifyParamsChange = 1;
        CurrentUser() = u;
    }
    void TearDown() override {
        if (savedRegistry_.empty())
            ::unsetenv("ZELAN_REGISTRY");
        else
            ::setenv("ZELAN_REGISTRY", savedRegistry_.c_str(), 1);
        fs::remove_all(dir_);
    }
    // Each call builds a new dialog on the fixture's own objects, so a later dialog sees what an
    // earlier one applied; the callbacks capture this, so no dialog may outlive the fixture.
    std::unique_ptr<TfAdvancedParam> make() {
        TAdvancedHost h;
        h.Options = &options_;
        h.Settings = settings_.get();
        h.Lines = &lines_;
        h.Folders = &folders_;
        h.ProductName = "ACME";
        h.ProgramDirectory = dir_.string();
        // The colours are read from the settings file at the moment the dialog is made, not when
        // OK is pressed.
        h.Colors = ReadListColors(*settings_);
        h.NotificationRunning = [this] { return running_; };
        h.MessageDialog = dlg_.fn();
        h.ApplyListLook = [this](const TListColors&, const QFont&) { ++looks_; };
        h.LinesChanged = [this] { ++linesChanged_; };
        return std::make_unique<TfAdvancedParam>(std::move(h));
    }
    // Reopens the file on each call, so the result holds only what has actually been written to
    // disk.
    std::set<std::string> keys() const {
        const auto k = IniFile((dir_ / "ZELAN.ini").string()).keys("ID_SETTINGS");
        return {k.begin(), k.end()};
    }
    std::string value(const std::string& key) const {
        return IniFile((dir_ / "ZELAN.ini").string()).readString("ID_SETTINGS", key, "<none>");
    }

    fs::path dir_;
    std::string savedRegistry_;
    std::unique_ptr<TSettings> settings_;
    TZELLines lines_;
    TProgramFolders folders_;
    TNotifyOptions options_;
    DialogScript dlg_;
    bool running_ = false;
    int looks_ = 0, linesChanged_ = 0;
};

} // namespace

// The folder dialogs only choose: the "..." of each folder lets no user rename,
// delete or create a folder (a renamed scheme folder lost every launcher).
TEST_F(AdvancedParamTest, TheFolderDialogsAreReadOnly) {
    auto w = make();
    const fs::path start = dir_ / "NotifyScheme";
    fs::create_directories(start);
    // Each edit is first set to an existing folder, then its button, named after the edit with
    // "Button" appended, is clicked.
    for (const char* edit :
         {"deWaveMessage", "deTextMessage", "deAbonentGroup", "deNotifyLayout", "deReports"}) {
        SCOPED_TRACE(edit);
        w->findChild<QLineEdit*>(edit)->setText(QString::fromStdString(start.string()));
        auto* b = w->findChild<QPushButton*>(QString(edit) + "Button");
        ASSERT_NE(b, nullptr);
        // A new probe for each button keeps one dialog's record from leaking into the next.
        zelan::test::FileDialogProbe probe;
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_TRUE(probe.seen.shown);
        EXPECT_EQ(probe.seen.folder, start.string());
        EXPECT_TRUE(probe.seen.readOnly);
        EXPECT_FALSE(probe.seen.canChange);
        EXPECT_TRUE(probe.seen.baitKept);
    }
}

TEST_F(AdvancedParamTest, OkWithNothingChangedWritesOnlyLinesAndColours) {
    auto w = make();
    w->btnOkClick();
    // With both lines and four colour rows the expected set holds 2 × 10 line keys and 4 × 3
    // colour keys, 32 in all; no option key belongs in it.
    std::set<std::string> expected;
    for (int i = 0; i < 2; ++i)
        for (const char* k :
             {"SID_LINE_ENABLED_", "SID_DIAL_MODE_", "SID_WAIT_DIAL_TONE_", "SID_LINE_PREFIX1_",
              "SID_LINE_PREFIX1_WAIT_DIAL_TONE_", "SID_LINE_PREFIX2_",
              "SID_LINE_PREFIX2_WAIT_DIAL_TONE_", "SID_LINE_PREFIX3_",
              "SID_LINE_PREFIX3_WAIT_DIAL_TONE_", "SID_LINE_TYPE_"})
            expected.insert(k + std::to_string(i));
    for (int i = 1; i <= 4; ++i)
        for (const char* k :
             {"SID_COLORS_BACKGROUND_", "SID_COLORS_FOREGROUND_", "SID_COLORS_FONT_STYLE_"})
            expected.insert(k + std::to_string(i));
    EXPECT_EQ(keys(), expected);
    EXPECT_TRUE(IniFile((dir_ / "ZELAN.ini").string()).sectionExists("SID_MAIN_LISTVIEW_FONT"));
    EXPECT_EQ(looks_, 1);
    EXPECT_EQ(linesChanged_, 1);
    EXPECT_TRUE(dlg_.shown.empty());
}

TEST_F(AdvancedParamTest, WithoutRightsThePagesAreHiddenAndTheirSettingsKept) {
    CurrentUser().Admin = 0;
    CurrentUser().LineParamsChange = 0;
    CurrentUser().InterfaceChange = 0;
    CurrentUser().NotifyParamsChange = 0;
    auto w = make();
    EXPECT_FALSE(w->PageShown(w->tsColors));
    for (QCheckBox* b :
         {w->cbReportAutoSave, w->cbNotConfirmEditAbonList, w->cbAbonentConfirmation})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    // isEnabledTo checks only up to TabSheet1, so the box itself is not disabled; it is out of
    // reach only because its page is hidden.
    EXPECT_TRUE(w->cbReportAutoShow->isEnabledTo(w->TabSheet1));
    EXPECT_FALSE(w->PageShown(w->TabSheet1));
    EXPECT_FALSE(w->PageShown(w->tsLineParam));
    EXPECT_FALSE(w->PageShown(w->tsSignalParameters));
    EXPECT_TRUE(w->PageShown(w->tsDirectories));
    w->btnOkClick();
    // Neither callback may run either, as the counters below show.
    EXPECT_TRUE(keys().empty()) << "nothing of the pages the user may not use";
    EXPECT_EQ(looks_, 0);
    EXPECT_EQ(linesChanged_, 0);
}

// Whatever the controls of a page the user may not use hold when OK is pressed (a
// stored line type the frame cannot show, a box changed behind the operator's back),
// none of it is written.
TEST_F(AdvancedParamTest, OkWritesNothingOfThePagesTheUserMayNotUse) {
    TLineSettings s;
    // The stored line type 2 is set before the dialog is made, so the final check proves OK left
    // it unchanged.
    s.LineType = 2;
    lines_.GetItem(0)->SetSettings(s);
    CurrentUser() = TCurrentUser{};
    const TNotifyOptions before = options_;
    auto w = make();
    w->cbReportAutoShow->setChecked(!before.ReportAutoShow);
    w->cbUserDropLines->setChecked(!before.UserDropLines);
    w->Frames[0]->Bars[0]->setValue(17);
    w->SetPanelColor(0, QColor(1, 2, 3), false);
    w->btnOkClick();
    EXPECT_TRUE(keys().empty());
    EXPECT_EQ(options_.ReportAutoShow, before.ReportAutoShow);
    EXPECT_EQ(options_.UserDropLines, before.UserDropLines);
    EXPECT_EQ(lines_.GetItem(0)->Settings().LineType, 2);
}

// The operator's keys and clicks reach exactly the pages of the rights held.
TEST_F(AdvancedParamTest, CtrlTabAndTheTabBarReachOnlyThePagesOfTheRights) {
    // Each case names one set of rights and the object names of every page that keys and clicks
    // must reach with it.
    struct Case {
        const char* name;
        TCurrentUser user;
        std::set<std::string> pages;
    };
    auto user = [](auto set) {
        TCurrentUser u;
        set(u);
        return u;
    };
    const Case cases[] = {
        {"none", TCurrentUser{}, {"tsDirectories"}},
        {"administrator",
         user([](TCurrentUser& u) { u.Admin = 1; }),
         {"TabSheet1", "tsDirectories"}},
        {"line parameters",
         user([](TCurrentUser& u) { u.LineParamsChange = 1; }),
         {"tsDirectories", "tsLineParam", "tsSignalParameters"}},
        {"interface",
         user([](TCurrentUser& u) { u.InterfaceChange = 1; }),
         {"tsDirectories", "tsColors"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentUser() = c.user;
        auto w = make();
        w->show();
        QApplication::setActiveWindow(w.get());
        // The page shown on opening counts as reached.
        std::set<std::string> reached{w->PageControl1->currentWidget()->objectName().toStdString()};
        // Six presses each way is more than the three pages any case allows, so every cycle wraps
        // round at least once.
        for (Qt::KeyboardModifiers modifiers :
             {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier})
            for (int i = 0; i < 6; ++i) {
                QTest::keyClick(w->PageControl1, Qt::Key_Tab, modifiers);
                reached.insert(w->PageControl1->currentWidget()->objectName().toStdString());
            }
        QTabBar* bar = w->PageControl1->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            const QRect r = bar->tabRect(i);
            // Tabs of hidden pages have an empty rectangle and cannot be clicked, so they are
            // skipped.
            if (r.isEmpty())
                continue;
            QTest::mouseClick(bar, Qt::LeftButton, {}, r.center());
            reached.insert(w->PageControl1->currentWidget()->objectName().toStdString());
        }
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(bar, Qt::Key_Right);
            reached.insert(w->PageControl1->currentWidget()->objectName().toStdString());
        }
        EXPECT_EQ(reached, c.pages);
        // Besides being unreachable, every page outside the case's set must be disabled;
        // tsDirectories is in every set and is not checked.
        for (QWidget* page : {w->TabSheet1, w->tsLineParam, w->tsSignalParameters, w->tsColors}) {
            if (!c.pages.count(page->objectName().toStdString())) {
                EXPECT_FALSE(page->isEnabled()) << page->objectName().toStdString();
            }
        }
    }
}

TEST_F(AdvancedParamTest, ChangedOptionsAreWrittenAndReachTheOptions) {
    auto w = make();
    w->cbReportAutoShow->setChecked(true);
    w->cbAbonentConfirmation->setChecked(true); // "do not ask": confirmation off
    w->btnOkClick();
    EXPECT_EQ(value("SID_REPORT_AUTOSHOW"), "1");
    EXPECT_EQ(value("SID_ABONENT_CONFIRMATION"), "0");
    EXPECT_TRUE(options_.ReportAutoShow);
    EXPECT_FALSE(options_.AbonentConfirmation);
    // The untouched auto-save box leaves no key, so only changed options are written.
    EXPECT_EQ(keys().count("SID_REPORT_AUTOSAVE"), 0u);
}

TEST_F(AdvancedParamTest, TheAtOnceOptionIsUndoneByCancel) {
    // The click below turns the option off; the test relies on its default being on.
    ASSERT_TRUE(options_.NotConfirmEditAbonList);
    {
        auto w = make();
        w->cbNotConfirmEditAbonList->click();
        EXPECT_FALSE(options_.NotConfirmEditAbonList) << "applied at once";
        w->reject();
    }
    EXPECT_TRUE(options_.NotConfirmEditAbonList);
    EXPECT_EQ(keys().count("SID_NOT_CONFIRM_EDIT_ABONLIST"), 0u);
    auto w = make();
    w->cbNotConfirmEditAbonList->click();
    w->btnOkClick();
    EXPECT_FALSE(options_.NotConfirmEditAbonList);
    EXPECT_EQ(value("SID_NOT_CONFIRM_EDIT_ABONLIST"), "0");
}

TEST_F(AdvancedParamTest, ClearedPrefixStoresMinusOneAndLinesReachTheObjects) {
    TLineSettings s;
    s.Prefix1 = 9;
    lines_.GetItem(1)->SetSettings(s);
    auto w = make();
    ASSERT_EQ(w->StringGrid1->item(1, 4)->text(), "9");
    w->StringGrid1->item(1, 4)->setText("");
    auto* use = qobject_cast<QComboBox*>(w->StringGrid1->cellWidget(0, 1));
    ASSERT_NE(use, nullptr);
    use->setCurrentIndex(0); // "Не использовать"
    w->Frames[1]->Bars[2]->setValue(45);
    w->Frames[1]->SetQuant(1);
    w->btnOkClick();
    EXPECT_EQ(value("SID_LINE_PREFIX1_1"), "-1");
    EXPECT_EQ(value("SID_LINE_ENABLED_0"), "0");
    EXPECT_EQ(value("SID_SIGNAL_KPW_WAIT_1"), "45");
    EXPECT_EQ(value("SID_LINE_TYPE_1"), "1");
    EXPECT_EQ(lines_.GetItem(1)->Settings().Prefix1, -1);
    EXPECT_EQ(lines_.GetItem(1)->Settings().TimeParams[2], 45);
    EXPECT_EQ(lines_.GetItem(0)->Settings().Enabled, 0);
}

// The operator types a prefix into the grid's cell, leaves it and presses OK.
void typePrefix(TfAdvancedParam& w, int row, int column, const QString& typed) {
    // The page is made current and the grid focused first, so the key events below reach the grid.
    w.PageControl1->setCurrentWidget(w.tsLineParam);
    w.StringGrid1->setFocus();
    w.StringGrid1->setCurrentCell(row, column);
    // The first key opens the cell's editor; the rest go where the focus now is.
    QTest::keyClicks(w.StringGrid1, typed.left(1));
    // Once the first key has opened the cell's editor, the focus widget must be that editor, named
    // PrefixEdit; the ASSERTs stop the helper otherwise.
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->objectName(), "PrefixEdit");
    QTest::keyClicks(editor, typed.mid(1));
    // Leaving with Tab commits the editor's text to the cell before OK is pressed.
    QTest::keyClick(editor, Qt::Key_Tab); // on to the next cell
}

TEST_F(AdvancedParamTest, APrefixOfOneToFiveDigitsIsStoredAndDialled) {
    // The stored prefix is the typed text cut to five digits, so "123456" becomes "12345"; a lone
    // "0" is accepted, unlike the "09" of the next test.
    const struct {
        const char* typed;
        const char* stored;
        const char* dialled; // the number 555, prefix 1 with its dial tone wait
    } cases[] = {{"9", "9", "9w555"},
                 {"12", "12", "12w555"},
                 {"123", "123", "123w555"},
                 {"1234", "1234", "1234w555"},
                 {"99999", "99999", "99999w555"},
                 {"0", "0", "0w555"},
                 {"123456", "12345", "12345w555"}};
    for (const auto& c : cases) {
        auto w = make();
        w->show();
        QApplication::setActiveWindow(w.get());
        typePrefix(*w, 0, 4, c.typed);
        // Clicking the real OK button runs the dialog's checks just as the operator's click would,
        // and the dialog must then be accepted.
        QTest::mouseClick(w->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
        EXPECT_EQ(w->result(), QDialog::Accepted) << c.typed;
        EXPECT_EQ(value("SID_LINE_PREFIX1_0"), c.stored) << c.typed;
        EXPECT_EQ(BuildDialString(FilterNumber("555"), lines_.GetItem(0)->Settings()), c.dialled)
            << c.typed;
        EXPECT_TRUE(dlg_.shown.empty()) << c.typed;
    }
}

TEST_F(AdvancedParamTest, APrefixWithALeadingZeroSaysWhyAndIsNotStored) {
    auto w = make();
    w->show();
    QApplication::setActiveWindow(w.get());
    // Row 1, column 6 is prefix 2 of the second line; the message numbers both from one.
    typePrefix(*w, 1, 6, "09");
    QTest::mouseClick(w->findChild<QPushButton*>("btnOk"), Qt::LeftButton);
    ASSERT_EQ(dlg_.shown.size(), 1u);
    EXPECT_EQ(dlg_.shown[0].kind, RPD_WARNING);
    EXPECT_NE(dlg_.shown[0].text.find("Линия 2, Префикс 2: \"09\""), std::string::npos)
        << dlg_.shown[0].text;
    EXPECT_NE(dlg_.shown[0].text.find("ведущий ноль"), std::string::npos);
    EXPECT_TRUE(w->isVisible()) << "the window stays for the correction";
    // The Tab in typePrefix moved on from the cell, so the current cell being (1, 6) again shows
    // the dialog returned to the refused prefix.
    EXPECT_EQ(w->StringGrid1->currentRow(), 1);
    EXPECT_EQ(w->StringGrid1->currentColumn(), 6);
    EXPECT_TRUE(keys().empty()) << "nothing applied";
    EXPECT_EQ(lines_.GetItem(1)->Settings().Prefix2, -1);
}

TEST_F(AdvancedParamTest, LinesAreLeftAloneWhileANotificationRuns) {
    // running_ is set before make() so the dialog sees a running notification while it is built.
    running_ = true;
    auto w = make();
    EXPECT_FALSE(w->StringGrid1->isEnabled());
    EXPECT_FALSE(w->tsSignalParameters->isEnabled());
    w->btnOkClick();
    EXPECT_EQ(keys().count("SID_LINE_TYPE_0"), 0u);
    EXPECT_EQ(keys().count("SID_LINE_ENABLED_0"), 0u);
    EXPECT_EQ(linesChanged_, 0);
}

TEST_F(AdvancedParamTest, BoldAndItalicAreStoredAs257) {
    auto w = make();
    // Box row 0 writes key suffix 1 and colour panel 2 writes suffix 3, so every key number is the
    // row index plus one.
    w->BoldBoxes[0]->setChecked(true);
    w->ItalicBoxes[0]->setChecked(true);
    w->ItalicBoxes[1]->setChecked(false);
    w->BoldBoxes[1]->setChecked(false);
    w->SetPanelColor(2, QColor(1, 2, 3), false);
    w->btnOkClick();
    EXPECT_EQ(value("SID_COLORS_FONT_STYLE_1"), "257");
    EXPECT_EQ(value("SID_COLORS_FONT_STYLE_2"), "0");
    EXPECT_EQ(value("SID_COLORS_BACKGROUND_3"), std::to_string(ColorToInt(1, 2, 3)));
}

TEST_F(AdvancedParamTest, FolderEdits) {
    auto w = make();
    // Clearing the group edit must warn and keep the old folder, while the reports path three
    // levels down is created.
    w->deAbonentGroup->setText("");
    const fs::path reports = dir_ / "deep" / "er" / "Reports";
    w->deReports->setText(QString::fromStdString(reports.string()));
    w->btnOkClick();
    EXPECT_TRUE(dlg_.saw("Не указана директория групп абонентов !"));
    EXPECT_EQ(folders_.GroupDirectory, (dir_ / "Groups").string()) << "an empty edit keeps it";
    EXPECT_TRUE(fs::is_directory(reports));
    EXPECT_EQ(folders_.ReportsDirectory, reports.string());
    // The registry file is the one ZELAN_REGISTRY points at; the reports folder is written under
    // both the host's product name and ZELAN, the group folder under neither.
    Registry reg((dir_ / "registry.ini").string());
    EXPECT_EQ(reg.readString("SOFTWARE\\ACME", "ReportsDirectory").value_or(""), reports.string());
    EXPECT_EQ(reg.readString("SOFTWARE\\ZELAN", "ReportsDirectory").value_or(""), reports.string());
    EXPECT_FALSE(reg.readString("SOFTWARE\\ACME", "GroupDirectory").has_value());
}

TEST_F(AdvancedParamTest, AFolderThatCannotBeMadeShowsTheSystemReason) {
    // A regular file named "file" makes creating "file/sub" fail, so the system's reason must
    // reach one error message and the folder must stay unchanged.
    std::ofstream((dir_ / "file").string()) << "x";
    auto w = make();
    w->deReports->setText(QString::fromStdString((dir_ / "file" / "sub").string()));
    w->btnOkClick();
    ASSERT_EQ(dlg_.shown.size(), 1u);
    EXPECT_EQ(dlg_.shown[0].kind, RPD_ERROR);
    EXPECT_FALSE(dlg_.shown[0].text.empty());
    EXPECT_EQ(folders_.ReportsDirectory, (dir_ / "Reports").string());
}

// On every page, with the lines' grid filled: Tab from the first control goes through
// every control in reading order (the grid, then its boxes row by row) and comes round,
// Shift+Tab the same way back.
TEST_F(AdvancedParamTest, TabGoesInReadingOrderOnEveryPage) {
    // The fixture's user holds all four rights, so every page is enabled when the tab order is
    // checked.
    auto w = make();
    for (int page = 0; page < w->PageControl1->count(); ++page) {
        w->PageControl1->setCurrentIndex(page);
        SCOPED_TRACE(w->PageControl1->currentWidget()->objectName().toStdString());
        zelan::test::expectTabInReadingOrder(w.get());
    }
}
