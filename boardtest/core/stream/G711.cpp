/*
 * Expands one 8-bit G.711 code to a signed 16-bit sample: a 3-bit segment shifts a 4-bit mantissa,
 * and the top bit gives the sign.
 */
#include "G711.h"

namespace zelan::boardtest {

std::int16_t MuLawToLinear(std::uint8_t code) {
    const int u = ~code & 0xFF;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return std::int16_t((u & 0x80) ? 0x84 - t : t - 0x84);
}

std::int16_t ALawToLinear(std::uint8_t code) {
    const int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0)
        t += 8;
    else if (segment == 1)
        t += 0x108;
    else
        t = (t + 0x108) << (segment - 1);
    // After the XOR, a set top bit gives a positive A-law sample; in mu-law a set top bit gives a
    // negative one.
    return std::int16_t((a & 0x80) ? t : -t);
}

} // namespace zelan::boardtest
