#pragma once
// G.711 expansion of 8-bit mu-law and A-law samples to 16-bit linear PCM.
#include <cstdint>

namespace zelan::boardtest {

std::int16_t MuLawToLinear(std::uint8_t code);
std::int16_t ALawToLinear(std::uint8_t code);

} // namespace zelan::boardtest
