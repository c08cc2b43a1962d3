/*
 * Checks IniFile against files written in CP1251. Reads are trimmed and case-insensitive, and the
 * first match wins. Numbers accept $ and 0x hex, and values are cut to 1024 bytes. Writes keep
 * comments and other lines and refuse any text that would break a line or start a section. Each
 * test gets its own folder from the fixture. The helper write turns UTF-8 into the code page
 * before saving, and disk turns the file back into UTF-8 so expectations can be written in
 * Russian.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "Cp1251.h"
#include "IniFile.h"
#include "Paths.h"

using namespace zelan;

namespace {
class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random seed and test name make each test's folder distinct, so tests never share a
        // file.
        dir = std::filesystem::temp_directory_path() /
              ("ini_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        path = (dir / "t.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void write(const std::string& utf8) { paths::writeFileAtomic(path, cp1251::fromUtf8(utf8)); }
    // Dereferences the read result directly, so it may be called only once the file exists.
    std::string disk() { return cp1251::toUtf8(*paths::readFile(path)); }
    std::filesystem::path dir;
    std::string path;
};
} // namespace

TEST_F(IniFileTest, ProfileReadSemantics) {
    // Lines end in CRLF except the last, which ends in LF alone. The duplicate [main] differs only
    // in case, so it must lose to the first [Main].
    write("; comment\r\n[Main]\r\nName = Иван  \r\nquoted=\"  spaced  \"\r\nsingle='x'\r\n"
          "half=\"open\r\nname=second\r\n[main]\r\nName=other section\r\n[Язык]\r\nФайл=ru.lng\n");
    IniFile ini(path);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Main", "Name", "Иван"},         // trimmed
        {"MAIN", "NAME", "Иван"},         // case-insensitive, first match wins
        {"main", "quoted", "  spaced  "}, // one pair of quotes stripped
        {"Main", "single", "x"},          {"Main", "half", "\"open"}, // unmatched quote kept
        {"язык", "файл", "ru.lng"},                                   // Cyrillic names fold too
        {"Main", "missing", "def"},       {"Nope", "Name", "def"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.readString(c.section, c.key, "def"), c.expected) << c.section << "/" << c.key;
}

// $1F reads as 31 and 0x10 as 16. $FFFFFFFF comes back as -1. A value too large for the result, an
// empty value and text all give the default. readFloat takes a comma as the decimal mark too.
TEST_F(IniFileTest, NumbersAndBooleans) {
    write(
        "[N]\r\na=42\r\nb=-7\r\nc=$1F\r\nd=0x10\r\ne=abc\r\nf=\r\ng=1\r\nh=0\r\ni=2.5\r\nj=3,25\r\n"
        "k=$FFFFFFFF\r\nl=99999999999\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.readInteger("N", "a", 0), 42);
    EXPECT_EQ(ini.readInteger("N", "b", 0), -7);
    EXPECT_EQ(ini.readInteger("N", "c", 0), 31);
    EXPECT_EQ(ini.readInteger("N", "d", 0), 16);
    EXPECT_EQ(ini.readInteger("N", "e", 5), 5);
    EXPECT_EQ(ini.readInteger("N", "f", 6), 6);
    EXPECT_EQ(ini.readInteger("N", "k", 0), -1);
    EXPECT_EQ(ini.readInteger("N", "l", 8), 8);
    EXPECT_TRUE(ini.readBool("N", "g", false));
    EXPECT_FALSE(ini.readBool("N", "h", true));
    EXPECT_TRUE(ini.readBool("N", "missing", true));
    EXPECT_DOUBLE_EQ(ini.readFloat("N", "i", 0), 2.5);
    EXPECT_DOUBLE_EQ(ini.readFloat("N", "j", 0), 3.25);
}

// Each ж is two UTF-8 bytes but one code-page byte. The 1500 letters therefore exceed the limit,
// and exactly 1024 come back.
TEST_F(IniFileTest, LongValuesAreCutAt1024CodePageBytes) {
    std::string longValue;
    for (int i = 0; i < 1500; ++i)
        longValue += "ж";
    write("[S]\r\nk=" + longValue + "\r\n");
    IniFile ini(path);
    EXPECT_EQ(cp1251::encodedLength(ini.readString("S", "k")), 1024u);
}

// Writing a/Y finds the existing A/y in any case and keeps the key's spelling on disk. The new key
// goes after the last key of A, before the blank line. The missing section C is appended after a
// blank line.
TEST_F(IniFileTest, WritesKeepOtherLinesAndComments) {
    write("; top comment\r\n[A]\r\nx=1\r\n; inside\r\ny=2\r\n\r\n[B]\r\nz=3\r\n");
    IniFile ini(path);
    ASSERT_TRUE(ini.writeString("a", "Y", "двадцать"));
    ASSERT_TRUE(ini.writeInteger("A", "new", 5));
    ASSERT_TRUE(ini.writeBool("C", "flag", true));
    EXPECT_EQ(disk(), "; top comment\r\n[A]\r\nx=1\r\n; inside\r\ny=двадцать\r\nnew=5\r\n\r\n"
                      "[B]\r\nz=3\r\n\r\n[C]\r\nflag=1\r\n");
    // CP1251 on disk.
    EXPECT_NE(paths::readFile(path)->find("\xE4\xE2\xE0"), std::string::npos);
    IniFile again(path);
    EXPECT_EQ(again.readString("A", "y"), "двадцать");
    // A fresh reader lists keys and sections in file order.
    EXPECT_EQ(again.keys("A"), (std::vector<std::string>{"x", "y", "new"}));
    EXPECT_EQ(again.sections(), (std::vector<std::string>{"A", "B", "C"}));
}

// Both calls match names in any case. Erasing B removes its header and every key under it.
TEST_F(IniFileTest, DeleteKeyAndEraseSection) {
    write("[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n");
    IniFile ini(path);
    ini.deleteKey("A", "x");
    ini.eraseSection("b");
    EXPECT_EQ(disk(), "[A]\r\ny=2\r\n");
    EXPECT_FALSE(ini.sectionExists("B"));
    EXPECT_FALSE(ini.valueExists("A", "x"));
}

// Two objects share one path. a sees each of b's writes without being recreated, and a file that
// does not exist yet reads as empty.
TEST_F(IniFileTest, SeesChangesFromAnotherWriter) {
    IniFile a(path), b(path);
    EXPECT_FALSE(a.valueExists("S", "k")); // a missing file is empty
    b.writeString("S", "k", "v1");
    EXPECT_EQ(a.readString("S", "k"), "v1");
    b.writeString("S", "k", "v22");
    EXPECT_EQ(a.readString("S", "k"), "v22");
}

TEST_F(IniFileTest, StructValuesCarryAChecksum) {
    IniFile ini(path);
    const unsigned char data[] = {0x01, 0xAB, 0xFF, 0x10};
    ASSERT_TRUE(ini.writeStruct("Bin", "v", data, sizeof data));
    // Sum 0x01+0xAB+0xFF+0x10 = 0x1BB -> checksum byte BB.
    EXPECT_EQ(ini.readString("Bin", "v"), "01ABFF10BB");
    unsigned char back[4] = {};
    EXPECT_TRUE(ini.readStruct("Bin", "v", back, sizeof back));
    EXPECT_EQ(0, std::memcmp(back, data, sizeof data));

    struct Bad {
        const char* text;
        std::size_t size;
    } bad[] = {{"01ABFF10BC", 4}, {"01ABFF10BB", 3}, {"01ABFG10BB", 4}, {"", 0}};
    for (const auto& c : bad) {
        ini.writeString("Bin", "w", c.text);
        unsigned char out[4] = {9, 9, 9, 9};
        EXPECT_FALSE(ini.readStruct("Bin", "w", out, c.size)) << c.text;
        // A failed read must leave the caller's buffer as it was.
        EXPECT_EQ(out[0], 9) << "left untouched: " << c.text;
    }
}

// Values with CR, LF or NUL are refused. So are keys that contain =, start with [ or ;, hold a
// line break or are blank, and sections with ] or a line break. Each refusal must leave the file
// byte for byte as before.
TEST_F(IniFileTest, NoWriteCanBreakItsLineOrStartASection) {
    write("[Main]\r\nk=old\r\n");
    IniFile ini(path);
    struct Refused {
        const char* what;
        std::string section, key, value;
    } refused[] = {
        {"LF then section", "Main", "k", "x\n[DEVELOPER]\nAutoLogin=admin"},
        {"CR alone", "Main", "k", "x\r[DEVELOPER]"},
        {"CRLF", "Main", "k", "x\r\nAutoLogin=admin"},
        {"trailing LF", "Main", "k", "x\n"},
        {"NUL", "Main", "k", std::string("x\0y", 3)},
        {"key with =", "Main", "a=b", "v"},
        {"key starting a section", "Main", "[DEVELOPER]", "v"},
        {"key as comment", "Main", ";k", "v"},
        {"key with LF", "Main", "k\n[DEVELOPER]", "v"},
        {"empty key", "Main", "  ", "v"},
        {"section with ]", "Main]\r\n[DEVELOPER", "k", "v"},
        {"section with LF", "A\nB", "k", "v"},
    };
    const std::string before = disk();
    for (const auto& c : refused) {
        EXPECT_FALSE(ini.writeString(c.section, c.key, c.value)) << c.what;
        EXPECT_EQ(disk(), before) << c.what;
    }
    // Fresh readers confirm that no injected section or changed value reached the file.
    EXPECT_FALSE(IniFile(path).sectionExists("DEVELOPER"));
    EXPECT_EQ(IniFile(path).readString("Main", "k"), "old");

    // Everything else on one line is data and reads back as written.
    const char* kept[] = {"[DEVELOPER]", "a]=b;c", "; not a comment", "x=y=z",
                          "таб\tвнутри", "'one",   "Ж[ж]=;\"",        "C:\\new\\row"};
    for (const char* v : kept) {
        ASSERT_TRUE(ini.writeString("Main", "k", v)) << v;
        EXPECT_EQ(IniFile(path).readString("Main", "k"), v);
        EXPECT_EQ(IniFile(path).sections(), std::vector<std::string>{"Main"}) << v;
    }
}
