#pragma once
// The readers of the import: each gives the rows of a file as lists of field texts
// (UTF-8), field 1 first, with the row counter and the total for the progress bar.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelan {

// The file kinds in the order of the import window's filter (index 1 to 4).
enum class TImportFormat { Excel = 1, WinText = 2, DosText = 3, Csv = 4 };

// A text line carries at most this many fields; the rest of a longer line is dropped.
inline constexpr int kMaxImportFields = 127;
// A text line (or a CSV record) longer than this is no subscriber: the file is refused.
inline constexpr std::size_t kMaxImportLineBytes = 1 << 20;
// A legacy workbook is read into memory whole; a larger one is refused.
inline constexpr std::size_t kMaxXlsBytes = std::size_t{256} << 20;

class TImportReader {
public:
    virtual ~TImportReader() = default;
    // Called per row: the fields, the row counter (1-based) and the total (0 when
    // unknown). Returning false stops the reading.
    using RowHandler =
        std::function<bool(const std::vector<std::string>& fields, int counter, int total)>;
    // False with the reason (Russian, for the operator) when the file cannot be read
    // or is no file of this kind.
    virtual bool Read(const std::string& path, const RowHandler& onRow, std::string* why) = 0;
};

// Separators of the text readers: " " for "Пробел", a tab for "Символ табуляции",
// otherwise the text itself.
struct TTextImportOptions {
    std::string separator = "\t";
    bool repeatedSeparator = true; // "Повторяющийся разделитель": empty fields are dropped
    bool quoted = false; // CSV: a field in double quotes keeps separators and quotes
};

// The reader of a kind: Excel takes .xlsx and legacy .xls (told apart by content).
std::unique_ptr<TImportReader> MakeImportReader(TImportFormat format,
                                                const TTextImportOptions& options = {});

// The fields of one text line (already UTF-8) as the text readers take them.
std::vector<std::string> SplitImportLine(std::string_view line, const TTextImportOptions& options);

} // namespace zelan
