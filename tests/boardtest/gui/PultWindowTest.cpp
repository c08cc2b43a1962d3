#include <gtest/gtest.h>

#include <QApplication>
#include <functional>

#include "DeviceForm.h"
#include "MainVirkTestForm.h"
#include "PultForm.h"
#include "SoglForm.h"
#include "WindowFixture.h"
#include "sim/SimLocalBoard.h"
#include "sim/SimPult.h"

using namespace zelan::boardtest;

namespace {

class PultWindowTest : public BoardWindowFixture {
protected:
    // Lets the window's timers and queued lines run until `done` or about five seconds.
    static bool Until(const std::function<bool()>& done) { return ProcessUntil(done, 1000); }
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
    EXPECT_EQ(pult.VoltageLabel->text(), "90.0 B");
    EXPECT_EQ(pult.DacRefLabel->text(), "1725");
    EXPECT_EQ(pult.AdcRefLabel->text(), "410");
    EXPECT_TRUE(pult.ADCLabel->text().endsWith(" B"));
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
