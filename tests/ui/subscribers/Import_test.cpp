/*
 * Exercises the import window TImport on a scratch folder holding a settings file and a subscriber
 * list file. window() builds a new window over the list with six field labels and routes its
 * messages into a DialogScript. The tests choose a file by name, by filter index or by typed
 * keystrokes, press the import button, and check its enabled state, the separator options, the
 * rows added to the list, the messages shown and the folder kept under SID_IMPORT_DIR. click and
 * type send press and release events straight to a widget, so its own handlers run as they would
 * for a mouse or keyboard.
 */
#include "FileDialogProbe.h"
#include "TabOrder.h"
#include "UiTestSupport.h"
#include "common/RPDialog.h"
#include "settings/Settings.h"
#include "subscribers/ConfirmMethodManager.h"
#include "subscribers/Import.h"
#include "subscribers/UserList.h"
#include "texts/LanguageTexts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <fstream>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

// The operator's mouse and keyboard, as real events to the widget.
void click(QWidget* w) {
    // The press carries LeftButton as held; the release carries NoButton, since no button is held
    // once it is let go.
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}
void type(QWidget* w, const QString& text) {
    for (const QChar c : text) {
        // Key code 0 with the character as text means only the text is carried, one press and
        // release per character.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

class ImportWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zelan::test::scratchDir("zelan_imp_");
        settings_ = std::make_unique<TSettings>(file("zelan.ini"));
        // The list is given the method manager, so methods_ is declared before list_ and is
        // destroyed after it.
        list_ = std::make_unique<TUserList>(file("Users.dbf"), &methods_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    // Each call makes a new window, which reads SID_IMPORT_DIR from the settings at construction,
    // as the InitialDir checks below rely on.
    std::unique_ptr<TImport> window() {
        auto w = std::make_unique<TImport>(*list_,
                                           std::vector<std::string>{"Абонент", "Телефон", "Время",
                                                                    "Линия", "Комментарий",
                                                                    "Тип подтверждения"},
                                           settings_.get());
        w->Message = dialogs_.fn();
        return w;
    }
    fs::path dir_;
    TConfirmMethodManager methods_;
    std::unique_ptr<TSettings> settings_;
    std::unique_ptr<TUserList> list_;
    zelan::test::DialogScript dialogs_;
};

} // namespace

TEST_F(ImportWindowTest, ApplyOnlyForAnExistingFileAndTheSeparatorsOnlyForTexts) {
    auto w = window();
    EXPECT_EQ(w->FieldLabels().size(), 6u);
    EXPECT_FALSE(w->bOk->isEnabled());
    w->SetFileName(file("missing.txt"));
    EXPECT_FALSE(w->bOk->isEnabled());
    std::ofstream(file("a.txt")) << "x\n";
    w->SetFileName(file("a.txt"));
    EXPECT_TRUE(w->bOk->isEnabled());
    for (int index : {1, 2, 3, 4}) {
        w->SetFilterIndex(index);
        // The separator panel is hidden only for filter index 1; indexes 2 to 4 show it.
        EXPECT_EQ(w->Panel1->isHidden(), index == 1) << index;
    }
    // A typed name of another kind takes that kind; ".txt" keeps the DOS choice.
    struct Typed {
        const char* name;
        int before, after;
    } typed[] = {{"b.csv", 2, 4}, {"b.XLSX", 3, 1}, {"b.txt", 1, 2}, {"b.txt", 3, 3}};
    for (const auto& t : typed) {
        w->SetFilterIndex(t.before);
        w->SetFileName(file(t.name));
        EXPECT_EQ(w->FilterIndex(), t.after) << t.name;
    }
    w->SetFileName(file("a.txt"));
    // Defaults: the tab, repeated separators ticked.
    EXPECT_EQ(w->TextOptions().separator, "\t");
    EXPECT_TRUE(w->TextOptions().repeatedSeparator);
    // Combo index 0 gives a space, and edited text overrides the list's choice.
    w->ComboBox1->setCurrentIndex(0);
    EXPECT_EQ(w->TextOptions().separator, " ");
    w->ComboBox1->setEditText(";");
    EXPECT_EQ(w->TextOptions().separator, ";");
}

// The file dialog of "..." only chooses: nothing in the folder can be deleted or
// renamed from it.
TEST_F(ImportWindowTest, TheFileDialogIsReadOnly) {
    // The stored folder ends in a slash, so the dialog opens on the scratch folder.
    settings_->WriteValue(SID_IMPORT_DIR, QString::fromStdString(dir_.string() + "/"));
    auto w = window();
    zelan::test::FileDialogProbe probe;
    QTest::mouseClick(w->findChild<QToolButton*>("FNEButton"), Qt::LeftButton);
    ASSERT_TRUE(probe.seen.shown);
    EXPECT_TRUE(probe.seen.readOnly);
    EXPECT_FALSE(probe.seen.canChange);
    EXPECT_TRUE(probe.seen.baitKept);
}

TEST_F(ImportWindowTest, AMissingFileIsAWarningAndImportsNothing) {
    auto w = window();
    w->SetFileName(file("gone.txt"));
    w->OkClick();
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].text, texts().zelan.textSpecifiedFileNotFound + "!");
    EXPECT_EQ(dialogs_.shown[0].caption, texts().zelan.textWarning);
    EXPECT_EQ(dialogs_.shown[0].kind, RPD_WARNING);
    EXPECT_EQ(list_->GetCount(), 0);
}

TEST_F(ImportWindowTest, ImportsWithTheChosenSeparatorAndKeepsTheFolder) {
    // Written in binary so the CR LF endings reach the importer unchanged; "A;;1" has an empty
    // field between two separators.
    std::ofstream(file("in.txt"), std::ios::binary) << "A;;1\r\nB;;2\r\n";
    auto w = window();
    int refreshed = 0;
    w->Imported = [&] { ++refreshed; };
    w->SetFilterIndex(2);
    w->SetFileName(file("in.txt"));
    w->ComboBox1->setEditText(";");
    w->CheckBox1->setChecked(false);
    w->OkClick();
    // On failure the reason from LastResult is printed with the assertion.
    ASSERT_TRUE(w->LastResult().ok) << w->LastResult().why;
    EXPECT_EQ(refreshed, 1);
    ASSERT_EQ(list_->GetCount(), 2);
    EXPECT_EQ(list_->GetItem(1)->FIO, "B");
    // FIO is the first field and TLF the second; with repeated separators unticked the empty
    // second field stays in place, so "2" does not move into TLF.
    EXPECT_EQ(list_->GetItem(1)->TLF, "") << "unticked: the empty field takes its place";
    EXPECT_EQ(w->pb->value(), w->pb->maximum());
    EXPECT_TRUE(dialogs_.shown.empty());
    // Cancelling stores the folder of the chosen file in the settings.
    w->bCancel->click();
    // The folder is kept, not the file name.
    EXPECT_EQ(settings_->ReadValue(SID_IMPORT_DIR, std::string()), dir_.string());
    EXPECT_EQ(window()->InitialDir(), dir_.string());
    // Older settings holding a file name start in that file's folder.
    settings_->WriteValue(SID_IMPORT_DIR, QString::fromStdString(file("in.txt")));
    EXPECT_EQ(window()->InitialDir(), dir_.string());
}

TEST_F(ImportWindowTest, AUtf8CsvWithQuotedFieldsImportsAsWritten) {
    // The file begins with a UTF-8 byte-order mark and has quoted fields that contain the
    // separator itself.
    std::ofstream(file("people.csv"), std::ios::binary)
        << "\xEF\xBB\xBF\"Кузнецова; Мария\";+7 (812) 000-11-22;;;\"Текст; с точкой с "
           "запятой\"\r\n";
    auto w = window();
    type(w->FNE, QString::fromStdString(file("people.csv")));
    w->ComboBox1->lineEdit()->clear();
    type(w->ComboBox1->lineEdit(), ";");
    // The click unticks the repeated-separator box from its ticked default, so the two empty
    // fields keep their places and the quoted text lands in Comment as the fifth field.
    click(w->CheckBox1);
    click(w->bOk);
    ASSERT_TRUE(w->LastResult().ok) << w->LastResult().why;
    ASSERT_EQ(list_->GetCount(), 1);
    EXPECT_EQ(list_->GetItem(0)->FIO, "Кузнецова; Мария");
    EXPECT_EQ(list_->GetItem(0)->TLF, "+7 (812) 000-11-22");
    EXPECT_EQ(list_->GetItem(0)->Comment, "Текст; с точкой с запятой");
}

TEST_F(ImportWindowTest, ADamagedWorkbookIsAMessageInRussianAndImportsNothing) {
    // Eight fixed header bytes padded with 0xFF to 4096 bytes; the window must answer with one
    // error naming the file and add no subscriber.
    std::string bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    bytes.resize(4096, '\xFF');
    std::ofstream(file("crafted.xls"), std::ios::binary) << bytes;
    auto w = window();
    type(w->FNE, QString::fromStdString(file("crafted.xls")));
    click(w->bOk);
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, RPD_ERROR);
    EXPECT_NE(dialogs_.shown[0].text.find("Книга Excel повреждена"), std::string::npos)
        << dialogs_.shown[0].text;
    EXPECT_NE(dialogs_.shown[0].text.find("Записи не добавлены"), std::string::npos);
    EXPECT_NE(dialogs_.shown[0].text.find(file("crafted.xls")), std::string::npos)
        << "the file is named";
    EXPECT_EQ(list_->GetCount(), 0);
}

// With a text file chosen (the separators shown, Применить enabled) and with a
// workbook: Tab from the first control goes through every control in reading order
// and comes round, Shift+Tab the same way back.
TEST_F(ImportWindowTest, TabGoesInReadingOrder) {
    std::ofstream(file("a.txt")) << "x\n";
    // Only the files' existence matters, since that alone enables Apply; the text file shows the
    // separator panel and the workbook hides it, so both layouts are checked.
    std::ofstream(file("a.xlsx")) << "x";
    for (const char* name : {"a.txt", "a.xlsx"}) {
        SCOPED_TRACE(name);
        auto w = window();
        w->SetFileName(file(name));
        ASSERT_TRUE(w->bOk->isEnabled());
        zelan::test::expectTabInReadingOrder(w.get());
    }
}
