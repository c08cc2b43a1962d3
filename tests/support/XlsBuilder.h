#pragma once
// Legacy workbooks (.xls) built record by record for tests: a BIFF8 (Excel 97-2003) or
// BIFF5 (Excel 5.0/95) record stream with one sheet, in a compound document of 512-byte
// sectors. Small enough to show one fault each (a chart inside the sheet, a shared
// formula before a formula's STRING, a string table shorter than it says).
#include "WaveBytes.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace zelan::testing {

// A double's eight bytes, as BIFF stores a number.
inline std::string le64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return le32(static_cast<std::uint32_t>(bits)) + le32(static_cast<std::uint32_t>(bits >> 32));
}

// One record: its type, length and data.
inline std::string Record(unsigned type, const std::string& data) {
    return le16(type) + le16(static_cast<unsigned>(data.size())) + data;
}

class XlsBuilder {
public:
    // `version` 8: Excel 97-2003 (texts in UTF-16 or Latin-1); 5: Excel 5.0/95 (texts
    // as bytes of the workbook's code page).
    explicit XlsBuilder(int version = 8) : version_(version) {}

    // A BIFF8 string with a 16-bit count (cells, STRING, FORMAT), or the bytes of a
    // BIFF5 string with a 16-bit length. Text of ASCII and Cyrillic: non-ASCII UTF-8
    // is stored as UTF-16 in BIFF8; BIFF5 takes `text` as code page bytes.
    std::string Text(const std::string& text) const {
        if (version_ == 5)
            return le16(static_cast<unsigned>(text.size())) + text;
        const std::u16string units = utf16(text);
        std::string out = le16(static_cast<unsigned>(units.size())) + '\x01';
        for (char16_t u : units)
            out += le16(u);
        return out;
    }

    XlsBuilder& Global(unsigned type, const std::string& data) {
        globals_ += Record(type, data);
        return *this;
    }
    XlsBuilder& Sheet(unsigned type, const std::string& data) {
        sheet_ += Record(type, data);
        return *this;
    }
    XlsBuilder& SheetBytes(const std::string& records) {
        sheet_ += records;
        return *this;
    }

    XlsBuilder& CodePage(unsigned page) { return Global(0x0042, le16(page)); }
    XlsBuilder& FilePass() { return Global(0x002F, le16(1) + std::string(52, '\0')); }
    // A number format of the workbook's own and a cell format (XF) that uses it;
    // cell formats are numbered from 0 in the order they are added.
    XlsBuilder& Format(unsigned id, const std::string& code) {
        return Global(0x041E,
                      le16(id) + (version_ == 5
                                      ? std::string(1, static_cast<char>(code.size())) + code
                                      : Text(code)));
    }
    XlsBuilder& Xf(unsigned formatId) {
        return Global(0x00E0, le16(0) + le16(formatId) + std::string(16, '\0'));
    }
    // The shared string table; `stated` strings are claimed (all when negative).
    XlsBuilder& Sst(const std::vector<std::string>& strings, long stated = -1) {
        std::string data = le32(static_cast<std::uint32_t>(strings.size())) +
                           le32(static_cast<std::uint32_t>(stated < 0 ? strings.size() : stated));
        for (const auto& s : strings)
            data += Text(s);
        return Global(0x00FC, data);
    }

    std::string Cell(unsigned row, unsigned col, unsigned xf = 0) const {
        return le16(row) + le16(col) + le16(xf);
    }
    XlsBuilder& Label(unsigned row, unsigned col, const std::string& text) {
        return Sheet(0x0204, Cell(row, col) + Text(text));
    }
    XlsBuilder& LabelSst(unsigned row, unsigned col, std::uint32_t index) {
        return Sheet(0x00FD, Cell(row, col) + le32(index));
    }
    XlsBuilder& Number(unsigned row, unsigned col, double v, unsigned xf = 0) {
        return Sheet(0x0203, Cell(row, col, xf) + le64(v));
    }
    // A formula whose last value was a text: the text follows in a STRING record.
    XlsBuilder& TextFormula(unsigned row, unsigned col) {
        return Sheet(0x0006, Cell(row, col) + std::string("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8) +
                                 le16(0) + le32(0) + le16(0));
    }
    XlsBuilder& String(const std::string& text) { return Sheet(0x0207, Text(text)); }
    XlsBuilder& SharedFormula(unsigned firstRow, unsigned lastRow, unsigned col) {
        return Sheet(0x04BC, le16(firstRow) + le16(lastRow) +
                                 std::string(1, static_cast<char>(col)) +
                                 std::string(1, static_cast<char>(col)) + le16(0) + le16(0));
    }
    // A chart's own substream inside the sheet, its cached series as cells from A1 on.
    XlsBuilder& Chart(const std::vector<double>& series) {
        sheet_ += Record(0x0809, le16(version_ == 5 ? 0x0500 : 0x0600) + le16(0x0020) +
                                     std::string(version_ == 5 ? 4 : 12, '\0'));
        for (std::size_t i = 0; i < series.size(); ++i)
            Number(0, static_cast<unsigned>(i), series[i]);
        Label(1, 0, "Series");
        sheet_ += Record(0x000A, "");
        return *this;
    }

    // Another sheet beside the one of the cells: `type` as BOUNDSHEET states it (0 a
    // worksheet, 2 a chart), `hidden` for a hidden one, its records between its BOF and
    // EOF; placed before the cells' sheet or after it.
    XlsBuilder& OtherSheet(unsigned type, bool hidden, const std::string& records, bool before) {
        others_.push_back({type, hidden, records, before});
        return *this;
    }
    // A chart sheet whose cached series are numbers from A1 on, as a chart keeps them.
    XlsBuilder& ChartSheet(const std::vector<double>& series, bool before = true) {
        std::string records;
        for (std::size_t i = 0; i < series.size(); ++i)
            records += Record(0x0203, Cell(0, static_cast<unsigned>(i)) + le64(series[i]));
        return OtherSheet(2, false, records, before);
    }
    // The WINDOW1 record naming the sheet selected when the file was saved (0-based).
    XlsBuilder& ActiveSheet(unsigned tab) {
        return Global(0x003D, std::string(10, '\0') + le16(tab) + std::string(6, '\0'));
    }

    // The workbook stream: globals, the sheets' BOUNDSHEETs, then the sheets.
    std::string Stream() const {
        const unsigned v = version_ == 5 ? 0x0500 : 0x0600;
        const std::string bofTail = std::string(version_ == 5 ? 4 : 12, '\0');
        const std::string globalBof = Record(0x0809, le16(v) + le16(0x0005) + bofTail);
        const std::string eof = Record(0x000A, "");
        struct Entry {
            unsigned type;
            bool hidden;
            std::string body;
        };
        std::vector<Entry> sheets;
        for (const auto& o : others_)
            if (o.before)
                sheets.push_back({o.type, o.hidden, o.records});
        sheets.push_back({0, false, sheet_});
        for (const auto& o : others_)
            if (!o.before)
                sheets.push_back({o.type, o.hidden, o.records});
        const std::string name =
            version_ == 5 ? std::string("\x06Sheet1", 7) : std::string("\x06\x00Sheet1", 8);
        const std::size_t boundSheetSize = 4 + 4 + 2 + name.size();
        std::uint32_t sheetAt = static_cast<std::uint32_t>(
            globalBof.size() + globals_.size() + boundSheetSize * sheets.size() + eof.size());
        std::string bound, bodies;
        for (const Entry& e : sheets) {
            bound += Record(0x0085, le32(sheetAt) + std::string(1, e.hidden ? '\x01' : '\0') +
                                        std::string(1, static_cast<char>(e.type)) + name);
            const std::string body =
                Record(0x0809, le16(v) + le16(e.type == 2 ? 0x0020 : 0x0010) + bofTail) + e.body +
                eof;
            bodies += body;
            sheetAt += static_cast<std::uint32_t>(body.size());
        }
        return globalBof + globals_ + bound + eof + bodies;
    }

    // The workbook in a compound document, its stream named as Excel names it.
    std::string File() const {
        return CompoundDocument({{version_ == 5 ? "Book" : "Workbook", Stream()}});
    }

    // Streams in a compound document: one FAT sector, one directory sector (three
    // streams at most), the streams padded to 4096 bytes so that none is a small one.
    static std::string CompoundDocument(std::vector<std::pair<std::string, std::string>> streams) {
        constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF;
        std::vector<std::uint32_t> fat{0xFFFFFFFD, kEnd};
        std::string body, directory;
        directory += entry("Root Entry", 5, kEnd, 0, streams.empty() ? kFree : 1, kFree);
        for (std::size_t i = 0; i < streams.size(); ++i) {
            std::string& bytes = streams[i].second;
            const std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
            bytes.resize(std::max<std::size_t>((bytes.size() + 511) / 512 * 512, 4096), '\0');
            const std::uint32_t first = static_cast<std::uint32_t>(fat.size());
            for (std::size_t s = 0; s < bytes.size() / 512; ++s)
                fat.push_back(s + 1 < bytes.size() / 512 ? first + static_cast<std::uint32_t>(s) + 1
                                                         : kEnd);
            directory +=
                entry(streams[i].first, 2, first, std::max<std::uint32_t>(size, 4096), kFree,
                      i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : kFree);
            body += bytes;
        }
        directory.resize(512, '\0');
        std::string fatSector;
        for (std::uint32_t v : fat)
            fatSector += le32(v);
        fatSector.resize(512, '\xFF');
        std::string header("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        header += std::string(16, '\0') + le16(0x3E) + le16(3) + le16(0xFFFE) + le16(9) + le16(6) +
                  std::string(6, '\0') + le32(0) + le32(1) + le32(1) + le32(0) + le32(4096) +
                  le32(kEnd) + le32(0) + le32(kEnd) + le32(0) + le32(0);
        while (header.size() < 512)
            header += le32(kFree);
        return header + fatSector + directory + body;
    }

private:
    static std::string entry(const std::string& name, char type, std::uint32_t start,
                             std::uint32_t size, std::uint32_t child, std::uint32_t right) {
        std::string e;
        for (char c : name)
            e += le16(static_cast<unsigned char>(c));
        e += le16(0);
        e.resize(64, '\0');
        e += le16(static_cast<unsigned>((name.size() + 1) * 2));
        e += type;
        e += '\x01'; // black
        e += le32(0xFFFFFFFF) + le32(right) + le32(child);
        e += std::string(16 + 4 + 16, '\0');
        e += le32(start) + le32(size) + le32(0);
        return e;
    }

    static std::u16string utf16(const std::string& s) {
        std::u16string out;
        for (std::size_t i = 0; i < s.size();) {
            const unsigned char b = static_cast<unsigned char>(s[i]);
            if (b < 0x80) {
                out += b;
                ++i;
            } else if (b < 0xE0 && i + 1 < s.size()) {
                out += static_cast<char16_t>((b & 0x1F) << 6 | (s[i + 1] & 0x3F));
                i += 2;
            } else if (i + 2 < s.size()) {
                out += static_cast<char16_t>((b & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 |
                                             (s[i + 2] & 0x3F));
                i += 3;
            } else {
                ++i;
            }
        }
        return out;
    }

    struct Other {
        unsigned type;
        bool hidden;
        std::string records;
        bool before;
    };
    int version_;
    std::string globals_, sheet_;
    std::vector<Other> others_;
};

} // namespace zelan::testing
