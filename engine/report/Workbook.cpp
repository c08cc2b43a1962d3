/*
 * Loads an .xlsx archive whole into memory, keeping each part by name in archive order, and parses
 * the workbook, its relationships, shared strings, styles and sheets with pugixml. Each sheet's
 * cells move into a TSheetRows model whose texts live in one TTextPool. Edits act on the active
 * sheet. Save folds row sources into cells or streams them, numbers shared strings through
 * Impl::Strings, and prints each sheet by cutting its document around sheetData and streaming rows
 * into a TZipPacker. The remaining parts are copied as read into a temporary file that then
 * replaces the target, and sstAdded carries one save's appended items into the next.
 */
#include "Workbook.h"

#include "PackagePaths.h"
#include "SheetRows.h"
#include "TextPool.h"
#include "ZipPacker.h"

#include <Paths.h>
#include <SystemError.h>

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace zelan {

namespace {

// These relationship and content-type URIs are compared exactly with the Type attributes of the
// relationship parts.
const char* kRelSharedStrings =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
const char* kRelStyles =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
const char* kRelOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
const char* kTypeSharedStrings =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";

// Deflate level of every part. Measured on a 22 MB sheet of a report of 100 000
// subscribers: level 4 deflates in 116 ms to 1990 kB, level 6 in 212 ms to 1961 kB,
// level 1 in 89 ms to 2650 kB.
constexpr int kCompressionLevel = 4;

using Cell = TSheetCell;

// One worksheet: its document with sheetData emptied once read, the cell model, and an optional
// row source; a sourceFormat of -1 means the source's cells get no style.
struct Sheet {
    std::string name;
    std::string path; // inside the archive
    pugi::xml_document doc;
    TSheetRows rows;
    // The rows from sourceRow on, written at the save (none when null).
    std::shared_ptr<TRowSource> source;
    int sourceRow = 0;
    int sourceFormat = -1;
};

using package::dirOf;
using package::relsPathOf;
using package::resolveTarget;

// Text of a string item: the <t> elements, directly or inside rich-text runs.
std::string itemText(const pugi::xml_node& si) {
    std::string out;
    if (auto t = si.child("t"))
        out += t.text().get();
    // Only plain t and the t of each run r are read, so phonetic runs (rPh) add nothing to the
    // text.
    for (auto r : si.children("r"))
        out += r.child("t").text().get();
    return out;
}

// Used for attribute values and number text, so quotes are escaped too; a disallowed control
// character is dropped rather than written as a reference.
void appendEscaped(std::string& out, std::string_view text) {
    for (unsigned char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Control characters other than tab and line ends are not allowed in XML.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                continue;
            out += static_cast<char>(c);
        }
    }
}

std::string numberText(double v) {
    // Whole numbers under 1e15 print with no fraction or exponent (42.0 gives "42", -3.0 gives
    // "-3"); others take to_chars' shortest round-trip form, and NaN or infinity becomes "0".
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
        return std::string(buf, r.ptr);
    }
    if (!std::isfinite(v))
        return "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string nodeXml(const pugi::xml_node& node) {
    // A missing node gives an empty string; raw format prints without indentation, so AddFormat
    // can parse the fragment back with load_string.
    if (!node)
        return {};
    std::ostringstream os;
    node.print(os, "", pugi::format_raw);
    return os.str();
}

std::string docXml(const pugi::xml_document& doc) {
    std::ostringstream os;
    doc.save(os, "", pugi::format_raw, pugi::encoding_utf8);
    return os.str();
}

// A missing side gives an empty TBorderSide. A color is kept as its rgb value, or as "indexed:N"
// or "theme:N", so writeSide can restore the same attribute; theme="1" becomes "theme:1".
TBorderSide readSide(const pugi::xml_node& border, const char* name) {
    TBorderSide s;
    auto n = border.child(name);
    if (!n)
        return s;
    s.style = n.attribute("style").as_string();
    if (auto c = n.child("color")) {
        if (auto rgb = c.attribute("rgb"))
            s.color = rgb.as_string();
        else if (auto ix = c.attribute("indexed"))
            s.color = std::string("indexed:") + ix.as_string();
        else if (auto th = c.attribute("theme"))
            s.color = std::string("theme:") + th.as_string();
    }
    return s;
}

void writeSide(pugi::xml_node border, const char* name, const TBorderSide& s) {
    // The side element is always added, empty when it has no style; the substr counts 8 and 6 are
    // the lengths of the "indexed:" and "theme:" prefixes.
    auto n = border.append_child(name);
    if (s.style.empty())
        return;
    n.append_attribute("style") = s.style.c_str();
    if (s.color.empty())
        return;
    auto c = n.append_child("color");
    if (s.color.rfind("indexed:", 0) == 0)
        c.append_attribute("indexed") = s.color.substr(8).c_str();
    else if (s.color.rfind("theme:", 0) == 0)
        c.append_attribute("theme") = s.color.substr(6).c_str();
    else
        c.append_attribute("rgb") = s.color.c_str();
}

} // namespace

struct TWorkbook::Impl {
    // Every part of the archive in its order, contents as read.
    std::vector<std::string> order;
    // The bytes of each entry by name; Save writes the parts it does not rebuild from here, in the
    // sequence of order.
    std::map<std::string, std::string> parts;

    std::string workbookPath;
    pugi::xml_document workbook;
    std::string stylesPath;
    pugi::xml_document styles;
    std::vector<TCellFormat> formats;
    std::string sstPath;
    pugi::xml_document sst;
    // The text of each shared item by index, looked up while sheets are read to turn t="s" cells
    // into pool texts.
    std::vector<std::string> strings;
    std::vector<std::unique_ptr<Sheet>> sheets;
    TTextPool pool; // every text of the cells

    bool load(const std::string& path, std::string& error);
    bool readArchive(const std::string& path, std::string& error);
    void readStyles();
    void readSheet(Sheet& sheet);
    struct Strings;
    class SourceRows;
    // The sheet's part, its new texts added to `sst`.
    void writeSheet(Sheet& sheet, Strings& sst, TZipPacker& zip);
    int addBorder(const TCellFormat& f);
    void ensureSharedStrings();
    // The texts that saving added as items after the strings document's own, in order.
    std::vector<std::uint32_t> sstAdded;
    // Gives the texts of the row sources' items (the last source set).
    std::shared_ptr<TRowSource> textSource;
};

bool TWorkbook::Impl::readArchive(const std::string& path, std::string& error) {
    // What the operator can mend is told apart: a file that cannot be read, an
    // empty one, one that is no archive (or cut short).
    {
        // The file is opened and stat-ed before libzip only to tell a read fault from an empty
        // file; the descriptor is closed at once.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            error = "не читается: " + systemErrorText(errno);
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        ::close(fd);
        // Opening a directory read-only can succeed, so a directory is caught here and reported
        // with EISDIR.
        if (S_ISDIR(st.st_mode)) {
            error = "не читается: " + systemErrorText(EISDIR);
            return false;
        }
        if (st.st_size == 0) {
            error = "повреждён: файл пуст";
            return false;
        }
    }
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    // ZIP_ER_OPEN and ZIP_ER_READ are reported as read faults; any other libzip error is reported
    // as a file that is no archive or is cut short.
    if (!z) {
        error = err == ZIP_ER_OPEN || err == ZIP_ER_READ
                    ? "не читается: ошибка чтения файла"
                    : "повреждён: это не книга Excel (.xlsx) или файл обрезан";
        return false;
    }
    zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, i, 0, &st) != 0)
            continue;
        std::string name = st.name;
        // Directory entries (names ending in '/') carry no data and are skipped.
        if (!name.empty() && name.back() == '/')
            continue;
        zip_file_t* f = zip_fopen_index(z, i, 0);
        if (!f) {
            zip_close(z);
            error = "повреждён: не читается его часть \"" + name + "\"";
            return false;
        }
        // Read as the data come: the size in the archive's header is the file's word,
        // and a false one must not make us allocate it.
        std::string data;
        char chunk[65536];
        zip_int64_t got = 0;
        // The size is checked before each append, so reading stops at most one chunk past the
        // declared size. Example: a header of 100 bytes with more data behind it ends with 65536
        // bytes, and the size check below fails.
        while ((got = zip_fread(f, chunk, sizeof chunk)) > 0 && data.size() <= st.size)
            data.append(chunk, static_cast<size_t>(got));
        zip_fclose(f);
        // A negative got is a read error. A short entry fails the size check as well, and any
        // failed part fails the whole load.
        if (got < 0 || data.size() != st.size) {
            zip_close(z);
            error = "повреждён: не читается его часть \"" + name + "\"";
            return false;
        }
        order.push_back(name);
        parts[name] = std::move(data);
    }
    // The archive was opened read-only, so it is closed with zip_discard and nothing is written
    // back.
    zip_discard(z);
    return true;
}

bool TWorkbook::Impl::load(const std::string& path, std::string& error) {
    if (!readArchive(path, error))
        return false;
    // This is the default path when _rels/.rels is missing or has no officeDocument relationship;
    // when there are several, the last one wins.
    workbookPath = "xl/workbook.xml";
    pugi::xml_document rootRels;
    if (parts.count("_rels/.rels") && rootRels.load_string(parts["_rels/.rels"].c_str())) {
        for (auto r : rootRels.child("Relationships").children("Relationship"))
            if (std::string(r.attribute("Type").as_string()) == kRelOfficeDocument)
                workbookPath = resolveTarget("", r.attribute("Target").as_string());
    }
    if (!parts.count(workbookPath) || !workbook.load_string(parts[workbookPath].c_str())) {
        error = "повреждён: в нём нет книги (части \"" + workbookPath + "\")";
        return false;
    }
    // Maps each relationship Id of the workbook to its resolved part path, so sheets can be found
    // by their r:id.
    std::map<std::string, std::string> targets;
    pugi::xml_document rels;
    const std::string relsPath = relsPathOf(workbookPath);
    if (parts.count(relsPath) && rels.load_string(parts[relsPath].c_str())) {
        for (auto r : rels.child("Relationships").children("Relationship")) {
            std::string target =
                resolveTarget(dirOf(workbookPath), r.attribute("Target").as_string());
            std::string type = r.attribute("Type").as_string();
            targets[r.attribute("Id").as_string()] = target;
            if (type == kRelStyles)
                stylesPath = target;
            else if (type == kRelSharedStrings)
                sstPath = target;
        }
    }
    // When there is no shared strings part, or it does not parse, sstPath is cleared; Save then
    // makes one through ensureSharedStrings if any text needs it.
    if (!sstPath.empty() && parts.count(sstPath) && sst.load_string(parts[sstPath].c_str())) {
        for (auto si : sst.child("sst").children("si"))
            strings.push_back(itemText(si));
    } else {
        sstPath.clear();
    }
    readStyles();
    // Sheets are kept in workbook order, and their 1-based position is the sheet number the public
    // methods take.
    for (auto s : workbook.child("workbook").child("sheets").children("sheet")) {
        auto sheet = std::make_unique<Sheet>();
        sheet->name = s.attribute("name").as_string();
        std::string rid = s.attribute("r:id").as_string();
        auto it = targets.find(rid);
        // A sheet whose part is missing or does not parse fails the whole load; Open then keeps
        // nothing of it.
        if (it == targets.end() || !parts.count(it->second)) {
            error = "повреждён: нет части листа \"" + sheet->name + "\"";
            return false;
        }
        sheet->path = it->second;
        if (!sheet->doc.load_string(parts[sheet->path].c_str())) {
            error = "повреждён: лист \"" + sheet->name + "\" не читается";
            return false;
        }
        readSheet(*sheet);
        sheets.push_back(std::move(sheet));
    }
    // The comma expression sets the error and yields false when the workbook lists no sheet.
    return !sheets.empty() || (error = "повреждён: в нём нет листов", false);
}

void TWorkbook::Impl::readStyles() {
    // A cleared stylesPath means there is no styles part; AddFormat then adds nothing and returns
    // 0.
    if (stylesPath.empty() || !parts.count(stylesPath) ||
        !styles.load_string(parts[stylesPath].c_str())) {
        stylesPath.clear();
        return;
    }
    auto ss = styles.child("styleSheet");
    std::vector<pugi::xml_node> borders;
    for (auto b : ss.child("borders").children("border"))
        borders.push_back(b);
    // formats is indexed like cellXfs, which is what a cell's s attribute names; alignment and
    // protection are kept as raw XML fragments.
    for (auto xf : ss.child("cellXfs").children("xf")) {
        TCellFormat f;
        f.numFmtId = xf.attribute("numFmtId").as_int();
        f.fontId = xf.attribute("fontId").as_int();
        f.fillId = xf.attribute("fillId").as_int();
        f.xfId = xf.attribute("xfId").as_int();
        f.alignment = nodeXml(xf.child("alignment"));
        f.protection = nodeXml(xf.child("protection"));
        size_t b = xf.attribute("borderId").as_uint();
        // A borderId past the borders list leaves all four sides empty.
        if (b < borders.size()) {
            f.left = readSide(borders[b], "left");
            f.right = readSide(borders[b], "right");
            f.top = readSide(borders[b], "top");
            f.bottom = readSide(borders[b], "bottom");
        }
        formats.push_back(std::move(f));
    }
}

void TWorkbook::Impl::readSheet(Sheet& sheet) {
    auto data = sheet.doc.child("worksheet").child("sheetData");
    int nextRow = 1;
    for (auto r : data.children("row")) {
        // A row without r takes the number after the previous row; the first row defaults to 1.
        int rowNo = r.attribute("r").as_int(nextRow);
        nextRow = rowNo + 1;
        if (rowNo < 1 || rowNo > 1048576)
            continue; // beyond the rows a sheet can have
        // Touch records the row even when it has no cells, so an empty row with attributes is
        // written back.
        sheet.rows.Touch(rowNo);
        for (auto a : r.attributes()) {
            std::string n = a.name();
            // r is printed again from the row number and spans is not written back; every other
            // attribute, such as ht or s, is kept as text.
            if (n != "r" && n != "spans")
                sheet.rows.RowAttrs(rowNo).emplace_back(n, a.value());
        }
        int nextCol = 1;
        for (auto c : r.children("c")) {
            // A cell without r, or with an r that does not parse, takes the column after the
            // previous cell.
            int rr = rowNo, cc = nextCol;
            if (auto ref = c.attribute("r"))
                TWorkbook::ParseRef(ref.as_string(), rr, cc);
            nextCol = cc + 1;
            if (cc < 1 || cc > 16384)
                continue; // beyond the last column a sheet can have
            Cell cell;
            cell.col = static_cast<std::uint16_t>(cc);
            if (auto s = c.attribute("s"))
                cell.style = s.as_int();
            std::string t = c.attribute("t").as_string();
            // The whole <f> element is kept as XML and later printed verbatim inside the cell.
            if (auto f = c.child("f"))
                cell.formula = pool.Intern(nodeXml(f));
            auto v = c.child("v");
            if (t == "s") {
                // An index past the shared strings read gives text 0, the empty text.
                size_t ix = v.text().as_uint();
                cell.kind = 's';
                cell.value = ix < strings.size() ? pool.Intern(strings[ix]) : 0;
            } else if (t == "inlineStr") {
                cell.kind = 's';
                cell.value = pool.Intern(itemText(c.child("is")));
            } else if (t == "str" || t == "d") {
                cell.kind = 's';
                cell.value = pool.Intern(v.text().get());
            } else if (t == "b") {
                cell.kind = 'b';
                cell.value = pool.Intern(v.text().get());
            } else if (t == "e") {
                cell.kind = 'e';
                cell.value = pool.Intern(v.text().get());
            } else if (v) {
                cell.kind = 'n';
                cell.value = pool.Intern(v.text().get());
            }
            // A second cell at the same column replaces the first.
            sheet.rows.At(rowNo, cc) = cell;
        }
    }
    // The cells live in the model now; sheetData is rebuilt from it when saving.
    while (data.first_child())
        data.remove_child(data.first_child());
}

int TWorkbook::Impl::addBorder(const TCellFormat& f) {
    auto ss = styles.child("styleSheet");
    auto borders = ss.child("borders");
    // A missing borders element is created after fills, else after fonts, else as the first child
    // of styleSheet.
    if (!borders) {
        // Borders come before fills' successors in the schema order: after fills.
        auto after = ss.child("fills") ? ss.child("fills") : ss.child("fonts");
        borders = after ? ss.insert_child_after("borders", after) : ss.prepend_child("borders");
    }
    int i = 0;
    // An existing border with the same four sides is reused; its position is its borderId, and the
    // diagonal is not compared.
    for (auto b : borders.children("border")) {
        if (readSide(b, "left") == f.left && readSide(b, "right") == f.right &&
            readSide(b, "top") == f.top && readSide(b, "bottom") == f.bottom)
            return i;
        ++i;
    }
    auto b = borders.append_child("border");
    writeSide(b, "left", f.left);
    writeSide(b, "right", f.right);
    writeSide(b, "top", f.top);
    writeSide(b, "bottom", f.bottom);
    b.append_child("diagonal");
    // The count attribute is set again to the number of border elements and put first; the new
    // border's index is count - 1.
    int count = 0;
    for ([[maybe_unused]] auto x : borders.children("border"))
        ++count;
    borders.remove_attribute("count");
    borders.prepend_attribute("count") = count;
    return count - 1;
}

void TWorkbook::Impl::ensureSharedStrings() {
    // An existing shared strings part is left as it is; only a workbook without one gets a new
    // one.
    if (!sstPath.empty())
        return;
    // The new part sits beside the workbook part; it is added to order so that the archive lists
    // it.
    sstPath = dirOf(workbookPath) + "sharedStrings.xml";
    auto root = sst.append_child("sst");
    root.append_attribute("xmlns") = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    if (!parts.count(sstPath))
        order.push_back(sstPath);
    // Register the part with the workbook and the package.
    const std::string relsPath = relsPathOf(workbookPath);
    pugi::xml_document rels;
    if (!parts.count(relsPath) || !rels.load_string(parts[relsPath].c_str()))
        rels.append_child("Relationships").append_attribute("xmlns") =
            "http://schemas.openxmlformats.org/package/2006/relationships";
    auto rroot = rels.child("Relationships");
    // The Id tried is "rIdS1", then "rIdS2" and so on, until one is not used by any relationship
    // already there.
    int n = 1;
    std::string id;
    for (;; ++n) {
        id = "rIdS" + std::to_string(n);
        bool used = false;
        for (auto r : rroot.children("Relationship"))
            used = used || id == r.attribute("Id").as_string();
        if (!used)
            break;
    }
    auto rel = rroot.append_child("Relationship");
    rel.append_attribute("Id") = id.c_str();
    rel.append_attribute("Type") = kRelSharedStrings;
    // The Target is sstPath with the workbook's directory prefix cut off, so it resolves relative
    // to the workbook part.
    rel.append_attribute("Target") = sstPath.substr(dirOf(workbookPath).size()).c_str();
    if (!parts.count(relsPath))
        order.push_back(relsPath);
    parts[relsPath] = docXml(rels);

    pugi::xml_document types;
    // The content-type override is added only when [Content_Types].xml parses; PartName is the
    // absolute part name with a leading '/'.
    if (types.load_string(parts["[Content_Types].xml"].c_str())) {
        auto o = types.child("Types").append_child("Override");
        o.append_attribute("PartName") = ("/" + sstPath).c_str();
        o.append_attribute("ContentType") = kTypeSharedStrings;
        parts["[Content_Types].xml"] = docXml(types);
    }
}

namespace {

// Text of an element, escaped as pugixml escapes it, so that streamed parts read
// byte for byte as the documents printed whole.
void appendPcdata(std::string& out, std::string_view text) {
    std::size_t plain = 0;
    // flush copies the unescaped run before position i and moves the run's start past the
    // character being replaced.
    auto flush = [&](std::size_t i) {
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '&') {
            flush(i);
            out += "&amp;";
        } else if (c == '<') {
            flush(i);
            out += "&lt;";
        } else if (c == '>') {
            flush(i);
            out += "&gt;";
        } else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            flush(i);
            out += "&#";
            out += static_cast<char>('0' + c / 10);
            out += static_cast<char>('0' + c % 10);
            out += ';';
        }
    }
    out.append(text.data() + plain, text.size() - plain);
}

// A shared strings item of a text, blanks at its ends and line ends kept.
void appendItem(std::string& out, std::string_view v) {
    // xml:space="preserve" is set when the text starts or ends with a blank or holds a line end,
    // as in " a" or "a\nb"; an empty text gets a plain <t>.
    out += !v.empty() &&
                   (v.front() == ' ' || v.back() == ' ' || v.find('\n') != std::string_view::npos)
               ? "<si><t xml:space=\"preserve\">"
               : "<si><t>";
    appendPcdata(out, v);
    out += "</t></si>";
}

void appendInt(std::string& out, long long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// A new temporary file beside `path` for a save: private until it is filled when it
// replaces a file, which then lends it its mode.
int createTemporaryFor(const std::string& path, std::string& temporary) {
    struct stat old {};
    // Only an existing regular file counts; the temporary is then made 0600, and otherwise 0666 as
    // narrowed by the umask.
    const bool haveOld = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = paths::temporaryPathFor(path);
        // O_EXCL never reuses an existing name. On EEXIST another name is tried, up to 100 times,
        // and any other failure returns -1 at once with errno set.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              haveOld ? 0600 : 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The document printed with `marker` (an empty element) in it, cut where the marker
// stands: what goes in its place is streamed between the two halves.
bool splitAround(const pugi::xml_document& doc, const char* marker, std::string& before,
                 std::string& after) {
    // pugixml prints an empty element either as "<x/>" or "<x />", so both are searched; the first
    // match cuts the text, and the tag itself belongs to neither half.
    std::string xml = docXml(doc);
    std::string tag = std::string("<") + marker + "/>";
    auto pos = xml.find(tag);
    if (pos == std::string::npos) {
        tag = std::string("<") + marker + " />";
        pos = xml.find(tag);
    }
    if (pos == std::string::npos)
        return false;
    after.assign(xml, pos + tag.size(), std::string::npos);
    xml.resize(pos);
    before = std::move(xml);
    return true;
}

} // namespace

// The numbering of the shared strings while a workbook is saved. A text of the pool
// finds its item through the pool's number; a row source's text, which the workbook
// does not hold, through a table by its content, asking the source for the texts it
// compares with.
struct TWorkbook::Impl::Strings {
    // A given value with this bit set is a row source's ref in its low bits; otherwise it is a
    // pool text number.
    static constexpr std::uint32_t kSourceText = 0x80000000u; // else a text of the pool

    Strings(TTextPool& texts, TRowSource* source, const std::vector<std::uint32_t>& earlier)
        : pool(texts), source(source), earlier(earlier) {}

    // Item number of each text of the pool; -1 when it has none yet.
    std::vector<int> numbers;
    // numbers grows on demand and fills with -1, so texts interned into the pool during the save
    // are covered too.
    int& numberOf(std::uint32_t text) {
        if (text >= numbers.size())
            numbers.resize(text + 1, -1);
        return numbers[text];
    }
    std::vector<std::uint32_t> added; // the texts given items while saving, in order
    int count = 0;                    // items, the ones read included
    int refs = 0;                     // cells that name an item

    TTextPool& pool;
    TRowSource* source;
    // The items a save before gave, after the strings document's own; then `added`.
    const std::vector<std::uint32_t>& earlier;
    int firstGiven = 0; // the number of the first of them

    // The text of an item given while saving (a text of the pool or of a source).
    std::string_view textOf(std::uint32_t given, std::string& scratch) const {
        if (!(given & kSourceText))
            return pool[given];
        return source ? source->Text(given & ~kSourceText, scratch) : std::string_view();
    }
    // Numbers from firstGiven on are the earlier items, then this save's added items. Example:
    // with firstGiven 10 and three earlier items, 12 is earlier[2] and 14 is added[1].
    std::uint32_t givenAt(int number) const {
        const auto k = static_cast<std::size_t>(number - firstGiven);
        return k < earlier.size() ? earlier[k] : added[k - earlier.size()];
    }

    // The item of a text of the pool, given the next number when it has none.
    int ofPoolText(std::uint32_t text) {
        // A pool text that already has an item keeps it, so equal texts in many cells share one
        // number.
        if (int& n = numberOf(text); n >= 0)
            return n;
        std::uint32_t hash = 0;
        // The table exists only once a source text has been placed. A pool text equal to such a
        // text then takes its item instead of a new one.
        if (!slots.empty()) {
            const std::string_view t = pool[text];
            hash = hashOf(t);
            if (const int found = findSourceText(t, hash, text); found >= 0)
                return numberOf(text) = found;
        }
        numberOf(text) = count;
        give(text, hash);
        return count - 1;
    }
    // The item of a source's text, `ref` giving it again. A text the pool holds is
    // numbered as the pool's, so that the pool's cells find it too.
    int ofSourceText(std::string_view text, std::uint32_t ref) {
        // A source text held by the pool is numbered through the pool; Save keeps the pool's table
        // when any source streams, so that this Find can work.
        if (std::uint32_t inPool = 0; pool.Find(text, inPool))
            return ofPoolText(inPool);
        const std::uint32_t hash = hashOf(text);
        if (const int found = findSourceText(text, hash, kSourceText | ref); found >= 0)
            return found;
        give(kSourceText | ref, hash);
        return count - 1;
    }
    // An item given by an earlier save, numbered again.
    void giveAgain(std::uint32_t given) {
        // A pool text keeps the number of an item read with the same text when it has one. A zero
        // hash is pushed so that hashes stays aligned with item numbers.
        if (!(given & kSourceText)) {
            int& number = numberOf(given);
            if (number < 0)
                number = count;
            hashes.push_back(0);
            ++count;
            return;
        }
        const std::string_view text = textOf(given, compared);
        const std::uint32_t hash = hashOf(text);
        // An earlier source item is placed in the table only when no equal text was placed before,
        // so a lookup always finds the first of equal items.
        const bool known = findSourceText(text, hash, given) >= 0;
        hashes.push_back(hash);
        if (!known)
            place(count, hash);
        ++count;
    }

private:
    static std::uint32_t hashOf(std::string_view text) {
        const std::size_t h = std::hash<std::string_view>{}(text);
        // The 64-bit hash is folded to 32 bits, which is the size hashes stores for each item.
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }
    void give(std::uint32_t given, std::uint32_t hash) {
        // Hashes are kept only while tracking, and only source texts enter the table: pool texts
        // find their items through numbers.
        added.push_back(given);
        if (tracking) {
            hashes.push_back(hash);
            if (given & kSourceText)
                place(count, hash);
        }
        ++count;
    }
    int findSourceText(std::string_view text, std::uint32_t hash, std::uint32_t given) {
        if (slots.empty())
            return -1;
        const std::size_t mask = slots.size() - 1;
        // Stored hashes are compared first, so most mismatches never fetch a text. An equal given
        // value matches without a comparison; otherwise the texts are compared, a source's through
        // Text into compared.
        for (std::size_t i = hash & mask; slots[i]; i = (i + 1) & mask) {
            const int n = static_cast<int>(slots[i] - 1);
            if (hashes[static_cast<std::size_t>(n - firstGiven)] != hash)
                continue;
            const std::uint32_t other = givenAt(n);
            if (other == given || textOf(other, compared) == text)
                return n;
        }
        return -1;
    }
    // Puts an item of a source's text into the table, widening it at three quarters.
    void place(int number, std::uint32_t hash) {
        // Before the entry that would pass three quarters, the table grows to the larger of 1024
        // and twice its size, and entries are placed again from their stored hashes; the first
        // placement makes 1024 slots.
        if ((placed + 1) * 4 > slots.size() * 3) {
            std::vector<std::uint32_t> wider(std::max<std::size_t>(1024, slots.size() * 2), 0);
            const std::size_t mask = wider.size() - 1;
            for (const std::uint32_t s : slots)
                if (s) {
                    std::size_t i =
                        hashes[static_cast<std::size_t>(static_cast<int>(s - 1) - firstGiven)] &
                        mask;
                    while (wider[i])
                        i = (i + 1) & mask;
                    wider[i] = s;
                }
            slots.swap(wider);
        }
        const std::size_t mask = slots.size() - 1;
        std::size_t i = hash & mask;
        while (slots[i])
            i = (i + 1) & mask;
        slots[i] = static_cast<std::uint32_t>(number) + 1;
        ++placed;
    }

public:
    bool tracking = false; // a source's texts may come: every item given keeps its hash

private:
    std::vector<std::uint32_t> hashes; // of the items given from firstGiven on
    std::vector<std::uint32_t> slots;  // number + 1 of a source's text, 0 free
    // The number of entries in slots, used for the three-quarters check.
    std::size_t placed = 0;
    // Scratch space for the texts a source gives back while items are compared.
    std::string compared;
};

namespace {

// Text as a cell may hold it: control characters other than tab and line ends cannot
// stand in XML.
std::string_view cellText(std::string_view utf8, std::string& kept) {
    auto allowed = [](char ch) {
        return static_cast<unsigned char>(ch) >= 0x20 || ch == '\t' || ch == '\n' || ch == '\r';
    };
    // When every character is allowed, the input view itself is returned and nothing is copied.
    // Otherwise the view is of kept and stays valid until kept changes; SourceRows compares data()
    // to tell the two apart.
    if (std::all_of(utf8.begin(), utf8.end(), allowed))
        return utf8;
    kept.clear();
    for (char ch : utf8)
        if (allowed(ch))
            kept += ch;
    return kept;
}

// A source's rows made cells of their sheet.
class CellRows final : public TRowWriter {
public:
    CellRows(Sheet& sheet, TTextPool& pool) : sheet_(sheet), pool_(pool) {}
    // The row counter starts at 0, so the source's first row is row_ 1.
    void NextRow() override {
        ++row_;
        col_ = 0;
    }
    void Text(std::string_view utf8) override {
        if (Cell* c = next()) {
            c->kind = 's';
            c->value = pool_.Intern(cellText(utf8, kept_));
            c->formula = 0;
        }
    }
    // The ref is not needed here, since the text is interned into the pool like any other.
    void Text(std::string_view utf8, std::uint32_t) override { Text(utf8); }
    void Number(std::int64_t value) override {
        if (Cell* c = next()) {
            c->kind = 'n';
            c->value = pool_.Intern(numberText(static_cast<double>(value)));
            c->formula = 0;
        }
    }

private:
    Cell* next() {
        ++col_;
        // Source row k lands on sheet row sourceRow + k - 1; with sourceRow 5, row_ 1 writes row
        // 5.
        const int row = sheet_.sourceRow + row_ - 1;
        // Cells outside the source's own row and column counts, or past the last sheet row, are
        // dropped by returning null.
        if (row_ < 1 || row_ > sheet_.source->RowCount() || row > 1048576 ||
            col_ > sheet_.source->ColumnCount())
            return nullptr;
        Cell& c = sheet_.rows.At(row, col_);
        if (sheet_.sourceFormat >= 0)
            c.style = sheet_.sourceFormat;
        return &c;
    }

    Sheet& sheet_;
    TTextPool& pool_;
    int row_ = 0, col_ = 0;
    std::string kept_;
};

} // namespace

// A source's rows printed into the sheet's part as they are written, their texts
// numbered as items.
class TWorkbook::Impl::SourceRows final : public TRowWriter {
public:
    using ColumnName = std::function<const std::string&(int)>;
    // cols_ is capped at the sheet's 16384 columns. out_ is the packer's text buffer, so the rows
    // are printed straight into it.
    SourceRows(Impl& d, Sheet& sheet, int rows, Strings& sst, TZipPacker& zip,
               ColumnName columnName)
        : d_(d), sheet_(sheet), rows_(rows), cols_(std::min(sheet.source->ColumnCount(), 16384)),
          sst_(sst), zip_(zip), out_(zip.Text()), columnName_(std::move(columnName)) {}

    void NextRow() override {
        // The previous row is closed first. Rows past rows_ leave open_ false, so their cells are
        // dropped.
        Finish();
        if (written_ >= rows_)
            return;
        ++written_;
        row_ = sheet_.sourceRow + written_ - 1;
        out_ += "<row r=\"";
        appendInt(out_, row_);
        out_ += "\">";
        open_ = true;
        col_ = 0;
    }
    void Text(std::string_view utf8) override {
        if (cell())
            shared(sst_.ofPoolText(d_.pool.Intern(cellText(utf8, kept_))));
    }
    void Text(std::string_view utf8, std::uint32_t ref) override {
        if (!cell())
            return;
        const std::string_view text = cellText(utf8, kept_);
        // A text changed on its way in, or a ref past the numbering, is held as any other.
        if (text.data() != utf8.data() || (ref & Strings::kSourceText))
            shared(sst_.ofPoolText(d_.pool.Intern(text)));
        else
            shared(sst_.ofSourceText(text, ref));
    }
    void Number(std::int64_t value) override {
        if (!cell())
            return;
        // The leading '>' closes the <c element that cell() opened.
        out_ += "><v>";
        appendEscaped(out_, numberText(static_cast<double>(value)));
        out_ += "</v></c>";
    }
    // Ends the row begun.
    void Finish() {
        if (!open_)
            return;
        out_ += "</row>";
        // Flow hands the printed row to the packer, so the buffer holds about one row at a time.
        zip_.Flow();
        open_ = false;
    }

private:
    bool cell() {
        // A cell outside an open row or past the column cap is dropped, and nothing is printed for
        // it.
        if (!open_ || col_ >= cols_)
            return false;
        ++col_;
        out_ += "<c r=\"";
        out_ += columnName_(col_);
        appendInt(out_, row_);
        out_ += '"';
        if (sheet_.sourceFormat >= 0) {
            out_ += " s=\"";
            appendInt(out_, sheet_.sourceFormat);
            out_ += '"';
        }
        return true;
    }
    void shared(int number) {
        // Each reference is counted for the count attribute of the shared strings part.
        ++sst_.refs;
        out_ += " t=\"s\"><v>";
        appendInt(out_, number);
        out_ += "</v></c>";
    }

    Impl& d_;
    Sheet& sheet_;
    const int rows_, cols_;
    Strings& sst_;
    TZipPacker& zip_;
    std::string& out_;
    ColumnName columnName_;
    int written_ = 0, row_ = 0, col_ = 0;
    bool open_ = false;
    std::string kept_;
};

void TWorkbook::Impl::writeSheet(Sheet& sheet, Strings& sst, TZipPacker& zip) {
    int maxRow = 0, maxCol = 0, minRow = 0, minCol = 0;
    sheet.rows.ForEach([&](int r, const TSheetRows::Cells& cells) {
        if (cells.empty())
            return;
        // minRow takes the first row visited that has cells. The first and last cells of a row
        // give its column range.
        if (!minRow)
            minRow = r;
        maxRow = r;
        const int first = cells.front().col, last = cells.back().col;
        if (!minCol || first < minCol)
            minCol = first;
        maxCol = std::max(maxCol, last);
    });
    // A source's rows follow every row held (else they were made cells).
    const int sourceRows =
        sheet.source && sheet.source->ColumnCount() > 0
            ? std::clamp(sheet.source->RowCount(), 0, std::max(0, 1048576 - sheet.sourceRow + 1))
            : 0;
    // Source rows are capped so that they end at the last sheet row: with sourceRow 1048570 and
    // 100 rows, 7 are written. A source with no columns writes nothing.
    if (sourceRows > 0) {
        if (!minRow)
            minRow = sheet.sourceRow;
        maxRow = sheet.sourceRow + sourceRows - 1;
        // Streamed rows begin at column 1, so the range starts there.
        minCol = 1;
        maxCol = std::max(maxCol, std::min(sheet.source->ColumnCount(), 16384));
    }
    auto ws = sheet.doc.child("worksheet");
    // The dimension is updated only when the sheet has one; a sheet with no cells gets "A1".
    if (auto dim = ws.child("dimension")) {
        std::string ref = maxRow ? ColumnName(minCol) + std::to_string(minRow) + ":" +
                                       ColumnName(maxCol) + std::to_string(maxRow)
                                 : std::string("A1");
        dim.attribute("ref").set_value(ref.c_str());
    }
    std::vector<std::string> columns; // names of the columns used, by number
    // Column letters are made once per column and cached by number; resize fills new names empty,
    // and an empty name is filled on first use.
    auto columnName = [&](int c) -> const std::string& {
        if (static_cast<std::size_t>(c) >= columns.size())
            columns.resize(static_cast<std::size_t>(c) + 1);
        std::string& name = columns[static_cast<std::size_t>(c)];
        if (name.empty())
            name = ColumnName(c);
        return name;
    };
    // The rows are handed to the packer as they are printed: the sheet's text is never
    // held whole.
    std::string before, after;
    // Without a sheetData element there is nowhere to put the rows, so the document is written as
    // it is, without cells.
    if (!splitAround(sheet.doc, "sheetData", before, after)) {
        zip.Append(docXml(sheet.doc));
        return;
    }
    zip.Append(before);
    // out is the packer's buffer: text appended here goes into the part, and each Flow hands what
    // has gathered so far to the packer.
    std::string& out = zip.Text();
    out += "<sheetData>";
    sheet.rows.ForEach([&](int r, const TSheetRows::Cells& cells) {
        out += "<row r=\"";
        appendInt(out, r);
        out += '"';
        // The row attributes read from the file are printed again, escaped.
        if (const auto* attrs = sheet.rows.FindAttrs(r))
            for (auto& [n, v] : *attrs) {
                out += ' ';
                out += n;
                out += "=\"";
                appendEscaped(out, v);
                out += '"';
            }
        // A row without cells is still written, self-closed, keeping its attributes.
        if (cells.empty()) {
            out += "/>";
            zip.Flow();
            return;
        }
        out += '>';
        for (const Cell& cell : cells) {
            // A cell without a formula holds number 0, the empty text, so appending it adds
            // nothing.
            const std::string_view formula = pool[cell.formula];
            out += "<c r=\"";
            out += columnName(cell.col);
            appendInt(out, r);
            out += '"';
            if (cell.style >= 0) {
                out += " s=\"";
                appendInt(out, cell.style);
                out += '"';
            }
            switch (cell.kind) {
            case 's': {
                // Texts are numbered here as they are met, so the items added follow their first
                // use in sheet order.
                const int number = sst.ofPoolText(cell.value);
                ++sst.refs;
                out += " t=\"s\">";
                out += formula;
                out += "<v>";
                appendInt(out, number);
                out += "</v></c>";
                break;
            }
            case 'n':
            case 'b':
            case 'e':
                // A number needs no t attribute, since n is the default type.
                if (cell.kind != 'n')
                    out += cell.kind == 'b' ? " t=\"b\"" : " t=\"e\"";
                out += '>';
                out += formula;
                out += "<v>";
                appendEscaped(out, pool[cell.value]);
                out += "</v></c>";
                break;
            default:
                // A kind-0 cell holds only a style and perhaps a formula.
                if (formula.empty()) {
                    out += "/>";
                } else {
                    out += '>';
                    out += formula;
                    out += "</c>";
                }
            }
        }
        out += "</row>";
        zip.Flow();
    });
    if (sourceRows > 0) {
        // Source rows are written after every held row; Save has already turned a source that
        // overlaps held rows into cells.
        SourceRows rows(*this, sheet, sourceRows, sst, zip, columnName);
        sheet.source->WriteRows(rows);
        rows.Finish();
    }
    out += "</sheetData>";
    zip.Append(after);
}

TWorkbook::TWorkbook() = default;
TWorkbook::~TWorkbook() = default;

bool TWorkbook::Open(const std::string& path) {
    // Closing first means a failed open leaves the workbook closed with error_ set, and only a
    // full load replaces d_. The first sheet becomes active.
    Close();
    auto d = std::make_unique<Impl>();
    if (!d->load(path, error_))
        return false;
    d_ = std::move(d);
    active_ = 1;
    error_.clear();
    return true;
}

bool TWorkbook::IsOpen() const {
    return d_ != nullptr;
}

void TWorkbook::Close() {
    d_.reset();
    active_ = 0;
}

int TWorkbook::SheetCount() const {
    return d_ ? static_cast<int>(d_->sheets.size()) : 0;
}

std::string TWorkbook::SheetName(int sheet) const {
    // Sheet numbers are 1-based; a number out of range gives an empty name.
    if (sheet < 1 || sheet > SheetCount())
        return {};
    return d_->sheets[sheet - 1]->name;
}

bool TWorkbook::SetActiveSheet(int sheet) {
    if (sheet < 1 || sheet > SheetCount())
        return false;
    active_ = sheet;
    return true;
}

namespace {
Sheet* activeSheet(TWorkbook::Impl* d, int active) {
    // Gives null when no workbook is open or the active number is out of range, so every cell
    // method does nothing then.
    if (!d || active < 1 || active > static_cast<int>(d->sheets.size()))
        return nullptr;
    return d->sheets[active - 1].get();
}
bool findCell(const Sheet* s, int row, int col, Cell& cell) {
    return s && s->rows.Find(row, col, cell);
}
Cell* cellFor(Sheet* s, int row, int col) {
    // Rows past 1048576 and columns past 16384 (XFD) are refused, as are numbers below 1.
    if (!s || row < 1 || col < 1 || row > 1048576 || col > 16384)
        return nullptr;
    return &s->rows.At(row, col);
}
} // namespace

int TWorkbook::MaxRow() const {
    auto s = activeSheet(d_.get(), active_);
    return s ? s->rows.MaxRow() : 0;
}

int TWorkbook::MaxCol(int row) const {
    auto s = activeSheet(d_.get(), active_);
    return s ? s->rows.MaxCol(row) : 0;
}

TCellValue TWorkbook::GetCell(int row, int col) const {
    TCellValue v;
    Cell cell;
    // A missing cell gives a default TCellValue.
    if (!findCell(activeSheet(d_.get(), active_), row, col, cell))
        return v;
    const std::string_view value = d_->pool[cell.value]; // ends with a zero byte
    switch (cell.kind) {
    case 's':
        v.kind = TCellValue::Text;
        v.text = value;
        break;
    case 'n': {
        v.kind = TCellValue::Number;
        // strtod relies on the zero byte that the pool puts after every text.
        v.number = std::strtod(value.data(), nullptr);
        // The text is printed again from the number, so "1.50" in the file reads back as "1.5".
        v.text = numberText(v.number);
        break;
    }
    case 'b':
        v.kind = TCellValue::Bool;
        // Only "1" is true; any other stored text reads as FALSE.
        v.number = value == "1" ? 1 : 0;
        v.text = value == "1" ? "TRUE" : "FALSE";
        break;
    case 'e':
        v.kind = TCellValue::Error;
        v.text = value;
        break;
    default:
        break;
    }
    return v;
}

std::string TWorkbook::GetCellText(int row, int col) const {
    return GetCell(row, col).text;
}

int TWorkbook::GetCellFormat(int row, int col) const {
    Cell c;
    // A style of -1 or below counts as none, and the row's s attribute is used; 0 is returned when
    // neither is set.
    if (findCell(activeSheet(d_.get(), active_), row, col, c) && c.style >= 0)
        return c.style;
    // A cell without its own format takes its row's.
    if (auto s = activeSheet(d_.get(), active_))
        if (const auto* attrs = s->rows.FindAttrs(row))
            for (auto& [n, v] : *attrs)
                if (n == "s")
                    return std::atoi(v.c_str());
    return 0;
}

TCellFormat TWorkbook::GetFormat(int index) const {
    if (!d_ || index < 0 || index >= static_cast<int>(d_->formats.size()))
        return {};
    return d_->formats[index];
}

int TWorkbook::FormatCount() const {
    return d_ ? static_cast<int>(d_->formats.size()) : 0;
}

int TWorkbook::AddFormat(const TCellFormat& f) {
    // Returns 0 when no workbook is open or there is no styles part; a format equal to one held
    // returns that one's index.
    if (!d_ || d_->stylesPath.empty())
        return 0;
    for (size_t i = 0; i < d_->formats.size(); ++i)
        if (d_->formats[i] == f)
            return static_cast<int>(i);
    int border = d_->addBorder(f);
    auto ss = d_->styles.child("styleSheet");
    auto xfs = ss.child("cellXfs");
    if (!xfs)
        return 0;
    auto xf = xfs.append_child("xf");
    xf.append_attribute("numFmtId") = f.numFmtId;
    xf.append_attribute("fontId") = f.fontId;
    xf.append_attribute("fillId") = f.fillId;
    xf.append_attribute("borderId") = border;
    xf.append_attribute("xfId") = f.xfId;
    // The apply flags are set only for non-zero ids, while applyBorder is always set. An alignment
    // or protection fragment that does not parse is left out.
    if (f.numFmtId)
        xf.append_attribute("applyNumberFormat") = 1;
    if (f.fontId)
        xf.append_attribute("applyFont") = 1;
    if (f.fillId)
        xf.append_attribute("applyFill") = 1;
    xf.append_attribute("applyBorder") = 1;
    pugi::xml_document frag;
    if (!f.alignment.empty() && frag.load_string(f.alignment.c_str())) {
        xf.append_attribute("applyAlignment") = 1;
        xf.append_copy(frag.first_child());
    }
    pugi::xml_document frag2;
    if (!f.protection.empty() && frag2.load_string(f.protection.c_str())) {
        xf.append_attribute("applyProtection") = 1;
        xf.append_copy(frag2.first_child());
    }
    d_->formats.push_back(f);
    // The count is set to the number of formats and put first; the new format's index is the last
    // one.
    xfs.remove_attribute("count");
    xfs.prepend_attribute("count") = static_cast<int>(d_->formats.size());
    return static_cast<int>(d_->formats.size()) - 1;
}

void TWorkbook::SetCellFormat(int row, int col, int format) {
    if (auto c = cellFor(activeSheet(d_.get(), active_), row, col))
        c->style = format;
}

void TWorkbook::SetCellText(int row, int col, std::string_view utf8) {
    // The formula is cleared, so the text replaces a formula cell's result for good.
    if (auto c = cellFor(activeSheet(d_.get(), active_), row, col)) {
        c->kind = 's';
        std::string kept;
        c->value = d_->pool.Intern(cellText(utf8, kept));
        c->formula = 0;
    }
}

void TWorkbook::SetCellNumber(int row, int col, double value) {
    if (auto c = cellFor(activeSheet(d_.get(), active_), row, col)) {
        c->kind = 'n';
        c->value = d_->pool.Intern(numberText(value));
        c->formula = 0;
    }
}

void TWorkbook::SetRowSource(int firstRow, int format, std::shared_ptr<TRowSource> source) {
    // A firstRow below 1 is ignored. A null source clears the sheet's source, but textSource keeps
    // the last non-null one, which gives the texts of items saved earlier.
    Sheet* s = activeSheet(d_.get(), active_);
    if (!s || firstRow < 1)
        return;
    s->source = source;
    s->sourceRow = firstRow;
    s->sourceFormat = format;
    if (source)
        d_->textSource = std::move(source);
}

void TWorkbook::ClearCell(int row, int col) {
    // Kind, value and formula are reset, but the cell and its style stay.
    if (auto c = cellFor(activeSheet(d_.get(), active_), row, col)) {
        c->kind = 0;
        c->value = 0;
        c->formula = 0;
    }
}

void TWorkbook::SetColumnWidth(int col, double width) {
    Sheet* sheet = activeSheet(d_.get(), active_);
    if (!sheet || col < 1 || width <= 0)
        return;
    auto ws = sheet->doc.child("worksheet");
    // <cols> comes before <sheetData>; one <col> per column set here.
    auto cols = ws.child("cols");
    // A new <cols> is inserted before sheetData, which is the place the worksheet schema gives it.
    if (!cols)
        cols = ws.insert_child_before("cols", ws.child("sheetData"));
    pugi::xml_node entry;
    for (auto c : cols.children("col")) {
        const int min = c.attribute("min").as_int(), max = c.attribute("max").as_int();
        if (min == col && max == col)
            entry = c;
        else if (min <= col && col <= max)
            return; // inside a range the template sets: ranges must not overlap
    }
    if (!entry) {
        entry = cols.append_child("col");
        entry.append_attribute("min") = col;
        entry.append_attribute("max") = col;
    }
    entry.remove_attribute("width");
    entry.remove_attribute("customWidth");
    entry.append_attribute("width") = width;
    entry.append_attribute("customWidth") = 1;
}

namespace {

const char* kRelCalcChain =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain";

// Whether a formula names the sheet: 'Sheet name'!A1 or Sheet!A1.
bool namesSheet(const std::string& formula, const std::string& sheet) {
    // The quoted form doubles apostrophes, so the sheet It's is looked for as 'It''s'!.
    std::string quoted = "'";
    for (char c : sheet)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    quoted += "'!";
    if (formula.find(quoted) != std::string::npos)
        return true;
    const std::string plain = sheet + "!";
    // The plain form must be at the start or follow an operator or blank: for a sheet Data,
    // "=SUM(Data!A1)" matches but "=OldData!A1" does not.
    for (auto at = formula.find(plain); at != std::string::npos; at = formula.find(plain, at + 1))
        if (at == 0 || std::strchr("=(,;:+-*/&^<> ", formula[at - 1]))
            return true;
    return false;
}

} // namespace

bool TWorkbook::RemoveSheet(int sheet) {
    // The last remaining sheet is never removed.
    if (!d_ || sheet < 1 || sheet > SheetCount() || SheetCount() < 2)
        return false;
    auto& d = *d_;
    const int index = sheet - 1;
    auto book = d.workbook.child("workbook");
    pugi::xml_node entry;
    int i = 0;
    // The sheet element is found by the same position as in sheets, which load filled in workbook
    // order.
    for (auto s : book.child("sheets").children("sheet"))
        if (i++ == index)
            entry = s;
    if (!entry)
        return false;
    const std::string rid = entry.attribute("r:id").as_string();
    const std::string name = d.sheets[static_cast<std::size_t>(index)]->name;
    const std::string path = d.sheets[static_cast<std::size_t>(index)]->path;
    book.child("sheets").remove_child(entry);

    // The workbook's relationship to the sheet goes, and so does the calculation
    // chain: it numbers cells by sheet, and a reader builds it again when missing.
    std::vector<std::string> gone{path};
    const std::string bookRels = relsPathOf(d.workbookPath);
    pugi::xml_document rels;
    if (d.parts.count(bookRels) && rels.load_string(d.parts[bookRels].c_str())) {
        auto root = rels.child("Relationships");
        // next is taken before r may be removed, since removal ends r's sibling chain.
        for (auto r = root.first_child(); r;) {
            auto next = r.next_sibling();
            const std::string type = r.attribute("Type").as_string();
            if (rid == r.attribute("Id").as_string() || type == kRelCalcChain) {
                if (type == kRelCalcChain)
                    gone.push_back(
                        resolveTarget(dirOf(d.workbookPath), r.attribute("Target").as_string()));
                root.remove_child(r);
            }
            r = next;
        }
        d.parts[bookRels] = docXml(rels);
    }
    // The parts that only the removed ones use (a drawing, printer settings) go too.
    auto namedElsewhere = [&](const std::string& target) {
        // Every .rels part not being removed is checked. Its targets resolve from the directory
        // before "_rels/": "xl/worksheets/_rels/sheet2.xml.rels" resolves from "xl/worksheets/".
        for (const auto& [part, text] : d.parts) {
            if (part.size() < 5 || part.compare(part.size() - 5, 5, ".rels") != 0 ||
                std::find(gone.begin(), gone.end(), part) != gone.end())
                continue;
            const std::string base = part.rfind("_rels/") == std::string::npos
                                         ? std::string()
                                         : part.substr(0, part.rfind("_rels/"));
            pugi::xml_document other;
            if (other.load_string(text.c_str()))
                for (auto r : other.child("Relationships").children("Relationship"))
                    if (resolveTarget(base, r.attribute("Target").as_string()) == target)
                        return true;
        }
        return false;
    };
    // gone grows while it is walked, so parts reached through removed parts are followed too; an
    // index is used because push_back moves the elements.
    for (std::size_t k = 0; k < gone.size(); ++k) {
        const std::string own = relsPathOf(gone[k]);
        pugi::xml_document partRels;
        if (!d.parts.count(own) || !partRels.load_string(d.parts[own].c_str()))
            continue;
        gone.push_back(own);
        for (auto r : partRels.child("Relationships").children("Relationship")) {
            // External targets are URLs, not parts of the archive, and are skipped.
            if (std::string(r.attribute("TargetMode").as_string()) == "External")
                continue;
            const std::string target =
                resolveTarget(dirOf(gone[k]), r.attribute("Target").as_string());
            if (d.parts.count(target) && !namedElsewhere(target) &&
                std::find(gone.begin(), gone.end(), target) == gone.end())
                gone.push_back(target);
        }
    }
    pugi::xml_document types;
    const bool typed = types.load_string(d.parts["[Content_Types].xml"].c_str());
    // Each part that goes leaves parts, order and its content-type override; the content types are
    // written back only when they parsed.
    for (const auto& part : gone) {
        d.parts.erase(part);
        d.order.erase(std::remove(d.order.begin(), d.order.end(), part), d.order.end());
        for (auto o = types.child("Types").child("Override"); o;) {
            auto next = o.next_sibling("Override");
            if ("/" + part == o.attribute("PartName").as_string())
                types.child("Types").remove_child(o);
            o = next;
        }
    }
    if (typed)
        d.parts["[Content_Types].xml"] = docXml(types);

    // Names of the removed sheet (print titles, print area) go; the others follow
    // their sheet's new place.
    auto names = book.child("definedNames");
    for (auto n = names.first_child(); n;) {
        auto next = n.next_sibling();
        // Names local to the removed sheet go, and higher localSheetIds drop by one to follow the
        // sheet numbers.
        if (auto local = n.attribute("localSheetId")) {
            if (local.as_int() == index)
                names.remove_child(n);
            else if (local.as_int() > index)
                local.set_value(local.as_int() - 1);
        } else if (namesSheet(n.text().get(), name)) {
            names.remove_child(n);
        }
        n = next;
    }
    // An emptied definedNames element is removed.
    if (names && !names.first_child())
        book.remove_child(names);
    d.sheets.erase(d.sheets.begin() + index);
    const int count = SheetCount();
    if (auto view = book.child("bookViews").child("workbookView"))
        if (auto first = view.attribute("firstSheet")) {
            int f = first.as_int();
            if (f > index)
                --f;
            // firstSheet shifts down like the sheets after the one removed and stays within the
            // sheets left.
            first.set_value(std::min(f, count - 1));
        }
    // Example: with three sheets and sheet 1 removed, active 3 becomes 2. With sheet 3 removed,
    // active 3 also becomes 2, since it is past the count.
    if (active_ > sheet || active_ > count)
        --active_;
    return true;
}

bool TWorkbook::Save(const std::string& path) {
    if (!d_) {
        error_ = "книга не открыта";
        return false;
    }
    auto& d = *d_;
    // A source whose rows meet rows held has them made cells, which then count alike.
    bool anySource = false;
    // A source whose first row is at or before the last held row is written into cells through
    // CellRows and dropped. Example: with cells to row 10 and sourceRow 5, the rows become cells.
    for (auto& s : d.sheets) {
        if (!s->source)
            continue;
        if (s->rows.LastRow() >= s->sourceRow) {
            CellRows rows(*s, d.pool);
            s->source->WriteRows(rows);
            s->source.reset();
        } else {
            anySource = true;
        }
    }
    // Shared strings: the ones read keep their numbers, new texts are appended.
    bool anyText = false;
    // A source with rows counts as text, since SourceRows numbers every one of its texts as a
    // shared string item.
    for (auto& s : d.sheets) {
        s->rows.ForEach([&](int, const TSheetRows::Cells& cells) {
            for (const Cell& cell : cells)
                anyText = anyText || cell.kind == 's';
        });
        anyText = anyText || (s->source && s->source->RowCount() > 0);
    }
    // Tracking keeps hashes for every item, needed when a source streams or when earlier saves
    // gave items to a source's texts.
    Impl::Strings sst(d.pool, d.textSource.get(), d.sstAdded);
    sst.tracking = anySource || !d.sstAdded.empty();
    if (anyText)
        d.ensureSharedStrings();
    pugi::xml_node sstRoot;
    if (!d.sstPath.empty()) {
        sstRoot = d.sst.child("sst");
        // The items read are numbered in document order. A repeated text keeps its first number
        // but still counts as an item, so later items keep their numbers.
        for (auto si : sstRoot.children("si")) {
            int& number = sst.numberOf(d.pool.Intern(itemText(si)));
            if (number < 0)
                number = sst.count;
            ++sst.count;
        }
        sst.firstGiven = sst.count;
        // Items added by earlier saves get numbers again in the same order, right after the items
        // read.
        for (std::uint32_t text : d.sstAdded)
            sst.giveAgain(text);
    }
    // Every text of the cells is in the pool now: the table that finds a text's number
    // is not needed while the parts are written, and is made again by the next change.
    // A source's texts are looked up in it.
    if (!anySource)
        d.pool.DropTable();
    // Sized once: grown as the cells come, each would briefly hold twice its size.
    sst.numbers.reserve(d.pool.Size());
    sst.numbers.resize(d.pool.Size(), -1);
    sst.added.reserve(d.pool.Size());

    // The archive is written straight into a temporary file renamed into place (mode
    // kept, folder synced, a crashed save's leftover removed next time); every part is
    // deflated on a second thread while the next piece of text is made.
    paths::removeStaleTemporaries(path);
    std::string temporary;
    const int fd = createTemporaryFor(path, temporary);
    if (fd < 0) {
        error_ = systemErrorText(errno);
        return false;
    }
    std::unordered_set<std::string_view> made;
    TZipPacker zip(kCompressionLevel);
    zip.Start(fd);
    // Writes one whole part and records its name so that the copy loop below skips it.
    auto part = [&](const std::string& name, std::string_view text) {
        zip.BeginPart(name);
        zip.Append(text);
        zip.EndPart();
        made.insert(name);
    };
    for (size_t i = 0; i < d.sheets.size(); ++i) {
        auto& s = *d.sheets[i];
        // The active sheet is the one selected when the file opens.
        auto views = s.doc.child("worksheet").child("sheetViews");
        // tabSelected is cleared on every view and set again only on the active sheet's views.
        for (auto v : views.children("sheetView")) {
            v.remove_attribute("tabSelected");
            if (static_cast<int>(i) + 1 == active_)
                v.append_attribute("tabSelected") = 1;
        }
        zip.BeginPart(s.path);
        d.writeSheet(s, sst, zip);
        zip.EndPart();
        made.insert(s.path);
    }
    // count is the number of cell references and uniqueCount the number of items.
    if (sstRoot) {
        sstRoot.remove_attribute("count");
        sstRoot.remove_attribute("uniqueCount");
        sstRoot.append_attribute("count") = sst.refs;
        sstRoot.append_attribute("uniqueCount") = sst.count;
        // With nothing added, now or before, the document is printed whole.
        if (sst.added.empty() && d.sstAdded.empty()) {
            part(d.sstPath, docXml(d.sst));
        } else {
            // The new items follow the ones read, streamed in place of a marker.
            const char* marker = "zelanNewItems";
            // The marker is appended after the last item, printed, and removed again, so the
            // document itself keeps only the items read.
            auto m = sstRoot.append_child(marker);
            std::string before, after;
            const bool split = splitAround(d.sst, marker, before, after);
            sstRoot.remove_child(m);
            zip.BeginPart(d.sstPath);
            if (split) {
                zip.Append(before);
                std::string scratch;
                // The earlier items come first, then this save's, which is the order they were
                // numbered in.
                for (const auto* texts : {&d.sstAdded, &sst.added})
                    for (std::uint32_t text : *texts) {
                        appendItem(zip.Text(), sst.textOf(text, scratch));
                        zip.Flow();
                    }
                zip.Append(after);
            }
            zip.EndPart();
            made.insert(d.sstPath);
        }
    }
    if (!d.stylesPath.empty())
        part(d.stylesPath, docXml(d.styles));
    {
        auto wbView = d.workbook.child("workbook").child("bookViews").child("workbookView");
        if (wbView) {
            wbView.remove_attribute("activeTab");
            // activeTab is 0-based while active_ is 1-based.
            wbView.append_attribute("activeTab") = active_ - 1;
        }
        part(d.workbookPath, docXml(d.workbook));
    }
    // Every part not written above is copied as read, in archive order.
    for (const std::string& name : d.order)
        if (!made.count(name))
            part(name, d.parts[name]);
    // The first failure's reason is the one told.
    int failure = 0;
    bool ok = zip.Finish(d.order);
    if (!ok)
        failure = zip.ErrorNumber() != 0 ? zip.ErrorNumber() : EIO;
    // Each later step records its failure only while ok is still set, so the first reason is the
    // one kept.
    if (::fsync(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && !paths::replaceWithTemporary(temporary, path)) {
        ok = false;
        failure = errno;
    }
    // On any failure the temporary is removed and the target is left untouched.
    if (!ok) {
        ::unlink(temporary.c_str());
        error_ = systemErrorText(failure);
        return false;
    }
    // The written parts are made again from the documents and cells at the next save.
    if (d.sstAdded.empty())
        d.sstAdded = std::move(sst.added);
    else
        d.sstAdded.insert(d.sstAdded.end(), sst.added.begin(), sst.added.end());
    error_.clear();
    return true;
}

std::string TWorkbook::ColumnName(int col) {
    // Letters in bijective base 26: 1 gives A, 26 gives Z and 27 gives AA. For 28, (28-1)%26 = 1
    // gives B, then 27/26 = 1 gives A, so AB; 0 or less gives "".
    std::string s;
    while (col > 0) {
        int m = (col - 1) % 26;
        s.insert(s.begin(), static_cast<char>('A' + m));
        col = (col - 1) / 26;
    }
    return s;
}

bool TWorkbook::ParseRef(const std::string& ref, int& row, int& col) {
    // Optional '$' before the letters and the digits, with letters in either case: "$b$12" gives
    // column 2, row 12. Anything past XFD or row 1048576, a missing part, trailing characters or
    // row 0 fails and leaves row and col untouched.
    size_t i = 0;
    int c = 0, r = 0;
    while (i < ref.size() && ref[i] == '$')
        ++i;
    size_t letters = i;
    while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
        c = c * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
        if (c > 16384)
            return false;
        ++i;
    }
    if (i == letters)
        return false;
    if (i < ref.size() && ref[i] == '$')
        ++i;
    size_t digits = i;
    while (i < ref.size() && std::isdigit(static_cast<unsigned char>(ref[i]))) {
        r = r * 10 + (ref[i] - '0');
        if (r > 1048576)
            return false;
        ++i;
    }
    if (i == digits || i != ref.size() || r == 0)
        return false;
    row = r;
    col = c;
    return true;
}

void SetThinBorders(TCellFormat& f) {
    // All four sides become thin lines in the same rgb color.
    const TBorderSide thin{"thin", "FF000000"};
    f.left = f.right = f.top = f.bottom = thin;
}

} // namespace zelan
