// Speech sample rate conversion: lengths, the pass band kept, what lies above the new
// Nyquist frequency removed (no aliasing onto the line), and a message converted in
// the engine's pieces equal to one converted whole.
#include "speech/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace zelan;

namespace {

std::vector<std::int16_t> tone(double hz, int rate, double seconds, double amplitude = 10000) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
    return s;
}

// Root mean square over the middle half, away from the converter's start and end.
double rms(const std::vector<std::int16_t>& s) {
    double sum = 0;
    const std::size_t from = s.size() / 4, to = s.size() * 3 / 4;
    for (std::size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

TEST(ResamplerTest, ToneLevelsAfterConversion) {
    struct Case {
        const char* what;
        double hz;
        double minRms, maxRms;
    } cases[] = {
        {"speech band kept", 1000, 6900, 7250}, // 10000 / sqrt(2) = 7071
        {"upper speech band kept", 3400, 6900, 7250},
        {"above 8 kHz removed, not folded back", 10000, 0, 10},
    };
    for (const auto& c : cases) {
        std::vector<std::int16_t> out;
        ASSERT_TRUE(ResampleSpeech(tone(c.hz, 22050, 1.0), 22050, 16000, out)) << c.what;
        EXPECT_NEAR(double(out.size()), 16000, 2) << c.what;
        const double level = rms(out);
        EXPECT_GE(level, c.minRms) << c.what;
        EXPECT_LE(level, c.maxRms) << c.what;
    }
}

TEST(ResamplerTest, EdgeCases) {
    std::vector<std::int16_t> out{1, 2, 3};
    std::string why;
    EXPECT_FALSE(ResampleSpeech({1, 2}, 0, 16000, out, &why));
    EXPECT_EQ(why, "invalid sample rate");
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(ResampleSpeech({}, 22050, 16000, out));
    EXPECT_TRUE(out.empty());
    const std::vector<std::int16_t> same{5, -7, 32767, -32768};
    ASSERT_TRUE(ResampleSpeech(same, 16000, 16000, out));
    EXPECT_EQ(out, same);
}

TEST(ResamplerTest, PiecesGiveWhatTheWholeGives) {
    const auto in = tone(440, 22050, 0.5);
    std::vector<std::int16_t> whole, pieces;
    ASSERT_TRUE(ResampleSpeech(in, 22050, 16000, whole));
    TSpeechResampler r(22050, 16000);
    // Pieces of uneven sizes, as the engine's callback delivers them.
    for (std::size_t at = 0, n = 1; at < in.size(); at += n, n = n * 3 % 4097 + 1)
        ASSERT_TRUE(r.Feed(in.data() + at, std::min(n, in.size() - at), pieces));
    ASSERT_TRUE(r.Finish(pieces));
    EXPECT_EQ(pieces, whole);
}

} // namespace
