#include "XlsReader.h"

#include "CellText.h"
#include "Cp1251.h"
#include "report/Workbook.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace zelan {

namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kLastSector = 0xFFFFFFFA; // ids from here on are markers

bool fail(std::string* why, const std::string& text) {
    if (why)
        *why = text;
    return false;
}

std::string damaged(std::string_view what) {
    return "Книга Excel повреждена: " + std::string(what);
}

std::uint16_t u16(const char* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                      static_cast<unsigned char>(p[1]) << 8);
}

std::uint32_t u32(const char* p) {
    return static_cast<std::uint32_t>(u16(p)) | static_cast<std::uint32_t>(u16(p + 2)) << 16;
}

double f64(const char* p) {
    std::uint64_t bits = static_cast<std::uint64_t>(u32(p)) | static_cast<std::uint64_t>(u32(p + 4))
                                                                  << 32;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
class Utf16Text {
public:
    void add(std::uint16_t unit) {
        if (high_ && unit >= 0xDC00 && unit <= 0xDFFF) {
            cp1251::appendUtf8(out_, 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
            high_ = 0;
            return;
        }
        flushHigh();
        if (unit >= 0xD800 && unit <= 0xDBFF)
            high_ = unit;
        else
            cp1251::appendUtf8(out_, unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
    std::string take() {
        flushHigh();
        return std::move(out_);
    }

private:
    void flushHigh() {
        if (high_)
            cp1251::appendUtf8(out_, 0xFFFD);
        high_ = 0;
    }
    std::string out_;
    char32_t high_ = 0;
};

// The compound document around the workbook: sectors, their allocation table and
// the directory; every sector id is checked before it is used.
class CompoundFile {
public:
    explicit CompoundFile(std::string_view file) : file_(file) {}

    bool open(std::string* why) {
        static const char kMagic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
        if (file_.size() < 512 || file_.compare(0, 8, std::string_view(kMagic, 8)) != 0)
            return fail(why, "Файл не является книгой Excel");
        const char* h = file_.data();
        const unsigned shift = u16(h + 30);
        if ((shift != 9 && shift != 12) || u16(h + 32) != 6)
            return fail(why, damaged("неверный размер сектора"));
        sectorSize_ = 1u << shift;
        miniCutoff_ = u32(h + 56);
        if (!readFat(why))
            return false;
        if (!readChain(u32(h + 48), fat_, directory_))
            return fail(why, damaged("оглавление"));
        return true;
    }

    // The stream of the first directory entry named `name` (ASCII, any case).
    bool stream(std::string_view name, std::string& out, std::string* why) {
        const char* d = entry(name);
        return d && entryStream(d, out, why);
    }
    bool has(std::string_view name) const { return entry(name) != nullptr; }

private:
    const char* entry(std::string_view name) const {
        for (std::size_t e = 0; e + 128 <= directory_.size(); e += 128) {
            const char* d = directory_.data() + e;
            const unsigned len = u16(d + 64);
            if (d[66] != 2 || len != (name.size() + 1) * 2)
                continue;
            bool same = true;
            for (std::size_t i = 0; same && i < name.size(); ++i) {
                const std::uint16_t c = u16(d + 2 * i);
                same = c < 128 && std::tolower(c) == std::tolower(name[i]);
            }
            if (same)
                return d;
        }
        return nullptr;
    }

    // Sector `id`, cut short at the end of the file.
    bool sector(std::uint32_t id, std::string_view& out) const {
        const std::uint64_t at = (static_cast<std::uint64_t>(id) + 1) * sectorSize_;
        if (at >= file_.size())
            return false;
        out = file_.substr(static_cast<std::size_t>(at), sectorSize_);
        return true;
    }

    std::uint32_t sectorCount() const {
        return static_cast<std::uint32_t>(file_.size() / sectorSize_);
    }

    bool readFat(std::string* why) {
        const char* h = file_.data();
        std::vector<std::uint32_t> fatSectors;
        for (int i = 0; i < 109; ++i) {
            const std::uint32_t id = u32(h + 76 + 4 * i);
            if (id >= kLastSector)
                break;
            fatSectors.push_back(id);
        }
        // Further FAT sector ids in the chain of DIFAT sectors.
        std::uint32_t difat = u32(h + 68);
        for (std::uint32_t steps = 0; difat < kLastSector; ++steps) {
            std::string_view s;
            if (steps > sectorCount() || !sector(difat, s) || s.size() < sectorSize_)
                return fail(why, damaged("таблица размещения"));
            for (std::size_t i = 0; i + 4 < sectorSize_; i += 4) {
                const std::uint32_t id = u32(s.data() + i);
                if (id < kLastSector)
                    fatSectors.push_back(id);
            }
            difat = u32(s.data() + sectorSize_ - 4);
        }
        if (fatSectors.empty() || fatSectors.size() > sectorCount())
            return fail(why, damaged("таблица размещения"));
        fat_.reserve(fatSectors.size() * (sectorSize_ / 4));
        for (std::uint32_t id : fatSectors) {
            std::string_view s;
            if (!sector(id, s))
                return fail(why, damaged("таблица размещения"));
            for (std::size_t i = 0; i + 4 <= s.size(); i += 4)
                fat_.push_back(u32(s.data() + i));
        }
        return true;
    }

    // The sectors of a chain, in order; false for a chain that leaves the table,
    // the file, or runs in a circle.
    bool readChain(std::uint32_t id, const std::vector<std::uint32_t>& table, std::string& out,
                   std::size_t limit = SIZE_MAX) const {
        out.clear();
        for (std::size_t steps = 0; id != kEndOfChain; ++steps) {
            std::string_view s;
            if (id >= table.size() || steps > table.size() || !sector(id, s))
                return false;
            out.append(s);
            if (out.size() >= limit)
                return true;
            id = table[id];
        }
        return true;
    }

    bool entryStream(const char* entry, std::string& out, std::string* why) {
        const std::uint32_t start = u32(entry + 116);
        const std::uint32_t size = u32(entry + 120);
        if (size >= miniCutoff_) {
            if (!readChain(start, fat_, out, size) || out.size() < size)
                return fail(why, damaged("поток книги"));
            out.resize(size);
            return true;
        }
        // A small stream lives in 64-byte pieces inside the root entry's stream.
        if (directory_.size() < 128)
            return fail(why, damaged("оглавление"));
        std::string mini, miniFatBytes;
        const char* root = directory_.data();
        if (!readChain(u32(root + 116), fat_, mini, u32(root + 120)) ||
            !readChain(u32(file_.data() + 60), fat_, miniFatBytes))
            return fail(why, damaged("малые сектора"));
        std::vector<std::uint32_t> miniFat(miniFatBytes.size() / 4);
        for (std::size_t i = 0; i < miniFat.size(); ++i)
            miniFat[i] = u32(miniFatBytes.data() + 4 * i);
        out.clear();
        std::uint32_t id = start;
        for (std::size_t steps = 0; out.size() < size; ++steps) {
            const std::uint64_t at = static_cast<std::uint64_t>(id) * 64;
            if (id >= miniFat.size() || steps > miniFat.size() || at + 64 > mini.size())
                return fail(why, damaged("малые сектора"));
            out.append(mini, static_cast<std::size_t>(at), 64);
            id = miniFat[id];
        }
        out.resize(size);
        return true;
    }

    std::string_view file_;
    unsigned sectorSize_ = 512;
    std::uint32_t miniCutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::string directory_;
};

struct Record {
    std::uint16_t type = 0;
    std::string_view data;
};

// The records of the workbook stream from an offset on.
class Records {
public:
    Records(std::string_view stream, std::size_t at) : s_(stream), at_(at) {}
    // False at the end of the stream or at a record that does not fit in it.
    bool next(Record& r) {
        if (at_ + 4 > s_.size())
            return false;
        const std::size_t len = u16(s_.data() + at_ + 2);
        if (at_ + 4 + len > s_.size())
            return false;
        r.type = u16(s_.data() + at_);
        r.data = s_.substr(at_ + 4, len);
        at_ += 4 + len;
        return true;
    }
    // The record after the current one, without moving on.
    bool peek(Record& r) const {
        Records copy = *this;
        return copy.next(r);
    }

private:
    std::string_view s_;
    std::size_t at_;
};

// Reads over a record and its continuations: a string's characters may go on in the
// next piece, which then starts with a new flags byte.
class Pieces {
public:
    explicit Pieces(std::vector<std::string_view> pieces) : p_(std::move(pieces)) {}
    bool byte(std::uint8_t& v) {
        if (!ensure(1))
            return false;
        v = static_cast<unsigned char>(p_[i_][at_++]);
        return true;
    }
    bool word(std::uint16_t& v) {
        if (!ensure(2))
            return false;
        v = u16(p_[i_].data() + at_);
        at_ += 2;
        return true;
    }
    bool dword(std::uint32_t& v) {
        if (!ensure(4))
            return false;
        v = u32(p_[i_].data() + at_);
        at_ += 4;
        return true;
    }
    bool skip(std::size_t n) {
        while (n > 0) {
            if (at_ == p_[i_].size() && !nextPiece())
                return false;
            const std::size_t step = std::min(n, p_[i_].size() - at_);
            at_ += step;
            n -= step;
        }
        return true;
    }
    // An XLUnicodeRichExtendedString (the SST's form, also a LABEL's and a STRING's).
    bool string(std::string& out) {
        std::uint16_t count = 0;
        std::uint8_t flags = 0;
        if (!word(count) || !byte(flags))
            return false;
        std::uint16_t runs = 0;
        std::uint32_t ext = 0;
        if ((flags & 0x08) && !word(runs))
            return false;
        if ((flags & 0x04) && !dword(ext))
            return false;
        bool wide = flags & 0x01;
        Utf16Text text;
        for (unsigned n = 0; n < count; ++n) {
            if (at_ == p_[i_].size()) {
                std::uint8_t again = 0;
                if (!nextPiece() || !byte(again))
                    return false;
                wide = again & 0x01;
            }
            if (wide) {
                std::uint16_t unit = 0;
                if (!ensure(2))
                    return false;
                unit = u16(p_[i_].data() + at_);
                at_ += 2;
                text.add(unit);
            } else {
                text.add(static_cast<unsigned char>(p_[i_][at_++]));
            }
        }
        out = text.take();
        return skip(4u * runs) && skip(ext);
    }

private:
    // `n` bytes at hand in the current piece (moving to the next when this one is done).
    bool ensure(std::size_t n) {
        if (at_ == p_[i_].size() && !nextPiece())
            return false;
        return at_ + n <= p_[i_].size();
    }
    bool nextPiece() {
        if (i_ + 1 >= p_.size())
            return false;
        ++i_;
        at_ = 0;
        return true;
    }
    std::vector<std::string_view> p_;
    std::size_t i_ = 0, at_ = 0;
};

struct Cell {
    std::uint32_t row;
    std::uint16_t col;
    std::string text;
};

// "B3" for row 2, column 1 (0-based), as the operator finds the cell.
std::string cellName(std::uint32_t row, std::uint16_t col) {
    return TWorkbook::ColumnName(col + 1) + std::to_string(row + 1);
}

// Record types.
enum : std::uint16_t {
    kBof = 0x0809,
    kEof = 0x000A,
    kFilePass = 0x002F,
    kCodePage = 0x0042,
    kContinue = 0x003C,
    kBoundSheet = 0x0085,
    kWindow1 = 0x003D,
    kDate1904 = 0x0022,
    kFormat = 0x041E,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kDimensions = 0x0200,
    kLabelSst = 0x00FD,
    kLabel = 0x0204,
    kRString = 0x00D6,
    kNumber = 0x0203,
    kRk = 0x027E,
    kMulRk = 0x00BD,
    kBoolErr = 0x0205,
    kFormula = 0x0006,
    kString = 0x0207,
    kSharedFormula = 0x04BC,
    kArray = 0x0221,
    kTable = 0x0236,
};

std::string passwordProtected() {
    return "Книга Excel защищена паролем: снимите пароль в программе, которой она "
           "написана, и сохраните её снова";
}

// The refusal of a workbook older than Excel 5.0, by the version that wrote it.
std::string tooOld(const char* version) {
    return std::string("Книга ") + version +
           " не поддерживается: сохраните её как Excel 97-2003 (.xls) или .xlsx";
}

// BIFF2 to BIFF4 begin with a BOF record of their own type.
const char* oldVersionOfBof(std::uint16_t type) {
    switch (type) {
    case 0x0009:
        return "Excel 2.x";
    case 0x0209:
        return "Excel 3.0";
    case 0x0409:
        return "Excel 4.0";
    default:
        return nullptr;
    }
}

// Byte strings of Excel 5.0/95, in the code page the workbook names.
class CodePage {
public:
    ~CodePage() {
        if (conv_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(conv_);
    }
    void set(std::uint16_t page) { page_ = page; }
    // Code page 1200 in an Excel 5.0/95 workbook (as Gnumeric writes it): its strings
    // are UTF-16LE, not bytes of a one-byte page.
    bool utf16() const { return page_ == 1200; }
    std::string toUtf8(std::string_view bytes) {
        bool ascii = true;
        for (char c : bytes)
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii)
            return std::string(bytes);
        if (page_ == 1251)
            return cp1251::toUtf8(bytes);
        if (!opened_) {
            opened_ = true;
            conv_ = iconv_open("UTF-8", charsetOf(page_).c_str());
            if (conv_ == reinterpret_cast<iconv_t>(-1))
                conv_ = iconv_open("UTF-8", "CP1252");
        }
        if (conv_ == reinterpret_cast<iconv_t>(-1))
            return latin1(bytes);
        std::string out(bytes.size() * 4 + 4, '\0');
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        char* to = out.data();
        std::size_t outLeft = out.size();
        iconv(conv_, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            if (iconv(conv_, &in, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1))
                break;
            if (errno != EILSEQ && errno != EINVAL)
                break;
            // A byte the page lacks stands as the replacement character.
            if (outLeft < 3)
                break;
            std::memcpy(to, "\xEF\xBF\xBD", 3);
            to += 3;
            outLeft -= 3;
            ++in;
            --inLeft;
        }
        out.resize(static_cast<std::size_t>(to - out.data()));
        return out;
    }

private:
    static std::string charsetOf(std::uint16_t page) {
        switch (page) {
        case 367:
            return "ASCII";
        case 1200:
        case 32769:
            return "CP1252";
        case 10000:
        case 32768:
            return "MACINTOSH";
        case 932:
            return "CP932";
        case 936:
            return "GBK";
        case 949:
            return "CP949";
        case 950:
            return "BIG5";
        default:
            return "CP" + std::to_string(page);
        }
    }
    static std::string latin1(std::string_view bytes) {
        std::string out;
        for (char c : bytes)
            cp1251::appendUtf8(out, static_cast<unsigned char>(c));
        return out;
    }
    std::uint16_t page_ = 1252;
    bool opened_ = false;
    iconv_t conv_ = reinterpret_cast<iconv_t>(-1);
};

class Workbook {
public:
    Workbook(std::string_view stream, bool namedWorkbook) : s_(stream), named8_(namedWorkbook) {}

    bool readGlobals(std::string* why) {
        Records r(s_, 0);
        Record rec;
        if (!r.next(rec))
            return fail(why, "Файл не является книгой Excel");
        if (const char* old = oldVersionOfBof(rec.type))
            return fail(why, tooOld(old));
        if (rec.type != kBof || rec.data.size() < 4)
            return fail(why, "Файл не является книгой Excel");
        // The version is the BOF record's, whatever the stream is named.
        switch (u16(rec.data.data())) {
        case 0x0600:
            biff8_ = true;
            break;
        case 0x0500:
            biff8_ = false;
            break;
        case 0x0400:
            return fail(why, tooOld("Excel 4.0"));
        case 0x0300:
            return fail(why, tooOld("Excel 3.0"));
        case 0x0200:
        case 0x0007:
            return fail(why, tooOld("Excel 2.x"));
        default:
            biff8_ = named8_;
            break;
        }
        while (r.next(rec) && rec.type != kEof) {
            const char* d = rec.data.data();
            const std::size_t n = rec.data.size();
            switch (rec.type) {
            case kFilePass:
                return fail(why, passwordProtected());
            case kCodePage:
                if (n >= 2)
                    codePage_.set(u16(d));
                break;
            case kBoundSheet: // a sheet: where its records start, its state and kind
                if (n >= 4)
                    sheets_.push_back({u32(d), n < 5 || d[4] == 0, n < 6 || d[5] == 0});
                break;
            case kWindow1: // the window: the active sheet
                if (n >= 12)
                    activeSheet_ = u16(d + 10);
                break;
            case kDate1904:
                if (n >= 2)
                    date1904_ = u16(d) == 1;
                break;
            case kFormat: { // a number format of the workbook's own
                std::string code;
                if (n >= 2 && (biff8_ ? Pieces({rec.data.substr(2)}).string(code)
                                      : byteString(rec.data.substr(2), 1, code)))
                    formats_[u16(d)] = std::move(code);
                break;
            }
            case kXf: // a cell format: its number format
                if (n >= 4)
                    xfFormats_.push_back(u16(d + 2));
                break;
            case kSst:
                if (biff8_)
                    readSharedStrings(rec, r);
                break;
            default:
                break;
            }
        }
        if (sheets_.empty())
            return fail(why, damaged("нет листов"));
        return true;
    }

    // The cells of the active sheet, ordered by row and column; `lastRow` as stated.
    bool readSheet(std::vector<Cell>& cells, std::uint32_t& lastRow, std::string* why) {
        const std::size_t sheet = sheetToRead();
        if (sheet >= sheets_.size())
            return fail(why, "В книге Excel нет листов с ячейками: в ней только диаграммы");
        Records r(s_, sheets_[sheet].offset);
        Record rec;
        if (!r.next(rec) || rec.type != kBof)
            return fail(why, damaged("лист не найден"));
        // A chart or other object on the sheet keeps its own BOF ... EOF inside the
        // sheet's records; its cached values are no cells of the sheet.
        int nested = 0;
        while (r.next(rec)) {
            if (rec.type == kBof) {
                ++nested;
                continue;
            }
            if (rec.type == kEof) {
                if (nested == 0)
                    break;
                --nested;
                continue;
            }
            if (nested > 0)
                continue;
            if (rec.type == kDimensions && biff8_ && rec.data.size() >= 8)
                lastRow = u32(rec.data.data() + 4);
            else if (rec.type == kDimensions && !biff8_ && rec.data.size() >= 4)
                lastRow = u16(rec.data.data() + 2);
            else if (!readCell(rec, r, cells, why))
                return false;
        }
        std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        });
        return true;
    }

private:
    struct SheetEntry {
        std::uint32_t offset;
        bool visible;
        bool worksheet; // not a chart, macro or module sheet
    };

    // The active sheet when it is a worksheet; with a chart sheet active, the first
    // visible worksheet (the first hidden one when all are hidden); the count of
    // sheets when there is no worksheet at all.
    std::size_t sheetToRead() const {
        if (activeSheet_ < sheets_.size() && sheets_[activeSheet_].worksheet)
            return activeSheet_;
        std::size_t hidden = sheets_.size();
        for (std::size_t i = 0; i < sheets_.size(); ++i) {
            if (sheets_[i].worksheet && sheets_[i].visible)
                return i;
            if (sheets_[i].worksheet && hidden == sheets_.size())
                hidden = i;
        }
        return hidden;
    }

    // `first` and the data of the CONTINUE records after it, read on as one.
    static Pieces continued(std::string_view first, Records& r) {
        std::vector<std::string_view> pieces{first};
        Record more;
        while (r.peek(more) && more.type == kContinue) {
            r.next(more);
            pieces.push_back(more.data);
        }
        return Pieces(std::move(pieces));
    }

    // The SST's strings as far as its records hold them: a table that states more
    // strings than follow keeps those that do (a cell past them is refused).
    void readSharedStrings(const Record& sst, Records& r) {
        Pieces p = continued(sst.data.substr(std::min<std::size_t>(8, sst.data.size())), r);
        const std::uint32_t count = sst.data.size() >= 8 ? u32(sst.data.data() + 4) : 0;
        std::string text;
        // The stated count is checked by the bytes there are, never trusted for memory.
        for (std::uint32_t i = 0; i < count && p.string(text); ++i)
            strings_.push_back(std::move(text));
    }

    // An Excel 5.0/95 string: its length in `lengthBytes` bytes, then its bytes.
    bool byteString(std::string_view data, int lengthBytes, std::string& out) {
        if (data.size() < static_cast<std::size_t>(lengthBytes))
            return false;
        const std::size_t len =
            lengthBytes == 1 ? static_cast<unsigned char>(data[0]) : u16(data.data());
        if (codePage_.utf16()) {
            // The length counts characters of two bytes where the record holds them,
            // else bytes.
            const std::size_t bytes = data.size() >= lengthBytes + 2 * len ? 2 * len : len;
            if (data.size() < lengthBytes + bytes)
                return false;
            Utf16Text text;
            for (std::size_t i = lengthBytes; i + 1 < lengthBytes + bytes; i += 2)
                text.add(u16(data.data() + i));
            out = text.take();
            return true;
        }
        if (data.size() < lengthBytes + len)
            return false;
        out = codePage_.toUtf8(data.substr(static_cast<std::size_t>(lengthBytes), len));
        return true;
    }

    // A cell's own text (LABEL, RSTRING), in the form of the workbook's version.
    bool ownString(std::string_view data, std::string& out) {
        return biff8_ ? Pieces({data}).string(out) : byteString(data, 2, out);
    }

    std::string formatOf(std::uint16_t xf) const {
        const int id = xf < xfFormats_.size() ? xfFormats_[xf] : 0;
        auto own = formats_.find(id);
        return own != formats_.end() ? own->second : BuiltInFormatCode(id);
    }

    std::string numberText(std::uint16_t xf, double value) const {
        return FormatCellNumber(value, formatOf(xf), date1904_);
    }

    static double rkValue(std::uint32_t rk) {
        double v;
        if (rk & 2) {
            v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
        } else {
            const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFC) << 32;
            std::memcpy(&v, &bits, sizeof v);
        }
        return rk & 1 ? v / 100 : v;
    }

    static std::string errorText(std::uint8_t code) {
        switch (code) {
        case 0x00:
            return "#NULL!";
        case 0x07:
            return "#DIV/0!";
        case 0x0F:
            return "#VALUE!";
        case 0x17:
            return "#REF!";
        case 0x1D:
            return "#NAME?";
        case 0x24:
            return "#NUM!";
        case 0x2A:
            return "#N/A";
        default:
            return "#ERR!";
        }
    }

    // False (with the reason) only for a cell that names a shared text the table lacks.
    bool readCell(const Record& rec, Records& r, std::vector<Cell>& cells, std::string* why) {
        const char* d = rec.data.data();
        const std::size_t n = rec.data.size();
        // A shared formula, array or table stands between a text formula and its STRING.
        if (rec.type == kSharedFormula || rec.type == kArray || rec.type == kTable ||
            rec.type == kContinue)
            return true;
        if (rec.type == kString) {
            if (pendingText_)
                readFormulaText(rec, r, cells);
            pendingText_ = false;
            return true;
        }
        pendingText_ = false;
        if (n < 6)
            return true;
        const std::uint32_t row = u16(d);
        const std::uint16_t col = u16(d + 2);
        const std::uint16_t xf = u16(d + 4);
        switch (rec.type) {
        case kLabelSst: // a shared text
            if (n >= 10) {
                const std::uint32_t i = u32(d + 6);
                if (i >= strings_.size())
                    return fail(why,
                                damaged("ячейка " + cellName(row, col) + " ссылается на строку " +
                                        std::to_string(i + 1) + ", а в таблице строк их " +
                                        std::to_string(strings_.size())));
                cells.push_back({row, col, FormatCellText(strings_[i], formatOf(xf))});
            }
            break;
        case kLabel: // a text of its own
        case kRString: {
            std::string text;
            if (ownString(rec.data.substr(6), text))
                cells.push_back({row, col, FormatCellText(text, formatOf(xf))});
            break;
        }
        case kNumber:
            if (n >= 14)
                cells.push_back({row, col, numberText(xf, f64(d + 6))});
            break;
        case kRk:
            if (n >= 10)
                cells.push_back({row, col, numberText(xf, rkValue(u32(d + 6)))});
            break;
        case kMulRk: // several numbers in a row
            for (std::size_t at = 4, c = col; at + 6 + 2 <= n; at += 6, ++c)
                cells.push_back({row, static_cast<std::uint16_t>(c),
                                 numberText(u16(d + at), rkValue(u32(d + at + 2)))});
            break;
        case kBoolErr:
            if (n >= 8)
                cells.push_back({row, col,
                                 d[7] ? errorText(static_cast<std::uint8_t>(d[6]))
                                      : std::string(d[6] ? "TRUE" : "FALSE")});
            break;
        case kFormula:
            if (n >= 14)
                readFormula(rec, cells, row, col, xf);
            break;
        default:
            break;
        }
        return true;
    }

    // A formula shows the value it had when the file was saved.
    void readFormula(const Record& rec, std::vector<Cell>& cells, std::uint32_t row,
                     std::uint16_t col, std::uint16_t xf) {
        const char* v = rec.data.data() + 6;
        if (static_cast<unsigned char>(v[6]) != 0xFF || static_cast<unsigned char>(v[7]) != 0xFF) {
            cells.push_back({row, col, numberText(xf, f64(v))});
            return;
        }
        switch (v[0]) {
        case 0: // the text follows in a STRING record
            pendingText_ = true;
            pendingRow_ = row;
            pendingCol_ = col;
            break;
        case 1:
            cells.push_back({row, col, v[2] ? "TRUE" : "FALSE"});
            break;
        case 2:
            cells.push_back({row, col, errorText(static_cast<std::uint8_t>(v[2]))});
            break;
        default:
            break;
        }
    }

    // The STRING of the formula before it, with any CONTINUE records it runs on into.
    void readFormulaText(const Record& rec, Records& r, std::vector<Cell>& cells) {
        std::string text;
        const bool ok =
            biff8_ ? continued(rec.data, r).string(text) : byteString(rec.data, 2, text);
        if (ok)
            cells.push_back({pendingRow_, pendingCol_, std::move(text)});
    }

    std::string_view s_;
    bool named8_;
    bool biff8_ = true;
    CodePage codePage_;
    std::vector<SheetEntry> sheets_;
    std::size_t activeSheet_ = 0;
    bool date1904_ = false;
    std::map<int, std::string> formats_;
    std::vector<std::uint16_t> xfFormats_;
    std::vector<std::string> strings_;
    bool pendingText_ = false;
    std::uint32_t pendingRow_ = 0;
    std::uint16_t pendingCol_ = 0;
};

} // namespace

bool ReadXlsWorkbook(std::string_view bytes, const TImportReader::RowHandler& onRow,
                     std::string* why) {
    // Excel 2.x to 4.0 wrote a bare record stream, no compound document.
    if (bytes.size() >= 2) {
        if (const char* old = oldVersionOfBof(u16(bytes.data())))
            return fail(why, tooOld(old));
    }
    CompoundFile cfb(bytes);
    if (!cfb.open(why))
        return false;
    std::string stream;
    std::string reason;
    // Excel 97 and later name the stream "Workbook", Excel 5.0/95 "Book"; some writers
    // use either for either, so the version is taken from the records.
    bool named8 = true;
    if (!cfb.stream("Workbook", stream, &reason)) {
        if (!reason.empty())
            return fail(why, reason);
        named8 = false;
        if (!cfb.stream("Book", stream, &reason)) {
            if (!reason.empty())
                return fail(why, reason);
            // An encrypted .xlsx is a compound document holding the package enciphered.
            if (cfb.has("EncryptedPackage") || cfb.has("EncryptionInfo"))
                return fail(why, passwordProtected());
            return fail(why, "Файл не является книгой Excel");
        }
    }
    Workbook book(stream, named8);
    std::vector<Cell> cells;
    std::uint32_t lastRow = 0;
    if (!book.readGlobals(why) || !book.readSheet(cells, lastRow, why))
        return false;
    const int total = static_cast<int>(std::min<std::uint32_t>(lastRow, 1u << 20));
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < cells.size();) {
        const std::uint32_t row = cells[i].row;
        std::size_t end = i;
        while (end < cells.size() && cells[end].row == row)
            ++end;
        // Only as many fields as the row has cells: nothing past its last column.
        fields.assign(static_cast<std::size_t>(cells[end - 1].col) + 1, std::string());
        for (; i < end; ++i)
            fields[cells[i].col] = std::move(cells[i].text);
        if (!onRow(fields, static_cast<int>(row) + 1, std::max(total, static_cast<int>(row) + 1)))
            break;
    }
    return true;
}

} // namespace zelan
