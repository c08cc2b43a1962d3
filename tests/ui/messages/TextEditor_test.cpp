// The text message editor and the speech settings window over the real engine; the
// sound card is a recorder and the file dialogs answer from the test.
#include "FileDialogProbe.h"
#include "UiTestSupport.h"
#include "messages/RichTextDocument.h"
#include "messages/TextEditor.h"
#include "messages/TextToSpeechConfig.h"

#include "IniFile.h"
#include "speech/RtfText.h"

#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

// Registers the shared Qt environment with gtest during static initialisation, before any test in
// this binary runs; the pointer is held only so that the call is made.
[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, because
// the failed stream's iterator already equals the end iterator.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Stands in for the sound card: Play only counts the call and reports success, so a test can see
// how many utterances reached output without any audio device.
class CountingCard : public TSpeechSoundCard {
public:
    bool Play(const std::vector<std::int16_t>&, int, std::string*) override {
        std::lock_guard lock(mutex);
        ++plays;
        return true;
    }
    // Guards plays, since Play may be called from another thread than the one that reads the
    // count.
    std::mutex mutex;
    int plays = 0;
};

class TextEditorTest : public ::testing::Test {
protected:
    // Both Txt and Wav exist before any editor is built, and the global sound card factory is
    // swapped for one that hands out this fixture's card. The old factory is kept so that TearDown
    // can restore it for later tests.
    void SetUp() override {
        dir = zelan::test::scratchDir("zelan_texteditor_");
        fs::create_directories(dir / "Txt");
        fs::create_directories(dir / "Wav");
        saved_ = SpeechSoundCardFactory();
        SpeechSoundCardFactory() = [this] { return card; };
    }
    void TearDown() override {
        SpeechSoundCardFactory() = saved_;
        fs::remove_all(dir);
    }
    // Writes an ini only when a body is given, always under the TEXTTOSPEECH section; with no body
    // no ini is written. Each of the three file questions is hooked to answer, so a test picks the
    // chosen path through fileAnswer and counts how often each question was put. An empty
    // fileAnswer acts as a cancelled dialog.
    std::unique_ptr<TTextEditor> editor(const std::string& iniBody = "") {
        if (!iniBody.empty())
            std::ofstream(dir / "ZELAN.ini") << "[TEXTTOSPEECH]\n" << iniBody;
        TTextEditor::Options o;
        o.TxtMessageDirectory = (dir / "Txt").string();
        o.WavMessageDirectory = (dir / "Wav").string();
        o.IniFileName = (dir / "ZELAN.ini").string();
        o.MessageDialog = dialogs.fn();
        auto e = std::make_unique<TTextEditor>(o);
        e->AskOpenText = [this] { return answer(asked.open); };
        e->AskSaveText = [this] { return answer(asked.saveText); };
        e->AskSaveWave = [this] { return answer(asked.saveWave); };
        return e;
    }
    // Counts the question in the given counter and returns the scripted path.
    std::string answer(int& counter) {
        ++counter;
        return fileAnswer;
    }

    fs::path dir;
    zelan::test::DialogScript dialogs;
    // Created before SetUp runs, so the factory lambda always returns this same card to every
    // speech object that the editor makes.
    std::shared_ptr<CountingCard> card = std::make_shared<CountingCard>();
    std::string fileAnswer;
    struct {
        int open = 0, saveText = 0, saveWave = 0;
    } asked;

private:
    TSpeechSoundCardFactory saved_;
};

// The empty-text warning must come before any file question: saveWave stays at zero. WaitIdle
// makes sure nothing was queued before the play count is read.
TEST_F(TextEditorTest, AnEmptyTextIsRefusedBeforeAnythingIsAsked) {
    auto e = editor();
    ASSERT_EQ(e->Tag(), 0);
    e->bSpeechClick();
    e->bSaveClick();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    for (const auto& s : dialogs.shown) {
        EXPECT_EQ(s.text, "Необходимо ввести сообщение!");
        EXPECT_EQ(s.caption, "Внимание");
        EXPECT_EQ(s.buttons, 0x0001);
        EXPECT_EQ(s.kind, 1);
    }
    EXPECT_EQ(asked.saveWave, 0);
    EXPECT_TRUE(e->Speech().WaitIdle(30000));
    EXPECT_EQ(card->plays, 0);
}

// The editor's three file dialogs only choose: no text or wave can be deleted or
// renamed from them.
TEST_F(TextEditorTest, EveryFileDialogIsReadOnly) {
    // The editor is built without the fixture's editor() so that its own Ask hooks stay in place.
    // Clicking the buttons then opens the real file dialogs, which FileDialogProbe inspects.
    fs::create_directories(dir / "Txt");
    TTextEditor::Options o;
    o.TxtMessageDirectory = (dir / "Txt").string();
    o.WavMessageDirectory = (dir / "Wav").string();
    o.IniFileName = (dir / "ZELAN.ini").string();
    o.MessageDialog = dialogs.fn();
    TTextEditor e(o); // with its own dialogs
    e.RichEdit->setPlainText("Внимание");
    // Each button paired with the folder its dialog must open in: the two text buttons use Txt and
    // bSave uses Wav.
    const std::pair<const char*, fs::path> places[] = {
        {"dxButton2", dir / "Txt"},
        {"dxButton3", dir / "Txt"},
        {"bSave", dir / "Wav"},
    };
    for (const auto& [button, folder] : places) {
        SCOPED_TRACE(button);
        // A fresh probe for each click, so that what is seen belongs to this button only.
        zelan::test::FileDialogProbe probe;
        QTest::mouseClick(e.findChild<QPushButton*>(button), Qt::LeftButton);
        ASSERT_TRUE(probe.seen.shown);
        EXPECT_EQ(probe.seen.folder, folder.string());
        EXPECT_TRUE(probe.seen.readOnly);
        EXPECT_FALSE(probe.seen.canChange);
        EXPECT_TRUE(probe.seen.baitKept);
    }
    EXPECT_TRUE(e.Speech().WaitIdle(30000));
}

// Whitespace counts as text: there is no warning and exactly one utterance reaches the card.
TEST_F(TextEditorTest, BlanksAreTextAndAreSpoken) {
    auto e = editor();
    e->RichEdit->setPlainText("   ");
    e->bSpeechClick();
    ASSERT_TRUE(e->Speech().WaitIdle(30000));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(card->plays, 1);
}

// A file already stands at the chosen path; after the asynchronous recording it must be replaced.
// The file must be larger than 16058 bytes, start with RIFF, and be the only entry in Wav.
TEST_F(TextEditorTest, RecordWritesTheWaveAndReplacesTheOldOneWhenComplete) {
    auto e = editor();
    const fs::path wave = dir / "Wav" / "Тревога.wav";
    std::ofstream(wave) << "old";
    fileAnswer = wave.string();
    std::vector<std::pair<std::string, bool>> done;
    QObject::connect(e.get(), &TTextEditor::waveFinished,
                     [&](const QString& f, bool ok) { done.emplace_back(f.toStdString(), ok); });
    e->RichEdit->setPlainText("Внимание! Учебная тревога.");
    e->bSaveClick();
    EXPECT_EQ(asked.saveWave, 1);
    // Writing the wave runs asynchronously, so the test waits for the waveFinished signal and does
    // not check right after the click.
    ASSERT_TRUE(zelan::test::waitFor([&] { return done.size() == 1; }));
    EXPECT_EQ(done[0].first, wave.string());
    EXPECT_TRUE(done[0].second);
    const std::string data = readAll(wave);
    ASSERT_GT(data.size(), 58u + 16000);
    EXPECT_EQ(data.substr(0, 4), "RIFF");
    EXPECT_TRUE(dialogs.shown.empty());
    // Only the wave is in the folder: no temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Wav"), fs::directory_iterator()), 1);
}

TEST_F(TextEditorTest, WithoutAnEngineTheMessagesSayWhatFailedAndTheOldWaveStays) {
    // An engine index far past the list leaves no engine selected. Speaking and saving then each
    // show one error dialog, and the existing wave keeps its bytes.
    auto e = editor("EngineIndex=99999\n");
    const fs::path wave = dir / "Wav" / "old.wav";
    std::ofstream(wave) << "old message";
    fileAnswer = wave.string();
    e->RichEdit->setPlainText("Текст");
    e->bSpeechClick();
    e->bSaveClick();
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].text, "Ошибка синтеза речи: Не выбран звуковой движок!");
    EXPECT_EQ(dialogs.shown[0].caption, "Ошибка");
    EXPECT_EQ(dialogs.shown[0].kind, 2);
    // No unrelated system message is appended.
    EXPECT_EQ(dialogs.shown[1].text, "Ошибка синтеза звукового файла: ERROR $00000001");
    EXPECT_EQ(dialogs.shown[1].kind, 2);
    EXPECT_EQ(readAll(wave), "old message");
}

TEST_F(TextEditorTest, ASynthesisThatFailsLateIsReported) {
    auto e = editor();
    const fs::path busy = dir / "Wav" / "busy.wav";
    // A non-empty directory at the target path cannot be replaced by a file. The failure therefore
    // comes only when the finished synthesis is moved into place, and it is reported after the
    // click has returned.
    fs::create_directories(busy / "inside"); // cannot be replaced by a file
    fileAnswer = busy.string();
    std::vector<std::pair<std::string, bool>> done;
    QObject::connect(e.get(), &TTextEditor::waveFinished,
                     [&](const QString& f, bool ok) { done.emplace_back(f.toStdString(), ok); });
    e->RichEdit->setPlainText("Текст");
    e->bSaveClick();
    ASSERT_TRUE(zelan::test::waitFor([&] { return done.size() == 1; }));
    EXPECT_FALSE(done[0].second);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].text.starts_with("Ошибка синтеза звукового файла: cannot rename"))
        << dialogs.shown[0].text;
}

// What the editor shows at a character: family, points, bold, italic, colour, and
// the paragraph's alignment.
struct Shown {
    std::string family;
    double points;
    bool bold, italic;
    QColor color;
    Qt::Alignment align;
    // The defaulted comparison checks every field, points included, as an exact double.
    bool operator==(const Shown&) const = default;
};

// The cursor is put one character past the start of the word, so charFormat gives the format of
// the word's first character. A missing word gives indexOf -1 and so position 0. A format with no
// family list gives an empty family.
Shown shownAt(QTextEdit& edit, const QString& word) {
    const int at = edit.toPlainText().indexOf(word);
    QTextCursor c(edit.document());
    c.setPosition(at + 1); // the format of the character before the cursor
    const QTextCharFormat f = c.charFormat();
    const QStringList families = f.fontFamilies().toStringList();
    return {families.value(0).toStdString(), f.fontPointSize(),
            f.fontWeight() >= QFont::Bold,   f.fontItalic(),
            f.foreground().color(),          c.blockFormat().alignment()};
}

TEST_F(TextEditorTest, MessagesAreKeptAsRichText) {
    auto e = editor();
    // As WordPad writes it: a centred bold title, a red italic word, another font.
    const fs::path wordpad = dir / "Txt" / "wordpad.rtf";
    std::ofstream(wordpad, std::ios::binary)
        << "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\fnil\\fcharset204 "
           "Arial;}{\\f1\\froman\\fcharset204 Times New Roman;}}\r\n{\\colortbl ;\\red255\\green0"
           "\\blue0;}\r\n\\viewkind4\\uc1\\pard\\qc\\b\\f0\\fs32 "
           "\\'c2\\'cd\\'c8\\'cc\\'c0\\'cd\\'c8"
           "\\'c5\\b0\\par\r\n\\pard\\f1\\fs24 \\'d3\\'f7\\'e5\\'e1\\'ed\\'e0\\'ff \\cf1\\i "
           "\\'f2\\'f0\\'e5\\'e2\\'ee\\'e3\\'e0\\cf0\\i0 .\\par\r\n}\r\n";
    const std::vector<std::pair<QString, Shown>> expected = {
        {"ВНИМАНИЕ", {"Arial", 16, true, false, QColor(Qt::black), Qt::AlignHCenter}},
        {"Учебная", {"Times New Roman", 12, false, false, QColor(Qt::black), Qt::AlignLeft}},
        {"тревога", {"Times New Roman", 12, false, true, QColor(Qt::red), Qt::AlignLeft}},
    };
    // Black and an invalid colour are both treated as black, so text in the automatic colour
    // matches whichever of the two the document reports.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(e->RichEdit->toPlainText().toStdString(), "ВНИМАНИЕ\nУчебная тревога.");
        for (const auto& [word, shown] : expected) {
            SCOPED_TRACE(word.toStdString());
            Shown got = shownAt(*e->RichEdit, word);
            if (!got.color.isValid() || got.color == QColor(Qt::black))
                got.color = QColor(Qt::black); // automatic
            EXPECT_EQ(got, shown);
        }
    };
    fileAnswer = wordpad.string();
    // The hooked question returns the prepared file, and loading replaces the editor's content
    // with it.
    e->mLoadClick();
    EXPECT_EQ(asked.open, 1);
    check("loaded");

    // Saved and loaded again: the same formatting, in the code page.
    const fs::path file = dir / "Txt" / "message.rtf";
    fileAnswer = file.string();
    e->mSaveClick();
    EXPECT_EQ(asked.saveText, 1);
    const std::string saved = readAll(file);
    // The saved file must hold these escaped code-page bytes, which shows that it is written in
    // the code page and not as Unicode escapes.
    EXPECT_NE(saved.find("\\'c2\\'cd\\'c8\\'cc\\'c0\\'cd\\'c8\\'c5"), std::string::npos) << saved;
    e->RichEdit->clear();
    e->mLoadClick();
    check("saved and reloaded");
    // The speech engine gets the plain text.
    const auto doc = RichTextFromRtf(saved);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->PlainText(), "ВНИМАНИЕ\nУчебная тревога.");

    // A cancelled dialog changes nothing; a file that cannot be read is reported.
    fileAnswer.clear();
    e->mLoadClick();
    EXPECT_EQ(e->RichEdit->toPlainText().toStdString(), "ВНИМАНИЕ\nУчебная тревога.");
    // LoadText called directly on a missing path returns false and shows a single error dialog
    // whose text names the file.
    EXPECT_FALSE(e->LoadText((dir / "Txt" / "missing.rtf").string()));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, "Ошибка");
    EXPECT_NE(dialogs.shown[0].text.find("missing.rtf"), std::string::npos);
    // A plain text file is taken as it is.
    std::ofstream(dir / "Txt" / "plain.txt") << "\xcf\xf0\xe8\xe2\xe5\xf2"; // code page 1251
    EXPECT_TRUE(e->LoadText((dir / "Txt" / "plain.txt").string()));
    EXPECT_EQ(e->RichEdit->toPlainText().toStdString(), "Привет");
}

TEST_F(TextEditorTest, FilesFromOtherEditorsShowAsTheirWritersMeantAndSaveSo) {
    auto e = editor();
    // As Word and LibreOffice write them: a table, hidden text, a bullet, a word of a
    // Western font in a document of code page 1252, the size only in the style.
    const fs::path outside = dir / "Txt" / "word.rtf";
    std::ofstream(outside, std::ios::binary)
        << "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset204 Times New "
           "Roman;}{\\f1\\fswiss\\fcharset0 Arial;}{\\f3\\fcharset2 Symbol;}}{\\stylesheet{\\s0"
           "\\f0\\fs28 Normal;}}\r\n\\trowd\\cellx2000\\cellx4000\\pard\\plain\\s0\\intbl "
           "\\'cf\\'ee\\'ed\\'e5\\'e4\\'e5\\'eb\\'fc\\'ed\\'e8\\'ea\\cell "
           "\\'cf\\'e5\\'f2\\'f0\\'ee\\'e2\\cell\\row\\pard\\plain\\s0 {\\listtext\\f3 \\'b7\\tab}"
           "\\'c2\\'e7\\'ff\\'f2\\'fc{\\v \\'d1\\'ca\\'d0\\'db\\'d2\\'ce} \\f1 Gesch\\'e4ft\\par}";
    // Table cells come out joined by a tab, and the list marker comes out as a bullet and a tab.
    // The hidden group is dropped.
    const std::string text = "Понедельник\tПетров\n•\tВзять Geschäft";
    fileAnswer = outside.string();
    QTest::mouseClick(e->dxButton2, Qt::LeftButton);
    EXPECT_EQ(asked.open, 1);
    EXPECT_EQ(e->RichEdit->toPlainText().toStdString(), text);
    // The paragraph sets no size of its own; style s0 has fs28 in half-points, so 28 / 2 gives 14
    // points.
    EXPECT_EQ(shownAt(*e->RichEdit, "Петров").points, 14.0) << "the style's size";

    const fs::path file = dir / "Txt" / "kept.rtf";
    fileAnswer = file.string();
    QTest::mouseClick(e->dxButton3, Qt::LeftButton);
    EXPECT_EQ(asked.saveText, 1);
    const std::string saved = readAll(file);
    // Saved in the Cyrillic page; what it lacks as \uN with a fallback.
    EXPECT_NE(saved.find("Gesch\\u228?ft"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("\\'d1\\'ca"), std::string::npos) << "hidden text is not kept";
    const auto doc = RichTextFromRtf(saved);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->PlainText(), text);
    e->RichEdit->clear();
    fileAnswer = file.string();
    QTest::mouseClick(e->dxButton2, Qt::LeftButton);
    EXPECT_EQ(e->RichEdit->toPlainText().toStdString(), text);
    EXPECT_EQ(shownAt(*e->RichEdit, "Петров").points, 14.0);
}

TEST_F(TextEditorTest, AFileWithoutSizesShowsRtfsTwelvePoints) {
    auto e = editor();
    const fs::path file = dir / "Txt" / "nosize.rtf";
    // The file has no fs control word, so the RTF default of 24 half-points applies, which is 12
    // points.
    std::ofstream(file, std::ios::binary) << "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 \\'e0\\par}";
    fileAnswer = file.string();
    QTest::mouseClick(e->dxButton2, Qt::LeftButton);
    EXPECT_EQ(shownAt(*e->RichEdit, "а").points, 12.0);
}

// A document built in code, put through FillDocument, must read back equal through RichTextOf. It
// covers every alignment, indents, a background colour, underline, strike, a line separator inside
// a run, and an empty paragraph.
TEST_F(TextEditorTest, EveryFormatSurvivesTheEditorsDocument) {
    auto e = editor();
    auto format = [](const char* font, int halfPoints) {
        TRtfCharFormat f;
        f.Font = font;
        f.HalfPoints = halfPoints;
        return f;
    };
    TRtfCharFormat title = format("DejaVu Serif", 36);
    title.Bold = true;
    title.Color = 0x800000;
    TRtfCharFormat marked = format("DejaVu Sans", 22);
    marked.Italic = true;
    marked.Underline = true;
    marked.Strike = true;
    marked.Background = 0xFFFF00;
    TRtfCharFormat plain = format("DejaVu Sans", 22);
    TRichText doc;
    const TRtfAlign aligns[] = {TRtfAlign::Center, TRtfAlign::Justify, TRtfAlign::Right,
                                TRtfAlign::Left};
    for (TRtfAlign align : aligns) {
        TRtfParagraph p;
        p.Align = align;
        p.Runs = {{title, "Внимание"}, {plain, " — "}, {marked, "тревога\u2028строка"}};
        // The paragraph mark takes the last run's format, so the round trip also has to keep the
        // formatting at the end of each paragraph.
        p.Mark = p.Runs.back().Format;
        doc.Paragraphs.push_back(p);
    }
    // Only the second paragraph gets indents, one of them a negative first-line indent, so
    // indented and unindented paragraphs both appear in the comparison.
    doc.Paragraphs[1].LeftIndent = 720;
    doc.Paragraphs[1].RightIndent = 360;
    doc.Paragraphs[1].FirstIndent = -360;
    TRtfParagraph empty; // an empty line keeps the size it is typed in
    // The empty paragraph has nothing but its mark, so a size of 40 half-points (20 points) can
    // only survive through the mark.
    empty.Mark = format("DejaVu Sans", 40);
    doc.Paragraphs.insert(doc.Paragraphs.begin() + 2, empty);

    FillDocument(*e->RichEdit->document(), doc);
    EXPECT_EQ(RichTextOf(*e->RichEdit->document()), doc);
}

TEST_F(TextEditorTest, SettingsAreStoredEvenWhenNothingChanged) {
    auto e = editor("EngineIndex=0\nSpeed=200\nPitch=60\n");
    // A zero-delay timer fires once dxButton4Click has entered the settings window's modal loop,
    // and closes the window from inside it. The values from the ini must be written back even
    // though nothing was changed.
    QTimer::singleShot(0, [&] { e->Config()->bClose->click(); });
    e->dxButton4Click();
    IniFile ini((dir / "ZELAN.ini").string());
    EXPECT_EQ(ini.readString("TEXTTOSPEECH", "EngineIndex", ""), "0");
    EXPECT_EQ(ini.readString("TEXTTOSPEECH", "Speed", ""), "200");
    EXPECT_EQ(ini.readString("TEXTTOSPEECH", "Pitch", ""), "60");

    // Closed with Esc after moving the bars: the new values are stored.
    QTimer::singleShot(0, [&] {
        e->Config()->tb_Speed->setValue(300);
        e->Config()->tb_Pitch->setValue(20);
        e->Config()->reject();
    });
    e->dxButton4Click();
    IniFile again((dir / "ZELAN.ini").string());
    EXPECT_EQ(again.readString("TEXTTOSPEECH", "Speed", ""), "300");
    EXPECT_EQ(again.readString("TEXTTOSPEECH", "Pitch", ""), "20");
}

TEST_F(TextEditorTest, ConfigWindowShowsAndChangesTheLiveEngine) {
    // This speech object is separate from any editor, and it uses the fixture's card through the
    // swapped factory.
    TTextToSpeech speech;
    ASSERT_TRUE(speech.Init());
    ASSERT_TRUE(speech.SelectEngine(0));
    speech.SetSpeed(250);
    TTextToSpeechConfig config;
    config.Prepare(speech);
    EXPECT_EQ(config.windowTitle(), "Text To Speech Configuration");
    ASSERT_GT(config.cb_SpeechEngine->count(), 1);
    EXPECT_EQ(config.cb_SpeechEngine->itemText(0), "Russian");
    EXPECT_EQ(config.cb_SpeechEngine->currentIndex(), 0);
    EXPECT_EQ(config.tb_Speed->minimum(), static_cast<int>(kSpeedMin));
    EXPECT_EQ(config.tb_Speed->maximum(), static_cast<int>(kSpeedMax));
    EXPECT_EQ(config.tb_Speed->value(), 250);
    EXPECT_EQ(config.tb_Pitch->maximum(), kPitchMax);
    EXPECT_FALSE(config.tb_Volume->isVisibleTo(&config));

    // Moving the slider sets the engine's speed at once, with no Apply step.
    config.tb_Speed->setValue(120);
    std::uint32_t speed = 0;
    speech.GetSpeed(speed);
    EXPECT_EQ(speed, 120u);
    // Changing the engine updates the speech object's index and mode name but keeps the speed
    // already set, so the slider still shows 120.
    config.cb_SpeechEngine->setCurrentIndex(2);
    EXPECT_EQ(speech.EngineIndex, 2);
    EXPECT_EQ(speech.ModeName, config.cb_SpeechEngine->itemText(2).toStdString());
    EXPECT_EQ(config.tb_Speed->value(), 120);

    config.show();
    ASSERT_TRUE(zelan::test::waitFor([&] { return config.isVisible(); }));
    // The close button stands as far from the right as the test button from the left.
    EXPECT_EQ(config.PanelBottom->width() - config.bClose->geometry().right() - 1,
              config.bTest->x());
    // The click speaks through the fixture's card; after WaitIdle exactly one play must have been
    // counted.
    config.bTest->click(); // speaks the test phrase
    ASSERT_TRUE(speech.WaitIdle(30000));
    EXPECT_EQ(card->plays, 1);
}

// A tool window without minimise and maximise, for any window manager: Qt tells the
// manager which functions the window has only when one of its buttons is named, and
// without that list the manager offers them all.
TEST(TextToSpeechConfigWindow, IsAToolWindowThatNamesItsFunctions) {
    // The flags are read after show(), once the window has been created and its flags are final.
    TTextToSpeechConfig config;
    config.show();
    const Qt::WindowFlags f = config.windowFlags();
    EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(f & Qt::CustomizeWindowHint);
    EXPECT_TRUE(f & Qt::WindowTitleHint);
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    // The close button hint has to be present, because without it Qt sends the window manager no
    // list of functions at all.
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint) << "no list of functions reaches the manager";
}

} // namespace
