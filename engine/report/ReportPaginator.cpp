#include "ReportPaginator.h"

#include <algorithm>
#include <cmath>

namespace zelan {

namespace {

struct Band {
    int first, last;
    bool titles;
};

double sizeOf(const std::vector<double>& sizes, int i) {
    return std::max(0.0, sizes[static_cast<std::size_t>(i - 1)]);
}

// Bands of consecutive items that fit into `room`. A band that starts after the
// title items carries them and has their size less room, unless they would leave
// no room at all.
std::vector<Band> bands(const std::vector<double>& sizes, double room, int titleFirst,
                        int titleLast) {
    std::vector<Band> out;
    const int n = static_cast<int>(sizes.size());
    double titleSize = 0;
    if (titleFirst >= 1 && titleLast >= titleFirst)
        for (int i = titleFirst; i <= std::min(titleLast, n); ++i)
            titleSize += sizeOf(sizes, i);
    const bool repeat = titleSize > 0 && titleSize < room;
    // A little slack: a band sized to fill the page exactly must not spill over
    // through rounding.
    const double slack = room * 1e-9;
    auto roomFrom = [&](int first) {
        const bool titles = repeat && first > titleLast;
        return Band{first, 0, titles};
    };
    Band band = roomFrom(1);
    double used = 0;
    for (int i = 1; i <= n; ++i) {
        const double s = sizeOf(sizes, i);
        const double limit = room - (band.titles ? titleSize : 0) + slack;
        if (i > band.first && used + s > limit) {
            band.last = i - 1;
            out.push_back(band);
            band = roomFrom(i);
            used = 0;
        }
        used += s;
    }
    if (n >= band.first) {
        band.last = n;
        out.push_back(band);
    }
    return out;
}

} // namespace

std::vector<TPageArea> PaginateSheet(const std::vector<double>& colWidths,
                                     const std::vector<double>& rowHeights, double pageWidth,
                                     double pageHeight, const TPrintTitles& titles) {
    std::vector<TPageArea> pages;
    if (colWidths.empty() || rowHeights.empty() || pageWidth <= 0 || pageHeight <= 0)
        return pages;
    const auto cols = bands(colWidths, pageWidth, titles.firstCol, titles.lastCol);
    const auto rows = bands(rowHeights, pageHeight, titles.firstRow, titles.lastRow);
    pages.reserve(cols.size() * rows.size());
    for (const Band& c : cols)
        for (const Band& r : rows)
            pages.push_back({r.first, r.last, c.first, c.last, r.titles, c.titles});
    return pages;
}

double PrintScale(const std::vector<double>& colWidths, const std::vector<double>& rowHeights,
                  double pageWidth, double pageHeight, const TPrintTitles& titles,
                  const TPrintFit& fit) {
    constexpr double kSmallest = 0.1;
    if (!fit.fitToPage)
        return std::clamp(fit.scalePercent, 10, 400) / 100.0;
    if (pageWidth <= 0 || pageHeight <= 0)
        return 1;
    auto fits = [&](double scale) {
        if (fit.pagesWide > 0 &&
            static_cast<int>(
                bands(colWidths, pageWidth / scale, titles.firstCol, titles.lastCol).size()) >
                fit.pagesWide)
            return false;
        return fit.pagesTall <= 0 ||
               static_cast<int>(
                   bands(rowHeights, pageHeight / scale, titles.firstRow, titles.lastRow).size()) <=
                   fit.pagesTall;
    };
    // The first guess is the ratio of the sizes; cuts between pages may need a
    // little less, found in steps of one per cent as a spreadsheet scales.
    double total = 0;
    for (double w : colWidths)
        total += std::max(0.0, w);
    double scale = 1;
    if (fit.pagesWide > 0 && total > 0)
        scale = std::min(scale, fit.pagesWide * pageWidth / total);
    total = 0;
    for (double h : rowHeights)
        total += std::max(0.0, h);
    if (fit.pagesTall > 0 && total > 0)
        scale = std::min(scale, fit.pagesTall * pageHeight / total);
    scale = std::max(kSmallest, std::floor(scale * 100 + 1e-9) / 100);
    while (scale > kSmallest && !fits(scale))
        scale = std::max(kSmallest, std::floor(scale * 100 - 1e-6) / 100);
    return scale;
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
