/*
 * Converts between the stored telephone text, with its optional "#digit" marker, and a number with
 * its prefix. SplitPhonePrefix reads the marker, and JoinPhonePrefix checks the number's
 * characters and length before building the stored form.
 */
#include "PhonePrefix.h"

#include "ZelanUtils.h"

namespace zelan {

namespace {

std::size_t utf8Chars(std::string_view s) {
    // Counts the bytes that are not UTF-8 continuation bytes, so each character counts once.
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

} // namespace

TPhonePrefix SplitPhonePrefix(std::string_view tlf) {
    TPhonePrefix p;
    if (tlf.empty() || tlf[0] != '#') {
        p.Number = std::string(tlf);
        return p;
    }
    if (tlf.size() < 2) {
        // "#" alone: an empty number with prefix 1.
        return p;
    }
    const char marker = tlf[1];
    // "#1…" is split like the other markers and gives prefix 1.
    if (marker >= '0' && marker <= '3') {
        p.Prefix = marker - '0';
        p.Number = std::string(tlf.substr(2));
        return p;
    }
    p.Number = std::string(tlf);
    p.Known = false;
    return p;
}

TPhoneError JoinPhonePrefix(std::string_view number, int prefix, std::size_t maxChars,
                            std::string& tlf) {
    if (!number.empty() && number[0] == '#')
        return TPhoneError::UnknownMarker;
    std::string out;
    // Prefix 1 gets no marker, and a prefix outside 0..3 is stored as "#0".
    if (prefix != 1)
        out = "#" + std::to_string(prefix < 0 || prefix > 3 ? 0 : prefix);
    for (char c : number) {
        if (c == 'W')
            c = 'w';
        // Every byte of a non-ASCII character is >= 0x80 and no phone key.
        if (!IsPhoneKey(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) < 32)
            return TPhoneError::BadChar;
        out += c;
    }
    // The length includes the marker: with prefix 2 and maxChars 30, at most 28 number characters
    // fit.
    if (utf8Chars(out) > maxChars)
        return TPhoneError::TooLong;
    tlf = std::move(out);
    return TPhoneError::None;
}

} // namespace zelan
