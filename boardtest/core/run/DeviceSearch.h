#pragma once
// The device table: local boards probed through the driver, the technological console
// and network boards found over UDP; and the actions on the chosen network board.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/JdxDriver.h"
#include "network/UdpTransport.h"

namespace zelan::boardtest {

class CSkin;

enum DeviceKind { kKind18L = 0, kKindPci2 = 1, kKindNet = 2 };

struct TDeviceTableEntry {
    std::uint32_t driverIndex = 0; // kernel device index, or the transport's list index
    int kind = 0;
    int channels[3] = {0, 0, 0};
    int flags[3] = {0, 0, 0};
    std::uint32_t version = 0; // 0x123 for 1.23
};

struct TCurrentDevice {
    int channels[3] = {0, 0, 0};
    int flags[3] = {0, 0, 0};
    int kind = -1;
    std::uint32_t version = 0;
};

// What the windows enable after another device was chosen.
struct TDeviceChoice {
    bool startEnabled = false;
    bool adcTestEnabled = false;
    bool addonEnabled = false;
    bool adcEnabled[3] = {false, false, false};
};

class TDeviceSearch {
public:
    using LogFn = std::function<void(const std::string&)>;
    static constexpr std::size_t kMaxDevices = 16;
    static constexpr std::uint32_t kConsoleVersion = 0x101;
    // Said after a search that found nothing.
    static constexpr const char* kSimulatedBoardsHint =
        "Имитируемые платы: запуск из терминала virktest --sim-local (см. man virktest)";

    struct NetOptions {
        std::uint16_t confPort = 47000;
        std::uint32_t timeoutMs = 3000;
        std::uint32_t broadcast = 0xFFFFFFFFu; // network byte order
        std::string logFolder;
        TFixedAddrList fixed;
        // Called now and then on the searching thread while the search waits for the
        // boards (the window takes its messages there).
        std::function<void()> whileWaiting;
    };

    // The configuration sequence's dialogs; each answers false for anything but OK.
    struct ConfigUi {
        std::function<bool(std::string& password)> askPassword;
        std::function<bool(const std::uint8_t* record, std::uint8_t* block)> editConfig;
        std::function<void(bool enable)> enableControls;
        std::function<void(unsigned ms)> pause;
    };

    TDeviceSearch(CJdx32Driver& board, TUdpTransport& udp, const CSkin& skin, LogFn log);

    void SetNetOptions(const NetOptions& options) { net_ = options; }
    const NetOptions& Options() const { return net_; }

    // deviceType: 0 local boards, 1 network boards (and a local console).
    void SearchDevices(int deviceType);
    void DescribePciBoard(std::uint32_t index, int kind, bool quiet);
    void ScanNetDevices();
    TDeviceChoice DeviceNumberChange(int chosen);

    bool OpenUdp();
    bool SendNetCommand(std::uint8_t code, std::uint32_t p1, std::uint32_t p2);
    bool EnableNetGroup(unsigned group, bool on);
    bool Restart();
    void ConfigureNetDevice(const ConfigUi& ui);

    const std::vector<TDeviceTableEntry>& Table() const { return table_; }
    const std::vector<std::string>& Lines() const { return lines_; }
    int Chosen() const { return chosen_; }
    int ConsoleIndex() const { return console_; }
    bool ConsoleFound() const { return console_ != 255; }
    const TCurrentDevice& Current() const { return current_; }
    std::uint32_t NetGroupMask() const { return netGroups_; }

    static std::string VersionText(std::uint32_t version);
    static std::uint32_t VersionFromHundredths(std::uint32_t hundredths);

private:
    std::string DescriptionAndAddress(const std::uint8_t* record) const;
    void ReportCommandFailure(int result, int index);
    void Add(const TDeviceTableEntry& entry, const std::string& line);
    int NetIndexOfChosen() const;

    CJdx32Driver& board_;
    TUdpTransport& udp_;
    const CSkin& skin_;
    LogFn log_;
    NetOptions net_;
    std::vector<TDeviceTableEntry> table_;
    std::vector<std::string> lines_;
    int chosen_ = -1;
    int console_ = 255;
    TCurrentDevice current_;
    std::uint32_t netGroups_ = 0;
};

} // namespace zelan::boardtest
