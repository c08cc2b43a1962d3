#include "FileDialogProbe.h"
#include "UiTestSupport.h"
#include "common/FileDialogs.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

// Types `name` into the visible save dialog and presses Return; answers the replace
// question with `replace`, noting its text; then cancels a dialog still open.
class SaveTyping {
public:
    std::vector<std::string> questions;

    SaveTyping(QString name, bool replace) : name_(std::move(name)), replace_(replace) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }

private:
    void tick() {
        QWidget* top = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(top)) {
            questions.push_back(box->text().toStdString());
            QTest::mouseClick(box->button(replace_ ? QMessageBox::Yes : QMessageBox::No),
                              Qt::LeftButton);
        } else if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) {
            if (typed_) {
                d->reject(); // still open after No
                return;
            }
            auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(edit, nullptr);
            edit->clear();
            QTest::keyClicks(edit, name_);
            typed_ = true;
            // From outside this tick, which must go on to answer the question.
            QTimer::singleShot(0, edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); });
        }
    }
    QString name_;
    bool replace_;
    bool typed_ = false;
    QTimer timer_;
};

} // namespace

// The name is complete (extension, the existing file's case) before the dialog looks
// for it, so replacing is always asked; No keeps the dialog and the old file.
TEST(FileDialogs, ReplacingIsAskedForTheNameAsItWillBeWritten) {
    const fs::path dir = test::scratchDir("zelan_fds_");
    for (const char* name : {"d1.znsd", "Confirm.dat", "d2.bak"})
        std::ofstream(dir / name) << "old";
    struct Case {
        const char* typed;
        const char* suffix;
        bool replace;       // the answer, if asked
        const char* asked;  // the file named in the question, "" for none
        const char* chosen; // "" when the dialog was left cancelled
    };
    const Case cases[] = {
        {"d1", "znsd", true, "d1.znsd", "d1.znsd"},
        {"d1", "znsd", false, "d1.znsd", ""},
        {"d1.znsd", "znsd", true, "d1.znsd", "d1.znsd"},
        {"confirm.dat", "wav", true, "Confirm.dat", "Confirm.dat"},
        {"CONFIRM", "dat", false, "Confirm.dat", ""},
        {"d3", "znsd", true, "", "d3.znsd"},
        {"d2.bak", "znsd", true, "d2.bak", "d2.bak"},
        {"d2", "znsd", true, "", "d2.znsd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " ." + c.suffix + (c.replace ? " Yes" : " No"));
        SaveTyping operatorAt(QString::fromUtf8(c.typed), c.replace);
        const QString chosen = SaveFileDialog(nullptr, "Сохранить", QString::fromStdString(dir),
                                              "Файлы (*." + QString(c.suffix) + ")", c.suffix);
        if (*c.asked) {
            ASSERT_EQ(operatorAt.questions.size(), 1u);
            EXPECT_EQ(operatorAt.questions[0], ReplaceQuestion(c.asked).toStdString());
        } else {
            EXPECT_TRUE(operatorAt.questions.empty());
        }
        EXPECT_EQ(chosen.toStdString(), *c.chosen ? (dir / c.chosen).string() : "");
        for (const char* name : {"d1.znsd", "Confirm.dat", "d2.bak"})
            EXPECT_TRUE(fs::exists(dir / name)) << "the dialog itself writes nothing";
    }
    fs::remove_all(dir);
}

// Each kind of dialog only chooses: no rename, delete or new folder, by any way in.
TEST(FileDialogs, NoDialogKindChangesTheFolder) {
    const fs::path dir = test::scratchDir("zelan_fdr_");
    std::ofstream(dir / "a.txt") << "a";
    const QString folder = QString::fromStdString(dir.string());
    const std::pair<const char*, std::function<void()>> kinds[] = {
        {"open", [&] { OpenFileDialog(nullptr, {}, folder, "*.txt"); }},
        {"save", [&] { SaveFileDialog(nullptr, {}, folder, "*.txt", "txt"); }},
        {"folder", [&] { FolderDialog(nullptr, {}, folder); }},
    };
    for (const auto& [name, open] : kinds) {
        SCOPED_TRACE(name);
        test::FileDialogProbe probe;
        open();
        ASSERT_TRUE(probe.seen.shown);
        EXPECT_EQ(probe.seen.folder, dir.string());
        EXPECT_TRUE(probe.seen.readOnly);
        EXPECT_FALSE(probe.seen.canChange);
        EXPECT_TRUE(probe.seen.baitKept);
    }
    fs::remove_all(dir);
}

// What the places' tests would meet in Qt's plain dialog (as every place opened one
// before): the probe's Delete removes the folder and the dialog offers changes.
TEST(FileDialogs, QtsPlainDialogWouldDeleteWhatTheProbeOffers) {
    const fs::path dir = test::scratchDir("zelan_fdp_");
    QFileDialog plain(nullptr, {}, QString::fromStdString(dir.string()));
    plain.setOption(QFileDialog::DontUseNativeDialog);
    test::FileDialogProbe probe;
    plain.exec();
    ASSERT_TRUE(probe.seen.shown);
    EXPECT_FALSE(probe.seen.readOnly);
    EXPECT_TRUE(probe.seen.canChange);
    EXPECT_FALSE(probe.seen.baitKept);
    fs::remove_all(dir);
}
