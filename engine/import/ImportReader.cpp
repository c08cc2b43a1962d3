#include "ImportReader.h"

#include "Cp1251.h"
#include "Cp866.h"
#include "Paths.h"
#include "report/WorkbookReader.h"

#include <freexl.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace zelan {

namespace {

bool fail(std::string* why, std::string text) {
    if (why)
        *why = std::move(text);
    return false;
}

// Lines split at CR LF, LF or a lone CR; a final line end adds no empty line.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

class TextReader : public TImportReader {
public:
    TextReader(TImportFormat format, TTextImportOptions options)
        : format_(format), options_(std::move(options)) {}

    bool Read(const std::string& path, const RowHandler& onRow, std::string* why) override {
        std::optional<std::string> raw = paths::readFile(path);
        if (!raw)
            return fail(why, "cannot read " + path);
        const std::string text =
            format_ == TImportFormat::DosText ? cp866::toUtf8(*raw) : cp1251::toUtf8(*raw);
        raw.reset();
        const auto lines = splitLines(text);
        const int total = static_cast<int>(lines.size());
        int counter = 0;
        for (std::string_view line : lines) {
            if (!onRow(SplitImportLine(line, options_), ++counter, total))
                break;
        }
        return true;
    }

private:
    TImportFormat format_;
    TTextImportOptions options_;
};

// Legacy binary workbooks: the first sheet, through freexl.
bool readXls(const std::string& path, const TImportReader::RowHandler& onRow, std::string* why) {
    const void* h = nullptr;
    if (freexl_open(path.c_str(), &h) != FREEXL_OK) {
        if (h)
            freexl_close(h);
        return fail(why, "cannot read the workbook " + path);
    }
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_select_active_worksheet(h, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK) {
        freexl_close(h);
        return fail(why, "no sheet in " + path);
    }
    std::vector<std::string> fields;
    for (unsigned int r = 0; r < rows; ++r) {
        fields.assign(cols, std::string());
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
                continue;
            switch (v.type) {
            case FREEXL_CELL_INT:
                fields[c] = std::to_string(v.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                fields[c] = NumberText(v.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                if (v.value.text_value)
                    fields[c] = v.value.text_value;
                break;
            default:
                break;
            }
        }
        if (!onRow(fields, static_cast<int>(r) + 1, static_cast<int>(rows)))
            break;
    }
    freexl_close(h);
    return true;
}

// Office Open XML: the sheet that was active when it was saved, streamed.
bool readXlsx(const std::string& path, const TImportReader::RowHandler& onRow, std::string* why) {
    TWorkbookReader wb;
    if (!wb.Open(path))
        return fail(why, wb.LastError());
    int lastRow = 0;
    std::vector<std::string> fields;
    const bool ok = wb.ReadRows(
        wb.ActiveSheet(),
        [&](const TReadRow& row) {
            // Only as many fields as the row has cells: nothing past its last column.
            fields.assign(static_cast<std::size_t>(row.cells.back().col), std::string());
            for (const TReadCell& c : row.cells)
                fields[static_cast<std::size_t>(c.col - 1)] = c.text;
            return onRow(fields, row.row, std::max(lastRow, row.row));
        },
        &lastRow);
    return ok || fail(why, wb.LastError());
}

class ExcelReader : public TImportReader {
public:
    bool Read(const std::string& path, const RowHandler& onRow, std::string* why) override {
        // Told apart by content: a zip archive or a compound document.
        unsigned char magic[4] = {};
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            const std::size_t got = std::fread(magic, 1, sizeof magic, f);
            std::fclose(f);
            if (got < 4)
                return fail(why, "not a workbook: " + path);
        } else {
            return fail(why, "cannot read " + path);
        }
        if (magic[0] == 0xD0 && magic[1] == 0xCF && magic[2] == 0x11 && magic[3] == 0xE0)
            return readXls(path, onRow, why);
        if (magic[0] == 'P' && magic[1] == 'K')
            return readXlsx(path, onRow, why);
        return fail(why, "not a workbook: " + path);
    }
};

} // namespace

std::vector<std::string> SplitImportLine(std::string_view line, const TTextImportOptions& options) {
    std::vector<std::string> fields;
    const std::string_view sep = options.separator;
    if (sep.empty() || line.find(sep) == std::string_view::npos) {
        // A line without the separator is one field.
        if (!line.empty())
            fields.emplace_back(line);
        return fields;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t hit = line.find(sep, start);
        const std::string_view field = line.substr(
            start, hit == std::string_view::npos ? std::string_view::npos : hit - start);
        if (!field.empty() || !options.repeatedSeparator) {
            if (static_cast<int>(fields.size()) == kMaxImportFields)
                break;
            fields.emplace_back(field);
        }
        if (hit == std::string_view::npos)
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
