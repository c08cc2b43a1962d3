/*
 * Drives TDeviceSearch against simulated local boards on a SimLocalBus and simulated network
 * boards reached over loopback UDP, then checks its log lines, its device list and the choice it
 * reports for each line. The fixture owns the simulators, the driver, the transport and a CSkin,
 * and collects every log line the search emits. Network tests add boards first, then call
 * NetOptions to point the search at them, then run SearchDevices(1); the local test uses
 * SearchDevices(0).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "SimGroup.h"
#include "TestDir.h"
#include "run/DeviceSearch.h"
#include "sim/SimLocalBoard.h"
#include "sim/SimNetBoard.h"
#include "texts/Skin.h"

using namespace zelan::boardtest;
using namespace zelan::boardtest::udp;

namespace {

// Configuration words: channel counts of the three positions, their flags, the version.
constexpr std::uint32_t Word(std::uint32_t version, int ch0, int ch1, int ch2, int f1 = 0) {
    // Worked example: Word(0x200, 6, 2, 0, 1) = 0x200000 + 6 + (2 << 4 = 0x20) + (1 << 7 = 0x80) =
    // 0x2000A6; ch0 fills bits 0–3, ch1 bits 4–6, the flag bit 7, ch2 from bit 8 and the version
    // from bit 12.
    return version << 12 | std::uint32_t(ch0) | std::uint32_t(ch1) << 4 | std::uint32_t(f1) << 7 |
           std::uint32_t(ch2) << 8;
}

class DeviceSearchTest : public ::testing::Test {
protected:
    // sdata.skn, exactly CSkin::kTrailerSize bytes long, is written before the skin is built from
    // the same folder, and every string the search reports is appended to log.
    DeviceSearchTest() {
        dir.write("sdata.skn", std::string(CSkin::kTrailerSize, '\0'));
        skin = std::make_unique<CSkin>(dir.path.string());
        search = std::make_unique<TDeviceSearch>(
            driver, udp, *skin, [this](const std::string& s) { log.push_back(s); });
    }
    // Closes the transport before the members are destroyed.
    ~DeviceSearchTest() override { udp.Close(); }

    // Type 2 is the board type the searches list; the type 1 board in NetworkBoardsOverLoopback is
    // skipped.
    SimNetBoard& AddNet(const std::string& address, std::uint8_t type = 2) {
        SimNetBoardConfig c;
        c.address = address;
        c.type = type;
        c.packetsPerSecond = 0;
        return AddNet(c);
    }
    SimNetBoard& AddNet(const SimNetBoardConfig& c) {
        SimNetBoard& sim = group.Add(c);
        // Every added board refreshes port from the group, so NetOptions must run after the last
        // AddNet.
        port = group.port;
        return sim;
    }
    void NetOptions() {
        TDeviceSearch::NetOptions o;
        o.confPort = port;
        o.timeoutMs = 300;
        // The first simulator's address is the broadcast target and each later one is a fixed
        // address, so one search reaches them all; at least one simulator must exist before this
        // call, since front() is used.
        o.broadcast = sims.front()->Address();
        o.logFolder = dir.path.string();
        for (std::size_t i = 1; i < sims.size(); ++i)
            o.fixed.push_back(sims[i]->Address());
        search->SetNetOptions(o);
    }
    bool Logged(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    TestDir dir;
    SimLocalBus bus;
    CJdx32Driver driver;
    TUdpTransport udp;
    std::unique_ptr<CSkin> skin;
    // driver, udp and skin are declared before search, which is given references to them, so they
    // are built before it and destroyed after it.
    std::unique_ptr<TDeviceSearch> search;
    std::vector<std::string> log;
    SimGroup group;
    // Alias for the group's simulators, in the order they were added.
    std::vector<std::unique_ptr<SimNetBoard>>& sims = group.sims;
    std::uint16_t port = 0;
};

} // namespace

TEST_F(DeviceSearchTest, LocalBoardsAndTheConsole) {
    // Slot 0 is a main board with six channels and a daughter board; slot 3 at version 0x101
    // becomes the console; slot 5 has no main channels and is logged with an unknown version but
    // not counted, so the PCI board also gets number 3.
    bus.Add(kVirk18LDevice, 0, Word(0x200, 6, 2, 0, 1));
    bus.Add(kVirk18LDevice, 3, Word(0x101, 0, 0, 0));
    bus.Add(kVirk18LDevice, 5, Word(0x123, 0, 0, 0)); // no main channels
    bus.Add(kZelanPciDevice, 2, Word(0x210, 4, 0, 7));
    search->SearchDevices(0);
    EXPECT_EQ(log.front(), "Поиск устройств");
    EXPECT_TRUE(Logged("1. VIRK-18L Version 2.00, 6 channels"));
    EXPECT_TRUE(Logged("    Дочерняя плата 1: Микрофон, 2 канал(ов)"));
    EXPECT_TRUE(Logged("    Дочерняя плата 2: Нет, 0 канал(ов)"));
    EXPECT_TRUE(Logged("2. Пульт технологический"));
    EXPECT_TRUE(Logged("3. VIRK-18L Unknown version"));
    EXPECT_TRUE(Logged("3. VIRK-PCI Version 2.10, 4 channels"));
    EXPECT_EQ(log.back(), "Найдено устройств: 3");
    // Three lines: the slot 0 board, the console at index 1 and the PCI board.
    ASSERT_EQ(search->Lines().size(), 3u);
    EXPECT_EQ(search->ConsoleIndex(), 1);
    EXPECT_EQ(search->Chosen(), 0);
    EXPECT_EQ(bus.OpenCount(), 0) << "every probe closed its device";

    struct Case {
        int line;
        bool adcTest;
        bool addon;
        int channels0;
    };
    // Only the console line disables the ADC test, and only the PCI board enables the addon;
    // Current() follows the line just chosen, so its channel count changes with it.
    const Case cases[] = {{0, true, false, 6}, {1, false, false, 0}, {2, true, true, 4}};
    for (const auto& c : cases) {
        TDeviceChoice choice = search->DeviceNumberChange(c.line);
        EXPECT_TRUE(choice.startEnabled) << "line " << c.line;
        EXPECT_EQ(choice.adcTestEnabled, c.adcTest) << "line " << c.line;
        EXPECT_EQ(choice.addonEnabled, c.addon) << "line " << c.line;
        EXPECT_EQ(search->Current().channels[0], c.channels0) << "line " << c.line;
    }
    // -1 selects no line, and start is disabled.
    EXPECT_FALSE(search->DeviceNumberChange(-1).startEnabled);
}

// Nothing found: the list says so, and how to reach the simulated boards.
TEST_F(DeviceSearchTest, NoDeviceFound) {
    // The hint is the last log line and the not-found message the one before it; Chosen() stays
    // -1.
    search->SearchDevices(0);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Не найдено ни одного устройства");
    EXPECT_NE(log.back().find("virktest --sim-local"), std::string::npos) << log.back();
    EXPECT_EQ(search->Chosen(), -1);
}

TEST_F(DeviceSearchTest, NetworkBoardsOverLoopback) {
    // Mode 1 lists the type 2 network boards and the console from the local bus, but not the
    // ordinary local board.
    AddNet("127.0.0.2");
    AddNet("127.0.0.3", 1); // another device type is not listed
    AddNet("127.0.0.4");
    bus.Add(kVirk18LDevice, 0, Word(0x200, 6, 0, 0)); // probed quietly: not listed
    bus.Add(kVirk18LDevice, 1, Word(0x101, 0, 0, 0)); // the console is
    NetOptions();
    search->SearchDevices(1);
    ASSERT_EQ(search->Lines().size(), 3u);
    EXPECT_TRUE(Logged("    Version 2.00 / 1.10, stoped"));
    const auto& lines = search->Lines();
    // The boards answer in any order.
    const std::string board2 = ". Sim board (127.0.0.2), Analog (VIRK-NET), channels: 6";
    EXPECT_TRUE(lines[0] == "1" + board2 || lines[1] == "2" + board2) << lines[0];
    EXPECT_EQ(lines[2], "3. Пульт технологический");
    EXPECT_EQ(search->Table()[0].kind, kKindNet);
    EXPECT_EQ(search->Table()[0].version, 0x200u);
    EXPECT_FALSE(udp.IsOpen()) << "the transport is closed after the search";
    TDeviceChoice c = search->DeviceNumberChange(0);
    EXPECT_FALSE(c.adcTestEnabled);
    EXPECT_TRUE(c.addonEnabled);
}

TEST_F(DeviceSearchTest, SeventeenthNetworkBoardIsNotAdded) {
    for (int i = 2; i <= 18; ++i)
        AddNet("127.0.0." + std::to_string(i));
    NetOptions();
    search->SearchDevices(1);
    EXPECT_EQ(search->Lines().size(), 16u);
}

TEST_F(DeviceSearchTest, NetworkCommandsOnTheChosenBoard) {
    // Before any search the list is empty, so the command fails and logs that.
    EXPECT_FALSE(search->SendNetCommand(udp::kCmdGroupMask, 0, 1));
    EXPECT_EQ(log.back(), "Список устройств пуст");
    SimNetBoard& sim = AddNet("127.0.0.2");
    NetOptions();
    search->SearchDevices(1);
    // Group 1 on, then group 0 on, then group 1 off leaves only bit 0, a mask of 1.
    EXPECT_TRUE(search->EnableNetGroup(1, true));
    EXPECT_TRUE(search->EnableNetGroup(0, true));
    EXPECT_TRUE(search->EnableNetGroup(1, false));
    EXPECT_EQ(sim.GroupMask(), 1u);
    EXPECT_TRUE(search->Restart());
    EXPECT_EQ(sim.Commands().back().code, udp::kCmdRestart);
    EXPECT_FALSE(udp.IsOpen());

    // A board held by another address refuses the restart, and the log names that holder. After
    // clearing it, the unknown command code 99 is rejected, and a silent board yields the
    // no-answer message.
    sim.SetBusyHolder(ParseAddr("127.0.0.9"));
    EXPECT_FALSE(search->Restart());
    EXPECT_EQ(log.back(), "Устройство занято на 127.0.0.9");
    sim.SetBusyHolder(0);
    EXPECT_FALSE(search->SendNetCommand(99, 0, 0));
    EXPECT_EQ(log.back(), "Неверная команда для Sim board (127.0.0.2)");
    SimNetFaults f;
    f.silent = true;
    sim.SetFaults(f);
    EXPECT_FALSE(search->Restart());
    EXPECT_EQ(log.back(), "Нет ответа от Sim board (127.0.0.2)");
}

TEST_F(DeviceSearchTest, ConfigurationSequence) {
    SimNetBoardConfig c;
    SimNetBoard& sim = AddNet("127.0.0.2");
    NetOptions();
    search->SearchDevices(1);
    int disabled = 0;
    TDeviceSearch::ConfigUi ui;
    // The editor copies the received configuration out of the record and changes only the
    // description; pause does nothing, so the test does not wait.
    ui.askPassword = [](std::string&) { return false; };
    ui.editConfig = [](const std::uint8_t* record, std::uint8_t* block) {
        std::memcpy(block, record + rec::kConfig, kConfigSize);
        WriteText(block + cfg::kDescription, 32, "Renamed");
        return true;
    };
    ui.enableControls = [&](bool on) { disabled += on ? 0 : 1; };
    ui.pause = [](unsigned) {};
    search->ConfigureNetDevice(ui);
    // Controls are disabled exactly once during the exchange.
    EXPECT_EQ(disabled, 1);
    EXPECT_TRUE(Logged("Запрос конфигурации на Sim board (127.0.0.2)"));
    EXPECT_TRUE(Logged("Принята конфигурация от Sim board (127.0.0.2)"));
    EXPECT_TRUE(Logged("Конфигурация Sim board (127.0.0.2) изменена"));
    // ConfigBlock returns what the simulator now holds, showing that the edited block reached it.
    auto block = sim.ConfigBlock();
    EXPECT_EQ(ReadText(block.data() + cfg::kDescription, 32), "Renamed");
    ASSERT_EQ(search->Lines().size(), 1u) << "searched again after the change";
    EXPECT_EQ(search->Lines()[0], "1. Renamed (127.0.0.2), Analog (VIRK-NET), channels: 6");
}

TEST_F(DeviceSearchTest, ProtectedBoardAsksForThePassword) {
    SimNetBoardConfig c;
    c.address = "127.0.0.2";
    c.protection = 1;
    c.configPassword = "pw";
    c.packetsPerSecond = 0;
    AddNet(c);
    NetOptions();
    search->SearchDevices(1);
    TDeviceSearch::ConfigUi ui;
    // A wrong password yields the wrong-password line, and the entered text must not appear in any
    // log line.
    ui.askPassword = [](std::string& p) {
        p = "bad";
        return true;
    };
    search->ConfigureNetDevice(ui);
    EXPECT_TRUE(Logged("Неверный пароль для Sim board (127.0.0.2)"));
    for (const auto& line : log)
        EXPECT_EQ(line.find("bad"), std::string::npos) << "password in the log: " << line;
    // log is cleared so that the second call's output is checked on its own.
    log.clear();
    ui.askPassword = [](std::string&) { return false; };
    search->ConfigureNetDevice(ui);
    EXPECT_TRUE(log.empty()) << "cancelled before any request";
}

TEST(DeviceSearchVersions, TextsAndConversions) {
    // Versions are hex nibbles, so 0x2AB prints as 2.AB. VersionFromHundredths puts the decimal
    // digits into nibbles: 123 hundredths becomes 0x123 and 5 becomes 0x5.
    EXPECT_EQ(TDeviceSearch::VersionText(0x123), "1.23");
    EXPECT_EQ(TDeviceSearch::VersionText(0x2AB), "2.AB");
    EXPECT_EQ(TDeviceSearch::VersionFromHundredths(123), 0x123u);
    EXPECT_EQ(TDeviceSearch::VersionFromHundredths(300), 0x300u);
    EXPECT_EQ(TDeviceSearch::VersionFromHundredths(5), 0x5u);
}
