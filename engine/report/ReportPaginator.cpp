#include "ReportPaginator.h"

#include <algorithm>

namespace zelan {

namespace {
// Bands of consecutive items that fit into `room`: {first, last} 1-based.
std::vector<std::pair<int, int>> bands(const std::vector<double>& sizes, double room) {
    std::vector<std::pair<int, int>> out;
    const int n = static_cast<int>(sizes.size());
    int first = 1;
    double used = 0;
    for (int i = 1; i <= n; ++i) {
        const double s = std::max(0.0, sizes[static_cast<std::size_t>(i - 1)]);
        if (i > first && used + s > room) {
            out.emplace_back(first, i - 1);
            first = i;
            used = 0;
        }
        used += s;
    }
    if (n >= first)
        out.emplace_back(first, n);
    return out;
}
} // namespace

std::vector<TPageArea> PaginateSheet(const std::vector<double>& colWidths,
                                     const std::vector<double>& rowHeights, double pageWidth,
                                     double pageHeight) {
    std::vector<TPageArea> pages;
    if (colWidths.empty() || rowHeights.empty() || pageWidth <= 0 || pageHeight <= 0)
        return pages;
    const auto cols = bands(colWidths, pageWidth);
    const auto rows = bands(rowHeights, pageHeight);
    pages.reserve(cols.size() * rows.size());
    for (const auto& [c0, c1] : cols)
        for (const auto& [r0, r1] : rows)
            pages.push_back({r0, r1, c0, c1});
    return pages;
}

std::vector<int> PagesToPrint(int count, int from, int to) {
    std::vector<int> out;
    if (count <= 0)
        return out;
    const int first = std::max(1, from);
    const int last = to < 0 ? count : std::min(count, to);
    for (int p = first; p <= last; ++p)
        out.push_back(p);
    return out;
}

} // namespace zelan
