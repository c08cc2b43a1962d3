// The preparer's files are read back through the engine classes that the program
// itself reads them with.
#include "Prepare.h"
#include "subscribers/UserGroup.h"
#include "subscribers/UserList.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zelan;
using namespace zelan::prepare;

namespace {

// Fixture for running the preparer in-process: each test gets its own temporary folder, and output
// and errors are captured so a test can check what was said as well as the exit code.
class PrepareTest : public ::testing::Test {
protected:
    // Joins a bare file name onto the test's temporary folder, so every file a test writes lands
    // there and nowhere else.
    std::string path(const std::string& name) const {
        return (std::filesystem::path(dir_.path().toStdString()) / name).string();
    }
    // Clears both captured streams first, so each check sees only this run's output; the input
    // string stands in for standard input, which the password options read.
    int run(const std::vector<std::string>& args, const std::string& input = "") {
        out_.str({});
        err_.str({});
        std::istringstream in(input);
        return prepare::Run(args, in, out_, err_);
    }

    // QTemporaryDir removes its folder with everything in it when the fixture is destroyed.
    QTemporaryDir dir_;
    std::ostringstream out_, err_;
};

// A table written again and killed part-way is the old table or the new one, whole.
TEST_F(PrepareTest, ASubscriberTableKilledWhileWrittenAgainIsTheOldOrTheNew) {
    const std::string table = path("Users.dbf");
    // The old table is 300 rows; the new one is 20000, so any count other than these two means a
    // mixed or cut table.
    ASSERT_TRUE(WriteSubscribers(table, SampleSubscribers(300), nullptr));
    const auto fresh = SampleSubscribers(20000, 1000);
    // The child writes and leaves with _exit, which skips the exit handlers and stream flushing
    // the child inherited from the test process; its status is 0 only if the write succeeded.
    auto writeInChild = [&] {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(WriteSubscribers(table, fresh, nullptr) ? 0 : 1);
        return pid;
    };
    // Counts through TUserList, the class the program reads the table with, so a half-written file
    // shows up as the program would see it.
    auto count = [&] { return TUserList(table).GetCount(); };
    // How long one write takes here, so that the kills land all along it.
    const auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    // One uninterrupted write, timed so the kill delays below scale with this machine's speed.
    ASSERT_GT(::waitpid(writeInChild(), &status, 0), 0);
    const auto whole = std::chrono::steady_clock::now() - t0;
    // Proves the unkilled write gives the new table whole before the kills are tried.
    ASSERT_EQ(count(), 20000);
    ASSERT_TRUE(WriteSubscribers(table, SampleSubscribers(300), nullptr));
    // Delays run from 0 to 11 tenths of the timed write: k = 0 kills at once, k = 10 and 11 land
    // at or after its usual end, so early, middle and finishing kills are all tried.
    for (int k = 0; k < 12; ++k) {
        const pid_t pid = writeInChild();
        std::this_thread::sleep_for(whole * k / 10);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // Only the two whole counts pass; the table is put back to 300 rows so each kill starts
        // from the same old table.
        const int now = count();
        EXPECT_TRUE(now == 300 || now == 20000) << "kill " << k << ": " << now;
        ASSERT_TRUE(WriteSubscribers(table, SampleSubscribers(300), nullptr));
    }
}

TEST_F(PrepareTest, SubscribersAndTheirGroupReadBackAndAFreshRunReplacesThem) {
    const std::string table = path("Users.dbf");
    const std::string group = path("Дежурные.lst");
    // Ten subscribers with a group file listing them; exit code 0 means success, and the error
    // text is printed if not.
    ASSERT_EQ(run({"subscribers", table, "10", "--group", group}), 0) << err_.str();

    const auto expected = SampleSubscribers(10);
    {
        TUserList list(table);
        ASSERT_EQ(list.GetCount(), 10);
        for (int i = 0; i < 10; ++i) {
            const TUserListItem& got = *list.GetItem(i);
            const TUserListItem& want = expected[static_cast<std::size_t>(i)];
            // With no --first-id the IDs start at 2: row 0 has ID 2, row 9 has ID 11.
            EXPECT_EQ(got.ID, i + 2);
            EXPECT_EQ(got.ID, want.ID);
            EXPECT_EQ(got.FIO, want.FIO);
            EXPECT_EQ(got.TLF, want.TLF);
            EXPECT_EQ(got.Comment, want.Comment);
            EXPECT_EQ(got.Line, -1);
            EXPECT_EQ(got.ConfirmType, 0);
            EXPECT_FALSE(got.TimeWindow.Active);
        }
        // The simulator's rules go by the number's last digit: one number per digit in turn.
        EXPECT_EQ(list.GetItem(2)->FIO, "Сидорова Анна");
        EXPECT_EQ(list.GetItem(2)->TLF, "5550102");
        EXPECT_EQ(list.GetItem(9)->Comment, "Смена 1");
        // One past the highest ID: 11 + 1 = 12.
        EXPECT_EQ(list.NextID(), 12);

        // The group holds every written ID, so filtering by it keeps all 10 rows.
        list.SetFilter(group);
        EXPECT_EQ(list.GetCount(), 10);
    }
    // The group file holds the IDs as text lines, 2 to 11, in table order.
    EXPECT_EQ(TUserGroup::ReadLines(group),
              (std::vector<std::string>{"2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));

    // Preparing the same folder again starts over instead of adding to the old table.
    ASSERT_EQ(run({"subscribers", table, "3", "--first-id", "40", "--group", group}), 0)
        << err_.str();
    // Three rows only, not 13: the second run replaced the table rather than appending.
    TUserList again(table);
    ASSERT_EQ(again.GetCount(), 3);
    EXPECT_EQ(again.GetItem(0)->ID, 40);
    // Names follow the row's position, not its ID: row 2 is the same person with ID 42 as with ID
    // 4.
    EXPECT_EQ(again.GetItem(2)->FIO, "Сидорова Анна");
    EXPECT_EQ(TUserGroup::ReadLines(group), (std::vector<std::string>{"40", "41", "42"}));
}

TEST_F(PrepareTest, SchemeOptionsReadBack) {
    const std::string wave = "/opt/zelan/Messages/Wav/Учебная тревога.wav";
    struct Case {
        std::vector<std::string> options;
        TNotifyScheme want;
    };
    // Each expected scheme lists the wave, an empty field, attempts, pause, groups, sort and time
    // limit; the empty options case shows the defaults of 5 attempts, no pause, no groups and no
    // limit.
    const std::vector<Case> cases = {
        {{"--attempts", "3", "--pause", "0", "--group", "Дежурные", "--sort", "Абонент",
          "--time-limit", "10"},
         {wave, "", 3, 0, {"Дежурные"}, "Абонент", 10}},
        {{}, {wave, "", 5, 0, {}, "", 0}},
        {{"--group", "Охрана", "--pause", "240", "--group", "Отдел 1", "--attempts", "0x10",
          "--time-limit", "300"},
         {wave, "", 16, 240, {"Охрана", "Отдел 1"}, "", 300}},
    };
    // Repeated --group options add groups in the order given, and "0x10" is read as hexadecimal,
    // giving 16 attempts.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Each case writes its own file, so one case's leftovers cannot pass for another's result.
        const std::string file = path("Схема " + std::to_string(i) + ".sch");
        std::vector<std::string> args = {"scheme", file, "--wave", wave};
        args.insert(args.end(), cases[i].options.begin(), cases[i].options.end());
        ASSERT_EQ(run(args), 0) << err_.str();
        const auto got = TNotifyScheme::Load(file);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, cases[i].want);
    }

    // What does not fit the record is refused, never cut.
    const std::string refused = path("Длинная.sch");
    // A 256-character group name fails with exit code 1, the run's failure code rather than the
    // usage code 2, and the file is never created.
    EXPECT_EQ(run({"scheme", refused, "--wave", wave, "--group", std::string(256, 'x')}), 1);
    EXPECT_NE(err_.str().find("Имя группы"), std::string::npos) << err_.str();
    EXPECT_FALSE(std::filesystem::exists(refused));
}

TEST_F(PrepareTest, UsersAreCreatedAddedAndReplacedByName) {
    const std::string users = path("ZELANUsers.dat");
    // The password never stands on the command line: the first line of the standard
    // input, or an environment variable.
    ASSERT_EQ(run({"user", users, "operator", "all", "--password-stdin", "--full-name", "Оператор"},
                  "первый\n"),
              0)
        << err_.str();
    // The users file is readable and writable by its owner only, mode 0600.
    EXPECT_EQ(std::filesystem::status(users).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Only the first line of standard input is the password, with its trailing CR dropped:
    // "секрет\r\nignored\n" gives "секрет". Rights "0x8E" are read as hexadecimal.
    ASSERT_EQ(run({"user", users, "guest", "0x8E", "--password-stdin"}, "секрет\r\nignored\n"), 0)
        << err_.str();
    // The same name again replaces that user's record in place; the automatic login's
    // user has no password, and says so.
    ASSERT_EQ(
        run({"user", users, "operator", "511", "--description", "Дежурная смена", "--no-password"}),
        0)
        << err_.str();
    ::setenv("ZELAN_TEST_PASSWORD", "пароль 2", 1);
    // The password comes from the named variable, set just for this run and removed after it.
    ASSERT_EQ(run({"user", users, "third", "0", "--password-env", "ZELAN_TEST_PASSWORD"}), 0)
        << err_.str();
    ::unsetenv("ZELAN_TEST_PASSWORD");

    UsersFile file(users);
    const auto all = file.readAll();
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 3u);
    // The operator stays first, and its record holds only what the replacing run gave: rights 511,
    // its description and an empty password.
    const TUserRecord want0{rights::All, "operator", "", "Дежурная смена", "", 0, 0};
    const TUserRecord want1{rights::NewUser, "guest", "", "", "секрет", 0, 0};
    EXPECT_EQ((*all)[0], want0);
    EXPECT_EQ((*all)[1], want1);
    EXPECT_EQ((*all)[2].Password, "пароль 2");

    // The automatic login's check: the name with an empty password.
    const auto check = file.check("operator", "");
    // A user written with --no-password passes the check with an empty password; guest, who has
    // one, does not.
    EXPECT_TRUE(check.nameOK);
    EXPECT_TRUE(check.passwordOK);
    EXPECT_FALSE(file.check("guest", "").passwordOK);
}

// The users administration's limit: a record past the first 255 is no user to replace,
// and no new one is added, with the administration's message.
TEST_F(PrepareTest, UsersPastTheAdministrationsLimitAreNeitherReplacedNorAdded) {
    const std::string users = path("ZELANUsers.dat");
    {
        // Three hundred records written straight through the encoder, past what the preparer
        // itself would accept.
        std::ofstream out(users, std::ios::binary);
        for (int i = 0; i < 300; ++i) {
            TUserRecord u{rights::NewUser, "u" + std::to_string(i), "", "", "p", 0, 0};
            const auto raw = UsersFile::encode(u);
            ASSERT_TRUE(raw);
            out << std::string(raw->begin(), raw->end());
        }
    }
    const auto fileBytes = [&] {
        std::ifstream in(users, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = fileBytes();
    ::setenv("ZELAN_TEST_PASSWORD", "new", 1);
    // u280 sits past the first 255 records and "someone new" would be a 301st; both are refused
    // with the limit message and leave the file byte for byte as it was.
    for (const char* name : {"u280", "someone new"}) {
        EXPECT_NE(run({"user", users, name, "0", "--password-env", "ZELAN_TEST_PASSWORD"}), 0)
            << name;
        EXPECT_NE(err_.str().find(UsersFile::kTooManyUsers), std::string::npos)
            << name << ": " << err_.str();
        EXPECT_EQ(fileBytes(), before) << name;
    }
    // u100 lies within the first 255, so it is replaced, and its new password checks.
    EXPECT_EQ(run({"user", users, "u100", "0", "--password-env", "ZELAN_TEST_PASSWORD"}), 0)
        << err_.str();
    ::unsetenv("ZELAN_TEST_PASSWORD");
    EXPECT_TRUE(UsersFile(users).check("u100", "new").passwordOK);
}

// As the users administration refuses a new user without a password: an empty line or
// an empty variable is a mistake, not a user anybody may log in as.
TEST_F(PrepareTest, AnEmptyPasswordIsRefused) {
    const std::string users = path("ZELANUsers.dat");
    ::setenv("ZELAN_TEST_PASSWORD", "", 1);
    const struct {
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {{"user", users, "operator", "all", "--password-stdin"}, "\n"},
        {{"user", users, "operator", "all", "--password-stdin"}, "\r\n"},
        {{"user", users, "operator", "all", "--password-stdin"}, ""},
        {{"user", users, "operator", "all", "--password-env", "ZELAN_TEST_PASSWORD"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " input " + testing::PrintToString(c.input));
        err_.str("");
        // Each empty password is a usage error, code 2, and no users file is left behind.
        EXPECT_EQ(run(c.args, c.input), 2);
        EXPECT_NE(err_.str().find("Пароль не может быть пустым"), std::string::npos) << err_.str();
        EXPECT_FALSE(std::filesystem::exists(users));
    }
    ::unsetenv("ZELAN_TEST_PASSWORD");
}

TEST_F(PrepareTest, WrongCommandLinesWriteNothing) {
    const std::string t = path("Users.dbf"), s = path("a.sch"), u = path("users.dat");
    // Each case is a usage error: missing or extra arguments, unknown options, numbers out of
    // range or badly formed, and conflicting or incomplete password sources.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"subscribers", t},
        {"subscribers", t, "many"},
        {"subscribers", t, "-1"},
        {"subscribers", t, "3", "--bogus", "1"},
        {"subscribers", t, "3", "--group"},
        {"subscribers", t, "3", "--first-id", "0"},
        {"scheme", s},
        {"scheme", s, "--wave"},
        {"scheme", s, "--wave", "m.wav", "--attempts", "0"},
        {"scheme", s, "--wave", "m.wav", "--pause", "241"},
        {"scheme", s, "--wave", "m.wav", "--time-limit", "10min"},
        {"user", u, "operator", "all"},
        {"user", u, "operator", "", "all", "--password-stdin"}, // a password argument
        {"user", u, "operator", "0x200", "--password-stdin"},
        {"user", u, "operator", "everything", "--password-stdin"},
        {"user", u, "operator", "all", "--password-stdin", "--password-env", "HOME"},
        {"user", u, "operator", "all", "--password-env", "ZELAN_TEST_UNSET_PASSWORD"},
        {"user", u, "operator", "all", "--password-env"},
        {"user", u, "operator", "all", "--password-stdin", "--no-password"},
        {"speak", "Текст"},
        {"speak", "Текст", path("m.wav"), "--speed", "79"},
        {"speak", "Текст", path("m.wav"), "--pitch", "101"},
        {"speak", "Текст", path("m.wav"), "--engine", "-1"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        // Every case exits with 2 and prints the usage text to the error stream.
        EXPECT_EQ(run(args), 2);
        EXPECT_NE(err_.str().find("usage:"), std::string::npos);
    }
    // The temporary folder stays empty, so no refused command line wrote even part of a file.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path().toStdString()));
    // Asked for, the usage goes to standard output with exit code 0, not to errors.
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(out_.str().find("zelan-prepare scheme"), std::string::npos);
}

TEST_F(PrepareTest, SpeakWritesAMessageWaveThroughTheSpeechEngine) {
    const std::string wave = path("Учебная тревога.wav");
    ASSERT_EQ(run({"speak", "Внимание! Учебная тревога.", wave, "--speed", "150"}), 0)
        << err_.str();
    QFile f(QString::fromStdString(wave));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray d = f.readAll();
    // The wave's header here is 58 bytes, with the data chunk's name at byte 50 and its size at
    // 54.
    ASSERT_GT(d.size(), 58 + 16000); // more than half a second of speech
    EXPECT_EQ(d.left(4), "RIFF");
    EXPECT_EQ(d.mid(50, 4), "data");
    // Reads four bytes at `at` as a little-endian 32-bit number: bytes 80 3E 00 00 give 16000.
    const auto le32 = [&d](int at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(d[at]) |
                                          static_cast<unsigned char>(d[at + 1]) << 8 |
                                          static_cast<unsigned char>(d[at + 2]) << 16 |
                                          static_cast<unsigned char>(d[at + 3]) << 24);
    };
    // Byte 24 of a RIFF wave holds the sample rate.
    EXPECT_EQ(le32(24), 16000u);
    // The data size recorded in the header matches the bytes that follow the 58-byte header.
    EXPECT_EQ(le32(54), static_cast<std::uint32_t>(d.size() - 58));

    // An engine past the list: nothing is written, and the reason is told.
    const std::string none = path("none.wav");
    // An engine number past the engine list fails with code 1 and the speech library's error text,
    // and no wave file is created.
    EXPECT_EQ(run({"speak", "Текст", none, "--engine", "100000"}), 1);
    EXPECT_NE(err_.str().find("ERROR $00000001"), std::string::npos) << err_.str();
    EXPECT_FALSE(std::filesystem::exists(none));
}

} // namespace

TEST_F(PrepareTest, ImportAppendsTheRowsOfAFileWithTheWindowsDefaults) {
    const std::string table = path("Users.dbf");
    const std::string text = path("in.txt");
    // CP1251 "Иванов", two tabs, "123"; then a line separated by ";".
    std::ofstream(text, std::ios::binary) << "\xC8\xE2\xE0\xED\xEE\xE2\t\t123\r\nA;1\r\n";
    // Two tabs in a row count as one separator by default, so "123" lands in the phone field.
    ASSERT_EQ(run({"import", text, table, "--format", "win"}), 0) << err_.str();
    {
        TUserList list(table);
        ASSERT_EQ(list.GetCount(), 2);
        EXPECT_EQ(list.GetItem(0)->FIO, "Иванов");
        EXPECT_EQ(list.GetItem(0)->TLF, "123");
        // The second line has no tab, so it is read whole as the name.
        EXPECT_EQ(list.GetItem(1)->FIO, "A;1") << "the default separator is the tab";
    }
    // Appends, with the options.
    ASSERT_EQ(run({"import", text, table, "--format", "win", "--separator", ";",
                   "--no-repeated-separator"}),
              0)
        << err_.str();
    TUserList list(table);
    // The second import appends its two rows to the two already there.
    ASSERT_EQ(list.GetCount(), 4);
    // Appended rows continue the IDs from the last row: one more than the row before.
    EXPECT_EQ(list.GetItem(3)->ID, list.GetItem(2)->ID + 1);
    EXPECT_EQ(list.GetItem(3)->FIO, "A");
    EXPECT_EQ(list.GetItem(3)->TLF, "1");
    // The count reported is this run's rows only, not the table's total.
    EXPECT_NE(out_.str().find("2 subscribers added"), std::string::npos) << out_.str();
}

TEST_F(PrepareTest, ImportRefusesWrongCommandLinesAndMissingFiles) {
    const std::string table = path("Users.dbf");
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"import", path("in.txt"), table}, 2},
        {{"import", path("in.txt"), table, "--format", "lotus"}, 2},
        {{"import", path("in.txt"), "--format", "csv"}, 2},
        {{"import", path("none.txt"), table, "--format", "csv"}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), c.code) << c.args.size();
        // Every refusal explains itself on the error stream.
        EXPECT_FALSE(err_.str().empty());
    }
}
