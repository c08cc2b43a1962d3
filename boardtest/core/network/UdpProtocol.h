#pragma once
// The network boards' datagrams: 184-byte requests and replies on the configuration
// port, 1284-byte stream packets and 4-byte resend requests on the work port.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace zelan::boardtest::udp {

constexpr std::size_t kDatagramSize = 184;
constexpr std::size_t kHeaderSize = 8;
constexpr std::uint8_t kHeader[kHeaderSize] = {0x47, 0x25, 0x64, 0x92, 0x74, 0x56, 0x00, 0x01};
constexpr std::size_t kCodeOffset = 8;
constexpr std::size_t kBodyOffset = 11;
constexpr std::size_t kRecordSize = 173;
constexpr std::size_t kConfigSize = 153;
constexpr std::size_t kConfigOffset = 22; // configuration block in requests 6 and replies 5
constexpr std::size_t kConfigPasswordOffset = 54;
constexpr std::size_t kStartPasswordOffset = 118;
constexpr std::size_t kCommandCodeOffset = 175;
constexpr std::size_t kParam1Offset = 176;
constexpr std::size_t kParam2Offset = 180;
constexpr std::size_t kBusyOffset = 175;         // 9 bytes of busy information in reply 12
constexpr std::size_t kNamedAddressOffset = 152; // replies 13 and 14
constexpr std::size_t kPasswordField = 32;

enum Code : std::uint8_t {
    kFind = 1,
    kAnnounce = 2,
    kReadConfig = 3,
    kWrongPassword = 4,
    kConfig = 5,
    kWriteConfig = 6,
    kConfigRefused = 7,
    kConfigAccepted = 8,
    kCommand = 9,
    kWrongCommand = 10,
    kCommandDone = 11,
    kBusy = 12,
    kRestarted = 13,
    kStopPressed = 14,
};

enum NetCommand : std::uint8_t {
    kCmdStopStream = 6,
    kCmdStartStream = 7,
    kCmdGroupMask = 12,
    kCmdAdcWord = 16,
    kCmdStopAdc = 17,
    kCmdSoglWord = 24,
    kCmdAonPoint = 32,
    kCmdRestart = 255,
};

// Device record offsets (record offset k is datagram offset 11 + k).
namespace rec {
constexpr std::size_t kHwVersion = 0;
constexpr std::size_t kType = 2;
constexpr std::size_t kChannels = 3;
constexpr std::size_t kSerial = 4;
constexpr std::size_t kFwVersion = 8;
constexpr std::size_t kState = 10;
constexpr std::size_t kConfig = 11;
constexpr std::size_t kDescription = 11;
constexpr std::size_t kDescriptionSize = 32;
constexpr std::size_t kStartPassword = 107;
constexpr std::size_t kProtection = 139;
constexpr std::size_t kAddress = 141;
constexpr std::size_t kBusyInfo = 164;
constexpr std::size_t kBusyHolder = 165;
} // namespace rec

// Configuration block offsets.
namespace cfg {
constexpr std::size_t kDescription = 0;
constexpr std::size_t kCurrentPassword = 32;
constexpr std::size_t kNewPassword = 64;
constexpr std::size_t kStartPassword = 96;
constexpr std::size_t kProtection = 128;
constexpr std::size_t kAddressType = 129;
constexpr std::size_t kAddress = 130;
constexpr std::size_t kMask = 134;
constexpr std::size_t kGateway = 138;
constexpr std::size_t kFilterMin = 142;
constexpr std::size_t kFilterMax = 146;
constexpr std::size_t kPort = 150;
constexpr std::size_t kProtocol = 152;
} // namespace cfg

constexpr std::size_t kPacketSize = 1284;
constexpr std::size_t kPacketData = 1280;
constexpr std::uint16_t kSync = 0x4747;
constexpr std::uint16_t kSyncLost = 0x4848;

inline std::uint16_t Get16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
inline std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
// An IPv4 address stored in network byte order, as the record holds it.
inline std::uint32_t GetAddr(const std::uint8_t* p) {
    std::uint32_t a;
    std::memcpy(&a, p, 4);
    return a;
}
inline void PutAddr(std::uint8_t* p, std::uint32_t a) {
    std::memcpy(p, &a, 4);
}

inline bool HasHeader(const std::uint8_t* d) {
    return std::memcmp(d, kHeader, kHeaderSize) == 0;
}
inline void PutHeader(std::uint8_t* d, std::uint8_t code) {
    std::memcpy(d, kHeader, kHeaderSize);
    d[kCodeOffset] = code;
    d[9] = d[10] = 0;
}

// A zero-terminated text slot: never read past its size; CP1251 on the wire.
std::string ReadText(const std::uint8_t* slot, std::size_t size);
// Writes text into a slot of `size` bytes, always leaving a terminating zero.
void WriteText(std::uint8_t* slot, std::size_t size, const std::string& utf8);

// Dotted text of an address in network byte order; 0 for text that is no address.
std::string AddrText(std::uint32_t netOrder);
std::uint32_t ParseAddr(const std::string& dotted);
// Whether `dotted` is an address of four decimal octets; its value when it is.
bool TryParseAddr(const std::string& dotted, std::uint32_t& addr);

} // namespace zelan::boardtest::udp
