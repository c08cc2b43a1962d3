#pragma once
// The ICU collator of the program's locale comparison (Russian, normalising,
// punctuation not ignored, digits as text): the sort keys of the subscriber list and of
// the log viewer's report. Null when ICU has no such collator.
#include <unicode/ucol.h>

#include <memory>

namespace zelan {

struct CloseCollator {
    void operator()(UCollator* c) const { ucol_close(c); }
};
using LocaleCollator = std::unique_ptr<UCollator, CloseCollator>;

// strength: UCOL_SECONDARY ignores case (the list's comparison), UCOL_PRIMARY accents
// too, UCOL_DEFAULT_STRENGTH tells case apart (QCollator's case-sensitive comparison).
LocaleCollator openLocaleCollator(UColAttributeValue strength = UCOL_SECONDARY);

} // namespace zelan
