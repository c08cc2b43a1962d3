// The main window as a data-entry operator uses it: records typed with the
// keyboard alone, Enter applying them, the focus where the next key belongs.
#include "UiTestSupport.h"
#include "app/MainWindow.h"
#include "common/RPDialog.h"
#include "subscribers/GroupWindows.h"
#include "subscribers/RecordInterface.h"

#include <Paths.h>
#include <logs/EventLog.h>
#include <settings/Settings.h>
#include <subscribers/UserGroup.h>
#include <subscribers/UserList.h>
#include <users/CurrentUser.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>

using namespace zelan;
using zelan::test::DialogScript;
using zelan::test::waitFor;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

// Typed key by key, Cyrillic included (QTest::keyClicks takes Latin-1 only).
void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

class MainWindowKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zelan::test::scratchDir("zelan_kb_");
        fs::create_directories(dir_ / "Groups");
        setProgramDirectory(dir_.string());
        MainSettings().SetFileName((dir_ / "ZELAN.ini").string());
        ProgramFolders() = {};
        ProgramFolders().GroupDirectory = (dir_ / "Groups").string();
        UserGroup().SetDirectory((dir_ / "Groups").string());
        CurrentUser() = zelan::test::administrator();
        {
            TUserList list((dir_ / "Users.dbf").string());
            TUserListItem item;
            item.ID = list.NextID();
            item.FIO = "Первый";
            item.TLF = "101";
            ASSERT_GT(list.AddItem(item), 0);
        }
        TMainWindowOptions o;
        o.InitDriver = false;
        o.MessageDialog = dlg_.fn(); // "Внести изменения?" answered Yes
        form_ = std::make_unique<TForm1>(o);
        form_->ApplyUserRights();
        form_->ShowNotifyParams = [this] {
            ++notifyParamsShown_;
            return false;
        };
        form_->show();
        QApplication::setActiveWindow(form_.get());
        ASSERT_TRUE(waitFor([&] { return form_->isActiveWindow(); }, 5000));
    }
    void TearDown() override {
        form_.reset();
        fs::remove_all(dir_);
    }
    QWidget* focus() const { return QApplication::focusWidget(); }
    int stored() const { return TUserList((dir_ / "Users.dbf").string()).GetCount(); }

    fs::path dir_;
    DialogScript dlg_;
    std::unique_ptr<TForm1> form_;
    int notifyParamsShown_ = 0;
};

} // namespace

TEST_F(MainWindowKeyboardTest, ANewRecordIsTypedAppliedWithEnterAndTheListKeepsTheFocus) {
    QTest::mouseClick(form_->bNew, Qt::LeftButton);
    ASSERT_EQ(focus(), form_->Record->eName()) << "the name is typed first";
    typeText(focus(), "Новиков");
    QTest::keyClick(focus(), Qt::Key_Tab);
    ASSERT_EQ(focus(), form_->Record->ePhoneNumber());
    QTest::keyClicks(focus(), "8w555");
    QTest::keyClick(focus(), Qt::Key_Return);
    EXPECT_EQ(form_->Mode(), 0) << "Enter applied the record";
    EXPECT_EQ(stored(), 2);
    EXPECT_EQ(focus(), form_->ListView) << "not on the notify button";
    QTest::keyClick(focus(), Qt::Key_Return);
    EXPECT_EQ(notifyParamsShown_, 0) << "the next Enter starts no run";
    EXPECT_EQ(form_->Mode(), 0);
}

TEST_F(MainWindowKeyboardTest, EnterInAnyFieldAppliesTheRecord) {
    TfrRecordInterface* r = form_->Record;
    const std::vector<std::pair<const char*, QWidget*>> fields = {
        {"name", r->eName()},
        {"number", r->ePhoneNumber()},
        {"comment", r->eComment()},
        {"time box", r->CheckBox1()},
        {"time from", r->TimeFrom()},
        {"line", r->cbLine()},
        {"confirmation", r->cbConfirmation()}};
    int expected = 1;
    for (const auto& [what, field] : fields) {
        QTest::mouseClick(form_->bNew, Qt::LeftButton);
        typeText(r->eName(), QString("Абонент ") + what);
        QTest::keyClicks(r->ePhoneNumber(), "202");
        if (field == r->TimeFrom())
            r->CheckBox1()->setChecked(true);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Enter);
        EXPECT_EQ(form_->Mode(), 0) << what;
        EXPECT_EQ(stored(), ++expected) << what;
    }
}

TEST_F(MainWindowKeyboardTest, EnterBeforeTheRecordIsCompleteAppliesNothing) {
    QTest::mouseClick(form_->bNew, Qt::LeftButton);
    typeText(focus(), "Без номера");
    QTest::keyClick(focus(), Qt::Key_Return);
    EXPECT_EQ(form_->Mode(), 1);
    EXPECT_EQ(stored(), 1);
    EXPECT_EQ(focus(), form_->Record->eName());
}

TEST_F(MainWindowKeyboardTest, EditingStartsInTheNameAndCancelReturnsToTheList) {
    form_->ListView->selectRow(0);
    QTest::mouseClick(form_->bEdit, Qt::LeftButton);
    EXPECT_EQ(focus(), form_->Record->eName());
    QTest::mouseClick(form_->bCancel, Qt::LeftButton);
    EXPECT_EQ(focus(), form_->ListView);
}

TEST_F(MainWindowKeyboardTest, TheGroupNameHasTheFocusWhenSavingAGroup) {
    TSaveAbonentsList* save = form_->SaveAbonentsList();
    save->RefreshFiles();
    save->show();
    QApplication::setActiveWindow(save);
    ASSERT_TRUE(waitFor([&] { return save->isActiveWindow(); }, 5000));
    EXPECT_EQ(focus(), save->EGroupName);
    save->reject();
}
