/*
 * Reads an .xlsx workbook through libzip, with pugixml for the small parts and Expat for the
 * streamed sheet and shared-text parts. Open loads the package: the relationships, the workbook
 * description, the shared texts and the styles. It keeps the archive open so that sheets can be
 * parsed later on request. Each sheet read streams its part through a SheetParser, which hands
 * rows to a caller's handler or packs them into the sheet's compact cells. Compact cells store a
 * row as a varint-encoded byte string whose text numbers point either into the workbook's shared
 * text list or into the sheet's own pool. Helpers for numbers, column widths and print titles turn
 * raw attribute text into the values the sheet data holds.
 */
#include "WorkbookReader.h"

#include "Cp1251.h"
#include "PackagePaths.h"

#include <expat.h>
#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

namespace zelan {

namespace {

// The relationships namespace of transitional and of "Strict" Open XML; a
// relationship's type is one of them + "/" + its kind.
constexpr std::string_view kRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kStrictRelationships =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";

bool isRelationships(std::string_view ns) {
    return ns == kRelationships || ns == kStrictRelationships;
}

// Whether a relationship type names `kind` ("styles") in either namespace.
bool relationIs(std::string_view type, std::string_view kind) {
    // Splits at the last slash, so ".../relationships/styles" gives the kind "styles" and a
    // namespace that must equal one of the two constants exactly; a type without a slash or with
    // another namespace does not match.
    const std::size_t slash = type.rfind('/');
    return slash != std::string_view::npos && type.substr(slash + 1) == kind &&
           isRelationships(type.substr(0, slash));
}

// The element's attribute "id" of the relationships namespace, whatever prefix binds it
// ("r:id", "x:id"); null when it has none.
pugi::xml_attribute relationId(const pugi::xml_node& element) {
    // Only prefixed attributes ending in ":id" are candidates; an unprefixed "id" is never taken,
    // because the relationships namespace always needs a prefix here.
    for (pugi::xml_attribute a : element.attributes()) {
        const std::string_view name = a.name();
        const std::size_t colon = name.find(':');
        if (colon == std::string_view::npos || name.substr(colon + 1) != "id")
            continue;
        const std::string binding = "xmlns:" + std::string(name.substr(0, colon));
        // Walks from the element up to the root. The nearest declaration of the prefix decides,
        // and the loop stops there, so an inner binding to another namespace hides an outer
        // relationships binding.
        for (pugi::xml_node n = element; n; n = n.parent()) {
            if (pugi::xml_attribute ns = n.attribute(binding.c_str())) {
                if (isRelationships(ns.value()))
                    return a;
                break;
            }
        }
    }
    return {};
}

// Element name without a namespace prefix ("x:row" -> "row").
const char* localName(const char* name) {
    // Uses the last colon, so a name with no colon is returned unchanged and "a:b:row" gives
    // "row".
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// The child of `node` whose name without its prefix is `local`.
pugi::xml_node childNamed(const pugi::xml_node& node, const char* local) {
    for (pugi::xml_node c : node.children())
        if (std::strcmp(localName(c.name()), local) == 0)
            return c;
    return {};
}

// The UTF-16 unit of an escape "_xHHHH_" at `at`, or -1 when there is none there.
long escapeAt(std::string_view s, std::size_t at) {
    // Needs all seven characters: "_x000D_" gives 0x0D. "_x0D_" is too short, and "_x00G0_" fails
    // because from_chars must consume exactly the four hex digits.
    if (at + 7 > s.size() || s[at] != '_' || s[at + 1] != 'x' || s[at + 6] != '_')
        return -1;
    unsigned v = 0;
    const auto r = std::from_chars(s.data() + at + 2, s.data() + at + 6, v, 16);
    return r.ec == std::errc() && r.ptr == s.data() + at + 6 ? static_cast<long>(v) : -1;
}

// Texts keep characters XML cannot hold as "_xHHHH_" (a UTF-16 unit in hex; "_x005F_"
// is the underscore that would otherwise start one).
void decodeEscapes(std::string& text) {
    // Without "_x" there can be no escape, so the common text is left untouched and never copied.
    if (text.find("_x") == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const long unit = escapeAt(text, i);
        if (unit < 0) {
            out += text[i++];
            continue;
        }
        // Skips the whole escape; characters that start no escape are copied byte for byte above.
        i += 7;
        char32_t c = static_cast<char32_t>(unit);
        // A high surrogate joins the following escape when that is a low one. "_xD800__xDC00_"
        // gives 0x10000 + (0 << 10) + 0 = U+10000, and both escapes are consumed.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = escapeAt(text, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                    (static_cast<char32_t>(low) - 0xDC00);
                i += 7;
            } else {
                // A high surrogate with no low one after it, or a low one standing alone below,
                // becomes U+FFFD instead of an invalid code point.
                c = 0xFFFD;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            c = 0xFFFD;
        }
        cp1251::appendUtf8(out, c);
    }
    text = std::move(out);
}

// Parts are fed to the parser in pieces of this size.
constexpr std::size_t kChunk = 256 * 1024;

// Expat gives the attributes as a null-terminated array of name and value pairs. Names are
// compared without their prefix, so "x:r" matches "r". The first match wins, and null is returned
// when there is none.
const char* attr(const char** atts, const char* name) {
    for (int i = 0; atts[i]; i += 2)
        if (std::strcmp(localName(atts[i]), name) == 0)
            return atts[i + 1];
    return nullptr;
}

// from_chars stops at the first non-digit: "12abc" gives 12, while "abc", "+5" or a null pointer
// give `def`. On failure `v` is reset to `def` by the ternary, not by from_chars.
int toInt(const char* s, int def = 0) {
    if (!s)
        return def;
    int v = def;
    const char* end = s + std::strlen(s);
    auto r = std::from_chars(s, end, v);
    return r.ec == std::errc() ? v : def;
}

// Infinities and NaN are refused as well, so the sizes and widths that use this always stay
// finite.
double toDouble(const char* s, double def = 0) {
    if (!s)
        return def;
    double v = def;
    const char* end = s + std::strlen(s);
    auto r = std::from_chars(s, end, v);
    return r.ec == std::errc() && std::isfinite(v) ? v : def;
}

// A stored number is shown in the same form NumberText gives: "1.0E+2" becomes "100". Text that is
// no number, or that overflows, is kept exactly as written.
std::string numberText(std::string_view raw) {
    double v = 0;
    auto r = std::from_chars(raw.data(), raw.data() + raw.size(), v);
    if (r.ec != std::errc() || !std::isfinite(v))
        return std::string(raw);
    return NumberText(v);
}

using package::dirOf;
using package::relsPathOf;
using package::resolveTarget;

// An explicit rgb is returned as written. Indexed colours 0 to 7 and 8 to 15 both map onto the
// same eight entries of the table; theme colours, tints and higher indices give empty, which the
// callers treat as automatic.
std::string colorOf(const pugi::xml_node& c) {
    if (!c)
        return {};
    if (auto rgb = c.attribute("rgb"))
        return rgb.as_string();
    if (auto ix = c.attribute("indexed")) {
        // The first eight indexed colours; the others draw as automatic.
        static const char* kIndexed[] = {"FF000000", "FFFFFFFF", "FFFF0000", "FF00FF00",
                                         "FF0000FF", "FFFFFF00", "FFFF00FF", "FF00FFFF"};
        const int i = ix.as_int(-1);
        if (i >= 0 && i < 8)
            return kIndexed[i];
        if (i >= 8 && i < 16)
            return kIndexed[i - 8];
    }
    return {};
}

// A side with no element, or with an element but no style attribute, yields an empty style, which
// means no border.
TBorderSide sideOf(const pugi::xml_node& border, const char* name) {
    TBorderSide s;
    auto n = border.child(name);
    if (!n)
        return s;
    s.style = n.attribute("style").as_string();
    s.color = colorOf(n.child("color"));
    return s;
}

// Expat with the handlers of one reading; the part is streamed into it.
class Parser {
public:
    // The parser's user data is this object, so the static trampolines below can reach the virtual
    // start and end. Names reach them already stripped of their prefix.
    Parser() : p_(XML_ParserCreate(nullptr)) {
        XML_SetUserData(p_, this);
        XML_SetElementHandler(p_, &Parser::onStart, &Parser::onEnd);
        XML_SetCharacterDataHandler(p_, &Parser::onText);
    }
    virtual ~Parser() { XML_ParserFree(p_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // False when the part is missing, unreadable or not well formed; a handler
    // that asks to stop ends the reading with true.
    bool parsePart(zip_t* z, const std::string& name) {
        // Part names match whatever their case, as the package format says.
        zip_file_t* f = zip_fopen(z, name.c_str(), ZIP_FL_NOCASE);
        if (!f)
            return false;
        std::vector<char> buf(kChunk);
        bool ok = true;
        for (;;) {
            // Each chunk is fed as it is read, so a sheet of any size needs only kChunk bytes of
            // buffer besides what the handlers keep.
            const zip_int64_t got = zip_fread(f, buf.data(), buf.size());
            if (got < 0) {
                ok = false;
                break;
            }
            // The final call is the one with zero bytes. stop() makes XML_Parse return an error
            // status, so `ok = stopped_` tells a requested stop (true) apart from malformed XML
            // (false).
            if (XML_Parse(p_, buf.data(), static_cast<int>(got), got == 0) == XML_STATUS_ERROR) {
                ok = stopped_;
                break;
            }
            if (got == 0)
                break;
        }
        zip_fclose(f);
        return ok;
    }

protected:
    virtual void start(const char* name, const char** atts) = 0;
    virtual void end(const char* name) = 0;
    // Sets the flag before stopping. parsePart reads it only after XML_Parse returns, so the order
    // here does not matter to it, but every subclass must stop through this method and not through
    // Expat directly.
    void stop() {
        stopped_ = true;
        XML_StopParser(p_, XML_FALSE);
    }
    // Character data is appended only while this is set. Subclasses set it on the opening tag of a
    // value element and clear it on the closing one, so whitespace between elements is never
    // collected.
    bool collecting_ = false;
    std::string text_;

private:
    static void onStart(void* self, const char* name, const char** atts) {
        static_cast<Parser*>(self)->start(localName(name), atts);
    }
    static void onEnd(void* self, const char* name) {
        static_cast<Parser*>(self)->end(localName(name));
    }
    // Expat may split one element's text across several callbacks, for example at a chunk
    // boundary, which is why the text is appended and not assigned.
    static void onText(void* self, const char* s, int len) {
        auto* p = static_cast<Parser*>(self);
        if (p->collecting_)
            p->text_.append(s, static_cast<std::size_t>(len));
    }
    XML_Parser p_;
    bool stopped_ = false;
};

// The shared texts: the <t> of each <si>, phonetic runs left out.
class SharedStringsParser : public Parser {
public:
    // Texts are appended in document order, so the Nth <si> becomes the text that the index N in a
    // cell names.
    explicit SharedStringsParser(TTextList& out) : out_(out) {}

protected:
    // A rich text <si> holds several <r><t> runs; each <t> is appended to `current_`, so the runs
    // come out joined into one plain text.
    void start(const char* name, const char**) override {
        if (std::strcmp(name, "si") == 0) {
            current_.clear();
        } else if (std::strcmp(name, "rPh") == 0) {
            // A counter rather than a flag, so a <t> anywhere inside phonetic runs, however
            // nested, is skipped until the last </rPh> has closed.
            ++phonetic_;
        } else if (std::strcmp(name, "t") == 0 && !phonetic_) {
            collecting_ = true;
            text_.clear();
        }
    }
    void end(const char* name) override {
        if (std::strcmp(name, "t") == 0 && collecting_) {
            decodeEscapes(text_);
            current_ += text_;
            collecting_ = false;
        } else if (std::strcmp(name, "rPh") == 0) {
            --phonetic_;
        } else if (std::strcmp(name, "si") == 0) {
            // When the list refuses a text, reading ends at once, and the caller treats full()
            // like a malformed part.
            if (!out_.Add(current_)) {
                full_ = true;
                stop();
            }
            current_.clear();
        }
    }

public:
    // The texts are more than a list holds.
    bool full() const { return full_; }

private:
    TTextList& out_;
    bool full_ = false;
    std::string current_;
    int phonetic_ = 0;
};

// One sheet: its format, columns and rows. The rows go to `onRow`, or with none
// (and `data`) into the sheet's compact cells.
class SheetParser : public Parser {
public:
    // Compact mode applies only when sheet data is given without a handler. With a handler
    // (LoadSheetLayout), cells go to `row_.cells` even though the layout is still stored in
    // `data`.
    SheetParser(const TTextList& strings, const TWorkbookReader::RowHandler& onRow,
                TSheetData* data, int* lastRow)
        : strings_(strings), onRow_(onRow), data_(data), lastRow_(lastRow),
          compact_(data && !onRow) {}

    // The cell that names a shared text the workbook lacks, empty when none did.
    const std::string& badCell() const { return badCell_; }
    const std::string& badString() const { return badString_; }

protected:
    void start(const char* name, const char** atts) override {
        // Dispatches on the first letter to avoid string comparisons for the many <c>, <v> and
        // <row> elements. Each case then checks the full name, since "cols", "rPh" and "sheetData"
        // share first letters.
        switch (name[0]) {
        case 'c':
            if (name[1] == 0 && inRow_) {
                startCell(atts);
            } else if (std::strcmp(name, "col") == 0 && data_) {
                // <col min="2" max="4" width="12"/> grows colWidths to 4 entries and sets entries
                // 2 to 4 to 12. A missing max means one column, max is capped at 16384, and a zero
                // or negative width stores nothing.
                const int from = std::max(1, toInt(attr(atts, "min"), 1));
                const int to = std::min(16384, toInt(attr(atts, "max"), from));
                const double w = toDouble(attr(atts, "width"), 0);
                if (to >= from && w > 0) {
                    if (static_cast<int>(data_->colWidths.size()) < to)
                        data_->colWidths.resize(static_cast<std::size_t>(to), 0);
                    for (int c = from; c <= to; ++c)
                        data_->colWidths[static_cast<std::size_t>(c - 1)] = w;
                }
            }
            break;
        case 'r':
            if (name[1] == 'o' && std::strcmp(name, "row") == 0) {
                inRow_ = true;
                // A missing, unparsable or non-positive "r" takes the row after the previous one.
                // The next column is reset to 1 so that cells without references count from A.
                row_.row = toInt(attr(atts, "r"), nextRow_);
                if (row_.row < 1)
                    row_.row = nextRow_;
                nextRow_ = row_.row + 1;
                nextCol_ = 1;
                row_.height = toDouble(attr(atts, "ht"), 0);
                row_.cells.clear();
                packed_.clear();
            }
            break;
        case 'v':
            if (name[1] == 0 && inCell_) {
                collecting_ = true;
                text_.clear();
            }
            break;
        case 't':
            if (name[1] == 0 && inInline_) {
                collecting_ = true;
                text_.clear();
            }
            break;
        case 'i':
            if (std::strcmp(name, "is") == 0 && inCell_) {
                inInline_ = true;
                value_.clear();
            }
            break;
        case 'd':
            // For "A1:F120" the part after the colon gives row 120 and column 6; a single
            // reference such as "A1" is parsed whole. It only states the size the writer claimed,
            // and the counted maxima are kept apart from it.
            if (std::strcmp(name, "dimension") == 0 && (lastRow_ || data_)) {
                // "A1:F120": the row and column of the last reference.
                const char* ref = attr(atts, "ref");
                if (ref) {
                    std::string r = ref;
                    auto colon = r.find(':');
                    int row = 0, col = 0;
                    if (TWorkbook::ParseRef(colon == std::string::npos ? r : r.substr(colon + 1),
                                            row, col)) {
                        if (lastRow_)
                            *lastRow_ = row;
                        if (data_) {
                            data_->statedLastRow = row;
                            data_->statedLastCol = col;
                        }
                    }
                }
            }
            break;
        case 'p':
            if (data_)
                pageElement(name, atts);
            break;
        case 's':
            if (std::strcmp(name, "sheetFormatPr") == 0 && data_) {
                // With no defaultColWidth, the width is derived from baseColWidth: a base of 8,
                // which is also used when none is given, gives 8.43. A height of zero or less
                // falls back to 15.
                data_->defaultColWidth = toDouble(attr(atts, "defaultColWidth"), 0);
                if (data_->defaultColWidth <= 0) {
                    const double base = toDouble(attr(atts, "baseColWidth"), 8);
                    data_->defaultColWidth = base + 0.43;
                }
                data_->defaultRowHeight = toDouble(attr(atts, "defaultRowHeight"), 15);
                if (data_->defaultRowHeight <= 0)
                    data_->defaultRowHeight = 15;
            }
            break;
        default:
            break;
        }
    }

    void end(const char* name) override {
        switch (name[0]) {
        case 'v':
            if (name[1] == 0 && collecting_) {
                // The value moves into `value_`; `text_` is cleared after the move so that the
                // next collection starts from an empty string.
                value_ = std::move(text_);
                text_.clear();
                hasValue_ = true;
                collecting_ = false;
            }
            break;
        case 't':
            // Inline text may be split into several <t> runs, as in shared texts; they are decoded
            // and joined in `value_`.
            if (name[1] == 0 && collecting_ && inInline_) {
                decodeEscapes(text_);
                value_ += text_;
                collecting_ = false;
            }
            break;
        case 'i':
            if (std::strcmp(name, "is") == 0 && inInline_) {
                inInline_ = false;
                hasValue_ = true;
            }
            break;
        case 'c':
            if (name[1] == 0 && inCell_)
                endCell();
            break;
        case 'r':
            if (std::strcmp(name, "row") == 0 && inRow_) {
                inRow_ = false;
                endRow();
            }
            break;
        default:
            break;
        }
    }

private:
    void pageElement(const char* name, const char** atts) {
        TPageSetup& p = data_->page;
        // Margins are clamped to 0..10, the scale to 10..400 and the fit counts to 0..32767. An
        // unknown orientation keeps whatever `page` already held.
        if (std::strcmp(name, "pageSetUpPr") == 0) {
            const char* fit = attr(atts, "fitToPage");
            p.fitToPage = fit && (std::strcmp(fit, "1") == 0 || std::strcmp(fit, "true") == 0);
        } else if (std::strcmp(name, "pageMargins") == 0) {
            p.marginsStated = true;
            p.left = std::clamp(toDouble(attr(atts, "left"), 0.7), 0.0, 10.0);
            p.right = std::clamp(toDouble(attr(atts, "right"), 0.7), 0.0, 10.0);
            p.top = std::clamp(toDouble(attr(atts, "top"), 0.75), 0.0, 10.0);
            p.bottom = std::clamp(toDouble(attr(atts, "bottom"), 0.75), 0.0, 10.0);
        } else if (std::strcmp(name, "pageSetup") == 0) {
            const char* o = attr(atts, "orientation");
            if (o && std::strcmp(o, "landscape") == 0)
                p.orientation = TPageSetup::Landscape;
            else if (o && std::strcmp(o, "portrait") == 0)
                p.orientation = TPageSetup::Portrait;
            p.paperSize = std::max(0, toInt(attr(atts, "paperSize"), 0));
            p.scale = std::clamp(toInt(attr(atts, "scale"), 100), 10, 400);
            p.fitToWidth = std::clamp(toInt(attr(atts, "fitToWidth"), 1), 0, 32767);
            p.fitToHeight = std::clamp(toInt(attr(atts, "fitToHeight"), 1), 0, 32767);
        }
    }

    void startCell(const char** atts) {
        inCell_ = true;
        hasValue_ = false;
        value_.clear();
        cell_ = TReadCell();
        // A cell without "r" takes the next column of its row, so <c/><c/> become columns 1 and 2.
        // With "r", the following cell without one continues from its column.
        int r = row_.row, c = nextCol_;
        if (const char* ref = attr(atts, "r"))
            TWorkbook::ParseRef(ref, r, c);
        cell_.col = c;
        nextCol_ = c + 1;
        cell_.style = toInt(attr(atts, "s"), 0);
        const char* t = attr(atts, "t");
        // The first letter is enough for "s", "b", "n", "e" and "d". "str" and "inlineStr" share
        // their first letters with shared and numeric types, so they get their own codes.
        type_ = t ? t[0] : 'n';
        if (t && std::strcmp(t, "str") == 0)
            type_ = 'f'; // a formula's text
        else if (t && std::strcmp(t, "inlineStr") == 0)
            type_ = 'i';
    }

    void endCell() {
        inCell_ = false;
        long long shared = -1;
        if (hasValue_) {
            switch (type_) {
            case 's': {
                // An empty value is an empty cell; an index the table lacks would be
                // stored as an empty name without a word: the sheet is refused.
                if (value_.find_first_not_of(" \t\r\n") == std::string::npos)
                    break;
                // A value that does not start with a digit leaves `ix` at -1 and is refused below,
                // as are indices past the end of the table.
                long long ix = -1;
                std::from_chars(value_.data(), value_.data() + value_.size(), ix);
                // With 10 shared texts, an index of 10 in cell B7 gives badCell_ "B7" and
                // badString_ "11"; the message then says the table holds 10. stop() ends the
                // parse, so readSheetPart reports this one cell.
                if (ix < 0 || ix >= static_cast<long long>(strings_.Size())) {
                    badCell_ = TWorkbook::ColumnName(cell_.col) + std::to_string(row_.row);
                    // Counted from 1, as the legacy reader and the operator count.
                    badString_ = ix >= 0 ? std::to_string(ix + 1) : value_;
                    stop();
                    return;
                }
                shared = ix;
                if (!compact_)
                    cell_.text = strings_[static_cast<std::size_t>(ix)];
                break;
            }
            case 'b':
                cell_.text = value_ == "1" ? "TRUE" : "FALSE";
                break;
            case 'n':
                cell_.text = numberText(value_);
                cell_.number = true;
                break;
            case 'f':
                decodeEscapes(value_);
                cell_.text = std::move(value_);
                break;
            case 'd': // an ISO date, shown through the cell's format by the caller
                cell_.text = std::move(value_);
                cell_.date = true;
                break;
            default:
                cell_.text = std::move(value_);
                break;
            }
        }
        value_.clear();
        // A cell with neither a value nor a style keeps nothing. A styled empty cell is kept so
        // that its borders and fill still show.
        if (!hasValue_ && !cell_.style)
            return;
        if (!compact_) {
            row_.cells.push_back(std::move(cell_));
            return;
        }
        // A shared index becomes the text number as it stands, with no kind bits. Any other value
        // is interned in the sheet's own pool, tagged as a date, a number or plain text.
        std::uint32_t text = static_cast<std::uint32_t>(shared);
        if (shared < 0) {
            text = data_->cells.AddText(cell_.text, cell_.date     ? TSheetCells::Date
                                                    : cell_.number ? TSheetCells::Number
                                                                   : TSheetCells::Own);
        } else if (shared > TSheetCells::kMaxText) {
            text = TSheetCells::kFull;
        }
        // kFull comes either from a full own pool or from a shared index that does not fit in the
        // text bits; either way the sheet cannot be held and reading stops.
        if (text == TSheetCells::kFull) {
            full_ = true;
            stop();
            return;
        }
        packed_.push_back({text, cell_.col, cell_.style});
    }

    // Both lists are sorted by column only when needed. The maxima below take the last cell as the
    // widest, and Find relies on ascending columns to stop early.
    void endRow() {
        // Cells out of order are rare; keep the rows' columns ascending for lookups.
        if (!std::is_sorted(row_.cells.begin(), row_.cells.end(),
                            [](const TReadCell& a, const TReadCell& b) { return a.col < b.col; }))
            std::stable_sort(row_.cells.begin(), row_.cells.end(),
                             [](const TReadCell& a, const TReadCell& b) { return a.col < b.col; });
        using Packed = TSheetCells::Cell;
        if (!std::is_sorted(packed_.begin(), packed_.end(),
                            [](const Packed& a, const Packed& b) { return a.col < b.col; }))
            std::stable_sort(packed_.begin(), packed_.end(),
                             [](const Packed& a, const Packed& b) { return a.col < b.col; });
        // Only rows that have cells raise the maxima. A row that only sets a height keeps its
        // height but does not enlarge the used range.
        if (data_) {
            if (row_.height > 0) {
                if (static_cast<int>(data_->rowHeights.size()) < row_.row)
                    data_->rowHeights.resize(static_cast<std::size_t>(row_.row), 0);
                data_->rowHeights[static_cast<std::size_t>(row_.row - 1)] = row_.height;
            }
            if (!row_.cells.empty()) {
                data_->maxRow = std::max(data_->maxRow, row_.row);
                data_->maxCol = std::max(data_->maxCol, row_.cells.back().col);
            }
            if (!packed_.empty()) {
                data_->maxRow = std::max(data_->maxRow, row_.row);
                data_->maxCol = std::max(data_->maxCol, packed_.back().col);
                // A refused row marks the sheet as full, like a full text pool, and ends the
                // reading.
                if (!data_->cells.AddRow(row_.row, packed_)) {
                    full_ = true;
                    stop();
                }
            }
        }
        // Only rows with cells reach the handler; a handler that returns false ends the parse
        // without an error.
        if (!row_.cells.empty() && onRow_ && !onRow_(row_))
            stop();
    }

public:
    // The sheet holds more cells or texts than a loaded sheet can.
    bool full() const { return full_; }

private:
    const TTextList& strings_;
    const TWorkbookReader::RowHandler& onRow_;
    TSheetData* data_;
    int* lastRow_;
    const bool compact_;
    bool full_ = false;
    std::vector<TSheetCells::Cell> packed_; // the row being read, when compact
    TReadRow row_;
    TReadCell cell_;
    std::string value_;
    char type_ = 'n';
    // inRow_ and inCell_ make <c> and <v> count only inside their parents; inInline_ tells inline
    // text apart from a <t> elsewhere.
    bool inRow_ = false, inCell_ = false, inInline_ = false, hasValue_ = false;
    int nextRow_ = 1, nextCol_ = 1;
    std::string badCell_, badString_;
};

} // namespace

// Whole numbers below 1e15 in magnitude print as integers: 42.0 gives "42". Others use 15
// significant digits: 0.1 gives "0.1" and 1e15 gives "1e+15", hiding binary noise such as
// 0.30000000000000004.
std::string NumberText(double v) {
    char buf[64];
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
        auto w = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
        return std::string(buf, w.ptr);
    }
    auto w = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return std::string(buf, w.ptr);
}

// 8.43 characters give lround(8.43 * 7 + 5) = lround(64.01) = 64 pixels; zero or a negative width
// gives 0.
int ColumnWidthToPixels(double characters) {
    if (characters <= 0)
        return 0;
    return static_cast<int>(std::lround(characters * 7 + 5));
}

// The inverse of ColumnWidthToPixels: 64 pixels give 59 / 7 ≈ 8.43, and 5 pixels or fewer give 0.
double PixelsToColumnWidth(int pixels) {
    return pixels <= 5 ? 0 : (pixels - 5) / 7.0;
}

// Columns without a stated positive width, including those beyond the vector, take the sheet's
// default width.
double TSheetData::ColWidth(int col) const {
    if (col >= 1 && col <= static_cast<int>(colWidths.size()) &&
        colWidths[static_cast<std::size_t>(col - 1)] > 0)
        return colWidths[static_cast<std::size_t>(col - 1)];
    return defaultColWidth;
}

double TSheetData::RowHeight(int row) const {
    if (row >= 1 && row <= static_cast<int>(rowHeights.size()) &&
        rowHeights[static_cast<std::size_t>(row - 1)] > 0)
        return rowHeights[static_cast<std::size_t>(row - 1)];
    return defaultRowHeight;
}

namespace {

// Seven bits per byte, least significant first, with the high bit marking that more bytes follow:
// 300 becomes 0xAC 0x02.
void putVarint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// Advances `p` past the varint it reads. The bytes must have come from putVarint, since nothing
// here bounds the read.
std::uint64_t getVarint(const std::uint8_t*& p) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        v |= std::uint64_t{*p & 0x7Fu} << shift;
        if (!(*p++ & 0x80))
            return v;
    }
}

// Maps small signed values to small unsigned ones: 0 → 0, -1 → 1, 1 → 2, -2 → 3. A small negative
// step therefore stays one byte long.
std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

std::int64_t unzigzag(std::uint64_t v) {
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

// The byte count putVarint would write: 127 takes 1 and 128 takes 2.
std::size_t varintSize(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// A packed cell's first byte: its text's kind, and what follows from the cell before.
constexpr std::uint8_t kKindMask = 3;
// The low two bits (kKindMask) hold the kind that AddText put in the top two bits of the text
// number; the flags above them let repeated information be left out.
constexpr std::uint8_t kNextColumn = 4; // the column after the one before: not stored
constexpr std::uint8_t kSameStyle = 8;  // the format of the one before: not stored
constexpr std::uint8_t kDistance = 16;  // the text's number as the distance from the one before

} // namespace

// A refused text leaves the list unchanged, so its indices stay dense and match the order of the
// <si> elements.
bool TTextList::Add(std::string_view text) {
    const std::uint32_t at = texts_.Add(text);
    if (at == TTextBlocks::kNoRoom)
        return false;
    at_.push_back(at);
    return true;
}

TSheetCells::TSheetCells() = default;
TSheetCells::~TSheetCells() = default;
TSheetCells::TSheetCells(TSheetCells&&) noexcept = default;
TSheetCells& TSheetCells::operator=(TSheetCells&&) noexcept = default;

// The own pool is created on first use. The kind goes into bits 30 and 31 above the interned
// index, which is why the pool is capped at kMaxText entries and kFull reports a full pool.
std::uint32_t TSheetCells::AddText(std::string_view text, Kind kind) {
    if (!own_)
        own_ = std::make_unique<TTextPool>();
    if (own_->Size() >= kMaxText)
        return kFull;
    return kind << 30 | own_->Intern(text);
}

// Encodes a row as a varint cell count, then for each cell a head byte, its column and style when
// they cannot be left out, and its text number. `packing_` is reused between rows to avoid a fresh
// allocation per row.
bool TSheetCells::AddRow(int row, const std::vector<Cell>& cells) {
    if (cells.empty())
        return true;
    std::vector<std::uint8_t>& out = packing_;
    out.clear();
    putVarint(out, cells.size());
    std::int64_t col = 0, style = 0, n = 0;
    for (const Cell& c : cells) {
        // The kind bits are masked off for the number and carried in the head byte instead.
        const std::int64_t text = c.text & kMaxText;
        const std::uint64_t distance = zigzag(text - n);
        std::uint8_t head = static_cast<std::uint8_t>(c.text >> 30);
        if (c.col == col + 1)
            head |= kNextColumn;
        if (c.style == style)
            head |= kSameStyle;
        // The shorter form is chosen: text 1000 after 998 gives a distance of zigzag(2) = 4, one
        // byte against two for 1000, so kDistance is set.
        if (varintSize(distance) < varintSize(static_cast<std::uint64_t>(text)))
            head |= kDistance;
        out.push_back(head);
        if (!(head & kNextColumn))
            putVarint(out, zigzag(c.col));
        if (!(head & kSameStyle))
            putVarint(out, zigzag(c.style));
        putVarint(out, head & kDistance ? distance : static_cast<std::uint64_t>(text));
        col = c.col;
        style = c.style;
        n = text;
    }
    // The packed row is stored as one block entry; only its position is kept in `rows_`, in the
    // order rows arrived until Finish sorts them.
    const std::uint32_t at =
        packed_.Add(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
    if (at == TTextBlocks::kNoRoom)
        return false;
    rows_.push_back({row, at});
    return true;
}

// Must run after the last AddRow and before HasRow or Find, whose binary searches assume ascending
// rows.
void TSheetCells::Finish() {
    // Rows out of order are rare; lookups need them ascending.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const Row& a, const Row& b) { return a.row < b.row; });
}

bool TSheetCells::HasRow(int row) const {
    auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                               [](const Row& r, int n) { return r.row < n; });
    return it != rows_.end() && it->row == row;
}

// Finds the row by binary search, then decodes its cells from the start, because each cell's
// column, style and text number may depend on the cell before.
std::optional<TCellView> TSheetCells::Find(int row, int col) const {
    auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                               [](const Row& r, int n) { return r.row < n; });
    if (it == rows_.end() || it->row != row)
        return std::nullopt;
    // The cells are unpacked in order up to the first at the column.
    const auto* p = reinterpret_cast<const std::uint8_t*>(packed_[it->at].data());
    std::int64_t c = 0, style = 0, n = 0;
    // Each step rebuilds the running column, style and text number exactly as AddRow wrote them,
    // so every earlier cell has to be decoded, even when skipped.
    for (std::uint64_t left = getVarint(p); left > 0; --left) {
        const std::uint8_t head = *p++;
        c = head & kNextColumn ? c + 1 : unzigzag(getVarint(p));
        if (!(head & kSameStyle))
            style = unzigzag(getVarint(p));
        const std::uint64_t v = getVarint(p);
        n = head & kDistance ? n + unzigzag(v) : static_cast<std::int64_t>(v);
        // Columns ascend within a row, so passing the column proves the cell is absent.
        if (c > col)
            break;
        if (c < col)
            continue;
        const auto kind = static_cast<Kind>(head & kKindMask);
        const auto number = static_cast<std::uint32_t>(n);
        TCellView view;
        view.col = static_cast<int>(c);
        view.style = static_cast<int>(style);
        // A shared number beyond the shared list, or a sheet with no pool set, gives an empty text
        // instead of a failed lookup.
        if (kind == Shared)
            view.text =
                shared_ && number < shared_->Size() ? (*shared_)[number] : std::string_view();
        else
            view.text = own_ ? (*own_)[number] : std::string_view();
        view.number = kind == Number;
        view.date = kind == Date;
        return view;
    }
    return std::nullopt;
}

namespace {

// "'Sheet'!$7:$8,'Sheet'!$A:$B": the rows and columns repeated on every page.
void readPrintTitles(const std::string& text, TPageSetup& page) {
    // Each comma-separated range loses its sheet prefix and its dollar signs: "'Sheet'!$7:$8"
    // becomes "7:8", giving title rows 7 to 8, and "$A:$B" gives title columns 1 to 2 through the
    // references "A1" and "B1".
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t comma = text.find(',', from);
        if (comma == std::string::npos)
            comma = text.size();
        std::string range = text.substr(from, comma - from);
        from = comma + 1;
        // The last '!' is used, so a sheet name containing '!' inside quotes still leaves only the
        // range.
        if (auto bang = range.rfind('!'); bang != std::string::npos)
            range.erase(0, bang + 1);
        range.erase(std::remove(range.begin(), range.end(), '$'), range.end());
        const auto colon = range.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        const std::string a = range.substr(0, colon), b = range.substr(colon + 1);
        auto number = [](const std::string& t) {
            int v = 0;
            auto r = std::from_chars(t.data(), t.data() + t.size(), v);
            return r.ec == std::errc() && r.ptr == t.data() + t.size() ? v : 0;
        };
        int row = 0, col = 0, row2 = 0, col2 = 0;
        // A range with a start but no end, a reversed range or a mixed range sets nothing. A later
        // range of the same kind overrides an earlier one.
        if (number(a) > 0 && number(b) >= number(a)) {
            page.titleFirstRow = number(a);
            page.titleLastRow = number(b);
        } else if (TWorkbook::ParseRef(a + "1", row, col) &&
                   TWorkbook::ParseRef(b + "1", row2, col2) && col2 >= col) {
            page.titleFirstCol = col;
            page.titleLastCol = col2;
        }
    }
}

// Parses a sheet's part; false (with the reason) when it is not well formed or a cell
// names a shared text the workbook lacks.
bool readSheetPart(SheetParser& p, zip_t* zip, const std::string& part, const std::string& name,
                   std::size_t strings, std::string& error) {
    // A bad shared index ends the parse through stop(), which makes parsePart return true. The bad
    // cell must therefore be checked separately, after success, to be reported.
    if (!p.parsePart(zip, part) || p.full()) {
        error = "Книга Excel повреждена: лист «" + name + "» не читается";
        return false;
    }
    if (!p.badCell().empty()) {
        error = "Книга Excel повреждена: ячейка " + p.badCell() + " листа «" + name +
                "» ссылается на строку " + p.badString() + ", а в таблице строк их " +
                std::to_string(strings);
        return false;
    }
    return true;
}

} // namespace

// Holds the opened archive and everything Open reads from the package; sheets are parsed from
// `zip` only on request.
struct TWorkbookReader::Impl {
    zip_t* zip = nullptr;
    std::vector<TPageSetup> titles; // per sheet: the print titles only
    std::vector<std::string> sheetNames;
    std::vector<std::string> sheetParts;
    int activeTab = 0;
    // One entry per sheet, in the order of the workbook's <sheets>: whether its relationship is a
    // worksheet (other kinds hold no cells), and whether its state is "visible".
    std::vector<bool> worksheets, visible; // per sheet: a sheet of cells; shown
    // Shared with the loaded sheets, which name its texts; not changed once read.
    std::shared_ptr<TTextList> strings = std::make_shared<TTextList>();
    std::vector<TFontInfo> fonts;
    std::vector<TCellStyle> styles;
    TFontInfo defaultFont;
    TCellStyle defaultStyle;
    bool date1904 = false;

    ~Impl() {
        if (zip)
            zip_discard(zip);
    }

    // Fails when the part is missing, states no size, is larger than 64 MiB, or yields a different
    // number of bytes than stated.
    bool readPart(const std::string& name, std::string& out) const {
        zip_stat_t st;
        if (zip_stat(zip, name.c_str(), ZIP_FL_NOCASE, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return false;
        // Small parts only (workbook, relationships, styles): a bound against bombs.
        if (st.size > 64u * 1024 * 1024)
            return false;
        zip_file_t* f = zip_fopen(zip, name.c_str(), ZIP_FL_NOCASE);
        if (!f)
            return false;
        // Grown as bytes arrive: the size the archive claims is not trusted with memory.
        out.clear();
        std::vector<char> buf(kChunk);
        bool ok = true;
        for (;;) {
            const zip_int64_t got = zip_fread(f, buf.data(), buf.size());
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            // The read stops once the bytes exceed the stated size, so a false size cannot make
            // the string grow without limit.
            if (out.size() + static_cast<std::size_t>(got) > st.size) {
                ok = false;
                break;
            }
            out.append(buf.data(), static_cast<std::size_t>(got));
        }
        zip_fclose(f);
        return ok && out.size() == st.size;
    }

    // The refusal of a zip archive that holds another spreadsheet format than Office
    // Open XML; empty when it is none of those.
    std::string otherFormat(const std::string& workbookPath) const {
        // The mimetype entry is read only when it is under 256 bytes. An OpenDocument mimetype, a
        // workbook path ending in ".bin" or an "xl/workbook.bin" part each select their own
        // message.
        std::string mime;
        zip_stat_t st;
        if (zip_stat(zip, "mimetype", 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size < 256 &&
            readPart("mimetype", mime) && mime.rfind("application/vnd.oasis.opendocument", 0) == 0)
            return "Файл записан в формате OpenDocument (.ods), который не читается: "
                   "сохраните его как .xlsx или .xls";
        const bool binary = workbookPath.size() > 4 &&
                            workbookPath.compare(workbookPath.size() - 4, 4, ".bin") == 0;
        if (binary || zip_stat(zip, "xl/workbook.bin", ZIP_FL_NOCASE, &st) == 0)
            return "Книга Excel записана в двоичном формате (.xlsb), который не читается: "
                   "сохраните её как .xlsx или .xls";
        return {};
    }

    bool loadXml(const std::string& name, pugi::xml_document& doc) const {
        std::string text;
        return readPart(name, text) && doc.load_buffer(text.data(), text.size());
    }

    // A missing or unreadable styles part leaves the fonts and styles empty; Open then adds one
    // default font.
    void readStyles(const std::string& part) {
        pugi::xml_document doc;
        if (part.empty() || !loadXml(part, doc))
            return;
        auto ss = doc.child("styleSheet");
        for (auto f : ss.child("fonts").children("font")) {
            TFontInfo fi;
            if (auto n = f.child("name"))
                fi.name = n.attribute("val").as_string("Calibri");
            if (auto sz = f.child("sz"))
                fi.size = sz.attribute("val").as_double(11);
            if (fi.size <= 0 || fi.size > 409)
                fi.size = 11;
            // An element present without "val", such as <b/>, counts as set; val="0" or "false"
            // clears it.
            auto flag = [&](const char* tag) {
                auto n = f.child(tag);
                return n && n.attribute("val").as_bool(true);
            };
            fi.bold = flag("b");
            fi.italic = flag("i");
            // <u/> alone means single underline; only val="none" turns it off.
            fi.underline =
                f.child("u") &&
                std::strcmp(f.child("u").attribute("val").as_string("single"), "none") != 0;
            fi.color = colorOf(f.child("color"));
            fonts.push_back(std::move(fi));
        }
        std::map<int, std::string> numFmts;
        for (auto n : ss.child("numFmts").children("numFmt"))
            numFmts[n.attribute("numFmtId").as_int()] = n.attribute("formatCode").as_string();
        std::vector<pugi::xml_node> borders;
        for (auto b : ss.child("borders").children("border"))
            borders.push_back(b);
        std::vector<std::string> fills;
        for (auto f : ss.child("fills").children("fill")) {
            auto p = f.child("patternFill");
            // Only solid fills keep a colour (their foreground). Patterned and gradient fills give
            // empty, so the fill indices still line up with the <fill> elements.
            fills.push_back(std::strcmp(p.attribute("patternType").as_string(), "solid") == 0
                                ? colorOf(p.child("fgColor"))
                                : std::string());
        }
        for (auto xf : ss.child("cellXfs").children("xf")) {
            TCellStyle s;
            s.fontId = xf.attribute("fontId").as_int();
            // Out-of-range font, border and fill indices fall back to font 0, no borders and no
            // fill, so Style() never points outside the tables.
            if (s.fontId < 0 || s.fontId >= static_cast<int>(fonts.size()))
                s.fontId = 0;
            const std::size_t b = xf.attribute("borderId").as_uint();
            if (b < borders.size()) {
                s.left = sideOf(borders[b], "left");
                s.right = sideOf(borders[b], "right");
                s.top = sideOf(borders[b], "top");
                s.bottom = sideOf(borders[b], "bottom");
            }
            const std::size_t fill = xf.attribute("fillId").as_uint();
            if (fill < fills.size())
                s.fill = fills[fill];
            s.numFmtId = xf.attribute("numFmtId").as_int();
            if (auto f = numFmts.find(s.numFmtId); f != numFmts.end())
                s.numFmtCode = f->second;
            if (auto a = xf.child("alignment")) {
                s.horizontal = a.attribute("horizontal").as_string();
                s.vertical = a.attribute("vertical").as_string();
                s.wrap = a.attribute("wrapText").as_bool();
            }
            styles.push_back(std::move(s));
        }
        // At least one font is always kept, so Font(0) and the fallback in Font() always find one.
        if (fonts.empty())
            fonts.push_back(TFontInfo());
    }
};

TWorkbookReader::TWorkbookReader() = default;
TWorkbookReader::~TWorkbookReader() = default;

// Everything is read into a local Impl and moved into `d_` only at the end, so any failure leaves
// the reader closed, with `error_` set.
bool TWorkbookReader::Open(const std::string& path) {
    Close();
    auto d = std::make_unique<Impl>();
    int err = 0;
    d->zip = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!d->zip) {
        error_ = "Файл не является книгой Excel: архив не открывается";
        return false;
    }
    std::string workbookPath = "xl/workbook.xml";
    pugi::xml_document rootRels;
    // Without a readable root relationships part, the usual workbook path is assumed. When several
    // relationships name an office document, the last one wins.
    if (d->loadXml("_rels/.rels", rootRels)) {
        for (auto r : rootRels.child("Relationships").children("Relationship"))
            if (relationIs(r.attribute("Type").as_string(), "officeDocument"))
                workbookPath = resolveTarget("", r.attribute("Target").as_string());
    }
    pugi::xml_document workbook;
    // A ".bin" workbook is not parsed as XML; it falls through to otherFormat, which explains the
    // binary format.
    const bool binary =
        workbookPath.size() > 4 && workbookPath.compare(workbookPath.size() - 4, 4, ".bin") == 0;
    // childNamed ignores the prefix, so a workbook written with a namespace prefix ("x:workbook")
    // is still found.
    const pugi::xml_node wb = !binary && d->loadXml(workbookPath, workbook)
                                  ? childNamed(workbook, "workbook")
                                  : pugi::xml_node();
    if (!wb) {
        error_ = d->otherFormat(workbookPath);
        if (error_.empty())
            error_ = "Книга Excel повреждена: в ней нет описания книги (" + workbookPath + ")";
        return false;
    }
    std::map<std::string, std::string> targets, types;
    std::string stylesPath, sstPath;
    pugi::xml_document rels;
    // Targets are resolved against the workbook's folder and keyed by relationship Id, so each
    // <sheet> below can look up its part.
    if (d->loadXml(relsPathOf(workbookPath), rels)) {
        for (auto r : rels.child("Relationships").children("Relationship")) {
            const std::string target =
                resolveTarget(dirOf(workbookPath), r.attribute("Target").as_string());
            const char* type = r.attribute("Type").as_string();
            targets[r.attribute("Id").as_string()] = target;
            types[r.attribute("Id").as_string()] = type;
            if (relationIs(type, "styles"))
                stylesPath = target;
            else if (relationIs(type, "sharedStrings"))
                sstPath = target;
        }
    }
    for (auto s : childNamed(wb, "sheets").children()) {
        if (std::strcmp(localName(s.name()), "sheet") != 0)
            continue;
        // A sheet whose relationship Id is missing, or names no relationship, makes the whole
        // workbook refused instead of shifting the sheet numbers.
        auto it = targets.find(relationId(s).as_string());
        if (it == targets.end()) {
            error_ = "Книга Excel повреждена: у листа «" +
                     std::string(s.attribute("name").as_string()) + "» нет своей части";
            return false;
        }
        d->sheetNames.push_back(s.attribute("name").as_string());
        d->sheetParts.push_back(it->second);
        // `types[it->first]` is always present here, since `types` and `targets` were filled with
        // the same Ids.
        d->worksheets.push_back(relationIs(types[it->first], "worksheet"));
        d->visible.push_back(std::strcmp(s.attribute("state").as_string("visible"), "visible") ==
                             0);
    }
    if (d->sheetParts.empty()) {
        error_ = "В книге Excel нет листов";
        return false;
    }
    d->titles.assign(d->sheetParts.size(), {});
    // Only print titles scoped to an existing sheet index are taken; global and out-of-range
    // definitions are ignored.
    for (auto n : childNamed(wb, "definedNames").children()) {
        const int local = n.attribute("localSheetId").as_int(-1);
        if (std::strcmp(n.attribute("name").as_string(), "_xlnm.Print_Titles") == 0 && local >= 0 &&
            local < static_cast<int>(d->titles.size()))
            readPrintTitles(n.text().get(), d->titles[static_cast<std::size_t>(local)]);
    }
    d->date1904 = childNamed(wb, "workbookPr").attribute("date1904").as_bool();
    // activeTab is 0-based and may be out of range; ActiveSheet and ActiveWorksheet check it.
    d->activeTab =
        childNamed(childNamed(wb, "bookViews"), "workbookView").attribute("activeTab").as_int(0);
    // A workbook with no shared-strings relationship simply has an empty table. A table that
    // exists but cannot be read, or does not fit in the list, refuses the workbook.
    if (!sstPath.empty()) {
        SharedStringsParser p(*d->strings);
        if (!p.parsePart(d->zip, sstPath) || p.full()) {
            error_ = "Книга Excel повреждена: таблица строк не читается";
            return false;
        }
    }
    d->readStyles(stylesPath);
    if (d->fonts.empty())
        d->fonts.push_back(TFontInfo());
    d_ = std::move(d);
    error_.clear();
    return true;
}

void TWorkbookReader::Close() {
    d_.reset();
}

bool TWorkbookReader::IsOpen() const {
    return d_ != nullptr;
}

int TWorkbookReader::SheetCount() const {
    return d_ ? static_cast<int>(d_->sheetParts.size()) : 0;
}

std::string TWorkbookReader::SheetName(int sheet) const {
    if (sheet < 1 || sheet > SheetCount())
        return {};
    return d_->sheetNames[static_cast<std::size_t>(sheet - 1)];
}

// A stated tab outside the sheets falls back to the first sheet.
int TWorkbookReader::ActiveSheet() const {
    if (!d_)
        return 0;
    const int s = d_->activeTab + 1;
    return s >= 1 && s <= SheetCount() ? s : 1;
}

// Prefers the stated tab when it is a worksheet, then the first visible worksheet, then the first
// hidden one; it gives 0 when no sheet holds cells.
int TWorkbookReader::ActiveWorksheet() const {
    if (!d_)
        return 0;
    const auto sheetOfCells = [&](int s) {
        return d_->worksheets[static_cast<std::size_t>(s - 1)];
    };
    const int active = d_->activeTab + 1;
    if (active >= 1 && active <= SheetCount() && sheetOfCells(active))
        return active;
    int hidden = 0;
    for (int s = 1; s <= SheetCount(); ++s) {
        if (sheetOfCells(s) && d_->visible[static_cast<std::size_t>(s - 1)])
            return s;
        if (sheetOfCells(s) && hidden == 0)
            hidden = s;
    }
    return hidden;
}

const std::vector<TFontInfo>& TWorkbookReader::Fonts() const {
    static const std::vector<TFontInfo> none;
    return d_ ? d_->fonts : none;
}

const std::vector<TCellStyle>& TWorkbookReader::Styles() const {
    static const std::vector<TCellStyle> none;
    return d_ ? d_->styles : none;
}

const TCellStyle& TWorkbookReader::Style(int index) const {
    static const TCellStyle none;
    if (!d_ || index < 0 || index >= static_cast<int>(d_->styles.size()))
        return none;
    return d_->styles[static_cast<std::size_t>(index)];
}

bool TWorkbookReader::Date1904() const {
    return d_ && d_->date1904;
}

// An out-of-range index gives the first font, which Open guarantees to exist, instead of an empty
// font.
const TFontInfo& TWorkbookReader::Font(int index) const {
    static const TFontInfo none;
    if (!d_ || index < 0 || index >= static_cast<int>(d_->fonts.size()))
        return d_ && !d_->fonts.empty() ? d_->fonts.front() : none;
    return d_->fonts[static_cast<std::size_t>(index)];
}

// Streams rows to `onRow` without keeping them. `lastRow` receives the row of the sheet's
// dimension, or stays 0 when the part states none.
bool TWorkbookReader::ReadRows(int sheet, const RowHandler& onRow, int* lastRow) {
    if (lastRow)
        *lastRow = 0;
    if (sheet < 1 || sheet > SheetCount()) {
        error_ = "В книге Excel нет листа " + std::to_string(sheet);
        return false;
    }
    SheetParser p(*d_->strings, onRow, nullptr, lastRow);
    return readSheetPart(p, d_->zip, d_->sheetParts[static_cast<std::size_t>(sheet - 1)],
                         SheetName(sheet), d_->strings->Size(), error_);
}

// Reads sheet `sheet` into `out` (its name, page setup and what the parser keeps),
// rows going to `onRow`; `out` is left empty when the sheet is missing or malformed.
bool TWorkbookReader::parseSheet(int sheet, TSheetData& out, const RowHandler& onRow) {
    // Reset first, so that nothing from an earlier sheet survives in `out`.
    out = TSheetData();
    if (sheet < 1 || sheet > SheetCount()) {
        error_ = "В книге Excel нет листа " + std::to_string(sheet);
        return false;
    }
    out.name = SheetName(sheet);
    out.page = d_->titles[static_cast<std::size_t>(sheet - 1)];
    // The loaded cells share the workbook's text list, so Find can resolve shared numbers after
    // this reader is closed.
    out.cells.SetShared(d_->strings);
    SheetParser p(*d_->strings, onRow, &out, nullptr);
    if (!readSheetPart(p, d_->zip, d_->sheetParts[static_cast<std::size_t>(sheet - 1)],
                       SheetName(sheet), d_->strings->Size(), error_)) {
        out = TSheetData();
        return false;
    }
    return true;
}

bool TWorkbookReader::LoadSheet(int sheet, TSheetData& out) {
    // No row handler: the rows go into the sheet's compact cells.
    if (!parseSheet(sheet, out, RowHandler()))
        return false;
    // The rows are sorted here, after the part is done, since the parser adds them in document
    // order.
    out.cells.Finish();
    return true;
}

bool TWorkbookReader::LoadSheetLayout(int sheet, TSheetData& out) {
    // The reading stops at the first row: the page setup after the cells stays as
    // the defaults say, which a viewer does not need before the sheet is shown.
    const RowHandler stop = [](const TReadRow&) { return false; };
    if (!parseSheet(sheet, out, stop))
        return false;
    // Only the first row with cells was read, so the used range is widened to the stated dimension
    // to give the viewer the sheet's full extent.
    out.maxRow = std::max(out.maxRow, out.statedLastRow);
    out.maxCol = std::max(out.maxCol, out.statedLastCol);
    return true;
}

} // namespace zelan
