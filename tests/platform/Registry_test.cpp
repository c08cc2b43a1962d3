#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Registry.h"

using namespace zelan;

TEST(Registry, StringsDwordsAndCaseInsensitiveKeys) {
    const auto dir = std::filesystem::temp_directory_path() / "zelan_reg_test";
    std::filesystem::remove_all(dir);
    const std::string file = (dir / "sub" / "reg.ini").string();
    {
        Registry reg(file);
        EXPECT_FALSE(reg.keyExists("SOFTWARE\\ZELAN")); // missing file: empty registry
        EXPECT_FALSE(reg.readString("SOFTWARE\\ZELAN", "ProgrammDirectory").has_value());
        ASSERT_TRUE(reg.createKey("SOFTWARE\\ZELAN"));
        ASSERT_TRUE(reg.writeString("SOFTWARE\\ZELAN", "ProgrammDirectory", " /opt/zelan "));
        ASSERT_TRUE(reg.writeDword("SOFTWARE\\ZELAN", "Count", 0xDEADBEEF));
    }
    Registry reg(file);
    EXPECT_TRUE(reg.keyExists("software\\zelan"));
    EXPECT_EQ(reg.readString("Software\\Zelan", "programmdirectory").value_or("?"), " /opt/zelan ");
    EXPECT_EQ(reg.readDword("SOFTWARE\\ZELAN", "Count").value_or(0), 0xDEADBEEFu);
    EXPECT_FALSE(reg.readDword("SOFTWARE\\ZELAN", "ProgrammDirectory").has_value());
    EXPECT_FALSE(reg.readString("SOFTWARE\\ZELAN", "Count").has_value());
    reg.deleteValue("SOFTWARE\\ZELAN", "Count");
    EXPECT_FALSE(reg.readDword("SOFTWARE\\ZELAN", "Count").has_value());
    std::filesystem::remove_all(dir);
}

TEST(Registry, PathComesFromTheEnvironment) {
    const char* old = std::getenv("ZELAN_REGISTRY");
    const std::string keep = old ? old : "";
    setenv("ZELAN_REGISTRY", "/tmp/elsewhere.ini", 1);
    EXPECT_EQ(Registry::defaultPath(), "/tmp/elsewhere.ini");
    unsetenv("ZELAN_REGISTRY");
    setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(Registry::defaultPath(), "/tmp/xdg/zelan/registry.ini");
    if (old)
        setenv("ZELAN_REGISTRY", keep.c_str(), 1);
}
