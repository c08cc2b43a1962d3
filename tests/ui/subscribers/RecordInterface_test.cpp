/*
 * Exercises TfrRecordInterface, the panel that shows and edits one subscriber record, through its
 * widgets and its ShowRecord and ReadRecord pair. The cases cover the phone prefix markers, which
 * are split off for display and written back, and the key and paste filters on the number and text
 * fields. They also cover the view, edit and new modes, the confirmation combo, the time window
 * and line, and the extra fields. Each test gets a fresh three-line frame whose MessageDialog
 * records text and caption and answers 1, so tests check exactly which warnings were raised. A
 * refused field makes ReadRecord return false and leave its target untouched.
 */
#include "subscribers/RecordInterface.h"
#include "subscribers/ZelanUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zelan;

namespace {

// The application lives from the first test to the end of the run, and is gone
// before the process's exit handlers run.
class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QApplication keeps references to argc and argv, so both must outlive it; hence the
        // statics.
        static int argc = 1;
        static char arg0[] = "ui_test";
        static char* argv[] = {arg0, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};
// Registered at static initialisation, so the application exists before the first test.
const auto* const kAppEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

class RecordInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = std::make_unique<TfrRecordInterface>();
        // Every message is logged, and every question is answered with 1.
        frame->MessageDialog = [this](const std::string& text, const std::string& caption, int,
                                      int) {
            messages.push_back(text);
            captions.push_back(caption);
            return 1;
        };
        // Three lines give cbLine four entries: an empty one plus 1 to 3.
        frame->SetLineCount(3);
        frame->show();
    }
    static TUserListItem item(const std::string& tlf) {
        TUserListItem i;
        i.ID = 7;
        i.FIO = "Иванов";
        i.TLF = tlf;
        return i;
    }
    // A single key press with key code 0 and the given text, sent straight to the number edit
    // without needing focus.
    void type(const QString& text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(frame->ePhoneNumber(), &press);
    }
    // One key press per character, so the filter judges each one separately.
    static void typeInto(QLineEdit* edit, const QString& text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
    }
    // The clipboard's text pasted with the edit's context menu ("Вставить").
    static void pasteFromMenu(QLineEdit* edit, const QString& text) {
        // The whole string goes in through the menu in one step, unlike typeInto.
        QApplication::clipboard()->setText(text);
        const QPoint at(2, 2);
        QContextMenuEvent open(QContextMenuEvent::Mouse, at, edit->mapToGlobal(at));
        QApplication::sendEvent(edit, &open);
        QApplication::processEvents(); // the menu takes the focus first
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu) << "no context menu";
        // The item that carries the paste shortcut, whatever the menu's language.
        const QString shortcut =
            QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
        QAction* paste = nullptr;
        // Matches QLineEdit's standard paste item by object name or by the tab-separated shortcut
        // text.
        for (QAction* a : menu->actions())
            if (a->objectName() == "edit-paste" || a->text().endsWith('\t' + shortcut))
                paste = a;
        ASSERT_TRUE(paste && paste->isEnabled());
        menu->setActiveAction(paste);
        // Return triggers the active item and should close the menu, which the final check
        // confirms.
        QTest::keyClick(menu, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_FALSE(QApplication::activePopupWidget());
    }
    void TearDown() override { frame.reset(); }
    std::unique_ptr<TfrRecordInterface> frame;
    std::vector<std::string> messages, captions;
};

} // namespace

// "#1" is the default marker and is stored with no marker at all ("#1123" comes back as "123").
// "#0" shows "n/a" and keeps its marker, "#2" and "#3" keep theirs, and a lone "#" becomes an
// empty number with the "#1" button.
TEST_F(RecordInterfaceTest, PrefixMarkersShowAndStoreBack) {
    struct Case {
        const char* tlf;
        const char* shown;
        const char* button;
        const char* stored;
    } cases[] = {
        {"#2123", "123", "#2", "#2123"},  {"#3555", "555", "#3", "#3555"},
        {"#0123", "123", "n/a", "#0123"}, {"#1123", "123", "#1", "123"},
        {"123", "123", "#1", "123"},      {"#", "", "#1", ""},
    };
    for (const auto& c : cases) {
        frame->ShowRecord(item(c.tlf));
        EXPECT_EQ(frame->ePhoneNumber()->text().toStdString(), c.shown) << c.tlf;
        EXPECT_EQ(frame->btnPrefix()->text().toStdString(), c.button) << c.tlf;
        TUserListItem out;
        ASSERT_TRUE(frame->ReadRecord(out)) << c.tlf;
        EXPECT_EQ(out.TLF, c.stored) << c.tlf;
    }
}

// Menu entry 0 means no prefix and is stored as "#0". Entry i otherwise stands for prefix #i, as
// entry 2 is "Префикс #2".
TEST_F(RecordInterfaceTest, NoPrefixChoiceStoresHashZero) {
    frame->SetEditMode(TfrRecordInterface::ModeEdit);
    frame->ShowRecord(item("#2123"));
    frame->pmPrefix()->actions()[0]->trigger();
    EXPECT_EQ(frame->btnPrefix()->text(), "n/a");
    EXPECT_EQ(frame->pmPrefix()->actions()[0]->text().toStdString(), "Не использовать префикс");
    EXPECT_EQ(frame->pmPrefix()->actions()[2]->text().toStdString(), "Префикс #2");
    TUserListItem out;
    ASSERT_TRUE(frame->ReadRecord(out));
    EXPECT_EQ(out.TLF, "#0123");
}

// An unknown marker is shown as it stands, with the "#1" button. ReadRecord and ConfirmRecord both
// refuse it, with one "Внимание!" warning, and out keeps its old number.
TEST_F(RecordInterfaceTest, UnknownMarkersAreRefusedNotChanged) {
    for (const char* tlf : {"#4123", "#9123", "#w123", "#Жабв"}) {
        messages.clear();
        frame->SetEditMode(TfrRecordInterface::ModeEdit);
        frame->ShowRecord(item(tlf));
        EXPECT_EQ(frame->ePhoneNumber()->text().toStdString(), tlf) << "shown unchanged";
        EXPECT_EQ(frame->btnPrefix()->text(), "#1") << tlf;
        TUserListItem out = item("kept");
        EXPECT_FALSE(frame->ReadRecord(out)) << tlf;
        EXPECT_EQ(out.TLF, "kept") << "item untouched for " << tlf;
        EXPECT_FALSE(frame->ConfirmRecord()) << tlf;
        ASSERT_EQ(messages.size(), 1u) << tlf;
        EXPECT_NE(messages[0].find("Недопустимый символ"), std::string::npos);
        EXPECT_EQ(captions[0], "Внимание!");
        // The operator removes the marker and picks the prefix from the menu.
        frame->ePhoneNumber()->setText("123");
        // With "123" typed and entry 2 chosen, the stored number becomes "#2123".
        frame->pmPrefix()->actions()[2]->trigger();
        EXPECT_TRUE(frame->ConfirmRecord());
        ASSERT_TRUE(frame->ReadRecord(out));
        EXPECT_EQ(out.TLF, "#2123");
    }
}

// Thirty digits fill the 30-character limit. Prefix #3 (entry 3) would add two characters, so the
// number is refused with a message naming 30 instead of being cut.
TEST_F(RecordInterfaceTest, NumberThatNoLongerFitsWithItsMarkerIsRefused) {
    frame->SetEditMode(TfrRecordInterface::ModeEdit);
    frame->ShowRecord(item(std::string(30, '5')));
    TUserListItem out;
    EXPECT_TRUE(frame->ReadRecord(out));
    EXPECT_EQ(out.TLF, std::string(30, '5'));
    frame->pmPrefix()->actions()[3]->trigger();
    EXPECT_FALSE(frame->ReadRecord(out));
    EXPECT_FALSE(frame->ConfirmRecord());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("30"), std::string::npos);
    EXPECT_EQ(out.TLF, std::string(30, '5')) << "never cut";
}

// Digits, W or w, comma and dash are taken; other letters, '#', QChar(22) and Cyrillic are
// refused. The hint shows after each refused key and is gone after each accepted one.
TEST_F(RecordInterfaceTest, PhoneKeyFilter) {
    frame->SetEditMode(TfrRecordInterface::ModeEdit);
    frame->ePhoneNumber()->clear();
    struct Case {
        QString key;
        bool accepted;
    } cases[] = {{"1", true}, {"a", false}, {"W", true},  {"w", true},
                 {",", true}, {"-", true},  {"#", false}, {QString(QChar(22)), false},
                 {"Ж", false}};
    for (const auto& c : cases) {
        const QString before = frame->ePhoneNumber()->text();
        type(c.key);
        const bool inserted = frame->ePhoneNumber()->text() != before;
        // For the QChar(22) key only the hint is checked, not the text.
        if (c.key != QString(QChar(22))) {
            EXPECT_EQ(inserted, c.accepted) << c.key.toStdString();
        }
        EXPECT_EQ(frame->HintVisible(), !c.accepted) << c.key.toStdString();
    }
    // The accepted keys 1, W, w, comma and dash leave "1ww,-".
    EXPECT_EQ(frame->ePhoneNumber()->text(), "1ww,-") << "W goes in lower-cased";
}

// A number that got letters by other means than typing (pasted from the context
// menu, an old record) is refused with the hint, never stored with them dropped.
TEST_F(RecordInterfaceTest, NumberWithRefusedLettersIsNotStored) {
    // The record is shown first, in view mode, before switching to edit.
    frame->ShowRecord(item("1"));
    frame->SetEditMode(TfrRecordInterface::ModeEdit);
    struct Case {
        QString number;
        bool stored;
        std::string tlf;
    } cases[] = {{"8W495", true, "8w495"},
                 {"8-495,1w2", true, "8-495,1w2"},
                 {"8a495", false, ""},
                 {"8 495", false, ""},
                 {"8Ж495", false, ""}};
    for (const auto& c : cases) {
        messages.clear();
        frame->ePhoneNumber()->setText(c.number);
        TUserListItem out = item("old");
        // Both checks must agree: a refused number fails ReadRecord and ConfirmRecord alike. Its
        // single message names the offending character and carries PhoneKeysHint.
        EXPECT_EQ(frame->ReadRecord(out), c.stored) << c.number.toStdString();
        EXPECT_EQ(frame->ConfirmRecord(), c.stored) << c.number.toStdString();
        if (c.stored) {
            EXPECT_EQ(out.TLF, c.tlf);
            EXPECT_TRUE(messages.empty());
        } else {
            EXPECT_EQ(out.TLF, "old");
            ASSERT_EQ(messages.size(), 1u) << c.number.toStdString();
            EXPECT_NE(messages[0].find("Недопустимый символ"), std::string::npos) << messages[0];
            EXPECT_NE(messages[0].find(PhoneKeysHint()), std::string::npos) << messages[0];
        }
    }
}

// The text fields keep to the table's code page: a character it lacks is refused where
// it is typed or pasted, with a hint, instead of being shown now and stored as "?".
TEST_F(RecordInterfaceTest, CharactersOutsideTheCodePageAreRefusedTypedAndPasted) {
    // One extra field of 20 characters, so that the filter is checked on three kinds of edit.
    frame->CreateExtraFields({"Отдел"}, {20});
    frame->ShowRecord(item("1"));
    frame->SetEditMode(TfrRecordInterface::ModeEdit);
    struct Entry {
        const char* how;
        QString text;
        QString refused; // the character the hint names; empty when taken
    };
    // A paste with one refused character is dropped whole: "Гёте ö" adds nothing, and the hint
    // names only "ö". Accepted pieces build up to "Мюлer №5 «€»".
    const Entry entries[] = {
        {"typed", "Мюл", ""},
        {"typed", "ä", "ä"},
        {"typed", "Ω", "Ω"},
        {"typed", "er", ""},
        {"pasted", "Ωmega", "Ω"},
        {"pasted", "Гёте ö", "ö"},
        {"pasted", " №5 «€»", ""},
        {"pasted", QString::fromUcs4(U"x\U0001F600"), QString::fromUcs4(U"\U0001F600")},
    };
    // The same entries run in order through the name, the comment and the extra field, each
    // starting empty.
    for (QLineEdit* edit : {frame->eName(), frame->eComment(), frame->ExtraEdits()[0]}) {
        const std::string field = edit->objectName().toStdString();
        edit->setFocus();
        edit->clear();
        QString expected;
        for (const Entry& e : entries) {
            const std::string name = field + " " + e.how + " " + e.text.toStdString();
            if (std::string(e.how) == "typed")
                typeInto(edit, e.text);
            else
                pasteFromMenu(edit, e.text);
            if (e.refused.isEmpty())
                expected += e.text;
            EXPECT_EQ(edit->text(), expected) << name;
            // The hint must also disappear after an accepted entry.
            EXPECT_EQ(frame->HintVisible(), !e.refused.isEmpty()) << name;
            if (!e.refused.isEmpty()) {
                EXPECT_TRUE(
                    frame->HintText().startsWith("Недопустимый символ \"" + e.refused + "\".\n"))
                    << name << ": " << frame->HintText().toStdString();
            }
        }
        EXPECT_EQ(expected, "Мюлer №5 «€»");
    }
    TUserListItem out;
    ASSERT_TRUE(frame->ReadRecord(out));
    EXPECT_EQ(out.FIO, "Мюлer №5 «€»");
    // A key past the length limit is no refused character: no hint.
    frame->eComment()->setText(QString(kCommentLength - 1, QChar(u'ж')));
    typeInto(frame->eComment(), "äbc");
    EXPECT_EQ(frame->eComment()->text().size(), kCommentLength);
    EXPECT_FALSE(frame->HintVisible());
    // out was read before the comment overflow, so it still holds the accepted text.
    EXPECT_EQ(out.Comment, "Мюлer №5 «€»");
    EXPECT_EQ(out.Extra, (std::vector<std::string>{"Мюлer №5 «€»"}));
}

// Pasting into the number goes through the same filter as typing.
TEST_F(RecordInterfaceTest, NumberKeyFilterAppliesToPastedText) {
    frame->ShowRecord(item("1"));
    frame->SetEditMode(TfrRecordInterface::ModeEdit);
    QLineEdit* number = frame->ePhoneNumber();
    number->setFocus();
    number->clear();
    struct Case {
        QString pasted;
        bool refused;
    } cases[] = {{"8-495", false}, {"12a3", true}, {"Ж", true}, {"w1,2", false}, {" 7", true}};
    QString expected;
    for (const auto& c : cases) {
        pasteFromMenu(number, c.pasted);
        if (!c.refused)
            expected += c.pasted;
        EXPECT_EQ(number->text(), expected) << c.pasted.toStdString();
        EXPECT_EQ(frame->HintVisible(), c.refused) << c.pasted.toStdString();
        if (c.refused) {
            // The refusal's hint carries the number's own allowed-key text.
            EXPECT_TRUE(frame->HintText().contains(QString::fromStdString(PhoneKeysHint())))
                << "the number's own hint";
        }
    }
    TUserListItem out;
    ASSERT_TRUE(frame->ReadRecord(out));
    EXPECT_EQ(out.TLF, "8-495w1,2");
}

TEST_F(RecordInterfaceTest, ConfirmationDefaultEntry) {
    TUserListItem i = item("1");
    i.ConfirmType = 0;
    frame->ShowRecord(i);
    // A ConfirmType of 0 is shown in view mode as "<по умолчанию>". In edit mode it selects the
    // combo's last entry.
    EXPECT_EQ(frame->edConfirmation()->text().toStdString(), "<по умолчанию>");
    frame->SetEditMode(TfrRecordInterface::ModeEdit);
    EXPECT_EQ(frame->cbConfirmation()->currentIndex(), frame->cbConfirmation()->count() - 1);
    EXPECT_TRUE(frame->cbConfirmation()->isVisibleTo(frame.get()));
    EXPECT_FALSE(frame->edConfirmation()->isVisibleTo(frame.get()));
    i.ConfirmType = 2;
    frame->ShowRecord(i);
    // A nonzero type sits at index type−1, so type 2 is at index 1. Index 3 reads back as 0.
    EXPECT_EQ(frame->cbConfirmation()->currentIndex(), 1);
    TUserListItem out;
    ASSERT_TRUE(frame->ReadRecord(out));
    EXPECT_EQ(out.ConfirmType, 2);
    frame->cbConfirmation()->setCurrentIndex(3);
    ASSERT_TRUE(frame->ReadRecord(out));
    EXPECT_EQ(out.ConfirmType, 0);
}

TEST_F(RecordInterfaceTest, ModesShowTheirControls) {
    // View mode disables name and prefix, and it shows the read-only line and time fields in place
    // of the line combo.
    frame->SetEditMode(TfrRecordInterface::ModeView);
    EXPECT_FALSE(frame->eName()->isEnabled());
    EXPECT_FALSE(frame->btnPrefix()->isEnabled());
    EXPECT_FALSE(frame->cbLine()->isVisibleTo(frame.get()));
    EXPECT_TRUE(frame->eLine()->isVisibleTo(frame.get()));
    EXPECT_TRUE(frame->eTime()->isVisibleTo(frame.get()));
    // Both edit mode values enable the fields with limits of 40, 30 and 50, and they show the line
    // combo in place of the time text.
    for (int mode : {1, 2}) {
        frame->SetEditMode(mode);
        EXPECT_TRUE(frame->eName()->isEnabled()) << mode;
        EXPECT_FALSE(frame->eName()->isReadOnly()) << mode;
        EXPECT_EQ(frame->eName()->maxLength(), 40) << mode;
        EXPECT_EQ(frame->ePhoneNumber()->maxLength(), 30) << mode;
        EXPECT_EQ(frame->eComment()->maxLength(), 50) << mode;
        EXPECT_TRUE(frame->cbLine()->isVisibleTo(frame.get())) << mode;
        EXPECT_FALSE(frame->eTime()->isVisibleTo(frame.get())) << mode;
    }
}

// The colour a field's text is drawn in: the disabled one for a disabled field.
QColor drawnText(const QLineEdit* e) {
    return e->palette().color(e->isEnabled() ? QPalette::Active : QPalette::Disabled,
                              QPalette::Text);
}

// View mode reads grey in every field, as in the name (disabled there); editing
// brings the ordinary text colour back.
TEST_F(RecordInterfaceTest, ViewModeDrawsEveryFieldGrey) {
    const QColor grey = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    const QColor black = QApplication::palette().color(QPalette::Active, QPalette::Text);
    // Without distinct colours the comparisons below would prove nothing.
    ASSERT_NE(grey, black);
    const std::pair<const char*, QLineEdit*> fields[] = {
        {"Абонент", frame->eName()},        {"Телефон", frame->ePhoneNumber()},
        {"Комментарий", frame->eComment()}, {"Подтверждение", frame->edConfirmation()},
        {"Время", frame->eTime()},          {"Линия", frame->eLine()},
    };
    for (int round = 0; round < 2; ++round) { // and again after an edit
        frame->SetEditMode(TfrRecordInterface::ModeView);
        for (const auto& [name, edit] : fields)
            EXPECT_EQ(drawnText(edit), grey) << name << " round " << round;
        frame->SetEditMode(TfrRecordInterface::ModeEdit);
        for (QLineEdit* edit : {frame->eName(), frame->ePhoneNumber(), frame->eComment()})
            EXPECT_EQ(drawnText(edit), black) << edit->objectName().toStdString();
    }
}

TEST_F(RecordInterfaceTest, TimeWindowAndLineThroughEditing) {
    TUserListItem i = item("1");
    i.TimeWindow.Active = true;
    i.TimeWindow.From = DateTime{.hour = 8};
    i.TimeWindow.To = DateTime{.hour = 17, .minute = 30};
    i.Line = 1;
    frame->ShowRecord(i);
    // Text set by ShowRecord has no leading zero on the hour, while text rebuilt on leaving edit
    // mode has one, as in "08:00 - 18:15" below.
    EXPECT_EQ(frame->eTime()->text(), "8:00 - 17:30");
    EXPECT_EQ(frame->eLine()->text(), "2");
    frame->SetEditMode(TfrRecordInterface::ModeEdit);
    EXPECT_TRUE(frame->CheckBox1()->isChecked());
    EXPECT_TRUE(frame->TimeFrom()->isEnabled());
    EXPECT_EQ(frame->TimeFrom()->time(), QTime(8, 0));
    EXPECT_EQ(frame->TimeTo()->time(), QTime(17, 30));
    ASSERT_EQ(frame->cbLine()->count(), 4);
    EXPECT_EQ(frame->cbLine()->itemText(0), "");
    EXPECT_EQ(frame->cbLine()->currentText(), "2");

    frame->TimeTo()->setTime(QTime(18, 15));
    frame->cbLine()->setCurrentIndex(3);
    TUserListItem out;
    ASSERT_TRUE(frame->ReadRecord(out));
    EXPECT_TRUE(out.TimeWindow.Active);
    EXPECT_EQ(out.TimeWindow.To.get().hour, 18);
    EXPECT_EQ(out.TimeWindow.To.get().minute, 15);
    EXPECT_EQ(out.Line, 2);

    frame->SetEditMode(TfrRecordInterface::ModeView);
    EXPECT_EQ(frame->eTime()->text(), "08:00 - 18:15");
    EXPECT_EQ(frame->eLine()->text(), "3");

    frame->SetEditMode(TfrRecordInterface::ModeEdit);
    frame->CheckBox1()->setChecked(false);
    // Unchecking the time window disables its time editors, and ReadRecord then stores the window
    // as inactive.
    EXPECT_FALSE(frame->TimeFrom()->isEnabled());
    frame->cbLine()->setCurrentIndex(0);
    ASSERT_TRUE(frame->ReadRecord(out));
    EXPECT_FALSE(out.TimeWindow.Active);
    EXPECT_EQ(out.Line, -1);
}

TEST_F(RecordInterfaceTest, ApplyEnabledWithNameAndNumberInBothEditModes) {
    // applyEnabled follows whether both name and number are filled, in either edit mode. It turns
    // true only once both are set and false again when the name is cleared.
    for (int mode : {int(TfrRecordInterface::ModeEdit), int(TfrRecordInterface::ModeNew)}) {
        std::vector<bool> seen;
        auto c = QObject::connect(frame.get(), &TfrRecordInterface::applyEnabled,
                                  [&seen](bool on) { seen.push_back(on); });
        // View and ClearRecord first, so that every round starts from an empty record.
        frame->SetEditMode(TfrRecordInterface::ModeView);
        frame->ClearRecord();
        frame->SetEditMode(mode);
        ASSERT_FALSE(seen.empty()) << mode;
        EXPECT_FALSE(seen.back()) << mode;
        frame->eName()->setText("Петров");
        EXPECT_FALSE(seen.back()) << mode;
        frame->ePhoneNumber()->setText("5");
        EXPECT_TRUE(seen.back()) << mode;
        frame->eName()->clear();
        EXPECT_FALSE(seen.back()) << mode;
        QObject::disconnect(c);
    }
    std::vector<bool> seen;
    QObject::connect(frame.get(), &TfrRecordInterface::applyEnabled,
                     [&seen](bool on) { seen.push_back(on); });
    frame->SetEditMode(TfrRecordInterface::ModeView);
    frame->eName()->setText("Сидоров");
    // In view mode no change emits applyEnabled at all.
    EXPECT_TRUE(seen.empty()) << "nothing to apply while viewing";
}

TEST_F(RecordInterfaceTest, ExtraFieldsAndCuts) {
    frame->CreateExtraFields({"Отдел", "Табельный"}, {5, 8});
    ASSERT_EQ(frame->ExtraEdits().size(), 2u);
    TUserListItem i = item("1");
    // The third value has no field and is dropped; the first two fill the fields of length 5 and
    // 8.
    i.Extra = {"ОТК", "1234", "ignored"};
    i.Comment = "c";
    frame->ShowRecord(i);
    EXPECT_EQ(frame->ExtraEdits()[0]->text(), "ОТК");
    frame->SetEditMode(TfrRecordInterface::ModeEdit);
    EXPECT_EQ(frame->ExtraEdits()[0]->maxLength(), 5);
    frame->ExtraEdits()[1]->setText("12345678");
    TUserListItem out;
    out.Attempts = 3;
    out.Marked = true;
    // ReadRecord resets Attempts to 0 and Marked to false, and it leaves the name as shown.
    ASSERT_TRUE(frame->ReadRecord(out));
    EXPECT_EQ(out.Extra, (std::vector<std::string>{"ОТК", "12345678"}));
    EXPECT_EQ(out.Attempts, 0);
    EXPECT_FALSE(out.Marked);
    EXPECT_EQ(out.FIO, "Иванов");
    // An empty list removes every extra field, and ClearRecord puts the prefix back to "#1".
    frame->CreateExtraFields({});
    EXPECT_TRUE(frame->ExtraEdits().empty());
    frame->ClearRecord();
    EXPECT_TRUE(frame->eName()->text().isEmpty());
    EXPECT_EQ(frame->btnPrefix()->text(), "#1");
}

TEST_F(RecordInterfaceTest, LabelWidthHasAFloor) {
    frame->SetLabelWidth(150);
    EXPECT_EQ(frame->LabelWidth(), 150);
    // A negative width is replaced by some positive one.
    frame->SetLabelWidth(-5);
    EXPECT_GT(frame->LabelWidth(), 0);
}

TEST_F(RecordInterfaceTest, LeavingEditModeKeepsTheShownRecord) {
    TUserListItem a = item("1");
    a.TimeWindow.Active = true;
    a.TimeWindow.From = DateTime{.hour = 9};
    a.TimeWindow.To = DateTime{.hour = 18};
    a.Line = 0;
    frame->SetEditMode(TfrRecordInterface::ModeEdit);
    // Record a is shown while still in edit mode and is kept after leaving it. A later record
    // without a time window or line empties both fields, and showing a again brings back "09:00 -
    // 18:00" and line "1".
    frame->ShowRecord(a);
    frame->SetEditMode(TfrRecordInterface::ModeView);
    TUserListItem b = item("2");
    frame->ShowRecord(b);
    frame->SetEditMode(TfrRecordInterface::ModeView);
    EXPECT_EQ(frame->eTime()->text(), "");
    EXPECT_EQ(frame->eLine()->text(), "");
    frame->ShowRecord(a);
    frame->SetEditMode(TfrRecordInterface::ModeView);
    EXPECT_EQ(frame->eTime()->text(), "09:00 - 18:00");
    EXPECT_EQ(frame->eLine()->text(), "1");
}
