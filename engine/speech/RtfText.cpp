#include "RtfText.h"

#include "Cp1251.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

namespace zelan {

namespace {

constexpr char32_t kLineBreak = U'\u2028';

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

// Destinations whose text is not part of the document.
constexpr std::string_view kSkipped[] = {"stylesheet",
                                         "info",
                                         "pict",
                                         "object",
                                         "header",
                                         "headerl",
                                         "headerr",
                                         "headerf",
                                         "footer",
                                         "footerl",
                                         "footerr",
                                         "footerf",
                                         "footnote",
                                         "fldinst",
                                         "xe",
                                         "tc",
                                         "listtable",
                                         "listoverridetable",
                                         "revtbl",
                                         "rsidtbl",
                                         "generator",
                                         "themedata",
                                         "colorschememapping",
                                         "datastore",
                                         "latentstyles",
                                         "pgdsctbl",
                                         "xmlnstbl",
                                         "bkmkstart",
                                         "bkmkend",
                                         "shpinst",
                                         "nonshppict",
                                         "filetbl",
                                         "listtext",
                                         "pntext",
                                         "pntxta",
                                         "pntxtb",
                                         "mmathPr",
                                         "template"};

bool skippedDestination(std::string_view word) {
    return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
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

enum class Destination { Text, FontTable, ColorTable };

struct ParagraphFormat {
    TRtfAlign Align = TRtfAlign::Left;
    int Left = 0, Right = 0, First = 0;
};

// What a group carries: its destination and the formatting in effect.
struct GroupState {
    bool skip = false;
    int uc = 1;
    Destination dest = Destination::Text;
    int font = -1; // the font number; -1: the default font
    TRtfCharFormat chr;
    ParagraphFormat para;
};

// Indents beyond 22 inches are no layout a message needs.
int clampTwips(long v) {
    return static_cast<int>(std::clamp(v, -31680L, 31680L));
}

struct Reader {
    std::string_view in;
    std::size_t pos = 0;
    std::vector<GroupState> groups;
    std::size_t overflow = 0;  // groups opened beyond the depth bound
    bool firstInGroup = false; // the next token opens the group
    int toSkip = 0;            // fallback characters after \uN
    char16_t highSurrogate = 0;

    std::map<long, std::string> fonts;
    long defaultFont = 0;
    long tableFont = 0;   // the font table entry being read
    std::string fontName; // its name so far
    std::vector<std::optional<TRtfColor>> colors;
    int red = -1, green = -1, blue = -1; // the colour table entry being read

    TRichText doc;
    TRtfParagraph paragraph;
    ParagraphFormat lastPara; // of the group closed last: the document's end
    TRtfCharFormat resolved;  // the state's format with its font named
    bool resolvedValid = false;

    GroupState& top() { return groups.back(); }
    bool skipping() const { return !groups.empty() && groups.back().skip; }
    void changed() { resolvedValid = false; }

    const TRtfCharFormat& format() {
        if (!resolvedValid) {
            resolved = groups.empty() ? TRtfCharFormat{} : top().chr;
            const long number = groups.empty() || top().font < 0 ? defaultFont : top().font;
            const auto f = fonts.find(number);
            resolved.Font = f != fonts.end() ? f->second : std::string();
            resolvedValid = true;
        }
        return resolved;
    }

    void emit(std::string_view utf8) {
        if (groups.empty())
            return;
        const TRtfCharFormat& f = format();
        if (paragraph.Runs.empty() || !(paragraph.Runs.back().Format == f))
            paragraph.Runs.push_back({f, {}});
        paragraph.Runs.back().Text += utf8;
    }

    void text(char32_t c) {
        if (toSkip > 0) {
            --toSkip;
            return;
        }
        if (skipping())
            return;
        highSurrogate = 0; // a lone high surrogate is dropped
        std::string one;
        cp1251::appendUtf8(one, c);
        if (groups.empty())
            return;
        switch (top().dest) {
        case Destination::Text:
            emit(one);
            break;
        case Destination::FontTable:
            fontText(c, one);
            break;
        case Destination::ColorTable:
            if (c == U';')
                endColor();
            break;
        }
    }

    void fontText(char32_t c, const std::string& one) {
        if (c != U';') {
            if (fontName.size() + one.size() <= kRtfMaxFontName)
                fontName += one;
            return;
        }
        const auto b = fontName.find_first_not_of(' ');
        const auto e = fontName.find_last_not_of(' ');
        const std::string name = b == std::string::npos ? "" : fontName.substr(b, e - b + 1);
        if (fonts.size() < kRtfMaxFonts || fonts.count(tableFont))
            fonts[tableFont] = name;
        fontName.clear();
        changed();
    }

    void endColor() {
        if (colors.size() < kRtfMaxColors) {
            if (red < 0 && green < 0 && blue < 0)
                colors.push_back(std::nullopt); // "auto"
            else
                colors.push_back(TRtfColor(std::max(red, 0) << 16 | std::max(green, 0) << 8 |
                                           std::max(blue, 0)));
        }
        red = green = blue = -1;
    }

    void byte(unsigned char b) {
        if (b < 0x80) {
            text(b);
            return;
        }
        const std::string utf8 =
            cp1251::toUtf8(std::string_view(reinterpret_cast<const char*>(&b), 1));
        std::size_t i = 0;
        text(nextCodePoint(utf8, i));
    }

    void unicode(long value) {
        const char16_t unit = static_cast<char16_t>(value < 0 ? value + 65536 : value);
        const int uc = groups.empty() ? 1 : top().uc;
        toSkip = 0;
        if (unit >= 0xD800 && unit < 0xDC00) {
            highSurrogate = skipping() ? 0 : unit; // its pair follows
        } else if (unit >= 0xDC00 && unit < 0xE000) {
            const char16_t high = highSurrogate;
            highSurrogate = 0;
            if (high)
                text(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        } else {
            text(unit);
        }
        toSkip = uc;
    }

    void endParagraph() {
        if (toSkip > 0) {
            --toSkip;
            return;
        }
        if (skipping() || groups.empty() || top().dest != Destination::Text)
            return;
        const ParagraphFormat& p = top().para;
        paragraph.Align = p.Align;
        paragraph.LeftIndent = p.Left;
        paragraph.RightIndent = p.Right;
        paragraph.FirstIndent = p.First;
        paragraph.Mark = format();
        doc.Paragraphs.push_back(std::move(paragraph));
        paragraph = {};
    }

    bool destinationWord(std::string_view word) {
        if (groups.empty())
            return false;
        if (word == "fonttbl") {
            top().dest = Destination::FontTable;
            return true;
        }
        if (word == "colortbl") {
            top().dest = Destination::ColorTable;
            return true;
        }
        if (skippedDestination(word)) {
            top().skip = true;
            return true;
        }
        return false;
    }

    // Character formatting; true when the word is one.
    bool characterWord(std::string_view w, bool hasParam, long param) {
        GroupState& g = top();
        const bool on = !hasParam || param != 0;
        auto colorAt = [&](long i) -> std::optional<TRtfColor> {
            if (i < 0 || static_cast<std::size_t>(i) >= colors.size())
                return std::nullopt;
            return colors[static_cast<std::size_t>(i)];
        };
        if (w == "plain") {
            g.chr = {};
            g.font = -1;
        } else if (w == "b") {
            g.chr.Bold = on;
        } else if (w == "i") {
            g.chr.Italic = on;
        } else if (w == "strike") {
            g.chr.Strike = on;
        } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "ulth" ||
                   w == "uldash" || w == "ulwave") {
            g.chr.Underline = on;
        } else if (w == "ulnone") {
            g.chr.Underline = false;
        } else if (w == "f" && hasParam) {
            g.font = param < 0 ? -1 : param;
        } else if (w == "fs" && hasParam) {
            g.chr.HalfPoints = param <= 0
                                   ? 0
                                   : static_cast<int>(std::clamp(param, long(kRtfMinHalfPoints),
                                                                 long(kRtfMaxHalfPoints)));
        } else if (w == "cf" && hasParam) {
            g.chr.Color = colorAt(param);
        } else if ((w == "highlight" || w == "cb" || w == "chcbpat") && hasParam) {
            g.chr.Background = colorAt(param);
        } else {
            return false;
        }
        changed();
        return true;
    }

    bool paragraphWord(std::string_view w, bool hasParam, long param) {
        ParagraphFormat& p = top().para;
        if (w == "pard")
            p = {};
        else if (w == "ql")
            p.Align = TRtfAlign::Left;
        else if (w == "qc")
            p.Align = TRtfAlign::Center;
        else if (w == "qr")
            p.Align = TRtfAlign::Right;
        else if (w == "qj")
            p.Align = TRtfAlign::Justify;
        else if (w == "li" && hasParam)
            p.Left = clampTwips(param);
        else if (w == "ri" && hasParam)
            p.Right = clampTwips(param);
        else if (w == "fi" && hasParam)
            p.First = clampTwips(param);
        else
            return false;
        return true;
    }

    bool tableWord(std::string_view w, bool hasParam, long param) {
        GroupState& g = top();
        if (g.dest == Destination::FontTable && w == "f" && hasParam) {
            tableFont = param;
            fontName.clear();
            return true;
        }
        if (g.dest == Destination::ColorTable && hasParam) {
            const int v = static_cast<int>(std::clamp(param, 0L, 255L));
            if (w == "red")
                red = v;
            else if (w == "green")
                green = v;
            else if (w == "blue")
                blue = v;
            else
                return false;
            return true;
        }
        return false;
    }

    bool specialCharacter(std::string_view word) {
        struct Mapped {
            std::string_view word;
            char32_t c;
        };
        static constexpr std::array<Mapped, 10> kChars{{{"line", kLineBreak},
                                                        {"tab", U'\t'},
                                                        {"emdash", U'\u2014'},
                                                        {"endash", U'\u2013'},
                                                        {"lquote", U'\u2018'},
                                                        {"rquote", U'\u2019'},
                                                        {"ldblquote", U'\u201C'},
                                                        {"rdblquote", U'\u201D'},
                                                        {"bullet", U'\u2022'},
                                                        {"emspace", U'\u2003'}}};
        for (const auto& m : kChars) {
            if (m.word == word) {
                text(m.c);
                return true;
            }
        }
        return false;
    }

    void controlWord(std::string_view word, bool hasParam, long param) {
        const bool first = firstInGroup;
        firstInGroup = false;
        if (first && destinationWord(word))
            return;
        if (word == "u" && hasParam) {
            unicode(param);
            return;
        }
        if (word == "bin" && hasParam) {
            pos += static_cast<std::size_t>(param > 0 ? param : 0);
            return;
        }
        if (groups.empty())
            return;
        if (word == "uc" && hasParam) {
            top().uc = static_cast<int>(std::clamp(param, 0L, 16L));
            return;
        }
        if (word == "deff" && hasParam) {
            defaultFont = param;
            changed();
            return;
        }
        if (word == "par" || word == "sect" || word == "page") {
            endParagraph();
            return;
        }
        if (specialCharacter(word))
            return;
        if (tableWord(word, hasParam, param) || characterWord(word, hasParam, param) ||
            paragraphWord(word, hasParam, param))
            return;
        // Anything else is read past; it still counts as one of the fallback
        // characters after \uN.
        if (toSkip > 0)
            --toSkip;
    }

    void controlSymbol(char c) {
        const bool first = firstInGroup;
        firstInGroup = false;
        switch (c) {
        case '*':
            if (first && !groups.empty())
                top().skip = true;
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
            endParagraph();
            break;
        default:
            if (toSkip > 0)
                --toSkip;
            break;
        }
    }

    void openGroup() {
        if (groups.size() >= kRtfMaxDepth)
            ++overflow;
        else
            groups.push_back(groups.empty() ? GroupState{} : top());
        firstInGroup = true;
        toSkip = 0;
    }

    // False at the end of the document.
    bool closeGroup() {
        firstInGroup = false;
        toSkip = 0;
        if (overflow > 0) {
            --overflow;
            return true;
        }
        if (groups.empty())
            return false;
        if (top().dest == Destination::ColorTable && (red >= 0 || green >= 0 || blue >= 0))
            endColor();
        lastPara = top().para;
        groups.pop_back();
        changed();
        return !groups.empty();
    }

    void readControlWord() {
        const std::size_t start = pos;
        while (pos < in.size() && isLetter(in[pos]) && pos - start < 32)
            ++pos;
        const std::string_view word = in.substr(start, pos - start);
        bool negative = false, hasParam = false;
        long param = 0;
        if (pos + 1 < in.size() && in[pos] == '-' && isDigit(in[pos + 1])) {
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
    }

    void readHexByte() {
        ++pos;
        firstInGroup = false;
        int value = 0, digits = 0;
        for (; digits < 2 && pos < in.size() && hexValue(in[pos]) >= 0; ++digits)
            value = value * 16 + hexValue(in[pos++]);
        if (digits == 2) // a cut-off escape is no character
            byte(static_cast<unsigned char>(value));
    }

    void run() {
        while (pos < in.size()) {
            const char c = in[pos++];
            if (c == '{') {
                openGroup();
            } else if (c == '}') {
                if (!closeGroup())
                    return; // the end of the document
            } else if (c == '\\') {
                if (pos >= in.size())
                    break;
                const char n = in[pos];
                if (isLetter(n)) {
                    readControlWord();
                } else if (n == '\'') {
                    readHexByte();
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
    }

    TRichText finish() {
        // The last paragraph mark ends the document rather than opening an empty one.
        if (!paragraph.Runs.empty() || doc.Paragraphs.empty()) {
            const ParagraphFormat p = groups.empty() ? lastPara : top().para;
            paragraph.Align = p.Align;
            paragraph.LeftIndent = p.Left;
            paragraph.RightIndent = p.Right;
            paragraph.FirstIndent = p.First;
            paragraph.Mark =
                paragraph.Runs.empty() ? TRtfCharFormat{} : paragraph.Runs.back().Format;
            doc.Paragraphs.push_back(std::move(paragraph));
        }
        return std::move(doc);
    }
};

// The writer's tables: font 0 is the default, colour 0 automatic.
struct Tables {
    std::vector<std::string> fonts;
    std::vector<TRtfColor> colors;

    int font(const std::string& name) const {
        if (name.empty())
            return 0;
        const auto it = std::find(fonts.begin(), fonts.end(), name);
        return it == fonts.end() ? 0 : static_cast<int>(it - fonts.begin());
    }
    int color(TRtfColor c) const {
        const auto it = std::find(colors.begin(), colors.end(), c);
        return static_cast<int>(it - colors.begin()) + 1;
    }
    void add(const TRtfCharFormat& f) {
        if (!f.Font.empty() && std::find(fonts.begin(), fonts.end(), f.Font) == fonts.end())
            fonts.push_back(f.Font);
        for (const auto& c : {f.Color, f.Background})
            if (c && std::find(colors.begin(), colors.end(), *c) == colors.end())
                colors.push_back(*c);
    }
};

void appendUnicode(std::string& out, int unit) {
    out += "\\u" + std::to_string(static_cast<std::int16_t>(unit)) + "?";
}

// A font name or run of text, escaped: code page bytes as \'xx, the rest as \uN.
void appendEscaped(std::string& out, std::string_view utf8) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        const char32_t c = nextCodePoint(utf8, i);
        if (c == U'\n' || c == kLineBreak) {
            out += "\\line ";
        } else if (c == U'\r') {
            // "\r\n" is one line end
            if (i >= utf8.size() || utf8[i] != '\n')
                out += "\\line ";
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
            cp1251::appendUtf8(one, c);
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
}

void appendFormat(std::string& out, const TRtfCharFormat& f, const Tables& t) {
    out += "\\plain\\f" + std::to_string(t.font(f.Font));
    if (f.HalfPoints > 0)
        out +=
            "\\fs" + std::to_string(std::clamp(f.HalfPoints, kRtfMinHalfPoints, kRtfMaxHalfPoints));
    if (f.Bold)
        out += "\\b";
    if (f.Italic)
        out += "\\i";
    if (f.Underline)
        out += "\\ul";
    if (f.Strike)
        out += "\\strike";
    if (f.Color)
        out += "\\cf" + std::to_string(t.color(*f.Color));
    if (f.Background)
        out += "\\highlight" + std::to_string(t.color(*f.Background));
    out += ' ';
}

void appendParagraph(std::string& out, const TRtfParagraph& p, const Tables& t) {
    out += "\\pard";
    static constexpr const char* kAlign[] = {"", "\\qc", "\\qr", "\\qj"};
    out += kAlign[static_cast<int>(p.Align)];
    if (p.LeftIndent)
        out += "\\li" + std::to_string(p.LeftIndent);
    if (p.RightIndent)
        out += "\\ri" + std::to_string(p.RightIndent);
    if (p.FirstIndent)
        out += "\\fi" + std::to_string(p.FirstIndent);
    for (const TRtfRun& r : p.Runs) {
        appendFormat(out, r.Format, t);
        appendEscaped(out, r.Text);
    }
    if (p.Runs.empty())
        appendFormat(out, p.Mark, t);
    out += "\\par\n";
}

} // namespace

std::string TRichText::PlainText() const {
    std::string out;
    for (std::size_t i = 0; i < Paragraphs.size(); ++i) {
        if (i > 0)
            out += '\n';
        for (const TRtfRun& r : Paragraphs[i].Runs) {
            std::size_t from = 0;
            for (std::size_t at; (at = r.Text.find("\u2028", from)) != std::string::npos;
                 from = at + 3)
                out.append(r.Text, from, at - from).push_back('\n');
            out.append(r.Text, from, std::string::npos);
        }
    }
    return out;
}

std::string RtfFromRichText(const TRichText& text, const std::string& defaultFont) {
    Tables t;
    t.fonts.push_back(defaultFont.empty() ? "Arial" : defaultFont);
    for (const TRtfParagraph& p : text.Paragraphs) {
        t.add(p.Mark);
        for (const TRtfRun& r : p.Runs)
            t.add(r.Format);
    }
    std::string out = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl";
    for (std::size_t i = 0; i < t.fonts.size(); ++i) {
        out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset204 ";
        appendEscaped(out, t.fonts[i]);
        out += ";}";
    }
    out += "}\n";
    if (!t.colors.empty()) {
        out += "{\\colortbl ;";
        for (TRtfColor c : t.colors)
            out += "\\red" + std::to_string(c >> 16 & 0xFF) + "\\green" +
                   std::to_string(c >> 8 & 0xFF) + "\\blue" + std::to_string(c & 0xFF) + ";";
        out += "}\n";
    }
    out += "\\viewkind4\\uc1\n";
    for (const TRtfParagraph& p : text.Paragraphs)
        appendParagraph(out, p, t);
    out += "}\n";
    return out;
}

std::optional<TRichText> RichTextFromRtf(std::string_view rtf) {
    std::size_t start = 0;
    while (start < rtf.size() &&
           (rtf[start] == ' ' || rtf[start] == '\r' || rtf[start] == '\n' || rtf[start] == '\t'))
        ++start;
    if (rtf.substr(start, 5) != "{\\rtf")
        return std::nullopt;
    Reader r;
    r.in = rtf.substr(start);
    r.run();
    return r.finish();
}

std::string RtfFromText(std::string_view utf8) {
    TRichText doc;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = utf8.find('\n', from);
        std::string_view line = utf8.substr(from, at == std::string_view::npos ? at : at - from);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        TRtfParagraph p;
        if (!line.empty())
            p.Runs.push_back({{}, std::string(line)});
        doc.Paragraphs.push_back(std::move(p));
        if (at == std::string_view::npos)
            break;
        from = at + 1;
    }
    return RtfFromRichText(doc);
}

std::optional<std::string> TextFromRtf(std::string_view rtf) {
    auto doc = RichTextFromRtf(rtf);
    if (!doc)
        return std::nullopt;
    return doc->PlainText();
}

} // namespace zelan
