/*
 * Helpers for the add-on window that share no state: a 32-point request waveform packed one point
 * per word, the dial-digit codes and the check built on them, and the transmit line mask.
 */
#include "AddonParams.h"

#include <cmath>

namespace zelan::boardtest {

std::uint32_t AonReqPoint(int shape, int percent, unsigned i) {
    const double a = percent * 32767.0 * 0.01;
    double v = 0;
    if (shape == kAonRect)
        v = i < 16 ? a : -a;
    else
        v = a * std::sin(i * 0.03125 * 2 * 3.14128); // the units expect this constant
    const auto sample = static_cast<std::int16_t>(std::trunc(v));
    // The sample keeps its 16-bit two's-complement bits. A rectangle at 50 percent gives a =
    // 16383.5, and point 20 is -16383, so the word is 0xC001 | 20 << 16 = 0x0014C001.
    return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(sample))) | (i << 16);
}

std::array<std::uint32_t, kAonReqPoints> AonReqPoints(int shape, int percent) {
    std::array<std::uint32_t, kAonReqPoints> points{};
    for (unsigned i = 0; i < kAonReqPoints; ++i)
        points[i] = AonReqPoint(shape, percent, i);
    return points;
}

std::uint8_t DialDigitValue(char c) {
    if (c == ',')
        return 11;
    if (c == '0')
        return 10;
    if (c >= '1' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    // Zero marks a character with no code, which ValidDialNumber rejects. An empty number passes.
    return 0;
}

bool ValidDialNumber(const std::string& number) {
    if (number.size() > 32)
        return false;
    for (char c : number) {
        if (DialDigitValue(c) == 0)
            return false;
    }
    return true;
}

std::uint32_t TxLineMask(const bool (&dial)[18], const int (&lineCount)[3]) {
    std::uint32_t mask = 0;
    for (unsigned n = 0; n < 18; ++n) {
        // Unit n / 6 gates its six boxes: box 7 sets bit 7 only when unit 1 has lines.
        if (lineCount[n / 6] > 0 && dial[n])
            mask |= 1u << n;
    }
    return mask;
}

} // namespace zelan::boardtest
