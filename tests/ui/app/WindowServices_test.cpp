/*
 * Covers the window services: saving and loading window geometry and column widths in INI files,
 * fitting windows into a screen's free area, the progress window's timing and its work on other
 * threads, the system information helpers, mail sent through an external program, and the splash
 * and about windows. The Dir fixture gives each test that uses it an empty directory of its own.
 * The progress tests put a ManualClock in place with setClock and set it back to nullptr at the
 * end, so elapsed time is advanced by hand instead of read from the system.
 */
#include "UiTestSupport.h"
#include "app/Splash.h"
#include "common/FormGeometry.h"
#include "common/Progress.h"
#include "support/About.h"
#include "support/Mail.h"
#include "support/SysInfo.h"

#include <DateTime.h>
#include <IniFile.h>
#include <texts/Branding.h>
#include <texts/LanguageTexts.h>

#include <gtest/gtest.h>

#include <QTimer>

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

// The application object is made when the tests run, not when they are listed.
[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

class Dir : public ::testing::Test {
protected:
    void SetUp() override {
        // The name combines the process id and the test name, so concurrent runs and different
        // tests never share files; removing it first clears anything left over from an earlier
        // run.
        dir_ = fs::temp_directory_path() /
               ("zelan_ws_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Full path of a file named n inside the test's directory.
    std::string file(const std::string& n) const { return (dir_ / n).string(); }
    fs::path dir_;
};

// The whole size of the primary screen, not its available area.
QSize screenSize() {
    return QGuiApplication::primaryScreen()->size();
}

} // namespace

using FormGeometryTest = Dir;

TEST_F(FormGeometryTest, SaveThenLoadRestoresSizeAndPosition) {
    const std::string ini = file("z.ini");
    QWidget a;
    a.setObjectName("Form1");
    a.resize(333, 222);
    a.move(40, 50);
    // Each value is written to the FORMSIZES section under the widget's object name plus _Width,
    // _Height, _Left and _Top.
    SaveFormGeometry(&a, ini, kFormSizesSection, GF_SIZE | GF_POSITION);
    IniFile f(ini);
    EXPECT_EQ(f.readInteger("FORMSIZES", "Form1_Width", 0), 333);
    EXPECT_EQ(f.readInteger("FORMSIZES", "Form1_Height", 0), 222);
    EXPECT_EQ(f.readInteger("FORMSIZES", "Form1_Left", 0), 40);
    EXPECT_EQ(f.readInteger("FORMSIZES", "Form1_Top", 0), 50);

    QWidget b;
    b.setObjectName("Form1");
    // A fresh widget with the same object name reads those values back, and loading a position
    // also sets its designedPosition property.
    LoadFormGeometry(&b, ini, kFormSizesSection, GF_SIZE | GF_POSITION);
    EXPECT_EQ(b.width(), 333);
    EXPECT_EQ(b.height(), 222);
    EXPECT_EQ(b.x(), 40);
    EXPECT_EQ(b.y(), 50);
    EXPECT_TRUE(b.property("designedPosition").toBool());
}

// A first size larger than the screen's free area shrinks into it, frame included;
// a window's minimum is kept; a placed window is moved back inside.
TEST_F(FormGeometryTest, AWindowFitsTheAreaOfA1024By600Screen) {
    // The expected sizes leave 12 pixels of width and 40 of height for the frame: 1300×900 becomes
    // 1012×560, and 1000×700 keeps its width and gets 560. A minimum of 580 overrides the 560
    // limit. A window placed at (600, 300) with size 800×500 moves to (1024−12−800, 600−40−500) =
    // (212, 60), and one at y −30 moves to 0.
    const QRect area(0, 0, 1024, 600);
    struct Case {
        const char* name;
        QSize designed, minimum;
        QPoint placed; // (-1, -1): left to the window manager
        QSize size;
        QPoint at;
    } cases[] = {
        {"the main window's 1000×700", {1000, 700}, {0, 0}, {-1, -1}, {1000, 560}, {-1, -1}},
        {"wider and taller", {1300, 900}, {0, 0}, {-1, -1}, {1012, 560}, {-1, -1}},
        {"small enough", {720, 420}, {0, 0}, {-1, -1}, {720, 420}, {-1, -1}},
        {"no smaller than its minimum", {900, 700}, {600, 580}, {-1, -1}, {900, 580}, {-1, -1}},
        {"placed past the bottom right", {800, 500}, {0, 0}, {600, 300}, {800, 500}, {212, 60}},
        {"placed above the top", {800, 700}, {0, 0}, {10, -30}, {800, 560}, {10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget w;
        w.setMinimumSize(c.minimum);
        w.resize(c.designed);
        // Only cases with a placement are moved; every other window must still be unmoved after
        // fitting, leaving its position to the window manager.
        if (c.placed != QPoint(-1, -1))
            w.move(c.placed);
        FitWindowToArea(w, area);
        EXPECT_EQ(w.size(), c.size);
        if (c.at != QPoint(-1, -1))
            EXPECT_EQ(w.pos(), c.at);
        else
            EXPECT_FALSE(w.testAttribute(Qt::WA_Moved)) << "the window manager places it";
    }
}

// Installed on the application, the fitting happens at a window's first show only:
// a size the operator gives it afterwards stays.
TEST_F(FormGeometryTest, WindowsAreFittedToTheScreenWhenFirstShown) {
    FitWindowsToScreen(*qApp);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget w;
    w.resize(area.width() + 200, area.height() + 200);
    w.show();
    EXPECT_LE(w.width(), area.width());
    // The height must also leave at least 30 pixels of the area free.
    EXPECT_LE(w.height(), area.height() - 30);
    w.hide();
    // After hiding the window and resizing it, the second show must keep the new size unchanged.
    w.resize(area.width() + 100, area.height() + 100);
    w.show();
    EXPECT_EQ(w.size(), QSize(area.width() + 100, area.height() + 100));
}

TEST_F(FormGeometryTest, LeftAndTopAgainstTheScreen) {
    // The cases use the full screen size: a left or top equal to the width or height is ignored,
    // while a negative left is applied. Since the widget starts at (100, 120), an ignored value
    // leaves the matching coordinate there.
    const int sw = screenSize().width(), sh = screenSize().height();
    struct Case {
        const char* name;
        int left, top;
        bool leftApplied, topApplied;
    } cases[] = {
        {"negative left passes", -8, 10, true, true},
        {"left equal to the screen width is ignored", sw, 10, false, true},
        {"top equal to the screen height is ignored", 10, sh, true, false},
        {"both inside", 5, 6, true, true},
    };
    for (auto& c : cases) {
        const std::string ini = file("c.ini");
        // The same file is reused, so it is removed on each pass to keep the previous case's
        // values out of it.
        fs::remove(ini);
        IniFile f(ini);
        f.writeInteger("FORMSIZES", "W_Left", c.left);
        f.writeInteger("FORMSIZES", "W_Top", c.top);
        QWidget w;
        w.setObjectName("W");
        w.move(100, 120);
        LoadFormGeometry(&w, ini, kFormSizesSection, GF_POSITION);
        EXPECT_EQ(w.x(), c.leftApplied ? c.left : 100) << c.name;
        EXPECT_EQ(w.y(), c.topApplied ? c.top : 120) << c.name;
    }
}

TEST_F(FormGeometryTest, SizeOnlyTouchesNeitherPositionNorPlacementMode) {
    const std::string ini = file("s.ini");
    IniFile f(ini);
    f.writeInteger("FORMSIZES", "W_Width", 300);
    f.writeInteger("FORMSIZES", "W_Left", 7);
    QWidget w;
    w.setObjectName("W");
    w.resize(100, 90);
    w.move(100, 120);
    // Only W_Width is present: the height stays at 90, and with GF_SIZE alone the W_Left key is
    // not applied and designedPosition is never set.
    LoadFormGeometry(&w, ini, kFormSizesSection, GF_SIZE);
    EXPECT_EQ(w.width(), 300);
    EXPECT_EQ(w.height(), 90) << "a missing key keeps the designed value";
    EXPECT_EQ(w.pos(), QPoint(100, 120));
    EXPECT_FALSE(w.property("designedPosition").isValid());
    LoadFormGeometry(nullptr, ini, kFormSizesSection, GF_SIZE); // does nothing
}

TEST_F(FormGeometryTest, ColumnWidthsWithFewerKeysThanColumns) {
    const std::string ini = file("col.ini");
    QStandardItemModel model(0, 3);
    QTreeView view;
    view.setObjectName("ListView1");
    view.setModel(&model);
    view.header()->resizeSection(0, 50);
    view.header()->resizeSection(1, 60);
    view.header()->resizeSection(2, 70);
    IniFile f(ini);
    // Keys are named by the view's object name and the column index; column 2 has no key and keeps
    // its 70.
    f.writeInteger("Main", "ListView1_Col_0_Width", 111);
    f.writeInteger("Main", "ListView1_Col_1_Width", 122);
    LoadColumnWidths(&view, ini, "Main");
    EXPECT_EQ(view.header()->sectionSize(0), 111);
    EXPECT_EQ(view.header()->sectionSize(1), 122);
    EXPECT_EQ(view.header()->sectionSize(2), 70);
    view.header()->resizeSection(2, 77);
    // Saving writes every column, including the one that had no key when loaded.
    SaveColumnWidths(&view, ini, "Main");
    EXPECT_EQ(IniFile(ini).readInteger("Main", "ListView1_Col_2_Width", 0), 77);
    LoadColumnWidths(nullptr, ini, "Main");
}

TEST(ProgressTest, ShortOperationNeverShowsLongOneDoes) {
    ManualClock clk;
    setClock(&clk);
    // The first call creates the window but keeps it hidden; it shows only once more than 1000 ms
    // have passed since the start, so 600 + 400 = 1000 leaves it hidden.
    ShowProgress(0, 10, "work");
    ASSERT_NE(Progress(), nullptr);
    EXPECT_FALSE(Progress()->isVisible());
    clk.advance(600);
    ShowProgress(5, 10, "work");
    EXPECT_FALSE(Progress()->isVisible());
    clk.advance(400);
    ShowProgress(6, 10, "work");
    EXPECT_FALSE(Progress()->isVisible()) << "exactly 1000 ms is not more than 1000";
    ShowProgress(10, 10, "work");
    // Reaching the maximum destroys the window.
    EXPECT_EQ(Progress(), nullptr);

    ShowProgress(0, 10, "long");
    clk.advance(1001);
    ShowProgress(1, 10, "long");
    ASSERT_NE(Progress(), nullptr);
    EXPECT_TRUE(Progress()->isVisible());
    EXPECT_EQ(Progress()->windowTitle(), "long");
    // A call with maximum 0 and an empty caption also ends the operation.
    ShowProgress(0, 0, "");
    EXPECT_EQ(Progress(), nullptr);
    setClock(nullptr);
}

// An operation on the window thread that reports progress lets the windows
// paint: what waits in the event queue (a repaint, a timer) is run meanwhile.
TEST(ProgressTest, ProgressThatMayPaintLetsTheWindowThreadRunItsEvents) {
    ManualClock clk;
    setClock(&clk);
    int ran = 0;
    QTimer::singleShot(0, [&ran] { ++ran; });
    // The first painting call runs the events already queued, so afterFirst takes the timer count
    // as it was after that call rather than assuming it.
    ShowProgressPainting(0, 10, "work");
    const int afterFirst = ran;
    QTimer::singleShot(0, [&ran] { ++ran; });
    // One millisecond short of kProgressPumpMs, the second queued timer must not run; one more
    // millisecond lets the next call run it, bringing ran to 2.
    clk.advance(kProgressPumpMs - 1);
    ShowProgressPainting(1, 10, "work");
    EXPECT_EQ(ran, afterFirst) << "not more often than every " << kProgressPumpMs << " ms";
    clk.advance(1);
    ShowProgressPainting(2, 10, "work");
    EXPECT_EQ(ran, 2);
    ShowProgressPainting(10, 10, "work");
    setClock(nullptr);
}

TEST(ProgressTest, BusyWorkRunsOffTheWindowThreadWhileItKeepsRunning) {
    const auto windowThread = std::this_thread::get_id();
    std::thread::id workThread;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    // The 5 ms timer can only tick during the 300 ms of work if the window thread keeps handling
    // events while the work runs on another thread.
    timer.start(5);
    bool seenWindow = false;
    RunWithBusyProgress("save", [&] {
        workThread = std::this_thread::get_id();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    // Checked after RunWithBusyProgress returns, when the work has already ended.
    seenWindow = Progress() != nullptr;
    EXPECT_NE(workThread, windowThread);
    EXPECT_GE(ticks, 2) << "the window thread kept running its timers";
    EXPECT_FALSE(seenWindow) << "the progress window is closed at the end";
    // An exception thrown by the work reaches the caller, and the progress window is still gone
    // afterwards.
    EXPECT_THROW(RunWithBusyProgress("save", [] { throw std::runtime_error("disk"); }),
                 std::runtime_error);
    EXPECT_EQ(Progress(), nullptr);
}

// Work off the window thread that tells its progress: the gauge shows the position
// and caption it last told, and the moving busy bar while it tells none.
TEST(ProgressTest, WorkOffTheWindowThreadShowsTheProgressItTells) {
    struct Seen {
        int maximum = -1, value = -1;
        QString caption;
    };
    // The window thread writes seen on each timer tick, and the work thread reads it through
    // shown, so both sides hold m.
    std::mutex m;
    Seen seen;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (TProgress* p = Progress()) {
            std::lock_guard lock(m);
            seen = {p->gauge()->maximum(), p->gauge()->value(), p->windowTitle()};
        }
    });
    timer.start(5);
    // The work goes on once the window thread has shown what it told, or gives up.
    auto shown = [&](int maximum, int value, const char* caption) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(m);
                if (seen.maximum == maximum && (maximum == 0 || seen.value == value) &&
                    seen.caption == caption)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    bool counted = false, busyAgain = false, countedAgain = false;
    RunWithProgress("start", [&](const ProgressReport& report) {
        report(3, 10, "rows");
        counted = shown(10, 3, "rows");
        // A report of (0, 0, "") turns the gauge busy and keeps the caption "rows" it had.
        report(0, 0, "");
        busyAgain = shown(0, 0, "rows");
        report(7, 20, "calls");
        countedAgain = shown(20, 7, "calls");
    });
    EXPECT_TRUE(counted) << "the position told";
    EXPECT_TRUE(busyAgain) << "nothing to count: busy, the caption kept";
    EXPECT_TRUE(countedAgain) << "a busy bar given a position shows it";
    EXPECT_EQ(Progress(), nullptr);
}

TEST(SysInfoTest, NumbersVersionsAndProcessor) {
    EXPECT_EQ(CardinalToStr(0), "0");
    // 4294967295 is the largest value a 32-bit unsigned number can hold.
    EXPECT_EQ(CardinalToStr(4294967295u), "4294967295");
    EXPECT_FALSE(GetOsVersionName().empty());
    // An existing file without a version and a missing file both give an empty string.
    EXPECT_EQ(GetFileVersionString("/etc/hostname"), "");
    EXPECT_EQ(GetFileVersionString("/no/such/file"), "");
    EXPECT_EQ(GetFileVersionString("/proc/self/exe"), "1.0.0.0");
    // The line driver carries its version; a cut-off copy of it has none.
    const std::string driver = LoadedDriverFile("/nowhere");
    EXPECT_EQ(fs::path(driver).filename(), "libzelan.so");
    // The driver's version must be four dot-separated numbers.
    EXPECT_TRUE(std::regex_match(GetFileVersionString(driver), std::regex("[0-9]+(\\.[0-9]+){3}")))
        << GetFileVersionString(driver);
    std::ifstream whole(driver, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(whole)), {});
    const std::string cut = (fs::temp_directory_path() / "zelan_cut_driver.so").string();
    // Copies of the driver cut to 0 bytes, 64 bytes and half its size must all give an empty
    // version.
    for (std::size_t size : {std::size_t(0), std::size_t(64), bytes.size() / 2}) {
        SCOPED_TRACE(size);
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, size);
        EXPECT_EQ(GetFileVersionString(cut), "");
    }
    fs::remove(cut);

    const std::string cpu = (fs::temp_directory_path() / "zelan_cpuinfo").string();
    std::ofstream(cpu) << "processor\t: 0\nmodel name\t:   Test CPU @ 2.00GHz  \nflags: x\n";
    // The name comes from the model name line, with the spaces around it trimmed.
    EXPECT_EQ(GetProcessorName(cpu), "Test CPU @ 2.00GHz");
    EXPECT_EQ(GetProcessorName("/no/such/cpuinfo"), "");
    fs::remove(cpu);
}

using MailTest = Dir;

// What the mail program told, once it has ended.
struct MailOutcome {
    // told is set only when the callback runs, and wait polls for it.
    bool told = false, sent = false;
    std::string why;
    TMailDone done() {
        // The callback captures this, so a MailOutcome must outlive its send; each test waits for
        // the result before leaving.
        return [this](bool s, const std::string& w) {
            told = true;
            sent = s;
            why = w;
        };
    }
    bool wait() {
        return zelan::test::waitFor([&] { return told; });
    }
};

TEST_F(MailTest, ArgumentsAreAListAndResultsMapToTexts) {
    // A stand-in mail program records its arguments, one a line.
    const std::string fake = file("fake-mail");
    const std::string record = file("args.txt");
    {
        std::ofstream s(fake);
        // The script writes each argument it gets on its own line into the record file and exits
        // with FAKE_EXIT, or 0 when that is unset.
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record
          << "'\nexit ${FAKE_EXIT:-0}\n";
    }
    fs::permissions(fake, fs::perms::owner_all);
    // An attachment name and a subject holding shell syntax must arrive unchanged as single
    // arguments, as the expected list shows.
    const std::string attach = file("rep; rm -rf x.zip");
    std::ofstream(attach) << "zip";

    MailOutcome sent;
    SendMapiMail("Dev", "dev@example.com", "Subj $(x)", "Body", attach, sent.done(), fake);
    ASSERT_TRUE(sent.wait());
    EXPECT_TRUE(sent.sent);
    EXPECT_EQ(sent.why, "");
    std::ifstream in(record);
    std::vector<std::string> args;
    for (std::string l; std::getline(in, l);)
        args.push_back(l);
    // The options come first, then the recipient as the name followed by the address in angle
    // brackets.
    std::vector<std::string> want{"--utf8", "--subject", "Subj $(x)", "--body",
                                  "Body",   "--attach",  attach,      "Dev <dev@example.com>"};
    EXPECT_EQ(args, want);

    MailOutcome bare;
    SendMapiMail("", "a@b", "s", "b", "", bare.done(), fake);
    ASSERT_TRUE(bare.wait());
    EXPECT_TRUE(bare.sent) << "no attachment";
    // The second run overwrites the record file, so --attach must be absent from the bare send's
    // arguments.
    std::ifstream in2(record);
    std::string all((std::istreambuf_iterator<char>(in2)), {});
    EXPECT_EQ(all.find("--attach"), std::string::npos);
}

TEST_F(MailTest, EachFailureSaysInRussianWhatFailed) {
    const std::string missing = file("missing.zip");
    const std::string present = file("x.zip");
    std::ofstream(present) << "zip";
    struct Case {
        const char* name;
        const char* script; // the mail program's body; empty: no program at all
        std::string attachment;
        std::string why;
    };
    const std::string program = file("mail");
    // The mail program's exit code chooses the message: 3, like a missing program, names the
    // program's path, 4 reports the code, 2 and 5 name the attachment, and a kill by signal is
    // reported as a crash. A missing attachment fails even though the program would exit 0.
    const Case cases[] = {
        {"no mail program", "", "", "Почтовая программа не найдена (" + program + ")"},
        {"xdg-email finds no mail client", "exit 3", "",
         "Почтовая программа не найдена (" + program + ")"},
        {"the mail program refuses", "exit 4", "",
         "Почтовая программа отказалась отправить сообщение (код 4)"},
        {"it says the attachment is missing", "exit 2", present,
         "Файл вложения не найден: \"" + present + "\""},
        {"it cannot read the attachment", "exit 5", present,
         "Нет доступа к файлу вложения: \"" + present + "\""},
        {"it crashes", "kill -9 $$", "", "Почтовая программа завершилась аварийно"},
        {"the attachment is gone before it starts", "exit 0", missing,
         "Файл вложения не найден: \"" + missing + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed on each pass, and rewritten only when the case has a script, so the first case
        // finds no program at all.
        fs::remove(program);
        if (*c.script) {
            std::ofstream(program) << "#!/bin/sh\n" << c.script << "\n";
            fs::permissions(program, fs::perms::owner_all);
        }
        MailOutcome r;
        SendMapiMail("", "a@b", "s", "b", c.attachment, r.done(), program);
        ASSERT_TRUE(r.wait());
        EXPECT_FALSE(r.sent);
        EXPECT_EQ(r.why, c.why);
    }
}

TEST_F(MailTest, TheWindowStaysLiveWhileTheMailProgramRuns) {
    // The mail program waits until the test lets it end, as a mail client does until
    // the operator has written the mail.
    const std::string program = file("mail");
    const std::string go = file("go");
    std::ofstream(program) << "#!/bin/sh\nwhile [ ! -e '" << go << "' ]; do sleep 0.05; done\n"
                           << "exit 4\n";
    fs::permissions(program, fs::perms::owner_all);
    MailOutcome r;
    SendMapiMail("", "a@b", "s", "b", "", r.done(), program);
    // SendMapiMail returns while the script is still waiting for the go file, and the result
    // arrives later through the callback.
    EXPECT_FALSE(r.told) << "returned before the mail program ended";
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    EXPECT_TRUE(zelan::test::waitFor([&] { return ticks >= 5; })) << "the event loop runs";
    EXPECT_FALSE(r.told);
    // Creating the go file lets the script end with exit code 4.
    std::ofstream(go) << "";
    ASSERT_TRUE(r.wait());
    EXPECT_EQ(r.why, "Почтовая программа отказалась отправить сообщение (код 4)");
}

TEST(SplashAboutTest, DefaultsAndLanguage) {
    // With SkinLoaded set to 0, the splash and about windows show the values below.
    branding().SkinLoaded = 0;
    TStart s;
    EXPECT_EQ(s.NameLabel->text(), "ZELAN");
    EXPECT_EQ(s.MakerLabel->text(), "2004");
    EXPECT_EQ(s.size(), QSize(308, 164));
    s.show();
    // The system label and the description are compared only after show().
    EXPECT_EQ(s.SystemLabel->text().toStdString(), texts().start.textAlarmSystem);
    TAboutBox a;
    EXPECT_EQ(a.ProductName->text(), "ЗЕЛАН");
    EXPECT_EQ(a.Data->text(), "2010");
    a.show();
    EXPECT_EQ(a.windowTitle(), "О программе");
    EXPECT_EQ(a.Description->text().toStdString(), texts().aboutBox.textDescription);
}

TEST(SplashAboutTest, TheSplashPaintsWhiteInsideAGreyFrame) {
    branding().SkinLoaded = 0;
    TStart s;
    s.show();
    QApplication::processEvents();
    const QImage image = s.grab().toImage();
    // Below the picture, left of the texts: the window's own background.
    EXPECT_EQ(image.pixelColor(40, 140), QColor(Qt::white)) << "background";
    EXPECT_EQ(image.pixelColor(0, 80), QColor("gray")) << "left edge";
    EXPECT_EQ(image.pixelColor(150, image.height() - 1), QColor("gray")) << "bottom edge";
}

TEST(SplashAboutTest, TheAboutWindowShowsEveryLineOfItsDescription) {
    // The texts are saved and restored at the end, because the loop replaces the description.
    const LanguageTexts saved = languageTexts();
    const std::string longText =
        "Система автоматизированного оповещения абонентов по телефонным линиям, "
        "с отчётами, журналами и группами абонентов, для дежурных служб предприятия";
    for (const std::string& text : {saved.aboutBox.textDescription, longText}) {
        languageTexts().aboutBox.textDescription = text;
        TAboutBox a;
        a.show();
        QApplication::processEvents();
        const QLabel* d = a.Description;
        // The label must be at least as tall as its text needs at its width, so that no line is
        // cut off.
        EXPECT_GE(d->height(), d->heightForWidth(d->width())) << text;
        for (const QWidget* w : std::initializer_list<const QWidget*>{
                 a.ProductName, a.Description, a.Version, a.Data, a.OKButton}) {
            // Each widget's rectangle in the dialog's coordinates must lie inside the dialog and
            // be no shorter than its minimum size hint.
            const QRect r(w->mapTo(&a, QPoint(0, 0)), w->size());
            EXPECT_TRUE(a.rect().contains(r)) << w->objectName().toStdString() << " in " << text;
            EXPECT_GE(w->height(), w->minimumSizeHint().height())
                << w->objectName().toStdString() << " in " << text;
        }
        // The labels below it start below its last line.
        EXPECT_GE(a.Version->y(), d->y() + d->heightForWidth(d->width())) << text;
    }
    languageTexts() = saved;
}
