/*
 * Tests CSkin, which reads the trailer at the end of sdata.skn to get a family word and branding
 * texts. Also tests CLng, which looks up interface texts in a CP1251 INI file by key within one
 * section and falls back to the caller's default when no file is loaded. The last test joins them:
 * LoadBoardTestLanguage finds the text file through a registry entry and the family's INI file.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Cp1251.h"
#include "Registry.h"
#include "TestDir.h"
#include "texts/Lng.h"
#include "texts/Skin.h"

using namespace zelan::boardtest;

namespace {

// A branding file: some picture bytes, then the 1504-byte trailer.
std::string Skin(const std::string& family, const std::string& slot1 = "",
                 const std::string& slot8 = "") {
    // Builds the trailer: the family word at offset 30 (up to 16 bytes), then slot 1 converted to
    // CP1251 at 1322 and slot 8 as given at 1462. Each slot holds 20 bytes, since 1462 - 1322 = 7
    // × 20, and unset bytes stay zero.
    std::string t(CSkin::kTrailerSize, '\0');
    std::memcpy(&t[30], family.data(), std::min<std::size_t>(family.size(), 16));
    const std::string s1 = zelan::cp1251::fromUtf8(slot1);
    std::memcpy(&t[1322], s1.data(), std::min<std::size_t>(s1.size(), 20));
    std::memcpy(&t[1462], slot8.data(), std::min<std::size_t>(slot8.size(), 20));
    return std::string(100, 'P') + t;
}

} // namespace

TEST(CSkin, MissingOrShortFileFails) {
    TestDir dir;
    try {
        CSkin skin(dir.path.string());
        FAIL() << "no branding file";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Критическая ошибка! Не найден файл sdata.skn.");
    }
    // 1503 bytes is one short of the trailer, so a file that exists is still rejected.
    dir.write("sdata.skn", std::string(1503, '\0'));
    EXPECT_THROW(CSkin(dir.path.string()), std::runtime_error);
}

TEST(CSkin, FamilyWordIsCutToFiveLetters) {
    TestDir dir;
    dir.write("sdata.skn", Skin("Virkus", "Плата 18", "PCI board"));
    CSkin skin(dir.path.string());
    // A six-letter word is cut to five, and indices 0 and 32 build names from it. Indices 43 and
    // 50, seven apart, return slots 1 and 8, and indices past them give an empty string.
    EXPECT_EQ(skin.FamilyWord(), "Virku");
    EXPECT_EQ(skin.GetString(0), "Virku.ini");
    EXPECT_EQ(skin.GetString(32), "Virku_18");
    EXPECT_EQ(skin.GetString(43), "Плата 18");
    EXPECT_EQ(skin.GetString(50), "PCI board");
    EXPECT_EQ(skin.GetString(51), "");
    EXPECT_EQ(skin.GetString(0xFFFFFFFFu), "");
}

TEST(CSkin, EmptyFamilyTakesTheDefaults) {
    TestDir dir;
    // With no family word the built-in names are used and the slot texts in the file are ignored.
    dir.write("sdata.skn", Skin("", "Ignored", "Ignored too"));
    CSkin skin(dir.path.string());
    EXPECT_EQ(skin.GetString(32), "VIRK_18");
    EXPECT_EQ(skin.GetString(43), "VIRK-18L");
    EXPECT_EQ(skin.GetString(46), "VIRK-NET");
    EXPECT_EQ(skin.GetString(50), "VIRK-PCI");
}

TEST(CLng, LookupWithAndWithoutAFile) {
    TestDir dir;
    CLng lng;
    EXPECT_EQ(lng.GetString("l4_capt_Label13", "Усиление"), "Усиление");
    // The file is converted to CP1251, and the lookup is expected to return the text as UTF-8.
    dir.write("lang.ini",
              zelan::cp1251::fromUtf8("[VIRK_TEST_SECTION]\r\nl1_capt_CloseBtn=Закрыть\r\n"
                                      "[Other]\r\nl4_capt_Label13=Gain\r\n"));
    lng.Load(dir.file("lang.ini"), CLng::kSection);
    EXPECT_TRUE(lng.Loaded());
    EXPECT_EQ(lng.GetString("l1_capt_CloseBtn", "Выход"), "Закрыть");
    // A key present only in another section gives "error lng", not the default.
    EXPECT_EQ(lng.GetString("l4_capt_Label13", "Усиление"), "error lng");
    lng.Load(dir.file("missing.ini"), CLng::kSection);
    // Loading a missing file unloads the previous one, so the defaults come back.
    EXPECT_FALSE(lng.Loaded());
    EXPECT_EQ(lng.GetString("l1_capt_CloseBtn", "Выход"), "Выход");
}

TEST(CLng, FoundThroughTheFamilyRegistryKeyAndIni) {
    TestDir dir;
    dir.write("sdata.skn", Skin("Virk"));
    CSkin skin(dir.path.string());
    dir.write("lang.ini", "[VIRK_TEST_SECTION]\nl1_capt_stopBtn=Stop\n");
    dir.write("Virk.ini", "[ADVANCED]\nLanguage=" + dir.file("lang.ini") + "\n");
    const std::string regPath = dir.file("registry.ini");
    LoadBoardTestLanguage(skin, regPath);
    // The registry file has no key yet, so the built-in texts stay.
    EXPECT_FALSE(CLng::Instance().Loaded()) << "no registry key: built-in texts";
    zelan::Registry reg(regPath);
    reg.writeString("SOFTWARE\\Virk_18", "WorkDirectory", dir.path.string());
    LoadBoardTestLanguage(skin, regPath);
    EXPECT_EQ(Tr("l1_capt_stopBtn", "Стоп"), "Stop");
    // CLng::Instance is shared by all tests; loading nothing restores the built-in texts for the
    // ones that follow.
    CLng::Instance().Load("", "");
    EXPECT_EQ(Tr("l1_capt_stopBtn", "Стоп"), "Стоп");
}
