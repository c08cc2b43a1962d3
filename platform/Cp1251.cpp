/*
 * Converts between UTF-8 and single-byte CP1251, maps letter case for Latin and Cyrillic, and
 * compares, measures and stores texts in fixed zero-padded fields. decode and encode map one byte
 * to or from one code point, and next reads one UTF-8 code point at a time, turning malformed
 * input into U+FFFD. The public functions combine these pieces; any code point without a byte
 * becomes '?'.
 */
#include "Cp1251.h"

#include <array>
#include <cstring>

namespace zelan::cp1251 {
namespace {

// Code points of bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Bytes below 0x80 are unchanged, and 0xC0 becomes U+0410; only 0x80 to 0xBF are looked up in
// kHigh.
char32_t decode(unsigned char b) {
    if (b < 0x80)
        return b;
    if (b >= 0xC0)
        return 0x0410 + (b - 0xC0);
    return kHigh[b - 0x80];
}

// The inverse of decode, searching kHigh linearly. Returns -1 when no byte exists for the code
// point.
int encode(char32_t cp) {
    if (cp < 0x80)
        return static_cast<int>(cp);
    if (cp >= 0x0410 && cp <= 0x044F)
        return 0xC0 + static_cast<int>(cp - 0x0410);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp)
            return 0x80 + static_cast<int>(i);
    return -1;
}

// Next code point of a UTF-8 text; malformed input yields U+FFFD and skips one byte.
char32_t next(std::string_view s, std::size_t& i) {
    // For "Ж", the bytes D0 96 give 0x10 from the lead byte, then (0x10 << 6) | 0x16 = U+0416.
    const auto b = static_cast<unsigned char>(s[i]);
    int len = 0;
    char32_t cp = 0;
    if (b < 0x80) {
        ++i;
        return b;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4;
        cp = b & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += len;
    return cp;
}

// Covers only Latin, the Cyrillic block, ё-type letters from U+0450 to U+045F, and ґ. For example,
// U+0451 becomes U+0401; other code points are unchanged.
char32_t upperCp(char32_t c) {
    if (c >= 'a' && c <= 'z')
        return c - 32;
    if (c >= 0x0430 && c <= 0x044F)
        return c - 0x20;
    if (c >= 0x0450 && c <= 0x045F)
        return c - 0x50;
    if (c == 0x0491)
        return 0x0490;
    return c;
}

char32_t lowerCp(char32_t c) {
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c >= 0x0410 && c <= 0x042F)
        return c + 0x20;
    if (c >= 0x0400 && c <= 0x040F)
        return c + 0x50;
    if (c == 0x0490)
        return 0x0491;
    return c;
}

template <typename F> std::string mapUtf8(std::string_view s, F f) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();)
        appendUtf8(out, f(next(s, i)));
    return out;
}

} // namespace

// U+0416 becomes 0xD0 0x96: 0xC0 | 0x10, then 0x80 | 0x16.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string toUtf8(std::string_view cp) {
    std::string out;
    out.reserve(cp.size() * 2);
    for (char c : cp)
        appendUtf8(out, decode(static_cast<unsigned char>(c)));
    return out;
}

std::string fromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const int b = encode(next(utf8, i));
        out += static_cast<char>(b < 0 ? '?' : b);
    }
    return out;
}

// The text ends at the first zero byte, or at size when the field holds no zero.
std::string readField(const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    const void* nul = std::memchr(p, 0, size);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : size;
    return toUtf8(std::string_view(p, n));
}

// Returns false when the text was cut off at the field's size. For example, "abcd" in 3 bytes is
// stored as "abc" and returns false. The rest of the field is filled with zeros.
bool writeField(void* data, std::size_t size, std::string_view utf8) {
    // Encoded straight into the field: a million subscribers' fields take no buffer each.
    // Latin and the Russian alphabet without ё take a short way.
    auto* p = static_cast<unsigned char*>(data);
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t n = 0, i = 0;
    while (n < size && i < utf8.size()) {
        const unsigned char c = s[i];
        const unsigned char d = i + 1 < utf8.size() ? s[i + 1] : 0;
        if (c < 0x80) {
            p[n++] = c;
            ++i;
        } else if (c == 0xD0 && d >= 0x90 && d <= 0xBF) { // U+0410..U+043F
            // D0 90 to D0 BF map to bytes 0xC0 to 0xEF; for example, 0x90 + 0x30 = 0xC0, which is
            // А.
            p[n++] = static_cast<unsigned char>(d + 0x30);
            i += 2;
        } else if (c == 0xD1 && d >= 0x80 && d <= 0x8F) { // U+0440..U+044F
            // D1 80 to D1 8F map to bytes 0xF0 to 0xFF; for example, 0x80 + 0x70 = 0xF0, which is
            // р.
            p[n++] = static_cast<unsigned char>(d + 0x70);
            i += 2;
        } else {
            const int b = encode(next(utf8, i));
            p[n++] = static_cast<unsigned char>(b < 0 ? '?' : b);
        }
    }
    std::memset(p + n, 0, size - n);
    return i == utf8.size();
}

std::string toUpper(std::string_view utf8) {
    return mapUtf8(utf8, upperCp);
}
std::string toLower(std::string_view utf8) {
    return mapUtf8(utf8, lowerCp);
}

// Compares code point by code point after upperCp, so "ЁЖ" equals "ёж". A longer text on either
// side fails the final check.
bool equalsNoCase(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
        if (upperCp(next(a, i)) != upperCp(next(b, j)))
            return false;
    return i == a.size() && j == b.size();
}

// Each code point becomes exactly one CP1251 byte, either its own or '?', so this is the number of
// bytes the text takes in a field.
std::size_t encodedLength(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++n)
        next(utf8, i);
    return n;
}

} // namespace zelan::cp1251
