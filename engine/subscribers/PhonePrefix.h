#pragma once
// The prefix marker of a stored telephone number: none = prefix 1, "#0" = no
// prefix, "#2" and "#3" = prefixes 2 and 3 ("#1" is read as prefix 1 too).
#include <optional>
#include <string>
#include <string_view>

namespace zelan {

struct TPhonePrefix {
    std::string Number; // the number without its marker
    int Prefix = 1;     // 0 none, 1 to 3
    // False when the number begins with "#" and a character that is no known
    // marker ("#4" to "#9", "#" + a letter): Number then holds the text unchanged.
    bool Known = true;
};

TPhonePrefix SplitPhonePrefix(std::string_view tlf);

enum class TPhoneError { None, UnknownMarker, BadChar, TooLong };

// The stored form: "#" + prefix digit + number unless the prefix is 1. A number
// that still begins with "#" is refused, as is one holding a character other than
// the phone keys ("W" is stored as "w", the letter the dial string keeps), and one
// that with its marker is longer than `maxChars` characters.
TPhoneError JoinPhonePrefix(std::string_view number, int prefix, std::size_t maxChars,
                            std::string& tlf);

} // namespace zelan
