/*
 * Runs MakeDevelopersReport against a host whose message dialog, information window and mail
 * callbacks are replaced by recorders, then checks the archive, the shown report text, the
 * questions asked and the mail handed over. SetUp gives each test a fresh scratch folder holding
 * an ini file and points the host's program directory and ini name at it. Each test sets the
 * dialog answers in dlg_ before the call. The mail callback only records its arguments and keeps
 * the completion, which a test calls later to play the mail program's end.
 */
#include "UiTestSupport.h"
#include "common/RPDialog.h"
#include "support/DevReport.h"

#include <logs/EventLog.h>
#include <texts/Branding.h>

#include <fstream>
#include <regex>

using namespace zelan;
using zelan::test::DialogScript;
namespace fs = std::filesystem;

namespace {

// Registered during static initialisation, so the QtEnvironment's setup runs before the first
// test; the returned pointer is never read.
[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

class DevReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zelan::test::scratchDir("zelan_dr_");
        // The ini holds only a section header, enough for a file to exist under the name given to
        // the host.
        std::ofstream(dir_ / "ZELAN.ini") << "[ID_SETTINGS]\r\n";
        host_.ProgramDirectory = dir_.string();
        host_.IniFileName = (dir_ / "ZELAN.ini").string();
        host_.MessageDialog = dlg_.fn();
        host_.ShowInformation = [this](const std::string& caption, const std::string& text) {
            shownCaption_ = caption;
            shownText_ = text;
        };
        // Records the five arguments in order, so mail_[2] is the subject, mail_[3] the body and
        // mail_[4] the attachment, and keeps done without calling it.
        host_.SendMail = [this](const std::string& name, const std::string& address,
                                const std::string& subject, const std::string& body,
                                const std::string& attachment, TMailDone done) {
            mail_ = {name, address, subject, body, attachment};
            mailDone_ = std::move(done);
        };
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    DialogScript dlg_;
    TDevReportHost host_;
    std::string shownCaption_, shownText_;
    std::vector<std::string> mail_;
    TMailDone mailDone_; // the mail program's end, told by the test
};

} // namespace

TEST_F(DevReportTest, YesMailsTheArchiveWithTheTextAsBody) {
    // The exact captions compared below are checked only with no skin loaded.
    ASSERT_EQ(branding().SkinLoaded, 0);
    dlg_.answers = {mrYes};
    const std::string zip = MakeDevelopersReport(host_);
    EXPECT_EQ(zip, (dir_ / "ZELANDevRep.zip").string());
    EXPECT_TRUE(fs::exists(zip));
    EXPECT_TRUE(fs::exists(dir_ / "SysInfo.txt"));
    EXPECT_EQ(shownCaption_, "Информация");
    EXPECT_NE(shownText_.find("Директория: " + dir_.string()), std::string::npos);
    ASSERT_EQ(dlg_.shown.size(), 1u);
    EXPECT_EQ(dlg_.shown[0].text, "Отправить отчет разработчикам?");
    EXPECT_EQ(dlg_.shown[0].caption, "Внимание");
    ASSERT_EQ(mail_.size(), 5u);
    EXPECT_EQ(mail_[2], "ZELAN. Отчет для разработчиков");
    // The mail body is the very text shown in the information window.
    EXPECT_EQ(mail_[3], shownText_);
    EXPECT_EQ(mail_[4], zip);
}

TEST_F(DevReportTest, AMailProgramThatFailsIsReportedWhenItEnds) {
    dlg_.answers = {mrYes};
    const std::string zip = MakeDevelopersReport(host_);
    // The report is done and the window live while the mail program runs.
    ASSERT_TRUE(mailDone_);
    ASSERT_EQ(dlg_.shown.size(), 1u);
    // The failure text follows a fixed prefix, and a last line names the archive in quotes.
    mailDone_(false, "Почтовая программа отказалась отправить сообщение (код 4)");
    ASSERT_EQ(dlg_.shown.size(), 2u);
    EXPECT_EQ(dlg_.shown[1].text,
              "Ошибка отправки сообщения. Почтовая программа отказалась отправить сообщение "
              "(код 4)\nФайл отчета: \"" +
                  zip + "\"");
    EXPECT_EQ(dlg_.shown[1].caption, "Внимание");
    // A mail that went is not told.
    dlg_.answers = {mrYes};
    MakeDevelopersReport(host_);
    // Box count: the first run's question and its failure make two, the second run's question
    // makes three, and a successful end adds none.
    mailDone_(true, "");
    EXPECT_EQ(dlg_.shown.size(), 3u);
}

TEST_F(DevReportTest, WithoutAMailProgramTheOperatorIsToldSo) {
    host_.SendMail = nullptr;
    host_.MailProgram = (dir_ / "no-such-mail-program").string();
    dlg_.answers = {mrYes};
    const std::string zip = MakeDevelopersReport(host_);
    // The missing program is found only after the call returns, so the test polls until the second
    // box appears.
    ASSERT_TRUE(zelan::test::waitFor([&] { return dlg_.shown.size() == 2; }));
    EXPECT_EQ(dlg_.shown[1].text, "Ошибка отправки сообщения. Почтовая программа не найдена (" +
                                      host_.MailProgram + ")\nФайл отчета: \"" + zip + "\"");
}

TEST_F(DevReportTest, TheDriverLineShowsTheLoadedDriversVersion) {
    dlg_.answers = {mrNo};
    MakeDevelopersReport(host_);
    // Newlines on both sides make the version the whole line: four dot-separated numbers.
    const std::regex line("\\nВерсия libzelan\\.so: [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\\n");
    EXPECT_TRUE(std::regex_search(shownText_, line)) << shownText_;
}

TEST_F(DevReportTest, NoShowsTheArchivePath) {
    dlg_.answers = {mrNo};
    const std::string zip = MakeDevelopersReport(host_);
    EXPECT_TRUE(mail_.empty());
    ASSERT_EQ(dlg_.shown.size(), 2u);
    EXPECT_EQ(dlg_.shown[1].text, "Файл отчета: \"" + zip + "\"");
}

TEST_F(DevReportTest, AFolderThatCannotBeWrittenShowsTheFailure) {
    host_.ProgramDirectory = (dir_ / "missing").string();
    // A program directory that does not exist makes the report fail: an empty path is returned and
    // only the error box shows, with no send question.
    EXPECT_EQ(MakeDevelopersReport(host_), "");
    ASSERT_EQ(dlg_.shown.size(), 1u);
    EXPECT_EQ(dlg_.shown[0].text, "Исключительная ситуация при создании отчета!");
    EXPECT_EQ(dlg_.shown[0].caption, "Ошибка");
}
