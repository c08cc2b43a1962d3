/*
 * Tests the users file: fixed-size records whose every field is enciphered with a key stream that
 * starts afresh for each field, the login check over those records, and the operations that
 * create, append, rename, overwrite and remove them. Texts are stored in CP1251 with a limit on
 * their length, and encode refuses any text that does not fit. Only the first 255 records count as
 * logins; records past that limit, and records the pass phrase cannot read, are reported in a
 * listing. Changes keep the record alignment and the file's mode. A remove that could not give the
 * rewritten file its old owner writes nothing at all.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "StrangerRecord.h"
#include "users/UsersFile.h"
#include "zelanutil.h"

using namespace zelan;
namespace fs = std::filesystem;

namespace {

// RC4 key stream of the default pass phrase, computed independently (Python hashlib).
const std::string kStream = "ec42f68b850506f3e5cbc236eddbff9b336a4732";

// Parses the first n hex pairs of kStream into bytes; the string has 40 hex digits, so n may be at
// most 20.
std::vector<uint8_t> stream(std::size_t n) {
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(uint8_t(std::stoi(kStream.substr(2 * i, 2), nullptr, 16)));
    return out;
}

// Rights default to NewUser, so most records in these tests are ordinary users.
TUserRecord user(std::string name, std::string password, TUserRights r = rights::NewUser) {
    TUserRecord u;
    u.Name = std::move(name);
    u.Password = std::move(password);
    u.Rights = r;
    return u;
}

// Works on a users file in a temporary folder of its own, named from the process id and the test
// name.
class UsersFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("usersfile-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "ZELANUsers.dat").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Encodes each record in order, then appends tail unencoded, which lets a test leave an
    // incomplete record at the end. The ASSERT inside returns only from this helper.
    void writeRecords(const std::vector<TUserRecord>& users, std::string tail = {}) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        for (const auto& u : users) {
            auto raw = UsersFile::encode(u);
            ASSERT_TRUE(raw);
            out.write(reinterpret_cast<const char*>(raw->data()), std::streamsize(raw->size()));
        }
        out << tail;
    }
    // The whole file as raw bytes, used for size checks and byte-by-byte comparisons.
    std::string bytes() {
        std::ifstream in(path_, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Keeps only the permission bits (0777) of the file's mode.
    unsigned mode() {
        struct stat st {};
        ::stat(path_.c_str(), &st);
        return st.st_mode & 0777;
    }

    fs::path dir_;
    std::string path_;
};

} // namespace

// Every field is XORed with the key stream from its first byte. The expected bytes are therefore
// plain[i] ^ ks[i] with i counted from the field's start, not from the start of the record. ValueA
// 0x1234 is stored low byte first, as 0x34 0x12.
TEST(UsersFileFormat, EveryFieldStartsTheKeyStreamAfresh) {
    TUserRecord u = user("admin", "secret", rights::Administrator);
    u.ValueA = 0x1234;
    auto raw = UsersFile::encode(u);
    ASSERT_TRUE(raw);
    auto ks = stream(20);
    struct Case {
        const char* field;
        std::size_t offset;
        std::vector<uint8_t> plain;
    } cases[] = {
        {"rights", 0, {0x01, 0x00}},
        {"reserved", 2, {0, 0}},
        {"name", 4, {'a', 'd', 'm', 'i', 'n', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"password", 174, {'s', 'e', 'c', 'r', 'e', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"value A", 194, {0x34, 0x12}},
        {"value B", 196, {0, 0}},
        {"reserved 198", 198, {0, 0}},
        {"reserved 200", 200, {0, 0}},
    };
    for (const auto& c : cases)
        for (std::size_t i = 0; i < c.plain.size(); ++i)
            EXPECT_EQ((*raw)[c.offset + i], uint8_t(c.plain[i] ^ ks[i]))
                << c.field << " byte " << i;
}

// Each Cyrillic letter is one byte in CP1251, so an 18-character password fits a 20-byte field,
// and decode restores every field exactly.
TEST(UsersFileFormat, RoundTripOfEveryFieldWithCyrillicText) {
    TUserRecord u;
    u.Rights = rights::All;
    u.Name = std::string("Иванов"); // 6 bytes in CP1251
    u.FullName = "Иван Иванович Иванов";
    u.Description = std::string(100, 'd');
    u.Password = "ЖжЁё12345678901234"; // 18 characters
    u.ValueA = 65535;
    u.ValueB = 7;
    auto raw = UsersFile::encode(u);
    ASSERT_TRUE(raw);
    EXPECT_EQ(UsersFile::decode(*raw), u);
}

// A refusal must also fill why with a reason. A 21-character name or password, a text with no
// CP1251 form and a 51-character full name are all refused.
TEST(UsersFileFormat, TextsThatDoNotFitAreRefused) {
    struct Case {
        const char* name;
        TUserRecord u;
    } cases[] = {
        {"21-character name", user(std::string(21, 'n'), "")},
        {"21-character Cyrillic password", user("a", "ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ")},
        {"character outside CP1251", user("日本", "")},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(UsersFile::encode(c.u, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
    TUserRecord longFull = user("a", "");
    longFull.FullName = std::string(51, 'f');
    EXPECT_FALSE(UsersFile::encode(longFull));
}

// fieldEquals compares typed text with a 20-byte field that ends at its first zero byte or after
// 20 bytes. A full field with no terminator matches exactly 20 typed characters, and nothing after
// the zero counts.
TEST(UsersFileFormat, BoundedFieldComparison) {
    const std::string full(20, 'x');
    std::vector<uint8_t> field(full.begin(), full.end());
    std::vector<uint8_t> shortField = {'a', 'b', 0, 'z', 0, 0, 0, 0, 0, 0,
                                       0,   0,   0, 0,   0, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        const std::vector<uint8_t>& field;
        std::string typed;
        bool equal;
    } cases[] = {
        {"20 characters, no terminator", field, full, true},
        {"21 characters never match", field, full + "x", false},
        {"prefix of a full field", field, full.substr(0, 19), false},
        {"up to the first zero", shortField, "ab", true},
        {"bytes after the zero do not count", shortField, "abz", false},
        {"case counts", shortField, "AB", false},
        {"empty typed text", shortField, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsersFile::fieldEquals(c.field.data(), 20, c.typed), c.equal) << c.name;
}

// Five records followed by 100 bytes of junk. When two records share a name, the check uses the
// first one and never tries the second. A failed check returns an empty record.
TEST_F(UsersFileTest, LoginCheckCases) {
    const std::string twenty = "abcdefghijklmnopqrst";
    writeRecords({user("admin", "adm1n", rights::All), user("Петров", "пароль"),
                  user("twin", "first"), user("twin", "second"), user(twenty, "p")},
                 std::string(100, 'x')); // a partial record at the end
    struct Case {
        const char* name;
        std::string typedName, typedPassword;
        bool nameOK, passwordOK;
    } cases[] = {
        {"administrator", "admin", "adm1n", true, true},
        {"Cyrillic name and password", "Петров", "пароль", true, true},
        {"wrong password", "admin", "admin", true, false},
        {"password case counts", "admin", "ADM1N", true, false},
        {"name case counts", "Admin", "adm1n", false, false},
        {"unknown name", "nobody", "", false, false},
        {"first of two equal names decides", "twin", "first", true, true},
        {"second's password is refused", "twin", "second", true, false},
        {"20-character name", twenty, "p", true, true},
        {"typed name longer than the field", twenty + "u", "p", false, false},
    };
    UsersFile file(path_);
    for (const auto& c : cases) {
        auto r = file.check(c.typedName, c.typedPassword);
        EXPECT_EQ(r.file, UsersFile::Check::File::Read) << c.name;
        EXPECT_EQ(r.nameOK, c.nameOK) << c.name;
        EXPECT_EQ(r.passwordOK, c.passwordOK) << c.name;
        if (c.passwordOK)
            EXPECT_EQ(r.user.Name, c.typedName) << c.name;
        else
            EXPECT_EQ(r.user, TUserRecord{}) << c.name;
    }
    auto admin = file.check("admin", "adm1n");
    EXPECT_EQ(admin.user.Rights, rights::All);
    // 100 junk bytes do not make a whole record, so count() is 5.
    EXPECT_EQ(file.count(), 5) << "the partial record is ignored";
}

// A missing file reports Missing and count -1. An empty file is Read but matches no name, not even
// an empty one. A folder path reads no records.
TEST_F(UsersFileTest, MissingEmptyAndUnreadableFiles) {
    UsersFile missing(path_);
    EXPECT_FALSE(missing.exists());
    EXPECT_EQ(missing.check("admin", "").file, UsersFile::Check::File::Missing);
    EXPECT_EQ(missing.count(), -1);

    writeRecords({});
    UsersFile empty(path_);
    auto r = empty.check("", "");
    EXPECT_EQ(r.file, UsersFile::Check::File::Read);
    EXPECT_FALSE(r.nameOK);
    EXPECT_EQ(empty.readAll()->size(), 0u);

    UsersFile folder(dir_.string()); // a folder cannot be read as records
    EXPECT_FALSE(folder.check("a", "b").nameOK);
}

// Creating gives owner-only mode 0600 and a file of exactly one record. A second create fails and
// leaves the first administrator able to log in.
TEST_F(UsersFileTest, FirstUseCreatesTheFileForItsOwnerOnly) {
    UsersFile file(path_);
    ASSERT_TRUE(file.createWithAdministrator(user("admin", "new", rights::All))) << file.error();
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(bytes().size(), UsersFile::kRecordSize);
    EXPECT_TRUE(file.check("admin", "new").passwordOK);
    EXPECT_FALSE(file.createWithAdministrator(user("other", "x", rights::All)))
        << "an existing file is never replaced";
    EXPECT_TRUE(file.check("admin", "new").passwordOK);
}

// After the administrator, 254 appends bring the file to kMaxRecords (255). The next append fails
// with kTooManyUsers and changes nothing.
TEST_F(UsersFileTest, AppendStopsAt255Records) {
    UsersFile file(path_);
    ASSERT_TRUE(file.createWithAdministrator(user("admin", "a", rights::All)));
    for (int i = 1; i < UsersFile::kMaxRecords; ++i)
        ASSERT_TRUE(file.append(user("u" + std::to_string(i), "p"))) << i << file.error();
    EXPECT_EQ(file.count(), 255);
    EXPECT_FALSE(file.append(user("one too many", "p")));
    EXPECT_EQ(file.error(), UsersFile::kTooManyUsers);
    EXPECT_EQ(file.count(), 255);
    EXPECT_TRUE(file.check("u254", "p").passwordOK);
}

// The 4 junk bytes after the first record do not shift the new one: the file ends up exactly two
// records long, so the appended record starts on a record boundary.
TEST_F(UsersFileTest, AppendAfterAPartialTailKeepsRecordsAligned) {
    writeRecords({user("admin", "a", rights::All)}, "junk");
    UsersFile file(path_);
    ASSERT_TRUE(file.append(user("next", "n")));
    EXPECT_EQ(bytes().size(), 2 * UsersFile::kRecordSize);
    EXPECT_TRUE(file.check("next", "n").passwordOK);
}

// Four records; the mode is set to 0640 first so the test can check that remove keeps it.
TEST_F(UsersFileTest, OverwriteRenameAndRemove) {
    writeRecords(
        {user("admin", "a", rights::All), user("one", "1"), user("two", "2"), user("three", "3")});
    UsersFile file(path_);
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0); // the operators' group reads it
    const std::string before = bytes();

    ASSERT_TRUE(file.rename(1, "uno"));
    std::string after = bytes();
    for (std::size_t i = 0; i < before.size(); ++i) {
        // Record 1 starts at byte 202 and its name field takes bytes 206–225. A rename must leave
        // every other byte unchanged, which the per-field key stream allows.
        const bool nameByte = i >= 202 + 4 && i < 202 + 24;
        if (!nameByte) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i << " outside the renamed name";
        }
    }
    EXPECT_TRUE(file.check("uno", "1").passwordOK);
    // A name that does not fit and an index past the end (9 in a four-record file) are both
    // refused.
    EXPECT_FALSE(file.rename(1, std::string(21, 'r')));
    EXPECT_FALSE(file.rename(9, "x"));

    TUserRecord two = user("two", "zwei", rights::ReportViewing);
    two.Description = "описание";
    ASSERT_TRUE(file.overwrite(2, two));
    EXPECT_EQ((*file.readAll())[2], two);
    // Overwrite accepts only indices 0–3 here, so index 4 fails.
    EXPECT_FALSE(file.overwrite(4, two));

    // Record 0 can never be removed. Removing record 1 moves the later records up and shortens the
    // file by one record.
    EXPECT_FALSE(file.remove(0)) << "the built-in administrator stays";
    ASSERT_TRUE(file.remove(1)) << file.error();
    auto users = *file.readAll();
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0].Name, "admin");
    EXPECT_EQ(users[1], two);
    EXPECT_EQ(users[2].Name, "three");
    EXPECT_EQ(bytes().size(), 3 * UsersFile::kRecordSize);
    EXPECT_EQ(mode(), 0640u) << "the new file keeps the old one's mode";
    EXPECT_FALSE(file.remove(3));
}

// The users administration shows the first 255 records: only they are logins, and a
// file of more says how many lie past the limit.
TEST_F(UsersFileTest, OnlyTheFirst255RecordsAreLogins) {
    // 300 records, of which only indices 0–254 are logins. pastLimit is 300 − 255 = 45, and that
    // count goes into the log line and the note.
    std::vector<TUserRecord> users{user("admin", "a", rights::All)};
    for (int i = 1; i < 300; ++i)
        users.push_back(user("u" + std::to_string(i), "p" + std::to_string(i)));
    writeRecords(users);
    UsersFile file(path_);
    struct Case {
        int index;
        bool login;
    } cases[] = {{1, true}, {254, true}, {255, false}, {299, false}};
    for (const auto& c : cases) {
        const std::string n = std::to_string(c.index);
        const auto r = file.check("u" + n, "p" + n);
        EXPECT_EQ(r.nameOK, c.login) << c.index;
        EXPECT_EQ(r.passwordOK, c.login) << c.index;
    }
    const auto listing = file.list();
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->records, 300);
    EXPECT_EQ(listing->users.size(), 255u);
    EXPECT_EQ(listing->pastLimit(), 45);
    EXPECT_EQ(listing->unreadable(), 0);
    EXPECT_EQ(UsersFile::unusedRecordsLog(*listing),
              std::vector<std::string>{"Записей сверх 255 в файле пользователей: 45"});
    EXPECT_NE(UsersFile::unusedRecordsNote(*listing).find("300"), std::string::npos);
}

// A record enciphered with another pass phrase is no user: no login finds it, not even
// by the name and password it was written with, and it is counted and named by index.
TEST_F(UsersFileTest, ARecordOfAnotherPassPhraseIsNoUser) {
    // Record 2 is written with another pass phrase, between bob and carl.
    writeRecords({user("admin", "a", rights::All), user("bob", "b")});
    {
        const auto carl = UsersFile::encode(user("carl", "c"));
        ASSERT_TRUE(carl);
        std::ofstream out(path_, std::ios::binary | std::ios::app);
        out << test::recordOfAnotherPhrase(user("eve", "e"))
            << std::string(carl->begin(), carl->end());
    }
    UsersFile file(path_);
    EXPECT_TRUE(file.check("carl", "c").passwordOK) << "the record after it";
    EXPECT_FALSE(file.check("eve", "e").nameOK);
    // The file still holds records that this phrase reads, so no pass phrase problem is reported.
    EXPECT_EQ(file.passPhraseProblem(), "") << "the file holds users of this phrase";
    const auto listing = file.list();
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->users.size(), 4u);
    // The listing keeps the unreadable record in its place as an empty entry, so carl stays at
    // index 3 and the note can name record 2.
    EXPECT_FALSE(listing->users[2]);
    ASSERT_TRUE(listing->users[3]);
    EXPECT_EQ(listing->users[3]->Name, "carl");
    EXPECT_EQ(listing->unreadable(), 1);
    EXPECT_EQ(UsersFile::unusedRecordsLog(*listing),
              std::vector<std::string>{"Нечитаемых записей в файле пользователей: 1"});
    EXPECT_NE(UsersFile::unusedRecordsNote(*listing).find("запись 2"), std::string::npos)
        << UsersFile::unusedRecordsNote(*listing);
}

// Deleting as an account that may not give the new file the old one's owner: told
// before anything is written, and the file stays as it was.
TEST_F(UsersFileTest, RemoveThatCannotKeepTheOwnerWritesNothing) {
    // Making a file owned by another account requires root, so the test skips otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the file to another account";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    writeRecords({user("admin", "a", rights::All), user("bob", "b"), user("carl", "c")});
    ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0); // the folder lets nobody make the new file
    const std::string before = bytes();
    // The child switches to nobody and tries the remove. Its exit code reports the outcome: 0
    // means refused with a message naming root and "не переписан", 1 means removed, 2 means
    // refused without that message, 3 means setgid or setuid failed. _exit skips the test
    // framework's shutdown in the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(3);
        UsersFile file(path_);
        const bool removed = file.remove(1);
        const bool told = file.error().find("root") != std::string::npos &&
                          file.error().find("не переписан") != std::string::npos;
        ::_exit(removed ? 1 : told ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: removed, 2: refused without saying why";
    // After the refusal the file keeps its bytes, its root owner and its 0666 mode, and no
    // temporary file is left in the folder.
    EXPECT_EQ(bytes(), before);
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
        << "no temporary file stays behind";
}

TEST(UsersFileNames, FileNameFollowsTheProduct) {
    // The file name is the product name followed by "Users.dat".
    EXPECT_EQ(UsersFile::fileName("ZELAN"), "ZELANUsers.dat");
    EXPECT_EQ(UsersFile::fileName("Acme"), "AcmeUsers.dat");
}

TEST(UsersFileRights, CaptionsInBitOrder) {
    // Nine captions, where entry i belongs to bit 1 << i, so a caption's position gives its rights
    // bit.
    ASSERT_EQ(rights::kCaptions.size(), 9u);
    for (std::size_t i = 0; i < rights::kCaptions.size(); ++i)
        EXPECT_EQ(rights::kCaptions[i].bit, TUserRights(1u << i)) << i;
    EXPECT_STREQ(rights::kCaptions[0].text, "Права АДМИНИСТРАТОРА");
    EXPECT_STREQ(rights::kCaptions[6].text, "Просмотр отчётов");
}
