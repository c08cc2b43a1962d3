#pragma once
// What the add-on parameters window computes: the caller-ID request waveform, the
// digit values of pulse dialling and the transmit line mask.
#include <array>
#include <cstdint>
#include <string>

namespace zelan::boardtest {

enum AonReqShape { kAonSin = 0, kAonRect = 1 };
constexpr unsigned kAonReqPoints = 32;

// Point i of the waveform at `percent` amplitude: the 16-bit sample in the low half,
// the point number in the high half.
std::uint32_t AonReqPoint(int shape, int percent, unsigned i);
std::array<std::uint32_t, kAonReqPoints> AonReqPoints(int shape, int percent);

// "1".."9" give 1..9, "0" gives 10 and "," 11; anything else 0.
std::uint8_t DialDigitValue(char c);
// A number the window accepts: at most 32 characters of "1234567890,".
bool ValidDialNumber(const std::string& number);

// Bit u * 6 + l: unit u is present (has lines) and line box u * 6 + l is ticked.
std::uint32_t TxLineMask(const bool (&dial)[18], const int (&lineCount)[3]);

} // namespace zelan::boardtest
