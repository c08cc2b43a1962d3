/*
 * Tests the record cipher, the shared library's exported functions and how the library picks its
 * pass phrase when it loads. Unit tests compare the derived key and the key stream with hex values
 * computed independently, and check that crypt refuses without a prepared key. They also check how
 * a non-final or final call moves through the stream, directly and through Encrypt/Decrypt. The
 * LoadProbe fixture runs the probe program under popen with the pass-phrase variable removed plus
 * a chosen environment or account, so each case shows the phrase the load took or the refusal text
 * with exit status 2. The last checks read the library's ELF dynamic symbol table and test
 * group-restricted settings files.
 */
#include <gtest/gtest.h>

#include <elf.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "PassPhrase.h"
#include "RecordCipher.h"
#include "zelanutil.h"

using namespace zelan::util;

namespace {

// Turns each pair of hex digits into one byte. A trailing odd digit is dropped because the loop
// needs i + 1 < size, so "ec4" gives {0xec}. std::stoi throws on a pair that is not hex.
std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Key streams computed independently (Python: hashlib.md5, then textbook RC4 keyed with
// the digest's first 5 bytes and 11 zero bytes).
const std::string kDefaultStream = "ec42f68b850506f3e5cbc236eddbff9b336a4732";
// Each constant is 40 hex digits, that is 20 bytes, matching the 20-byte buffers below. This one
// belongs to "another phrase", the phrase that the environment and settings-file cases set.
const std::string kOtherStream = "522eaeff62b26890f76c6fbd6116ec1d6925e7f6";

} // namespace

// The key is 16 bytes: 5 digest bytes (10 hex digits) followed by 11 zero bytes (22 hex zeros).
TEST(RecordCipher, DerivedKeyIsFortyBitsOfTheDigestAndZeroSalt) {
    auto key = RecordCipher::deriveKey(kDefaultPassPhrase);
    EXPECT_EQ(std::vector<uint8_t>(key.begin(), key.end()),
              fromHex("18cf507bf1" + std::string(22, '0')));
}

// Each case uses a fresh cipher, so its stream starts at the beginning. Encrypting zeros with a
// stream cipher leaves exactly the key stream in the buffer.
TEST(RecordCipher, KeyStreamMatchesIndependentValues) {
    struct Case {
        std::string phrase;
        std::string stream;
    } cases[] = {{std::string(kDefaultPassPhrase), kDefaultStream},
                 {"another phrase", kOtherStream}};
    for (const auto& c : cases) {
        RecordCipher cipher;
        ASSERT_TRUE(cipher.prepare(c.phrase)) << c.phrase;
        std::vector<uint8_t> data(20, 0);
        ASSERT_TRUE(cipher.crypt(data.data(), data.size(), true));
        EXPECT_EQ(data, fromHex(c.stream)) << "phrase \"" << c.phrase << "\"";
    }
}

// The same object refuses both before any prepare has succeeded and after release, even though
// prepare("x") worked in between.
TEST(RecordCipher, EmptyPhraseAndReleasedKeyRefuse) {
    RecordCipher cipher;
    EXPECT_FALSE(cipher.prepare(""));
    uint8_t b = 0;
    EXPECT_FALSE(cipher.crypt(&b, 1, true));
    ASSERT_TRUE(cipher.prepare("x"));
    cipher.release();
    EXPECT_FALSE(cipher.ready());
    EXPECT_FALSE(cipher.crypt(&b, 1, true));
}

// Here 8 bytes with final false, then 12 with final true, join into the whole 20-byte stream, so
// false keeps the position. The following final call starts over, so its 4 bytes equal the
// stream's first 8 hex digits.
TEST(RecordCipher, WithoutFinalTheStreamGoesOn) {
    RecordCipher cipher;
    ASSERT_TRUE(cipher.prepare(kDefaultPassPhrase));
    std::vector<uint8_t> a(8, 0), b(12, 0), again(4, 0);
    ASSERT_TRUE(cipher.crypt(a.data(), a.size(), false));
    ASSERT_TRUE(cipher.crypt(b.data(), b.size(), true));
    ASSERT_TRUE(cipher.crypt(again.data(), again.size(), true));
    a.insert(a.end(), b.begin(), b.end());
    EXPECT_EQ(a, fromHex(kDefaultStream));
    EXPECT_EQ(again, fromHex(kDefaultStream.substr(0, 8)));
}

// Encrypt with final 1 returns 1, and the result must be the default phrase's stream. The test
// therefore expects the library in this process to have loaded with the default phrase.
TEST(Exports, EncryptGivesTheDefaultKeyStream) {
    std::vector<uint8_t> data(20, 0);
    ASSERT_EQ(Encrypt(data.data(), 20, 1), 1);
    EXPECT_EQ(data, fromHex(kDefaultStream));
}

// The 2-byte call gives the first two stream bytes again, not bytes 20 and 21, because the earlier
// final call reset the stream.
TEST(Exports, EveryFinalCallRestartsTheStream) {
    std::vector<uint8_t> twenty(20, 0), two(2, 0);
    ASSERT_NE(Encrypt(twenty.data(), 20, 1), 0);
    ASSERT_NE(Encrypt(two.data(), 2, 1), 0);
    EXPECT_EQ(two[0], twenty[0]);
    EXPECT_EQ(two[1], twenty[1]);
}

TEST(Exports, DecryptUndoesEncrypt) {
    const std::vector<std::vector<uint8_t>> cases = {{},
                                                     {0x00},
                                                     {'a', 'd', 'm', 'i', 'n'},
                                                     std::vector<uint8_t>(100, 0xFF),
                                                     {0xC0, 0xE4, 0xEC, 0xE8, 0xED, 0, 0, 0}};
    for (const auto& plain : cases) {
        auto data = plain;
        ASSERT_NE(Encrypt(data.data(), int32_t(data.size()), 1), 0);
        // Only buffers longer than two bytes are required to change under encryption.
        if (plain.size() > 2) {
            EXPECT_NE(data, plain) << "size " << plain.size();
        }
        ASSERT_NE(Decrypt(data.data(), int32_t(data.size()), 1), 0);
        EXPECT_EQ(data, plain) << "size " << plain.size();
    }
}

// A negative length or a null buffer with a positive length returns 0. A null buffer with length 0
// succeeds.
TEST(Exports, BadArgumentsFail) {
    uint8_t b = 0;
    EXPECT_EQ(Encrypt(&b, -1, 1), 0);
    EXPECT_EQ(Decrypt(nullptr, 4, 1), 0);
    EXPECT_NE(Encrypt(nullptr, 0, 1), 0);
}

// Section and key names match without regard to case, and spaces around the key are trimmed, as is
// an unquoted value. Quotes keep trailing spaces. A commented key or a key before any section
// gives nullopt, while an empty value gives "". The load tests tell these apart: an absent key
// falls back to the default, an empty one is refused.
TEST(PassPhrase, IniKeyIsReadQuotedOrTrimmed) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    } cases[] = {
        {"[Cipher]\r\nPassPhrase=\"KUL BRONZEAX MEQ7Z  \"\r\n", "KUL BRONZEAX MEQ7Z  "},
        {"[other]\nPassPhrase=x\n[cipher]\n passphrase = abc  \n", "abc"},
        {"[Cipher]\n; PassPhrase=commented\n", std::nullopt},
        {"PassPhrase=outside\n", std::nullopt},
        {"[Cipher]\nPassPhrase=\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(passPhraseFromIni(c.text), c.expected) << c.text;
}

// The probe program links the library; whether it starts shows what the library's
// load did with the setting.
class LoadProbe : public ::testing::Test {
protected:
    struct Run {
        // The raw wait status from pclose, or -1 when popen failed.
        int status;
        std::string out;
    };
    // env -u drops the variable inherited from the test process, then applies env, which is either
    // assignments or a command prefix such as setpriv, before the quoted program. Stderr is
    // discarded, and stdout is collected in chunks of up to 128 bytes.
    static Run run(const std::string& program, const std::string& env) {
        std::string cmd = "env -u " + std::string(kPassPhraseVariable) + " " + env + " '" +
                          program + "' 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[128];
        while (p && std::fgets(buf, sizeof buf, p))
            out += buf;
        int status = p ? pclose(p) : -1;
        return {status, out};
    }
};

// An unset variable gives the default phrase and a set variable gives its own phrase. A set but
// empty variable is refused, and the message names the variable.
TEST_F(LoadProbe, KeyFromEnvironmentDefaultOrRefusal) {
    struct Case {
        const char* name;
        std::string env;
        bool starts;
        std::string out;
    } cases[] = {
        {"default", "", true, kDefaultStream.substr(0, 8) + "\n"},
        {"environment", std::string(kPassPhraseVariable) + "='another phrase'", true,
         kOtherStream.substr(0, 8) + "\n"},
        {"empty environment", std::string(kPassPhraseVariable) + "=", false,
         "Ключ шифра файла пользователей не подготовлен: фраза пуста или не читается "
         "(переменная окружения ZELAN_UTIL_PASSPHRASE)\n"},
    };
    for (const auto& c : cases) {
        // A program ended by a signal maps to -1, which never matches the expected 0 or 2.
        Run r = run(LOAD_PROBE, c.env);
        // A refused key ends nothing: the program runs and learns why (exit status 2).
        EXPECT_EQ(WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1, c.starts ? 0 : 2) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
    }
}

TEST_F(LoadProbe, KeyFromSettingsFileBesideTheLibrary) {
    namespace fs = std::filesystem;
    // The process id in the directory name keeps concurrent runs apart.
    fs::path dir = fs::temp_directory_path() / ("zelanutil-probe-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The probe and the library are copied side by side, so the settings file written into the
    // same directory lies beside the library.
    fs::copy_file(LOAD_PROBE, dir / "probe", fs::copy_options::overwrite_existing);
    fs::copy_file(UTIL_LIBRARY, dir / fs::path(UTIL_LIBRARY).filename(),
                  fs::copy_options::overwrite_existing);
    struct Case {
        const char* name;
        const char* ini;
        bool starts;
        std::string out;
    } cases[] = {
        {"quoted key", "[Cipher]\nPassPhrase=\"another phrase\"\n", true,
         kOtherStream.substr(0, 8) + "\n"},
        {"no key", "[Cipher]\n", true, kDefaultStream.substr(0, 8) + "\n"},
        {"empty key", "[Cipher]\nPassPhrase=\n", false,
         "Ключ шифра файла пользователей не подготовлен: фраза пуста или не читается (ключ "
         "PassPhrase раздела [Cipher] в файле " +
             (dir / std::string(kSettingsFileName)).string() + ")\n"},
    };
    for (const auto& c : cases) {
        // The temporary ofstream is closed at the end of the statement, so the file is complete
        // before the probe starts.
        std::ofstream(dir / std::string(kSettingsFileName)) << c.ini;
        Run r = run((dir / "probe").string(), "");
        EXPECT_EQ(WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1, c.starts ? 0 : 2) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
    }
    // The environment wins over the file.
    Run r = run((dir / "probe").string(), std::string(kPassPhraseVariable) + "='another phrase'");
    EXPECT_EQ(r.out, kOtherStream.substr(0, 8) + "\n");
    fs::remove_all(dir);
}

namespace {

// The functions and objects a shared library offers: its dynamic symbol table's
// defined, global, visible entries (what `nm -D --defined-only` lists).
std::set<std::string> definedDynamicSymbols(const std::string& library) {
    // Reads the whole file into memory and treats it as a 64-bit ELF image.
    std::ifstream in(library, std::ios::binary);
    const std::string elf((std::istreambuf_iterator<char>(in)), {});
    std::set<std::string> names;
    Elf64_Ehdr header{};
    if (elf.size() < sizeof header)
        return names;
    std::memcpy(&header, elf.data(), sizeof header);
    // A section header that lies beyond the file comes back zeroed. Its type is then not
    // SHT_DYNSYM, so it is skipped.
    const auto section = [&](std::size_t i) {
        Elf64_Shdr sh{};
        const std::size_t at = header.e_shoff + i * header.e_shentsize;
        if (at + sizeof sh <= elf.size())
            std::memcpy(&sh, elf.data() + at, sizeof sh);
        return sh;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM)
            continue;
        // sh_link of the dynamic symbol section indexes its string table.
        const Elf64_Shdr strings = section(symbols.sh_link);
        // Clamping to the file size keeps every entry read inside the buffer.
        const std::size_t end =
            std::min<std::size_t>(symbols.sh_offset + symbols.sh_size, elf.size());
        // Entry 0 is the null symbol.
        for (std::size_t at = symbols.sh_offset + sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= end;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym{};
            std::memcpy(&sym, elf.data() + at, sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            // Undefined (imported) symbols are skipped, along with local bindings, non-default
            // visibility and name offsets past the file.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                ELF64_ST_VISIBILITY(sym.st_other) != STV_DEFAULT ||
                strings.sh_offset + sym.st_name >= elf.size())
                continue;
            // c_str() ensures the name ends at a NUL, at the latest at the end of the file.
            names.insert(elf.c_str() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

} // namespace

// Nothing but the functions of zelanutil.h leaves the library: the classes inside
// stay hidden, and the README names exactly these.
TEST(UtilLibrary, OffersOnlyTheFunctionsOfItsHeader) {
    // All seven functions the header declares. Any extra or missing exported symbol fails the
    // comparison.
    const std::set<std::string> header = {"Encrypt",          "Decrypt",      "CipherProblem",
                                          "PassPhraseSource", "ListenChanel", "GetReadHandlePipe",
                                          "ClosePipe"};
    EXPECT_EQ(definedDynamicSymbols(UTIL_LIBRARY), header);
}

// An installation's pass phrase file (reached through a link beside the library) is
// readable by root and one group: an account outside the group is told the file, the
// group and what to do; a member reads the phrase; a file even its group may not read
// is named as the file it is.
TEST_F(LoadProbe, AnAccountOutsideTheFilesGroupIsToldToJoinIt) {
    namespace fs = std::filesystem;
    // Only root can run the probe under another uid through setpriv.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the probe runs as another account only for root";
    const group* daemon = ::getgrnam("daemon");
    ASSERT_NE(daemon, nullptr);
    const gid_t gid = daemon->gr_gid;
    const fs::path dir =
        fs::temp_directory_path() / ("zelanutil-group-" + std::to_string(getpid()));
    fs::create_directories(dir / "etc");
    // Mode 0755 lets uid 65534 traverse the directories and run the copied probe.
    for (const fs::path& d : {dir, dir / "etc"})
        fs::permissions(d, fs::perms(0755));
    fs::copy_file(LOAD_PROBE, dir / "probe", fs::copy_options::overwrite_existing);
    fs::copy_file(UTIL_LIBRARY, dir / fs::path(UTIL_LIBRARY).filename(),
                  fs::copy_options::overwrite_existing);
    const fs::path real = dir / "etc" / std::string(kSettingsFileName);
    std::ofstream(real) << "[Cipher]\nPassPhrase=\"another phrase\"\n";
    // The file is owned by root and the daemon group, so its mode decides what group members may
    // read.
    ASSERT_EQ(::chown(real.c_str(), 0, gid), 0);
    // The link sits beside the library, while the expected messages name the real path under etc.
    fs::create_symlink(real, dir / std::string(kSettingsFileName));
    // The probe runs as uid and gid 65534. Each case adds either --clear-groups or --groups with
    // daemon's gid.
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 ";
    const std::string head = "Ключ шифра файла пользователей не подготовлен: ";
    struct Case {
        const char* name;
        fs::perms mode;
        std::string groups;
        bool starts;
        std::string out;
    } cases[] = {
        {"outside the group", fs::perms(0640), "--clear-groups", false,
         head + "файл " + real.string() +
             " с фразой шифра читают только root и группа daemon, а учётная запись nobody не "
             "входит в эту группу (или вошла в систему до того, как её добавили). Добавьте её "
             "в группу (от имени root: adduser nobody daemon) и войдите в систему заново\n"},
        {"in the group", fs::perms(0640), "--groups=" + std::to_string(gid), true,
         kOtherStream.substr(0, 8) + "\n"},
        {"not for the group", fs::perms(0600), "--clear-groups", false,
         head + "фраза пуста или не читается (ключ PassPhrase раздела [Cipher] в файле " +
             real.string() + ")\n"},
    };
    for (const auto& c : cases) {
        // The mode is set before each run, so the cases do not depend on each other's order.
        fs::permissions(real, c.mode);
        Run r = run((dir / "probe").string(), asNobody + c.groups);
        EXPECT_EQ(WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1, c.starts ? 0 : 2) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
    }
    fs::remove_all(dir);
}
