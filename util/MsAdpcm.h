#pragma once
// MS-ADPCM (format tag 2, 4 bits a sample) decoding. Every block carries its own
// predictor state, so a bad block spoils only itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelan::util {

struct AdpcmCoef {
    std::int16_t c1;
    std::int16_t c2;
};

inline constexpr std::array<AdpcmCoef, 7> kAdpcmCoefs{
    {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}}};

struct AdpcmFormat {
    int sampleRate;
    int channels;
    int bytesPerSecond;
    int blockAlign;
    int samplesPerBlock;
};

// The source format a listener expects: a rate other than 16000 or 32000 takes the
// 8000 Hz format, a channel count other than 2 the mono one.
AdpcmFormat adpcmFormatFor(int sampleRate, int channels);

// Decodes one block (a trailing partial block too, as far as it goes) into interleaved
// 16-bit samples appended to `out`. Returns the frames decoded, or -1 for a malformed
// block (too short for its header, or a predictor outside the coefficient table).
int decodeAdpcmBlock(const std::uint8_t* block, std::size_t size, int channels, int samplesPerBlock,
                     std::vector<std::int16_t>& out);

// Decodes consecutive blocks of `blockAlign` bytes; malformed blocks are skipped.
// Returns the number of malformed blocks.
int decodeAdpcm(const std::uint8_t* data, std::size_t size, int channels, int blockAlign,
                int samplesPerBlock, std::vector<std::int16_t>& out);

} // namespace zelan::util
