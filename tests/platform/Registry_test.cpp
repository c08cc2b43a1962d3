/*
 * These tests check Registry, a file-backed store of keys and values. The first file is an INI
 * file that is created, along with its missing folders, on the first write; key and value names
 * match regardless of case, and strings and dwords are kept apart by type. A registry editor's
 * export, in the REGEDIT4 Windows code page form or the version 5.00 UTF-16 form, is recognised,
 * read and refused for every write. defaultPath comes from ZELAN_REGISTRY, or else from
 * XDG_CONFIG_HOME. The utf16le helper produces the UTF-16 form of an export.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Cp1251.h"
#include "Paths.h"
#include "Registry.h"

using namespace zelan;

TEST(Registry, StringsDwordsAndCaseInsensitiveKeys) {
    const auto dir = std::filesystem::temp_directory_path() / "zelan_reg_test";
    std::filesystem::remove_all(dir);
    // The sub folder does not exist after the remove_all, so the writes below must create it.
    const std::string file = (dir / "sub" / "reg.ini").string();
    {
        // This scope ends before the second Registry opens the file, so what is read afterwards is
        // what the first object stored there.
        Registry reg(file);
        EXPECT_FALSE(reg.keyExists("SOFTWARE\\ZELAN")); // missing file: empty registry
        EXPECT_FALSE(reg.readString("SOFTWARE\\ZELAN", "ProgrammDirectory").has_value());
        ASSERT_TRUE(reg.createKey("SOFTWARE\\ZELAN"));
        // The leading and trailing spaces must survive the round trip.
        ASSERT_TRUE(reg.writeString("SOFTWARE\\ZELAN", "ProgrammDirectory", " /opt/zelan "));
        ASSERT_TRUE(reg.writeDword("SOFTWARE\\ZELAN", "Count", 0xDEADBEEF));
    }
    Registry reg(file);
    EXPECT_TRUE(reg.keyExists("software\\zelan"));
    EXPECT_EQ(reg.readString("Software\\Zelan", "programmdirectory").value_or("?"), " /opt/zelan ");
    EXPECT_EQ(reg.readDword("SOFTWARE\\ZELAN", "Count").value_or(0), 0xDEADBEEFu);
    // Values are typed: a string is not read as a dword, and a dword is not read as a string.
    EXPECT_FALSE(reg.readDword("SOFTWARE\\ZELAN", "ProgrammDirectory").has_value());
    EXPECT_FALSE(reg.readString("SOFTWARE\\ZELAN", "Count").has_value());
    reg.deleteValue("SOFTWARE\\ZELAN", "Count");
    EXPECT_FALSE(reg.readDword("SOFTWARE\\ZELAN", "Count").has_value());
    std::filesystem::remove_all(dir);
}

TEST(Registry, PathComesFromTheEnvironment) {
    const char* old = std::getenv("ZELAN_REGISTRY");
    const std::string keep = old ? old : "";
    setenv("ZELAN_REGISTRY", "/tmp/elsewhere.ini", 1);
    EXPECT_EQ(Registry::defaultPath(), "/tmp/elsewhere.ini");
    unsetenv("ZELAN_REGISTRY");
    // With ZELAN_REGISTRY unset, the path becomes XDG_CONFIG_HOME followed by zelan/registry.ini.
    setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(Registry::defaultPath(), "/tmp/xdg/zelan/registry.ini");
    if (old)
        setenv("ZELAN_REGISTRY", keep.c_str(), 1);
}

namespace {

std::string utf16le(const std::string& utf8) {
    // The output starts with the little-endian byte order mark, and each character becomes its low
    // byte followed by its high byte.
    std::string out = "\xFF\xFE";
    // The test texts are of the Basic Multilingual Plane: decode UTF-8 by hand.
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t u = c;
        int n = 1;
        if (c >= 0xE0) {
            u = (c & 0x0F) << 12 | (utf8[i + 1] & 0x3F) << 6 | (utf8[i + 2] & 0x3F);
            n = 3;
        } else if (c >= 0xC0) {
            // For example, ё is D1 91 in UTF-8: (0x11 << 6) | 0x11 = 0x451, which is written as
            // the bytes 51 04.
            u = (c & 0x1F) << 6 | (utf8[i + 1] & 0x3F);
            n = 2;
        }
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
        i += n;
    }
    return out;
}

} // namespace

// A registry editor's export given as the registry file: read as it stands, in both of
// the editor's forms, and never written.
TEST(Registry, ARegistryEditorsExportIsReadAndNeverWritten) {
    const auto dir = std::filesystem::temp_directory_path() / "zelan_reg_export";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string body = "[HKEY_CURRENT_USER\\Software\\ZELAN]\r\n"
                             "\"ProgrammDirectory\"=\"C:\\\\elsewhere\"\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZELAN]\r\n"
                             "@=\"\"\r\n"
                             "\"ProgrammDirectory\"=\"C:\\\\Program Files\\\\ZELAN\"\r\n"
                             "\"ReportsDirectory\"=\"D:\\\\Отчёты \\\"старые\\\"\\\\\"\r\n"
                             "\"Count\"=dword:0000002a\r\n"
                             "\"Bin\"=hex:01,02,\\\r\n  03\r\n"
                             "\"Path\"=hex(2):43,00,3a,00,5c,00,00,00\r\n"
                             "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Other]\r\n"
                             "\"ProgrammDirectory\"=\"E:\\\\Other\"\r\n";
    struct Form {
        const char* name;
        std::string bytes;
    } forms[] = {
        {"REGEDIT4, the Windows code page", cp1251::fromUtf8("REGEDIT4\r\n\r\n" + body)},
        {"version 5.00, UTF-16", utf16le("Windows Registry Editor Version 5.00\r\n\r\n" + body)},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string file = (dir / "zelan.reg").string();
        { std::ofstream(file, std::ios::binary) << form.bytes; }
        Registry reg(file);
        EXPECT_TRUE(reg.isExport());
        EXPECT_TRUE(reg.keyExists("Software\\Zelan"));
        EXPECT_EQ(reg.readString("SOFTWARE\\ZELAN", "programmdirectory").value_or("?"),
                  "C:\\Program Files\\ZELAN");
        EXPECT_EQ(reg.readString("SOFTWARE\\ZELAN", "ReportsDirectory").value_or("?"),
                  "D:\\Отчёты \"старые\"\\");
        EXPECT_EQ(reg.readDword("SOFTWARE\\ZELAN", "Count").value_or(0), 42u);
        // A binary value gives no string.
        EXPECT_FALSE(reg.readString("SOFTWARE\\ZELAN", "Bin").has_value());
        // The hex(2) value is only checked in the UTF-16 form.
        if (std::string(form.name).starts_with("version")) {
            EXPECT_EQ(reg.readString("SOFTWARE\\ZELAN", "Path").value_or("?"), "C:\\");
        }
        // A 32-bit program's key on 64-bit Windows answers for the plain one.
        EXPECT_EQ(reg.readString("SOFTWARE\\Other", "ProgrammDirectory").value_or("?"),
                  "E:\\Other");
        EXPECT_FALSE(reg.keyExists("SOFTWARE\\Missing"));
        // Every write fails and the export stays as it was.
        EXPECT_FALSE(reg.createKey("SOFTWARE\\Missing"));
        EXPECT_FALSE(reg.writeString("SOFTWARE\\ZELAN", "ProgrammDirectory", "/srv/zelan"));
        EXPECT_FALSE(reg.writeDword("SOFTWARE\\ZELAN", "Count", 1));
        EXPECT_FALSE(reg.deleteValue("SOFTWARE\\ZELAN", "Count"));
        // The file's bytes must be exactly what was written before any of the refused writes.
        EXPECT_EQ(paths::readFile(file).value_or(""), form.bytes);
    }
    // An INI registry file stays one: written as before.
    const std::string ini = (dir / "registry.ini").string();
    { std::ofstream(ini) << "[SOFTWARE\\ZELAN]\n@=\n"; }
    Registry reg(ini);
    // An INI file holding the same key is not taken for an export and can still be written.
    EXPECT_FALSE(reg.isExport());
    EXPECT_TRUE(reg.writeString("SOFTWARE\\ZELAN", "ProgrammDirectory", "/srv/zelan"));
    std::filesystem::remove_all(dir);
}
