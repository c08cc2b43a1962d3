/*
 * Checks the desktop launcher written for a notification scheme: Exec quoting, the entry text, the
 * file's name and permissions, the choice between a bare program name and a full path, the
 * optional registry setting and the refusal results. A local parser undoes the Exec escaping as a
 * launcher would, so tests compare argument lists rather than raw text; readFile and execLine pull
 * the written entry and its Exec value back out.
 */
#include "settings/DesktopShortcut.h"
#include "texts/LanguageTexts.h"

#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace zelan;

namespace {

// Reads the file as raw bytes so it can be compared with DesktopEntryText exactly.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Undoes the two escaping layers of an Exec value the way a launcher does and
// splits it into arguments.
std::vector<std::string> parseExec(const std::string& value) {
    // First layer, the entry's string escaping: \s, \n and \t become space, newline and tab, and a
    // backslash before any other character keeps that character.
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
    // Second layer, Exec quoting: inside double quotes a backslash takes the next character
    // literally and "%%" gives "%"; outside, spaces split arguments and "%%" also gives "%".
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
            // Setting any on an opening quote keeps "" as an empty argument instead of dropping
            // it.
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

// Returns what follows "Exec=" on the first line starting with it, or an empty string when no line
// does.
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
        // Each argument, whether it holds quotes, $, %, backticks, backslashes or spaces, must
        // come back as exactly one unchanged argument.
        const auto parsed = parseExec(DesktopExecArgument(arg));
        ASSERT_EQ(parsed.size(), 1u) << arg;
        EXPECT_EQ(parsed[0], arg);
    }
    // Traced: the value is a quoted string holding four backslashes and the name; the first layer
    // turns the four into two, the quoting turns two into one, leaving "\Утро".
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
    // The scheme goes as one argument with a leading backslash, even when its name contains
    // spaces.
    EXPECT_EQ(parseExec(execLine(entry)),
              (std::vector<std::string>{"/opt/ZELAN/zelan", "\\Ночь и день"}));
}

TEST(DesktopShortcut, WritesTheLauncherOnTheDesktop) {
    QTemporaryDir dir;
    const LanguageTexts t;
    const std::string desktop = dir.path().toStdString();
    std::string written;
    // The empty last argument passes no registry, so Exec holds only the program and the scheme.
    ASSERT_EQ(CreateSchemeShortcut(desktop, "/opt/z/zelan", "/srv/z", "Утро", t, &written, ""),
              TShortcutResult::Ok);
    EXPECT_EQ(written, desktop + "/Оповещение 'Утро'.desktop");
    EXPECT_EQ(ShortcutFileName("Утро", t), "Оповещение 'Утро'.desktop");
    EXPECT_EQ(readFile(written), DesktopEntryText("/opt/z/zelan", "Утро", "/srv/z", t));
    const auto perms = std::filesystem::status(written).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
}

// The launcher is the user's: executable by the user only, readable as the umask
// allows, also when it replaces one that others could execute.
TEST(DesktopShortcut, OnlyTheUserMayExecuteTheLauncher) {
    namespace fs = std::filesystem;
    const LanguageTexts t;
    // With umask 077, 022 and 027 the new file is 0700, 0744 and 0740: execute for the owner only,
    // read bits as the umask leaves them.
    const struct {
        mode_t umask;
        fs::perms expected;
    } cases[] = {
        {077, fs::perms::owner_all},
        {022, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read},
        {027, fs::perms::owner_all | fs::perms::group_read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.umask);
        QTemporaryDir dir;
        const std::string desktop = dir.path().toStdString();
        const std::string path = desktop + "/" + ShortcutFileName("Утро", t);
        const mode_t old = ::umask(c.umask);
        const auto first = CreateSchemeShortcut(desktop, "/z", "/p", "Утро", t, nullptr, "");
        ::umask(old);
        ASSERT_EQ(first, TShortcutResult::Ok);
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, c.expected);
        // An older launcher that everyone could execute.
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_exec);
        ASSERT_EQ(CreateSchemeShortcut(desktop, "/z", "/p", "Утро", t, nullptr, ""),
                  TShortcutResult::Ok);
        // Whatever umask served the first write, replacing the 0751 file is expected to give 0740:
        // group and others lose execute while the group read bit stays.
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                  fs::perms::owner_all | fs::perms::group_read);
    }
}

// An installed program is started by its name on PATH; anything else by its path.
TEST(DesktopShortcut, LauncherNamesAnInstalledProgramFoundOnPath) {
    namespace fs = std::filesystem;
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    // Creates a file with the given mode, owner rwx by default, so a missing execute bit marks a
    // file that cannot run.
    auto program = [&](const fs::path& p, fs::perms perms = fs::perms::owner_all) {
        fs::create_directories(p.parent_path());
        std::ofstream(p.string()) << "program";
        fs::permissions(p, perms);
    };
    const fs::path installed = root / "usr/lib/zelan/zelan";
    program(installed);
    fs::create_directories(root / "usr/bin");
    // usr/bin/zelan is a relative symlink to the installed program, so a PATH lookup there must
    // resolve to the same file.
    fs::create_symlink("../lib/zelan/zelan", root / "usr/bin/zelan");
    program(root / "opt/bin/zelan");                    // another program of that name
    program(root / "doc/zelan", fs::perms::owner_read); // not a program
    program(root / "build/bin/zelan");                  // a build tree
    const std::string bin = (root / "usr/bin").string();
    const std::string opt = (root / "opt/bin").string();
    const std::string doc = (root / "doc").string();
    // A folder without the program: the machine's own /usr/bin may hold an installed one.
    const std::string none = (root / "none").string();
    fs::create_directories(none);
    // A bare "zelan" is expected only when the first executable zelan on PATH is the installed
    // one, through the symlink or in its own folder; the non-executable doc/zelan is passed over.
    // Another program first, an empty or relative PATH, a build tree or a missing file give the
    // full path.
    const struct {
        fs::path exe;
        std::string path;
        std::string expected;
    } cases[] = {
        {installed, bin + ":" + none, "zelan"},
        {installed, none + ":" + bin, "zelan"},
        {installed, doc + ":" + bin, "zelan"}, // the first that can run
        {installed, (root / "usr/lib/zelan").string(), "zelan"},
        {installed, none, installed.string()},            // not on PATH
        {installed, opt + ":" + bin, installed.string()}, // another comes first
        {installed, "", installed.string()},
        {installed, "usr/bin", installed.string()}, // relative: no fixed place
        {root / "build/bin/zelan", (root / "build/bin").string(),
         (root / "build/bin/zelan").string()},
        {root / "usr/lib/zelan/missing", bin, (root / "usr/lib/zelan/missing").string()},
    };
    const fs::path cwd = fs::current_path();
    // From root the relative "usr/bin" entry would find the program, so its case shows relative
    // entries are skipped, not merely unfound; the old directory is restored after the loop.
    fs::current_path(root); // so that a relative entry would find usr/bin
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe.string() + " with PATH=" + c.path);
        EXPECT_EQ(LauncherProgram(c.exe.string(), c.path), c.expected);
    }
    fs::current_path(cwd);
    const LanguageTexts t;
    // The bare name from LauncherProgram becomes the first Exec argument.
    EXPECT_EQ(parseExec(execLine(
                  DesktopEntryText(LauncherProgram(installed.string(), bin), "Утро", "/p", t))),
              (std::vector<std::string>{"zelan", "\\Утро"}));
}

TEST(DesktopShortcut, Refusals) {
    QTemporaryDir dir;
    const LanguageTexts t;
    const std::string desktop = dir.path().toStdString();
    // An empty name, a name climbing out with "..", a missing desktop folder and an empty desktop
    // path each give their own result.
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
    // With a registry path the command runs through env, and ZELAN_REGISTRY=path stays one
    // argument although the path has a space.
    EXPECT_EQ(parseExec(execLine(entry)),
              (std::vector<std::string>{"env", "ZELAN_REGISTRY=/home/op/zelan dir/registry.ini",
                                        "/opt/z/zelan", "\\Утро"}));
    QTemporaryDir dir;
    std::string written;
    ASSERT_EQ(CreateSchemeShortcut(dir.path().toStdString(), "/opt/z/zelan", "/srv/z", "Утро", t,
                                   &written, "/r.ini"),
              TShortcutResult::Ok);
    // Index 1 is the env assignment, after "env" itself.
    EXPECT_EQ(parseExec(execLine(readFile(written))).at(1), "ZELAN_REGISTRY=/r.ini");
}

TEST(DesktopShortcut, FailuresSayWhy) {
    // Every failure result has a message; the CannotWrite one also names the desktop folder, and
    // Ok has none.
    for (auto r : {TShortcutResult::NoSchemeName, TShortcutResult::UnsafeName,
                   TShortcutResult::NoDesktop, TShortcutResult::CannotWrite})
        EXPECT_FALSE(ShortcutFailureText(r, "/home/op/Рабочий стол").empty());
    EXPECT_NE(ShortcutFailureText(TShortcutResult::CannotWrite, "/home/op/Рабочий стол")
                  .find("/home/op/Рабочий стол"),
              std::string::npos);
    EXPECT_TRUE(ShortcutFailureText(TShortcutResult::Ok, "/x").empty());
}
