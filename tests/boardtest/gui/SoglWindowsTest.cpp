/*
 * These tests drive the main window, the Sogl window and the add-on window against simulated
 * boards, checking shown text, which controls are enabled and the command words the simulated
 * board records. Local tests add boards to a SimLocalBus; the network test uses a SimGroup. Every
 * test adds its boards before MakeWithDevices, whose device-type change runs the search that finds
 * them. Sending tests start the units with StartSoglBtnClick and end with a stop so the run does
 * not outlive the window. Replies come back asynchronously, so waits go through Until before
 * RefreshDisplay copies the run's state into the labels.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <functional>

#include "AddonParamForm.h"
#include "DeviceForm.h"
#include "FileDialogProbe.h"
#include "IniFile.h"
#include "MainVirkTestForm.h"
#include "ParamSetForm.h"
#include "SimGroup.h"
#include "SoglForm.h"
#include "TabOrder.h"
#include "WindowFixture.h"
#include "device/BoardGlobals.h"
#include "sim/SimLocalBoard.h"
#include "sim/SimNetBoard.h"
#include "texts/NumberFormat.h"
#include "units/AddonParams.h"

using namespace zelan::boardtest;

namespace {

class SoglWindowsTest : public BoardWindowFixture {
protected:
    // The main window with its texts, after the search found the simulated boards.
    std::unique_ptr<TmainVirkTestForm> MakeWithDevices() {
        // Make comes from BoardWindowFixture; SetLanguage runs before the search so the window's
        // texts are set when its tables fill.
        auto form = Make();
        form->SetLanguage();
        form->DeviceForm()->DeviceTypeChange();
        return form;
    }
    // Lets the window's timers and queued lines run until `done` or about three seconds.
    static bool Until(const std::function<bool()>& done) { return ProcessUntil(done, 600); }
    // The words that reached unit 0's mailbox.
    static std::vector<std::uint32_t> UnitWords(const SimLocalBoard& sim) {
        std::vector<std::uint32_t> words;
        // Commands keeps the order the simulation recorded, so the result can be compared against
        // an exact sequence; commands with any other code are dropped.
        for (const auto& [cmd, data] : sim.Commands())
            if (cmd == 0x47470018u)
                words.push_back(data);
        return words;
    }
};

} // namespace

TEST_F(SoglWindowsTest, ValueEntryShowsTheValueOverItsDivisor) {
    TParamSetForm f;
    f.SetRange(0, 255, 100, 2);
    EXPECT_EQ(f.TrackEdit->text(), "50.0");
    EXPECT_EQ(f.GetValue(), 100);
    // The track bar is inverted: position 0 gives the range's top, 255, shown as 255 / 2 = 127.5.
    f.TrackBar->setValue(0); // the top
    EXPECT_EQ(f.GetValue(), 255);
    EXPECT_EQ(f.TrackEdit->text(), "127.5");
    // With a divisor of 1 the value shows whole, with no decimal part.
    f.SetRange(50, 250, 120, 1);
    EXPECT_EQ(f.TrackEdit->text(), "120");
    // The bar's maximum position gives the range's bottom, 50.
    f.TrackBar->setValue(f.TrackBar->maximum());
    EXPECT_EQ(f.GetValue(), 50);
    // 57 / 10 shows as 5.7.
    f.SetRange(0, 200, 57, 10);
    EXPECT_EQ(f.TrackEdit->text(), "5.7");
}

TEST_F(SoglWindowsTest, NumbersShowTheSystemsDecimalSeparator) {
    // The locale is set only while the window is built and reset straight after, yet the texts
    // below still use a comma, so the separator is taken when the window is made.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    auto form = MakeWithDevices();
    QLocale::setDefault(QLocale::c());
    TSoglForm& sogl = *form->SoglForm();
    EXPECT_EQ(sogl.Cells[TSoglForm::kColVolt][0]->text(), "0,0");
    sogl.show();
    // A level of 128 at index 6 of unit 0 shows as 5.02 volts, here with a comma.
    form->Run().Sogl.SoglLevel[0][6] = 128;
    sogl.RefreshDisplay();
    EXPECT_EQ(sogl.Cells[TSoglForm::kColVolt][5]->text(), "0,0");
    EXPECT_EQ(sogl.Cells[TSoglForm::kColFailLev][0]->text(), "0,0");
    EXPECT_EQ(sogl.Cells[TSoglForm::kColRingPause][17]->text(), "0,0");
    EXPECT_EQ(sogl.Sensor5Label->text(), "5,02");
    EXPECT_EQ(sogl.SetButtons[0]->text(), "0,0");
    sogl.ParamSetForm()->SetRange(0, 255, 101, 2);
    EXPECT_EQ(sogl.ParamSetForm()->TrackEdit->text(), "50,5");
    form.reset();
    // Puts the decimal separator back to "." for the tests that follow.
    SetDecimalSeparator(".");
}

TEST_F(SoglWindowsTest, ColumnHeadingsShowWholeOnTwoLines) {
    auto form = MakeWithDevices();
    TSoglForm& sogl = *form->SoglForm();
    sogl.show();
    // The smallest size the layout allows; processEvents lets the resize and the relayout take
    // effect before widths are read.
    sogl.resize(sogl.minimumSizeHint());
    QCoreApplication::processEvents();
    for (const char* stem : {"FailLev", "ActMinLev", "ActMaxLev", "RingLev", "PauseBefore",
                             "PauseBetween", "Polar", "Volt", "LinState", "Aon"}) {
        // Each heading label is found by its object name, "Head" followed by the stem.
        auto* head = sogl.findChild<QLabel*>(QString("Head%1").arg(stem));
        ASSERT_NE(head, nullptr) << stem;
        // Every word fits the column and the label is as tall as its wrapped text.
        const QFontMetrics fm(head->font());
        for (const QString& word : head->text().split(' ', Qt::SkipEmptyParts))
            EXPECT_LE(fm.horizontalAdvance(word), head->width()) << stem;
        EXPECT_GE(head->height(), head->heightForWidth(head->width())) << stem;
    }
}

TEST_F(SoglWindowsTest, UnitWithThreeChannelsStartsShowsAndStops) {
    SimLocalBus bus;
    auto sim = bus.Add(kVirk18LDevice, 0, 0x200003u); // unit 0 with three channels
    sim->ConfigureUnit(0, [](SimSoglUnit& u) {
        u.SetVersion(106);
        u.SetSerial(7);
    });
    auto form = MakeWithDevices();
    TSoglForm& sogl = *form->SoglForm();
    sogl.show();
    // Every start box is ticked by default, so the start button starts each unit that has
    // channels.
    for (QCheckBox* b : sogl.StartSoglBoxes)
        EXPECT_TRUE(b->isChecked());
    ASSERT_TRUE(form->StartSoglBtn->isEnabled());
    form->StartSoglBtnClick();
    ASSERT_TRUE(form->Run().Active());
    for (int n = 0; n < 18; ++n) {
        EXPECT_EQ(sogl.LineBoxes[n]->isEnabled(), n < 3) << n;
        EXPECT_EQ(sogl.ReqBoxes[n]->isEnabled(), n < 3) << n;
    }
    EXPECT_TRUE(sogl.SetDefaultBitBtn->isEnabled());
    EXPECT_TRUE(sogl.LineNumComboBox->isEnabled());
    EXPECT_FALSE(sogl.WrAdcComboBox->isEnabled());
    EXPECT_TRUE(sogl.Units().Started(0));
    EXPECT_FALSE(sogl.Units().Started(1)) << "no channels there";
    EXPECT_TRUE(sim->GroupMask() & 2u);
    // The start's sequence: version, number, the nine reads of every line, the line reset.
    std::vector<std::uint32_t> want = {SoglCommandWord(0, 21, 0), SoglCommandWord(0, 18, 0)};
    // The reads go over all six lines of unit 0, not only the three with channels.
    for (unsigned l = 0; l < 6; ++l)
        for (std::uint8_t code : kSoglReadCode)
            want.push_back(SoglCommandWord(l, code, 0));
    // Code 26 drives a line box and 27 a request box on this kind of board (see the box clicks
    // below); the start sends both with data 0 for each line.
    for (unsigned l = 0; l < 6; ++l)
        want.push_back(SoglCommandWord(l, 26, 0));
    for (unsigned l = 0; l < 6; ++l)
        want.push_back(SoglCommandWord(l, 27, 0));
    const auto words = UnitWords(*sim);
    // Only the prefix is compared, since polling may add words after the start sequence.
    ASSERT_GE(words.size(), want.size());
    EXPECT_EQ(std::vector<std::uint32_t>(words.begin(), words.begin() + want.size()), want);

    // The replies reach the display.
    const TSoglState& s = form->Run().Sogl;
    // The replies arrive on the run's own schedule, so the test waits for the values rather than
    // reading them at once.
    ASSERT_TRUE(Until([&] { return s.SoglSerial[0].load() == 7 && s.SoglVersion[0] > 0; }));
    ASSERT_TRUE(Until([&] { return s.SoglCurParams[0][5][kPauseBetween].load() == 2; }));
    ASSERT_TRUE(Until([&] { return s.SoglLevel[0][7].load() != 0; }));
    sogl.RefreshDisplay();
    EXPECT_EQ(sogl.Sensor5Label->text(), "5.02");
    EXPECT_EQ(sogl.Sensor12Label->text(), "12.00");
    // Version 106 shows as 1.06 and serial 7 as three digits, 007.
    EXPECT_EQ(sogl.VersionLabels[0]->text(), "1.06");
    EXPECT_EQ(sogl.ProgTypeLabels[0]->text(), "work");
    EXPECT_EQ(sogl.SerialLabels[0]->text(), "007");
    EXPECT_EQ(sogl.CountLabels[0]->text(), "3");
    // Unit 1 never started, so its count shows "?".
    EXPECT_EQ(sogl.CountLabels[1]->text(), "?");
    EXPECT_EQ(sogl.Cells[TSoglForm::kColFailLev][0]->text(), "10.0"); // 20 x 0.5
    EXPECT_EQ(sogl.Cells[TSoglForm::kColReqNum][4]->text(), "3");
    EXPECT_EQ(sogl.Cells[TSoglForm::kColAon][0]->text(), "Нет");

    // The boxes of a local board of the first kind.
    sim->ClearCommands();
    // Each box sends its word as soon as it toggles, with no wait needed.
    sogl.ReqBoxes[1]->setChecked(true);
    sogl.LineBoxes[2]->setChecked(true);
    EXPECT_EQ(UnitWords(*sim),
              (std::vector<std::uint32_t>{SoglCommandWord(1, 27, 1), SoglCommandWord(2, 26, 1)}));

    // "Все" and the dialog moved to the top: every line of the started unit, on timers.
    sim->ClearCommands();
    sogl.LineNumComboBox->setCurrentIndex(TSoglUnits::kAllLines);
    sogl.LineNumComboBoxChange();
    // With every line chosen, the parameter button shows "?" instead of one line's value.
    EXPECT_EQ(sogl.SetButtons[0]->text(), "?");
    // Queued before the click so it runs while the dialog opened by SetParamButtonClick is up:
    // position 0 is the range's top, so 255 is sent, as the first write shows.
    QTimer::singleShot(0, &sogl, [&] {
        sogl.ParamSetForm()->TrackBar->setValue(0);
        sogl.ParamSetForm()->accept();
    });
    sogl.SetParamButtonClick(0);
    EXPECT_TRUE(sogl.Units().Busy()) << "the waits run on timers";
    ASSERT_TRUE(Until([&] { return !sogl.Units().Busy(); }));
    std::vector<std::uint32_t> writes;
    // Keeps the words whose second byte is 2, the write code in SoglCommandWord(0, 2, 255).
    for (std::uint32_t w : UnitWords(*sim))
        if ((w >> 8 & 0xFF) == 2)
            writes.push_back(w);
    // One write per line of unit 0, six in all.
    EXPECT_EQ(writes.size(), 6u);
    EXPECT_EQ(writes.front(), SoglCommandWord(0, 2, 255));
    ASSERT_TRUE(Until([&] { return s.SoglCurParams[0][5][kFailLev].load() == 255; }));

    form->stopBtnClick();
    // Stopping finishes asynchronously, so the test waits for the run to go inactive.
    ASSERT_TRUE(Until([&] { return !form->Run().Active(); }));
    EXPECT_FALSE(sogl.Units().Started(0));
    for (int n = 0; n < 6; ++n) {
        // After the stop the boxes are both disabled and cleared.
        EXPECT_FALSE(sogl.LineBoxes[n]->isEnabled() || sogl.LineBoxes[n]->isChecked()) << n;
        EXPECT_FALSE(sogl.ReqBoxes[n]->isEnabled() || sogl.ReqBoxes[n]->isChecked()) << n;
    }
    EXPECT_FALSE(sogl.SetDefaultBitBtn->isEnabled());
    EXPECT_TRUE(sogl.WrAdcComboBox->isEnabled());
    sogl.RefreshDisplay();
    // A stopped unit shows placeholders in place of its version and serial.
    EXPECT_EQ(sogl.VersionLabels[0]->text(), "?.??");
    EXPECT_EQ(sogl.SerialLabels[0]->text(), "???");
    EXPECT_TRUE(Logged(*form, "Stop Sogl_0"));
}

TEST_F(SoglWindowsTest, AfterAConsoleTestEveryLineOfAStartedUnitIsEnabled) {
    SimLocalBus bus;
    bus.Add(kVirk18LDevice, 0, 0x200033u); // units 0 and 1 with three channels each
    auto form = MakeWithDevices();
    TSoglForm& sogl = *form->SoglForm();
    // Unit 1 is left out of the start so that PrepareForPultTest has a unit to start.
    sogl.StartSoglBoxes[1]->setChecked(false);
    form->StartSoglBtnClick();
    ASSERT_TRUE(form->Run().Active());
    EXPECT_FALSE(sogl.Units().Started(1));
    sogl.PrepareForPultTest();
    EXPECT_TRUE(sogl.Units().Started(1)) << "ticking its start box started it";
    EXPECT_EQ(sogl.AdcDataOnComboBox->currentIndex(), 2);
    EXPECT_FALSE(sogl.CheckPolarCheckBox->isChecked());
    EXPECT_FALSE(form->AddonParam->isEnabled());
    sogl.EnableAllControls(false);
    EXPECT_FALSE(sogl.LineBoxes[0]->isEnabled());
    EXPECT_FALSE(sogl.StartSoglBoxes[0]->isEnabled());
    sogl.EnableAllControls(true);
    // Both started units' six lines each, twelve in all, are enabled again.
    for (int n = 0; n < 18; ++n) {
        EXPECT_EQ(sogl.LineBoxes[n]->isEnabled(), n < 12) << n;
        EXPECT_EQ(sogl.ReqBoxes[n]->isEnabled(), n < 12) << n;
    }
    EXPECT_TRUE(sogl.WrAdcComboBox->isEnabled());
    form->Run().StopNow();
}

TEST_F(SoglWindowsTest, AddonWindowDialsAndLabelsItsAmplitude) {
    SimLocalBus bus;
    auto sim = bus.Add(kVirk18LDevice, 0, 0x200003u);
    auto form = MakeWithDevices();
    TAddonParamForm& addon = *form->AddonParamForm();
    form->SoglForm()->CheckPolarCheckBox->setChecked(false); // no polarity checks between
    // The label shows the bar's value as a percentage, 0 then 37.
    addon.AmplTrackBar->setValue(0);
    EXPECT_EQ(addon.AmplLabel->text(), "Амплитуда (0 %)");
    addon.AmplTrackBar->setValue(37);
    EXPECT_EQ(addon.AmplLabel->text(), "Амплитуда (37 %)");
    EXPECT_TRUE(addon.SetReqParamBtn->isEnabled());

    form->StartSoglBtnClick();
    ASSERT_TRUE(form->Run().Active());
    // The dial boxes follow unit 0's lines: three of them, so Dial[3] stays disabled.
    EXPECT_TRUE(addon.Dial[2]->isEnabled());
    EXPECT_FALSE(addon.Dial[3]->isEnabled()) << "unit 0 has three lines";
    addon.DialNumberEdit->setText("0,");
    EXPECT_TRUE(addon.DialBtn->isEnabled());
    // No dial box is ticked yet, so the window logs an error and sends nothing.
    addon.DialBtnClick();
    EXPECT_TRUE(Logged(*form, "Ошибка: Не задана ни одна линия"));
    addon.Dial[1]->setChecked(true);
    sim->ClearCommands();
    addon.DialBtnClick();
    // While dialing, the line is switched on and its box locked until the dialing ends.
    EXPECT_TRUE(form->SoglForm()->LineBoxes[1]->isChecked());
    EXPECT_FALSE(form->SoglForm()->LineBoxes[1]->isEnabled());
    ASSERT_TRUE(Until([&] { return Logged(*form, "Набор номера окончен"); }));
    // The line goes on with code 26, then the dial words with code 27 follow.
    EXPECT_EQ(UnitWords(*sim),
              (std::vector<std::uint32_t>{SoglCommandWord(1, 26, 1), SoglCommandWord(1, 27, 10),
                                          SoglCommandWord(1, 27, 11)}));
    EXPECT_TRUE(form->SoglForm()->LineBoxes[1]->isEnabled());
    EXPECT_TRUE(addon.DialBtn->isEnabled());
    form->Run().StopNow();
}

// The add-on window's "..." only chooses the file to send: nothing can be deleted
// or renamed from its dialog.
TEST_F(SoglWindowsTest, TheAddonFileDialogIsReadOnly) {
    SimLocalBus bus;
    bus.Add(kVirk18LDevice, 0, 0x200003u);
    auto form = MakeWithDevices();
    TAddonParamForm& addon = *form->AddonParamForm();
    // The process id in the folder name keeps runs of the tests apart.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("virk_fd_" + std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(dir);
    addon.TxFilenameEdit->setText(QString::fromStdString(dir.string()));
    // The probe is in place before the click so it can record how the dialog is set up.
    zelan::test::FileDialogProbe probe;
    QTest::mouseClick(addon.TxBrowseBtn, Qt::LeftButton);
    ASSERT_TRUE(probe.seen.shown);
    EXPECT_EQ(probe.seen.folder, dir.string());
    EXPECT_TRUE(probe.seen.readOnly);
    EXPECT_FALSE(probe.seen.canChange);
    EXPECT_TRUE(probe.seen.baitKept);
    // Removes the folder made for the dialog.
    std::filesystem::remove_all(dir);
}

TEST_F(SoglWindowsTest, ASilentUnitShowsNothingAndKeepsTheFixThatStoresNoZeros) {
    SimLocalBus bus;
    auto sim = bus.Add(kVirk18LDevice, 0, 0x200006u);
    sim->ConfigureUnit(0, [](SimSoglUnit& u) { u.SetSilent(true); });
    auto form = MakeWithDevices();
    TSoglForm& sogl = *form->SoglForm();
    form->StartSoglBtnClick();
    ASSERT_TRUE(form->Run().Active());
    EXPECT_TRUE(sogl.Units().Started(0)) << "the unit is started whether it answers or not";
    // Hidden, the window shows nothing new; shown, it shows the unanswered unit.
    sogl.Cells[TSoglForm::kColReqLen][0]->setText("x");
    sogl.RefreshDisplay();
    EXPECT_EQ(sogl.Cells[TSoglForm::kColReqLen][0]->text(), "x");
    sogl.show();
    // About 300 ms of event processing, 60 steps of 5 ms.
    for (int i = 0; i < 60; ++i) { // replies would have arrived by now
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    sogl.RefreshDisplay();
    // Once shown, the unanswered unit shows zeros and placeholders.
    EXPECT_EQ(sogl.Cells[TSoglForm::kColReqLen][0]->text(), "0");
    EXPECT_EQ(sogl.Cells[TSoglForm::kColFailLev][0]->text(), "0.0");
    EXPECT_EQ(sogl.VersionLabels[0]->text(), "?.??");
    EXPECT_EQ(sogl.SerialLabels[0]->text(), "???");
    // Only zeros were read from the silent unit, so storing writes no section for it.
    sogl.StoreSettingBitBtnClick();
    zelan::IniFile ini(form->SettingsPath());
    EXPECT_FALSE(ini.sectionExists("Sogl_0"));
    form->Run().StopNow();
}

TEST_F(SoglWindowsTest, RunOnTheSecondKindSendsTheCallerIdWaveform) {
    SimLocalBus bus;
    auto sim = bus.Add(kZelanPciDevice, 0, 0x210006u);
    auto form = MakeWithDevices();
    TAddonParamForm& addon = *form->AddonParamForm();
    // The rectangular form at full amplitude; the start sends its points in order and they must
    // equal AonReqPoints for the same form and amplitude.
    addon.AonReqForm->setCurrentIndex(kAonRect);
    addon.AmplTrackBar->setValue(100);
    form->StartSoglBtnClick();
    ASSERT_TRUE(form->Run().Active());
    std::vector<std::uint32_t> points;
    for (const auto& [cmd, data] : sim->Commands())
        if (cmd == (kMailboxMark | kCmdAonReqPoint))
            points.push_back(data);
    const auto want = AonReqPoints(kAonRect, 100);
    EXPECT_EQ(points, std::vector<std::uint32_t>(want.begin(), want.end()));
    // The caller-ID request box of the second kind switches with code 26.
    sim->ClearCommands();
    form->SoglForm()->ReqBoxes[0]->setChecked(true);
    ASSERT_FALSE(sim->Commands().empty());
    // On this kind the request box sends code 26 with data 6, where the first kind uses code 27.
    EXPECT_EQ(sim->Commands().back().second, SoglCommandWord(0, 26, 6));
    form->Run().StopNow();
}

TEST_F(SoglWindowsTest, FailedGroupSwitchEnablesTheBoxesButLeavesTheUnitStopped) {
    SimGroup group;
    SimNetBoardConfig c;
    c.address = "127.0.19.31";
    c.packetsPerSecond = 400;
    c.channels = 3;
    SimNetBoard& sim = group.Add(c);
    auto form = MakeWithDevices();
    TSoglForm& sogl = *form->SoglForm();
    form->Settings().BroadcastAddress = c.address;
    // Index 1 is the network kind; the search is run again by hand because the type changes after
    // the window was made.
    form->DeviceForm()->DeviceType->setCurrentIndex(1);
    form->DeviceForm()->ConfPortNumberEdit->setText(QString::number(group.port));
    form->DeviceForm()->TimeoutRxSpinEdit->setValue(300);
    form->SearchDevices();
    ASSERT_EQ(form->Search().Table().size(), 1u);
    form->StartSoglBtnClick();
    ASSERT_TRUE(form->Run().Active());
    ASSERT_TRUE(sogl.Units().Started(0));
    sogl.StartSoglBoxes[0]->setChecked(false);
    // Unticking the start box stops the unit at once.
    ASSERT_FALSE(sogl.Units().Started(0));
    // The board stops answering: switching the unit's group on fails.
    SimNetFaults silent;
    silent.silent = true;
    sim.SetFaults(silent);
    sogl.StartSoglBoxes[0]->setChecked(true);
    // The start fails, yet the unit's three lines stay enabled.
    EXPECT_FALSE(sogl.Units().Started(0));
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(sogl.LineBoxes[n]->isEnabled(), n < 3) << n;
        EXPECT_EQ(sogl.ReqBoxes[n]->isEnabled(), n < 3) << n;
    }
    // Its boxes send nothing while it is stopped.
    const std::size_t before = sim.Commands().size();
    sogl.LineBoxes[0]->setChecked(true);
    // A stopped unit's boxes record a tick without sending anything.
    EXPECT_EQ(sim.Commands().size(), before);
    sogl.LineBoxes[0]->setChecked(false);
    // Answering again, the same box starts it.
    sim.SetFaults({});
    // The box is still ticked, and setChecked(true) on a ticked box emits no toggle, so it is
    // cleared first.
    sogl.StartSoglBoxes[0]->setChecked(false);
    sogl.StartSoglBoxes[0]->setChecked(true);
    EXPECT_TRUE(sogl.Units().Started(0));
    EXPECT_TRUE(sogl.LineBoxes[0]->isEnabled());
    form->Run().StopNow();
}

TEST_F(SoglWindowsTest, NetworkBoardShowsNoSupplySensors) {
    SimLocalBus bus;
    bus.Add(kVirk18LDevice, 0, 0x200006u);
    auto form = MakeWithDevices();
    TSoglForm& sogl = *form->SoglForm();
    sogl.show();
    form->Run().Sogl.SoglLevel[0][6] = 128;
    form->Run().Sogl.SoglLevel[0][7] = 213;
    sogl.RefreshDisplay();
    EXPECT_EQ(sogl.Sensor5Label->text(), "5.02");
    EXPECT_EQ(sogl.Sensor12Label->text(), "12.00");
    // The sensors follow the chosen device type, not the board that is running: the network kind
    // shows none.
    form->DeviceForm()->DeviceType->setCurrentIndex(1);
    sogl.RefreshDisplay();
    EXPECT_EQ(sogl.Sensor5Label->text(), "Нет");
    EXPECT_EQ(sogl.Sensor12Label->text(), "Нет");
}

// With a unit started (its line and request boxes, the table's row and the parameter
// buttons enabled): Tab from the first control goes through every control in reading
// order and comes round, Shift+Tab the same way back.
TEST_F(SoglWindowsTest, TabGoesInReadingOrderWithAUnitStarted) {
    SimLocalBus bus;
    bus.Add(kVirk18LDevice, 0, 0x200003u); // unit 0 with three channels
    auto form = MakeWithDevices();
    TSoglForm& sogl = *form->SoglForm();
    form->StartSoglBtnClick();
    ASSERT_TRUE(form->Run().Active());
    // The start must have enabled the unit's controls, or the tab walk would skip them.
    ASSERT_TRUE(sogl.LineBoxes[0]->isEnabled());
    ASSERT_TRUE(sogl.SetDefaultBitBtn->isEnabled());
    zelan::test::expectTabInReadingOrder(&sogl);
    form->Run().StopNow();
}
