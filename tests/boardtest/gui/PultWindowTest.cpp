#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <functional>

#include "DeviceForm.h"
#include "MainVirkTestForm.h"
#include "PultForm.h"
#include "SoglForm.h"
#include "WindowFixture.h"
#include "sim/SimLocalBoard.h"
#include "sim/SimPult.h"
#include "texts/Lng.h"

using namespace zelan::boardtest;

namespace {

class PultWindowTest : public BoardWindowFixture {
protected:
    // Lets the window's timers and queued lines run until `done` or about five seconds.
    static bool Until(const std::function<bool()>& done) { return ProcessUntil(done, 1000); }
    static void Click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    // The window shows 0 V and every key off.
    static bool ShowsSafe(TPultForm& pult) {
        for (int n = 0; n < 18; ++n)
            if (pult.Lin0Key1[n]->isChecked() || pult.Lin0Key2[n]->isChecked())
                return false;
        return pult.DacTrackBar->value() == 0 && pult.VoltageLabel->text() == "0.0 В";
    }
    // A console value that puts a voltage (over 0.5 V) or a key on.
    static bool Energising(std::uint32_t data) {
        if ((data & 0xF000) == 0x2000)
            return 4095 - (data & 0x0FFF) > 158;
        if ((data & 0xF000) != 0x3000)
            return false;
        const std::uint32_t keys = ((data >> 8) & 0x0F) < 4 ? 0xFF : 0x0F;
        return (data & keys) != keys;
    }
    // The message lines from the last `title` on.
    static QStringList LinesFrom(const TmainVirkTestForm& form, const QString& title) {
        QStringList lines;
        for (int i = 0; i < form.logListBox->count(); ++i) {
            const QString text = form.logListBox->item(i)->text();
            if (text.endsWith(title))
                lines.clear();
            lines << text;
        }
        return lines;
    }
};

} // namespace

TEST_F(PultWindowTest, ConsoleByHandAndATestStoppedByTheStopButton) {
    SimLocalBus bus;
    auto board = bus.Add(kVirk18LDevice, 0, 0x200006u); // unit 0 with six lines
    auto console = bus.Add(kVirk18LDevice, 1, 0x101000u);
    SimPult model(console, board);
    model.Start(20);
    auto form = Make();
    form->SetLanguage();
    form->DeviceForm()->DeviceTypeChange();
    TPultForm& pult = *form->PultForm();
    pult.SetClock([&model] { return model.NowMs(); });
    pult.show();
    EXPECT_FALSE(pult.Set90BitBtn->isEnabled()) << "no console run yet";
    ASSERT_TRUE(form->PultBitBtn->isEnabled());

    form->StartSoglBtnClick();
    ASSERT_TRUE(form->Run().ConsoleOpen.load());
    EXPECT_TRUE(pult.Set90BitBtn->isEnabled());
    EXPECT_TRUE(pult.Lin0Key2[5]->isEnabled());
    EXPECT_FALSE(pult.Lin0Key2[6]->isEnabled()) << "unit 1 has no lines";

    // A voltage set waits on the window's timer, never inside the click.
    pult.Set90BitBtn->click();
    EXPECT_TRUE(pult.Tests().Busy());
    EXPECT_TRUE(pult.TestTimer->isActive());
    ASSERT_TRUE(Until([&] { return !pult.Tests().Busy(); }));
    EXPECT_EQ(pult.Tests().Result(), 1);
    pult.RefreshDisplay();
    EXPECT_EQ(pult.VoltageLabel->text(), "90.0 В");
    EXPECT_EQ(pult.DacRefLabel->text(), "1725");
    EXPECT_EQ(pult.AdcRefLabel->text(), "410");
    EXPECT_TRUE(pult.ADCLabel->text().endsWith(" В"));
    EXPECT_FALSE(pult.VoltOKBox->isChecked()) << "established";

    // Hidden, the window shows nothing new, and the measured voltage still follows.
    pult.hide();
    pult.Lin0Key2[5]->click();
    ASSERT_TRUE(Until([&] { return model.Register(1) == 0xF7; })) << "key 2 of line 5";
    pult.Set4BitBtn->click();
    ASSERT_TRUE(Until([&] { return !pult.Tests().Busy(); }));
    EXPECT_NEAR(pult.Console().MeasuredVolts(), 4.0, 0.5);

    // A test stopped by the main window's stop button: the console is left safe.
    pult.show();
    pult.UtechkiBitBtn->click();
    EXPECT_FALSE(pult.UtechkiBitBtn->isEnabled()) << "controls off during a test";
    ASSERT_TRUE(Until([&] { return model.SourceVolts() > 100.0; }));
    form->stopBtnClick();
    ASSERT_TRUE(Until([&] { return !form->Run().Active(); }));
    EXPECT_FALSE(pult.Tests().Busy());
    EXPECT_TRUE(Logged(*form, "Тест не прошел"));
    ASSERT_TRUE(Until([&] { return model.SourceVolts() < 0.5; }));
    EXPECT_TRUE(model.AllKeysOff());
    EXPECT_FALSE(pult.Set90BitBtn->isEnabled());
}

// "Включить все" and "90 Вольт", then each way the operator can end the run or leave
// the console window: the console is told 0 V and every key off, the window shows it,
// and the next "Старт" energises nothing by itself.
TEST_F(PultWindowTest, EveryEndLeavesTheConsoleAtZeroVoltsAndTheNextStartEnergisesNothing) {
    enum class End { Stop, StopAtOnce, CloseConsoleWindow, CloseProgram };
    const struct {
        const char* what;
        End end;
    } cases[] = {
        {"Стоп", End::Stop},
        {"Стоп at once after 90 Вольт", End::StopAtOnce},
        {"closing the console window", End::CloseConsoleWindow},
        {"closing the program", End::CloseProgram},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimLocalBus bus;
        auto board = bus.Add(kVirk18LDevice, 0, 0x200006u);
        auto console = bus.Add(kVirk18LDevice, 1, 0x101000u);
        SimPult model(console, board);
        model.Start(20);
        auto form = Make();
        form->DeviceForm()->DeviceTypeChange();
        QPointer<TPultForm> pult = form->PultForm();
        pult->SetClock([&model] { return model.NowMs(); });
        pult->show();
        form->StartSoglBtnClick();
        ASSERT_TRUE(form->Run().ConsoleOpen.load());

        Click(pult->AllKeysOnBitBtn);
        Click(pult->Set90BitBtn);
        if (c.end != End::StopAtOnce) {
            ASSERT_TRUE(Until([&] { return !pult->Tests().Busy(); }));
            ASSERT_GT(model.SourceVolts(), 85.0);
        }
        EXPECT_TRUE(pult->Lin0Key2[3]->isChecked());
        switch (c.end) {
        case End::Stop:
        case End::StopAtOnce:
            form->stopBtnClick();
            ASSERT_TRUE(Until([&] { return !form->Run().Active(); }));
            break;
        case End::CloseConsoleWindow:
            pult->close();
            EXPECT_TRUE(form->Run().Active()) << "the run goes on";
            break;
        case End::CloseProgram:
            form->close();
            EXPECT_FALSE(form->Run().Active());
            break;
        }
        EXPECT_TRUE(Until([&] { return model.SourceVolts() < 0.5; }));
        EXPECT_LE(model.Dac(), 158u);
        EXPECT_TRUE(model.AllKeysOff());
        ASSERT_TRUE(pult);
        EXPECT_TRUE(ShowsSafe(*pult));
        if (c.end == End::CloseConsoleWindow || c.end == End::CloseProgram)
            continue;

        const std::size_t from = console->Commands().size();
        form->StartSoglBtnClick();
        ASSERT_TRUE(form->Run().ConsoleOpen.load());
        ProcessUntil([] { return false; }, 60); // the window's timers run a while
        const auto commands = console->Commands();
        for (std::size_t i = from; i < commands.size(); ++i)
            EXPECT_FALSE(Energising(commands[i].second)) << std::hex << commands[i].second;
        EXPECT_TRUE(ShowsSafe(*pult));
        EXPECT_TRUE(model.AllKeysOff());
        EXPECT_LT(model.SourceVolts(), 0.5);
        form->stopBtnClick();
        ASSERT_TRUE(Until([&] { return !form->Run().Active(); }));
    }
}

// The first console test of a run gives the verdict of the second, whatever the units
// window showed before: its data mode is sent after the preparation, to every unit the
// preparation started, and no data mode line comes between the title and the verdict.
TEST_F(PultWindowTest, FirstConsoleTestOfARunGivesTheVerdictOfTheSecond) {
    const struct {
        const char* what;
        int dataMode;           // the units window's "Данные АЦП" at the run's start
        bool unit0Ticked;       // its "Пуск согл." of unit 0
        bool calibrationResult; // "Результаты калибр.", else "Исходное сост."
    } cases[] = {
        {"Выкл, the initial state test", 0, true, false},
        {"Рабоч, the initial state test", 1, true, false},
        {"Отлад, unit 0 started by the test, the calibration result", 2, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimLocalBus bus;
        auto board = bus.Add(kVirk18LDevice, 0, 0x200006u);
        auto console = bus.Add(kVirk18LDevice, 1, 0x101000u);
        SimPult model(console, board);
        model.Start(20);
        auto form = Make();
        form->DeviceForm()->DeviceTypeChange();
        TSoglForm& sogl = *form->SoglForm();
        sogl.AdcDataOnComboBox->setCurrentIndex(c.dataMode);
        sogl.StartSoglBoxes[0]->setChecked(c.unit0Ticked);
        TPultForm& pult = *form->PultForm();
        pult.SetClock([&model] { return model.NowMs(); });
        pult.show();
        form->StartSoglBtnClick();
        ASSERT_TRUE(form->Run().ConsoleOpen.load());
        ASSERT_TRUE(Until([&] { return model.NowMs() > 200; }));

        QPushButton* button =
            c.calibrationResult ? pult.ResultKalibrBitBtn : pult.TestSrcStateBitBtn;
        const QString title = c.calibrationResult ? QString::fromUtf8("Тест результатов калибровки")
                                                  : QString::fromUtf8("Тест исходного состояния");
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt == 0 ? "first" : "second");
            Click(button);
            ASSERT_TRUE(ProcessUntil([&] { return !pult.Tests().Busy(); }, 6000));
            const QStringList lines = LinesFrom(*form, title);
            EXPECT_TRUE(lines.last().endsWith(QString::fromUtf8("Тест прошел")))
                << lines.join(" / ").toStdString();
            for (const QString& line : lines)
                EXPECT_FALSE(line.contains(QString::fromUtf8("Прием данных от АЦП")))
                    << line.toStdString();
        }
        EXPECT_TRUE(form->Run().ChangeLogOn.load()) << "the change log is on again";
        form->stopBtnClick();
        ASSERT_TRUE(Until([&] { return !form->Run().Active(); }));
    }
}

// The key rows of lines 9 to 17 carry captions of their own, from the language file
// under their names like every other caption of the window.
TEST_F(PultWindowTest, SecondKeyBlockHasItsOwnCaptions) {
    auto form = Make();
    TPultForm& pult = *form->PultForm();
    pult.show();
    auto* out1 = pult.findChild<QLabel*>("Label30");
    auto* out2 = pult.findChild<QLabel*>("Label35");
    ASSERT_NE(out1, nullptr);
    ASSERT_NE(out2, nullptr);
    EXPECT_EQ(out1->text(), "Вывод 1");
    EXPECT_EQ(out2->text(), "Вывод 2");
    // Each stands in the row of its output's boxes of the second block.
    QTRY_VERIFY(out1->isVisible());
    auto middle = [](const QWidget* w) { return w->geometry().center().y(); };
    EXPECT_NEAR(middle(out1), middle(pult.Lin0Key1[9]), 6);
    EXPECT_NEAR(middle(out2), middle(pult.Lin0Key2[9]), 6);

    dir.write("lang.ini", "[VIRK_TEST_SECTION]\r\nl7_capt_Label30=Output 1 (9-17)\r\n"
                          "l7_capt_Label35=Output 2 (9-17)\r\n");
    CLng::Instance().Load(dir.file("lang.ini"), CLng::kSection);
    pult.SetLanguage();
    CLng::Instance().Load(dir.file("none.ini"), CLng::kSection);
    EXPECT_EQ(out1->text(), "Output 1 (9-17)");
    EXPECT_EQ(out2->text(), "Output 2 (9-17)");
}
