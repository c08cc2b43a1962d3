/*
 * Walks UTF-8 by lead bytes, counting one character per sequence, and returns the bytes of the
 * first count characters.
 */
#include "Utf8Cut.h"

#include <algorithm>

namespace zelan {

std::string CutChars(std::string_view utf8, std::size_t count) {
    std::size_t i = 0, chars = 0;
    while (i < utf8.size() && chars < count) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Continuation bytes and invalid lead bytes each count as a one-byte character.
        std::size_t len = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 1;
        i += len;
        ++chars;
    }
    // The clamp covers a sequence cut short at the end, such as a three-byte lead in the final
    // byte.
    return std::string(utf8.substr(0, std::min(i, utf8.size())));
}

} // namespace zelan
