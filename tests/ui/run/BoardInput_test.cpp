/*
 * Tests of the run-time input widgets against the simulated driver: the TSlider control on its
 * own, the TAru gain window with a slider and label per line, and the THardvareInfo board panel.
 * The Driver fixture writes a simulator file into a temporary folder for each test, points the
 * driver at it, starts the driver and waits until it reports itself initialised, so each test
 * using the fixture must call start first. TearDown shuts the driver down and removes the folder.
 * Levels set in the gain window reach the simulated lines, and the tests read them back through
 * zelanSimGetLineInfo.
 */
#include "UiTestSupport.h"
#include "run/BoardInfo.h"
#include "run/InputGain.h"
#include "run/Slider.h"

#include <settings/Settings.h>
#include <sim_control.h>
#include <zelan.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

// Registers the shared Qt environment with gtest during static initialisation; the pointer is kept
// only so that the call runs.
[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

// The simulated driver with the given board set-up, initialised.
class Driver : public ::testing::Test {
protected:
    void start(const std::string& boards) {
        // The folder name joins the process id and the test name, so separate test processes and
        // successive tests do not share files; a leftover folder of the same name is removed
        // first.
        dir_ = fs::temp_directory_path() /
               ("zelan_bi_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // InitMs=0 comes ahead of the caller's board sections, which follow unchanged; the
        // temporary stream is destroyed at the end of this statement, which closes the file before
        // the simulator is pointed at it.
        std::ofstream(dir_ / "sim.ini") << "[Simulator]\nInitMs=0\n" << boards;
        ASSERT_EQ(zelanSimUseFile((dir_ / "sim.ini").string().c_str()), 0);
        ASSERT_EQ(InitDll(dir_.string().c_str()), 0);
        // Polls the program state up to 1000 times with 5 ms between reads, about five seconds in
        // all, and returns as soon as the state is initialised.
        for (int i = 0; i < 1000; ++i) {
            TProgrammState ps{};
            GetProgrammState(&ps);
            if (ps.State == ZELAN_PS_INITIALISED)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "driver not initialised";
    }
    void TearDown() override {
        // The driver is shut down first, while its simulator file and folder still exist.
        ShutdownDll();
        zelanSimUseFile(nullptr);
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    // Press and move report the button as held, but a release reports no held buttons because the
    // button has just been let go.
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(SliderTest, ValueIsClampedAndAnnouncedOnlyOnChange) {
    TSlider s;
    int announced = 0;
    QObject::connect(&s, &TSlider::valueChanged, [&] { ++announced; });
    EXPECT_EQ(s.size(), QSize(25, 200));
    s.SetMaximum(7);
    struct Case {
        int set, stored, count;
    } cases[] = {{3, 3, 1}, {3, 3, 1}, {9, 7, 2}, {12, 7, 2}, {-4, 0, 3}};
    for (auto& c : cases) {
        s.SetValue(c.set);
        EXPECT_EQ(s.Value(), c.stored) << c.set;
        EXPECT_EQ(announced, c.count) << c.set;
    }
    // Lowering the maximum below the current value, or raising the minimum above it, pulls the
    // value into the new range.
    s.SetValue(7);
    s.SetMaximum(5);
    EXPECT_EQ(s.Value(), 5) << "a new maximum moves the value into range";
    s.SetMinimum(6);
    EXPECT_EQ(s.Value(), 6);
}

TEST(SliderTest, DraggingTheThumbMovesByDistance) {
    TSlider s;
    s.SetMaximum(7);
    s.resize(25, 155); // room of 140 pixels: 20 pixels a step
    const QPoint thumb = s.ThumbRect().center();
    mouse(&s, QEvent::MouseButtonPress, thumb);
    EXPECT_TRUE(s.Dragging());
    // At 20 pixels a step, 45 pixels up is 2.25 steps, and the value moves by whole steps only, so
    // it becomes 2; the 400-pixel move below is 20 steps and clamps at the maximum 7.
    mouse(&s, QEvent::MouseMove, thumb - QPoint(0, 45));
    EXPECT_EQ(s.Value(), 2) << "45 pixels up are two whole steps";
    mouse(&s, QEvent::MouseMove, thumb - QPoint(0, 400));
    EXPECT_EQ(s.Value(), 7);
    mouse(&s, QEvent::MouseButtonRelease, thumb);
    EXPECT_FALSE(s.Dragging());
    mouse(&s, QEvent::MouseMove, thumb);
    EXPECT_EQ(s.Value(), 7) << "no dragging after release";
    // At value 7 the thumb is near the top, so a press at y 150 in a 155-pixel widget misses it
    // and no drag starts.
    mouse(&s, QEvent::MouseButtonPress, QPoint(2, 150)); // off the thumb
    EXPECT_FALSE(s.Dragging());
}

using InputGainTest = Driver;

TEST_F(InputGainTest, EightLinesHideTheRestAndStoreEightValues) {
    start("[Board1]\nChannels=8\n");
    const std::string ini = (dir_ / "z.ini").string();
    TSettings settings(ini);
    settings.WriteIndexedValue(SID_ARU_LEVEL_VALUE, 2, 6);
    TAru aru;
    aru.SetSettings(&settings);
    std::vector<std::pair<int, int>> lines;
    for (int c = 0; c < 8; ++c)
        lines.emplace_back(0, c);
    aru.SetLines(lines);
    aru.LoadLevels(settings);
    EXPECT_EQ(aru.Slider(1)->Value(), 3);
    EXPECT_EQ(aru.Slider(2)->Value(), 6);
    aru.show();
    // The window has 36 slider and label pairs numbered from 1; with eight lines only the first
    // eight are shown.
    for (int i = 1; i <= 36; ++i) {
        EXPECT_EQ(aru.Slider(i)->isVisible(), i <= 8) << i;
        EXPECT_EQ(aru.Label(i)->isVisible(), i <= 8) << i;
    }
    // Sliders are numbered from 1 while channels start at 0, so slider 5 drives channel 4 of board
    // 0.
    aru.Slider(5)->SetValue(1);
    ZelanSimLineInfo info{};
    zelanSimGetLineInfo(0, 4, &info);
    EXPECT_EQ(info.SensLevel, 1);
    aru.Slider(12)->SetValue(5); // beyond the lines: nothing is sent
    aru.close();
    for (int i = 1; i <= 8; ++i)
        EXPECT_TRUE(settings.ReadIndexedValue(SID_ARU_LEVEL_VALUE, i, -1) != -1) << i;
    EXPECT_EQ(settings.ReadIndexedValue(SID_ARU_LEVEL_VALUE, 5, -1), 1);
    EXPECT_EQ(settings.ReadIndexedValue(SID_ARU_LEVEL_VALUE, 9, -1), -1);
    aru.show();
    aru.Slider(3)->SetValue(7);
    aru.reject(); // Esc stores the values too
    EXPECT_EQ(settings.ReadIndexedValue(SID_ARU_LEVEL_VALUE, 3, -1), 7);
}

// The gain is set without a mouse: Tab reaches each line's slider in order and then
// the close button; the keys move the slider and the line takes the level.
TEST_F(InputGainTest, TheSlidersAreReachedAndMovedByKeyboard) {
    start("[Board1]\nChannels=3\n");
    TSettings settings((dir_ / "z.ini").string());
    TAru aru;
    aru.SetSettings(&settings);
    aru.SetLines({{0, 0}, {0, 1}, {0, 2}});
    aru.LoadLevels(settings);
    aru.show();
    // The window must be active for key focus and Tab to work; qWaitForWindowActive fails the test
    // if it never becomes active.
    QApplication::setActiveWindow(&aru);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&aru));
    aru.bClose->setFocus();
    EXPECT_EQ(zelan::test::namesOf(zelan::test::tabWalk()),
              (std::vector<std::string>{"Slider1", "Slider2", "Slider3", "bClose"}));
    TSlider* s = aru.Slider(2);
    s->setFocus();
    // Each key acts on the value the previous one left: Home gives 0, Down at 0 stays 0, Up and
    // Right raise by one, Left lowers by one, End gives 7, Up at 7 stays, and PageDown and PageUp
    // also move by one step here.
    struct Case {
        Qt::Key key;
        int value;
    } cases[] = {{Qt::Key_Home, 0},  {Qt::Key_Down, 0},     {Qt::Key_Up, 1},
                 {Qt::Key_Right, 2}, {Qt::Key_Left, 1},     {Qt::Key_End, 7},
                 {Qt::Key_Up, 7},    {Qt::Key_PageDown, 6}, {Qt::Key_PageUp, 7}};
    for (const Case& c : cases) {
        QTest::keyClick(s, c.key);
        EXPECT_EQ(s->Value(), c.value) << QKeySequence(c.key).toString().toStdString();
        ZelanSimLineInfo info{};
        // After every key the simulated channel 1, which slider 2 drives, must report the same
        // level.
        zelanSimGetLineInfo(0, 1, &info);
        EXPECT_EQ(info.SensLevel, c.value) << "the line takes the level";
    }
    aru.close();
}

using BoardInfoTest = Driver;

TEST_F(BoardInfoTest, OneUnitBoardShowsOnlyUnitOne) {
    // The board declares one adapter, so unit one shows that adapter's data and units two and
    // three show a dash under a grey caption; the second board panel stays hidden because no
    // second board is set up.
    start("[Board1]\nChannels=4\nVersion=2.3\nAdapters=1\nAdapter1=1,0,128,213,1.4,100234\n");
    THardvareInfo w;
    w.show();
    const auto& p = w.Panel(0);
    EXPECT_TRUE(p.box->isVisible());
    EXPECT_FALSE(w.Panel(1).box->isVisible());
    EXPECT_EQ(p.version->text(), "2.3");
    EXPECT_EQ(p.channels->text(), "4");
    EXPECT_EQ(p.units->text(), "1");
    EXPECT_EQ(p.unit[0].v5->text(), "5.02");
    EXPECT_EQ(p.unit[0].v12->text(), "12.00");
    EXPECT_EQ(p.unit[0].serial->text(), "100234");
    EXPECT_EQ(p.unit[0].caption->styleSheet(), "color: black;");
    for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(p.unit[k].serial->text(), "-") << k;
        EXPECT_EQ(p.unit[k].caption->styleSheet(), "color: #AAAAAA;") << k;
    }
}
