/*
 * Tests the board windows reached through the main test form: the address list, the configuration
 * and protection windows, password masking, the ADC window layout, the statistics window and a run
 * against a simulated local board. Each test gets a fresh form from the fixture's Make(), and its
 * sub-windows share that form's settings, its password edit and its run state. Settings are
 * written into the fixture's test folder. Record builds the raw board record that the
 * configuration window reads, so the tests can check both how it is shown and the block built back
 * from it.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <cstring>

#include "AdcSetForm.h"
#include "DeviceForm.h"
#include "IniFile.h"
#include "MainVirkTestForm.h"
#include "NetConfigForms.h"
#include "ResultForm.h"
#include "TestDir.h"
#include "WindowFixture.h"
#include "run/BoardRun.h"
#include "sim/SimLocalBoard.h"
#include "texts/Skin.h"

using namespace zelan::boardtest;
using namespace zelan::boardtest::udp;

namespace {

// Adds nothing to the fixture; the tests rely on its Make() and its test folder dir.
class BoardWindowsTest : public BoardWindowFixture {};

// The serial 4000000000 lies above the signed 32-bit range, so the expected label "4000000000"
// shows it is read unsigned; versions 300 and 112 are expected back as "3.00" and "1.12".
std::array<std::uint8_t, kRecordSize> Record(std::uint8_t type, std::uint8_t protection) {
    std::array<std::uint8_t, kRecordSize> r{};
    Put16(r.data() + rec::kHwVersion, 300);
    r[rec::kType] = type;
    r[rec::kChannels] = 3;
    Put32(r.data() + rec::kSerial, 4000000000u);
    Put16(r.data() + rec::kFwVersion, 112);
    // The configuration block sits inside the record at rec::kConfig, and its fields are addressed
    // by cfg offsets from b rather than from the record start.
    std::uint8_t* b = r.data() + rec::kConfig;
    WriteText(b + cfg::kDescription, 32, "Stand");
    b[cfg::kProtection] = protection;
    PutAddr(b + cfg::kAddress, ParseAddr("127.0.0.9"));
    PutAddr(b + cfg::kMask, ParseAddr("255.0.0.0"));
    Put16(b + cfg::kPort, 47000);
    b[cfg::kProtocol] = 'H';
    return r;
}

} // namespace

TEST_F(BoardWindowsTest, AddressListButtons) {
    auto form = Make();
    TAddrForm& a = *form->AddrForm();
    EXPECT_FALSE(a.AddBtn->isEnabled());
    EXPECT_FALSE(a.DelBtn->isEnabled());
    a.IPaddrEdit->setText("0.0.0.0");
    EXPECT_FALSE(a.AddBtn->isEnabled()) << "address 0 cannot be added";
    a.IPaddrEdit->setText("192.168.1.10");
    ASSERT_TRUE(a.AddBtn->isEnabled());
    // The edit still holds the address just added, so Add goes off as a duplicate.
    a.AddBtnClick();
    EXPECT_FALSE(a.AddBtn->isEnabled()) << "already in the list";
    a.IPaddrEdit->setText("10.0.0.1");
    a.AddBtnClick();
    a.IPaddrEdit->setText("10.0.0.2");
    a.AddBtnClick();
    ASSERT_EQ(a.AddrListBox->count(), 3);
    a.AddrListBox->setCurrentRow(2);
    a.DelBtnClick();
    EXPECT_EQ(a.AddrListBox->currentRow(), 1) << "the new last entry";
    // accept writes the list into virktest.ini in the test folder, which the IniFile then reads
    // back.
    a.accept();
    zelan::IniFile ini(dir.file("virktest.ini"));
    EXPECT_EQ(ini.readString("AddrList", "List"), "C0A8010A0A0000017E");
    a.AddrListBox->setCurrentRow(0);
    // The first delete leaves one entry and the second empties the list; with nothing left, no row
    // is current and Delete turns off.
    a.DelBtnClick();
    a.DelBtnClick();
    EXPECT_EQ(a.AddrListBox->currentRow(), -1);
    EXPECT_FALSE(a.DelBtn->isEnabled());
    a.accept();
    // Emptying the list writes a Count of 0, but the List value keeps its earlier text, as the
    // next check expects.
    EXPECT_EQ(ini.readInteger("AddrList", "Count", -1), 0);
    EXPECT_EQ(ini.readString("AddrList", "List"), "C0A8010A0A0000017E");
}

TEST_F(BoardWindowsTest, ConfigurationWindowFillsAndBuildsTheBlock) {
    auto form = Make();
    TConfigForm& c = *form->ConfigForm();
    // A type-0 board at protection level 2.
    const auto record = Record(0, 2);
    c.SetDeviceConfig(record.data());
    EXPECT_EQ(c.SerialLabel->text(), "4000000000");
    EXPECT_EQ(c.AlteraVersionLabel->text(), "3.00");
    EXPECT_EQ(c.VersionLabel->text(), "1.12");
    EXPECT_EQ(c.DescriptionEdit->text(), "Stand");
    EXPECT_EQ(c.ProtocolComboBox->currentText(), "Ericsson (2B1D)");
    EXPECT_TRUE(c.ProtocolComboBox->isEnabled());
    // SetDeviceConfig sets the baseline, so Set stays off until a field differs from what the
    // board sent.
    EXPECT_FALSE(c.SetConfigBtn->isEnabled()) << "nothing changed yet";
    c.DescriptionEdit->setText("Stand 2");
    EXPECT_TRUE(c.SetConfigBtn->isEnabled());
    // Index 1 of the address type is DHCP, as the item texts in the next test show, and it greys
    // out the IP edit.
    c.AddrTypeComboBox->setCurrentIndex(1);
    EXPECT_FALSE(c.IPaddrEdit->isEnabled()) << "DHCP";
    // Without the password window: the typed password twice, no start password, the
    // protection level as read.
    form->PasswForm()->PasswEdit->setText("typed");
    const TConfigBlock b = c.GetDeviceConfig();
    EXPECT_EQ(ReadText(b.data() + cfg::kCurrentPassword, 32), "typed");
    EXPECT_EQ(ReadText(b.data() + cfg::kNewPassword, 32), "typed");
    EXPECT_EQ(ReadText(b.data() + cfg::kStartPassword, 32), "");
    EXPECT_EQ(b[cfg::kProtection], 2);
    EXPECT_EQ(b[cfg::kAddressType], 1);
    EXPECT_EQ(b[cfg::kProtocol], 'H');

    // A board of type 2 shows no protocol and sends code 0.
    c.SetDeviceConfig(Record(2, 0).data());
    EXPECT_EQ(c.ProtocolComboBox->currentIndex(), -1);
    EXPECT_FALSE(c.ProtocolComboBox->isEnabled());
    EXPECT_EQ(c.GetDeviceConfig()[cfg::kProtocol], 0);
    EXPECT_EQ(c.TypeLabel->text(), "VIRK-NET");

    // Closing with changes asks; No keeps the window.
    int asked = 0;
    bool answer = false;
    // The hook replaces the question asked when closing with unsaved changes; its return value
    // says whether to discard them.
    c.confirmDiscard = [&] {
        ++asked;
        return answer;
    };
    c.show();
    // Emptying the port counts as a change and still leaves Set enabled.
    c.ConfPortNumberEdit->setText("");
    EXPECT_TRUE(c.SetConfigBtn->isEnabled());
    c.CloseBtnClick();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(c.isVisible());
    answer = true;
    c.CloseBtnClick();
    EXPECT_FALSE(c.isVisible());
}

TEST_F(BoardWindowsTest, ConfigurationTakesOnlyAddressesThatParse) {
    auto form = Make();
    TConfigForm& c = *form->ConfigForm();
    c.SetDeviceConfig(Record(0, 2).data());
    c.show();
    EXPECT_EQ(c.AddrTypeComboBox->itemText(0), "Статический");
    EXPECT_EQ(c.AddrTypeComboBox->itemText(1), "Динамический (DHCP)");
    // Each case gives an edit, the text typed into it and the field name that the error label must
    // name.
    struct Case {
        QLineEdit* edit;
        const char* typed;
        const char* field;
    };
    const Case cases[] = {
        {c.IPaddrEdit, "1.2.3.x", "IP-адрес"},
        {c.IPaddrEdit, "1.2.3", "IP-адрес"},
        {c.IPaddrEdit, "", "IP-адрес"},
        {c.SubNetMaskEdit, "255.255.255.256", "Маска подсети"},
        {c.DefaultGateMaskEdit, "10.0.0.1.5", "Основной шлюз"},
        {c.FilterMinEdit, "any", "IP фильтр - мин. адрес"},
        {c.FilterMaxEdit, "10,0,0,9", "IP фильтр - макс. адрес"},
    };
    for (const Case& k : cases) {
        const QString was = k.edit->text();
        k.edit->selectAll();
        QTest::keyClicks(k.edit, k.typed);
        if (QString(k.typed).isEmpty())
            k.edit->clear();
        EXPECT_FALSE(c.SetConfigBtn->isEnabled()) << k.typed;
        EXPECT_EQ(c.AddrErrorLabel->text(), QString("Неверный адрес: ") + k.field) << k.typed;
        // Neither Enter nor an accept lets the unparsed address out of the window.
        c.setResult(QDialog::Rejected);
        QTest::keyClick(k.edit, Qt::Key_Return);
        EXPECT_NE(c.result(), QDialog::Accepted) << k.typed;
        c.show();
        c.accept();
        EXPECT_TRUE(c.isVisible()) << k.typed;
        EXPECT_NE(c.result(), QDialog::Accepted) << k.typed;
        // Restoring the valid text makes each case start from a block whose only fault is its own
        // field.
        k.edit->setText(was);
    }
    // A valid address: the button comes back and the block carries it.
    c.IPaddrEdit->selectAll();
    QTest::keyClicks(c.IPaddrEdit, "10.1.2.3");
    EXPECT_TRUE(c.SetConfigBtn->isEnabled());
    EXPECT_TRUE(c.AddrErrorLabel->text().isEmpty());
    EXPECT_EQ(GetAddr(c.GetDeviceConfig().data() + cfg::kAddress), ParseAddr("10.1.2.3"));
    c.confirmDiscard = [] { return true; };
    c.CloseBtnClick();
}

// With DHCP the address, mask and gateway are greyed and the board's own: a text left in
// one of them that is no address neither blocks "Установить" nor reaches the block.
TEST_F(BoardWindowsTest, DhcpIgnoresWhatIsLeftInTheGreyedFields) {
    auto form = Make();
    TConfigForm& c = *form->ConfigForm();
    const auto record = Record(0, 0);
    // The record's own configuration, used to check that the block keeps the board's values for
    // greyed fields.
    const std::uint8_t* reference = record.data() + rec::kConfig;
    struct Case {
        QLineEdit* edit;
        std::size_t offset;
    };
    // Address, mask and gateway in turn, each with the block offset where its value is stored.
    for (const Case k : {Case{c.IPaddrEdit, cfg::kAddress}, Case{c.SubNetMaskEdit, cfg::kMask},
                         Case{c.DefaultGateMaskEdit, cfg::kGateway}}) {
        SCOPED_TRACE(k.edit->objectName().toStdString());
        // Reloaded and shown on each pass, because the previous pass closed the window.
        c.SetDeviceConfig(record.data());
        c.show();
        k.edit->selectAll();
        // "10.0.0." does not parse, so in static mode Set goes off.
        QTest::keyClicks(k.edit, "10.0.0.");
        ASSERT_FALSE(c.SetConfigBtn->isEnabled());
        c.AddrTypeComboBox->setFocus();
        // Key_Down moves the combo box from Static (0) to DHCP (1) the way the operator would.
        QTest::keyClick(c.AddrTypeComboBox, Qt::Key_Down);
        ASSERT_EQ(c.AddrTypeComboBox->currentIndex(), 1);
        EXPECT_FALSE(k.edit->isEnabled());
        EXPECT_TRUE(c.SetConfigBtn->isEnabled());
        EXPECT_TRUE(c.AddrErrorLabel->text().isEmpty());
        const auto block = c.GetDeviceConfig();
        EXPECT_EQ(block[cfg::kAddressType], 1);
        // The block carries the record's value, not the incomplete text left in the greyed edit.
        EXPECT_EQ(GetAddr(block.data() + k.offset), GetAddr(reference + k.offset));
        // A filter address is still the operator's and still checked.
        const QString was = c.FilterMinEdit->text();
        c.FilterMinEdit->setText("any");
        EXPECT_FALSE(c.SetConfigBtn->isEnabled());
        c.FilterMinEdit->setText(was);
        // Static again: the field is the operator's and blocks.
        QTest::keyClick(c.AddrTypeComboBox, Qt::Key_Up);
        EXPECT_FALSE(c.SetConfigBtn->isEnabled());
        c.confirmDiscard = [] { return true; };
        c.CloseBtnClick();
    }
}

TEST_F(BoardWindowsTest, ProtectionWindowRules) {
    auto form = Make();
    TNewPasswForm& n = *form->NewPasswForm();
    std::vector<QString> errors;
    // The hook collects message texts in place of a message box, so the test can count them.
    n.showError = [&](const QString&, const QString& text) { errors.push_back(text); };
    form->PasswForm()->PasswEdit->setText("cur");
    // At level 0 both new-password groups are off and OK waits for a change.
    n.ProtLevComboBox->setCurrentIndex(0);
    n.show();
    EXPECT_FALSE(n.OKBtn->isEnabled()) << "nothing changed";
    EXPECT_FALSE(n.NewMainPasswEdit1->isEnabled());
    EXPECT_FALSE(n.StartPasswEdit1->isEnabled());
    n.ProtLevComboBox->setCurrentIndex(2);
    EXPECT_TRUE(n.OKBtn->isEnabled());
    EXPECT_TRUE(n.StartPasswEdit1->isEnabled());
    n.OldMainPasswEdit->setText("cur");
    n.NewMainPasswEdit1->setText("conf");
    n.NewMainPasswEdit2->setText("conf");
    // Level 2 with no start password gives one error and the window stays open.
    n.OKBtnClick();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Не задан пароль запуска. Задайте пароль или измените уровень защиты");
    EXPECT_TRUE(n.isVisible());
    n.StartPasswEdit1->setText("go");
    n.StartPasswEdit2->setText("go");
    // With matching start passwords OK accepts and hides the window, and no further error is
    // added.
    n.OKBtnClick();
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_FALSE(n.isVisible());
    EXPECT_EQ(n.result(), QDialog::Accepted);
    // Dropping the level clears and disables the start password fields.
    n.ProtLevComboBox->setCurrentIndex(1);
    EXPECT_TRUE(n.StartPasswEdit1->text().isEmpty());
    EXPECT_FALSE(n.StartPasswEdit1->isEnabled());
}

TEST_F(BoardWindowsTest, PasswordsAreMaskedAndNeverLogged) {
    auto form = Make();
    for (QLineEdit* e : {form->PasswForm()->PasswEdit, form->NewPasswForm()->OldMainPasswEdit,
                         form->NewPasswForm()->StartPasswEdit2})
        EXPECT_EQ(e->echoMode(), QLineEdit::Password);
    form->PasswForm()->PasswEdit->setText("s3cr3t-word");
    // With no network board chosen, the log lines written must not contain the typed password, and
    // the password edit is expected to be empty afterwards.
    form->ConfigureNetDevice(); // no network board chosen
    for (int i = 0; i < form->logListBox->count(); ++i)
        EXPECT_EQ(form->logListBox->item(i)->text().indexOf("s3cr3t"), -1);
    EXPECT_TRUE(form->PasswForm()->PasswEdit->text().isEmpty());
}

TEST_F(BoardWindowsTest, AdcWindowNamesItsBoardsAndKeepsRowsUnderTheHeadings) {
    auto form = Make();
    TAdcSetForm& a = *form->AdcSetForm();
    a.show();
    const char* const boards[3] = {"Основная плата (АЦП_0)", "Дочерняя плата 1 (АЦП_1)",
                                   "Дочерняя плата 2 (АЦП_2)"};
    // Label16 is the heading row; ComboBox is indexed six per board, so ComboBox[n * 6] is the
    // first control under board n's label.
    auto* heading = a.findChild<QLabel*>("Label16");
    ASSERT_NE(heading, nullptr);
    for (int n = 0; n < 3; ++n) {
        auto* board = a.findChild<QLabel*>(QString("BoardLabel%1").arg(n));
        ASSERT_NE(board, nullptr);
        EXPECT_EQ(board->text(), boards[n]);
        EXPECT_TRUE(board->isVisible());
        EXPECT_LT(board->geometry().bottom(), a.ComboBox[n * 6]->geometry().top()) << n;
    }
    // A window made taller keeps the first row right under the headings.
    a.resize(a.width(), a.sizeHint().height() + 400);
    QCoreApplication::processEvents();
    auto* first = a.findChild<QLabel*>("BoardLabel0");
    // A gap under 16 px shows the extra height does not go between the headings and the first row.
    EXPECT_LT(first->geometry().top() - heading->geometry().bottom(), 16);
}

TEST_F(BoardWindowsTest, StatisticsWindowFormats) {
    auto form = Make();
    TresultForm& r = *form->ResultForm();
    TBoardRun& run = form->Run();
    // Counters are set directly on the run's parser and its Sogl state, so no board is needed.
    run.Parser.Counters().TotalBytes = 1234567;
    run.Sogl.LostCmd = -2;
    run.Sogl.CmdTx[0] = 1;
    run.Sogl.CmdTx[2] = 2;
    r.show();
    r.ShowStatistics(1000);
    // Thousands are separated by spaces.
    EXPECT_EQ(r.Value("RdBytesLabel")->text(), "1 234 567");
    EXPECT_EQ(r.Value("LostCmdLabel")->text(), "-2");
    // The shown total is the sum of the set entries: 1 + 2 = 3.
    EXPECT_EQ(r.Value("CmdTxLabel")->text(), "3");
    // Speed: 2600 bytes over 100 ms read 1.
    run.Parser.Counters().TotalBytes = 1234567 + 2600;
    // The call at 1000 set the baseline; 2600 bytes over 1100 - 1000 = 100 ms show as "1".
    r.ShowStatistics(1100);
    EXPECT_EQ(r.Value("streamSpeed")->text(), "1");
    // Hidden, the speed is still computed: shown again it covers the last interval only.
    r.hide();
    run.Parser.Counters().TotalBytes = 1234567 + 2600 + 520000;
    // This hidden call still moves the baseline to 61100, so the next call measures 5200 bytes
    // over 200 ms, the same rate as before, rather than 525200 bytes over 60200 ms.
    r.ShowStatistics(61100);
    run.Parser.Counters().TotalBytes = 1234567 + 2600 + 520000 + 5200;
    r.show();
    r.ShowStatistics(61300);
    EXPECT_EQ(r.Value("streamSpeed")->text(), "1");

    // A refresh request (1025) posted to any object of the program: the loop takes it,
    // the window refreshes with the speed over the time since, and the request goes no
    // further.
    std::uint64_t now = 61300;
    // Replaces the window's clock, so the refresh triggered by the event measures up to now.
    r.tickCount = [&] { return now; };
    // Counts refresh events that reach this object; a count of 0 shows the window took the event
    // before it was delivered.
    struct Counting : QObject {
        int seen = 0;
        bool event(QEvent* e) override {
            seen += e->type() == TresultForm::kRefreshEvent;
            return QObject::event(e);
        }
    } other;
    now = 61400;
    run.Parser.Counters().TotalBytes = 1234567 + 2600 + 520000 + 5200 + 5200;
    // 5200 bytes over 61400 - 61300 = 100 ms is twice the earlier rate, hence "2"; the total is
    // 1234567 + 2600 + 520000 + 5200 + 5200 = 1767567.
    QCoreApplication::postEvent(&other, new QEvent(TresultForm::kRefreshEvent));
    QCoreApplication::processEvents();
    EXPECT_EQ(r.Value("streamSpeed")->text(), "2");
    EXPECT_EQ(r.Value("RdBytesLabel")->text(), "1 767 567");
    EXPECT_EQ(other.seen, 0);
}

TEST_F(BoardWindowsTest, RunFromTheMainWindowWithASimulatedBoard) {
    SimLocalBus bus;
    auto sim = bus.Add(kVirk18LDevice, 0, 0x200006u);
    auto form = Make();
    form->SetLanguage();
    // Changing the device type searches the simulated local bus, and the board it finds is what
    // enables Start.
    form->DeviceForm()->DeviceTypeChange();
    ASSERT_TRUE(form->StartSoglBtn->isEnabled());
    form->StartSoglBtnClick();
    ASSERT_TRUE(form->Run().Active());
    EXPECT_TRUE(form->stopBtn->isEnabled());
    EXPECT_FALSE(form->StartSoglBtn->isEnabled());
    EXPECT_FALSE(form->CloseBtn->isEnabled());
    // The stop is clicked after 300 ms from the form's event loop; the loop below polls up to 400
    // times, sleeping 5 ms each time.
    QTimer::singleShot(300, form.get(), [&] { form->stopBtnClick(); });
    for (int i = 0; i < 400 && form->Run().Active(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_FALSE(form->Run().Active());
    // At least one parsed ADC 0 frame shows that data flowed from the simulated board.
    EXPECT_GT(form->Run().Parser.Counters().AdcFrames[0].load(), 0u);
    EXPECT_TRUE(form->StartSoglBtn->isEnabled());
    EXPECT_FALSE(form->stopBtn->isEnabled());
    bool started = false, stopped = false;
    for (int i = 0; i < form->logListBox->count(); ++i) {
        const QString line = form->logListBox->item(i)->text();
        // Log lines start with a timestamp, so only their endings are compared.
        started = started || line.endsWith("Старт АЦП_0 16 KHz - ОК");
        stopped = stopped || line.endsWith("Стоп АЦП_0");
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(stopped);
    // The ADC window's change applies at once to an idle device: nothing is sent.
    sim->ClearCommands();
    form->AdcSetForm()->FreqSelect[0]->setCurrentIndex(3);
    EXPECT_TRUE(sim->Commands().empty());
    // The new rate index is stored in the run's ADC values even though nothing reaches the board.
    EXPECT_EQ(form->Run().Adc.values.rate[0], 3);
}

TEST_F(BoardWindowsTest, RestartAndConfigurationNeverReachAnotherBoard) {
    SimLocalBus bus;
    bus.Add(kVirk18LDevice, 0, 0x200006u);
    auto form = Make();
    form->DeviceForm()->DeviceTypeChange();
    ASSERT_EQ(form->DeviceForm()->DeviceNumber->count(), 1);
    const int before = form->logListBox->count();
    // With only a local board, Restart addresses no network board and logs that the device list is
    // empty; processEvents takes log lines that arrive queued.
    form->RestartBtnClick();
    QCoreApplication::processEvents();
    ASSERT_GT(form->logListBox->count(), before);
    EXPECT_TRUE(form->logListBox->item(form->logListBox->count() - 1)
                    ->text()
                    .endsWith("Список устройств пуст"))
        << "a local board chosen: no network board is addressed";
}
