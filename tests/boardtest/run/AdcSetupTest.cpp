/*
 * Tests TAdcSetup through its hook set. The fixture replaces every device call with a lambda that
 * records what it gets (network commands with their second parameter, group switches, the local
 * parameter block, halted ADCs, log lines) and answers from fixture flags. Tests set the flags,
 * call ApplyAdc, StartAdc, StopAdc or the word builders, and compare the recorded calls with the
 * expected words. The last test instead sends the local load through a driver on a simulated local
 * bus and reads the words from the board's command log.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/JdxDriver.h"
#include "run/AdcSetup.h"
#include "sim/SimLocalBoard.h"

using namespace zelan::boardtest;

namespace {

// Holds a network command code and its second parameter. It is also reused for group switches, as
// the group number and the on flag.
struct NetCall {
    std::uint8_t code;
    std::uint32_t p2;
    bool operator==(const NetCall&) const = default;
};

class AdcSetupTest : public ::testing::Test {
protected:
    AdcSetupTest() {
        TAdcSetup::Hooks h;
        h.deviceOpen = [this] { return open; };
        h.present = [this](unsigned n) { return present[n]; };
        h.deviceKind = [this] { return kind; };
        h.network = [this] { return network; };
        // Fails the failAt-th send, counted from 1, while -1 never fails. For example, failAt 4
        // makes the fourth recorded send return false.
        h.sendNet = [this](std::uint8_t code, std::uint32_t, std::uint32_t p2) {
            net.push_back({code, p2});
            return failAt < 0 || static_cast<int>(net.size()) != failAt;
        };
        h.enableNetGroup = [this](unsigned g, bool on) {
            groups.push_back({static_cast<std::uint8_t>(g), on});
            return true;
        };
        // Only the first ten words of the block are kept, whatever length is passed.
        h.loadLocal = [this](const std::uint32_t* b, std::uint32_t) {
            loaded.assign(b, b + 10);
            return loadOk;
        };
        h.haltLocal = [this](const std::uint32_t*, std::uint32_t adc) {
            halted.push_back(adc);
            return true;
        };
        h.log = [this](const std::string& s) { logs.push_back(s); };
        h.changeLogOn = [this] { return changeLog; };
        // A no-op pause keeps the loads from waiting.
        h.pause = [](unsigned) {};
        adc.SetHooks(h);
    }
    TAdcSetup adc;
    bool open = true, network = false, loadOk = true, changeLog = true;
    bool present[3] = {true, true, true};
    int kind = 0;
    int failAt = -1;
    std::vector<NetCall> net;
    std::vector<NetCall> groups;
    std::vector<std::uint32_t> loaded;
    std::vector<std::uint32_t> halted;
    std::vector<std::string> logs;
};

} // namespace

TEST_F(AdcSetupTest, ParameterWords) {
    struct Case {
        int kind;
        std::uint32_t word1;
    };
    // Only the second parameter word depends on the device kind. The rate and gain settings are
    // rewritten on each pass, so every other word is the same for all four kinds.
    for (const Case c : {Case{0, 0x8E61}, Case{1, 0x8261}, Case{2, 0x8261}, Case{3, 0x82E1}}) {
        kind = c.kind;
        for (int ch = 0; ch < 6; ++ch)
            adc.values.gain[1][ch] = ch + 1;
        adc.values.rate[1] = 2;
        ASSERT_TRUE(adc.StartAdc(1));
        // The first word is 2 for ADC 1 here, while the next test expects 4 after ADC 2. It is
        // followed by 8 and the eight parameter words.
        const std::vector<std::uint32_t> want = {2,      8,      0x810E, c.word1, 0x83A9,
                                                 0x84CB, 0x85ED, 0x8600, 0x8700,  0x8001};
        EXPECT_EQ(loaded, want) << "kind " << c.kind;
    }
    EXPECT_EQ(logs.back(), "Старт АЦП_1 32 KHz - ОК");
}

// The noise test settings change only the three words at indexes 4 to 6. SetDefaults puts them and
// the rate word back.
TEST_F(AdcSetupTest, DefaultsAndNoiseTestSettings) {
    adc.SetNoiseTestSettings();
    EXPECT_EQ(adc.AdcParamBlock[2 + 2], 0x83FFu);
    EXPECT_EQ(adc.AdcParamBlock[2 + 3], 0x84FFu);
    EXPECT_EQ(adc.AdcParamBlock[2 + 4], 0x85FFu);
    adc.SetDefaults();
    EXPECT_EQ(adc.AdcParamBlock[2], 0x810Du);
    EXPECT_EQ(adc.AdcParamBlock[2 + 2], 0x8388u);
    EXPECT_EQ(adc.AdcParamBlock[2 + 3], 0x8488u);
    EXPECT_EQ(adc.AdcParamBlock[2 + 4], 0x8588u);
    EXPECT_EQ(adc.AdcParamBlock[0], 4u) << "the last load was ADC 2";
}

// Rate 3 gives 0x810F. An index outside the lists (-1, or a gain of 9) leaves the matching word at
// its previous value rather than writing anything new.
TEST_F(AdcSetupTest, ValuesOutsideTheListsStayOutOfTheWords) {
    adc.values.rate[0] = 3;
    adc.BuildAdcWords(0);
    adc.values.rate[0] = -1;
    adc.values.gain[0][0] = -1;
    adc.values.gain[0][1] = 9;
    adc.BuildAdcWords(0);
    EXPECT_EQ(adc.AdcParamBlock[2], 0x810Fu) << "the rate word keeps its last value";
    EXPECT_EQ(adc.AdcParamBlock[4], 0x8388u);
}

// With the start box off, ApplyAdc halts the ADC instead of loading it. An absent ADC, or a closed
// device, is neither loaded nor halted and leaves no log line.
TEST_F(AdcSetupTest, ApplyFollowsTheStartBoxAndPresence) {
    adc.values.start[2] = false;
    EXPECT_TRUE(adc.ApplyAdc(2));
    ASSERT_EQ(halted.size(), 1u);
    EXPECT_EQ(logs.back(), "Стоп АЦП_2") << "a stop is logged as a stop";
    present[1] = false;
    EXPECT_TRUE(adc.ApplyAdc(1));
    EXPECT_EQ(halted.size(), 1u) << "an absent ADC is neither started nor stopped";
    EXPECT_TRUE(loaded.empty());
    open = false;
    logs.clear();
    EXPECT_TRUE(adc.ApplyAdc(0));
    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(logs.empty()) << "nothing without an open device";
}

TEST_F(AdcSetupTest, SuccessIsLoggedOnlyWithChangeLogOn) {
    changeLog = false;
    ASSERT_TRUE(adc.ApplyAdc(0));
    EXPECT_TRUE(logs.empty());
}

// A failed local load makes ApplyAdc return false, adds one to the ADC's InitErrors and logs the
// start with the error text.
TEST_F(AdcSetupTest, FailedLocalLoadCountsAnError) {
    loadOk = false;
    EXPECT_FALSE(adc.ApplyAdc(0));
    EXPECT_EQ(adc.InitErrors[0].load(), 1u);
    EXPECT_EQ(logs.back(), "Старт АЦП_0 16 KHz - Ошибка");
}

// Only ADC 0 is present. A load is command 17 followed by the eight parameter words with command
// 16, and then the group is switched on.
TEST_F(AdcSetupTest, NetworkLoad) {
    network = true;
    present[1] = present[2] = false;
    ASSERT_TRUE(adc.ApplyAdc(0));
    ASSERT_EQ(net.size(), 9u);
    EXPECT_EQ(net[0], (NetCall{17, 0}));
    EXPECT_EQ(net[1], (NetCall{16, 0x810D}));
    EXPECT_EQ(net[8], (NetCall{16, 0x8001}));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0], (NetCall{0, true}));

    // No answer to the third parameter word.
    net.clear();
    groups.clear();
    failAt = 4;
    EXPECT_FALSE(adc.ApplyAdc(0));
    // The failing fourth send is followed by command 17 again. The group is not switched on and
    // the error is counted.
    const std::vector<NetCall> want = {{17, 0}, {16, 0x810D}, {16, 0x8E61}, {16, 0x8388}, {17, 0}};
    EXPECT_EQ(net, want);
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(adc.InitErrors[0].load(), 1u);
    EXPECT_EQ(logs.back(), "Старт АЦП_0 16 KHz - Ошибка");

    // Stop: group off, then command 0x11.
    net.clear();
    failAt = -1;
    adc.StopAdc(0);
    EXPECT_EQ(groups.back(), (NetCall{0, false}));
    EXPECT_EQ(net, (std::vector<NetCall>{{17, 0}}));
}

// The driver is opened on a simulated local bus. The commands logged by the open are cleared, so
// only the load's mailbox writes are collected below.
TEST(AdcSetupBoardTest, LocalLoadGoesThroughTheMailbox) {
    SimLocalBus bus;
    auto board = bus.Add(kVirk18LDevice, 0, 0x200666u);
    CJdx32Driver driver;
    ASSERT_TRUE(driver.Open(0, kVirk18LDevice));
    board->ClearCommands();
    TAdcSetup adc;
    TAdcSetup::Hooks h;
    h.deviceOpen = [] { return true; };
    h.present = [](unsigned) { return true; };
    h.deviceKind = [] { return 0; };
    h.loadLocal = [&](const std::uint32_t* b, std::uint32_t n) {
        return driver.LoadAdcParams(b, n);
    };
    adc.SetHooks(h);
    ASSERT_TRUE(adc.ApplyAdc(1));
    std::vector<std::uint32_t> words;
    for (const auto& [cmd, data] : board->Commands())
        if (cmd == 0x47470010u)
            words.push_back(data);
    const std::vector<std::uint32_t> want = {0x810D, 0x8E61, 0x8388, 0x8488,
                                             0x8588, 0x8600, 0x8700, 0x8001};
    EXPECT_EQ(words, want);
    EXPECT_TRUE(board->GroupMask() & (1u << 2)) << "ADC 1's group on after the load";
}
