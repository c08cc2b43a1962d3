#pragma once
// The board test program's settings file: read once at start, written by the exit button.
#include <string>

namespace zelan::boardtest {

struct TAdcSettings {
    int Sens[6] = {0, 0, 0, 0, 0, 0}; // gain index 0..7
    int Frequency = 1;                // 8, 16, 32, 64 kHz
    bool AutoStart = true;
};

struct TBoardTestSettings {
    // "Main"
    int DeviceType = 0; // 0 local, 1 network
    int PciRxTransferSize = 5;
    int PciTxTransferSize = 5;
    int NetTransferSize = 3;
    std::string ConfigPort = "47000";
    int ScanTime = 3000;
    std::string BroadcastAddress = "255.255.255.255";
    bool WriteStream = false;
    bool WriteChannels = false;
    int WriteFormat = 1;
    bool Listening = false;
    int ListenChannel = 0;
    bool ResetWD = true;
    // "ADC_0" .. "ADC_2"
    TAdcSettings Adc[3];
    // "SoglForm"
    int LineNum = 0;
    int GetAdcData = 0;
    bool CheckPolar = true;
    int WrAdcChann = 0;
    bool StartSogl[3] = {true, true, true};
    // "PultForm"
    bool TestSogl[3] = {true, true, true};
    bool TestCh[6] = {true, true, true, true, true, true};
    // Where the calibration tables go; empty: the program folder. Read only: the
    // installation names it.
    std::string TableFolder;
    // "AddonParamForm"
    int AonReqForm = 0;
    int AonReqAmpl = 50;
    std::string DialNumber;
    std::string TxFile;
    bool CycleTx = false;
    bool Dial[18] = {};
    // Windows open at the last exit.
    bool ShowAdc = false;
    bool ShowResult = false;
    bool ShowPult = false;
    bool ShowSogl = false;
    bool ShowAddon = false;
    bool ShowDevice = false; // "DeviceForm" key "Show"

    // A missing file or key gives the default; a value outside its range too.
    void Load(const std::string& path);
    bool Save(const std::string& path) const;

    // The executable's path with ".ini" in place of its extension.
    static std::string DefaultPath();
    // The same with another extension (".log" for the saved message list).
    static std::string ExecutablePathWith(const std::string& extension);
};

} // namespace zelan::boardtest

#include <cstdint>
#include <vector>

namespace zelan::boardtest {
// The fixed address list of section "AddrList" ("Count", "List" as a checked struct),
// addresses in network byte order.
std::vector<std::uint32_t> LoadFixedAddrList(const std::string& path);
} // namespace zelan::boardtest
