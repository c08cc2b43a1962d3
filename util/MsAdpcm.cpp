/*
 * Decodes MS-ADPCM into interleaved 16-bit samples. decodeAdpcm cuts the data into
 * blockAlign-sized pieces and counts the ones decodeAdpcmBlock rejects. Each block begins with a
 * header of 7 bytes per channel: predictor index, delta and two samples. The two header samples
 * come out first, then each data byte gives two nibbles, high first, alternating channels.
 * expand() predicts from the last two samples and adds the scaled nibble, then updates its
 * channel's state. adpcmFormatFor picks the block format for a rate and channel count.
 */
#include "MsAdpcm.h"

#include <algorithm>

namespace zelan::util {

namespace {

constexpr std::array<int, 16> kAdaptation{230, 230, 230, 230, 307, 409, 512, 614,
                                          768, 614, 512, 409, 307, 230, 230, 230};

struct ChannelState {
    AdpcmCoef coef;
    int delta;
    int sample1;
    int sample2;
};

// Little-endian. The int16_t cast keeps the sign.
std::int16_t readLe16(const std::uint8_t* p) {
    return std::int16_t(p[0] | (p[1] << 8));
}

std::int16_t expand(ChannelState& s, unsigned nibble) {
    // Nibble 0xF gives -1, 0x8 gives -8 and 0x7 gives 7.
    const int signedNibble = (nibble & 8) ? int(nibble) - 16 : int(nibble);
    // The codec scales the prediction with an arithmetic shift (rounding down).
    int sample = ((s.sample1 * s.coef.c1 + s.sample2 * s.coef.c2) >> 8) + signedNibble * s.delta;
    sample = std::clamp(sample, -32768, 32767);
    s.sample2 = s.sample1;
    s.sample1 = sample;
    // The cap only stops a hostile block from overflowing; real streams stay far below it.
    s.delta = std::clamp((kAdaptation[nibble] * s.delta) >> 8, 16, 1 << 20);
    return std::int16_t(sample);
}

} // namespace

AdpcmFormat adpcmFormatFor(int sampleRate, int channels) {
    // Any channel count other than 2 gets a mono format.
    const bool stereo = channels == 2;
    switch (sampleRate) {
    case 16000:
        return stereo ? AdpcmFormat{16000, 2, 16384, 512, 500}
                      : AdpcmFormat{16000, 1, 8192, 256, 500};
    case 32000:
        return stereo ? AdpcmFormat{32000, 2, 32379, 1024, 1012}
                      : AdpcmFormat{32000, 1, 16189, 512, 1012};
    default:
        // Any rate other than 16000 or 32000 gets an 8000 Hz format, so a caller comparing rates
        // can detect the mismatch.
        return stereo ? AdpcmFormat{8000, 2, 8192, 512, 500} : AdpcmFormat{8000, 1, 4096, 256, 500};
    }
}

int decodeAdpcmBlock(const std::uint8_t* block, std::size_t size, int channels, int samplesPerBlock,
                     std::vector<std::int16_t>& out) {
    if (channels < 1 || channels > 2 || samplesPerBlock < 2)
        return -1;
    // Header fields are grouped by kind across channels. In stereo the predictors sit at 0 and 1,
    // the deltas at 2 and 4, sample1 at 6 and 8, and sample2 at 10 and 12.
    const std::size_t header = 7u * std::size_t(channels);
    if (size < header)
        return -1;
    ChannelState st[2]{};
    for (int c = 0; c < channels; ++c) {
        const unsigned predictor = block[c];
        // A predictor index outside the table rejects the whole block.
        if (predictor >= kAdpcmCoefs.size())
            return -1;
        st[c].coef = kAdpcmCoefs[predictor];
        st[c].delta = readLe16(block + channels + 2 * c);
        st[c].sample1 = readLe16(block + 3 * channels + 2 * c);
        st[c].sample2 = readLe16(block + 5 * channels + 2 * c);
    }
    // The header's two samples come oldest first.
    for (int c = 0; c < channels; ++c)
        out.push_back(std::int16_t(st[c].sample2));
    for (int c = 0; c < channels; ++c)
        out.push_back(std::int16_t(st[c].sample1));
    int frames = 2;
    // The header already gave two frames, so at most samplesPerBlock - 2 nibbles per channel
    // follow.
    const std::size_t nibbleLimit = std::size_t(samplesPerBlock - 2) * std::size_t(channels);
    std::size_t nibbles = 0;
    int channel = 0;
    // A short block stops at its end, and the samples decoded up to there stay in `out`.
    for (std::size_t i = header; i < size && nibbles < nibbleLimit; ++i) {
        for (unsigned nibble : {unsigned(block[i] >> 4), unsigned(block[i] & 0x0F)}) {
            if (nibbles == nibbleLimit)
                break;
            out.push_back(expand(st[channel], nibble));
            ++nibbles;
            channel = (channel + 1) % channels;
            if (channel == 0)
                ++frames;
        }
    }
    // Counts complete frames, including the two from the header.
    return frames;
}

int decodeAdpcm(const std::uint8_t* data, std::size_t size, int channels, int blockAlign,
                int samplesPerBlock, std::vector<std::int16_t>& out) {
    if (blockAlign <= 0)
        return 0;
    int bad = 0;
    for (std::size_t at = 0; at < size; at += std::size_t(blockAlign)) {
        // The last piece may be shorter than blockAlign. One shorter than the header counts as
        // bad, and `out` is appended to, never cleared.
        const std::size_t n = std::min(std::size_t(blockAlign), size - at);
        if (decodeAdpcmBlock(data + at, n, channels, samplesPerBlock, out) < 0)
            ++bad;
    }
    return bad;
}

} // namespace zelan::util
