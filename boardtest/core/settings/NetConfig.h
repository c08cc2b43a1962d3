#pragma once
// A network board's configuration as the configuration windows edit it: the fields of
// the 153-byte block, the protocol list, the password and protection rules, and the
// fixed address list of the settings file.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "network/UdpProtocol.h"

namespace zelan::boardtest {

using TConfigBlock = std::array<std::uint8_t, udp::kConfigSize>;

// The telephone exchange protocols: list index to code ('G'..'M', 'Q', 'R', 'U', 'W', 'X').
constexpr int kProtocolCount = 12;
extern const char* const kProtocolNames[kProtocolCount];
std::uint8_t ProtocolCode(int index); // 0 for no selection
int ProtocolIndex(std::uint8_t code); // -1 for a code outside the list

// The editable part of the block (addresses in network byte order).
struct TConfigFields {
    std::string description; // at most 30 characters typed
    int addressType = 0;     // 0 static, 1 DHCP
    std::uint32_t address = 0, mask = 0, gateway = 0, filterMin = 0, filterMax = 0;
    std::string port; // the edit's text; empty or below 4096 reads as 4096
    int protocolIndex = -1;
    bool protocolEnabled = false;
};

TConfigFields ReadConfigFields(const TConfigBlock& block, int deviceType);

// The five address edits as typed: IP address, subnet mask, gateway, filter minimum and
// maximum. Each must be an address before anything goes to the board.
enum TAddrField { kAddrIp, kAddrMask, kAddrGateway, kAddrFilterMin, kAddrFilterMax, kAddrFields };
using TAddrTexts = std::array<std::string, kAddrFields>;
// The first field that is not an address (blanks around it allowed), or kAddrFields.
// With DHCP the address, mask and gateway are the board's own and not checked.
int FirstBadAddress(const TAddrTexts& texts, bool dhcp = false);
std::uint16_t PortFromText(const std::string& text);

// What the password window gave, when it was closed with OK.
struct TPasswordChange {
    bool changed = false;
    std::string newConfigPassword;
    std::string startPassword;
    int protection = 0;
};

// The block to send: description, the typed password at 32 (and at 64 unless the
// passwords change), the new start password (empty means "unchanged" to the board),
// the protection level, then the network fields.
TConfigBlock BuildConfigBlock(const TConfigBlock& reference, const TConfigFields& fields,
                              const std::string& typedPassword, const TPasswordChange& change);

// Whether the set button is enabled: anything differs from the block as read.
bool ConfigChanged(const TConfigBlock& reference, const TConfigFields& fields,
                   bool passwordChanged);

// The password and protection window's check; the error text's key, or empty when the
// entries pass. `field` names the field to focus.
struct TPasswordCheck {
    std::string key;
    std::string text;
    std::string field;
};
TPasswordCheck CheckNewPasswords(const std::string& typedPassword, const std::string& oldPassword,
                                 const std::string& newConfig1, const std::string& newConfig2,
                                 const std::string& start1, const std::string& start2, int level);

// Section "AddrList": "Count" and "List" (Count x 4 bytes with a checksum). A list
// whose count does not match its stored length or checksum reads as empty.
std::vector<std::uint32_t> LoadAddrList(const std::string& iniPath);
// An empty list writes Count = 0 and keeps the stored "List".
bool SaveAddrList(const std::string& iniPath, const std::vector<std::uint32_t>& list);

} // namespace zelan::boardtest
