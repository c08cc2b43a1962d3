/*
 * Checks the fixed-size binary scheme record: ToBytes and FromBytes against a record built by
 * hand, size checks that refuse rather than cut, saving and loading files, and the helpers for
 * scheme names, file paths and time limit captions. Text in the record is CP1251, so the tests
 * convert with cp before comparing bytes.
 */
#include "Cp1251.h"
#include "settings/NotifyScheme.h"
#include "texts/LanguageTexts.h"

#include <QTemporaryDir>

#include "WaveBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace zelan;

namespace {

using zelan::testing::le32;

// The record built byte by byte, independently of the writer.
std::string fixture(const std::string& waveCp, std::int32_t attempts, std::int32_t pause,
                    const std::vector<std::string>& groupsCp, const std::string& sortCp,
                    std::uint32_t limit) {
    // Layout used here: a length byte and the wave path from 0, attempts at 512 and pause at 516
    // as four bytes each, 50 group slots of 256 bytes from 520 (a length byte, then the text), the
    // sort field's length byte at 13320 and the time limit at 13576, 13580 bytes in all.
    std::string rec(13580, '\0');
    rec[0] = char(waveCp.size());
    rec.replace(1, waveCp.size(), waveCp);
    rec.replace(512, 4, le32(std::uint32_t(attempts)));
    rec.replace(516, 4, le32(std::uint32_t(pause)));
    for (std::size_t i = 0; i < groupsCp.size(); ++i) {
        // Slot i starts at 520 + 256 × i, e.g. slot 2 at 1032; the last of 50 slots ends at 13319,
        // just before the sort field.
        rec[520 + 256 * i] = char(groupsCp[i].size());
        rec.replace(520 + 256 * i + 1, groupsCp[i].size(), groupsCp[i]);
    }
    rec[13320] = char(sortCp.size());
    rec.replace(13321, sortCp.size(), sortCp);
    rec.replace(13576, 4, le32(limit));
    return rec;
}

std::string cp(const std::string& utf8) {
    return cp1251::fromUtf8(utf8);
}

// Cyrillic text makes the record bytes show the CP1251 encoding, one byte a letter.
TNotifyScheme sample() {
    TNotifyScheme s;
    s.WaveFile = "/opt/zelan/Messages/Wav/Пожар.wav";
    s.Attempts = 7;
    s.Pause = 3;
    s.Groups = {"Отдел 1", "Охрана", "Дежурные"};
    s.SortField = "Абонент";
    s.TimeLimit = 125;
    return s;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

} // namespace

TEST(NotifyScheme, WritesTheRecordByteForByte) {
    const std::string bytes = sample().ToBytes();
    ASSERT_EQ(bytes.size(), 13580u);
    const std::string expected =
        fixture(cp("/opt/zelan/Messages/Wav/Пожар.wav"), 7, 3,
                {cp("Отдел 1"), cp("Охрана"), cp("Дежурные")}, cp("Абонент"), 125);
    EXPECT_EQ(bytes, expected);
    // Entries 4 to 50 have length 0; the second file is written empty.
    for (int i = 3; i < 50; ++i)
        EXPECT_EQ(bytes[520 + 256 * i], '\0') << "group slot " << i;
    EXPECT_EQ(bytes[255], '\0');
}

TEST(NotifyScheme, ReadsAFixtureBack) {
    // FromBytes turns the CP1251 bytes back into UTF-8, so the fields compare with ordinary
    // literals.
    const std::string rec = fixture(cp("C:\\Msg\\Утро.wav"), 5, 0, {cp("А"), cp("Б")}, "", 300);
    TNotifyScheme s = TNotifyScheme::FromBytes(rec);
    EXPECT_EQ(s.WaveFile, "C:\\Msg\\Утро.wav");
    EXPECT_EQ(s.Attempts, 5);
    EXPECT_EQ(s.Pause, 0);
    EXPECT_EQ(s.Groups, (std::vector<std::string>{"А", "Б"}));
    EXPECT_EQ(s.SortField, "");
    EXPECT_EQ(s.TimeLimit, 300);
}

TEST(NotifyScheme, ReaderEdgeCases) {
    struct Case {
        const char* name;
        std::string bytes;
        std::function<void(const TNotifyScheme&)> check;
    };
    // The second group is empty, so the reader stops there and "c" is never read.
    std::string afterGap = fixture("w", 1, 1, {"a", "", "c"}, "", 0);
    std::string highLimit = fixture("w", 1, 1, {}, "", 0x0001002D); // low 16 bits: 45
    std::string longLength = fixture("w", 1, 1, {}, "", 0);
    // 255 would run past the wave field, so the reader takes only the field's 254 bytes and the
    // next field stays empty.
    longLength[0] = char(255); // a length byte larger than the field
    std::string fiftyGroups = fixture("", 0, 0, std::vector<std::string>(50, "g"), "", 0);
    Case cases[] = {
        {"list ends at first empty entry", afterGap,
         [](const TNotifyScheme& s) { EXPECT_EQ(s.Groups.size(), 1u); }},
        {"time limit low 16 bits", highLimit,
         [](const TNotifyScheme& s) { EXPECT_EQ(s.TimeLimit, 45); }},
        {"length byte clamped to the field", longLength,
         [](const TNotifyScheme& s) {
             // encodedLength counts CP1251 bytes, so 254 is the field's capacity whatever the
             // UTF-8 length.
             EXPECT_EQ(cp1251::encodedLength(s.WaveFile), 254u);
             EXPECT_EQ(s.SecondFile, "");
         }},
        {"fifty groups", fiftyGroups,
         [](const TNotifyScheme& s) { EXPECT_EQ(s.Groups.size(), 50u); }},
        {"short file leaves the rest zero", fixture("wave", 9, 2, {"a"}, "s", 60).substr(0, 600),
         [](const TNotifyScheme& s) {
             // Cut at 600 bytes, the record keeps the wave path, attempts and the start of group
             // slot 0; the sort field at 13320 and the limit at 13576 read as zero.
             EXPECT_EQ(s.WaveFile, "wave");
             EXPECT_EQ(s.Attempts, 9);
             EXPECT_EQ(s.Groups, std::vector<std::string>{"a"});
             EXPECT_EQ(s.SortField, "");
             EXPECT_EQ(s.TimeLimit, 0);
         }},
        {"empty file", "", [](const TNotifyScheme& s) { EXPECT_EQ(s, TNotifyScheme{}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(TNotifyScheme::FromBytes(c.bytes));
    }
}

TEST(NotifyScheme, FieldsThatDoNotFitAreRefusedNotCut) {
    struct Case {
        const char* name;
        std::function<void(TNotifyScheme&)> change;
        TSchemeError expected;
    } cases[] = {
        {"wave path of 254", [](TNotifyScheme& s) { s.WaveFile = std::string(254, 'x'); },
         TSchemeError::None},
        {"wave path of 255", [](TNotifyScheme& s) { s.WaveFile = std::string(255, 'x'); },
         TSchemeError::WaveFileTooLong},
        {"Cyrillic counts one byte a letter",
         [](TNotifyScheme& s) {
             s.WaveFile.clear();
             for (int i = 0; i < 254; ++i)
                 s.WaveFile += "ж";
         },
         TSchemeError::None},
        {"second file of 255", [](TNotifyScheme& s) { s.SecondFile = std::string(255, 'x'); },
         TSchemeError::SecondFileTooLong},
        {"sort field of 255", [](TNotifyScheme& s) { s.SortField = std::string(255, 'x'); },
         TSchemeError::SortFieldTooLong},
        {"group of 255", [](TNotifyScheme& s) { s.Groups = {std::string(255, 'g')}; },
         TSchemeError::None},
        {"group of 256", [](TNotifyScheme& s) { s.Groups = {std::string(256, 'g')}; },
         TSchemeError::GroupNameTooLong},
        {"fifty groups", [](TNotifyScheme& s) { s.Groups.assign(50, "g"); }, TSchemeError::None},
        {"fifty-one groups", [](TNotifyScheme& s) { s.Groups.assign(51, "g"); },
         TSchemeError::TooManyGroups},
    };
    // The paired cases pin the limits: wave path, second file and sort field take at most 254
    // bytes, a group 255, and at most 50 groups; 254 letters ж are 508 UTF-8 bytes but only 254 in
    // CP1251.
    for (const auto& c : cases) {
        TNotifyScheme s = sample();
        c.change(s);
        EXPECT_EQ(s.Check(), c.expected) << c.name;
        // ToBytes gives an empty string for a scheme that Check refuses, so no cut-down record can
        // be produced.
        EXPECT_EQ(s.ToBytes().size(), c.expected == TSchemeError::None ? 13580u : 0u) << c.name;
        if (c.expected != TSchemeError::None) {
            EXPECT_FALSE(SchemeErrorText(c.expected, LanguageTexts{}).empty()) << c.name;
        }
    }
}

TEST(NotifyScheme, SaveAndLoadRoundTrip) {
    QTemporaryDir dir;
    // The file is named after the scheme inside the folder, as /s/Утро.sch in the SchemeFilePath
    // test below.
    const std::string path = SchemeFilePath(dir.path().toStdString(), "Утро");
    ASSERT_FALSE(path.empty());
    const TNotifyScheme s = sample();
    ASSERT_EQ(s.Save(path), TSchemeError::None);
    EXPECT_EQ(readFile(path), s.ToBytes());
    auto loaded = TNotifyScheme::Load(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, s);
}

TEST(NotifyScheme, RefusedSaveLeavesTheOldFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.sch").toStdString();
    ASSERT_EQ(sample().Save(path), TSchemeError::None);
    TNotifyScheme big = sample();
    big.Groups.assign(51, "g");
    // The refused save leaves the earlier record in place byte for byte.
    EXPECT_EQ(big.Save(path), TSchemeError::TooManyGroups);
    EXPECT_EQ(readFile(path), sample().ToBytes());
    // A folder that does not exist gives CannotWrite.
    EXPECT_EQ(sample().Save(dir.filePath("no/such/folder/a.sch").toStdString()),
              TSchemeError::CannotWrite);
}

TEST(NotifyScheme, LoadsAReadOnlyFileAndRefusesMissingOnes) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("ro.sch").toStdString();
    ASSERT_EQ(sample().Save(path), TSchemeError::None);
    // The file keeps only owner read, so Load needs read permission alone.
    QFile::setPermissions(QString::fromStdString(path), QFileDevice::ReadOwner);
    auto loaded = TNotifyScheme::Load(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Attempts, 7);
    EXPECT_FALSE(TNotifyScheme::Load(dir.filePath("none.sch").toStdString()));
}

TEST(SchemeNameOf, DropsFolderAndExtension) {
    EXPECT_EQ(SchemeNameOf("/x/y/Утро.sch"), "Утро");
    EXPECT_EQ(SchemeNameOf("Утро"), "Утро");
    // Both .sch endings go, leaving "a".
    EXPECT_EQ(SchemeNameOf("/x/a.sch.sch"), "a");
    EXPECT_EQ(SchemeNameOf("/x/Ночь и день.sch"), "Ночь и день");
}

TEST(SchemeFilePath, RefusesNamesLeavingTheFolder) {
    EXPECT_EQ(SchemeFilePath("/s", "Утро"), "/s/Утро.sch");
    // An empty name, "..", or any slash or backslash would name no file inside the folder, so each
    // gives "".
    for (const char* bad : {"", "../x", "a/b", "a\\b", ".."})
        EXPECT_EQ(SchemeFilePath("/s", bad), "") << bad;
}

TEST(TimeLimitCaption, Table) {
    const LanguageTexts t;
    struct Case {
        int minutes;
        const char* text;
    } cases[] = {
        {0, "Не ограничено"}, {5, "5 мин."},         {45, "45 мин."},       {59, "59 мин."},
        {60, "1 ч.  0 мин."}, {125, "2 ч.  5 мин."}, {300, "5 ч.  0 мин."},
    };
    // Under 60 minutes only minutes show; from 60 on, hours and minutes with two spaces between,
    // e.g. 125 gives 2 h 5 min; 0 means no limit.
    for (const auto& c : cases)
        EXPECT_EQ(TimeLimitCaption(c.minutes, t), c.text) << c.minutes;
}
