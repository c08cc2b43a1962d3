#pragma once
// The ICU collator of the program's locale comparison (Russian, normalising, case
// ignored, punctuation not ignored, digits as text), for the sort keys of the
// subscriber list. The caller closes it with ucol_close; null when ICU has no such
// collator.
#include <unicode/ucol.h>

namespace zelan {

// primaryOnly: accents ignored too (the primary weights alone).
UCollator* openLocaleCollator(bool primaryOnly = false);

} // namespace zelan
