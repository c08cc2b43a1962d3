#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "WindowsPath.h"

using namespace zelan;
namespace fs = std::filesystem;

namespace {

// A program folder named "ZELAN" as the site copied it: folders in Windows' cases.
class WindowsPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("zelan_winpath_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        prog_ = root_ / "srv" / "ZELAN";
        fs::create_directories(prog_ / "MESSAGES" / "Wav");
        fs::create_directories(prog_ / "reports");
        std::ofstream(prog_ / "MESSAGES" / "Wav" / "Учебная тревога.wav") << "RIFF";
        std::ofstream(prog_ / "MESSAGES" / "Wav" / "other.WAV") << "RIFF";
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string prog() const { return prog_.string(); }
    std::string wav() const { return (prog_ / "MESSAGES" / "Wav").string(); }

    fs::path root_, prog_;
};

TEST(WindowsPathNames, DrivesSharesAndSeparators) {
    EXPECT_TRUE(winpath::isWindowsPath("C:\\Program Files\\ZELAN"));
    EXPECT_TRUE(winpath::isWindowsPath("d:"));
    EXPECT_TRUE(winpath::isWindowsPath("Reports\\"));
    EXPECT_FALSE(winpath::isWindowsPath("/srv/ZELAN"));
    EXPECT_FALSE(winpath::isWindowsPath("Reports"));
    EXPECT_EQ(winpath::components("C:\\Program Files\\ZELAN\\"),
              (std::vector<std::string>{"Program Files", "ZELAN"}));
    EXPECT_EQ(winpath::components("\\\\server\\share\\ZELAN\\Log"),
              (std::vector<std::string>{"ZELAN", "Log"}));
    EXPECT_EQ(winpath::components("D:/a\\.\\b"), (std::vector<std::string>{"a", "b"}));
}

TEST_F(WindowsPathTest, AStoredWaveIsTakenAsItsFileHere) {
    const std::string wave = wav() + "/Учебная тревога.wav";
    struct Case {
        std::string stored;
        std::optional<std::string> here;
    } cases[] = {
        // After the program folder's name, in any letter case.
        {"C:\\Program Files\\ZELAN\\Messages\\Wav\\Учебная тревога.wav", wave},
        {"c:\\zelan\\messages\\wav\\УЧЕБНАЯ ТРЕВОГА.WAV", wave},
        // Another folder's name: the file name in the wave folder.
        {"D:\\Звук\\other.wav", wav() + "/other.WAV"},
        // A Linux path of a folder since moved, likewise.
        {"/old/place/Messages/Wav/Учебная тревога.wav", wave},
        // A path of this machine that exists stays as it is.
        {wave, wave},
        // Nothing of that name anywhere here.
        {"C:\\ZELAN\\Messages\\Wav\\нет.wav", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(winpath::mapFile(c.stored, prog(), wav()), c.here) << c.stored;
}

TEST_F(WindowsPathTest, AStoredFolderIsTakenAsTheProgramFoldersOwnOrRefused) {
    const std::string cwdBefore = fs::current_path().string();
    fs::current_path(root_);
    struct Case {
        std::string stored;
        const char* defaultRelative;
        std::optional<std::string> here;
    } cases[] = {
        {"D:\\ZELAN\\Reports\\", "Reports", prog() + "/reports"},
        {"C:\\Program Files\\zelan\\Messages\\Wav", "Messages/Wav", wav()},
        // Not yet there: made under the program folder as its default would be.
        {"C:\\ZELAN\\Groups", "Groups", prog() + "/Groups"},
        // Another folder name, but the default's own names at its end.
        {"E:\\Архив\\Reports", "Reports", prog() + "/reports"},
        {"E:\\Архив\\messages\\wav\\", "Messages/Wav", wav()},
        // A path of this machine is the operator's: kept, existing or not.
        {"/var/reports", "Reports", "/var/reports"},
        // A Windows path that names no folder of the program folder.
        {"D:\\Отчёты", "Reports", std::nullopt},
        {"C:\\Other\\Wav", "Messages/Wav", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(winpath::mapFolder(c.stored, prog(), c.defaultRelative), c.here) << c.stored;
    // Mapping makes nothing: no folder named after a Windows path in the start folder.
    for (const auto& entry : fs::directory_iterator(root_))
        EXPECT_EQ(entry.path().filename(), "srv");
    fs::current_path(cwdBefore);
}

TEST_F(WindowsPathTest, TheRefusalNamesTheValueItsPlaceAndWhatIsUsed) {
    EXPECT_TRUE(winpath::namesNoFolderHere("C:\\Program Files\\ZELAN"));
    EXPECT_FALSE(winpath::namesNoFolderHere(prog()));
    EXPECT_FALSE(winpath::namesNoFolderHere(""));
    const std::string text = winpath::refusedValueText(
        "ProgrammDirectory", "C:\\Program Files\\ZELAN", "SOFTWARE\\ZELAN", "/etc/reg.ini", prog());
    for (const std::string& part :
         std::vector<std::string>{"\"ProgrammDirectory\"", "C:\\Program Files\\ZELAN",
                                  "[SOFTWARE\\ZELAN]", "/etc/reg.ini", prog()})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

} // namespace
