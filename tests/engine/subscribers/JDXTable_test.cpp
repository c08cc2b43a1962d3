/*
 * Checks TJDXTable, which reads and writes a table file made of a 16-byte header, one 24-byte
 * descriptor per field, a terminator byte, and fixed-length records that each open with a status
 * byte. Some tests build the expected files byte by byte with the helpers below and compare them
 * with what CreateTable, AppendRecord and DeleteRecord write. Others damage headers, status bytes
 * or file ends. They then check what Open refuses, what Damage() names, which records First/Next
 * and the slot calls return, and how OnError and ErrorCode report problems.
 */
#include "subscribers/JDXTable.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zelan;

namespace {

// Definitions in the text form CreateTable takes: an 11-character padded name, the type letter,
// and the field length in the fourth column. The record length is 1 + 11 + 40 + 30 + 16 + 8 + 50 +
// 2 = 158.
const std::vector<std::string> kUsersDefs = {
    "ID         ;C;05;011;0", "FIO        ;C;05;040;0", "TLF        ;C;05;030;0",
    "TIME       ;C;05;016;0", "LINE       ;C;05;008;0", "COMMENT    ;C;05;050;0",
    "CONFIRMTYPE;C;05;002;0",
};

// Builds a string from byte values, so zero bytes can sit inside it.
std::string bytesOf(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

// Builds one 24-byte descriptor: the 11-byte name, the type letter, and 12 bytes carrying the
// length at descriptor bytes 12 and 14. The damage cases below change these two copies separately.
std::string descriptor(const std::string& name11, int len) {
    std::string d = name11;
    d += 'C';
    d += bytesOf({len, 0, len, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    return d;
}

// Pads or cuts a value to the field length with zero bytes, as records hold it.
std::string field(const std::string& text, std::size_t len) {
    std::string f = text;
    f.resize(len, '\0');
    return f;
}

class JDXTableTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string folder() const { return dir.path().toStdString(); }
    std::string path(const std::string& name = "Users.dbf") const { return folder() + "/" + name; }
    std::string readAll(const std::string& name = "Users.dbf") const {
        std::ifstream f(path(name), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    void writeAll(const std::string& bytes, const std::string& name = "Users.dbf") {
        std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
        f << bytes;
    }
    void setup(TJDXTable& t, const std::string& name = "Users.dbf") {
        t.FilePath = folder();
        t.FileName = name;
    }
    // A table of two fields (A: 3 bytes, B: 2 bytes), record length 6.
    void makeSmall(const std::vector<std::vector<std::string>>& rows) {
        // Small.dbf has a header of 16 + 2×24 + 1 = 65 bytes and records of 1 + 3 + 2 = 6 bytes;
        // the numbers 65 and 6 below come from this.
        TJDXTable t;
        setup(t, "Small.dbf");
        ASSERT_EQ(t.CreateTable({"A          ;C;05;003;0", "B          ;C;05;002;0"}), 0);
        ASSERT_EQ(t.Open(), 0);
        for (const auto& r : rows)
            ASSERT_GT(t.AppendRecord(r), 0);
    }
    // Collects field 0 of each record First and Next stop at; deleted and damaged records are
    // skipped unless ShowDeleted is set.
    std::vector<std::string> liveValues(TJDXTable& t) {
        std::vector<std::string> out;
        for (bool ok = t.First(); ok; ok = t.Next())
            out.push_back(t.Field(0)->GetAsString());
        return out;
    }
};

// The header an empty Users table must start with. Seven descriptors and the terminator follow,
// for 16 + 7×24 + 1 = 185 bytes.
const std::string kEmptyUsersHeader =
    bytesOf({0, 0, 0, 0, 0, 0, 0, 0, 0x9E, 0, 7, 0, 0xB9, 0, 0, 0});

std::string emptyUsersFile() {
    return kEmptyUsersHeader + descriptor("ID         ", 11) + descriptor("FIO        ", 40) +
           descriptor("TLF        ", 30) + descriptor("TIME       ", 16) +
           descriptor("LINE       ", 8) + descriptor("COMMENT    ", 50) +
           descriptor("CONFIRMTYPE", 2) + "\x0D";
}

} // namespace

TEST_F(JDXTableTest, NewUsersTableBytes) {
    TJDXTable t;
    setup(t);
    ASSERT_EQ(t.CreateTable(kUsersDefs), 0);
    // CreateTable writes the file only; Open is needed before any read.
    EXPECT_FALSE(t.Active()) << "creation does not open";
    const std::string bytes = readAll();
    ASSERT_EQ(bytes.size(), 185u);
    EXPECT_EQ(bytes, emptyUsersFile());

    ASSERT_EQ(t.Open(), 0);
    EXPECT_EQ(t.FieldCount(), 7);
    EXPECT_EQ(t.RecordLength(), 158);
    EXPECT_EQ(t.HeaderLength(), 185);
    EXPECT_EQ(t.Field(1)->Name(), "FIO        ");
    // Positions count from 1, with the status byte in place 1, so the first field starts at 2 and
    // FIO at 2 + 11 = 13.
    EXPECT_EQ(t.Field(0)->Position(), 2);
    EXPECT_EQ(t.Field(1)->Position(), 13);
    EXPECT_EQ(t.Field(6)->Position(), 157);
    // An empty table has no first record, and that is no error.
    EXPECT_FALSE(t.First());
    EXPECT_EQ(t.ErrorCode(), 0);
}

TEST_F(JDXTableTest, AppendDeleteBytes) {
    TJDXTable t;
    setup(t);
    ASSERT_EQ(t.CreateTable(kUsersDefs), 0);
    ASSERT_EQ(t.Open(), 0);
    // AppendRecord returns the new record's number, counting from 1.
    EXPECT_EQ(t.AppendRecord({"2", "Иванов", "123-45", "8:00 - 17:30", "3", "", "1"}), 1);

    // A live record opens with "@". The name is stored as the six bytes given here, and
    // GetAsString gives back the text passed to AppendRecord.
    const std::string record = std::string("@") + field("2", 11) +
                               field("\xC8\xE2\xE0\xED\xEE\xE2", 40) + field("123-45", 30) +
                               field("8:00 - 17:30", 16) + field("3", 8) + field("", 50) +
                               field("1", 2);
    std::string expected = emptyUsersFile();
    // Header byte 0 holds the record count and byte 4 the deleted count, as the two changes made
    // here show.
    expected[0] = 1;
    expected += record;
    EXPECT_EQ(readAll(), expected);

    ASSERT_TRUE(t.First());
    EXPECT_EQ(t.Field(1)->GetAsString(), "Иванов");
    EXPECT_EQ(t.Field(0)->GetAsInteger(), 2);
    ASSERT_TRUE(t.DeleteRecord());
    expected[4] = 1;
    // Deleting rewrites only the status byte of the first record, at offset 185, to "*", and
    // raises the deleted count.
    expected[185] = '*';
    EXPECT_EQ(readAll(), expected);
    EXPECT_FALSE(t.First());
}

TEST_F(JDXTableTest, DeletedCountedAndSkipped) {
    makeSmall({{"a"}, {"b"}, {"c"}});
    TJDXTable t;
    setup(t, "Small.dbf");
    ASSERT_EQ(t.Open(), 0);
    ASSERT_TRUE(t.GoToRecord(1));
    ASSERT_TRUE(t.DeleteRecord());
    // The second delete of the same record still writes, yet after reopening the deleted count is
    // 1, not 2.
    ASSERT_TRUE(t.DeleteRecord()) << "deleting again still writes";
    t.Close();
    ASSERT_EQ(t.Open(), 0);
    EXPECT_EQ(t.RecordCount(), 3u);
    EXPECT_EQ(t.DeletedCount(), 1u) << "a record deleted twice counts once";
    EXPECT_EQ(liveValues(t), (std::vector<std::string>{"a", "c"}));
    t.ShowDeleted = true;
    EXPECT_EQ(liveValues(t), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(JDXTableTest, ValuesCutToFieldLengthAndExactLengthReadWhole) {
    // "abcdef" is cut to the field's 3 bytes, and the third value, which has no field, is dropped.
    // Fields that get no value are filled with zero bytes.
    makeSmall({{"abcdef", "xy", "ignored"}, {"abc"}, {}});
    TJDXTable t;
    setup(t, "Small.dbf");
    ASSERT_EQ(t.Open(), 0);
    ASSERT_TRUE(t.First());
    EXPECT_EQ(t.Field(0)->GetAsString(), "abc");
    EXPECT_EQ(t.Field(1)->GetAsString(), "xy");
    ASSERT_TRUE(t.Next());
    // A value that fills its field has no zero byte after it and is still read whole.
    EXPECT_EQ(t.Field(0)->GetAsString(), "abc");
    EXPECT_EQ(t.Field(1)->GetAsString(), "");
    ASSERT_TRUE(t.Next());
    EXPECT_EQ(t.Field(0)->GetAsString(), "");
    // An empty field reads as integer 0.
    EXPECT_EQ(t.Field(0)->GetAsInteger(), 0);
    EXPECT_FALSE(t.Next());
    const std::string bytes = readAll("Small.dbf");
    const std::size_t header = 16 + 48 + 1;
    EXPECT_EQ(bytes.substr(header, 6), "@abcxy");
    EXPECT_EQ(bytes.substr(header + 6, 6), std::string("@abc\0\0", 6));
}

TEST_F(JDXTableTest, SetAsStringRewritesOnlyTheCurrentRecord) {
    makeSmall({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    TJDXTable t;
    setup(t, "Small.dbf");
    ASSERT_EQ(t.Open(), 0);
    // GoToRecord takes an index from 0, while CurrentRecord counts from 1.
    ASSERT_TRUE(t.GoToRecord(1));
    EXPECT_EQ(t.CurrentRecord(), 2);
    ASSERT_TRUE(t.Field(1)->SetAsString("99"));
    ASSERT_TRUE(t.Field(0)->SetAsString("bbb"));
    // Reopening shows the writes reached the file and changed record 2 alone.
    t.Close();
    ASSERT_EQ(t.Open(), 0);
    std::vector<std::string> got;
    for (bool ok = t.First(); ok; ok = t.Next())
        got.push_back(t.Field(0)->GetAsString() + "/" + t.Field(1)->GetAsString());
    EXPECT_EQ(got, (std::vector<std::string>{"a/1", "bbb/99", "c/3"}));
}

TEST_F(JDXTableTest, GoToRecordBounds) {
    makeSmall({{"a"}, {"b"}});
    TJDXTable t;
    setup(t, "Small.dbf");
    ASSERT_EQ(t.Open(), 0);
    EXPECT_TRUE(t.GoToRecord(-1));
    EXPECT_TRUE(t.GoToRecord(1));
    EXPECT_EQ(t.Field(0)->GetAsString(), "b");
    // Index 2 is past the two records, so the move fails and leaves no current record.
    EXPECT_FALSE(t.GoToRecord(2));
    EXPECT_FALSE(t.Field(0)->SetAsString("x")) << "no current record after a failed move";
    EXPECT_FALSE(t.DeleteRecord());
    EXPECT_EQ(liveValues(t), (std::vector<std::string>{"a", "b"}));
}

TEST_F(JDXTableTest, TruncatedLastRecordIsNotReturnedNorShiftsAppends) {
    makeSmall({{"a"}, {"b"}, {"c"}});
    const std::string full = readAll("Small.dbf");
    // Cutting 4 of the last record's 6 bytes leaves a 2-byte partial record.
    writeAll(full.substr(0, full.size() - 4), "Small.dbf"); // "c" record cut short
    TJDXTable t;
    setup(t, "Small.dbf");
    ASSERT_EQ(t.Open(), 0);
    EXPECT_EQ(liveValues(t), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(t.Field(0)->SetAsString("zz")) << "a finished scan leaves no record current";
    // The append starts where the partial record began, so the file ends up the size of three
    // whole records.
    EXPECT_EQ(t.AppendRecord({"d"}), 3) << "the partial record is replaced";
    EXPECT_EQ(readAll("Small.dbf").size(), full.size());
    EXPECT_EQ(liveValues(t), (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_TRUE(t.GoToRecord(2));
    EXPECT_EQ(t.Field(0)->GetAsString(), "d");
}

TEST_F(JDXTableTest, BadStatusByteReportedOncePerCall) {
    makeSmall({{"a"}, {"b"}, {"c"}, {"d"}});
    std::string bytes = readAll("Small.dbf");
    // With records at 65 + 6·i, these bad status bytes fall on records a, b and d.
    const std::size_t header = 65;
    bytes[header + 0] = 'X';
    bytes[header + 6] = 'Y';
    bytes[header + 18] = 'Z';
    writeAll(bytes, "Small.dbf");
    TJDXTable t;
    setup(t, "Small.dbf");
    int notified = 0;
    t.OnError = [&](TJDXTable& sender) {
        EXPECT_EQ(&sender, &t);
        ++notified;
    };
    ASSERT_EQ(t.Open(), 0);
    ASSERT_TRUE(t.First());
    // First skips two bad records to reach "c". It sets kErrBadRecordFirst and calls OnError once
    // for the call, not once per record.
    EXPECT_EQ(t.Field(0)->GetAsString(), "c");
    EXPECT_EQ(t.ErrorCode(), TJDXTable::kErrBadRecordFirst);
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(t.Next());
    // Next skips the bad "d", ends the scan and adds its own flag to the one First set.
    EXPECT_EQ(t.ErrorCode(), TJDXTable::kErrBadRecordFirst | TJDXTable::kErrBadRecordNext);
    EXPECT_EQ(notified, 2);
}

TEST_F(JDXTableTest, OpenRefusesHeadersThatLie) {
    makeSmall({{"a"}});
    const std::string good = readAll("Small.dbf");
    auto with = [&](std::size_t offset, std::initializer_list<int> b) {
        std::string s = good;
        std::size_t i = offset;
        for (int v : b)
            s[i++] = static_cast<char>(v);
        return s;
    };
    std::string manyFields = good;
    { // 23 fields of one byte each: record length 24, header 16 + 24*23 + 1.
        // A header with 23 one-byte fields, consistent in every other way, so only the field-count
        // limit is broken.
        manyFields = bytesOf({0, 0, 0, 0, 0, 0, 0, 0, 24, 0, 23, 0});
        const int hl = 16 + 24 * 23 + 1;
        manyFields += bytesOf({hl & 0xFF, hl >> 8, 0, 0});
        for (int i = 0; i < 23; ++i)
            manyFields += descriptor("F          ", 1);
        manyFields += "\x0D";
    }
    struct Case {
        const char* what;
        std::string bytes;
        std::string damage; // what the operator is told
    };
    // Each case changes one thing in a good one-record file. Record length sits at offset 8, field
    // count at 10 and header length at 12, all little-endian, so bytes 0x01, 0x28 read as 10241.
    const Case cases[] = {
        {"23 fields", manyFields, "число полей 23 вне пределов 1-22"},
        {"record length 10241 in the header", with(8, {0x01, 0x28}),
         "длина записи 10241 вне пределов 2-10240"},
        {"record length 0", with(8, {0, 0}), "длина записи 0 вне пределов 2-10240"},
        {"record length not the sum of the fields", with(8, {7, 0}),
         "длина записи 7 не равна сумме длин полей 6"},
        {"field count 0", with(10, {0, 0}), "число полей 0 вне пределов 1-22"},
        {"field count larger than the descriptors", with(10, {3, 0}),
         "длина заголовка 65 не соответствует числу полей 3"},
        {"header length wrong", with(12, {0x42, 0, 0, 0}),
         "длина заголовка 66 не соответствует числу полей 2"},
        {"field length 0", with(16 + 14, {0, 0}), "длина поля 1 равна 0"},
        {"field length 256", with(16 + 14, {0, 1}), "длина поля 1 равна 256"},
        {"header cut short", good.substr(0, 10), "заголовок короче 16 байт"},
        {"descriptors cut short", good.substr(0, 40), "описания полей обрезаны"},
        {"empty file", "", "заголовок короче 16 байт"},
    };
    for (const Case& c : cases) {
        writeAll(c.bytes, "Bad.dbf");
        TJDXTable t;
        setup(t, "Bad.dbf");
        int notified = 0;
        t.OnError = [&](TJDXTable&) { ++notified; };
        // A refused header leaves the table closed, sets kErrHeader, names the damage and calls
        // OnError once; later reads and appends fail.
        EXPECT_EQ(t.Open(), -1) << c.what;
        EXPECT_FALSE(t.Active()) << c.what;
        EXPECT_EQ(t.ErrorCode(), TJDXTable::kErrHeader) << c.what;
        EXPECT_EQ(t.Damage(), c.damage) << c.what;
        EXPECT_EQ(notified, 1) << c.what;
        EXPECT_FALSE(t.First()) << c.what;
        EXPECT_EQ(t.AppendRecord({"x"}), -1) << c.what;
    }
}

TEST_F(JDXTableTest, MissingFileGivesMinusOneSilently) {
    TJDXTable t;
    setup(t, "None.dbf");
    int notified = 0;
    t.OnError = [&](TJDXTable&) { ++notified; };
    // A missing file fails with -1 but is not reported as damage, so OnError stays silent.
    EXPECT_EQ(t.Open(), -1);
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(notified, 0);
}

TEST_F(JDXTableTest, OpensWhateverTheLetterCase) {
    makeSmall({{"a"}});
    TJDXTable t;
    setup(t, "SMALL.DBF");
    // The upper-case name finds the lower-case file makeSmall wrote.
    ASSERT_EQ(t.Open(), 0);
    EXPECT_EQ(liveValues(t), (std::vector<std::string>{"a"}));
}

TEST_F(JDXTableTest, ReadOnlyFileOpensWithCode8AndRefusesWrites) {
    makeSmall({{"a"}});
    ::chmod(path("Small.dbf").c_str(), 0444);
    const auto body = [this] {
        TJDXTable t;
        setup(t, "Small.dbf");
        int notified = 0;
        t.OnError = [&](TJDXTable&) { ++notified; };
        // Open still succeeds on a read-only file, sets kErrReadOnly and tells it once. Every
        // later write is refused.
        ASSERT_EQ(t.Open(), 0);
        EXPECT_TRUE(t.ReadOnly());
        EXPECT_EQ(t.ErrorCode(), TJDXTable::kErrReadOnly);
        EXPECT_EQ(notified, 1);
        ASSERT_TRUE(t.First());
        EXPECT_FALSE(t.Field(0)->SetAsString("b"));
        EXPECT_FALSE(t.DeleteRecord());
        EXPECT_EQ(t.AppendRecord({"c"}), -1);
    };
    if (::geteuid() != 0) {
        body();
        return;
    }
    // File modes do not bind the superuser: the test runs in a child that has given
    // up root for an unprivileged account.
    ::chmod(folder().c_str(), 0755);
    // The folder was opened to others just before, so the child can still reach the file once it
    // is no longer the owner.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is dropped first, because after setuid gives up root the group can no longer
        // be changed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    // The child reports through its exit code, since its gtest failures do not reach this process.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a check failed in the child; 2: root not given up";
}

TEST_F(JDXTableTest, CreateTableRefusesBadDefinitions) {
    // A definition set must give 1 to 22 fields, with lengths of 1 to 255 written in digits and
    // lines long enough for every column. A refused set creates no file.
    std::vector<std::string> tooMany(23, "F          ;C;05;001;0");
    struct Case {
        const char* what;
        std::vector<std::string> defs;
    };
    const Case cases[] = {
        {"no fields", {}},
        {"23 fields", tooMany},
        {"length 0", {"F          ;C;05;000;0"}},
        {"length 256", {"F          ;C;05;256;0"}},
        {"length not digits", {"F          ;C;05;0x1;0"}},
        {"line too short", {"F;C;05;1;0"}},
    };
    for (const Case& c : cases) {
        TJDXTable t;
        setup(t, "Def.dbf");
        EXPECT_EQ(t.CreateTable(c.defs), -1) << c.what;
        EXPECT_FALSE(std::filesystem::exists(path("Def.dbf"))) << c.what;
    }
    TJDXTable t;
    setup(t, "Def.dbf");
    std::vector<std::string> fits(21, "F          ;C;05;255;0");
    fits.push_back("G          ;C;05;064;0"); // 1 + 21*255 + 64 = 5420
    EXPECT_EQ(t.CreateTable(fits), 0);
    ASSERT_EQ(t.Open(), 0);
    EXPECT_EQ(t.FieldCount(), 22);
}

TEST_F(JDXTableTest, LargestRecord) {
    // Within 22 fields of at most 255 bytes a record is at most 5611 bytes long.
    TJDXTable t;
    setup(t, "Max.dbf");
    std::vector<std::string> all(22, "F          ;C;05;255;0");
    ASSERT_EQ(t.CreateTable(all), 0);
    ASSERT_EQ(t.Open(), 0);
    // 1 status byte plus 22 × 255 = 5611.
    EXPECT_EQ(t.RecordLength(), 5611);
    std::vector<std::string> values(22, std::string(300, 'x'));
    // Each 300-byte value is cut to 255.
    EXPECT_EQ(t.AppendRecord(values), 1);
    ASSERT_TRUE(t.First());
    EXPECT_EQ(t.Field(21)->GetAsString(), std::string(255, 'x'));
}

TEST_F(JDXTableTest, BufferedAppendsWrittenBeforeAnyOtherOperation) {
    makeSmall({{"a"}});
    TJDXTable t;
    setup(t, "Small.dbf");
    ASSERT_EQ(t.Open(), 0);
    // With buffered appends the records are collected in memory, but record numbers are still
    // handed out at once.
    t.SetBufferedAppends(true);
    EXPECT_EQ(t.AppendRecord({"b"}), 2);
    EXPECT_EQ(t.AppendRecord({"c"}), 3);
    // The file still holds only the header and record a.
    EXPECT_EQ(readAll("Small.dbf").size(), 65u + 6u) << "still collected";
    EXPECT_EQ(liveValues(t), (std::vector<std::string>{"a", "b", "c"})) << "a read writes them";
    EXPECT_EQ(t.AppendRecord({"d"}), 4);
    // Moving to a record also writes the collected "d" first.
    ASSERT_TRUE(t.GoToRecord(3));
    EXPECT_EQ(t.Field(0)->GetAsString(), "d");
    EXPECT_EQ(t.AppendRecord({"e"}), 5);
    // Sync writes the collected records and the new count in header byte 0.
    ASSERT_TRUE(t.Sync());
    const std::string bytes = readAll("Small.dbf");
    EXPECT_EQ(bytes.size(), 65u + 5 * 6u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 5) << "record count written";
    EXPECT_EQ(t.AppendRecord({"f"}), 6);
    t.Close();
    ASSERT_EQ(t.Open(), 0);
    EXPECT_EQ(t.RecordCount(), 6u) << "closing writes them";
    EXPECT_EQ(liveValues(t), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
}

TEST_F(JDXTableTest, SlotScanMatchesFirstAndNext) {
    // Live, deleted and damaged records in every position, and a partial record at the end.
    makeSmall({{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}, {"g"}});
    std::string bytes = readAll("Small.dbf");
    const std::size_t header = 65, length = 6;
    const char statuses[] = {'X', '@', '*', 'Y', 'Z', '@', 'Q'};
    for (std::size_t i = 0; i < 7; ++i)
        bytes[header + i * length] = statuses[i];
    bytes += "@ab";
    writeAll(bytes, "Small.dbf");
    for (const bool showDeleted : {false, true}) {
        TJDXTable byStep, bySlots;
        int stepNotified = 0, slotsNotified = 0;
        // Two tables over the same file, one walked with First/Next and one through the slot
        // calls, so that results, error flags and OnError calls can be compared.
        for (auto [t, n] : {std::pair{&byStep, &stepNotified}, {&bySlots, &slotsNotified}}) {
            setup(*t, "Small.dbf");
            t->ShowDeleted = showDeleted;
            t->OnError = [n](TJDXTable&) { ++*n; };
            ASSERT_EQ(t->Open(), 0);
        }
        std::vector<std::uint32_t> expected;
        for (bool ok = byStep.First(); ok; ok = byStep.Next())
            expected.push_back(static_cast<std::uint32_t>(byStep.CurrentRecord() - 1));

        // SlotCount counts whole records only, so the trailing "@ab" is no slot.
        const std::uint32_t count = bySlots.SlotCount();
        ASSERT_EQ(count, 7u) << "the partial record is no slot";
        std::vector<char> records(count * length);
        ASSERT_EQ(bySlots.ReadSlots(0, count, records.data()), count);
        std::string seen;
        std::vector<std::uint32_t> stops;
        for (std::uint32_t s = 0; s < count; ++s) {
            seen += records[s * length];
            // Stops decides from a status byte alone whether First/Next would stop there. With the
            // bytes here, "@" stops in both runs and "*" only with ShowDeleted.
            if (bySlots.Stops(records[s * length]))
                stops.push_back(s);
        }
        // EndScan takes the status bytes seen so far. It must leave the same error flags and
        // OnError calls as the step scan, and no current record.
        bySlots.EndScan(seen);
        EXPECT_EQ(stops, expected) << "deleted shown: " << showDeleted;
        EXPECT_EQ(bySlots.ErrorCode(), byStep.ErrorCode()) << "deleted shown: " << showDeleted;
        EXPECT_EQ(slotsNotified, stepNotified) << "deleted shown: " << showDeleted;
        EXPECT_EQ(bySlots.CurrentRecord(), 0);
        EXPECT_FALSE(bySlots.Field(0)->SetAsString("x")) << "no record is current";
        // A read past the end is cut short: from slot 5 only slots 5 and 6 exist.
        EXPECT_EQ(bySlots.ReadSlots(5, 10, records.data()), 2u);
    }
}

// A header that passes its limits but does not match the file is named, the table
// still opens (its whole records are read) and the scan stops at the header's count.
TEST_F(JDXTableTest, AHeaderThatDoesNotMatchTheFileIsNamed) {
    makeSmall({{"a"}, {"b"}, {"c"}});
    const std::string good = readAll("Small.dbf");
    // Overwrites bytes of the good file at an offset, keeping its length.
    auto with = [&](std::size_t offset, std::string bytes) {
        std::string s = good;
        s.replace(offset, bytes.size(), bytes);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::string damage;
        std::vector<std::string> live;
    } cases[] = {
        {"whole file", good, "", {"a", "b", "c"}},
        {"last record cut short",
         good.substr(0, good.size() - 4),
         "в заголовке 3 записи, в файле 2",
         {"a", "b"}},
        {"a count beyond the file",
         with(0, std::string("\x09\0\0\0", 4)),
         "в заголовке 9 записей, в файле 3",
         {"a", "b", "c"}},
        {"more deleted than records",
         with(4, std::string("\x04\0\0\0", 4)),
         "удалённых записей 4 больше, чем всех записей 3",
         {"a", "b", "c"}},
        {"field lengths that disagree",
         with(16 + 12, std::string("\x04\0", 2)),
         "у поля 1 две разные длины",
         {"a", "b", "c"}},
        {"no header terminator",
         with(64, std::string(1, 'X')),
         "нет признака конца заголовка",
         {"a", "b", "c"}},
        {"zeros past the count", good + std::string(6000, '\0'), "", {"a", "b", "c"}},
        {"an append torn short", good + std::string("@d\0", 3), "", {"a", "b", "c"}},
        {"a whole record past the count",
         good + std::string("@d\0\0\0\0", 6),
         "в заголовке 3 записи, в файле 4",
         {"a", "b", "c", "d"}},
        {"records past the count, then zeros and a torn one",
         with(0, std::string("\x01\0\0\0", 4)) + std::string(12, '\0') + "@e",
         "в заголовке 1 запись, в файле 3",
         {"a", "b", "c"}},
        {"a count beyond the file, zeros at its end",
         with(0, std::string("\x09\0\0\0", 4)) + std::string(18, '\0'),
         "в заголовке 9 записей, в файле 3",
         {"a", "b", "c"}},
    };
    // Open succeeds in every case. Records are counted as the file holds them: whole records, with
    // trailing zero bytes and a torn append not counted, so 6000 zeros after a correct count name
    // nothing.
    for (const auto& c : cases) {
        writeAll(c.bytes, "Check.dbf");
        TJDXTable t;
        setup(t, "Check.dbf");
        ASSERT_EQ(t.Open(), 0) << c.what;
        EXPECT_EQ(t.Damage(), c.damage) << c.what;
        EXPECT_EQ(liveValues(t), c.live) << c.what;
        EXPECT_EQ(t.SlotCount(), t.RecordCount()) << c.what << ": the records there are read";
        // HeaderRecordCount keeps the header's own count, small enough here to equal byte 0.
        EXPECT_EQ(t.HeaderRecordCount(), static_cast<std::uint32_t>(c.bytes[0])) << c.what;
    }
}

// A record count the operator agrees to is written as the records in the file, and
// the next append follows the last of them.
TEST_F(JDXTableTest, AnAgreedCountIsTheRecordsInTheFile) {
    makeSmall({{"a"}, {"b"}, {"c"}});
    std::string bytes = readAll("Small.dbf");
    bytes[0] = 1;
    writeAll(bytes, "Small.dbf");
    TJDXTable t;
    setup(t, "Small.dbf");
    ASSERT_EQ(t.Open(), 0);
    // While writes are held, neither the count nor an append reaches the file.
    t.HoldWrites(true);
    EXPECT_FALSE(t.WriteRecordCount());
    EXPECT_EQ(t.AppendRecord({"d"}), -1);
    EXPECT_EQ(readAll("Small.dbf"), bytes) << "nothing written while held";
    t.HoldWrites(false);
    // The count written is the 3 records found in the file, not the header's 1.
    ASSERT_TRUE(t.WriteRecordCount());
    EXPECT_EQ(readAll("Small.dbf")[0], 3);
    // "d" follows "c", so no record is written over.
    EXPECT_EQ(t.AppendRecord({"d"}), 4) << "no record is written over";
    EXPECT_EQ(liveValues(t), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// A huge count over a large sparse file is checked against what the file holds
// before any record is read: the few records there, no scan of the holes.
TEST_F(JDXTableTest, AHugeCountOverASparseFileReadsOnlyTheRecordsThere) {
    makeSmall({{"a"}, {"b"}, {"c"}});
    std::string bytes = readAll("Small.dbf");
    // The header count becomes 2147483647, and the file is then grown to 4 GiB of zero bytes.
    bytes.replace(0, 4, std::string("\xff\xff\xff\x7f", 4));
    writeAll(bytes, "Small.dbf");
    std::filesystem::resize_file(path("Small.dbf"), 4ull << 30);
    TJDXTable t;
    setup(t, "Small.dbf");
    ASSERT_EQ(t.Open(), 0);
    EXPECT_EQ(t.Damage(), "в заголовке 2147483647 записей, в файле 3");
    // Only the three written records count; the zero-filled rest holds none.
    EXPECT_EQ(t.SlotCount(), 3u);
    EXPECT_EQ(liveValues(t), (std::vector<std::string>{"a", "b", "c"}));
}
