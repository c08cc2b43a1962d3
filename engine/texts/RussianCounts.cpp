/*
 * Picks the Russian noun form for a number and formats byte sizes. RussianCount joins the number
 * to the form that RussianPlural picks, and ByteSizeText uses it below 1024 bytes. RussianPlural
 * returns a reference to one of its own arguments, so its result lives only as long as the strings
 * passed in.
 */
#include "RussianCounts.h"

#include <array>
#include <cstdio>

namespace zelan {

const std::string& RussianPlural(std::uint64_t n, const std::string& one, const std::string& few,
                                 const std::string& many) {
    // Numbers ending in 11..14 take many, whatever the last digit: 111 gives many, while 21 gives
    // one and 23 gives few.
    const std::uint64_t tens = n % 100;
    const std::uint64_t units = n % 10;
    if (tens >= 11 && tens <= 14)
        return many;
    if (units == 1)
        return one;
    if (units >= 2 && units <= 4)
        return few;
    return many;
}

std::string RussianCount(std::uint64_t n, const std::string& one, const std::string& few,
                         const std::string& many) {
    return std::to_string(n) + " " + RussianPlural(n, one, few, many);
}

std::string ByteSizeText(std::uint64_t bytes) {
    if (bytes < 1024)
        return RussianCount(bytes, "байт", "байта", "байт");
    static const std::array<const char*, 4> units = {"КБ", "МБ", "ГБ", "ТБ"};
    // For example, 1536 bytes gives 1.5 and reads "1,5 КБ".
    double value = double(bytes) / 1024;
    std::size_t unit = 0;
    // Rounded to one decimal first, so that 1023.97 КБ reads 1,0 МБ, not 1024,0 КБ.
    while (unit + 1 < units.size() && value >= 1023.95) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string s = text;
    for (char& c : s)
        if (c == '.')
            c = ',';
    return s + " " + units[unit];
}

} // namespace zelan
