#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#include "AdcSetForm.h"
#include "AddonParamForm.h"
#include "DeviceForm.h"
#include "FakeAudio.h"
#include "IniFile.h"
#include "MainVirkTestForm.h"
#include "NetConfigForms.h"
#include "ParamSetForm.h"
#include "PultForm.h"
#include "ResultForm.h"
#include "SimGroup.h"
#include "SoglForm.h"
#include "TabOrder.h"
#include "TestDir.h"
#include "WindowFixture.h"
#include "sim/SimLocalBoard.h"
#include "sim/SimNetBoard.h"
#include "stream/WaveOut.h"
#include "texts/Skin.h"

using namespace zelan::boardtest;

namespace {

class MainWindowTest : public BoardWindowFixture {
protected:
    // A window set to search the network board that `group` holds at `address`, shown
    // (so it has searched); the board is given back in `sim`.
    auto ShownOnNetworkBoard(SimGroup& group, const std::string& address, SimNetBoard*& sim) {
        SimNetBoardConfig config;
        config.address = address;
        config.packetsPerSecond = 400;
        sim = &group.Add(config);
        auto form = Make();
        form->Settings().BroadcastAddress = config.address;
        form->DeviceForm()->DeviceType->setCurrentIndex(1);
        form->DeviceForm()->ConfPortNumberEdit->setText(QString::number(group.port));
        form->DeviceForm()->TimeoutRxSpinEdit->setValue(3000); // the program's default
        form->show();                                          // searches
        return form;
    }
};

} // namespace

TEST_F(MainWindowTest, StartsWithTheDefaultsAndBuiltInTexts) {
    auto form = Make();
    form->SetLanguage();
    EXPECT_EQ(form->windowTitle(), " Тестовая программа изделий: VIRK-18L,VIRK-PCI,VIRK-NET");
    EXPECT_EQ(form->CloseBtn->text(), "Выход");
    EXPECT_EQ(form->ADC_0_Btn->text(), "Парметры АЦП");
    EXPECT_EQ(form->DeviceForm()->ConfPortNumberEdit->text(), "47000");
    EXPECT_EQ(form->DeviceForm()->TimeoutRxSpinEdit->value(), 3000);
    EXPECT_TRUE(form->ResetWDSRCheckBox->isChecked());
    // No device chosen: the status display does not apply.
    form->ShowBoardStatus();
    EXPECT_EQ(form->WDLabel->text(), "Нет");
    EXPECT_EQ(form->PDLabel->text(), "Нет");
    EXPECT_EQ(form->WDAlarmLabel->text(), "Нет");
    EXPECT_TRUE(form->ResetWDSRCheckBox->isHidden());
}

TEST_F(MainWindowTest, DeviceWindowPortAndTransferTexts) {
    auto form = Make();
    TDeviceForm& d = *form->DeviceForm();
    d.show();
    QLineEdit* port = d.ConfPortNumberEdit;
    struct Case {
        const char* typed;
        const char* shown;
    };
    // What the operator types, then Enter: empty or below 4096 becomes 4096; at most
    // 65535 and five digits go in.
    const Case cases[] = {{"", "4096"},      {"80", "4096"},     {"47001", "47001"},
                          {"99999", "9999"}, {"65535", "65535"}, {"65536", "6553"}};
    for (const Case& c : cases) {
        port->selectAll();
        QTest::keyClick(port, Qt::Key_Backspace);
        QTest::keyClicks(port, c.typed);
        QTest::keyClick(port, Qt::Key_Return);
        EXPECT_EQ(port->text(), c.shown) << c.typed;
    }
    d.DeviceType->setCurrentIndex(0);
    d.FillTransferLists();
    EXPECT_EQ(d.RxTransferSize->itemText(5), "5. 8192 Байт");
}

TEST_F(MainWindowTest, LocalBoardFoundShowsTheStatusLabels) {
    SimLocalBus bus;
    bus.Add(kVirk18LDevice, 0, 0x200006u);
    auto form = Make();
    form->DeviceForm()->DeviceTypeChange();
    ASSERT_EQ(form->DeviceForm()->DeviceNumber->count(), 1);
    EXPECT_TRUE(form->StartSoglBtn->isEnabled());
    EXPECT_TRUE(form->TestADCBtn->isEnabled());
    EXPECT_FALSE(form->AddonParam->isEnabled());
    EXPECT_EQ(form->WDLabel->text(), "???");
    EXPECT_FALSE(form->ResetWDSRCheckBox->isHidden());
    const QString last = form->logListBox->item(form->logListBox->count() - 1)->text();
    EXPECT_TRUE(last.endsWith("Найдено устройств: 1")) << last.toStdString();
    form->SetRunHooks([] { return true; }, [] {});
    form->WatchdogAlarm = true;
    form->ShowBoardStatus();
    EXPECT_EQ(form->WDAlarmLabel->text(), "Тревога");
    EXPECT_EQ(form->WDLabel->text(), "Выкл.");
    EXPECT_EQ(form->PDLabel->text(), "Закрыт");
}

TEST_F(MainWindowTest, LinesFromAnotherThreadArriveThroughTheQueue) {
    auto form = Make();
    const int before = form->logListBox->count();
    std::thread worker([&] { form->AddLog(QString("from the worker")); });
    worker.join();
    EXPECT_EQ(form->logListBox->count(), before) << "not touched off the window thread";
    QCoreApplication::processEvents();
    ASSERT_EQ(form->logListBox->count(), before + 1);
    const QString line = form->logListBox->item(before)->text();
    EXPECT_TRUE(line.endsWith("    from the worker"));
    EXPECT_EQ(
        line.indexOf(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4}  \\d\\d:\\d\\d:\\d\\d    ")), 0)
        << line.toStdString();
}

TEST_F(MainWindowTest, ExitButtonSavesSettingsAndTheMessageList) {
    {
        auto form = Make();
        form->WriteToDiskStream->setChecked(true);
        form->ListenChComboBox->setCurrentIndex(5);
        form->ResetWDSRCheckBox->setChecked(false);
        form->DeviceForm()->ConfPortNumberEdit->setText("48001");
        form->DeviceForm()->TimeoutRxSpinEdit->setValue(5000);
        form->AddLog(QString("Проверка"));
        form->CloseBtnClick();
    }
    EXPECT_NE(dir.read("virktest.log").find("\xCF\xF0\xEE\xE2\xE5\xF0\xEA\xE0\n"),
              std::string::npos)
        << "the message list is saved in CP1251";
    auto form = Make();
    EXPECT_TRUE(form->WriteToDiskStream->isChecked());
    EXPECT_TRUE(form->WriteStreamFlag.load());
    EXPECT_EQ(form->ListenChComboBox->currentIndex(), 5);
    EXPECT_FALSE(form->ResetWDSRCheckBox->isChecked());
    EXPECT_EQ(form->DeviceForm()->ConfPortNumberEdit->text(), "48001");
    EXPECT_EQ(form->DeviceForm()->TimeoutRxSpinEdit->value(), 5000);
}

namespace {

// Points the user's base folders into the test's folder for one scope.
struct UserBaseFolders {
    explicit UserBaseFolders(const TestDir& dir, const std::string& config = "config") {
        ::setenv("XDG_CONFIG_HOME", dir.file(config).c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    }
    ~UserBaseFolders() {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
    }
};

} // namespace

// An installation: the program's folder cannot be written. The settings go to the
// user's configuration folder, first filled from those shipped beside the program,
// the message list to the user's data folder; they are there at the next start.
TEST_F(MainWindowTest, FromAReadOnlyProgramFolderSettingsAreKeptAcrossTwoStarts) {
    namespace fs = std::filesystem;
    UserBaseFolders folders(dir);
    const fs::path inst = dir.path / "lib-zelan";
    fs::create_directory(inst);
    const std::string shipped = "[Main]\nScanTime=7000\n[PultForm]\nTableFolder=/srv/tables\n";
    dir.write("lib-zelan/virktest.ini", shipped);
    fs::permissions(inst, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string base = (inst / "virktest").string();
    EXPECT_TRUE(TBoardTestFiles::Locate(dir.file("virktest")).settings == dir.file("virktest.ini"));
    EXPECT_TRUE(TBoardTestFiles::Locate((dir.path / "none" / "virktest").string()).perUser);
    // The package's folder is never written, even by an account that could (root).
    EXPECT_TRUE(TBoardTestFiles::Locate("/usr/lib/zelan/virktest").perUser);
    QStringList failures;
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        TmainVirkTestForm form(*skin, TBoardTestFiles::PerUser(base));
        form.WriteFailed = [&](const QString& text) { failures << text; };
        EXPECT_EQ(form.DeviceForm()->TimeoutRxSpinEdit->value(), 7000);
        EXPECT_EQ(form.Settings().TableFolder, "/srv/tables");
        if (start == 1) {
            EXPECT_EQ(form.DeviceForm()->ConfPortNumberEdit->text(), "47000");
            form.DeviceForm()->ConfPortNumberEdit->setText("48001");
            form.ListenChComboBox->setCurrentIndex(5);
        } else {
            EXPECT_EQ(form.DeviceForm()->ConfPortNumberEdit->text(), "48001");
            EXPECT_EQ(form.ListenChComboBox->currentIndex(), 5);
        }
        form.AddLog(QString("Проверка"));
        QTest::mouseClick(form.CloseBtn, Qt::LeftButton);
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join("; ").toStdString();
    EXPECT_EQ(fs::status(dir.path / "config" / "zelan").permissions() & fs::perms::all,
              fs::perms::owner_all);
    EXPECT_NE(dir.read("config/zelan/virktest.ini").find("ConfigPort=48001"), std::string::npos);
    EXPECT_NE(dir.read("data/zelan/virktest.log").find("\xCF\xF0\xEE\xE2\xE5\xF0\xEA\xE0\n"),
              std::string::npos);
    // Nothing beside the program changed.
    EXPECT_EQ(dir.read("lib-zelan/virktest.ini"), shipped);
    EXPECT_EQ(std::distance(fs::directory_iterator(inst), fs::directory_iterator()), 1);
    fs::permissions(inst, fs::perms::owner_all);
}

// Where nothing can be written, the start says so in the list and the exit button
// tells the operator which files were not written.
TEST_F(MainWindowTest, SettingsThatCannotBeWrittenAreSaid) {
    dir.write("file", "x");
    UserBaseFolders folders(dir, "file/config"); // a file stands where a folder must go
    TmainVirkTestForm form(*skin, TBoardTestFiles::PerUser(dir.file("virktest")));
    EXPECT_TRUE(Logged(form, "Невозможно создать папку " +
                                 QString::fromStdString(dir.file("file/config/zelan")) + ": " +
                                 QString::fromLocal8Bit(std::strerror(ENOTDIR))));
    QStringList failures;
    form.WriteFailed = [&](const QString& text) { failures << text; };
    QTest::mouseClick(form.CloseBtn, Qt::LeftButton);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(
        failures[0].startsWith("Не удалось записать настройки в файл " +
                               QString::fromStdString(dir.file("file/config/zelan/virktest.ini"))))
        << failures[0].toStdString();
    EXPECT_TRUE(std::filesystem::exists(dir.file("data/zelan/virktest.log")))
        << "the list, written where it can be";
    EXPECT_NE(dir.read("data/zelan/virktest.log").find("file/config/zelan/virktest.ini"),
              std::string::npos);
}

TEST_F(MainWindowTest, TitleBarCloseKeepsOnlyTheWindowPositions) {
    {
        auto form = Make();
        form->WriteToDiskChann->setChecked(true);
        form->setGeometry(40, 50, 700, 500);
        form->close();
    }
    zelan::IniFile ini(dir.file("virktest.ini"));
    EXPECT_FALSE(ini.valueExists("Main", "WriteChannels")) << "no program key is written";
    EXPECT_TRUE(ini.valueExists("MainForm", "NormPos"));
    auto form = Make();
    EXPECT_FALSE(form->WriteToDiskChann->isChecked());
    EXPECT_EQ(form->geometry(), QRect(40, 50, 700, 500)) << "the position is restored";
}

TEST_F(MainWindowTest, WindowsNeverShownKeepNoPositionAndStoredOnesOpenOnTheScreen) {
    {
        zelan::IniFile ini(dir.file("virktest.ini"));
        ini.writeString("SoglForm", "NormPos", "300,-400,1200,2000"); // off a smaller screen
    }
    {
        auto form = Make();
        form->show();
        form->ResultBtn->click(); // the statistics window shown once, then hidden
        form->ResultBtn->click();
        form->close();
    }
    zelan::IniFile ini(dir.file("virktest.ini"));
    EXPECT_FALSE(ini.valueExists("AdcForm", "NormPos")) << "never shown";
    EXPECT_FALSE(ini.valueExists("PultForm", "NormPos")) << "never shown";
    EXPECT_TRUE(ini.valueExists("ResultForm", "NormPos"));
    EXPECT_NE(ini.readString("ResultForm", "NormPos"), "0,0,100,30");
    auto form = Make();
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect placed = form->SoglForm()->geometry();
    EXPECT_GE(placed.top(), free.top() + 32) << "the title bar is on the screen";
    EXPECT_LE(placed.bottom(), free.bottom());
}

TEST_F(MainWindowTest, EveryWindowOpensWholeOnTheScreen) {
    SimLocalBus bus;
    bus.Add(kZelanPciDevice, 0, 0x210006u); // the add-on window's kind
    bus.Add(kVirk18LDevice, 1, 0x101000u);  // a console
    auto form = Make();
    form->show();
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    QComboBox* devices = form->DeviceForm()->DeviceNumber;
    devices->setCurrentIndex(devices->findText("PCI", Qt::MatchContains));
    form->DeviceNumberChange();
    for (QPushButton* b : {form->ADC_0_Btn, form->ResultBtn, form->SoglParamBitBtn,
                           form->PultBitBtn, form->DevBtn, form->AddonParam}) {
        ASSERT_TRUE(b->isEnabled())
            << b->objectName().toStdString() << " " << devices->currentText().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{form->AdcSetForm(), form->ResultForm(),
                                                      form->SoglForm(), form->PultForm(),
                                                      form->DeviceForm(), form->AddonParamForm()}) {
        ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
        // Only what can fit: this test screen may be smaller than the program's.
        if (w->minimumSizeHint().height() > free.height() - 36 ||
            w->minimumSizeHint().width() > free.width() - 8)
            continue;
        const QRect g = w->geometry();
        EXPECT_GE(g.top(), free.top() + 32) << w->objectName().toStdString();
        EXPECT_LE(g.bottom(), free.bottom()) << w->objectName().toStdString();
        EXPECT_GE(g.left(), free.left()) << w->objectName().toStdString();
        EXPECT_LE(g.right(), free.right()) << w->objectName().toStdString();
    }
    form->close();
}

TEST_F(MainWindowTest, DeleteCountsOnlyExistingFiles) {
    dir.write("Virk18l.dat", "x");
    dir.write("Chann_07.raw", "x");
    dir.write("Other.wav", "x");
    std::filesystem::create_directory(dir.file("Chann_00.wav")); // a folder is no recording
    auto form = Make();
    form->DelFilesBitBtnClick();
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("Chann_00.wav")));
    const QString last = form->logListBox->item(form->logListBox->count() - 1)->text();
    EXPECT_TRUE(last.endsWith("Удалено: 2 файл(ов)")) << last.toStdString();
    EXPECT_TRUE(std::filesystem::exists(dir.file("Other.wav")));
}

TEST_F(MainWindowTest, ClosingDuringARunWaitsForItsEnd) {
    auto form = Make();
    bool running = true;
    int stops = 0;
    form->SetRunHooks([&] { return running; },
                      [&] {
                          ++stops;
                          running = false;
                      });
    form->close();
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(running);
}

TEST_F(MainWindowTest, FirstShowingSearchesAndShowsTheDeviceWindowAsSaved) {
    SimLocalBus bus;
    bus.Add(kZelanPciDevice, 4, 0x200003u);
    {
        TBoardTestSettings s;
        s.ShowDevice = true;
        s.Save(dir.file("virktest.ini"));
    }
    auto form = Make();
    form->show();
    EXPECT_EQ(form->DeviceForm()->DeviceNumber->count(), 1);
    EXPECT_EQ(form->DeviceForm()->DeviceNumber->currentText(), "1. VIRK-PCI");
    EXPECT_TRUE(form->DeviceForm()->isVisible());
    EXPECT_TRUE(form->DeviceForm()->TxTransferSize->isEnabled()) << "a board of the second kind";
    EXPECT_TRUE(form->AddonParam->isEnabled());
    form->close();
}

TEST_F(MainWindowTest, ListeningPlaysAtTheRateTheAdcWindowChoseDuringARun) {
    auto fake = std::make_shared<zelan::audio::FakeAudioBackend>(
        std::make_shared<zelan::audio::FakeClock>());
    zelan::audio::setAudioBackend(fake);
    {
        SimLocalBus bus;
        auto sim = bus.Add(kVirk18LDevice, 0, 0x200666u);
        auto form = Make();
        form->DeviceForm()->DeviceTypeChange();
        TAdcSetForm& adc = *form->AdcSetForm();
        auto rate = [&] { return fake->snapshot(*fake->lastOutput()).format.sampleRate; };
        form->Settings().Adc[1].Frequency = 0;      // what the settings file said: 8 kHz
        form->ListenChComboBox->setCurrentIndex(7); // ADC 1, channel 1
        form->ListeningCheckBox->setChecked(true);
        EXPECT_FALSE(form->WaveOut().IsOpen()) << "no run: nothing opens";
        form->StartSoglBtnClick();
        ASSERT_TRUE(form->Run().Active());
        ASSERT_TRUE(form->WaveOut().IsOpen());
        EXPECT_EQ(rate(), 16000) << "the ADC window's rate, not the file's";
        // 64 kHz chosen in the ADC window: loaded into the board and heard at that rate.
        adc.FreqSelect[1]->setCurrentIndex(3);
        EXPECT_EQ(sim->AdcWords(1)[0], 0x810Fu);
        ASSERT_TRUE(form->WaveOut().IsOpen());
        EXPECT_EQ(rate(), 64000);
        EXPECT_EQ(form->Run().Listening.Line(), 7);
        form->ListenChComboBox->setCurrentIndex(8);
        EXPECT_EQ(form->Run().Listening.Line(), 8);
        EXPECT_EQ(rate(), 64000);
        form->ListenChComboBox->setCurrentIndex(2); // ADC 0
        EXPECT_EQ(rate(), 16000);
        // The default values bring ADC 1 back to 16 kHz; listening follows.
        form->ListenChComboBox->setCurrentIndex(8);
        QTest::mouseClick(adc.SetDefaultBitBtn, Qt::LeftButton);
        EXPECT_EQ(rate(), 16000);
        form->ListeningCheckBox->setChecked(false);
        EXPECT_FALSE(form->WaveOut().IsOpen());
        // A card that cannot be opened is reported in the message list.
        fake->setOpenFails(true);
        form->ListeningCheckBox->setChecked(true);
        EXPECT_FALSE(form->WaveOut().IsOpen());
        QCoreApplication::processEvents();
        EXPECT_TRUE(Logged(*form, "Ошибка: Невозможно открыть аудиоустройство"));
        form->Run().StopNow();
    }
    zelan::audio::setAudioBackend(nullptr);
}

// A board that answers every request 600 ms late (300 ms each way): the start's
// requests go on one after the other, and between them the window takes the operator's
// stop and close and keeps its statistics up to date.
TEST_F(MainWindowTest, SlowNetworkBoardStopsAndClosesWithinASecond) {
    SimGroup group;
    SimNetBoardConfig c;
    c.address = "127.0.19.61";
    c.packetsPerSecond = 400;
    SimNetBoard& sim = group.Add(c);
    SimNetFaults slow;
    slow.replyDelayMs = 600;
    auto form = Make();
    form->SetLanguage();
    form->Settings().BroadcastAddress = c.address;
    form->DeviceForm()->DeviceType->setCurrentIndex(1);
    form->DeviceForm()->ConfPortNumberEdit->setText(QString::number(group.port));
    form->DeviceForm()->TimeoutRxSpinEdit->setValue(2100); // a try waits 700 ms
    form->SearchDevices();
    ASSERT_EQ(form->Search().Table().size(), 1u);
    form->show();
    form->ResultForm()->show();
    sim.SetFaults(slow);
    auto* received = form->ResultForm()->findChild<QLabel*>("RdBytesLabel");
    ASSERT_NE(received, nullptr);

    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing" : "stop button");
        QElapsedTimer clock;
        qint64 askedAt = -1;
        bool starting = false;
        // Once the statistics show the stream, the operator stops the run or closes.
        QTimer watch;
        watch.setInterval(100);
        QObject::connect(&watch, &QTimer::timeout, form.get(), [&] {
            if (askedAt >= 0 || received->text() == "0")
                return;
            askedAt = clock.elapsed();
            starting = !form->Run().Active();
            if (closing)
                form->close();
            else
                QTest::mouseClick(form->stopBtn, Qt::LeftButton);
        });
        watch.start();
        received->setText("0"); // the last run's count; the start clears the counters
        clock.start();
        QTest::mouseClick(form->StartSoglBtn, Qt::LeftButton);
        ASSERT_TRUE(ProcessUntil([&] { return askedAt >= 0 && !form->Run().Active(); }, 4000))
            << "asked at " << askedAt;
        // The request under way ends (600 ms at most), then the stop command's own.
        EXPECT_LT(clock.elapsed() - askedAt, 1500) << "asked at " << askedAt << " ms";
        EXPECT_TRUE(starting) << "the statistics went on while the start's requests did";
        EXPECT_EQ(form->isVisible(), !closing);
        EXPECT_FALSE(sim.Streaming()) << "the stop reached the board";
    }
}

// Tab from each window's first control goes through every control in reading order
// and comes round; Shift+Tab the same way back.
TEST_F(MainWindowTest, TabGoesInReadingOrderInEveryWindow) {
    SimLocalBus bus;
    bus.Add(kZelanPciDevice, 0, 0x210006u); // the add-on window's kind
    bus.Add(kVirk18LDevice, 1, 0x101000u);  // a console
    auto form = Make();
    form->show();
    QComboBox* devices = form->DeviceForm()->DeviceNumber;
    devices->setCurrentIndex(devices->findText("PCI", Qt::MatchContains));
    form->DeviceNumberChange();
    for (QPushButton* b : {form->ADC_0_Btn, form->ResultBtn, form->SoglParamBitBtn,
                           form->PultBitBtn, form->DevBtn, form->AddonParam})
        QTest::mouseClick(b, Qt::LeftButton);
    TParamSetForm value;
    const std::vector<std::pair<const char*, QWidget*>> windows = {
        {"main", form.get()},
        {"ADC", form->AdcSetForm()},
        {"statistics", form->ResultForm()},
        {"units", form->SoglForm()},
        {"console", form->PultForm()},
        {"device", form->DeviceForm()},
        {"add-on", form->AddonParamForm()},
        {"addresses", form->AddrForm()},
        {"password", form->PasswForm()},
        {"protection", form->NewPasswForm()},
        {"configuration", form->ConfigForm()},
        {"value", &value},
    };
    for (const auto& [name, window] : windows) {
        SCOPED_TRACE(name);
        zelan::test::expectTabInReadingOrder(window);
    }
    form->close();
}

namespace {

// How a network board fails while lines dial over it; a gone board is stopped meanwhile.
struct NetworkFault {
    const char* name;
    SimNetFaults faults;
    bool gone;
};

std::vector<NetworkFault> FailingNetworks() {
    SimNetFaults blocked, lossy, slow;
    blocked.blockReplies = true;
    lossy.packetLossPercent = lossy.replyLossPercent = 30;
    slow.replyDelayMs = 600;
    return {{"blocked replies", blocked, false},
            {"board gone", {}, true},
            {"30 % loss", lossy, false},
            {"600 ms delays", slow, false}};
}

} // namespace

// Выход while lines dial over a network that fails: the button is off during a run, so a
// click leaves the run and the window as they were; after Стоп it ends the program at
// once, while the board's stop command may still be trying, and the window (with its
// transport and threads) goes within 1.5 s. The window takes its messages throughout.
TEST_F(MainWindowTest, ExitDuringDiallingWaitsForTheStopAndThenLeavesPromptly) {
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    const std::vector<NetworkFault> cases = FailingNetworks();
    // The window's messages for a while.
    auto processFor = [](std::chrono::milliseconds span) {
        const Clock::time_point end = Clock::now() + span;
        ProcessUntil([&] { return Clock::now() >= end; }, 1000);
    };
    int address = 80;
    for (const NetworkFault& c : cases) {
        SCOPED_TRACE(c.name);
        SimGroup group;
        SimNetBoard* board = nullptr;
        auto form = ShownOnNetworkBoard(group, "127.0.19." + std::to_string(address++), board);
        SimNetBoard& sim = *board;
        ASSERT_EQ(form->Search().Table().size(), 1u);
        QTest::mouseClick(form->StartSoglBtn, Qt::LeftButton);
        ASSERT_TRUE(form->Run().Active());
        ASSERT_TRUE(form->Run().EnableNetGroup(1, true));
        form->Run().Sogl.SoglStarted[0] = true;
        std::vector<Clock::time_point> messages{Clock::now()};
        QTimer beat;
        beat.setInterval(20);
        QObject::connect(&beat, &QTimer::timeout, [&] { messages.push_back(Clock::now()); });
        beat.start();
        if (c.gone)
            sim.Stop();
        else
            sim.SetFaults(c.faults);
        const bool lines[18] = {true, true};
        form->Run().Protocol.StartDialling("123,0", lines);
        form->Run().Protocol.DialFirstDigit(0, 0);
        form->Run().Protocol.DialFirstDigit(0, 1);

        EXPECT_FALSE(form->CloseBtn->isEnabled());
        QTest::mouseClick(form->CloseBtn, Qt::LeftButton);
        // A pass of the window's loop may wait for a request, taking the messages.
        processFor(300ms);
        EXPECT_TRUE(form->Run().Active()) << "Выход is not taken during a run";
        EXPECT_TRUE(form->isVisible());

        const Clock::time_point stopAt = Clock::now();
        QTest::mouseClick(form->stopBtn, Qt::LeftButton);
        ASSERT_TRUE(ProcessUntil([&] { return !form->Run().Active(); }, 1000));
        const auto stopped = Clock::now() - stopAt;
        EXPECT_LE(stopped, 1500ms);
        ASSERT_TRUE(form->CloseBtn->isEnabled());
        beat.stop();
        messages.push_back(Clock::now());
        // A request under way may take its 600 ms reply delay; a loaded machine adds to
        // it. A window held for the stop command's tries goes seconds without them.
        for (std::size_t i = 1; i < messages.size(); ++i)
            EXPECT_LE(messages[i] - messages[i - 1], 1000ms)
                << "the window went without its messages";

        // Выход is taken once its click has ended the program; the windows, the transport
        // and its threads then go without waiting for the stop command's tries.
        const Clock::time_point exitAt = Clock::now();
        QTest::mouseClick(form->CloseBtn, Qt::LeftButton);
        const auto taken = Clock::now() - exitAt;
        EXPECT_LE(taken, 1500ms);
        form.reset();
        const auto gone = Clock::now() - exitAt;
        EXPECT_LT(gone, 2500ms) << "the stop command's tries do not hold the program";
        auto ms = [](Clock::duration d) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        };
        std::cout << c.name << ": Стоп taken in " << ms(stopped) << " ms, Выход in " << ms(taken)
                  << " ms, the program gone in " << ms(gone) << " ms\n";
    }
}

// Рестарт or Конфигурация right after Стоп of a run over a network that fails: the
// board's stop command may still be trying, and the button's request waits for it, but
// the window takes its messages throughout. The request goes to the board after the stop
// command, and the transport, opened for it, is closed once both are done.
TEST_F(MainWindowTest, RestartAndConfigurationAfterAStopKeepTheWindowTakingItsMessages) {
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    const std::vector<NetworkFault> cases = FailingNetworks();
    auto ms = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    int address = 100;
    for (const bool configure : {false, true}) {
        for (const NetworkFault& c : cases) {
            SCOPED_TRACE(std::string(configure ? "Конфигурация, " : "Рестарт, ") + c.name);
            SimGroup group;
            SimNetBoard* board = nullptr;
            auto form = ShownOnNetworkBoard(group, "127.0.19." + std::to_string(address++), board);
            SimNetBoard& sim = *board;
            form->DeviceForm()->show();
            ASSERT_EQ(form->Search().Table().size(), 1u);
            QTest::mouseClick(form->StartSoglBtn, Qt::LeftButton);
            ASSERT_TRUE(form->Run().Active());
            std::vector<Clock::time_point> messages{Clock::now()};
            QTimer beat;
            beat.setInterval(20);
            QObject::connect(&beat, &QTimer::timeout, [&] {
                messages.push_back(Clock::now());
                // The configuration window, when the board answered, is cancelled.
                if (form->ConfigForm()->isVisible())
                    QTest::mouseClick(form->ConfigForm()->CloseBtn, Qt::LeftButton);
            });
            beat.start();
            if (c.gone)
                sim.Stop();
            else
                sim.SetFaults(c.faults);

            QTest::mouseClick(form->stopBtn, Qt::LeftButton);
            ASSERT_TRUE(ProcessUntil([&] { return !form->Run().Active(); }, 1000));
            QPushButton* button =
                configure ? form->DeviceForm()->ConfigDeviceBitBtn : form->RestartBtn;
            ASSERT_TRUE(button->isEnabled());
            const Clock::time_point clickAt = Clock::now();
            QTest::mouseClick(button, Qt::LeftButton);
            const auto taken = Clock::now() - clickAt;
            ASSERT_TRUE(ProcessUntil([&] { return !form->Udp().IsOpen(); }, 1000))
                << "the transport is closed once the stop command and the request are done";
            beat.stop();
            messages.push_back(Clock::now());
            Clock::duration longest{};
            for (std::size_t i = 1; i < messages.size(); ++i)
                longest = std::max(longest, messages[i] - messages[i - 1]);
            // A reply under way may take its 600 ms delay; a loaded machine adds to it. A
            // window held for the stop command's tries goes seconds without its messages.
            EXPECT_LE(longest, 1000ms) << "the window went without its messages";

            auto said = [&](const QString& text) {
                for (int i = 0; i < form->logListBox->count(); ++i)
                    if (form->logListBox->item(i)->text().contains(text))
                        return true;
                return false;
            };
            EXPECT_FALSE(said("Устройство не открыто"));
            if (c.gone) {
                EXPECT_TRUE(said("Нет ответа от "));
            } else if (configure) {
                EXPECT_TRUE(said("Принята конфигурация от ") || said("Нет ответа от "));
            }
            if (!c.gone && !configure) {
                // Carried out (its reply may be lost): after every try of the stop command.
                // A network that loses packets may lose every try of either.
                const std::vector<SimNetCommand> sent = sim.Commands();
                std::size_t lastStop = 0, restart = 0;
                for (std::size_t i = 0; i < sent.size(); ++i) {
                    if (sent[i].code == udp::kCmdStopStream)
                        lastStop = i + 1;
                    else if (sent[i].code == udp::kCmdRestart && restart == 0)
                        restart = i + 1;
                }
                if (c.faults.packetLossPercent == 0) {
                    EXPECT_GT(lastStop, 0u);
                    EXPECT_GT(restart, lastStop) << "the restart went after the stop command";
                } else if (lastStop > 0 && restart > 0) {
                    EXPECT_GT(restart, lastStop) << "the restart went after the stop command";
                }
            }
            EXPECT_TRUE(button->isEnabled());
            std::cout << (configure ? "Конфигурация" : "Рестарт") << ", " << c.name
                      << ": the click took " << ms(taken) << " ms, the longest gap " << ms(longest)
                      << " ms\n";
        }
    }
}

// A search waits for the boards with the window's timers running; a close asked for
// meanwhile closes the window once the search has listed the boards.
TEST_F(MainWindowTest, ClosingDuringASearchClosesWhenTheSearchIsDone) {
    SimGroup group;
    SimNetBoardConfig c;
    c.address = "127.0.19.90";
    group.Add(c);
    auto form = Make();
    form->Settings().BroadcastAddress = c.address;
    form->DeviceForm()->DeviceType->setCurrentIndex(1);
    form->DeviceForm()->ConfPortNumberEdit->setText(QString::number(group.port));
    form->DeviceForm()->TimeoutRxSpinEdit->setValue(1500);
    form->show();
    ASSERT_EQ(form->Search().Table().size(), 1u);
    int ticks = 0;
    bool visibleAfterClose = false;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (++ticks == 10) {
            form->close();
            visibleAfterClose = form->isVisible();
        }
    });
    tick.start();
    form->SearchDevices();
    tick.stop();
    EXPECT_GE(ticks, 40) << "the window's timers ran during the search";
    EXPECT_TRUE(visibleAfterClose) << "the close waited for the search";
    EXPECT_EQ(form->Search().Table().size(), 1u);
    EXPECT_FALSE(form->isVisible());
}
