/*
 * Finds the users file pass phrase and explains a refusal. loadPassPhrase tries the environment
 * variable, then the settings file in the library folder, then the built-in phrase. The first
 * source that exists decides, so an empty or unreadable one yields a setting with no phrase
 * instead of a fallback. passPhraseFromIni parses the file text with trim and equalsNoCase, and
 * unreadable fills in the group and account that refusalText then names.
 */
#include "PassPhrase.h"

#include <cerrno>
#include <cstdlib>

#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelan::util {

namespace {

std::string_view trim(std::string_view s) {
    // Only ASCII space, tab, CR and LF count as blank; other whitespace is kept.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Case folding is ASCII-only: bytes outside A–Z, UTF-8 included, must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The file a settings path names, links resolved; the path itself when that fails.
std::string realFile(const std::string& path) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(path, ec);
    return ec ? path : real.string();
}

// The effective group is checked first. getgroups(0, nullptr) gives the number of supplementary
// groups, and a count of zero or an error means not a member.
bool inGroup(gid_t gid) {
    if (::getegid() == gid)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid)
            return true;
    return false;
}

// The refusal of a file the account may not read: when the file's group may read it
// and the account's session is not in that group, the group and the account are told.
PassPhraseSetting unreadable(const std::string& path, int error) {
    // Without the group details the setting names only the file, and refusalText gives its general
    // message. EIO from a failed read never reaches the group check, since only EACCES passes it.
    PassPhraseSetting s{std::nullopt, realFile(path), {}, {}};
    struct stat st {};
    if (error != EACCES || ::stat(path.c_str(), &st) != 0 || (st.st_mode & S_IRGRP) == 0 ||
        inGroup(st.st_gid))
        return s;
    const group* gr = ::getgrgid(st.st_gid);
    const passwd* pw = ::getpwuid(::geteuid());
    if (gr && gr->gr_name && pw && pw->pw_name) {
        s.missingGroup = gr->gr_name;
        s.account = pw->pw_name;
    }
    return s;
}

} // namespace

std::optional<std::string> passPhraseFromIni(std::string_view text) {
    bool inSection = false;
    while (!text.empty()) {
        auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // The last line may lack a newline; text then empties and the loop ends after that line.
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string_view t = trim(line);
        if (t.empty() || t.front() == ';')
            continue;
        if (t.front() == '[') {
            auto close = t.find(']');
            // A header without ']' also ends the Cipher section. Example: "[ cipher ]" gives "
            // cipher ", which trims to "cipher" and matches.
            inSection = close != std::string_view::npos &&
                        equalsNoCase(trim(t.substr(1, close - 1)), "Cipher");
            continue;
        }
        if (!inSection)
            continue;
        auto eq = t.find('=');
        if (eq == std::string_view::npos || !equalsNoCase(trim(t.substr(0, eq)), "PassPhrase"))
            continue;
        std::string_view value = trim(t.substr(eq + 1));
        // Trimming runs before the quotes come off, so for PassPhrase = " ab " the value is " ab "
        // with its blanks. A lone quote stays as text. The first matching key wins.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

PassPhraseSetting loadPassPhrase(const std::string& libraryDir) {
    // A variable that is set, even to an empty string, decides alone: empty gives no phrase, and
    // neither the file nor the built-in phrase is tried.
    if (const char* env = std::getenv(std::string(kPassPhraseVariable).c_str())) {
        std::string value(env);
        PassPhraseSetting s{
            std::nullopt, "environment variable " + std::string(kPassPhraseVariable), {}, {}};
        if (!value.empty())
            s.phrase = value;
        return s;
    }
    if (!libraryDir.empty()) {
        const std::string path = libraryDir + "/" + std::string(kSettingsFileName);
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // A settings file that exists but cannot be read must not fall back silently.
            if (errno != ENOENT)
                return unreadable(path, errno);
        } else {
            std::string text;
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0)
                text.append(buf, std::size_t(n));
            ::close(fd);
            if (n < 0)
                return unreadable(path, EIO);
            auto value = passPhraseFromIni(text);
            // A key that is present but empty is a refusal. A file without the key falls through
            // to the built-in phrase, like a missing file.
            if (value && value->empty())
                return {std::nullopt, realFile(path), {}, {}};
            if (value)
                return {std::move(*value), realFile(path), {}, {}};
        }
    }
    return {std::string(kDefaultPassPhrase), std::string(kBuiltInSource), {}, {}};
}

std::string refusalText(const PassPhraseSetting& s) {
    const std::string head = "Ключ шифра файла пользователей не подготовлен: ";
    if (!s.missingGroup.empty())
        return head + "файл " + s.source + " с фразой шифра читают только root и группа " +
               s.missingGroup + ", а учётная запись " + s.account +
               " не входит в эту группу (или вошла в систему до того, как её добавили). "
               "Добавьте её в группу (от имени root: adduser " +
               s.account + " " + s.missingGroup + ") и войдите в систему заново";
    const std::string variable = "environment variable " + std::string(kPassPhraseVariable);
    // The source string of the environment case is compared to tell it apart from a file path.
    const std::string where = s.source == variable
                                  ? "переменная окружения " + std::string(kPassPhraseVariable)
                                  : "ключ PassPhrase раздела [Cipher] в файле " + s.source;
    return head + "фраза пуста или не читается (" + where + ")";
}

} // namespace zelan::util
