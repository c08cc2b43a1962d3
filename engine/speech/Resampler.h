#pragma once
// Sample rate conversion of 16-bit mono speech (the engine's 22050 Hz to the
// message waves' 16000 Hz), band-limited so that no aliasing reaches the line.
// The converter takes the speech in the pieces the engine delivers, so a message is
// converted as it is spoken and never held twice.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct soxr;

namespace zelan {

class TSpeechResampler {
public:
    // Converts fromRate to toRate; equal rates copy. A refused converter leaves Error set.
    TSpeechResampler(int fromRate, int toRate);
    ~TSpeechResampler();
    TSpeechResampler(const TSpeechResampler&) = delete;
    TSpeechResampler& operator=(const TSpeechResampler&) = delete;

    // Appends what `count` more samples give to `out`; false once the converter failed.
    bool Feed(const std::int16_t* samples, std::size_t count, std::vector<std::int16_t>& out);
    // Appends the converter's tail; false once the converter failed.
    bool Finish(std::vector<std::int16_t>& out);
    // The number of output samples that `count` input samples become, rounded up.
    std::size_t OutputFor(std::size_t count) const;

    std::string Error;

private:
    bool process(const std::int16_t* samples, std::size_t count, std::vector<std::int16_t>& out);

    int fromRate_;
    int toRate_;
    soxr* converter_ = nullptr;
};

// The converted samples; false with the reason when the converter refuses.
bool ResampleSpeech(const std::vector<std::int16_t>& in, int fromRate, int toRate,
                    std::vector<std::int16_t>& out, std::string* why = nullptr);

} // namespace zelan
