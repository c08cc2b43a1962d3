#include "RtfText.h"

#include "Cp1251.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace zelan {

namespace {

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The next code point of UTF-8 text, or U+FFFD for a malformed byte.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80)
        return b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0)
        return 0xFFFD;
    char32_t c = b & (0x3F >> extra);
    for (; extra > 0; --extra) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return 0xFFFD;
        c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return c;
}

void appendUnicode(std::string& out, int unit) {
    out += "\\u" + std::to_string(static_cast<std::int16_t>(unit)) + "?";
}

// Destinations whose text is not part of the document.
constexpr std::array<std::string_view, 40> kSkipped{
    "fonttbl",   "colortbl",     "stylesheet", "info",      "pict",
    "object",    "header",       "headerl",    "headerr",   "headerf",
    "footer",    "footerl",      "footerr",    "footerf",   "footnote",
    "fldinst",   "xe",           "tc",         "listtable", "listoverridetable",
    "revtbl",    "rsidtbl",      "generator",  "themedata", "colorschememapping",
    "datastore", "latentstyles", "pgdsctbl",   "xmlnstbl",  "bkmkstart",
    "bkmkend",   "shpinst",      "nonshppict", "filetbl",   "listtext",
    "pntext",    "pntxta",       "pntxtb",     "mmathPr",   "template"};

bool skippedDestination(std::string_view word) {
    for (std::string_view d : kSkipped) {
        if (d == word)
            return true;
    }
    return false;
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
int hexValue(char c) {
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct Reader {
    struct Group {
        bool skip = false;
        int uc = 1;
    };
    std::string_view in;
    std::size_t pos = 0;
    std::vector<Group> groups;
    bool firstInGroup = false; // the next token opens the group
    int toSkip = 0;            // fallback characters after \uN
    char16_t highSurrogate = 0;
    std::string out;

    bool skipping() const { return !groups.empty() && groups.back().skip; }

    void text(char32_t c) {
        if (toSkip > 0) {
            --toSkip;
            return;
        }
        if (skipping())
            return;
        if (highSurrogate) {
            highSurrogate = 0; // a lone high surrogate is dropped
        }
        appendUtf8(out, c);
    }
    void byte(unsigned char b) {
        if (b < 0x80) {
            text(b);
            return;
        }
        if (toSkip > 0) {
            --toSkip;
            return;
        }
        if (!skipping())
            out += cp1251::toUtf8(std::string_view(reinterpret_cast<const char*>(&b), 1));
    }
    void unicode(long value) {
        const char16_t unit = static_cast<char16_t>(value < 0 ? value + 65536 : value);
        const int uc = groups.empty() ? 1 : groups.back().uc;
        if (!skipping()) {
            if (unit >= 0xD800 && unit < 0xDC00) {
                highSurrogate = unit;
            } else if (unit >= 0xDC00 && unit < 0xE000) {
                if (highSurrogate)
                    appendUtf8(out, 0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
                highSurrogate = 0;
            } else {
                appendUtf8(out, unit);
            }
        }
        toSkip = uc;
    }

    void controlWord(std::string_view word, bool hasParam, long param) {
        const bool first = firstInGroup;
        firstInGroup = false;
        if (first && skippedDestination(word) && !groups.empty()) {
            groups.back().skip = true;
            return;
        }
        if (word == "u" && hasParam) {
            unicode(param);
            return;
        }
        if (word == "uc" && hasParam) {
            if (!groups.empty())
                groups.back().uc = static_cast<int>(param < 0 ? 0 : param);
            return;
        }
        if (word == "bin" && hasParam) {
            pos += static_cast<std::size_t>(param > 0 ? param : 0);
            return;
        }
        struct Mapped {
            std::string_view word;
            char32_t c;
        };
        static constexpr std::array<Mapped, 12> kChars{{{"par", U'\n'},
                                                        {"line", U'\n'},
                                                        {"sect", U'\n'},
                                                        {"page", U'\n'},
                                                        {"tab", U'\t'},
                                                        {"emdash", U'\u2014'},
                                                        {"endash", U'\u2013'},
                                                        {"lquote", U'\u2018'},
                                                        {"rquote", U'\u2019'},
                                                        {"ldblquote", U'\u201C'},
                                                        {"rdblquote", U'\u201D'},
                                                        {"bullet", U'\u2022'}}};
        for (const auto& m : kChars) {
            if (m.word == word) {
                text(m.c);
                return;
            }
        }
        // Formatting and anything unknown is read past; it still counts as one of
        // the fallback characters after \uN.
        if (toSkip > 0)
            --toSkip;
    }

    void controlSymbol(char c) {
        const bool first = firstInGroup;
        firstInGroup = false;
        switch (c) {
        case '*':
            if (first && !groups.empty())
                groups.back().skip = true;
            break;
        case '\\':
        case '{':
        case '}':
            text(static_cast<unsigned char>(c));
            break;
        case '~':
            text(U'\u00A0');
            break;
        case '_':
            text(U'\u2011');
            break;
        case '-': // optional hyphen
            break;
        case '\n':
        case '\r': // a backslash before a line end is a paragraph
            text(U'\n');
            break;
        default:
            if (toSkip > 0)
                --toSkip;
            break;
        }
    }

    bool run() {
        while (pos < in.size()) {
            const char c = in[pos++];
            if (c == '{') {
                groups.push_back(groups.empty() ? Group{} : groups.back());
                firstInGroup = true;
                toSkip = 0;
            } else if (c == '}') {
                if (groups.empty())
                    return true;
                groups.pop_back();
                firstInGroup = false;
                toSkip = 0;
                if (groups.empty())
                    return true; // the end of the document
            } else if (c == '\\') {
                if (pos >= in.size())
                    break;
                const char n = in[pos];
                if (isLetter(n)) {
                    const std::size_t start = pos;
                    while (pos < in.size() && isLetter(in[pos]))
                        ++pos;
                    const std::string_view word = in.substr(start, pos - start);
                    bool negative = false, hasParam = false;
                    long param = 0;
                    if (pos < in.size() && in[pos] == '-' && pos + 1 < in.size() &&
                        isDigit(in[pos + 1])) {
                        negative = true;
                        ++pos;
                    }
                    while (pos < in.size() && isDigit(in[pos])) {
                        hasParam = true;
                        if (param < 100000000)
                            param = param * 10 + (in[pos] - '0');
                        ++pos;
                    }
                    if (negative)
                        param = -param;
                    if (pos < in.size() && in[pos] == ' ')
                        ++pos; // the delimiter belongs to the word
                    controlWord(word, hasParam, param);
                } else if (n == '\'') {
                    ++pos;
                    firstInGroup = false;
                    int value = 0, digits = 0;
                    for (; digits < 2 && pos < in.size() && hexValue(in[pos]) >= 0; ++digits)
                        value = value * 16 + hexValue(in[pos++]);
                    if (digits == 2) // a cut-off escape is no character
                        byte(static_cast<unsigned char>(value));
                } else {
                    ++pos;
                    controlSymbol(n);
                }
            } else if (c == '\r' || c == '\n') {
                // line ends in the file are not text
            } else {
                firstInGroup = false;
                byte(static_cast<unsigned char>(c));
            }
        }
        return true;
    }
};

} // namespace

std::string RtfFromText(std::string_view utf8) {
    std::string out = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049"
                      "{\\fonttbl{\\f0\\fnil\\fcharset204 Arial;}}\n"
                      "\\viewkind4\\uc1\\pard\\f0\\fs20 ";
    std::size_t i = 0;
    while (i < utf8.size()) {
        const char32_t c = nextCodePoint(utf8, i);
        if (c == U'\n') {
            out += "\\par\n";
        } else if (c == U'\r') {
            // "\r\n" is one paragraph end
            if (i >= utf8.size() || utf8[i] != '\n')
                out += "\\par\n";
        } else if (c == U'\t') {
            out += "\\tab ";
        } else if (c == U'\\' || c == U'{' || c == U'}') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            // other control characters have no place in a message
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            std::string one;
            appendUtf8(one, c);
            const std::string encoded = cp1251::fromUtf8(one);
            if (encoded.size() == 1 && encoded[0] != '?') {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\'%02x", static_cast<unsigned char>(encoded[0]));
                out += hex;
            } else if (c < 0x10000) {
                appendUnicode(out, static_cast<int>(c));
            } else {
                const char32_t v = c - 0x10000;
                appendUnicode(out, static_cast<int>(0xD800 + (v >> 10)));
                appendUnicode(out, static_cast<int>(0xDC00 + (v & 0x3FF)));
            }
        }
    }
    out += "\\par\n}\n";
    return out;
}

std::optional<std::string> TextFromRtf(std::string_view rtf) {
    std::size_t start = 0;
    while (start < rtf.size() &&
           (rtf[start] == ' ' || rtf[start] == '\r' || rtf[start] == '\n' || rtf[start] == '\t'))
        ++start;
    if (rtf.substr(start, 5) != "{\\rtf")
        return std::nullopt;
    Reader r;
    r.in = rtf.substr(start);
    r.run();
    // The last paragraph mark ends the document rather than opening an empty line.
    if (!r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
    return std::move(r.out);
}

} // namespace zelan
