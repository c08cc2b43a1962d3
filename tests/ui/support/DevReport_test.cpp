#include "UiTestSupport.h"
#include "common/RPDialog.h"
#include "support/DevReport.h"

#include <logs/EventLog.h>
#include <texts/Branding.h>

#include <fstream>

using namespace zelan;
using zelan::test::DialogScript;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

class DevReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zelan::test::scratchDir("zelan_dr_");
        std::ofstream(dir_ / "ZELAN.ini") << "[ID_SETTINGS]\r\n";
        host_.ProgramDirectory = dir_.string();
        host_.IniFileName = (dir_ / "ZELAN.ini").string();
        host_.MessageDialog = dlg_.fn();
        host_.ShowInformation = [this](const std::string& caption, const std::string& text) {
            shownCaption_ = caption;
            shownText_ = text;
        };
        host_.SendMail = [this](const std::string& name, const std::string& address,
                                const std::string& subject, const std::string& body,
                                const std::string& attachment, std::string& result) {
            mail_ = {name, address, subject, body, attachment};
            result = "The user canceled one of the dialog boxes. No message was sent";
            return mailAccepted_;
        };
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    DialogScript dlg_;
    TDevReportHost host_;
    std::string shownCaption_, shownText_;
    std::vector<std::string> mail_;
    bool mailAccepted_ = true;
};

} // namespace

TEST_F(DevReportTest, YesMailsTheArchiveWithTheTextAsBody) {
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
    EXPECT_EQ(mail_[3], shownText_);
    EXPECT_EQ(mail_[4], zip);
}

TEST_F(DevReportTest, AMailProgramThatFailsIsReported) {
    mailAccepted_ = false;
    dlg_.answers = {mrYes};
    MakeDevelopersReport(host_);
    ASSERT_EQ(dlg_.shown.size(), 2u);
    EXPECT_EQ(dlg_.shown[1].text, "Ошибка отправки сообщения. The user canceled one of the "
                                  "dialog boxes. No message was sent");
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
    EXPECT_EQ(MakeDevelopersReport(host_), "");
    ASSERT_EQ(dlg_.shown.size(), 1u);
    EXPECT_EQ(dlg_.shown[0].text, "Исключительная ситуация при создании отчета!");
    EXPECT_EQ(dlg_.shown[0].caption, "Ошибка");
}
