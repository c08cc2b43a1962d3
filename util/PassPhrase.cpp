#include "PassPhrase.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace zelan::util {

namespace {

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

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

} // namespace

std::optional<std::string> passPhraseFromIni(std::string_view text) {
    bool inSection = false;
    while (!text.empty()) {
        auto eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string_view t = trim(line);
        if (t.empty() || t.front() == ';')
            continue;
        if (t.front() == '[') {
            auto close = t.find(']');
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
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

PassPhraseSetting loadPassPhrase(const std::string& libraryDir) {
    if (const char* env = std::getenv(std::string(kPassPhraseVariable).c_str())) {
        std::string value(env);
        PassPhraseSetting s{std::nullopt,
                            "environment variable " + std::string(kPassPhraseVariable)};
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
                return {std::nullopt, path};
        } else {
            std::string text;
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0)
                text.append(buf, std::size_t(n));
            ::close(fd);
            if (n < 0)
                return {std::nullopt, path};
            auto value = passPhraseFromIni(text);
            if (value && value->empty())
                return {std::nullopt, path};
            if (value)
                return {std::move(*value), path};
        }
    }
    return {std::string(kDefaultPassPhrase), std::string(kBuiltInSource)};
}

} // namespace zelan::util
