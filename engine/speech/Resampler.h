#pragma once
// Sample rate conversion of 16-bit mono speech (the engine's 22050 Hz to the
// message waves' 16000 Hz), band-limited so that no aliasing reaches the line.
#include <cstdint>
#include <string>
#include <vector>

namespace zelan {

// The converted samples; false with the reason when the converter refuses.
bool ResampleSpeech(const std::vector<std::int16_t>& in, int fromRate, int toRate,
                    std::vector<std::int16_t>& out, std::string* why = nullptr);

} // namespace zelan
