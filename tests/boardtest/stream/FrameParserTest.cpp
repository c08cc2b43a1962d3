/*
 * Tests the parser for the board's byte stream, which carries two kinds of record. An ADC record
 * is a header byte 0-2, then 'G', then six little-endian 16-bit samples. A unit reply is a header
 * with the line in bits 4-6 and 8 plus the unit in the low bits, then 'G', a value and a code. The
 * helpers build such streams, and Recorder installs hooks that copy every reply, polarity result
 * and finished channel-0 block, so parsers fed the same bytes in different pieces can be compared.
 * Other tests read the parser's counters, polarity and level tables and sample buffers after Feed.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "stream/FrameParser.h"

using namespace zelan::boardtest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends one 14-byte ADC record: the ADC index as header, 'G', then each sample low byte first,
// so -1000 (0xFC18) becomes 0x18, 0xFC.
void AddAdc(Bytes& s, unsigned adc, const std::int16_t (&samples)[6]) {
    s.push_back(static_cast<std::uint8_t>(adc));
    s.push_back('G');
    for (std::int16_t v : samples) {
        s.push_back(static_cast<std::uint8_t>(v & 0xFF));
        s.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
}

void AddReply(Bytes& s, unsigned unit, unsigned line, std::uint8_t v, std::uint8_t code) {
    s.push_back(static_cast<std::uint8_t>(line << 4 | (8 + unit)));
    s.push_back('G');
    s.push_back(v);
    s.push_back(code);
}

// Collects hook calls in arrival order; Attach must run before Feed, and started is what
// unitStarted answers for every unit.
struct Recorder {
    std::vector<std::tuple<unsigned, unsigned, int, int>> replies;
    std::vector<std::tuple<unsigned, unsigned, int>> polarity;
    std::vector<std::vector<std::int16_t>> blocks; // channel 0 of each finished block
    void Attach(TFrameParser& p, bool started = true) {
        TFrameParser::Hooks h;
        // Value and code are widened to int in the tuple, so the vectors compare directly with ==
        // in the tests.
        h.reply = [this](unsigned u, unsigned l, std::uint8_t v, std::uint8_t c) {
            replies.emplace_back(u, l, v, c);
        };
        h.polarity = [this](unsigned u, unsigned l, std::uint8_t v) {
            polarity.emplace_back(u, l, v);
        };
        h.unitStarted = [started](unsigned) { return started; };
        // b points to the ADC's channel arrays; only channel 0's kChannelBlock samples are copied.
        h.blockDone = [this](unsigned, const std::int16_t(*b)[kChannelBlock]) {
            blocks.emplace_back(b[0], b[0] + kChannelBlock);
        };
        p.SetHooks(h);
    }
};

// A stream of ADC records of all three ADCs and unit replies.
Bytes MixedStream() {
    Bytes s;
    // Forty ADC records cycle through ADCs 0, 1, 2, with channel 0 rising from -1000 by 100 and
    // channel 5 its negative. A reply follows records 0, 7, ..., 35, six in all, so the stream is
    // 40 × 14 + 6 × 4 = 584 bytes.
    for (int i = 0; i < 40; ++i) {
        const std::int16_t v = static_cast<std::int16_t>(i * 100 - 1000);
        AddAdc(s, static_cast<unsigned>(i % 3), {v, 1, 2, 3, 4, static_cast<std::int16_t>(-v)});
        if (i % 7 == 0)
            AddReply(s, static_cast<unsigned>(i % 3), static_cast<unsigned>(i % 8),
                     static_cast<std::uint8_t>(i), 5);
    }
    return s;
}

} // namespace

// Splits the stream at every offset from 1 to 583 into two Feed calls, so each record is cut at
// each of its byte positions. The parser must keep the partial record between calls and give the
// same replies and per-ADC frame counts as one Feed of the whole stream.
TEST(FrameParserTest, ARecordCutAtAnyOffsetIsProcessedExactlyOnce) {
    const Bytes s = MixedStream();
    TFrameParser whole;
    Recorder wr;
    wr.Attach(whole);
    whole.Feed(s.data(), s.size());
    // Checks the reference itself: a sync error here would make every comparison below
    // meaningless.
    ASSERT_EQ(whole.Counters().SyncErrors.load(), 0u);
    for (std::size_t cut = 1; cut < s.size(); ++cut) {
        TFrameParser p;
        Recorder r;
        r.Attach(p);
        p.Feed(s.data(), cut);
        p.Feed(s.data() + cut, s.size() - cut);
        ASSERT_EQ(r.replies, wr.replies) << "cut at " << cut;
        for (unsigned k = 0; k < 3; ++k)
            ASSERT_EQ(p.Counters().AdcFrames[k].load(), whole.Counters().AdcFrames[k].load());
        ASSERT_EQ(p.Counters().SyncErrors.load(), 0u) << "cut at " << cut;
    }
}

TEST(FrameParserTest, ReadsShorterThanTheMissingTailAreKept) {
    // One byte per read: every record is completed from several later reads.
    const Bytes s = MixedStream();
    TFrameParser whole, bytewise;
    Recorder wr, br;
    wr.Attach(whole);
    br.Attach(bytewise);
    whole.Feed(s.data(), s.size());
    for (std::uint8_t b : s)
        bytewise.Feed(&b, 1);
    EXPECT_EQ(br.replies, wr.replies);
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_EQ(bytewise.Counters().AdcFrames[k].load(), whole.Counters().AdcFrames[k].load());
    EXPECT_EQ(bytewise.Counters().SyncErrors.load(), 0u);
}

TEST(FrameParserTest, HeaderValidity) {
    // Expected validity per header byte: 0x00-0x02 are ADC headers, and 0x08, 0x39, 0x7A are
    // replies for units 0-2. A fourth unit (0x0B), a high nibble over an ADC index (0x10, 0x31),
    // bit 7 (0x80, 0x88), the 'G' byte 0x47, 0x03 and 0x0F are rejected.
    const std::pair<std::uint8_t, bool> cases[] = {
        {0x00, true},  {0x01, true},  {0x02, true},  {0x03, false}, {0x31, false},
        {0x39, true},  {0x08, true},  {0x7A, true},  {0x0B, false}, {0x88, false},
        {0x80, false}, {0x10, false}, {0x47, false}, {0x0F, false}};
    for (const auto& [h, valid] : cases)
        EXPECT_EQ(TFrameParser::ValidHeader(h), valid) << std::hex << int(h);

    TFrameParser p;
    Recorder r;
    r.Attach(p);
    const Bytes s = {0x39, 'G', 0x11, 0x05};
    p.Feed(s.data(), s.size());
    ASSERT_EQ(r.replies.size(), 1u);
    EXPECT_EQ(r.replies[0], std::make_tuple(1u, 3u, 0x11, 0x05)) << "unit 1, line 3";
}

TEST(FrameParserTest, SynchronisationErrors) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint32_t errors;
    };
    // One byte short of, exactly at, and well past sixteen garbage bytes: the expected counts 1,
    // 2, 2 show that a long run is counted again once it reaches sixteen bytes, and not once per
    // byte.
    Bytes fifteen(15, 0xFF);
    Bytes sixteen(16, 0xFF);
    Bytes thirty(30, 0xFF);
    // The case {0x00, 0x00} is a valid header not followed by 'G', which counts as a loss of sync
    // just as an invalid header byte does.
    const Case cases[] = {
        {"bit 7 header", {0x88}, 1},           {"no G", {0x00, 0x00}, 1},
        {"fifteen invalid bytes", fifteen, 1}, {"sixteen invalid bytes", sixteen, 2},
        {"thirty invalid bytes", thirty, 2},
    };
    for (const auto& c : cases) {
        TFrameParser p;
        p.Feed(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(p.Counters().SyncErrors.load(), c.errors) << c.name;
    }
}

TEST(FrameParserTest, ResynchronisesOnAHeaderFollowedByG) {
    // Only one error is expected for the whole run. The valid headers 0x01, 0x02, 0x00 without a
    // following 'G' add none, and the parser is back at kHeader after the complete record.
    Bytes s = {0xFF, 0xFF, 0x01, 0x02, 0x00}; // garbage, headers without "G"
    AddAdc(s, 0, {1, 2, 3, 4, 5, 6});
    TFrameParser p;
    p.Feed(s.data(), s.size());
    EXPECT_EQ(p.Counters().SyncErrors.load(), 1u);
    EXPECT_EQ(p.Counters().AdcFrames[0].load(), 1u);
    EXPECT_EQ(p.CurrentState(), TFrameParser::kHeader);
}

TEST(FrameParserTest, PackedFramesOfNewNetworkBoards) {
    struct Case {
        int channels;
        unsigned frames; // 12-byte frames made of one 24-byte record
    };
    // Each 24-byte record packs 12 / channels frames: 1 channel gives 12, 2 give 6, 3 give 4. With
    // 4 channels the test expects no block at all.
    for (const Case c : {Case{1, 12}, Case{2, 6}, Case{3, 4}, Case{4, 0}}) {
        TFrameParser p;
        p.SetDevice({2, 0x300, c.channels});
        Recorder r;
        r.Attach(p);
        Bytes s = {0x00, 'G'};
        for (int i = 0; i < 12; ++i) {
            s.push_back(static_cast<std::uint8_t>(i + 1));
            s.push_back(0x00);
        }
        // Enough records to finish one block of 1024 frames (or none for 4 channels).
        const unsigned records = c.frames ? 1024 / c.frames + 1 : 3;
        // records = 1024 / frames + 1 just crosses one block: 86 × 12 = 1032, 171 × 6 = 1026 and
        // 257 × 4 = 1028 frames.
        Bytes all;
        for (unsigned i = 0; i < records; ++i)
            all.insert(all.end(), s.begin(), s.end());
        p.Feed(all.data(), all.size());
        // AdcFrames counts records received, not the frames unpacked from them.
        EXPECT_EQ(p.Counters().AdcFrames[0].load(), records) << c.channels;
        if (c.frames == 0) {
            EXPECT_TRUE(r.blocks.empty());
            continue;
        }
        ASSERT_FALSE(r.blocks.empty()) << c.channels;
        // The first frame of a record carries samples 1.. of its group, the rest 0x8080.
        EXPECT_EQ(p.Sample(0, 0, 0), 1);
        // With 2 channels the first frame holds samples 1 and 2, so channel 0's second frame
        // starts at 3 = 1 + channels.
        EXPECT_EQ(p.Sample(0, 0, 1), 1 + c.channels);
        if (c.channels < 6) {
            EXPECT_EQ(p.Sample(0, static_cast<unsigned>(c.channels), 0),
                      static_cast<std::int16_t>(0x8080));
        }
    }
    // Older boards and local boards send 12-byte records.
    TFrameParser old;
    // With 0x299 instead of 0x300 in the second field, the same 14-byte record AddAdc builds is
    // parsed as one frame without sync errors.
    old.SetDevice({2, 0x299, 1});
    Bytes s;
    AddAdc(s, 0, {1, 2, 3, 4, 5, 6});
    old.Feed(s.data(), s.size());
    EXPECT_EQ(old.Counters().AdcFrames[0].load(), 1u);
    EXPECT_EQ(old.Counters().SyncErrors.load(), 0u);
}

TEST(FrameParserTest, PolarityChecks) {
    TFrameParser p;
    Recorder r;
    r.Attach(p);
    // Going by the cases below, four equal samples in a row decide a check on unit 1, and 20
    // samples without such a run end it undecided.
    p.SetPolarityLimits(1, 4, 20);
    p.StartPolarityCheck(1, 2);
    p.StartPolarityCheck(1, 3);
    p.StartPolarityCheck(1, 4);
    Bytes s;
    const std::int16_t lo = -32768, hi = 32767;
    // Channel 2: three lows, an interruption, then four lows: result 0.
    // Channel 3: four highs: result 1. Channel 4: nothing: undecided at 20 samples.
    const std::int16_t ch2[] = {lo, lo, lo, 0, lo, lo, lo, lo};
    // There are 24 records. Channel 2's low run is broken at sample 3 and completed at sample 7.
    // Channel 3's highs decide at sample 3, earlier than channel 2, which sets the order of the
    // hook calls checked below. Channel 4 only sees zeros.
    for (int i = 0; i < 24; ++i) {
        const std::int16_t a = i < 8 ? ch2[i] : 0;
        const std::int16_t b = i < 4 ? hi : 0;
        AddAdc(s, 1, {0, 0, a, b, 0, 0});
    }
    p.Feed(s.data(), s.size());
    // Results: 0 decided low, 1 decided high, 2 undecided when the sample limit ran out.
    EXPECT_EQ(p.Polarity(1, 2).Result.load(), 0u);
    EXPECT_EQ(p.Polarity(1, 3).Result.load(), 1u);
    EXPECT_EQ(p.Polarity(1, 4).Result.load(), 2u);
    for (unsigned c : {2u, 3u, 4u}) {
        EXPECT_FALSE(p.Polarity(1, c).Active.load());
        EXPECT_EQ(p.Polarity(1, c).Finished.load(), 1u);
    }
    // Commands 17 go out for decided checks only, in the order they were decided.
    ASSERT_EQ(r.polarity.size(), 2u);
    EXPECT_EQ(r.polarity[0], std::make_tuple(1u, 3u, 1));
    EXPECT_EQ(r.polarity[1], std::make_tuple(1u, 2u, 0));

    // With the unit not started nothing is sent.
    TFrameParser q;
    Recorder rq;
    // unitStarted answers false here, so the decided result is stored but the polarity hook is
    // never called.
    rq.Attach(q, false);
    q.SetPolarityLimits(0, 2, 100);
    q.StartPolarityCheck(0, 0);
    Bytes t;
    AddAdc(t, 0, {lo, 0, 0, 0, 0, 0});
    AddAdc(t, 0, {lo, 0, 0, 0, 0, 0});
    q.Feed(t.data(), t.size());
    EXPECT_EQ(q.Polarity(0, 0).Result.load(), 0u);
    EXPECT_TRUE(rq.polarity.empty());
}

TEST(FrameParserTest, LevelStatisticsAndOverloadCount) {
    TFrameParser p;
    Bytes s;
    AddAdc(s, 2, {100, -32768, 0, 0, 0, 0});
    AddAdc(s, 2, {-300, 32767, 0, 0, 0, 0});
    // Set before Feed; with it on, Level holds min, max and the number of records per ADC channel.
    p.LevelStatsOn = true;
    p.Feed(s.data(), s.size());
    EXPECT_EQ(p.Level(2, 0).Max.load(), 100);
    EXPECT_EQ(p.Level(2, 0).Min.load(), -300);
    EXPECT_EQ(p.Level(2, 0).Count.load(), 2u);
    TFrameParser q;
    // In this mode Max counts samples at either end of the range (-32768 and 32767 both). Channel
    // 1 gets 2 and channel 0 gets 0, while Count still counts records.
    q.OverloadCountOn = true;
    q.Feed(s.data(), s.size());
    EXPECT_EQ(q.Level(2, 1).Max.load(), 2) << "samples at full scale";
    EXPECT_EQ(q.Level(2, 0).Max.load(), 0);
    EXPECT_EQ(q.Level(2, 0).Count.load(), 2u);
}

TEST(FrameParserTest, BlocksOf1024SamplesPerAdc) {
    TFrameParser p;
    Recorder r;
    r.Attach(p);
    Bytes s;
    // 1030 records on ADC 1 fill exactly one 1024-sample block; the six extra records do not
    // produce a second block.
    for (int i = 0; i < 1030; ++i)
        AddAdc(s, 1, {static_cast<std::int16_t>(i), 0, 0, 0, 0, 0});
    p.Feed(s.data(), s.size());
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.blocks[0][0], 0);
    EXPECT_EQ(r.blocks[0][1023], 1023);
    EXPECT_EQ(p.Sample(1, 0, 1023), 1023);
    EXPECT_EQ(p.Sample(0, 0, 1023), 0) << "another ADC's buffer is untouched";
}
