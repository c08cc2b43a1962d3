/*
 * Exercises the network configuration helpers: the address list stored in an INI file, port text
 * parsing, protocol letter codes, reading and building the binary configuration block, and the
 * order in which new passwords are checked. Each test builds its inputs directly and compares them
 * with literal expected values.
 */
#include <gtest/gtest.h>

#include "IniFile.h"
#include "TestDir.h"
#include "settings/NetConfig.h"

using namespace zelan::boardtest;
using namespace zelan::boardtest::udp;

TEST(NetConfigTest, AddressListIsStoredAsACheckedStruct) {
    TestDir dir;
    const std::string ini = dir.file("virktest.ini");
    const std::vector<std::uint32_t> list = {ParseAddr("192.168.1.10"), ParseAddr("10.0.0.1")};
    ASSERT_TRUE(SaveAddrList(ini, list));
    zelan::IniFile f(ini);
    EXPECT_EQ(f.readString("AddrList", "List"), "C0A8010A0A0000017E");
    EXPECT_EQ(f.readInteger("AddrList", "Count", -1), 2);
    EXPECT_EQ(LoadAddrList(ini), list);

    // An empty list writes Count = 0 and keeps the stored list.
    ASSERT_TRUE(SaveAddrList(ini, {}));
    EXPECT_EQ(f.readInteger("AddrList", "Count", -1), 0);
    EXPECT_EQ(f.readString("AddrList", "List"), "C0A8010A0A0000017E");
    EXPECT_TRUE(LoadAddrList(ini).empty());
}

TEST(NetConfigTest, DamagedAddressListsReadAsEmpty) {
    TestDir dir;
    const std::string ini = dir.file("virktest.ini");
    const char* const cases[][2] = {
        {"3", "C0A8010A0A0000017E"},  // count larger than the list
        {"1", "C0A8010A0A0000017E"},  // count smaller than the list
        {"2", "C0A8010A0A0000017F"},  // checksum
        {"2", "C0A8010A0A00000"},     // cut
        {"-1", "C0A8010A0A0000017E"}, // negative count
    };
    // Count is written as text, so even -1 reaches the parser; every damaged pair must load as an
    // empty list.
    for (const auto& c : cases) {
        zelan::IniFile f(ini);
        f.writeString("AddrList", "Count", c[0]);
        f.writeString("AddrList", "List", c[1]);
        EXPECT_TRUE(LoadAddrList(ini).empty()) << c[0] << " " << c[1];
    }
}

TEST(NetConfigTest, PortText) {
    // Empty text, non-numeric text and values below 4096 give 4096, 4096 itself is kept, and
    // values over 65535 are clamped to 65535.
    const std::pair<const char*, std::uint16_t> cases[] = {
        {"", 4096},       {"0", 4096},      {"4095", 4096},   {"4096", 4096},
        {"47000", 47000}, {"65535", 65535}, {"99999", 65535}, {"12a", 4096}};
    for (const auto& [text, port] : cases)
        EXPECT_EQ(PortFromText(text), port) << text;
}

TEST(NetConfigTest, ProtocolCodes) {
    // Indices 0 to 6 map to G through M in order, so the K used below is index 4; past 6 the
    // letters skip, with 7 as Q and 9 as U. An out-of-range index gives 0 and an unknown letter
    // gives -1.
    EXPECT_EQ(ProtocolCode(0), 'G');
    EXPECT_EQ(ProtocolCode(6), 'M');
    EXPECT_EQ(ProtocolCode(7), 'Q');
    EXPECT_EQ(ProtocolCode(11), 'X');
    EXPECT_EQ(ProtocolCode(-1), 0);
    EXPECT_EQ(ProtocolIndex('U'), 9);
    EXPECT_EQ(ProtocolIndex(0), -1);
    EXPECT_EQ(ProtocolIndex('A'), -1);
}

namespace {
// Reference block with a description, protection level 2, an address, port 47000 and protocol K;
// every other byte is zero.
TConfigBlock Reference() {
    TConfigBlock b{};
    WriteText(b.data() + cfg::kDescription, 32, "Board one");
    b[cfg::kProtection] = 2;
    PutAddr(b.data() + cfg::kAddress, ParseAddr("127.0.0.5"));
    Put16(b.data() + cfg::kPort, 47000);
    b[cfg::kProtocol] = 'K';
    return b;
}
} // namespace

TEST(NetConfigTest, BlockWithoutPasswordChange) {
    const TConfigBlock ref = Reference();
    TConfigFields f = ReadConfigFields(ref, 0);
    EXPECT_EQ(f.description, "Board one");
    EXPECT_EQ(f.protocolIndex, 4);
    // An untouched field set compares equal to the block it was read from.
    EXPECT_FALSE(ConfigChanged(ref, f, false));
    f.port = "";
    // The empty port text becomes 4096, as PortFromText gives. With no password change, the
    // current password fills both the current and new slots, and the start password slot stays
    // empty.
    const TConfigBlock b = BuildConfigBlock(ref, f, "secret", {});
    EXPECT_EQ(ReadText(b.data() + cfg::kCurrentPassword, 32), "secret");
    EXPECT_EQ(ReadText(b.data() + cfg::kNewPassword, 32), "secret");
    EXPECT_EQ(ReadText(b.data() + cfg::kStartPassword, 32), "") << "empty: unchanged";
    EXPECT_EQ(b[cfg::kProtection], 2) << "the protection level as read";
    EXPECT_EQ(Get16(b.data() + cfg::kPort), 4096);
    EXPECT_EQ(b[cfg::kProtocol], 'K');
    EXPECT_TRUE(ConfigChanged(ref, f, false)) << "the port differs";
}

TEST(NetConfigTest, BlockWithPasswordChangeAndBoundedDescription) {
    const TConfigBlock ref = Reference();
    TConfigFields f = ReadConfigFields(ref, 0);
    // 40 characters exceed the 32-byte field; only 30 are stored, and bytes 30 and 31 stay zero.
    f.description = std::string(40, 'x');
    // The change carries a new password, a start password and protection level 1, which replaces
    // the level 2 read from the block.
    TPasswordChange c{true, "newconf", "start", 1};
    const TConfigBlock b = BuildConfigBlock(ref, f, "old", c);
    EXPECT_EQ(ReadText(b.data() + cfg::kDescription, 32), std::string(30, 'x'));
    EXPECT_EQ(b[30], 0);
    EXPECT_EQ(b[31], 0);
    EXPECT_EQ(ReadText(b.data() + cfg::kCurrentPassword, 32), "old");
    EXPECT_EQ(ReadText(b.data() + cfg::kNewPassword, 32), "newconf");
    EXPECT_EQ(ReadText(b.data() + cfg::kStartPassword, 32), "start");
    EXPECT_EQ(b[cfg::kProtection], 1);
}

TEST(NetConfigTest, BoardTypesWithoutProtocol) {
    const TConfigBlock ref = Reference();
    // Types 2 and 3 have no protocol: index -1, disabled, and a zero protocol byte in the built
    // block. Type 1 keeps index 4 but disabled.
    for (int type : {2, 3}) {
        const TConfigFields f = ReadConfigFields(ref, type);
        EXPECT_EQ(f.protocolIndex, -1);
        EXPECT_FALSE(f.protocolEnabled);
        EXPECT_EQ(BuildConfigBlock(ref, f, "", {})[cfg::kProtocol], 0) << type;
    }
    const TConfigFields one = ReadConfigFields(ref, 1);
    EXPECT_FALSE(one.protocolEnabled);
    EXPECT_EQ(one.protocolIndex, 4) << "type 1 shows the protocol, disabled";
}

TEST(NetConfigTest, PasswordChecksInOrder) {
    struct Case {
        const char *old, *n1, *n2, *s1, *s2;
        int level;
        const char* field;
    };
    const Case cases[] = {
        {"bad", "a", "a", "s", "s", 2, "OldMainPasswEdit"},
        {"pw", "a", "a", "s", "t", 2, "StartPasswEdit1"},
        {"pw", "a", "b", "s", "t", 2, "StartPasswEdit1"},
        {"pw", "a", "b", "s", "s", 2, "NewMainPasswEdit1"},
        {"pw", "a", "a", "", "", 2, "StartPasswEdit1"},
        {"pw", "", "", "s", "s", 2, "NewMainPasswEdit1"},
        {"pw", "", "", "", "", 1, "NewMainPasswEdit1"},
        {"pw", "", "", "", "", 0, ""},
        {"pw", "a", "a", "", "", 1, ""},
        {"pw", "a", "a", "s", "s", 2, ""},
    };
    for (const auto& c : cases) {
        // The first argument is the stored password, and a wrong old password is reported before
        // anything else. A start-password mismatch is reported before a new-password mismatch, as
        // the third row shows. Level 2 needs both passwords, level 1 only the new one and level 0
        // neither.
        const TPasswordCheck r = CheckNewPasswords("pw", c.old, c.n1, c.n2, c.s1, c.s2, c.level);
        EXPECT_EQ(r.field, c.field) << c.old << "/" << c.n1 << "/" << c.s1 << " level " << c.level;
    }
    // With both passwords empty at level 2, the start password is reported first, and its message
    // offers changing the protection level instead.
    EXPECT_EQ(CheckNewPasswords("pw", "pw", "", "", "", "", 2).text,
              "Не задан пароль запуска. Задайте пароль или измените уровень защиты");
}
