// The recorder against the fake sound card: what reaches "wav.tmp", the saved copy,
// the close question and the playback of the take.
#include "TabOrder.h"
#include "UiTestSupport.h"
#include "messages/WaveRecorder.h"

#include "media/JDXWavePlayer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <deque>
#include <fstream>

#include "FakeAudio.h"

using namespace zelan;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

std::vector<std::uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t(i * 3 + i / 509);
    return v;
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test::scratchDir("rec");
        open();
    }
    // A recorder window for the confirmation prompt, its messages and save dialog
    // answered by the test.
    void open() {
        rec = std::make_unique<TRecorder>(dir.string(), "confirm.dat", audio::kMessageFormat, fake);
        rec->Message = [this](const QString& text, int, bool question) {
            messages.push_back(text.toStdString());
            if (question && !answers.empty()) {
                const bool yes = answers.front();
                answers.pop_front();
                return yes;
            }
            return question && answerYes;
        };
        rec->ChooseSaveFile = [this] {
            if (saves.empty())
                return saveAs;
            const std::string name = saves.front();
            saves.pop_front();
            return name;
        };
    }
    void TearDown() override {
        rec.reset();
        fs::remove_all(dir);
    }
    // Lets the fake microphone deliver `ms` of sound and the window take it.
    void record(std::chrono::milliseconds ms) {
        auto input = fake->inputs().back();
        const std::size_t before = fake->snapshotInput(*input).position;
        clock->advance(ms);
        const std::size_t want = before + std::size_t(ms.count()) * 32;
        // (the predicate runs under the fake's lock: it reads the record only)
        fake->waitUntil([&] { return input->position >= want - want % 16000; });
        test::waitFor([&] { return fs::file_size(rec->TempFile()) >= 58 + (want - want % 16000); },
                      5000);
    }

    fs::path dir;
    std::shared_ptr<audio::FakeClock> clock = std::make_shared<audio::FakeClock>();
    std::shared_ptr<audio::FakeAudioBackend> fake =
        std::make_shared<audio::FakeAudioBackend>(clock);
    std::unique_ptr<TRecorder> rec;
    std::vector<std::string> messages;
    bool answerYes = true;
    std::deque<bool> answers; // the questions' answers first, then `answerYes`
    std::string saveAs;
    std::deque<std::string> saves; // the save dialog's answers first, then `saveAs`
};

} // namespace

TEST_F(RecorderTest, StopBeforeTheFirstBufferLeavesTheBareHeader) {
    rec->bRecClick();
    ASSERT_TRUE(rec->Recording());
    EXPECT_FALSE(rec->bRec->isEnabled());
    EXPECT_TRUE(rec->bStop->isEnabled());
    rec->bStopClick();
    const std::vector<std::uint8_t> expected = {
        0x52, 0x49, 0x46, 0x46, 0x32, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74,
        0x20, 0x12, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x7D,
        0x00, 0x00, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00, 0x66, 0x61, 0x63, 0x74, 0x04, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(readFile(rec->TempFile()), expected);
    EXPECT_TRUE(rec->bRec->isEnabled());
    EXPECT_TRUE(rec->bPlay->isEnabled());
    EXPECT_TRUE(rec->bSave->isEnabled());
    EXPECT_FALSE(rec->bStop->isEnabled());
}

TEST_F(RecorderTest, BuffersAndTheLastPartialOneReachTheFile) {
    const auto voice = pattern(40000);
    fake->feedInput(voice);
    rec->bRecClick();
    record(500ms);
    EXPECT_EQ(fs::file_size(rec->TempFile()), 16058u) << "one buffer";
    EXPECT_EQ(rec->lState->text().toStdString(), "0 мин.   1 сек.") << "0.5 s rounds to 1";
    record(600ms); // a second buffer and a tenth of a second into the third
    rec->bStopClick();
    const auto file = readFile(rec->TempFile());
    ASSERT_EQ(file.size(), 58u + 35200u) << "the partial buffer is kept";
    EXPECT_TRUE(std::equal(voice.begin(), voice.begin() + 35200, file.begin() + 58));
    const auto header = audio::waveHeader(audio::kMessageFormat, 35200);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
}

TEST_F(RecorderTest, ElapsedTimeText) {
    TRecorderTexts t;
    EXPECT_EQ(TRecorder::ElapsedText(65, t).toStdString(), "1 мин.   5 сек.");
    EXPECT_EQ(TRecorder::ElapsedText(0, t).toStdString(), "0 мин.   0 сек.");
}

TEST_F(RecorderTest, EveryPictureButtonSaysWhatItDoes) {
    for (const char* name : {"bRec", "bStop", "bPlay", "bSave"}) {
        auto* b = rec->findChild<QToolButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_FALSE(b->toolTip().isEmpty()) << name;
    }
}

TEST_F(RecorderTest, FolderAndSaveFilterFollowTheArguments) {
    EXPECT_EQ(rec->RecordingFolder(), dir.string());
    EXPECT_EQ(rec->TempFile(), (dir / "wav.tmp").string());
    EXPECT_EQ(rec->SaveFilter().toStdString(),
              "Wav Files (*.wav)|*.wav|All Files|*.*|(*.dat)|*.dat");
    EXPECT_EQ(rec->SaveFilterIndex(), 3);
    TRecorder plain((dir / "missing").string(), "", audio::kMessageFormat, fake);
    EXPECT_EQ(plain.RecordingFolder(), fs::current_path().string());
    EXPECT_EQ(plain.SaveFilter().toStdString(), "Wav Files (*.wav)|*.wav|All Files|*.*");
    EXPECT_EQ(plain.SaveFilterIndex(), 1);
    EXPECT_EQ(plain.windowTitle().toStdString(), "Recorder");
}

TEST_F(RecorderTest, NoInputDeviceShowsTheDeviceErrorAndChangesNothing) {
    fake->setDevices(true, false);
    rec->bRecClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Невозможно открыть устройство!\n", 0), 0u) << messages[0];
    EXPECT_FALSE(rec->Recording());
    EXPECT_TRUE(rec->bRec->isEnabled());
    EXPECT_FALSE(rec->bStop->isEnabled());
    EXPECT_TRUE(rec->Saved());
}

TEST_F(RecorderTest, SavingOntoAnExistingSpellingKeepsOneFile) {
    std::ofstream(dir / "Confirm.dat") << "old";
    rec->bRecClick();
    record(500ms);
    rec->bStopClick();
    saveAs = (dir / "confirm.dat").string();
    EXPECT_TRUE(rec->bSaveClick());
    EXPECT_TRUE(rec->Saved());
    EXPECT_FALSE(fs::exists(dir / "confirm.dat") && fs::exists(dir / "Confirm.dat") &&
                 !fs::equivalent(dir / "confirm.dat", dir / "Confirm.dat"));
    EXPECT_EQ(fs::file_size(dir / "Confirm.dat"), 16058u);
}

// A cancelled save dialog asks again: the take goes only on No.
TEST_F(RecorderTest, EveryWayOutClosesTheWindowAfterTheQuestion) {
    enum Way { CloseButton, Escape, WindowClose };
    struct Case {
        const char* name;
        Way way;
        bool record;                    // an unsaved take is on hand
        std::vector<bool> yes;          // the answers to the question
        std::vector<const char*> saves; // the save dialog's answers, "" for cancel
        int asked;
        bool saved;
    };
    const Case cases[] = {
        {"Yes, the save dialog cancelled, then No",
         CloseButton,
         true,
         {true, false},
         {""},
         2,
         false},
        {"Yes, cancelled, Yes and a name",
         CloseButton,
         true,
         {true, true},
         {"", "take.wav"},
         2,
         true},
        {"Yes and a name", CloseButton, true, {true}, {"take.wav"}, 1, true},
        {"No", Escape, true, {false}, {"take.wav"}, 1, false},
        {"the window's close button, Yes and a name",
         WindowClose,
         true,
         {true},
         {"take.wav"},
         1,
         true},
        {"Esc, Yes, cancelled twice, No", Escape, true, {true, true, false}, {"", ""}, 3, false},
        {"nothing recorded: no question", WindowClose, false, {}, {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "take.wav");
        fs::remove(dir / "wav.tmp");
        open();
        messages.clear();
        answers.assign(c.yes.begin(), c.yes.end());
        answerYes = false; // a question past the script would end in No
        saves.clear();
        for (const char* save : c.saves)
            saves.push_back(*save ? (dir / save).string() : "");
        saveAs.clear();
        rec->show();
        ASSERT_TRUE(test::waitFor([&] { return rec->isVisible(); }));
        if (c.record) {
            rec->bRecClick();
            record(500ms);
        }
        switch (c.way) {
        case CloseButton:
            QTest::mouseClick(rec->bExit, Qt::LeftButton);
            break;
        case Escape:
            QTest::keyClick(rec.get(), Qt::Key_Escape);
            break;
        case WindowClose: // what Alt+F4 and the title bar's button send
            QCloseEvent closing;
            QApplication::sendEvent(rec.get(), &closing);
            break;
        }
        EXPECT_FALSE(rec->isVisible());
        EXPECT_FALSE(rec->Recording()) << "the recording was finalized first";
        EXPECT_EQ(messages,
                  std::vector<std::string>(std::size_t(c.asked), "Сохранить записанные данные?"));
        EXPECT_TRUE(answers.empty()) << "every scripted answer was asked for";
        EXPECT_EQ(fs::exists(dir / "take.wav"), c.saved);
        if (c.saved) {
            EXPECT_EQ(fs::file_size(dir / "take.wav"), 16058u);
        }
        EXPECT_FALSE(fs::exists(rec->TempFile())) << "wav.tmp leaves with the window";
    }
}

// The window torn down without its close (the program ending under it) takes the
// take with it too.
TEST_F(RecorderTest, NoTakeStaysBehindTheWindow) {
    rec->bRecClick();
    record(500ms);
    rec->bStopClick();
    ASSERT_TRUE(fs::exists(dir / "wav.tmp"));
    rec.reset();
    EXPECT_FALSE(fs::exists(dir / "wav.tmp"));
}

TEST_F(RecorderTest, TheSaveDialogListsEachFilterOnceAndCancelAsksAgain) {
    EXPECT_EQ(TRecorder::NameFilters("Wav Files (*.wav)|*.wav|All Files|*.*|(*.dat)|*.dat"),
              (QStringList{"Wav Files (*.wav)", "All Files (*.*)", "(*.dat)"}));
    // The real dialog, as the operator meets it after Yes.
    rec->ChooseSaveFile = nullptr;
    QStringList shown;
    QString selected;
    QTimer watch; // answers the dialog once it shows
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                shown = d->nameFilters();
                selected = d->selectedNameFilter();
                d->reject();
            }
        }
    });
    watch.start(20);
    answers = {true, false};
    rec->show();
    rec->bRecClick();
    record(500ms);
    QTest::mouseClick(rec->bExit, Qt::LeftButton);
    EXPECT_EQ(messages.size(), 2u) << "the question came back after the cancelled dialog";
    EXPECT_EQ(shown, (QStringList{"Wav Files (*.wav)", "All Files (*.*)", "(*.dat)"}));
    EXPECT_EQ(selected, "(*.dat)") << "the proposed name's extension";
    EXPECT_FALSE(rec->isVisible());
}

// The confirmation prompt saved under the proposed "confirm.dat" over an existing
// "Confirm.dat": the dialog asks before replacing, as for any wave; No keeps the
// old prompt and the dialog, Yes replaces it (one file, its spelling kept).
TEST_F(RecorderTest, ReplacingAPromptSpelledOtherwiseIsAsked) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "Yes" : "No");
        std::ofstream(dir / "Confirm.dat") << "old";
        open();
        rec->ChooseSaveFile = nullptr; // the real dialog
        rec->bRecClick();
        record(500ms);
        rec->bStopClick();
        std::vector<std::string> questions;
        int dialogs = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* top = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(top)) {
                questions.push_back(box->text().toStdString());
                QTest::mouseClick(box->button(replace ? QMessageBox::Yes : QMessageBox::No),
                                  Qt::LeftButton);
            } else if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) {
                if (dialogs++ > 0 || !questions.empty()) {
                    d->reject(); // after No the dialog is still there
                    return;
                }
                EXPECT_TRUE(d->testOption(QFileDialog::ReadOnly));
                auto* name = d->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(name, nullptr);
                EXPECT_EQ(name->text(), "confirm.dat") << "the proposed name";
                // From outside this tick, which must go on to answer the question.
                QTimer::singleShot(0, name, [name] { QTest::keyClick(name, Qt::Key_Return); });
            }
        });
        watch.start(20);
        EXPECT_EQ(rec->bSaveClick(), replace);
        watch.stop();
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_NE(questions[0].find("Confirm.dat"), std::string::npos) << questions[0];
        EXPECT_EQ(fs::file_size(dir / "Confirm.dat"), replace ? 16058u : 3u);
        EXPECT_FALSE(fs::exists(dir / "confirm.dat") &&
                     !fs::equivalent(dir / "confirm.dat", dir / "Confirm.dat"));
    }
}

TEST_F(RecorderTest, PlaysTheTakeBackWithTheTrackBar) {
    fake->feedInput(pattern(32000));
    rec->bRecClick();
    record(1000ms);
    rec->bStopClick();
    rec->bPlayClick();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(rec->Player().GetStateText(), "Play");
    EXPECT_EQ(rec->Track->maximum(), 1000);
    EXPECT_TRUE(rec->Track->isEnabled());
    EXPECT_FALSE(rec->bRec->isEnabled());
    EXPECT_TRUE(rec->bStop->isEnabled());
    // Let it play to the end, then the bar seeks and plays again.
    // (the clock waits for the player's threads, so a slow machine only takes longer)
    auto out = fake->lastOutput();
    for (int i = 0; i < 2000 && rec->Player().GetStateText() == "Play"; ++i) {
        fake->waitUntil([&] { return out->queued.size() > 0 || out->written >= 32000; }, 50ms);
        clock->advance(20ms);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(rec->Player().GetStateText(), "Stop");
    rec->Track->setValue(500);
    EXPECT_EQ(rec->Player().GetPosition(), 500);
    EXPECT_EQ(rec->Player().Play(), 0);
    EXPECT_EQ(rec->Player().GetStateText(), "Play");
    rec->bStopClick();
    EXPECT_EQ(rec->Player().GetStateText(), "Close");
    EXPECT_TRUE(rec->bRec->isEnabled());
}

TEST_F(RecorderTest, AFailedCloseOfTheSoundOutputIsShown) {
    fake->feedInput(pattern(16000));
    rec->bRecClick();
    record(500ms);
    rec->bStopClick();
    rec->bPlayClick();
    ASSERT_EQ(rec->Player().GetStateText(), "Play");
    fake->setOutputLost(true);
    rec->bStopClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Close Соединение со звуковым сервером потеряно");
    // Stop itself leaves the state alone; its reset ends both blocks, which the playback
    // thread takes for the end of the file, whenever it gets to run.
    EXPECT_NE(rec->Player().GetStateText(), "Close") << "the device is still there";
    EXPECT_TRUE(test::waitFor([&] { return rec->Player().GetStateText() == "Stop"; }, 5000));
    // A later stop finds no device: closed, and nothing more is shown.
    EXPECT_EQ(rec->Player().Stop(), 0);
    EXPECT_EQ(rec->Player().GetStateText(), "Close");
    EXPECT_EQ(messages.size(), 1u);
    // Playing again works once the server is back.
    fake->setOutputLost(false);
    rec->bPlayClick();
    EXPECT_EQ(rec->Player().GetStateText(), "Play");
    rec->bStopClick();
    EXPECT_EQ(rec->Player().GetStateText(), "Close");
    EXPECT_EQ(messages.size(), 1u);
}

// Before a take and with one (play, save and the position enabled): Tab from the
// first control goes through every control in reading order and comes round,
// Shift+Tab the same way back.
TEST_F(RecorderTest, TabGoesInReadingOrder) {
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "with a take" : "before a take");
        if (taken) {
            rec->bRecClick();
            rec->bStopClick();
            ASSERT_TRUE(rec->bSave->isEnabled());
        }
        test::expectTabInReadingOrder(rec.get());
    }
    answerYes = false; // the take is not kept at the close
}
