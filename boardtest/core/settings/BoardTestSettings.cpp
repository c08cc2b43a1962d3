/*
 * Reads and writes the program's settings in an INI file and loads the fixed address list used by
 * the network search. Load starts from the defaults and replaces each value that is present and
 * valid, so a damaged entry falls back to its default one field at a time. Save writes the fields
 * back and reports whether all writes succeeded.
 */
#include "BoardTestSettings.h"

#include <filesystem>

#include "IniFile.h"
#include "network/UdpProtocol.h"

namespace zelan::boardtest {

namespace {

// A value outside lo..hi falls back to def instead of being clamped: ScanTime 50 with range
// 100..20000 becomes the default, not 100.
int Ranged(const IniFile& ini, const char* section, const std::string& key, int def, int lo,
           int hi) {
    const int v = ini.readInteger(section, key, def);
    return v < lo || v > hi ? def : v;
}

// One to five digits, no sign or spaces, at most 65535: "65536" and "" fail, "0" passes. The
// length check keeps stoi within int range.
bool ValidPort(const std::string& s) {
    if (s.empty() || s.size() > 5)
        return false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return std::stoi(s) <= 65535;
}

// Only digits and commas, up to 32 characters; an empty number passes.
bool ValidDialNumber(const std::string& s) {
    if (s.size() > 32)
        return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || c == ','))
            return false;
    }
    return true;
}

// E.g. Indexed("ADC_", 2) gives "ADC_2".
std::string Indexed(const char* stem, int i) {
    return stem + std::to_string(i);
}

} // namespace

// Resolves the running program through /proc/self/exe and swaps its extension; when the link
// cannot be read, the bare name virktest is used, relative to the working folder. A name without
// an extension gets one appended, e.g. virktest gives virktest.ini.
std::string TBoardTestSettings::ExecutablePathWith(const std::string& extension) {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        exe = "virktest";
    exe.replace_extension(extension);
    return exe.string();
}

std::string TBoardTestSettings::DefaultPath() {
    return ExecutablePathWith(".ini");
}

void TBoardTestSettings::Load(const std::string& path) {
    *this = TBoardTestSettings{};
    // The object was reset to its defaults first, so a key missing from the file keeps its
    // default; d supplies the fallback for each check.
    IniFile ini(path);
    const TBoardTestSettings d;
    DeviceType = Ranged(ini, "Main", "DeviceType", d.DeviceType, 0, 1);
    PciRxTransferSize = Ranged(ini, "Main", "PciRxTransferSize", d.PciRxTransferSize, 0, 7);
    PciTxTransferSize = Ranged(ini, "Main", "PciTxTransferSize", d.PciTxTransferSize, 0, 7);
    NetTransferSize = Ranged(ini, "Main", "NetTransferSize", d.NetTransferSize, 0, 7);
    ConfigPort = ini.readString("Main", "ConfigPort", d.ConfigPort);
    if (!ValidPort(ConfigPort))
        ConfigPort = d.ConfigPort;
    ScanTime = Ranged(ini, "Main", "ScanTime", d.ScanTime, 100, 20000);
    BroadcastAddress = ini.readString("Main", "BroadcastAddress", d.BroadcastAddress);
    // A text that ParseAddr turns into 0 falls back to the default address.
    if (udp::ParseAddr(BroadcastAddress) == 0)
        BroadcastAddress = d.BroadcastAddress;
    for (int a = 0; a < 3; ++a) {
        const std::string sec = Indexed("ADC_", a);
        for (int c = 0; c < 6; ++c)
            Adc[a].Sens[c] = Ranged(ini, sec.c_str(), Indexed("Sens_", c), 0, 0, 7);
        Adc[a].Frequency = Ranged(ini, sec.c_str(), "Frequency", 1, 0, 3);
        Adc[a].AutoStart = ini.readBool(sec, "AutoStart", true);
    }
    // LineNum and WrAdcChann accept 0..18, while ListenChannel below accepts only 0..17.
    LineNum = Ranged(ini, "SoglForm", "LineNum", d.LineNum, 0, 18);
    GetAdcData = Ranged(ini, "SoglForm", "GetAdcData", d.GetAdcData, 0, 2);
    CheckPolar = ini.readBool("SoglForm", "CheckPolar", d.CheckPolar);
    WrAdcChann = Ranged(ini, "SoglForm", "WrAdcChann", d.WrAdcChann, 0, 18);
    for (int i = 0; i < 3; ++i)
        StartSogl[i] = ini.readBool("SoglForm", Indexed("StartSogl_", i), true);
    for (int i = 0; i < 3; ++i)
        TestSogl[i] = ini.readBool("PultForm", Indexed("TestSogl_", i), true);
    for (int i = 0; i < 6; ++i)
        TestCh[i] = ini.readBool("PultForm", Indexed("TestCh_", i), true);
    ShowSogl = ini.readBool("SoglForm", "FormShow", false);
    ShowAdc = ini.readBool("AdcForm", "FormShow", false);
    ShowResult = ini.readBool("ResultForm", "FormShow", false);
    ShowPult = ini.readBool("PultForm", "FormShow", false);
    TableFolder = ini.readString("PultForm", "TableFolder", "");
    ShowAddon = ini.readBool("AddonParamForm", "FormShow", false);
    ShowDevice = ini.readBool("DeviceForm", "Show", false);
    WriteStream = ini.readBool("Main", "WriteStream", d.WriteStream);
    WriteChannels = ini.readBool("Main", "WriteChannels", d.WriteChannels);
    WriteFormat = Ranged(ini, "Main", "WriteFormat", d.WriteFormat, 0, 1);
    Listening = ini.readBool("Main", "Listening", d.Listening);
    ListenChannel = Ranged(ini, "Main", "ListenChannel", d.ListenChannel, 0, 17);
    ResetWD = ini.readBool("Main", "ResetWD", d.ResetWD);
    AonReqForm = Ranged(ini, "AddonParamForm", "AonReqForm", d.AonReqForm, 0, 1);
    AonReqAmpl = Ranged(ini, "AddonParamForm", "AonReqAmpl", d.AonReqAmpl, 0, 100);
    DialNumber = ini.readString("AddonParamForm", "DialNumber", "");
    // A dial number with any character other than digits and commas, or longer than 32, is dropped
    // entirely rather than trimmed.
    if (!ValidDialNumber(DialNumber))
        DialNumber.clear();
    TxFile = ini.readString("AddonParamForm", "TxFile", "");
    CycleTx = ini.readBool("AddonParamForm", "CycleTx", false);
    for (int i = 0; i < 18; ++i)
        Dial[i] = ini.readBool("AddonParamForm", Indexed("Dial", i), false);
}

bool TBoardTestSettings::Save(const std::string& path) const {
    IniFile ini(path);
    bool ok = true;
    // The write call stands before && so it runs even after a failure; ok stays false once any
    // write fails.
    auto i = [&](const std::string& s, const std::string& k, int v) {
        ok = ini.writeInteger(s, k, v) && ok;
    };
    auto b = [&](const std::string& s, const std::string& k, bool v) {
        ok = ini.writeBool(s, k, v) && ok;
    };
    auto t = [&](const std::string& s, const std::string& k, const std::string& v) {
        ok = ini.writeString(s, k, v) && ok;
    };
    i("Main", "DeviceType", DeviceType);
    i("Main", "PciRxTransferSize", PciRxTransferSize);
    i("Main", "PciTxTransferSize", PciTxTransferSize);
    i("Main", "NetTransferSize", NetTransferSize);
    t("Main", "ConfigPort", ConfigPort);
    i("Main", "ScanTime", ScanTime);
    t("Main", "BroadcastAddress", BroadcastAddress);
    for (int a = 0; a < 3; ++a) {
        const std::string sec = Indexed("ADC_", a);
        for (int c = 0; c < 6; ++c)
            i(sec, Indexed("Sens_", c), Adc[a].Sens[c]);
        i(sec, "Frequency", Adc[a].Frequency);
        b(sec, "AutoStart", Adc[a].AutoStart);
    }
    i("SoglForm", "LineNum", LineNum);
    i("SoglForm", "GetAdcData", GetAdcData);
    b("SoglForm", "CheckPolar", CheckPolar);
    i("SoglForm", "WrAdcChann", WrAdcChann);
    for (int k = 0; k < 3; ++k)
        b("SoglForm", Indexed("StartSogl_", k), StartSogl[k]);
    b("AdcForm", "FormShow", ShowAdc);
    b("ResultForm", "FormShow", ShowResult);
    b("PultForm", "FormShow", ShowPult);
    b("SoglForm", "FormShow", ShowSogl);
    b("AddonParamForm", "FormShow", ShowAddon);
    b("DeviceForm", "Show", ShowDevice);
    b("Main", "WriteStream", WriteStream);
    b("Main", "WriteChannels", WriteChannels);
    i("Main", "WriteFormat", WriteFormat);
    b("Main", "Listening", Listening);
    i("Main", "ListenChannel", ListenChannel);
    b("Main", "ResetWD", ResetWD);
    for (int k = 0; k < 3; ++k)
        b("PultForm", Indexed("TestSogl_", k), TestSogl[k]);
    for (int k = 0; k < 6; ++k)
        b("PultForm", Indexed("TestCh_", k), TestCh[k]);
    i("AddonParamForm", "AonReqForm", AonReqForm);
    i("AddonParamForm", "AonReqAmpl", AonReqAmpl);
    t("AddonParamForm", "DialNumber", DialNumber);
    t("AddonParamForm", "TxFile", TxFile);
    b("AddonParamForm", "CycleTx", CycleTx);
    for (int k = 0; k < 18; ++k)
        b("AddonParamForm", Indexed("Dial", k), Dial[k]);
    return ok;
}

} // namespace zelan::boardtest

namespace zelan::boardtest {

// A Count that is not positive or above 4096 gives an empty list. Otherwise Count 4-byte entries
// are read by readStruct, and a failed read also empties the list.
std::vector<std::uint32_t> LoadFixedAddrList(const std::string& path) {
    IniFile ini(path);
    const int count = ini.readInteger("AddrList", "Count", 0);
    std::vector<std::uint32_t> list;
    if (count <= 0 || count > 4096)
        return list;
    list.resize(static_cast<std::size_t>(count));
    if (!ini.readStruct("AddrList", "List", list.data(), list.size() * 4))
        list.clear();
    return list;
}

} // namespace zelan::boardtest
