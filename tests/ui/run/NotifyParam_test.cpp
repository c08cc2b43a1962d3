/*
 * Tests of the TNotifyParam window, the dialog that sets up a notification run: its message wave
 * file, attempts and pause, groups, time limit, saved schemes and desktop shortcut. Every test
 * gets a fresh temporary tree with the Wav, Groups, NotifyScheme and Desktop folders, and a new
 * dialog whose host hooks are routed into the fixture's vectors and counters. Message boxes, group
 * marking, sorting, idle mode and logging are therefore observed by reading back those vectors and
 * counters. A global environment creates the single QApplication before any test and destroys it
 * after the last one, so no widget may outlive the run.
 */
#include "run/NotifyParam.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "FileDialogProbe.h"
#include "TabOrder.h"
#include "WaveBytes.h"

#include <gtest/gtest.h>

#include "FakeAudio.h"
#include "texts/LanguageTexts.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

using namespace zelan;

namespace {

using zelan::testing::le32;
using zelan::testing::minimalWave;

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // argc and argv are static because QApplication keeps referring to them for its whole
        // lifetime.
        static int argc = 1;
        static char arg0[] = "ui_test";
        static char* argv[] = {arg0, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};
// Registration at static-initialisation time makes gtest call SetUp before the first test.
const auto* const kAppEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

std::string readFile(const std::string& path) {
    // Binary mode keeps the bytes exactly as written, so scheme files can be compared byte for
    // byte.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class NotifyParamTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path().toStdString();
        for (const char* sub : {"Wav", "Groups", "NotifyScheme", "Desktop"})
            std::filesystem::create_directories(root + "/" + sub);
        // The dialog writes the spin-box values into options, which the tests read directly; it is
        // created after options exists and is destroyed in TearDown.
        dlg = std::make_unique<TNotifyParam>(options);
        TNotifyParamHost& h = dlg->Host();
        h.ProgramDirectory = root;
        h.WavMessageDirectory = root + "/Wav";
        h.GroupDirectory = root + "/Groups";
        h.NotifySchemeDirectory = root + "/NotifyScheme";
        h.DesktopFolder = root + "/Desktop";
        h.Executable = "/opt/zelan/zelan";
        // Every message box is recorded with its caption and answered with 1 at once, so no test
        // blocks on a modal box.
        h.MessageDialog = [this](const std::string& text, const std::string& caption, int, int) {
            messages.push_back(text);
            captions.push_back(caption);
            return 1;
        };
        h.MarkGroupMembers = [this](const std::string& file) { marked.push_back(file); };
        h.UnmarkAll = [this] { ++unmarks; };
        h.SortMarkedFirst = [this] { ++sorts; };
        h.SetIdleMode = [this] { ++idle; };
        // The first title becomes the default sort field, which is the value
        // SavesTheSchemeByteForByte expects in a saved scheme.
        h.ColumnTitles = [] { return std::vector<std::string>{"Абонент", "Телефон", "Время"}; };
        h.WriteLog = [this](const std::string& text, int level) {
            // Each log line is stored as the level, a space and the text, for example "1 Загружена
            // схема...".
            log.push_back(std::to_string(level) + " " + text);
        };
    }
    void TearDown() override { dlg.reset(); }

    std::string writeWave(const std::string& name, const std::string& bytes) {
        const std::string path = root + "/Wav/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The arguments to minimalWave act as format tag, channels, rate and bits, as the wave-check
    // cases below show, so this is a mono 16-bit PCM file at 16000 Hz.
    std::string goodWave() { return writeWave("Пожар.wav", minimalWave(1, 1, 16000, 16)); }

    QTemporaryDir dir;
    std::string root;
    TNotifyOptions options;
    std::unique_ptr<TNotifyParam> dlg;
    std::vector<std::string> messages, captions, marked, log;
    int unmarks = 0, sorts = 0, idle = 0;
};

} // namespace

// Every file dialog of the window only chooses: a user with the start right alone
// cannot delete a scheme or a dump, nor rename the scheme folder, from any of them.
TEST_F(NotifyParamTest, EveryFileDialogIsReadOnly) {
    dlg->SetWaveFile(goodWave()); // "Сохранить как..." asks for a name only then
    std::filesystem::create_directories(root + "/ZNSD");
    // Each button is paired with the folder its dialog must open in; the ZNSD folder is created
    // above so that the dump dialog has somewhere to start.
    const std::pair<const char*, std::string> places[] = {
        {"FilenameEdit1Button", root + "/Wav"},
        {"fne_NotifyDumpButton", root + "/ZNSD"},
        {"LMDSpeedButton1", root + "/NotifyScheme"},
        {"nSaveAs", root + "/NotifyScheme"},
    };
    for (const auto& [button, folder] : places) {
        SCOPED_TRACE(button);
        auto* b = dlg->findChild<QAbstractButton*>(button);
        ASSERT_NE(b, nullptr);
        // The probe catches the next file dialog and records what it was opened with, so the real
        // dialog never waits for input.
        zelan::test::FileDialogProbe probe;
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_TRUE(probe.seen.shown);
        EXPECT_EQ(probe.seen.folder, folder);
        EXPECT_TRUE(probe.seen.readOnly);
        EXPECT_FALSE(probe.seen.canChange);
        EXPECT_TRUE(probe.seen.baitKept);
    }
}

TEST_F(NotifyParamTest, TimeLimitCaptionStepsAndWraps) {
    // Position 0 stands for no limit; a step of -1 from it wraps to 300, the top position.
    EXPECT_EQ(dlg->TimeLimitText().toStdString(), "Не ограничено");
    dlg->StepTimeLimit(-1);
    EXPECT_EQ(dlg->TimeLimitPosition(), 300) << "below 0 wraps to 300";
    EXPECT_EQ(dlg->TimeLimitText().toStdString(), "5 ч.  0 мин.");
    dlg->StepTimeLimit(+1);
    EXPECT_EQ(dlg->TimeLimitPosition(), 0) << "above 300 wraps to 0";
    dlg->StepTimeLimit(+1);
    // With the default step of 5, one step up from 0 gives 5 minutes; position 125 is shown as 2
    // hours and 5 minutes.
    EXPECT_EQ(dlg->TimeLimitText().toStdString(), "5 мин.");
    dlg->SetTimeLimitPosition(60);
    EXPECT_EQ(dlg->TimeLimitText().toStdString(), "1 ч.  0 мин.");
    dlg->SetTimeLimitPosition(125);
    EXPECT_EQ(dlg->TimeLimitText().toStdString(), "2 ч.  5 мин.");
}

TEST_F(NotifyParamTest, CtrlRightPressOnTheUpDownGivesOneMinuteSteps) {
    auto* up = dlg->findChild<QToolButton*>("TimeLimitUp");
    ASSERT_TRUE(up);
    // A plain right press leaves the step at 5; only a right press with Ctrl held sets it to 1,
    // after which one step up from 0 gives 1.
    QMouseEvent plainRight(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::RightButton,
                           Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(up, &plainRight);
    EXPECT_EQ(dlg->TimeLimitStep(), 5);
    QMouseEvent ctrlRight(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::RightButton,
                          Qt::RightButton, Qt::ControlModifier);
    QApplication::sendEvent(up, &ctrlRight);
    EXPECT_EQ(dlg->TimeLimitStep(), 1);
    dlg->StepTimeLimit(+1);
    EXPECT_EQ(dlg->TimeLimitPosition(), 1);
}

TEST_F(NotifyParamTest, SpinEditsPassTheirValuesOn) {
    // A setValue alone updates options at once, with no OK needed.
    dlg->CallsCount()->setValue(9);
    EXPECT_EQ(options.MaxAttempts, 9);
    dlg->MaxTime()->setValue(17);
    EXPECT_EQ(options.RetryInterval, 17);
    EXPECT_EQ(dlg->CallsCount()->minimum(), 1);
    EXPECT_EQ(dlg->CallsCount()->maximum(), 100);
    EXPECT_EQ(dlg->MaxTime()->maximum(), 240);
}

// Spin edits with typing disabled: digits do nothing, the arrow keys and the
// mouse on the arrows change the value.
TEST_F(NotifyParamTest, AttemptsAndPauseChangeOnlyByTheArrows) {
    dlg->show();
    QApplication::setActiveWindow(dlg.get());
    struct Case {
        const char* name;
        QSpinBox* spin;
        const int* option;
    } cases[] = {{"CallsCOunt", dlg->CallsCount(), &options.MaxAttempts},
                 {"MaxTime", dlg->MaxTime(), &options.RetryInterval}};
    for (const auto& c : cases) {
        // The lookup by object name, with its odd capitals kept, checks that the accessor returns
        // the widget of that name.
        QSpinBox* spin = dlg->findChild<QSpinBox*>(c.name);
        ASSERT_EQ(spin, c.spin) << c.name;
        spin->setValue(3);
        spin->setFocus();
        QTRY_VERIFY(spin->hasFocus());
        // Digits and Backspace are sent but the value and text stay 3; then Up twice gives 5 and
        // Down gives 4, which also reaches options.
        QTest::keyClicks(spin, "40");
        QTest::keyClick(spin, Qt::Key_Backspace);
        QTest::keyClicks(spin, "7");
        EXPECT_EQ(spin->value(), 3) << c.name << ": typing changes nothing";
        EXPECT_EQ(spin->text(), "3") << c.name;
        QTest::keyClick(spin, Qt::Key_Up);
        QTest::keyClick(spin, Qt::Key_Up);
        EXPECT_EQ(spin->value(), 5) << c.name;
        QTest::keyClick(spin, Qt::Key_Down);
        EXPECT_EQ(spin->value(), 4) << c.name;
        EXPECT_EQ(*c.option, 4) << c.name;
        // The arrow's rectangle is taken from the current style, so the click lands on the up
        // arrow whatever style is in use.
        QStyleOptionSpinBox opt;
        opt.initFrom(spin);
        opt.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        const QRect up =
            spin->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxUp, spin);
        QTest::mouseClick(spin, Qt::LeftButton, {}, up.center());
        EXPECT_EQ(spin->value(), 5) << c.name << ": the up arrow clicked";
        EXPECT_EQ(*c.option, 5) << c.name;
    }
}

TEST_F(NotifyParamTest, WaveCheckLooksAtTheFormatTag) {
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
        const char* word;
    } cases[] = {
        {"pcm.wav", minimalWave(1, 1, 16000, 16), true, ""},
        {"adpcm.wav", minimalWave(2, 1, 16000, 16), false, "PCM"},
        {"stereo.wav", minimalWave(1, 2, 16000, 16), false, "Стерео"},
        {"text.wav", "just text", false, "1 Канал) Wav"},
    };
    for (const auto& c : cases) {
        messages.clear();
        const std::string path = writeWave(c.name, c.bytes);
        // Each case checks the return value, the player state, and that the path stays chosen even
        // when the file is refused.
        EXPECT_EQ(dlg->ChooseWaveFile(path), c.accepted) << c.name;
        EXPECT_EQ(dlg->PlayerEnabled(), c.accepted) << c.name;
        EXPECT_EQ(dlg->WaveFile(), path) << "the file stays chosen: " << c.name;
        if (c.accepted) {
            EXPECT_TRUE(messages.empty()) << c.name;
        } else {
            // A refused file gives exactly one warning that contains the case's word and has the
            // caption "Внимание!".
            ASSERT_EQ(messages.size(), 1u) << c.name;
            EXPECT_NE(messages[0].find(c.word), std::string::npos) << c.name << ": " << messages[0];
            EXPECT_EQ(captions[0], "Внимание!");
        }
    }
}

TEST_F(NotifyParamTest, SavesTheSchemeByteForByte) {
    const std::string wav = goodWave();
    dlg->ChooseWaveFile(wav);
    dlg->CallsCount()->setValue(7);
    dlg->MaxTime()->setValue(3);
    dlg->SetGroups({"Отдел 1", "Охрана", "Дежурные"});
    dlg->SetTimeLimitPosition(125);
    dlg->show();
    const std::string path = root + "/NotifyScheme/Утро.sch";
    // The scheme name is the file name without its .sch ending.
    ASSERT_TRUE(dlg->SaveSchemeTo(path));
    EXPECT_EQ(dlg->SchemeName(), "Утро");
    TNotifyScheme expected;
    expected.WaveFile = wav;
    expected.Attempts = 7;
    expected.Pause = 3;
    expected.Groups = {"Отдел 1", "Охрана", "Дежурные"};
    expected.SortField = "Абонент";
    expected.TimeLimit = 125;
    // The file must equal the bytes a TNotifyScheme with the same fields produces; the sort field
    // is the first column title because none was picked.
    EXPECT_EQ(readFile(path), expected.ToBytes());
    EXPECT_TRUE(messages.empty());
}

TEST_F(NotifyParamTest, SchemesThatDoNotFitAreRefusedWithAMessage) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    } cases[] = {
        {"51 groups", [this] { dlg->SetGroups(std::vector<std::string>(51, "g")); }},
        {"long wave path",
         [this] {
             const std::string sub =
                 root + "/Wav/" + std::string(150, 'd') + "/" + std::string(150, 'e');
             std::filesystem::create_directories(sub);
             const std::string path = sub + "/long.wav";
             std::ofstream(path, std::ios::binary) << minimalWave(1, 1, 16000, 16);
             dlg->SetWaveFile(path);
             dlg->SetGroups({});
         }},
    };
    for (const auto& c : cases) {
        dlg->SetWaveFile(goodWave());
        messages.clear();
        c.prepare();
        const std::string path = root + "/NotifyScheme/x.sch";
        // A refused scheme writes no file, shows one message and leaves the scheme name empty.
        EXPECT_FALSE(dlg->SaveSchemeTo(path)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
        EXPECT_EQ(messages.size(), 1u) << c.name;
        EXPECT_TRUE(dlg->SchemeName().empty()) << c.name;
    }
    messages.clear();
    // A wave file that does not exist is refused with its own message.
    dlg->SetWaveFile(root + "/Wav/missing.wav");
    dlg->SetGroups({});
    EXPECT_FALSE(dlg->SaveSchemeTo(root + "/NotifyScheme/y.sch"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Невозможно открыть указанный файл сообщения!");
}

TEST_F(NotifyParamTest, LoadsASchemeMarkingItsGroups) {
    TNotifyScheme s;
    s.WaveFile = goodWave();
    s.Attempts = 4;
    s.Pause = 12;
    s.Groups = {"Охрана", "../etc", "Дежурные"};
    s.SortField = "Телефон";
    s.TimeLimit = 45;
    const std::string path = root + "/NotifyScheme/Ночь и день.sch";
    ASSERT_EQ(s.Save(path), TSchemeError::None);
    // The scheme file is made read-only to the owner, to show that loading needs only read access.
    QFile::setPermissions(QString::fromStdString(path), QFileDevice::ReadOwner);
    std::ofstream(root + "/Groups/Охрана.lst") << "1\n";
    std::ofstream(root + "/Groups/Дежурные.lst") << "2\n";

    dlg->show();
    ASSERT_TRUE(dlg->LoadSchemeFrom(path)) << "read-only schemes load";
    // Only the group whose name starts with ".." is reported; the two group files present are
    // marked in scheme order.
    EXPECT_EQ(messages, std::vector<std::string>{"Группа \"../etc\" не найдена!"});
    EXPECT_EQ(dlg->SchemeName(), "Ночь и день");
    EXPECT_EQ(dlg->WaveFile(), s.WaveFile);
    EXPECT_TRUE(dlg->PlayerEnabled());
    EXPECT_EQ(dlg->Groups(), s.Groups);
    EXPECT_EQ(marked, (std::vector<std::string>{root + "/Groups/Охрана.lst",
                                                root + "/Groups/Дежурные.lst"}))
        << "a name leading out of the folder is not followed";
    EXPECT_EQ(dlg->CallsCount()->value(), 4);
    EXPECT_EQ(options.MaxAttempts, 4);
    EXPECT_EQ(options.RetryInterval, 12);
    EXPECT_EQ(dlg->SortCombo()->currentText(), "Телефон");
    EXPECT_EQ(dlg->TimeLimitText().toStdString(), "45 мин.");
    // Loading writes one log line at level 1 that names the scheme file.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "1 Загружена схема оповещения: \"Ночь и день.sch\"");
}

TEST_F(NotifyParamTest, SchemeWithAMovedWaveStillLoads) {
    TNotifyScheme s;
    s.WaveFile = root + "/Wav/moved.wav";
    s.Attempts = 2;
    const std::string path = root + "/NotifyScheme/a.sch";
    ASSERT_EQ(s.Save(path), TSchemeError::None);
    // A missing wave does not stop the load: one message names the file, the path is kept, and the
    // player stays disabled.
    ASSERT_TRUE(dlg->LoadSchemeFrom(path));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "WAV Файл не найден!\n" + s.WaveFile) << "the message names the file";
    EXPECT_EQ(dlg->WaveFile(), s.WaveFile);
    EXPECT_FALSE(dlg->PlayerEnabled());
    EXPECT_EQ(dlg->CallsCount()->value(), 2);
    // A scheme file that does not exist makes the load fail.
    EXPECT_FALSE(dlg->LoadSchemeFrom(root + "/NotifyScheme/none.sch"));
}

// A scheme saved by the Windows installation: its wave is the file of that name here.
TEST_F(NotifyParamTest, ASchemesWindowsWavePathIsTheWaveHere) {
    const std::string wave = goodWave();
    TNotifyScheme s;
    s.WaveFile = "C:\\Program Files\\ZELAN\\Messages\\Wav\\ПОЖАР.WAV";
    ASSERT_EQ(s.Save(root + "/NotifyScheme/win.sch"), TSchemeError::None);
    // The stored Windows path in capitals is matched to Пожар.wav in the Wav folder, so the folder
    // part is dropped and letter case is not compared.
    ASSERT_TRUE(dlg->LoadSchemeFrom(root + "/NotifyScheme/win.sch"));
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(dlg->WaveFile(), wave);
    EXPECT_TRUE(dlg->PlayerEnabled());
}

TEST_F(NotifyParamTest, GroupChooserCancelKeepsTheChosenGroups) {
    for (const char* g : {"Охрана.lst", "Дежурные.lst"})
        std::ofstream(root + "/Groups/" + g) << "1\r\n";
    std::vector<std::string> offered;
    std::optional<std::vector<std::string>> answer;
    // The hook records the names offered and returns whatever answer holds when it is called, so
    // one hook covers both cancel and choice.
    dlg->Host().ChooseGroups = [&](const std::vector<std::string>& names) {
        offered = names;
        return answer;
    };
    dlg->SetGroups({"Старая"});
    // A nullopt answer counts as cancel: the groups stay and nothing is unmarked, while both .lst
    // files were still offered.
    answer = std::nullopt;
    dlg->ChooseGroups();
    EXPECT_EQ(dlg->Groups(), std::vector<std::string>{"Старая"});
    EXPECT_EQ(unmarks, 0);
    EXPECT_EQ(offered.size(), 2u);

    answer = std::vector<std::string>{"Охрана.lst"};
    dlg->ChooseGroups();
    // The chosen file name comes back without its .lst ending.
    EXPECT_EQ(dlg->Groups(), std::vector<std::string>{"Охрана"});
    // The chooser marks and logs the groups itself: here nothing is marked twice.
    EXPECT_EQ(unmarks, 0);
    EXPECT_TRUE(marked.empty());
    EXPECT_TRUE(log.empty());
    EXPECT_GE(sorts, 1);
}

TEST_F(NotifyParamTest, OkInTheTwoModes) {
    // Close mode: OK closes without looking at the wave file.
    dlg->PrepareCloseMode();
    EXPECT_TRUE(dlg->CancelButton()->isHidden());
    EXPECT_EQ(dlg->OkButton()->text().toStdString(), "Закрыть");
    dlg->show();
    dlg->SetTimeLimitPosition(30);
    dlg->OkClick();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->TimeLimitMinutes(), 30);
    EXPECT_TRUE(messages.empty());

    // Continue mode, no file: a warning and the window stays.
    dlg->SetGroups({"x"});
    dlg->PrepareContinueMode();
    EXPECT_EQ(dlg->OkButton()->text().toStdString(), "Продолжить");
    // Continue mode clears the chosen groups.
    EXPECT_TRUE(dlg->Groups().empty());
    dlg->SetWaveFile("");
    dlg->show();
    dlg->OkClick();
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(messages.size(), 1u);
    // An empty wave path and a path to a missing file give two different warnings, and in both
    // cases the window stays open.
    EXPECT_EQ(messages[0], "Не указан файл сообщения!");
    dlg->SetWaveFile(root + "/Wav/none.wav");
    dlg->OkClick();
    EXPECT_EQ(messages.back(), "Указанный файл сообщения не найден!");
    EXPECT_TRUE(dlg->isVisible());

    // With the file: accepted, the run parameters are set.
    const std::string wav = goodWave();
    dlg->SetWaveFile(wav);
    dlg->MaxTime()->setValue(4);
    dlg->OkClick();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(dlg->MessageWaveFile(), wav);
    EXPECT_EQ(options.RetryInterval, 4);
    EXPECT_GE(sorts, 1);

    // Cancel returns the main window to idle.
    dlg->show();
    dlg->CancelClick();
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(idle, 1);
}

TEST_F(NotifyParamTest, DesktopShortcut) {
    // With no scheme saved or loaded there is no name to start from, so the shortcut is refused
    // with a message.
    dlg->CreateShortcut();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Для создания ярлыка сохраните или загрузите схему оповещения!");
    dlg->SetWaveFile(goodWave());
    ASSERT_TRUE(dlg->SaveSchemeTo(root + "/NotifyScheme/Ночь и день.sch"));
    ASSERT_TRUE(dlg->CreateShortcut());
    const std::string file = root + "/Desktop/Оповещение 'Ночь и день'.desktop";
    ASSERT_TRUE(std::filesystem::exists(file));
    // In C++ the expected line holds the quoted executable, then the scheme name in quotes after
    // four backslash characters.
    EXPECT_NE(readFile(file).find("\"/opt/zelan/zelan\" \"\\\\\\\\Ночь и день\"\n"),
              std::string::npos)
        << readFile(file);
    // Pointing the desktop folder at a path that does not exist makes creation fail with a message
    // that names that path.
    dlg->Host().DesktopFolder = root + "/NoDesktop";
    messages.clear();
    EXPECT_FALSE(dlg->CreateShortcut());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "Ошибка создания ярлыка: нет папки рабочего стола \"" + root + "/NoDesktop\"!")
        << "the failure says why";
}

// An installed program (lib/zelan below the prefix, its name in bin on PATH): the
// launcher made by the button starts it by name.
TEST_F(NotifyParamTest, DesktopShortcutOfAnInstalledProgramNamesItOnPath) {
    namespace fs = std::filesystem;
    const fs::path prefix = fs::path(root) / "usr";
    fs::create_directories(prefix / "lib/zelan");
    fs::create_directories(prefix / "bin");
    std::ofstream((prefix / "lib/zelan/zelan").string()) << "program";
    fs::permissions(prefix / "lib/zelan/zelan", fs::perms::owner_all);
    // The bin entry is a relative link to the real program, and PATH is set so that the name zelan
    // resolves through it.
    fs::create_symlink("../lib/zelan/zelan", prefix / "bin/zelan");
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", ((prefix / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    // The program the host reports is the real path under lib, yet the launcher must name only
    // zelan.
    dlg->Host().Executable = (prefix / "lib/zelan/zelan").string();
    dlg->SetWaveFile(goodWave());
    ASSERT_TRUE(dlg->SaveSchemeTo(root + "/NotifyScheme/Утро.sch"));
    dlg->show();
    QTest::mouseClick(dlg->findChild<QPushButton*>("ShortCutButton"), Qt::LeftButton);
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_TRUE(messages.empty());
    const std::string entry = readFile(root + "/Desktop/Оповещение 'Утро'.desktop");
    // After "env ZELAN_REGISTRY=…" when the tests' registry is in force.
    EXPECT_NE(entry.find("\"zelan\" \"\\\\\\\\Утро\"\n"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("lib/zelan"), std::string::npos) << entry;
}

TEST_F(NotifyParamTest, ASchemesGroupsThatAreGoneAreNamed) {
    std::ofstream(root + "/Groups/Охрана.lst") << "1\n";
    struct Case {
        std::vector<std::string> groups;
        bool starts;
        const char* message; // shown at start-up
        std::vector<std::string> logged;
        int marked;
    } cases[] = {
        {{"Охрана"}, true, nullptr, {}, 1},
        {{"Старая", "../Охрана"},
         false,
         "Группа \"Старая\" не найдена!\nГруппа \"../Охрана\" не найдена!\n"
         "Не указаны абоненты для оповещения!",
         {},
         0},
        {{"Старая", "Охрана"}, true, nullptr, {"3 Группа \"Старая\" не найдена"}, 1},
    };
    for (const auto& c : cases) {
        messages.clear();
        marked.clear();
        log.clear();
        TNotifyScheme s;
        s.WaveFile = goodWave();
        s.Groups = c.groups;
        ASSERT_EQ(s.Save(root + "/NotifyScheme/Смена.sch"), TSchemeError::None);
        // The scheme is started by name, as from the command line, and its file is saved again for
        // each case.
        EXPECT_EQ(dlg->StartFromScheme("Смена"), c.starts) << c.groups.front();
        EXPECT_EQ(messages,
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        EXPECT_EQ(log, c.logged) << c.groups.front();
        EXPECT_EQ(static_cast<int>(marked.size()), c.marked) << c.groups.front();
        dlg->hide();

        // Loaded by the operator, the window names the groups that are gone.
        messages.clear();
        ASSERT_TRUE(dlg->LoadSchemeFrom(root + "/NotifyScheme/Смена.sch"));
        // Groups that were not marked are the missing ones: 0, 2 and 1 for the three cases, and
        // any number above 0 gives one message starting with the missing "Старая".
        const std::size_t gone = c.groups.size() - static_cast<std::size_t>(c.marked);
        ASSERT_EQ(messages.size(), gone ? 1u : 0u);
        if (gone) {
            EXPECT_EQ(messages[0].rfind("Группа \"Старая\" не найдена!", 0), 0u) << messages[0];
        }
    }
}

TEST_F(NotifyParamTest, StartFromSchemeOnTheCommandLine) {
    struct Case {
        const char* name;
        bool waveExists;
        bool saved;
        bool starts;
        std::string message;
    } cases[] = {
        {"Утро", true, true, true, ""},
        {"Нет такой", true, false, false, "Схема оповещения\n\"Нет такой\"\nне найдена!"},
        {"Без волны", false, true, false, "WAV файл не найден!\n" + root + "/Wav/gone.wav"},
        {"../x", true, false, false, "Схема оповещения\n\"../x\"\nне найдена!"},
    };
    for (const auto& c : cases) {
        messages.clear();
        TNotifyScheme s;
        s.WaveFile = c.waveExists ? goodWave() : root + "/Wav/gone.wav";
        s.Attempts = 6;
        s.Pause = 2;
        s.TimeLimit = 20;
        s.Groups = {"Охрана"};
        // The group file is written again each time, so every saved scheme finds its group.
        std::ofstream(root + "/Groups/Охрана.lst") << "1\n";
        if (c.saved) {
            ASSERT_EQ(s.Save(root + "/NotifyScheme/" + c.name + ".sch"), TSchemeError::None);
        }
        EXPECT_EQ(dlg->StartFromScheme(c.name), c.starts) << c.name;
        // A start copies the scheme's wave, time limit, attempts and pause into the dialog and
        // options, and takes its name.
        if (c.starts) {
            EXPECT_TRUE(messages.empty()) << c.name;
            EXPECT_EQ(dlg->MessageWaveFile(), s.WaveFile);
            EXPECT_EQ(dlg->TimeLimitMinutes(), 20);
            EXPECT_EQ(options.MaxAttempts, 6);
            EXPECT_EQ(options.RetryInterval, 2);
            EXPECT_EQ(dlg->SchemeName(), c.name);
        } else {
            ASSERT_EQ(messages.size(), 1u) << c.name;
            EXPECT_EQ(messages[0], c.message);
        }
    }
}

// What the notification-parameters right gates, tried as the operator would: a click
// on each control and the Tab key through the whole window.
TEST_F(NotifyParamTest, RightToChangeParameters) {
    // These controls must be reachable by Tab only when the right is granted; the spin boxes are
    // listed under their own names.
    const std::set<std::string> gated = {"FilenameEdit1", "FilenameEdit1Button", "CallsCOunt",
                                         "MaxTime",       "SpeedButton1",        "nSaveAs",
                                         "ShortCutButton"};
    int chooser = 0;
    dlg->Host().ChooseGroups = [&](const std::vector<std::string>&) {
        ++chooser;
        return std::optional<std::vector<std::string>>();
    };
    dlg->show();
    QApplication::setActiveWindow(dlg.get());
    // The same checks run without the right and then with it, on the same shown window.
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "with the right" : "without it");
        dlg->SetParamsChangeAllowed(allowed);
        chooser = 0;
        messages.clear();
        QTest::mouseClick(dlg->findChild<QToolButton*>("SpeedButton1"), Qt::LeftButton);
        EXPECT_EQ(chooser, allowed ? 1 : 0);
        // No message file: saving says so (and saves nothing).
        QTest::mouseClick(dlg->findChild<QPushButton*>("nSaveAs"), Qt::LeftButton);
        EXPECT_EQ(messages.size(), allowed ? 1u : 0u);
        const int calls = dlg->CallsCount()->value();
        QTest::keyClick(dlg->CallsCount(), Qt::Key_Up);
        EXPECT_EQ(dlg->CallsCount()->value(), allowed ? calls + 1 : calls);
        EXPECT_EQ(dlg->findChild<QPushButton*>("ShortCutButton")->isVisible(), allowed);

        std::set<std::string> focused;
        dlg->OkButton()->setFocus();
        // Forty Tab presses are enough to go all the way round, and every name that gets focus is
        // collected.
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* f = QApplication::focusWidget();
            // A spin box's focus is in its line edit.
            if (f && !f->objectName().isEmpty())
                focused.insert(f->objectName().toStdString());
            else if (f && f->parentWidget())
                focused.insert(f->parentWidget()->objectName().toStdString());
        }
        // Each gated control is reached with the right and never without it.
        for (const auto& name : gated)
            EXPECT_EQ(focused.count(name), allowed ? 1u : 0u) << name;
    }
}

TEST_F(NotifyParamTest, PlayAndStopButtonsPlayTheWaveThroughTheSoundOutput) {
    auto clock = std::make_shared<audio::FakeClock>();
    auto fake = std::make_shared<audio::FakeAudioBackend>(clock);
    audio::setAudioBackend(fake);
    // The data chunk is 64000 bytes; at 16000 mono 16-bit samples a second that is two seconds of
    // sound, so playback is still running when it is stopped.
    std::string data(64000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    std::string w = minimalWave(1, 1, 16000, 16);
    // The last 12 bytes of the minimal wave are replaced by a data chunk of that size, and the
    // RIFF size at offset 4 is rewritten as the file size minus 8, as the format requires.
    w = w.substr(0, w.size() - 12) + "data" + le32(std::uint32_t(data.size())) + data;
    w.replace(4, 4, le32(std::uint32_t(w.size() - 8)));
    ASSERT_TRUE(dlg->ChooseWaveFile(writeWave("long.wav", w)));
    auto* play = dlg->findChild<QToolButton*>("MediaPlayerPlay");
    auto* stop = dlg->findChild<QToolButton*>("MediaPlayerStop");
    ASSERT_TRUE(play && stop);
    play->click();
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(dlg->PlayerPlaying());
    auto out = fake->lastOutput();
    ASSERT_TRUE(out);
    // Stop is clicked only after the fake output has taken some bytes, so the stop happens during
    // playback.
    ASSERT_TRUE(fake->waitUntil([&] { return out->written > 0; }));
    stop->click();
    EXPECT_FALSE(dlg->PlayerPlaying());
    play->click(); // goes on from where it stood
    EXPECT_TRUE(dlg->PlayerPlaying());
    // Play after stop resumes on the same output rather than opening a second one.
    EXPECT_EQ(fake->outputs().size(), 1u);

    // Without a sound card the operator is told why nothing plays.
    fake->setDevices(false, false);
    ASSERT_TRUE(dlg->ChooseWaveFile(writeWave("other.wav", w)));
    play->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(texts().zelan.textMediaDeviceError + " : ", 0), 0u) << messages[0];
    // The dialog is destroyed before the audio backend is cleared, so nothing plays through a
    // backend that has gone.
    dlg.reset();
    audio::setAudioBackend(nullptr);
}

// The built-in group chooser: Tab goes from the list to the buttons in reading order
// and comes round, Shift+Tab the same way back.
TEST_F(NotifyParamTest, TabGoesInReadingOrderInTheGroupChooser) {
    for (const char* g : {"Охрана.lst", "Дежурные.lst"})
        std::ofstream(root + "/Groups/" + g) << "1\r\n";
    // A null hook makes the dialog open its own modal group chooser, so ChooseGroups blocks until
    // that chooser closes.
    dlg->Host().ChooseGroups = nullptr;
    dlg->show();
    std::optional<zelan::test::TabOrderCheck> check;
    QTimer watch;
    // Every 20 ms the timer looks for a modal dialog other than the main one; once it finds it,
    // the timer stops, the tab order is checked and the chooser is closed so that ChooseGroups
    // returns.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!chooser || chooser == dlg.get())
            return;
        watch.stop();
        check = zelan::test::checkTabOrder(chooser);
        chooser->reject();
    });
    watch.start(20);
    dlg->ChooseGroups();
    ASSERT_TRUE(check.has_value());
    ASSERT_TRUE(check->active);
    // Three stops are expected in the chooser's tab order: the list and two buttons, both forwards
    // and backwards.
    EXPECT_EQ(check->expected.size(), 3u) << "the list and two buttons";
    EXPECT_EQ(check->forward, check->expected);
    EXPECT_EQ(check->backward, check->expectedBack);
}
