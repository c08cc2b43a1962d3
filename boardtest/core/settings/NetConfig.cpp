/*
 * Converts between a network board's configuration block and the fields the configuration windows
 * edit. ReadConfigFields decodes a block into fields, and BuildConfigBlock encodes fields plus
 * password entries into a new block, taking only the protection byte from the block as read.
 * ConfigChanged decodes that reference block again and compares it with the edited fields.
 * CheckNewPasswords checks the password window's entries, and the address list is read from and
 * written to the settings file.
 */
#include "NetConfig.h"

#include "BoardTestSettings.h"
#include "IniFile.h"
#include "texts/Lng.h"

namespace zelan::boardtest {

using namespace udp;

// Display names in list order. Position i names the protocol whose code is kCodes[i], so the two
// arrays must stay in the same order.
const char* const kProtocolNames[kProtocolCount] = {"Samsung",
                                                    "Ericsson (2B1D)",
                                                    "Ericsson (1B1D)",
                                                    "Definity",
                                                    "Meridian",
                                                    "Panasonic",
                                                    "HiCom (2B1D)",
                                                    "NEC",
                                                    "Coral",
                                                    "Euro-ISDN (S/T)",
                                                    "LG",
                                                    "HiCom (1B1D)"};

namespace {
// Codes by list index, for ProtocolCode (index to code) and ProtocolIndex (code to index).
constexpr std::uint8_t kCodes[kProtocolCount] = {71, 72, 73, 74, 75, 76, 77, 81, 82, 85, 87, 88};
} // namespace

// Any index outside 0..11, including -1 for no selection, gives 0.
std::uint8_t ProtocolCode(int index) {
    return index >= 0 && index < kProtocolCount ? kCodes[index] : 0;
}

// Linear search. A 0 byte, which BuildConfigBlock writes for no selection, or any code not in the
// list gives -1.
int ProtocolIndex(std::uint8_t code) {
    for (int i = 0; i < kProtocolCount; ++i) {
        if (kCodes[i] == code)
            return i;
    }
    return -1;
}

int FirstBadAddress(const TAddrTexts& texts, bool dhcp) {
    for (int i = dhcp ? kAddrFilterMin : 0; i < kAddrFields; ++i) {
        const std::string& t = texts[static_cast<std::size_t>(i)];
        // Only spaces are trimmed. A text that is empty or all spaces has no first non-space
        // character and counts as bad.
        const auto first = t.find_first_not_of(' ');
        const auto last = t.find_last_not_of(' ');
        std::uint32_t addr = 0;
        if (first == std::string::npos ||
            !udp::TryParseAddr(t.substr(first, last - first + 1), addr))
            return i;
    }
    return kAddrFields;
}

// Any non-digit, including a sign or a blank, gives 4096, and empty text gives 4096 too. The check
// after each digit returns 65535 before v can overflow. Examples: "80" gives 4096, "5000" gives
// 5000, "70000" gives 65535.
std::uint16_t PortFromText(const std::string& text) {
    unsigned long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 4096;
        v = v * 10 + static_cast<unsigned long>(c - '0');
        if (v > 65535)
            return 65535;
    }
    return v < 4096 ? 4096 : static_cast<std::uint16_t>(v);
}

// deviceType 0 enables protocol editing. Types 0 and 1 decode the protocol index, and other types
// get -1.
TConfigFields ReadConfigFields(const TConfigBlock& b, int deviceType) {
    TConfigFields f;
    f.description = ReadText(b.data() + cfg::kDescription, 31);
    f.addressType = b[cfg::kAddressType];
    f.address = GetAddr(b.data() + cfg::kAddress);
    f.mask = GetAddr(b.data() + cfg::kMask);
    f.gateway = GetAddr(b.data() + cfg::kGateway);
    f.filterMin = GetAddr(b.data() + cfg::kFilterMin);
    f.filterMax = GetAddr(b.data() + cfg::kFilterMax);
    f.port = std::to_string(Get16(b.data() + cfg::kPort));
    f.protocolEnabled = deviceType == 0;
    f.protocolIndex = deviceType <= 1 ? ProtocolIndex(b[cfg::kProtocol]) : -1;
    return f;
}

TConfigBlock BuildConfigBlock(const TConfigBlock& reference, const TConfigFields& f,
                              const std::string& typedPassword, const TPasswordChange& change) {
    // The block starts zeroed, so every byte not written below is 0 and not copied from the
    // reference.
    TConfigBlock b{};
    // The description field holds at most 30 characters and its terminating zero.
    WriteText(b.data() + cfg::kDescription, 31, f.description);
    WriteText(b.data() + cfg::kCurrentPassword, kPasswordField, typedPassword);
    if (change.changed) {
        WriteText(b.data() + cfg::kNewPassword, kPasswordField, change.newConfigPassword);
        WriteText(b.data() + cfg::kStartPassword, kPasswordField, change.startPassword);
        b[cfg::kProtection] = static_cast<std::uint8_t>(change.protection);
    } else {
        // Without a password change, the new-password field repeats the typed password and the
        // stored protection level is kept.
        WriteText(b.data() + cfg::kNewPassword, kPasswordField, typedPassword);
        b[cfg::kProtection] = reference[cfg::kProtection];
    }
    b[cfg::kAddressType] = static_cast<std::uint8_t>(f.addressType);
    PutAddr(b.data() + cfg::kAddress, f.address);
    PutAddr(b.data() + cfg::kMask, f.mask);
    PutAddr(b.data() + cfg::kGateway, f.gateway);
    PutAddr(b.data() + cfg::kFilterMin, f.filterMin);
    PutAddr(b.data() + cfg::kFilterMax, f.filterMax);
    Put16(b.data() + cfg::kPort, PortFromText(f.port));
    // ProtocolCode(-1) is 0, so an enabled protocol with no selection also writes 0.
    b[cfg::kProtocol] =
        f.protocolEnabled || f.protocolIndex >= 0 ? ProtocolCode(f.protocolIndex) : 0;
    return b;
}

// The reference is decoded as device type 0 so that its protocol index is read. The port is
// compared as a number: empty text and a stored 4096 count as equal. The protocol is compared only
// when enabled.
bool ConfigChanged(const TConfigBlock& r, const TConfigFields& f, bool passwordChanged) {
    const TConfigFields was = ReadConfigFields(r, 0);
    return f.description != was.description || passwordChanged ||
           f.addressType != was.addressType || f.address != was.address || f.mask != was.mask ||
           f.gateway != was.gateway || f.filterMin != was.filterMin ||
           f.filterMax != was.filterMax || PortFromText(f.port) != Get16(r.data() + cfg::kPort) ||
           (f.protocolEnabled && ProtocolCode(f.protocolIndex) != r[cfg::kProtocol]);
}

// Checks run in a fixed order and the first failure is returned as key, translated text and field
// to focus. A result with an empty key means the entries pass. Example: level 2 with all new
// entries empty and matching copies fails on the empty start password, not the configuration one.
TPasswordCheck CheckNewPasswords(const std::string& typed, const std::string& old,
                                 const std::string& new1, const std::string& new2,
                                 const std::string& start1, const std::string& start2, int level) {
    auto fail = [](const char* key, const char* def, const char* field) {
        return TPasswordCheck{key, Tr(key, def), field};
    };
    if (old != typed)
        return fail("t4_wrong_current_password", "Неверный текущий пароль", "OldMainPasswEdit");
    if (start1 != start2)
        return fail("t4_start_passwords_not_right", "Введенные копии пароля запуска не совпадают",
                    "StartPasswEdit1");
    if (new1 != new2)
        return fail("t4_new_conf_pass_not_right",
                    "Введенные копии нового пароля конфигурации не совпадают", "NewMainPasswEdit1");
    if (level == 2 && start1.empty())
        return fail("t4_start_password_empty",
                    "Не задан пароль запуска. Задайте пароль или измените уровень защиты",
                    "StartPasswEdit1");
    if (level >= 1 && new1.empty())
        return fail("t4_conf_password_empty",
                    "Не задан пароль конфигурации. Задайте пароль или измените уровень защиты",
                    "NewMainPasswEdit1");
    return {};
}

std::vector<std::uint32_t> LoadAddrList(const std::string& iniPath) {
    return LoadFixedAddrList(iniPath);
}

// Each address is written as 4 bytes. Count is written even when writing the list failed, and the
// result is false if either write failed.
bool SaveAddrList(const std::string& iniPath, const std::vector<std::uint32_t>& list) {
    IniFile ini(iniPath);
    bool ok = true;
    if (!list.empty())
        ok = ini.writeStruct("AddrList", "List", list.data(), list.size() * 4);
    ok = ini.writeInteger("AddrList", "Count", static_cast<int>(list.size())) && ok;
    return ok;
}

} // namespace zelan::boardtest
