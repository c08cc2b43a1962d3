/*
 * Compares UTF-8 texts by Russian collation using Qt's QCollator, either ignoring or respecting
 * case, and reduces the collator's answer to -1, 0 or 1.
 */
#include "Collation.h"

#include <QCollator>
#include <QLocale>
#include <QString>

namespace zelan {
namespace {
int compare(std::string_view a, std::string_view b, Qt::CaseSensitivity cs) {
    // One collator a thread: QCollator is not safe to share between threads.
    thread_local QCollator collator = [] {
        QCollator c(QLocale(QLocale::Russian, QLocale::Russia));
        return c;
    }();
    // Both public functions share one collator per thread, so the case setting must be applied on
    // every call.
    collator.setCaseSensitivity(cs);
    const int r = collator.compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                                   QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
    // Reduced to the sign, so callers can test for exactly -1 or 1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
} // namespace

int localeCompare(std::string_view a, std::string_view b) {
    return compare(a, b, Qt::CaseInsensitive);
}
int localeCompareCase(std::string_view a, std::string_view b) {
    return compare(a, b, Qt::CaseSensitive);
}

} // namespace zelan
