/*
 * Exercises the settings layer: the ordered setting identifiers and their key names, the built-in
 * defaults, text-to-value conversions, and TSettings reading and writing an INI file whose values
 * live in the ID_SETTINGS section, with indexed keys formed from the base name plus an underscore
 * and the index. The SettingsTest fixture gives each test a fresh temporary folder holding
 * ZELAN.ini, written and read as raw bytes so tests can supply and check the exact on-disk text.
 * Further tests cover saving and loading a Qt object's properties as a section named after a
 * setting, building notify options from settings, and the snapshot, commit and revert cycle of
 * TrackSettings over a list of handlers.
 */
#include "run/NotifyOptions.h"
#include "settings/FontProperties.h"
#include "settings/Settings.h"

#include <QLocale>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace zelan;

namespace {

// Fixture whose QTemporaryDir is created per test and removed with it, so a file written by one
// test never reaches another.
class SettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The INI path inside the temporary folder; the file need not exist until a test writes it,
    // and several tests rely on it being absent at first.
    std::string path() const { return dir.filePath("ZELAN.ini").toStdString(); }
    void writeIni(const std::string& text) {
        // Binary mode keeps the text byte for byte, so a test can feed bare \n line ends or
        // code-page bytes without the platform translating them.
        std::ofstream f(path(), std::ios::binary);
        f << text;
    }
    std::string readIni() const {
        // Read back in binary mode so the exact bytes TSettings wrote, \r\n line ends and
        // code-page bytes included, can be searched or compared whole.
        std::ifstream f(path(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

} // namespace

// With SID_LINE_TYPE at 42, kSettingsCount equal to SID_LINE_TYPE + 1 gives 43. The spot checks
// pin both numbers and names, because the names become the keys in stored files and a reordered
// enumeration would read the wrong keys.
TEST(SettingName, HasFortyThreeMembersInOrder) {
    EXPECT_EQ(kSettingsCount, SID_LINE_TYPE + 1);
    EXPECT_EQ(SettingName(SID_USER_PANEL_SPLIT), "SID_USER_PANEL_SPLIT");
    EXPECT_EQ(SettingName(SID_LINE_ENABLED), "SID_LINE_ENABLED");
    EXPECT_EQ(SID_LINE_ENABLED, 17);
    EXPECT_EQ(SettingName(SID_ARU_LEVEL_VALUE), "SID_ARU_LEVEL_VALUE");
    EXPECT_EQ(SID_ARU_LEVEL_VALUE, 30);
    EXPECT_EQ(SettingName(SID_LINE_TYPE), "SID_LINE_TYPE");
    EXPECT_EQ(SID_LINE_TYPE, 42);
}

// A number outside the named range has no name, so SettingName falls back to its decimal text, the
// minus sign included.
TEST(SettingName, OutOfRangeGivesDecimal) {
    EXPECT_EQ(SettingName(43), "43");
    EXPECT_EQ(SettingName(-1), "-1");
}

// SID_DIAL_MODE with index 3 gives SID_DIAL_MODE_3: the base name, an underscore, then the index
// in decimal.
TEST(SettingName, IndexedKeys) {
    EXPECT_EQ(IndexedSettingName(SID_DIAL_MODE, 3), "SID_DIAL_MODE_3");
    EXPECT_EQ(IndexedSettingName(SID_ARU_LEVEL_VALUE, 1), "SID_ARU_LEVEL_VALUE_1");
}

// Defaults can differ per index, as the background rows 1 to 4 show, and text defaults come back
// as QString values.
TEST(DefaultValue, DocumentedDefaults) {
    struct Case {
        TSettingsID id;
        int index;
        QVariant expected;
    };
    const Case cases[] = {
        {SID_MAIN_MAX_CALLS_COUNT, 0, 5},
        {SID_REPORT_AUTOSHOW, 0, false},
        {SID_REPORT_AUTOSAVE, 0, true},
        {SID_USER_DROP_LINES, 0, true},
        {SID_DIAL_MODE, 7, 1},
        {SID_LINE_PREFIX2, 0, -1},
        {SID_LINE_ENABLED, 31, 1},
        {SID_SIGNAL_KPW_WAIT, 0, 30},
        {SID_SIGNAL_MESSAGES_COUNT, 0, 3},
        {SID_COLORS_BACKGROUND, 1, 65535},    // yellow
        {SID_COLORS_BACKGROUND, 2, 65280},    // lime
        {SID_COLORS_BACKGROUND, 3, 255},      // red
        {SID_COLORS_BACKGROUND, 4, 16777215}, // white
        {SID_COLORS_FOREGROUND, 3, 65535},    // yellow
        {SID_COLORS_FONT_STYLE, 2, 1},
        {SID_ARU_LEVEL_VALUE, 1, 3},
        {SID_FIELDS_NAMES, 0, QString("Абонент")},
        {SID_FIELDS_NAMES, 5, QString("Тип подтверждения")},
        {SID_DEFAULT_CONFIRM_METHOD, 0, 0},
    };
    // The streamed name and index say which row failed, since a loop of EXPECTs otherwise reports
    // only the values.
    for (const Case& c : cases)
        EXPECT_EQ(DefaultValue(c.id, c.index), c.expected)
            << SettingName(c.id) << " index " << c.index;
    // A setting with no documented default gives an invalid QVariant rather than 0 or empty:
    // SID_USER_PANEL_SPLIT has none, and neither does background index 5.
    EXPECT_FALSE(DefaultValue(SID_USER_PANEL_SPLIT).isValid());
    EXPECT_FALSE(DefaultValue(SID_COLORS_BACKGROUND, 5).isValid());
}

// Bold sits in the low byte and italic in the second: bold plus italic is 1 + 256 = 257, and 256
// alone reads as italic but not bold.
TEST(FontStyle, BoldLowByteItalicSecondByte) {
    EXPECT_EQ(FontStyleToInt(true, false), 1);
    EXPECT_EQ(FontStyleToInt(true, true), 257);
    EXPECT_TRUE(FontStyleBold(1));
    EXPECT_FALSE(FontStyleItalic(1));
    EXPECT_TRUE(FontStyleItalic(256));
    EXPECT_FALSE(FontStyleBold(256));
}

// TextToInt trims blanks and takes decimal, $ hex and 0x hex, so $1F gives 31. Fractions, words,
// empty text and 99999999999, which is beyond int, give nullopt. TextToBool takes 0, 1, -1, True
// and false but not yes. TextToDouble accepts a point or a comma as the decimal separator.
TEST(TextConversions, Table) {
    EXPECT_EQ(TextToInt("42"), 42);
    EXPECT_EQ(TextToInt(" -7 "), -7);
    EXPECT_EQ(TextToInt("$1F"), 31);
    EXPECT_EQ(TextToInt("0x10"), 16);
    EXPECT_EQ(TextToInt("abc"), std::nullopt);
    EXPECT_EQ(TextToInt("3.5"), std::nullopt);
    EXPECT_EQ(TextToInt("99999999999"), std::nullopt);
    EXPECT_EQ(TextToInt(""), std::nullopt);
    EXPECT_EQ(TextToBool("1"), true);
    EXPECT_EQ(TextToBool("0"), false);
    EXPECT_EQ(TextToBool("True"), true);
    EXPECT_EQ(TextToBool("false"), false);
    EXPECT_EQ(TextToBool("-1"), true);
    EXPECT_EQ(TextToBool("yes"), std::nullopt);
    EXPECT_EQ(TextToDouble("2.5"), 2.5);
    EXPECT_EQ(TextToDouble("2,5"), 2.5);
    EXPECT_EQ(TextToDouble("x"), std::nullopt);
}

// Only the ID_SETTINGS section counts: the 9 under [OTHER] never reaches SID_MAIN_MAX_CALLS_COUNT,
// so every read returns the caller's default.
TEST_F(SettingsTest, MissingSectionYieldsEveryDefault) {
    writeIni("[OTHER]\nSID_MAIN_MAX_CALLS_COUNT=9\n");
    TSettings s(path());
    EXPECT_EQ(s.ReadValue(SID_MAIN_MAX_CALLS_COUNT, 5), 5);
    for (int line = 0; line < 4; ++line)
        EXPECT_EQ(s.ReadIndexedValue(SID_LINE_ENABLED, line, 1), 1) << "line " << line;
    EXPECT_EQ(s.ReadValue(SID_IMPORT_DIR, ""), "");
}

// A missing file is not an error; construction succeeds and every read falls back to its default.
TEST_F(SettingsTest, MissingFileYieldsDefaults) {
    TSettings s(dir.filePath("absent.ini").toStdString());
    EXPECT_EQ(s.ReadValue(SID_MAIN_MAX_CALLS_COUNT, 5), 5);
    EXPECT_TRUE(s.ReadValue(SID_REPORT_AUTOSAVE, true));
}

// Stored text that converts to the default's type wins; text that does not convert, or is empty,
// gives the default.
TEST_F(SettingsTest, StoredValuesAndBadValuesTakeDefault) {
    writeIni("[ID_SETTINGS]\n"
             "SID_MAIN_MAX_CALLS_COUNT=7\n"
             "SID_IMPORT_DIR=\n"
             "SID_REPORT_AUTOSHOW=1\n"
             "SID_REPORT_AUTOSAVE=0\n"
             "SID_LOG_SYSTEM=maybe\n"
             "SID_DIAL_MODE_3=2\n"
             "SID_DIAL_MODE_4=tone\n"
             "SID_SIGNAL_KPW_WAIT_0=12.5\n"
             "SID_ARU_LEVEL_VALUE_1=6\n"
             "SID_CONFIRM_METHOD_NUMBER_0=^8\n");
    TSettings s(path());
    struct IntCase {
        const char* what;
        int got, expected;
    };
    // The default passed to each read decides the target type, so 12.5 read as an int fails and
    // gives 30, and SID_DIAL_MODE_4=tone gives 1. SID_ARU_LEVEL_VALUE_2 is not in the file at all.
    const IntCase ints[] = {
        {"stored integer", s.ReadValue(SID_MAIN_MAX_CALLS_COUNT, 5), 7},
        {"indexed integer", s.ReadIndexedValue(SID_DIAL_MODE, 3, 1), 2},
        {"unconvertible indexed", s.ReadIndexedValue(SID_DIAL_MODE, 4, 1), 1},
        {"fraction for integer", s.ReadIndexedValue(SID_SIGNAL_KPW_WAIT, 0, 30), 30},
        {"gain by line number", s.ReadIndexedValue(SID_ARU_LEVEL_VALUE, 1, 3), 6},
        {"missing indexed", s.ReadIndexedValue(SID_ARU_LEVEL_VALUE, 2, 3), 3},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_TRUE(s.ReadValue(SID_REPORT_AUTOSHOW, false));
    EXPECT_FALSE(s.ReadValue(SID_REPORT_AUTOSAVE, true));
    // maybe is not a Boolean, so whichever default is passed comes back, as the next line shows
    // with true.
    EXPECT_FALSE(s.ReadValue(SID_LOG_SYSTEM, false)) << "unconvertible Boolean";
    EXPECT_TRUE(s.ReadValue(SID_LOG_SYSTEM, true)) << "unconvertible Boolean";
    // SID_IMPORT_DIR= stores empty text, which counts as missing and yields /home.
    EXPECT_EQ(s.ReadValue(SID_IMPORT_DIR, "/home"), "/home") << "empty value";
    // A string default takes the stored text verbatim, characters such as ^ included.
    EXPECT_EQ(s.ReadIndexedValue(SID_CONFIRM_METHOD_NUMBER, 0, ""), "^8");
    // The variant form converts to the default's type.
    QVariant v = s.ReadValue(SID_MAIN_MAX_CALLS_COUNT, QVariant(QString("x")));
    EXPECT_EQ(v, QVariant(QString("7")));
}

// The programs speak Russian (decimal comma, digit groups); the settings file does not.
TEST(TextConversions, TheRussianLocaleChangesNoStoredText) {
    // Each value pairs with the exact text expected on disk. Under the Russian locale a
    // locale-aware formatter would write 1,5 or group the digits of 1234567, so these cases fail
    // if conversion uses the default locale.
    const std::pair<QVariant, const char*> cases[] = {
        {1.5, "1.5"}, {0.1, "0.1"},    {1234567, "1234567"},         {-7, "-7"},
        {true, "1"},  {1e21, "1e+21"}, {QString("Поле 7"), "Поле 7"}};
    // QLocale::setDefault changes the whole process, so it is reset to C below. A failing EXPECT
    // does not return early, so the reset still runs.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(VariantToText(value), text) << text;
        // TextToVariant takes the original value as its type template, so each text must come back
        // as an equal value of the same type.
        EXPECT_EQ(TextToVariant(text, value), value) << text;
    }
    QLocale::setDefault(QLocale::c());
}

// Writes create the file and the ID_SETTINGS section: Booleans as 1 and 0, colours as integers,
// indexed keys with their suffix, text in the code page.
TEST_F(SettingsTest, WriteTextForms) {
    TSettings s(path());
    ASSERT_TRUE(s.WriteValue(SID_REPORT_AUTOSHOW, true));
    ASSERT_TRUE(s.WriteValue(SID_REPORT_AUTOSAVE, false));
    ASSERT_TRUE(s.WriteIndexedValue(SID_COLORS_BACKGROUND, 1, kColorYellow));
    // ColorToInt(255, 0, 0) is stored as 255, so red lies in the low byte, the same 255 the
    // default table gives for red.
    ASSERT_TRUE(s.WriteIndexedValue(SID_COLORS_BACKGROUND, 3, ColorToInt(255, 0, 0)));
    ASSERT_TRUE(s.WriteIndexedValue(SID_FIELDS_NAMES, 6, QString("Поле 7")));
    ASSERT_TRUE(s.WriteIndexedValue(SID_DIAL_MODE, 3, 0));
    const std::string ini = readIni();
    EXPECT_NE(ini.find("[ID_SETTINGS]"), std::string::npos);
    EXPECT_NE(ini.find("SID_REPORT_AUTOSHOW=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("SID_REPORT_AUTOSAVE=0"), std::string::npos) << ini;
    EXPECT_NE(ini.find("SID_COLORS_BACKGROUND_1=65535"), std::string::npos) << ini;
    EXPECT_NE(ini.find("SID_COLORS_BACKGROUND_3=255"), std::string::npos) << ini;
    EXPECT_NE(ini.find("SID_DIAL_MODE_3=0"), std::string::npos) << ini;
    // CP1251 on disk: "Поле" is four bytes.
    EXPECT_NE(ini.find("SID_FIELDS_NAMES_6=\xCF\xEE\xEB\xE5 7"), std::string::npos) << ini;

    // A second TSettings on the same path shows the values reached the file and that the code-page
    // text decodes back to the original letters.
    TSettings again(path());
    EXPECT_EQ(again.ReadIndexedValue(SID_FIELDS_NAMES, 6, ""), "Поле 7");
    EXPECT_TRUE(again.ReadValue(SID_REPORT_AUTOSHOW, false));
    EXPECT_EQ(again.ReadIndexedValue(SID_DIAL_MODE, 3, 1), 0);
}

// Because empty stored text counts as missing, writing an empty string succeeds, yet reading it
// returns the default.
TEST_F(SettingsTest, EmptyTextCannotBeReadBack) {
    TSettings s(path());
    ASSERT_TRUE(s.WriteValue(SID_IMPORT_DIR, QString()));
    EXPECT_EQ(s.ReadValue(SID_IMPORT_DIR, "dflt"), "dflt");
}

TEST_F(SettingsTest, HostileTextsCannotAddLinesToTheFile) {
    TSettings s(path());
    ASSERT_TRUE(s.WriteValue(SID_IMPORT_DIR, QString("/home/op/import")));
    // A folder name or a typed title with line breaks would add a section the
    // next start believes; it is refused and the stored value stays.
    const QString hostile[] = {"x\n[DEVELOPER]\nAutoLogin=admin", "x\r\n[DEVELOPER]",
                               "x\rAutoLogin=admin"};
    // Every value holding CR, LF or CRLF is refused by both the plain and the indexed write, which
    // return false and leave the file unchanged.
    for (const auto& v : hostile) {
        EXPECT_FALSE(s.WriteValue(SID_IMPORT_DIR, v)) << v.toStdString();
        EXPECT_FALSE(s.WriteIndexedValue(SID_FIELDS_NAMES, 2, v)) << v.toStdString();
    }
    // A fresh reader sees the earlier folder name untouched, the indexed key never written, and no
    // DEVELOPER text anywhere in the file.
    TSettings again(path());
    EXPECT_EQ(again.ReadValue(SID_IMPORT_DIR, ""), "/home/op/import");
    EXPECT_EQ(again.ReadIndexedValue(SID_FIELDS_NAMES, 2, "dflt"), "dflt");
    EXPECT_EQ(readIni().find("DEVELOPER"), std::string::npos) << readIni();

    // Brackets, "=", ";" and quotes inside a value are kept as written.
    const QString kept = "/tmp/[DEVELOPER]=a;b \"Имя\"";
    // Only line breaks are refused; brackets, =, ; and quotes are written and read back unchanged,
    // Cyrillic included.
    ASSERT_TRUE(s.WriteValue(SID_IMPORT_DIR, kept));
    EXPECT_EQ(TSettings(path()).ReadValue(SID_IMPORT_DIR, ""), kept.toStdString());
}

// Present settings override the options, SID_LOG_SYSTEM=x fails to convert and leaves LogSystem
// false, and the rest keep their defaults: autosave and both confirmation flags true, retry
// interval 0.
TEST_F(SettingsTest, NotifyOptionsFromSettings) {
    writeIni("[ID_SETTINGS]\nSID_MAIN_MAX_CALLS_COUNT=2\nSID_USER_DROP_LINES=0\n"
             "SID_REPORT_AUTOSHOW=1\nSID_LOG_SYSTEM=x\n");
    TNotifyOptions o = ReadNotifyOptions(TSettings(path()));
    EXPECT_EQ(o.MaxAttempts, 2);
    EXPECT_FALSE(o.UserDropLines);
    EXPECT_TRUE(o.ReportAutoShow);
    EXPECT_FALSE(o.LogSystem);
    EXPECT_TRUE(o.ReportAutoSave);
    EXPECT_TRUE(o.NotConfirmEditAbonList);
    EXPECT_TRUE(o.AbonentConfirmation);
    EXPECT_EQ(o.RetryInterval, 0);

    // With no file every option takes its default, such as 5 attempts and dropping lines on.
    TNotifyOptions d = ReadNotifyOptions(TSettings(dir.filePath("none.ini").toStdString()));
    EXPECT_EQ(d.MaxAttempts, 5);
    EXPECT_TRUE(d.UserDropLines);
    EXPECT_FALSE(d.ReportAutoShow);
}

// A QObject whose properties cover the kinds an object section must handle: plain members of text,
// int and bool, an enumeration written by name, and flags reached through a getter and setter.
class FontLike : public QObject {
    Q_OBJECT
public:
    enum TPitch { fpDefault, fpFixed, fpVariable };
    // Registering the enumeration lets it be saved as its member name, fpFixed rather than 1, and
    // lets an unknown name fail to convert.
    Q_ENUM(TPitch)
    enum TStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4 };
    // Registering the flags lets a member list such as [fsUnderline] be read back into TStyles.
    Q_DECLARE_FLAGS(TStyles, TStyle)
    Q_FLAG(TStyles)

private:
    // MEMBER binds each property straight to a public field below, so the tests set and check the
    // fields directly.
    Q_PROPERTY(QString Name MEMBER name)
    Q_PROPERTY(int Size MEMBER size)
    Q_PROPERTY(int Color MEMBER color)
    Q_PROPERTY(bool Strike MEMBER strike)
    Q_PROPERTY(TPitch Pitch MEMBER pitch)
    Q_PROPERTY(TStyles Style READ getStyle WRITE setStyle)

public:
    QString name = "Arial";
    int size = 8;
    int color = 0;
    bool strike = false;
    TPitch pitch = fpDefault;
    // No initialiser: a default-constructed TStyles is empty.
    TStyles style;
    TStyles getStyle() const { return style; }
    void setStyle(TStyles s) { style = s; }
};
// Gives TStyles the | operator used on FontLike::TStyle values in the tests.
Q_DECLARE_OPERATORS_FOR_FLAGS(FontLike::TStyles)

TEST_F(SettingsTest, ObjectSectionRoundTrip) {
    // Saving writes a section named after the setting with one Key=Value line per property,
    // leaving out QObject's own objectName; loading into a fresh object must restore every field.
    TSettings s(path());
    FontLike f;
    f.name = "Times New Roman";
    f.size = 12;
    f.color = kColorRed;
    f.strike = true;
    f.pitch = FontLike::fpFixed;
    f.style = FontLike::fsBold | FontLike::fsItalic;
    ASSERT_TRUE(s.SaveSettingsObject(SID_MAIN_LISTVIEW_FONT, f));
    const std::string ini = readIni();
    EXPECT_NE(ini.find("[SID_MAIN_LISTVIEW_FONT]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Name=Times New Roman"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Pitch=fpFixed"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("objectName"), std::string::npos) << ini;

    FontLike g;
    ASSERT_TRUE(s.LoadSettingsObject(SID_MAIN_LISTVIEW_FONT, g));
    EXPECT_EQ(g.name, "Times New Roman");
    EXPECT_EQ(g.size, 12);
    EXPECT_EQ(g.color, kColorRed);
    EXPECT_TRUE(g.strike);
    EXPECT_EQ(g.pitch, FontLike::fpFixed);
    EXPECT_EQ(g.style, FontLike::fsBold | FontLike::fsItalic);
}

// The section name ends in 3 with no underscore, so LoadSettingsObject finds nothing, returns
// false and leaves Arial in place, while LoadObject with true and 3 reads it. Each line applies on
// its own: Size=big and the unknown pitch name are skipped, Unknown matches no property, and the
// style list still applies.
TEST_F(SettingsTest, ObjectSectionBadLinesSkippedMissingChangesNothing) {
    writeIni("[SID_MAIN_LISTVIEW_FONT3]\nName=Courier\nSize=big\nPitch=fpNone\n"
             "Style=[fsUnderline]\nUnknown=1\n");
    TSettings s(path());
    FontLike f;
    EXPECT_FALSE(s.LoadSettingsObject(SID_MAIN_LISTVIEW_FONT, f));
    EXPECT_EQ(f.name, "Arial");
    ASSERT_TRUE(s.LoadObject(SID_MAIN_LISTVIEW_FONT, true, 3, f));
    EXPECT_EQ(f.name, "Courier");
    EXPECT_EQ(f.size, 8) << "unconvertible line skipped";
    EXPECT_EQ(f.pitch, FontLike::fpDefault) << "unknown enumeration member skipped";
    EXPECT_EQ(f.style, FontLike::fsUnderline);
}

// TFontProperties writes its keys in name order with \r\n line ends, adds Height=-13 for size 10
// though no height was set, and writes the style as a comma list.
TEST_F(SettingsTest, ListFontTextForm) {
    TSettings s(path());
    TFontProperties f;
    f.setName("Arial");
    f.setSize(10);
    f.setColor(kColorRed);
    f.setCharset(204);
    f.setStyle(TFontProperties::fsBold | TFontProperties::fsItalic);
    ASSERT_TRUE(s.SaveSettingsObject(SID_MAIN_LISTVIEW_FONT, f));
    EXPECT_EQ(readIni(), "[SID_MAIN_LISTVIEW_FONT]\r\n"
                         "Charset=204\r\n"
                         "Color=255\r\n"
                         "Height=-13\r\n"
                         "Name=Arial\r\n"
                         "Pitch=fpDefault\r\n"
                         "Size=10\r\n"
                         "Style=fsBold,fsItalic\r\n");
    TFontProperties g;
    ASSERT_TRUE(s.LoadSettingsObject(SID_MAIN_LISTVIEW_FONT, g));
    EXPECT_EQ(g.name(), "Arial");
    EXPECT_EQ(g.size(), 10);
    EXPECT_EQ(g.height(), -13);
    EXPECT_EQ(g.color(), kColorRed);
    EXPECT_EQ(g.charset(), 204);
    EXPECT_EQ(g.style(), TFontProperties::fsBold | TFontProperties::fsItalic);

    // Loading sets only the keys present: Style=[] clears the underline set beforehand, Height=-16
    // alone gives size 12, and with no Name key h keeps its MS Sans Serif.
    writeIni("[SID_MAIN_LISTVIEW_FONT]\nStyle=[]\nPitch=fpFixed\nHeight=-16\n");
    TFontProperties h;
    h.setStyle(TFontProperties::fsUnderline);
    ASSERT_TRUE(TSettings(path()).LoadSettingsObject(SID_MAIN_LISTVIEW_FONT, h));
    EXPECT_EQ(h.style(), TFontProperties::TFontStyles());
    EXPECT_EQ(h.pitch(), TFontProperties::fpFixed);
    EXPECT_EQ(h.size(), 12);
    EXPECT_EQ(h.name(), "MS Sans Serif");
}

// The handler records each request as a number, 0 to 3 in the order of the switch, and keeps the
// shown and stored values in locals. Snapshot asks for the shown value and then loads it; commit
// asks again and applies only a changed value; revert cancels; commit and revert both clear the
// snapshot.
TEST(TrackSettings, SnapshotCommitRevert) {
    QVariant shown = 1, stored = 1;
    std::vector<int> requests;
    std::vector<TTrackedSetting> list(1);
    list[0].handler = [&](TTrackRequest r, QVariant& v) {
        requests.push_back(r);
        switch (r) {
        case TR_GET_SHOWN:
            v = shown;
            break;
        case TR_LOAD_SHOWN:
            shown = stored;
            v = shown;
            break;
        case TR_APPLY:
            stored = v;
            break;
        case TR_CANCELLED:
            break;
        }
    };
    TrackSettings(TM_SNAPSHOT, list);
    EXPECT_EQ(requests, (std::vector<int>{0, 1}));
    ASSERT_TRUE(list[0].snapshot);

    // Unchanged: nothing applied.
    requests.clear();
    TrackSettings(TM_COMMIT, list);
    // The shown value still equals the snapshot, so commit asks for it and stops without applying.
    EXPECT_EQ(requests, (std::vector<int>{0}));
    EXPECT_FALSE(list[0].snapshot);

    // Changed: applied once.
    TrackSettings(TM_SNAPSHOT, list);
    shown = 4;
    requests.clear();
    TrackSettings(TM_COMMIT, list);
    // Shown moved from 1 to 4, so commit applies once and the handler stores 4.
    EXPECT_EQ(requests, (std::vector<int>{0, 2}));
    EXPECT_EQ(stored, QVariant(4));

    // Commit without a snapshot applies nothing.
    shown = 9;
    requests.clear();
    // The earlier commit cleared the snapshot, so the changed 9 has nothing to compare with and is
    // not applied.
    TrackSettings(TM_COMMIT, list);
    EXPECT_EQ(requests, (std::vector<int>{0}));

    TrackSettings(TM_SNAPSHOT, list);
    requests.clear();
    TrackSettings(TM_REVERT, list);
    // Revert asks for the shown value and then sends TR_CANCELLED; nothing is applied.
    EXPECT_EQ(requests, (std::vector<int>{0, 3}));
    EXPECT_FALSE(list[0].snapshot);

    requests.clear();
    // 7 matches no mode, so no handler is called.
    TrackSettings(7, list);
    EXPECT_TRUE(requests.empty());
}

// The first handler throws on every request, so TrackSettings must catch per entry. The second
// still snapshots 2, then after the swap reports 5 and is applied exactly once.
TEST(TrackSettings, ThrowingHandlerDoesNotStopOthers) {
    int applied = 0;
    std::vector<TTrackedSetting> list(2);
    list[0].handler = [](TTrackRequest, QVariant&) { throw std::runtime_error("bad control"); };
    list[1].handler = [&](TTrackRequest r, QVariant& v) {
        if (r == TR_GET_SHOWN)
            v = applied == 0 ? 2 : 3;
        if (r == TR_APPLY)
            ++applied;
    };
    TrackSettings(TM_SNAPSHOT, list);
    list[1].handler = [&](TTrackRequest r, QVariant& v) {
        if (r == TR_GET_SHOWN)
            v = 5;
        if (r == TR_APPLY)
            ++applied;
    };
    TrackSettings(TM_COMMIT, list);
    EXPECT_EQ(applied, 1);
}

#include "Settings_test.moc"
