/*
 * Tests LanguageTexts, a table of interface texts grouped by section and key: its counts, its
 * built-in values, lookup by name, loading from a language file and the captions composed from
 * those texts. The fixture makes a fresh temporary folder for each test and writes files into it
 * converted from UTF-8 to CP1251, because that is how the files are stored on disk. Other tests
 * cover how the [Language] File entry of the program's ini file is turned into a path, and which
 * entries give no path at all.
 */
#include "texts/LanguageTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "Cp1251.h"

using namespace zelan;

namespace {

// Gives each TEST_F its own empty folder, created in SetUp and deleted in TearDown, so files
// written by one test never reach another.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array
        // and not a string literal; a null result fails SetUp before any file is written.
        char tmpl[] = "/tmp/zelan_lang_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // remove_all deletes the folder with every file and subfolder that write() made, including
    // nested ones such as lang/.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Files are CP1251 on disk.
    void write(const std::string& rel, const std::string& utf8) {
        // A relative name may contain folders, as in "lang/ru2.lng"; create_directories makes them
        // before the file is opened.
        const std::filesystem::path p = std::filesystem::path(dir_) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << cp1251::fromUtf8(utf8);
    }
    std::string dir_;
};

} // namespace

TEST(LanguageTexts, CountsAndSections) {
    // Both totals are fixed numbers, so adding or removing a text or a section in LanguageTexts
    // must be matched here and in the loop below.
    EXPECT_EQ(LanguageTexts::count(), 401u);
    EXPECT_EQ(LanguageTexts::sectionCount(), 27u);
    LanguageTexts t;
    std::size_t n = 0;
    std::set<std::pair<std::string, std::string>> pairs;
    std::set<std::string> sections;
    t.visit([&](const char* s, const char* k, const std::string& v) {
        ++n;
        pairs.emplace(s, k);
        sections.insert(s);
        EXPECT_FALSE(v.empty()) << s << "/" << k << " has no built-in text";
    });
    EXPECT_EQ(n, 401u);
    // A set of pairs smaller than 401 would mean some (section, key) is visited twice. The same
    // key name can still appear in two sections, as textAlarmSchemes does in Zelan and
    // fAdvancedParam.
    EXPECT_EQ(pairs.size(), 401u) << "every (section, key) is read once";
    EXPECT_EQ(sections.size(), 27u);
}

// Spot checks of the values a default-constructed LanguageTexts holds, before any file is loaded.
TEST(LanguageTexts, BuiltInValues) {
    const LanguageTexts t;
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Zelan", "textBegin", "Начать"},
        {"Zelan", "textAlarm", "Оповещение"},
        {"Zelan", "textAccessDenied", "В доступе отказано"},
        {"Zelan", "textAllAbonents", "\a Все абоненты \a"},
        {"Zelan", "textAlarmClosing", "Закрытие оповещения"},
        {"Zelan", "textCallCut", "Вызов прерван"},
        {"Zelan", "textNotCalled", "Не вызывался"},
        {"Zelan", "textNoWorkingLineFor", "Нет рабочей линии для абонентов"},
        {"Zelan", "textNoAbonentsToAlarm", "Нет абонентов для оповещения"},
        {"Zelan", "textAlarmSchemes", "схем оповещения"},
        {"fAdvancedParam", "textAlarmSchemes", "Схемы оповещения"},
        {"fAdvancedParam", "textDefaultConfirm", "Подтверждение по умолчаию"},
        {"RPDialog", "textYesToAll", "Да для всех"},
        {"Main", "textAdvancedParam", "Дополнительные параметры"},
        {"HardwareInfo", "textSogl", "Согласователь "},
        {"LogViewer", "textEventLog", "Журнал событий"},
        {"DllUnitStates", "textInit", "Иниц."},
        {"LineState", "textBusySignalAnalis", "Анализ сигнала \"Занято\""},
    };
    for (const auto& c : cases) {
        const std::string* v = t.find(c.section, c.key);
        ASSERT_NE(v, nullptr) << c.section << "/" << c.key;
        EXPECT_EQ(*v, c.value) << c.section << "/" << c.key;
    }
    // find returns null both for an unknown key in a known section and for an unknown section.
    EXPECT_EQ(t.find("Zelan", "textNoSuchKey"), nullptr);
    EXPECT_EQ(t.find("Nowhere", "textBegin"), nullptr);
    // Lookup ignores the case of both section and key, and it returns the address of the member
    // itself rather than a copy.
    EXPECT_EQ(t.find("zelan", "TEXTBEGIN"), &t.zelan.textBegin) << "names without case";
}

// The file sets only a few keys, spread over four sections. Every other text must keep its value,
// and the same key in two sections must stay two separate texts.
TEST_F(LanguageTest, FileOverridesSomeKeysInSeveralSections) {
    write("en.lng", "[Zelan]\n"
                    "textBegin=Start\n"
                    "textAlarmSchemes=schemes folder\n"
                    "textAllAbonents=All\n"
                    "textNoAbonentsToAlarm=Nobody to notify\n"
                    "[fAdvancedParam]\n"
                    "textAlarmSchemes=Schemes\n"
                    "[RPDialog]\n"
                    "textYes=Yes\n"
                    "[LogViewer]\n"
                    "textOpen=Открыть файл\n");
    LanguageTexts t;
    ASSERT_TRUE(t.loadFile(dir_ + "/en.lng"));
    EXPECT_EQ(t.zelan.textBegin, "Start");
    EXPECT_EQ(t.zelan.textAlarmSchemes, "schemes folder");
    EXPECT_EQ(t.advancedParam.textAlarmSchemes, "Schemes") << "one key, two sections, two texts";
    EXPECT_EQ(t.rpDialog.textYes, "Yes");
    EXPECT_EQ(t.logViewer.textOpen, "Открыть файл");
    // Loading wraps this key's value as "\a " + value + " \a": "All" has 3 characters, plus two
    // bell characters and two spaces, which gives 7.
    EXPECT_EQ(t.zelan.textAllAbonents, "\a All \a");
    EXPECT_EQ(t.zelan.textAllAbonents.size(), 7u);
    EXPECT_EQ(t.zelan.textNoAbonentsToAlarm, "Nobody to notify");
    // The file does not set textAlarmClosing, even though it sets other texts that mention alarms,
    // so the built-in text stays.
    EXPECT_EQ(t.zelan.textAlarmClosing, "Закрытие оповещения")
        << "the event log text keeps its own";
    // Untouched keys take the default of their read.
    EXPECT_EQ(t.rpDialog.textNo, "Нет");
    EXPECT_EQ(t.zelan.textAlarm, "Оповещение");
}

// A file with only an empty [Zelan] section makes every read fall back to its default. That
// default can differ from the built-in value: textSogl is built in with a trailing space, but
// reads back as "Согласователь" without one, and textAdvancedParam gains "...".
TEST_F(LanguageTest, MissingKeysTakeTheDefaultOfTheirRead) {
    write("empty.lng", "[Zelan]\n");
    LanguageTexts t;
    ASSERT_TRUE(t.loadFile(dir_ + "/empty.lng"));
    const struct {
        const std::string& value;
        const char* expected;
    } cases[] = {
        {t.zelan.textAllAbonents, "\a Все абоненты \a"},
        {t.advancedParam.textDefaultConfirm, "Подтверждение по умолчанию"},
        {t.main.textAdvancedParam, "Дополнительные параметры..."},
        {t.hardwareInfo.textSogl, "Согласователь"},
        {t.notifyParam.textMaxAlarmLong, "Максимальная длительность оповещения:"},
        {t.waveRecorder.textRecordDeviceError, "Не возможно открыть устройство"},
        {t.waveRecorder.textCannotStartRecord, "Не возможно запустить запись"},
        {t.zelan.textBegin, "Начать"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value, c.expected);
    }
    // A file that does not exist makes loadFile return false.
    EXPECT_FALSE(t.loadFile(dir_ + "/missing.lng"));
}

// The language file's path comes from the program's ini file, named after the product given as the
// second argument.
TEST_F(LanguageTest, LoadLanguageFollowsTheProgramIni) {
    // The ini entry uses a backslash; languageFileName turns it into the "/" separator shown in
    // the expected path.
    write("ZELAN.ini", "[Language]\nFile=lang\\ru2.lng\n");
    write("lang/ru2.lng", "[Main]\ntextBase=Данные\n");
    LanguageTexts t;
    EXPECT_EQ(languageFileName(dir_, "ZELAN"), dir_ + "/lang/ru2.lng");
    LoadLanguage(dir_, "ZELAN", t);
    EXPECT_EQ(t.main.textBase, "Данные");
}

// Each ini file exercises one way the File entry can give no usable path.
TEST_F(LanguageTest, LanguageFileNameCases) {
    write("Other.ini", "[Language]\nFile=/abs.lng\n");
    write("ZELAN.ini", "[Language]\nFile=../up.lng\n");
    write("Empty.ini", "[Language]\nFile=\n");
    write("abs.lng", "[Zelan]\n");
    // An absolute entry is not used as it stands: it is joined under the program folder.
    EXPECT_EQ(languageFileName(dir_, "Other"), dir_ + "/abs.lng") << "an absolute path is appended";
    EXPECT_EQ(languageFileName(dir_, "ZELAN"), "") << "no way out of the folder";
    EXPECT_EQ(languageFileName(dir_, "Empty"), "");
    EXPECT_EQ(languageFileName(dir_, "Missing"), "");
    // A product name holding ".." is replaced by ZELAN. ZELAN.ini names ../up.lng, which leads out
    // of the folder, so the result is empty as well.
    EXPECT_EQ(languageFileName(dir_, "../ZELAN"), "") << "an unsafe product name means ZELAN";
}

// Composed captions are built from several built-in texts; logViewerResultTexts returns an indexed
// array whose first entry matches disabledLineText.
TEST(LanguageTexts, ComposedCaptions) {
    const LanguageTexts t;
    EXPECT_EQ(negated(t, t.zelan.textUse), "Не использовать");
    EXPECT_EQ(notifyButtonCaption(t), "Начать ОПОВЕЩЕНИЕ");
    EXPECT_EQ(disabledLineText(t), "Линия не включена");
    const auto r = logViewerResultTexts(t);
    EXPECT_EQ(r[0], "Линия не включена");
    EXPECT_EQ(r[1], "Линия отключена");
    EXPECT_EQ(r[5], "Redial");
    EXPECT_EQ(r[14], "Оповещён");
    EXPECT_EQ(r[15], "Нет подтверждение");
}

// Entry 2 of the result texts is built from logViewer.textNumbera; 150 characters come out as the
// first 100.
TEST(LanguageTexts, LogViewerTextsAreCutTo100Characters) {
    LanguageTexts t;
    t.logViewer.textNumbera = std::string(150, 'x');
    EXPECT_EQ(logViewerResultTexts(t)[2], std::string(100, 'x'));
}
