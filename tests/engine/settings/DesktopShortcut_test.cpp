#include "settings/DesktopShortcut.h"
#include "texts/LanguageTexts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace zelan;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Undoes the two escaping layers of an Exec value the way a launcher does and
// splits it into arguments.
std::vector<std::string> parseExec(const std::string& value) {
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            char n = value[++i];
            unescaped += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n;
        } else {
            unescaped += value[i];
        }
    }
    std::vector<std::string> args;
    std::string cur;
    bool inQuotes = false, any = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        char c = unescaped[i];
        if (inQuotes) {
            if (c == '\\' && i + 1 < unescaped.size())
                cur += unescaped[++i];
            else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%')
                cur += unescaped[++i];
            else if (c == '"')
                inQuotes = false;
            else
                cur += c;
        } else if (c == '"') {
            inQuotes = any = true;
        } else if (c == ' ') {
            if (any)
                args.push_back(cur);
            cur.clear();
            any = false;
        } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
            cur += '%';
            ++i;
            any = true;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any)
        args.push_back(cur);
    return args;
}

std::string execLine(const std::string& entry) {
    std::istringstream in(entry);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Exec=", 0) == 0)
            return line.substr(5);
    return {};
}

} // namespace

TEST(DesktopExecArgument, ArgumentsSurviveTheLauncher) {
    for (const std::string arg : {"\\Утро", "\\Ночь и день", "\\a\"b", "\\$HOME", "\\100%",
                                  "\\back\\slash", "\\`x`", "/opt/zelan dir/zelan"}) {
        const auto parsed = parseExec(DesktopExecArgument(arg));
        ASSERT_EQ(parsed.size(), 1u) << arg;
        EXPECT_EQ(parsed[0], arg);
    }
    EXPECT_EQ(DesktopExecArgument("\\Утро"), "\"\\\\\\\\Утро\"");
}

TEST(DesktopShortcut, EntryRunsTheProgramWithTheScheme) {
    const LanguageTexts t;
    const std::string entry = DesktopEntryText("/opt/ZELAN/zelan", "Ночь и день", "/srv/zelan", t);
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(entry.find("Type=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("Name=Оповещение 'Ночь и день'\n"), std::string::npos);
    EXPECT_NE(entry.find("Comment=Запуск оповещения\n"), std::string::npos);
    EXPECT_NE(entry.find("Path=/srv/zelan\n"), std::string::npos);
    EXPECT_EQ(parseExec(execLine(entry)),
              (std::vector<std::string>{"/opt/ZELAN/zelan", "\\Ночь и день"}));
}

TEST(DesktopShortcut, WritesTheLauncherOnTheDesktop) {
    QTemporaryDir dir;
    const LanguageTexts t;
    const std::string desktop = dir.path().toStdString();
    std::string written;
    ASSERT_EQ(CreateSchemeShortcut(desktop, "/opt/z/zelan", "/srv/z", "Утро", t, &written, ""),
              TShortcutResult::Ok);
    EXPECT_EQ(written, desktop + "/Оповещение 'Утро'.desktop");
    EXPECT_EQ(ShortcutFileName("Утро", t), "Оповещение 'Утро'.desktop");
    EXPECT_EQ(readFile(written), DesktopEntryText("/opt/z/zelan", "Утро", "/srv/z", t));
    const auto perms = std::filesystem::status(written).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
}

TEST(DesktopShortcut, Refusals) {
    QTemporaryDir dir;
    const LanguageTexts t;
    const std::string desktop = dir.path().toStdString();
    EXPECT_EQ(CreateSchemeShortcut(desktop, "/z", "/p", "", t), TShortcutResult::NoSchemeName);
    EXPECT_EQ(CreateSchemeShortcut(desktop, "/z", "/p", "../x", t), TShortcutResult::UnsafeName);
    EXPECT_EQ(CreateSchemeShortcut(desktop + "/none", "/z", "/p", "a", t),
              TShortcutResult::NoDesktop);
    EXPECT_EQ(CreateSchemeShortcut("", "/z", "/p", "a", t), TShortcutResult::NoDesktop);
}

// The program started from the launcher reads the same registry file as the one
// that made it.
TEST(DesktopShortcut, LauncherCarriesTheRegistryInForce) {
    const LanguageTexts t;
    const std::string entry =
        DesktopEntryText("/opt/z/zelan", "Утро", "/srv/z", t, "/home/op/zelan dir/registry.ini");
    EXPECT_EQ(parseExec(execLine(entry)),
              (std::vector<std::string>{"env", "ZELAN_REGISTRY=/home/op/zelan dir/registry.ini",
                                        "/opt/z/zelan", "\\Утро"}));
    QTemporaryDir dir;
    std::string written;
    ASSERT_EQ(CreateSchemeShortcut(dir.path().toStdString(), "/opt/z/zelan", "/srv/z", "Утро", t,
                                   &written, "/r.ini"),
              TShortcutResult::Ok);
    EXPECT_EQ(parseExec(execLine(readFile(written))).at(1), "ZELAN_REGISTRY=/r.ini");
}

TEST(DesktopShortcut, FailuresSayWhy) {
    for (auto r : {TShortcutResult::NoSchemeName, TShortcutResult::UnsafeName,
                   TShortcutResult::NoDesktop, TShortcutResult::CannotWrite})
        EXPECT_FALSE(ShortcutFailureText(r, "/home/op/Рабочий стол").empty());
    EXPECT_NE(ShortcutFailureText(TShortcutResult::CannotWrite, "/home/op/Рабочий стол")
                  .find("/home/op/Рабочий стол"),
              std::string::npos);
    EXPECT_TRUE(ShortcutFailureText(TShortcutResult::Ok, "/x").empty());
}
