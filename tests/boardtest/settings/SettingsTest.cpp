/*
 * Checks that TBoardTestSettings loads defaults when the INI file is missing, saves and reloads
 * each kind of value, and replaces out-of-range or malformed values with their defaults. It also
 * checks the raw fixed address list and the window placement helpers that fit a stored rectangle
 * onto the screen and parse its text form.
 */
#include <gtest/gtest.h>

#include "IniFile.h"
#include "TestDir.h"
#include "settings/BoardTestSettings.h"
#include "settings/WindowPlacement.h"

using namespace zelan::boardtest;

TEST(BoardTestSettings, DefaultsWithoutAFile) {
    TestDir dir;
    TBoardTestSettings s;
    s.Load(dir.file("virktest.ini"));
    EXPECT_EQ(s.DeviceType, 0);
    // Transfer sizes are stored as shifts of 256: 5 gives 8192 and 3 gives 2048.
    EXPECT_EQ(256 << s.PciRxTransferSize, 8192);
    EXPECT_EQ(256 << s.PciTxTransferSize, 8192);
    EXPECT_EQ(256 << s.NetTransferSize, 2048);
    EXPECT_EQ(s.ConfigPort, "47000");
    EXPECT_EQ(s.ScanTime, 3000);
    EXPECT_EQ(s.BroadcastAddress, "255.255.255.255");
    for (const auto& adc : s.Adc) {
        for (int g : adc.Sens)
            EXPECT_EQ(g, 0);
        EXPECT_EQ(adc.Frequency, 1);
        EXPECT_TRUE(adc.AutoStart);
    }
    for (bool b : s.StartSogl)
        EXPECT_TRUE(b);
    for (bool b : s.TestSogl)
        EXPECT_TRUE(b);
    for (bool b : s.TestCh)
        EXPECT_TRUE(b);
    EXPECT_FALSE(s.ShowAdc || s.ShowResult || s.ShowPult || s.ShowSogl || s.ShowAddon ||
                 s.ShowDevice);
    EXPECT_FALSE(s.Listening);
    EXPECT_EQ(s.ListenChannel, 0);
    EXPECT_TRUE(s.ResetWD);
    EXPECT_EQ(s.AonReqForm, 0);
    EXPECT_EQ(s.AonReqAmpl, 50);
    EXPECT_EQ(s.DialNumber, "");
    EXPECT_EQ(s.TxFile, "");
    EXPECT_EQ(s.LineNum, 0);
}

TEST(BoardTestSettings, RoundTrip) {
    TestDir dir;
    TBoardTestSettings s;
    // Several of these values sit at the top of the range the next test enforces: PciRx 7,
    // ListenChannel 17, LineNum 18, AonReqAmpl 100, Sens 7 and Frequency 3 are kept, while one
    // more is rejected.
    s.DeviceType = 1;
    s.PciRxTransferSize = 7;
    s.PciTxTransferSize = 0;
    s.NetTransferSize = 6;
    s.ConfigPort = "48000";
    s.ScanTime = 1200;
    s.BroadcastAddress = "127.0.0.2";
    s.WriteStream = s.WriteChannels = true;
    s.WriteFormat = 0;
    s.Listening = true;
    s.ListenChannel = 17;
    s.ResetWD = false;
    s.Adc[2].Sens[5] = 7;
    s.Adc[1].Frequency = 3;
    s.Adc[0].AutoStart = false;
    s.LineNum = 18;
    s.GetAdcData = 2;
    s.CheckPolar = false;
    s.WrAdcChann = 18;
    s.StartSogl[1] = false;
    s.TestSogl[2] = false;
    s.TestCh[5] = false;
    s.AonReqForm = 1;
    s.AonReqAmpl = 100;
    s.DialNumber = "123,456";
    s.TxFile = std::string(300, 'x') + "/tone.dat"; // longer than 260: kept whole
    s.CycleTx = true;
    s.Dial[17] = true;
    s.ShowAdc = s.ShowDevice = s.ShowAddon = true;
    ASSERT_TRUE(s.Save(dir.file("virktest.ini")));
    TBoardTestSettings r;
    r.Load(dir.file("virktest.ini"));
    EXPECT_EQ(r.DeviceType, 1);
    EXPECT_EQ(r.PciRxTransferSize, 7);
    EXPECT_EQ(r.PciTxTransferSize, 0);
    EXPECT_EQ(r.NetTransferSize, 6);
    EXPECT_EQ(r.ConfigPort, "48000");
    EXPECT_EQ(r.ScanTime, 1200);
    EXPECT_EQ(r.BroadcastAddress, "127.0.0.2");
    EXPECT_TRUE(r.WriteStream && r.WriteChannels && r.Listening && r.CycleTx);
    EXPECT_EQ(r.WriteFormat, 0);
    EXPECT_EQ(r.ListenChannel, 17);
    EXPECT_FALSE(r.ResetWD);
    EXPECT_EQ(r.Adc[2].Sens[5], 7);
    EXPECT_EQ(r.Adc[1].Frequency, 3);
    EXPECT_FALSE(r.Adc[0].AutoStart);
    EXPECT_EQ(r.LineNum, 18);
    EXPECT_EQ(r.GetAdcData, 2);
    EXPECT_FALSE(r.CheckPolar);
    EXPECT_EQ(r.WrAdcChann, 18);
    EXPECT_FALSE(r.StartSogl[1]);
    EXPECT_FALSE(r.TestSogl[2]);
    EXPECT_FALSE(r.TestCh[5]);
    EXPECT_EQ(r.AonReqForm, 1);
    EXPECT_EQ(r.AonReqAmpl, 100);
    EXPECT_EQ(r.DialNumber, "123,456");
    EXPECT_EQ(r.TxFile, s.TxFile);
    EXPECT_TRUE(r.Dial[17]);
    EXPECT_TRUE(r.ShowAdc && r.ShowDevice && r.ShowAddon);
    EXPECT_FALSE(r.ShowPult || r.ShowResult || r.ShowSogl);
    zelan::IniFile ini(dir.file("virktest.ini"));
    // The device window's visibility is stored under DeviceForm/Show, and no FormShow key is
    // written.
    EXPECT_EQ(ini.readString("DeviceForm", "Show"), "1");
    EXPECT_FALSE(ini.valueExists("DeviceForm", "FormShow"));
}

TEST(BoardTestSettings, OutOfRangeValuesTakeTheirDefaults) {
    TestDir dir;
    // Each value lies outside its accepted range or is malformed: DeviceType 2, PciRx 8,
    // NetTransferSize -1, port 70000, ScanTime 50, WriteFormat 5, ListenChannel 18, Sens 8,
    // Frequency 4, LineNum 19, WrAdcChann -2, AonReqAmpl 101 and a letter in DialNumber.
    dir.write("v.ini",
              "[Main]\nDeviceType=2\nPciRxTransferSize=8\nNetTransferSize=-1\nConfigPort=70000\n"
              "ScanTime=50\nWriteFormat=5\nListenChannel=18\nBroadcastAddress=nowhere\n"
              "[ADC_0]\nSens_0=8\nFrequency=4\n[SoglForm]\nLineNum=19\nWrAdcChann=-2\n"
              "[AddonParamForm]\nAonReqAmpl=101\nDialNumber=12a\n"
              "[DeviceForm]\nFormShow=1\n");
    TBoardTestSettings s;
    s.Load(dir.file("v.ini"));
    // A default-constructed instance supplies the expected values, so the test follows any change
    // to the defaults.
    const TBoardTestSettings d;
    struct Case {
        const char* key;
        int got;
        int def;
    } cases[] = {
        {"DeviceType", s.DeviceType, d.DeviceType},
        {"PciRxTransferSize", s.PciRxTransferSize, d.PciRxTransferSize},
        {"NetTransferSize", s.NetTransferSize, d.NetTransferSize},
        {"ScanTime", s.ScanTime, d.ScanTime},
        {"WriteFormat", s.WriteFormat, d.WriteFormat},
        {"ListenChannel", s.ListenChannel, d.ListenChannel},
        {"Sens_0", s.Adc[0].Sens[0], 0},
        {"Frequency", s.Adc[0].Frequency, 1},
        {"LineNum", s.LineNum, d.LineNum},
        {"WrAdcChann", s.WrAdcChann, d.WrAdcChann},
        {"AonReqAmpl", s.AonReqAmpl, d.AonReqAmpl},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.def) << c.key;
    // The port and broadcast address fall back to their default texts, and a dial number
    // containing a letter becomes empty.
    EXPECT_EQ(s.ConfigPort, "47000");
    EXPECT_EQ(s.BroadcastAddress, "255.255.255.255");
    EXPECT_EQ(s.DialNumber, "");
    EXPECT_FALSE(s.ShowDevice) << "the device window's flag is the key Show";
}

TEST(BoardTestSettings, FixedAddressList) {
    TestDir dir;
    zelan::IniFile ini(dir.file("v.ini"));
    // Unlike the hex list with its trailing byte, this list is two raw 32-bit values written as a
    // struct beside Count.
    const std::uint32_t list[2] = {0x0200007Fu, 0x0300007Fu};
    ini.writeInteger("AddrList", "Count", 2);
    ini.writeStruct("AddrList", "List", list, sizeof list);
    auto got = LoadFixedAddrList(dir.file("v.ini"));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], 0x0300007Fu);
    ini.writeInteger("AddrList", "Count", 3); // the struct no longer matches
    EXPECT_TRUE(LoadFixedAddrList(dir.file("v.ini")).empty());
}

TEST(WindowPlacement, StoredPositionsComeBackOntoTheScreen) {
    // The screen is 1600 by 1000; rectangles are left, top, width and height.
    const TWindowRect screen{0, 0, 1600, 1000};
    struct Case {
        TWindowRect stored, placed;
        const char* why;
    };
    // Placed windows keep at least 4 pixels from the left, right and bottom edges and 32 from the
    // top. So 2500,1800 becomes 1600-700-4 = 896 and 1000-500-4 = 496, a height of 1400 shrinks to
    // 1000-32-4 = 964, and a width of 2000 shrinks to 1600-4-4 = 1592.
    const Case cases[] = {
        {{100, 100, 700, 500}, {100, 100, 700, 500}, "inside: unchanged"},
        {{0, 0, 100, 30}, {4, 32, 100, 30}, "at the corner: the title bar comes down"},
        {{300, -200, 700, 500}, {300, 32, 700, 500}, "above the screen"},
        {{2500, 1800, 700, 500}, {896, 496, 700, 500}, "saved on a larger screen"},
        {{200, 100, 900, 1400}, {200, 32, 900, 964}, "taller than the screen"},
        {{-50, 400, 2000, 300}, {4, 400, 1592, 300}, "wider than the screen"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitOnScreen(c.stored, screen), c.placed) << c.why;
}

TEST(WindowPlacement, NormPosText) {
    TWindowRect r;
    // The text is left, top, right and bottom, so 740 and 550 give a width of 700 and a height of
    // 500.
    ASSERT_TRUE(ParseNormPos("40,50,740,550", r));
    EXPECT_EQ(r, (TWindowRect{40, 50, 700, 500}));
    EXPECT_EQ(NormPosText(r), "40,50,740,550");
    // Rejected texts: empty, too few fields, right before left, bottom equal to top, letters and
    // trailing characters.
    for (const char* bad : {"", "1,2,3", "10,10,5,20", "10,10,20,10", "a,b,c,d", "1,2,3,4x"})
        EXPECT_FALSE(ParseNormPos(bad, r)) << bad;
}
