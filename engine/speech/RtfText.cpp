#include "RtfText.h"

#include "Cp1251.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>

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
constexpr std::string_view kSkipped[] = {
    "info", "pict", "object", "header", "headerl", "headerr", "headerf", "footer", "footerl",
    "footerr", "footerf", "footnote", "fldinst", "xe", "tc", "listtable", "listoverridetable",
    "revtbl", "rsidtbl", "generator", "themedata", "colorschememapping", "datastore",
    "latentstyles", "pgdsctbl", "xmlnstbl", "bkmkstart", "bkmkend", "shpinst", "nonshppict",
    "filetbl",
    "pn", // numbering described; \pntext holds its text
    "mmathPr",
    // Word's text for readers without nested tables:
    // the nested cells are read where they stand.
    "nonesttables", "template"};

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

enum class Destination { Text, FontTable, ColorTable, StyleSheet };

struct ParagraphFormat {
    TRtfAlign Align = TRtfAlign::Left;
    int Left = 0, Right = 0, First = 0;
};

// RTF's own default: a run without \fs is 12 points.
TRtfCharFormat defaultCharFormat() {
    TRtfCharFormat f;
    f.HalfPoints = kRtfDefaultHalfPoints;
    return f;
}

// What a group carries: its destination and the formatting in effect.
struct GroupState {
    bool skip = false;
    int uc = 1;
    Destination dest = Destination::Text;
    int font = -1; // the font number; -1: the default font
    bool hidden = false;
    bool deleted = false; // a tracked deletion: neither shown nor spoken
    TRtfCharFormat chr = defaultCharFormat();
    ParagraphFormat para;
};

// Which parts of the character format a control word set (a style applies only those).
enum : unsigned {
    kSetFont = 1u << 0,
    kSetSize = 1u << 1,
    kSetBold = 1u << 2,
    kSetItalic = 1u << 3,
    kSetUnderline = 1u << 4,
    kSetStrike = 1u << 5,
    kSetColor = 1u << 6,
    kSetBackground = 1u << 7,
    kSetHidden = 1u << 8,
    kSetAll = (1u << 9) - 1,
};

// A style of the stylesheet: its character formatting words, kept to be applied where
// the text names the style.
struct Style {
    struct Word {
        std::string word;
        bool hasParam;
        long param;
    };
    std::vector<Word> words;
    long basedOn = -1;
    bool resolved = false;
    GroupState format; // the words applied, over the base style's
    unsigned mask = 0;
};

constexpr std::size_t kMaxStyles = 1024;
constexpr std::size_t kMaxStyleWords = 64;
constexpr int kMaxStyleDepth = 8;

// Code pages: 0 is "the document's"; a symbol font's bytes are pictures, not letters.
constexpr int kDocumentCodePage = 0;
constexpr int kSymbolCodePage = -2;
constexpr int kCyrillicCodePage = 1251;

// The Windows code page of a font's \fcharset.
int codePageOfCharset(long charset) {
    switch (charset) {
    case 0:
        return 1252;
    case 2:
        return kSymbolCodePage;
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return kDocumentCodePage; // DEFAULT_CHARSET and the unknown
    }
}

// What the Symbol font shows for its bytes 0x20 to 0xFF; 0 where it shows nothing.
constexpr char32_t kSymbolFont[224] = {
    // 0x20
    U' ', U'!', U'\u2200', U'#', U'\u2203', U'%', U'&', U'\u220B', U'(', U')', U'\u2217', U'+',
    U',', U'\u2212', U'.', U'/',
    // 0x30
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    // 0x40
    U'\u2245', U'\u0391', U'\u0392', U'\u03A7', U'\u0394', U'\u0395', U'\u03A6', U'\u0393',
    U'\u0397', U'\u0399', U'\u03D1', U'\u039A', U'\u039B', U'\u039C', U'\u039D', U'\u039F',
    // 0x50
    U'\u03A0', U'\u0398', U'\u03A1', U'\u03A3', U'\u03A4', U'\u03A5', U'\u03C2', U'\u03A9',
    U'\u039E', U'\u03A8', U'\u0396', U'[', U'\u2234', U']', U'\u22A5', U'_',
    // 0x60
    U'\u203E', U'\u03B1', U'\u03B2', U'\u03C7', U'\u03B4', U'\u03B5', U'\u03C6', U'\u03B3',
    U'\u03B7', U'\u03B9', U'\u03D5', U'\u03BA', U'\u03BB', U'\u03BC', U'\u03BD', U'\u03BF',
    // 0x70
    U'\u03C0', U'\u03B8', U'\u03C1', U'\u03C3', U'\u03C4', U'\u03C5', U'\u03D6', U'\u03C9',
    U'\u03BE', U'\u03C8', U'\u03B6', U'{', U'|', U'}', U'\u223C', 0,
    // 0x80 to 0x9F: nothing
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xA0
    U'\u20AC', U'\u03D2', U'\u2032', U'\u2264', U'\u2044', U'\u221E', U'\u0192', U'\u2663',
    U'\u2666', U'\u2665', U'\u2660', U'\u2194', U'\u2190', U'\u2191', U'\u2192', U'\u2193',
    // 0xB0
    U'\u00B0', U'\u00B1', U'\u2033', U'\u2265', U'\u00D7', U'\u221D', U'\u2202', U'\u2022',
    U'\u00F7', U'\u2260', U'\u2261', U'\u2248', U'\u2026', U'\u23D0', U'\u23AF', U'\u21B5',
    // 0xC0
    U'\u2135', U'\u2111', U'\u211C', U'\u2118', U'\u2297', U'\u2295', U'\u2205', U'\u2229',
    U'\u222A', U'\u2283', U'\u2287', U'\u2284', U'\u2282', U'\u2286', U'\u2208', U'\u2209',
    // 0xD0
    U'\u2220', U'\u2207', U'\u00AE', U'\u00A9', U'\u2122', U'\u220F', U'\u221A', U'\u22C5',
    U'\u00AC', U'\u2227', U'\u2228', U'\u21D4', U'\u21D0', U'\u21D1', U'\u21D2', U'\u21D3',
    // 0xE0
    U'\u25CA', U'\u2329', U'\u00AE', U'\u00A9', U'\u2122', U'\u2211', U'\u239B', U'\u239C',
    U'\u239D', U'\u23A1', U'\u23A2', U'\u23A3', U'\u23A7', U'\u23A8', U'\u23A9', U'\u23AA',
    // 0xF0
    0, U'\u232A', U'\u222B', U'\u2320', U'\u23AE', U'\u2321', U'\u239E', U'\u239F', U'\u23A0',
    U'\u23A4', U'\u23A5', U'\u23A6', U'\u23AB', U'\u23AC', U'\u23AD', 0};

char32_t symbolBullet(const std::string& font, unsigned char b);

bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// What a symbol font shows for a byte: every character of Symbol, the list bullets of
// Wingdings, the bullet of the other symbol fonts; 0 for a byte left to the code page.
// `privateUse`: the byte came as a private-use code U+F0xx, which a text font's run
// also holds for Symbol's characters.
char32_t symbolChar(const std::string& font, unsigned char b, bool privateUse = false) {
    if (startsWith(font, "Wingdings"))
        return symbolBullet(font, b);
    if (b >= 0x20 && (startsWith(font, "Symbol") || privateUse))
        return kSymbolFont[b - 0x20];
    return symbolBullet(font, b);
}

// The bullets of the symbol fonts that lists use; 0 for any other byte.
char32_t symbolBullet(const std::string& font, unsigned char b) {
    if (font.rfind("Wingdings", 0) == 0) {
        switch (b) {
        case 0x6C:
            return U'\u25CF'; // ●
        case 0x6E:
            return U'\u25A0'; // ■
        case 0x71:
            return U'\u2751'; // ❑
        case 0x76:
            return U'\u2756'; // ❖
        case 0xA7:
            return U'\u25AA'; // ▪
        case 0xD8:
            return U'\u27A2'; // ➢
        case 0xFC:
            return U'\u2714'; // ✔
        default:
            return 0;
        }
    }
    return b == 0xB7 ? U'\u2022' : 0; // Symbol's bullet
}

char32_t cp1251Char(unsigned char b) {
    if (b < 0x80)
        return b;
    const std::string utf8 = cp1251::toUtf8(std::string_view(reinterpret_cast<const char*>(&b), 1));
    std::size_t i = 0;
    return nextCodePoint(utf8, i);
}

// ICU converters of the code pages a document uses, opened once each.
class CodePages {
public:
    // Null when ICU does not know the page (or too many pages were asked for).
    UConverter* converter(int page) {
        const auto it = converters_.find(page);
        if (it != converters_.end())
            return it->second.get();
        if (converters_.size() >= kMaxPages)
            return nullptr;
        Converter found;
        for (const char* pattern : {"windows-%d", "cp%d", "ibm-%d"}) {
            char name[32];
            if (page == 65001)
                std::snprintf(name, sizeof name, "UTF-8");
            else if (page == 10000)
                std::snprintf(name, sizeof name, "macintosh");
            else
                std::snprintf(name, sizeof name, pattern, page);
            UErrorCode error = U_ZERO_ERROR;
            found.reset(ucnv_open(name, &error));
            if (U_SUCCESS(error) && found)
                break;
            found.reset();
        }
        return (converters_[page] = std::move(found)).get();
    }

private:
    struct Close {
        void operator()(UConverter* c) const { ucnv_close(c); }
    };
    using Converter = std::unique_ptr<UConverter, Close>;

    static constexpr std::size_t kMaxPages = 16;
    std::map<int, Converter> converters_;
};

// Indents beyond 22 inches are no layout a message needs.
int clampTwips(long v) {
    return static_cast<int>(std::clamp(v, -31680L, 31680L));
}

struct FontEntry {
    std::string name;
    int codePage = kDocumentCodePage;
};

struct Reader {
    std::string_view in;
    std::size_t pos = 0;
    std::vector<GroupState> groups;
    std::size_t overflow = 0;  // groups opened beyond the depth bound
    bool firstInGroup = false; // the next token opens the group
    int leadBlanks = 0;        // blanks at a group's start: text unless a destination follows
    int toSkip = 0;            // fallback characters after \uN
    char16_t highSurrogate = 0;

    std::map<long, FontEntry> fonts;
    long defaultFont = 0;
    long tableFont = 0;   // the font table entry being read
    std::string fontName; // its name so far
    int tableCodePage = kDocumentCodePage;
    std::vector<std::optional<TRtfColor>> colors;
    int red = -1, green = -1, blue = -1; // the colour table entry being read

    std::map<long, Style> paragraphStyles, characterStyles;
    Style* styleEntry = nullptr; // the stylesheet entry being read
    std::size_t styleEntryDepth = 0;

    int documentCodePage = kCyrillicCodePage; // without \ansicpg: the system's page
    CodePages codePages;
    std::string pendingBytes; // of a code page decoded a run at a time (double-byte pages)
    int pendingCodePage = kDocumentCodePage;

    TRichText doc;
    TRtfParagraph paragraph;
    int pendingCells = 0;     // cell ends not yet written as tabs
    ParagraphFormat lastPara; // of the group closed last: the document's end
    TRtfCharFormat resolved;  // the state's format with its font named
    const FontEntry* resolvedFont = nullptr;
    bool resolvedValid = false;

    GroupState& top() { return groups.back(); }
    bool skipping() const { return !groups.empty() && groups.back().skip; }
    void changed() { resolvedValid = false; }

    void resolve() {
        if (resolvedValid)
            return;
        resolved = groups.empty() ? defaultCharFormat() : top().chr;
        const long number = groups.empty() || top().font < 0 ? defaultFont : top().font;
        const auto f = fonts.find(number);
        resolvedFont = f != fonts.end() ? &f->second : nullptr;
        resolved.Font = resolvedFont ? resolvedFont->name : std::string();
        resolvedValid = true;
    }

    const TRtfCharFormat& format() {
        resolve();
        return resolved;
    }

    // The code page of the bytes read now: the font's, else the document's.
    int codePage() {
        if (!groups.empty() && top().dest == Destination::FontTable)
            return tableCodePage != kDocumentCodePage ? tableCodePage : documentCodePage;
        resolve();
        if (resolvedFont && resolvedFont->codePage != kDocumentCodePage)
            return resolvedFont->codePage;
        return documentCodePage;
    }

    void appendRun(const TRtfCharFormat& f, std::string_view utf8) {
        if (paragraph.Runs.empty() || !(paragraph.Runs.back().Format == f))
            paragraph.Runs.push_back({f, {}});
        paragraph.Runs.back().Text += utf8;
    }

    void emit(std::string_view utf8) { emitAs(format(), utf8); }

    void emitAs(const TRtfCharFormat& f, std::string_view utf8) {
        if (groups.empty() || top().hidden || top().deleted)
            return;
        // Cells ended before this text keep it apart from theirs.
        for (; pendingCells > 0; --pendingCells)
            appendRun(f, "\t");
        appendRun(f, utf8);
    }

    // A character of the current destination.
    void put(char32_t c) {
        if (groups.empty())
            return;
        std::string one;
        cp1251::appendUtf8(one, c);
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
        case Destination::StyleSheet:
            break; // style names are not text
        }
    }

    void text(char32_t c) {
        if (toSkip > 0) {
            --toSkip;
            return;
        }
        if (skipping())
            return;
        highSurrogate = 0; // a lone high surrogate is dropped
        flushBytes();
        put(c);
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
            fonts[tableFont] = {name, tableCodePage};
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

    // Bytes in a code page, decoded to characters of the current destination. A page
    // ICU does not know is read as the Cyrillic one.
    void decode(int page, std::string_view bytes) {
        UConverter* converter =
            page == kCyrillicCodePage || page <= 0 ? nullptr : codePages.converter(page);
        if (converter) {
            std::u16string units(bytes.size() * 2 + 4, u'\0');
            UErrorCode error = U_ZERO_ERROR;
            ucnv_reset(converter);
            const int32_t n = ucnv_toUChars(converter, units.data(), int32_t(units.size()),
                                            bytes.data(), int32_t(bytes.size()), &error);
            if (U_SUCCESS(error)) {
                for (int32_t i = 0; i < n;) {
                    UChar32 c;
                    U16_NEXT(units.data(), i, n, c);
                    put(char32_t(c));
                }
                return;
            }
        }
        for (const char b : bytes)
            put(cp1251Char(static_cast<unsigned char>(b)));
    }

    void flushBytes() {
        if (pendingBytes.empty())
            return;
        std::string bytes;
        bytes.swap(pendingBytes);
        decode(pendingCodePage, bytes);
    }

    void byte(unsigned char b) {
        if (toSkip > 0) {
            --toSkip;
            return;
        }
        if (skipping() || groups.empty())
            return;
        highSurrogate = 0;
        const int page = codePage();
        if (!pendingBytes.empty() && page != pendingCodePage)
            flushBytes();
        if (page == kSymbolCodePage) {
            resolve();
            if (const char32_t shown = symbolChar(resolvedFont ? resolvedFont->name : "", b))
                putSymbol(shown);
            else
                decode(documentCodePage, std::string(1, char(b)));
            return;
        }
        // Plain ASCII and the Cyrillic page need no look at the next byte; a double-byte
        // page's pair is decoded together, at the next token that is no byte.
        if (pendingBytes.empty() && (b < 0x80 || page == kCyrillicCodePage)) {
            put(cp1251Char(b));
            return;
        }
        pendingCodePage = page;
        pendingBytes.push_back(char(b));
    }

    // A symbol font's character, shown as what it is: a character of its own now, drawn
    // in the document's font, so the symbol font's code for it is no longer in the text.
    void putSymbol(char32_t c) {
        if (top().dest != Destination::Text) {
            put(c);
            return;
        }
        TRtfCharFormat f = format();
        f.Font.clear();
        std::string one;
        cp1251::appendUtf8(one, c);
        emitAs(f, one);
    }

    // A symbol font's private-use code U+F020 to U+F0FF (LibreOffice writes Symbol's
    // bullet as \u61623): the character the font shows for its byte; 0 for others.
    char32_t privateUseSymbol(char16_t unit) {
        if (unit < 0xF020 || unit > 0xF0FF || groups.empty())
            return 0;
        resolve();
        return symbolChar(resolvedFont ? resolvedFont->name : "",
                          static_cast<unsigned char>(unit - 0xF000), true);
    }

    void unicode(long value) {
        const char16_t unit = static_cast<char16_t>(value < 0 ? value + 65536 : value);
        const int uc = groups.empty() ? 1 : top().uc;
        toSkip = 0;
        if (const char32_t shown = privateUseSymbol(unit)) {
            highSurrogate = 0;
            if (!skipping()) {
                flushBytes();
                putSymbol(shown);
            }
        } else if (unit >= 0xD800 && unit < 0xDC00) {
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

    // True when the word is consumed as a fallback character after \uN, or when the
    // current destination is no text: a table mark means nothing there.
    bool passedOver() {
        if (toSkip > 0) {
            --toSkip;
            return true;
        }
        return skipping() || groups.empty() || top().dest != Destination::Text;
    }

    void pushParagraph() {
        const ParagraphFormat& p = top().para;
        paragraph.Align = p.Align;
        paragraph.LeftIndent = p.Left;
        paragraph.RightIndent = p.Right;
        paragraph.FirstIndent = p.First;
        paragraph.Mark = format();
        doc.Paragraphs.push_back(std::move(paragraph));
        paragraph = {};
    }

    void endParagraph() {
        if (passedOver())
            return;
        pendingCells = 0; // a row's last empty cells
        // A hidden paragraph mark of a paragraph with nothing visible: the whole
        // paragraph is hidden and leaves no empty line.
        if ((top().hidden || top().deleted) && paragraph.Runs.empty())
            return;
        pushParagraph();
    }

    // Table cells are kept apart by tabs, rows end as paragraphs.
    void endCell() {
        if (!passedOver())
            ++pendingCells;
    }

    void endRow() {
        if (passedOver())
            return;
        pendingCells = 0;
        if (!paragraph.Runs.empty())
            pushParagraph();
    }

    // A nested table's row ends inside its properties group, which is read past; the
    // row is a line of the text around that group.
    void endNestedRow() {
        if (groups.empty() || toSkip > 0)
            return;
        const bool here = !top().skip && top().dest == Destination::Text;
        const GroupState* around = here                 ? &top()
                                   : groups.size() >= 2 ? &groups[groups.size() - 2]
                                                        : nullptr;
        if (!around || around->skip || around->dest != Destination::Text)
            return;
        pendingCells = 0;
        if (!paragraph.Runs.empty())
            pushParagraph();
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
        if (word == "stylesheet") {
            top().dest = Destination::StyleSheet;
            return true;
        }
        if (skippedDestination(word)) {
            top().skip = true;
            return true;
        }
        return false;
    }

    // Character formatting of `g`: the parts it set, 0 when the word is none.
    unsigned characterWord(GroupState& g, std::string_view w, bool hasParam, long param) {
        const bool on = !hasParam || param != 0;
        auto colorAt = [&](long i) -> std::optional<TRtfColor> {
            if (i < 0 || static_cast<std::size_t>(i) >= colors.size())
                return std::nullopt;
            return colors[static_cast<std::size_t>(i)];
        };
        if (w == "plain") {
            g.chr = defaultCharFormat();
            g.font = -1;
            g.hidden = false;
            g.deleted = false;
            return kSetAll;
        }
        if (w == "b") {
            g.chr.Bold = on;
            return kSetBold;
        }
        if (w == "i") {
            g.chr.Italic = on;
            return kSetItalic;
        }
        if (w == "strike") {
            g.chr.Strike = on;
            return kSetStrike;
        }
        if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "ulth" || w == "uldash" ||
            w == "ulwave") {
            g.chr.Underline = on;
            return kSetUnderline;
        }
        if (w == "ulnone") {
            g.chr.Underline = false;
            return kSetUnderline;
        }
        if (w == "v") {
            g.hidden = on;
            return kSetHidden;
        }
        if (w == "deleted") {
            g.deleted = on;
            return kSetHidden;
        }
        if (!hasParam)
            return 0;
        if (w == "f") {
            g.font = param < 0 ? -1 : param;
            return kSetFont;
        }
        if (w == "fs") {
            g.chr.HalfPoints = param <= 0
                                   ? kRtfDefaultHalfPoints
                                   : static_cast<int>(std::clamp(param, long(kRtfMinHalfPoints),
                                                                 long(kRtfMaxHalfPoints)));
            return kSetSize;
        }
        if (w == "cf") {
            g.chr.Color = colorAt(param);
            return kSetColor;
        }
        if (w == "highlight" || w == "cb" || w == "chcbpat") {
            g.chr.Background = colorAt(param);
            return kSetBackground;
        }
        return 0;
    }

    // The style's format: its base style's, then its own words. A loop of bases ends
    // where it closes.
    void resolveStyle(std::map<long, Style>& styles, Style& s, int depth) {
        if (s.resolved)
            return;
        s.resolved = true;
        GroupState g;
        unsigned mask = 0;
        if (s.basedOn >= 0 && depth < kMaxStyleDepth) {
            const auto base = styles.find(s.basedOn);
            if (base != styles.end()) {
                resolveStyle(styles, base->second, depth + 1);
                g = base->second.format;
                mask = base->second.mask;
            }
        }
        for (const auto& w : s.words)
            mask |= characterWord(g, w.word, w.hasParam, w.param);
        s.format = g;
        s.mask = mask;
    }

    void applyStyle(std::map<long, Style>& styles, long number) {
        const auto it = styles.find(number);
        if (it == styles.end())
            return;
        Style& s = it->second;
        resolveStyle(styles, s, 0);
        GroupState& g = top();
        const GroupState& f = s.format;
        if (s.mask & kSetFont)
            g.font = f.font;
        if (s.mask & kSetSize)
            g.chr.HalfPoints = f.chr.HalfPoints;
        if (s.mask & kSetBold)
            g.chr.Bold = f.chr.Bold;
        if (s.mask & kSetItalic)
            g.chr.Italic = f.chr.Italic;
        if (s.mask & kSetUnderline)
            g.chr.Underline = f.chr.Underline;
        if (s.mask & kSetStrike)
            g.chr.Strike = f.chr.Strike;
        if (s.mask & kSetColor)
            g.chr.Color = f.chr.Color;
        if (s.mask & kSetBackground)
            g.chr.Background = f.chr.Background;
        if (s.mask & kSetHidden)
            g.hidden = f.hidden;
        changed();
    }

    // A word inside the stylesheet: a new entry, its base, or its character formatting.
    void styleSheetWord(std::string_view w, bool hasParam, long param) {
        if ((w == "s" || w == "cs") && hasParam) {
            auto& styles = w == "s" ? paragraphStyles : characterStyles;
            styleEntry = nullptr;
            if (styles.size() < kMaxStyles || styles.count(param)) {
                styleEntry = &styles[param];
                *styleEntry = {};
                styleEntryDepth = groups.size();
            }
            return;
        }
        if (w == "ds" || w == "ts") { // section and table styles format no characters
            styleEntry = nullptr;
            return;
        }
        if (!styleEntry)
            return;
        if (w == "sbasedon" && hasParam) {
            styleEntry->basedOn = param;
            return;
        }
        GroupState scratch;
        if (styleEntry->words.size() < kMaxStyleWords && characterWord(scratch, w, hasParam, param))
            styleEntry->words.push_back({std::string(w), hasParam, param});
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
        if (g.dest == Destination::FontTable && hasParam) {
            if (w == "f") {
                tableFont = param;
                fontName.clear();
                tableCodePage = kDocumentCodePage;
            } else if (w == "fcharset") {
                tableCodePage = codePageOfCharset(param);
            } else if (w == "cpg") {
                tableCodePage = static_cast<int>(std::clamp(param, 0L, 65535L));
            } else {
                return false;
            }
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

    // \ansicpg, \mac, \pc, \pca: the page of bytes whose font names none.
    bool codePageWord(std::string_view w, bool hasParam, long param) {
        int page = 0;
        if (w == "ansicpg" && hasParam)
            page = static_cast<int>(std::clamp(param, 0L, 65535L));
        else if (w == "mac")
            page = 10000;
        else if (w == "pc")
            page = 437;
        else if (w == "pca")
            page = 850;
        else
            return false;
        if (page > 0)
            documentCodePage = page;
        return true;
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

    // Blanks that opened a group were text after all.
    void flushLeadBlanks() {
        for (; leadBlanks > 0; --leadBlanks)
            byte(' ');
    }

    void controlWord(std::string_view word, bool hasParam, long param) {
        const bool first = firstInGroup;
        firstInGroup = false;
        if (first && destinationWord(word)) {
            leadBlanks = 0;
            return;
        }
        flushLeadBlanks();
        flushBytes();
        if (word == "u" && hasParam) {
            unicode(param);
            return;
        }
        if (word == "nestrow") {
            endNestedRow();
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
        if (codePageWord(word, hasParam, param)) {
            changed();
            return;
        }
        if (top().dest == Destination::StyleSheet) {
            if (!skipping())
                styleSheetWord(word, hasParam, param);
            return;
        }
        if (word == "par" || word == "sect" || word == "page") {
            endParagraph();
            return;
        }
        if (word == "cell" || word == "nestcell") {
            endCell();
            return;
        }
        if (word == "row") {
            endRow();
            return;
        }
        if (specialCharacter(word))
            return;
        if ((word == "s" || word == "cs") && hasParam) {
            if (top().dest == Destination::Text && !skipping())
                applyStyle(word == "s" ? paragraphStyles : characterStyles, param);
            return;
        }
        if (tableWord(word, hasParam, param))
            return;
        if (characterWord(top(), word, hasParam, param)) {
            changed();
            return;
        }
        if (paragraphWord(word, hasParam, param))
            return;
        // Anything else is read past; it still counts as one of the fallback
        // characters after \uN.
        if (toSkip > 0)
            --toSkip;
    }

    void controlSymbol(char c) {
        const bool first = firstInGroup;
        firstInGroup = false;
        if (c == '*' && first && !groups.empty()) {
            leadBlanks = 0;
            // Inside the stylesheet \* marks entries (character and table styles) that
            // are read like the others.
            if (top().dest != Destination::StyleSheet)
                top().skip = true;
            return;
        }
        flushLeadBlanks();
        flushBytes();
        switch (c) {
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
        flushLeadBlanks();
        flushBytes();
        if (groups.size() >= kRtfMaxDepth)
            ++overflow;
        else
            groups.push_back(groups.empty() ? GroupState{} : top());
        firstInGroup = true;
        toSkip = 0;
    }

    // False at the end of the document.
    bool closeGroup() {
        flushLeadBlanks();
        flushBytes();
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
        if (styleEntry && groups.size() == styleEntryDepth)
            styleEntry = nullptr;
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
        flushLeadBlanks();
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
            } else if (c == ' ' && firstInGroup) {
                ++leadBlanks; // "{ \fonttbl": still the group's first word
            } else if (c == '*' && firstInGroup && pos + 1 < in.size() && in[pos] == '\\' &&
                       isLetter(in[pos + 1])) {
                // "{*\generator ...}": a writer that dropped the backslash of "\*" still
                // meant a destination to be read past.
                controlSymbol('*');
            } else {
                flushLeadBlanks();
                firstInGroup = false;
                byte(static_cast<unsigned char>(c));
            }
        }
    }

    TRichText finish() {
        flushLeadBlanks();
        flushBytes();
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
