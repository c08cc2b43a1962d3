#include "ImportReader.h"

#include "CellText.h"
#include "Cp1251.h"
#include "Cp866.h"
#include "SystemError.h"
#include "XlsReader.h"
#include "report/WorkbookReader.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zelan {

namespace {

// A file is read in pieces of this size, into buffers never cleared first.
constexpr std::size_t kChunk = 64 * 1024;

bool fail(std::string* why, std::string text) {
    if (why)
        *why = std::move(text);
    return false;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openFile(const std::string& path, std::string* why) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f)
        fail(why, "Не удалось открыть файл: " + systemErrorText(errno));
    return f;
}

enum class Encoding { Utf8, Cp1251, Cp866 };

// What a first pass over a text file tells: whether it is text at all, its
// encoding and its line count (the progress bar's total).
struct TextScan {
    Encoding encoding = Encoding::Cp1251;
    bool bom = false;
    int lines = 0;
};

// UTF-8 checked as it streams by; a file that is valid UTF-8 and holds a letter
// beyond ASCII was written as UTF-8 (CP1251 and CP866 Cyrillic never are).
class Utf8Check {
public:
    void feed(const unsigned char* p, std::size_t n) {
        for (std::size_t i = 0; i < n && valid_; ++i) {
            const unsigned char b = p[i];
            if (need_ > 0) {
                valid_ = (b & 0xC0) == 0x80;
                --need_;
            } else if (b >= 0x80) {
                nonAscii_ = true;
                need_ = b >= 0xC2 && b <= 0xDF   ? 1
                        : b >= 0xE0 && b <= 0xEF ? 2
                        : b >= 0xF0 && b <= 0xF4 ? 3
                                                 : -1;
                valid_ = need_ > 0;
            }
        }
    }
    bool isUtf8() const { return valid_ && need_ == 0 && nonAscii_; }

private:
    int need_ = 0;
    bool valid_ = true, nonAscii_ = false;
};

bool scanText(std::FILE* f, TImportFormat format, TextScan& scan, std::string* why) {
    const auto buf = std::make_unique_for_overwrite<unsigned char[]>(kChunk);
    Utf8Check utf8;
    std::uint64_t total = 0, controls = 0;
    bool first = true, lastWasCr = false, open = false;
    for (std::size_t got; (got = std::fread(buf.get(), 1, kChunk, f)) > 0;) {
        const unsigned char* p = buf.get();
        if (first && got >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
            scan.bom = true;
        // "Unicode text" of a spreadsheet: told apart from binary noise by its mark.
        if (first && got >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)))
            return fail(why, "Файл записан в кодировке UTF-16: сохраните его как текст в UTF-8 "
                             "или как CSV");
        first = false;
        for (std::size_t i = 0; i < got; ++i) {
            const unsigned char b = p[i];
            if (b == '\n') {
                if (!lastWasCr)
                    ++scan.lines;
                open = false;
            } else if (b == '\r') {
                ++scan.lines;
                open = false;
            } else {
                open = true;
                if (b < 0x20 && b != '\t' && b != '\f' && b != '\v' && b != 0x1A)
                    ++controls;
                if (b == 0)
                    return fail(why, "Файл не является текстовым: в нём есть нулевые байты");
            }
            lastWasCr = b == '\r';
        }
        utf8.feed(p, got);
        total += got;
    }
    if (std::ferror(f))
        return fail(why, "Ошибка чтения файла: " + systemErrorText(errno));
    // Text holds a stray control character at most now and then.
    if (controls * 100 > total)
        return fail(why, "Файл не является текстовым: в нём много управляющих символов");
    scan.lines += open ? 1 : 0;
    scan.encoding = scan.bom || utf8.isUtf8()          ? Encoding::Utf8
                    : format == TImportFormat::DosText ? Encoding::Cp866
                                                       : Encoding::Cp1251;
    return true;
}

// The UTF-8 form of every byte of a one-byte code page.
class ByteTable {
public:
    explicit ByteTable(Encoding e) {
        for (int b = 0; b < 256; ++b) {
            const std::string one(1, static_cast<char>(b));
            const std::string u = e == Encoding::Cp866 ? cp866::toUtf8(one) : cp1251::toUtf8(one);
            len_[b] = static_cast<unsigned char>(std::min<std::size_t>(u.size(), 4));
            std::memcpy(bytes_[b].data(), u.data(), len_[b]);
        }
    }
    void append(std::string& out, std::string_view in) const {
        for (char c : in) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80)
                out += c;
            else
                out.append(bytes_[b].data(), len_[b]);
        }
    }

private:
    std::array<std::array<char, 4>, 256> bytes_{};
    std::array<unsigned char, 256> len_{};
};

// Whether a CSV record is still inside a quoted field after `text`: a field that
// starts with a double quote runs to the quote that closes it, line ends included.
class QuoteState {
public:
    explicit QuoteState(std::string_view separator) : sep_(separator) {}
    void reset() {
        inQuotes_ = false;
        atFieldStart_ = true;
    }
    bool inQuotes() const { return inQuotes_; }
    // The line (1-based) where the quoted field that is still open began.
    int openedAt() const { return openedAt_; }
    void feed(std::string_view s, int line) {
        for (std::size_t k = 0; k < s.size();) {
            if (inQuotes_) {
                if (s[k] == '"') {
                    if (k + 1 < s.size() && s[k + 1] == '"') {
                        k += 2;
                        continue;
                    }
                    inQuotes_ = false;
                }
                ++k;
            } else if (!sep_.empty() && s.compare(k, sep_.size(), sep_) == 0) {
                atFieldStart_ = true;
                k += sep_.size();
            } else {
                inQuotes_ = atFieldStart_ && s[k] == '"';
                if (inQuotes_)
                    openedAt_ = line;
                atFieldStart_ = false;
                ++k;
            }
        }
    }

private:
    std::string sep_;
    bool inQuotes_ = false, atFieldStart_ = true;
    int openedAt_ = 0;
};

std::string unclosedQuote(int line) {
    return "В строке " + std::to_string(line) +
           " открыта кавычка, которая не закрыта до конца файла: исправьте файл";
}

std::string tooLong(int line) {
    return "Строка " + std::to_string(line) + " файла длиннее " +
           std::to_string(kMaxImportLineBytes / 1024) + " КБ: файл не похож на список абонентов";
}

class TextReader : public TImportReader {
public:
    TextReader(TImportFormat format, TTextImportOptions options)
        : format_(format), options_(std::move(options)) {
        options_.quoted = format == TImportFormat::Csv;
    }

    bool Read(const std::string& path, const RowHandler& onRow, std::string* why) override {
        File f = openFile(path, why);
        if (!f)
            return false;
        TextScan scan;
        if (!scanText(f.get(), format_, scan, why))
            return false;
        std::rewind(f.get());
        if (scan.bom)
            std::fseek(f.get(), 3, SEEK_SET);
        return readLines(f.get(), scan, onRow, why);
    }

private:
    bool readLines(std::FILE* f, const TextScan& scan, const RowHandler& onRow, std::string* why) {
        const ByteTable table(scan.encoding == Encoding::Cp866 ? Encoding::Cp866
                                                               : Encoding::Cp1251);
        QuoteState quotes(options_.separator);
        const auto buf = std::make_unique_for_overwrite<char[]>(kChunk);
        std::string record; // UTF-8, the lines of one record so far
        std::string raw;    // a line's bytes that began in an earlier piece
        int counter = 0, line = 0;
        bool skipLf = false, stopped = false;
        auto decode = [&](std::string_view bytes) {
            if (scan.encoding == Encoding::Utf8)
                record.append(bytes);
            else
                table.append(record, bytes);
        };
        // A line is complete: the record ends with it unless a quoted field goes on.
        // A quoted field still open at the end of the file swallowed every line after
        // its quote: the file is refused, not read as one long name.
        auto lineEnd = [&](bool last) {
            const std::size_t from = record.size();
            decode(raw);
            raw.clear();
            ++line;
            if (options_.quoted && (quotes.inQuotes() || std::string_view(record).substr(from).find(
                                                             '"') != std::string_view::npos)) {
                quotes.feed(std::string_view(record).substr(from), line);
                if (quotes.inQuotes()) {
                    if (last)
                        return false;
                    record += '\n';
                    return true;
                }
            }
            quotes.reset();
            const bool more =
                onRow(SplitImportLine(record, options_), ++counter, std::max(scan.lines, counter));
            record.clear();
            return more;
        };
        for (std::size_t got; !stopped && (got = std::fread(buf.get(), 1, kChunk, f)) > 0;) {
            for (std::size_t i = 0; i < got && !stopped;) {
                if (skipLf) {
                    skipLf = false;
                    if (buf[i] == '\n') {
                        ++i;
                        continue;
                    }
                }
                std::size_t j = i;
                while (j < got && buf[j] != '\n' && buf[j] != '\r')
                    ++j;
                raw.append(buf.get() + i, j - i);
                if (raw.size() + record.size() > kMaxImportLineBytes)
                    return fail(why, quotes.inQuotes() ? unclosedQuote(quotes.openedAt())
                                                       : tooLong(counter + 1));
                if (j == got)
                    break;
                skipLf = buf[j] == '\r';
                i = j + 1;
                stopped = !lineEnd(false);
            }
        }
        if (std::ferror(f))
            return fail(why, "Ошибка чтения файла: " + systemErrorText(errno));
        // A quote still open keeps its lines in the record.
        if (!stopped && (!raw.empty() || !record.empty()) && !lineEnd(true) && quotes.inQuotes())
            return fail(why, unclosedQuote(quotes.openedAt()));
        return true;
    }

    TImportFormat format_;
    TTextImportOptions options_;
};

// Office Open XML: the sheet that was active when it was saved, streamed.
bool readXlsx(const std::string& path, const TImportReader::RowHandler& onRow, std::string* why) {
    TWorkbookReader wb;
    if (!wb.Open(path))
        return fail(why, wb.LastError());
    const int sheet = wb.ActiveWorksheet();
    if (sheet == 0)
        return fail(why, "В книге Excel нет листов с ячейками: в ней только диаграммы");
    int lastRow = 0;
    std::vector<std::string> fields;
    const bool ok = wb.ReadRows(
        sheet,
        [&](const TReadRow& row) {
            // Only as many fields as the row has cells: nothing past its last column.
            fields.assign(static_cast<std::size_t>(row.cells.back().col), std::string());
            for (const TReadCell& c : row.cells)
                fields[static_cast<std::size_t>(c.col - 1)] = CellShownText(c, wb);
            return onRow(fields, row.row, std::max(lastRow, row.row));
        },
        &lastRow);
    return ok || fail(why, wb.LastError());
}

// Legacy binary workbooks, held in memory while they are read.
bool readXls(std::FILE* f, const TImportReader::RowHandler& onRow, std::string* why) {
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::rewind(f);
    if (size < 0)
        return fail(why, "Ошибка чтения файла: " + systemErrorText(errno));
    if (static_cast<unsigned long>(size) > kMaxXlsBytes)
        return fail(why, "Книга Excel больше " + std::to_string(kMaxXlsBytes >> 20) +
                             " МБ: сохраните её как .xlsx");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        return fail(why, "Ошибка чтения файла: " + systemErrorText(errno));
    return ReadXlsWorkbook(bytes, onRow, why);
}

// A cell's text as a field of the table: a NUL would end the text where the table's
// padding is read back, and a line end, tab or other control character has no place in
// a one-line field. NUL is dropped, the others become a blank.
void cleanCellText(std::string& text) {
    std::size_t to = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b != 0)
            text[to++] = b < 0x20 || b == 0x7F ? ' ' : c;
    }
    text.resize(to);
}

class ExcelReader : public TImportReader {
public:
    bool Read(const std::string& path, const RowHandler& onRow, std::string* why) override {
        std::vector<std::string> clean;
        const RowHandler cleaned = [&](const std::vector<std::string>& fields, int counter,
                                       int total) {
            clean = fields;
            for (std::string& f : clean)
                cleanCellText(f);
            return onRow(clean, counter, total);
        };
        return readBook(path, cleaned, why);
    }

private:
    static bool readBook(const std::string& path, const RowHandler& onRow, std::string* why) {
        // Told apart by content: a zip archive or a compound document.
        File f = openFile(path, why);
        if (!f)
            return false;
        unsigned char magic[4] = {};
        if (std::fread(magic, 1, sizeof magic, f.get()) < 4)
            return fail(why, "Файл не является книгой Excel");
        // Excel 2.x to 4.0 wrote a bare record stream that begins with its BOF record:
        // the legacy reader names the version it refuses.
        const bool oldBof =
            (magic[0] == 0x09 && (magic[1] == 0x00 || magic[1] == 0x02 || magic[1] == 0x04)) &&
            magic[3] == 0x00;
        if ((magic[0] == 0xD0 && magic[1] == 0xCF && magic[2] == 0x11 && magic[3] == 0xE0) ||
            oldBof)
            return readXls(f.get(), onRow, why);
        f.reset();
        if (magic[0] == 'P' && magic[1] == 'K')
            return readXlsx(path, onRow, why);
        return fail(why, "Файл не является книгой Excel");
    }
};

void keepField(std::vector<std::string>& fields, std::string&& field,
               const TTextImportOptions& options) {
    if ((!field.empty() || !options.repeatedSeparator) &&
        static_cast<int>(fields.size()) < kMaxImportFields)
        fields.push_back(std::move(field));
}

// Fields of a CSV line: a field that starts with a double quote runs to its closing
// quote (separators inside are text, a doubled quote is one quote).
std::vector<std::string> splitQuoted(std::string_view line, const TTextImportOptions& options) {
    std::vector<std::string> fields;
    const std::string_view sep = options.separator;
    std::size_t pos = 0;
    for (;;) {
        std::string field;
        if (pos < line.size() && line[pos] == '"') {
            for (++pos; pos < line.size(); ++pos) {
                if (line[pos] != '"') {
                    field += line[pos];
                } else if (pos + 1 < line.size() && line[pos + 1] == '"') {
                    field += '"';
                    ++pos;
                } else {
                    ++pos;
                    break;
                }
            }
        }
        const std::size_t hit = line.find(sep, pos);
        field.append(line.substr(pos, hit == std::string_view::npos ? hit : hit - pos));
        keepField(fields, std::move(field), options);
        if (hit == std::string_view::npos)
            break;
        pos = hit + sep.size();
    }
    return fields;
}

} // namespace

std::vector<std::string> SplitImportLine(std::string_view line, const TTextImportOptions& options) {
    std::vector<std::string> fields;
    const std::string_view sep = options.separator;
    if (line.empty())
        return fields;
    if (sep.empty()) {
        fields.emplace_back(line);
        return fields;
    }
    if (options.quoted && line.find('"') != std::string_view::npos)
        return splitQuoted(line, options);
    if (line.find(sep) == std::string_view::npos) {
        // A line without the separator is one field.
        fields.emplace_back(line);
        return fields;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t hit = line.find(sep, start);
        keepField(fields,
                  std::string(line.substr(
                      start, hit == std::string_view::npos ? std::string_view::npos : hit - start)),
                  options);
        if (hit == std::string_view::npos || static_cast<int>(fields.size()) == kMaxImportFields)
            break;
        start = hit + sep.size();
    }
    return fields;
}

std::unique_ptr<TImportReader> MakeImportReader(TImportFormat format,
                                                const TTextImportOptions& options) {
    if (format == TImportFormat::Excel)
        return std::make_unique<ExcelReader>();
    return std::make_unique<TextReader>(format, options);
}

} // namespace zelan
