/*
 * Formats a number by a digit pattern in three steps. The value is scaled by the fraction's place
 * count and rounded to one digit string, which is split into integer and fraction digits. The
 * integer digits are laid right-aligned over the pattern's places, and the fraction is cut after
 * its last significant digit or last '0' place. The separator is a shared string under its own
 * lock.
 */
#include "NumberFormat.h"

#include <cmath>
#include <cstdio>
#include <mutex>

namespace zelan::boardtest {

namespace {
bool Place(char c) {
    return c == '#' || c == '0';
}

std::mutex separatorLock;
std::string& Separator() {
    static std::string separator = ".";
    return separator;
}
} // namespace

void SetDecimalSeparator(const std::string& separator) {
    std::lock_guard lock(separatorLock);
    Separator() = separator.empty() ? "." : separator;
}

std::string DecimalSeparator() {
    std::lock_guard lock(separatorLock);
    return Separator();
}

std::string FormatFloat(const std::string& pattern, double value) {
    const auto dot = pattern.find('.');
    const std::string intPat = pattern.substr(0, dot);
    const std::string fracPat = dot == std::string::npos ? std::string() : pattern.substr(dot + 1);
    int fracPlaces = 0;
    int fracZeros = 0; // position after the last '0' of the fraction
    for (std::size_t i = 0; i < fracPat.size(); ++i) {
        if (Place(fracPat[i])) {
            ++fracPlaces;
            if (fracPat[i] == '0')
                fracZeros = fracPlaces;
        }
    }
    const bool negative = value < 0;
    double scaled = std::fabs(value);
    for (int i = 0; i < fracPlaces; ++i)
        scaled *= 10.0;
    // Adding 0.5 to the absolute value and flooring rounds half away from zero: -2.5 with "0"
    // gives 3, then "-3".
    scaled = std::floor(scaled + 0.5);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", scaled);
    std::string all = buf;
    // Left zeros make the string one digit longer than the fraction, so 0.05 with "0.00" turns "5"
    // into "005": integer "0", fraction "05".
    while (static_cast<int>(all.size()) <= fracPlaces)
        all.insert(all.begin(), '0');
    std::string intDigits = all.substr(0, all.size() - static_cast<std::size_t>(fracPlaces));
    const std::string fracDigits = all.substr(intDigits.size());
    if (intDigits == "0")
        intDigits.clear(); // shown only where a '0' place asks for it

    int places = 0;
    for (char c : intPat)
        places += Place(c) ? 1 : 0;
    const int digits = static_cast<int>(intDigits.size());
    std::string out;
    bool emitted = false;
    bool seenPlace = false;
    int place = 0;
    for (char c : intPat) {
        if (!Place(c)) {
            if (!seenPlace || emitted)
                out += c;
            continue;
        }
        seenPlace = true;
        // Digits align from the right. With "# ### ### ##0" (ten places) and 1235, index is place
        // minus six, so places 6 to 9 take "1", "2", "3" and "5", giving "1 235". The literals
        // before place 6 are dropped because nothing was emitted yet.
        const int index = place - (places - digits);
        // More digits than places: the first place takes the surplus, so "##0" with 12345 writes
        // "123", then "4" and "5".
        if (place == 0 && digits > places) {
            out += intDigits.substr(0, static_cast<std::size_t>(digits - places + 1));
            emitted = true;
        } else if (index >= 0) {
            out += intDigits[static_cast<std::size_t>(index)];
            emitted = true;
        } else if (c == '0') {
            out += '0';
            emitted = true;
        }
        ++place;
    }
    if (places == 0 && digits > 0)
        out += intDigits;

    int lastSignificant = 0;
    for (int i = 0; i < fracPlaces; ++i) {
        if (fracDigits[static_cast<std::size_t>(i)] != '0')
            lastSignificant = i + 1;
    }
    // Fraction digits past the last '0' place show only up to the last nonzero one: "0.0#" with
    // 1.5 gives "1.5" and with 1.25 gives "1.25". A count of zero drops the separator too.
    const int shown = std::max(lastSignificant, fracZeros);
    std::string frac;
    int fplace = 0;
    for (char c : fracPat) {
        if (Place(c)) {
            if (fplace < shown)
                frac += fracDigits[static_cast<std::size_t>(fplace)];
            ++fplace;
        } else {
            frac += c;
        }
    }
    if (dot != std::string::npos) {
        if (shown > 0)
            out += DecimalSeparator();
        out += frac;
    }
    bool anyDigit = false;
    for (char c : out)
        anyDigit = anyDigit || (c >= '1' && c <= '9');
    // A result with no nonzero digit gets no sign, so -0.001 with "0.00" gives "0.00".
    if (negative && anyDigit) {
        // The sign goes before the first digit, after any leading literal.
        std::size_t at = 0;
        while (at < out.size() && !(out[at] >= '0' && out[at] <= '9'))
            ++at;
        out.insert(at, 1, '-');
    }
    return out;
}

} // namespace zelan::boardtest
