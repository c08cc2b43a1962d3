/*
 * Splits the board's receive byte stream into records: a header byte (low nibble kind, high nibble
 * line), a sync byte, then a body of FrameSize bytes. Kinds below 8 are ADC frames. They feed the
 * polarity checks, level or overload statistics and a per-channel sample block, which is published
 * to shown_ and passed to blockDone each time it fills. Kinds 8 and up carry 2-byte replies for
 * the reply hook. Parse state, including a record cut by a read boundary, carries over between
 * Feed calls. Counters are atomics written by the receive thread for other threads to read.
 */
#include "FrameParser.h"

#include <algorithm>
#include <cstring>

namespace zelan::boardtest {

namespace {
constexpr std::uint8_t kG = 0x47;
// The two ends of the sample range: polarity runs look for them, and overload counting counts
// them.
constexpr std::int16_t kLow = -32768; // 0x8000
constexpr std::int16_t kHigh = 32767; // 0x7FFF

// Counters that only the receive thread writes: a plain load and store is enough and
// spares the locked read-modify-write per sample. Returns the new value.
template <typename T> T Bump(std::atomic<T>& a, T by = 1) {
    const T v = a.load(std::memory_order_relaxed) + by;
    a.store(v, std::memory_order_relaxed);
    return v;
}
} // namespace

void TRxCounters::Reset() {
    TotalBytes = 0;
    LastRead = 0;
    MaxRead = 0;
    SyncErrors = 0;
    for (auto& f : AdcFrames)
        f = 0;
    TransferErrors = 0;
    LostInterrupts = 0;
    Overflows = 0;
    WatchdogOn = false;
    WatchdogAlarm = false;
    PhotoOpen = false;
}

// Default limits for each ADC: 4 equal extreme samples in a row decide a polarity check, and 16000
// samples without such a run end it undecided. Reset leaves these limits alone, so values from
// SetPolarityLimits survive it.
TFrameParser::TFrameParser() {
    for (unsigned k = 0; k < kAdcCount; ++k) {
        runLength_[k] = 4;
        limit_[k] = 16000;
    }
    Reset();
}

// Drops any held partial record and restarts at a header. Every polarity check becomes inactive
// with result 2, and the statistics and sample blocks are zeroed.
void TFrameParser::Reset() {
    counters_.Reset();
    state_ = kHeader;
    header_ = 0;
    kind_ = line_ = 0;
    resyncSteps_ = 0;
    held_ = 0;
    for (unsigned k = 0; k < kAdcCount; ++k) {
        fill_[k] = 0;
        for (unsigned c = 0; c < kAdcChannels; ++c) {
            TPolarityCheck& p = polarity_[k][c];
            p.Active = false;
            p.Run8000 = 0;
            p.Run7FFF = 0;
            p.Samples = 0;
            p.Result = 2;
            p.Finished = 0;
            levels_[k][c].Max = 0;
            levels_[k][c].Min = 0;
            levels_[k][c].Count = 0;
            for (unsigned i = 0; i < kChannelBlock; ++i) {
                block_[k][c][i] = 0;
                shown_[k][c][i].store(0, std::memory_order_relaxed);
            }
        }
    }
}

// An out-of-range ADC is ignored. The new values apply from the next frame, since ProcessAdcFrame
// loads them per frame.
void TFrameParser::SetPolarityLimits(unsigned adc, std::uint32_t runLength, std::uint32_t limit) {
    if (adc >= kAdcCount)
        return;
    runLength_[adc] = runLength;
    limit_[adc] = limit;
}

// The runs and sample count are cleared before Active is set. Result and Finished keep their old
// values until this check ends.
void TFrameParser::StartPolarityCheck(unsigned adc, unsigned channel) {
    if (adc >= kAdcCount || channel >= kAdcChannels)
        return;
    TPolarityCheck& p = polarity_[adc][channel];
    p.Run8000 = 0;
    p.Run7FFF = 0;
    p.Samples = 0;
    p.Active = true;
}

// Replies have 2-byte bodies. ADC frames are 24 bytes for device kind 2 at version 0x300 or later,
// and 12 bytes otherwise.
std::size_t TFrameParser::FrameSize() const {
    if (kind_ >= 8)
        return 2;
    return device_.kind == 2 && device_.version >= 0x300 ? 24 : 12;
}

void TFrameParser::TakeHeader(std::uint8_t h) {
    header_ = h;
    kind_ = h & 0x0F;
    line_ = h >> 4;
}

void TFrameParser::Feed(const std::uint8_t* data, std::size_t size) {
    // The settings flags and the per-ADC "any check active" flags are sampled once per call, so
    // all records of one read see the same settings.
    levelOn_ = LevelStatsOn.load(std::memory_order_relaxed);
    overloadOn_ = OverloadCountOn.load(std::memory_order_relaxed);
    for (unsigned k = 0; k < kAdcCount; ++k) {
        anyCheck_[k] = false;
        for (unsigned c = 0; c < kAdcChannels; ++c)
            anyCheck_[k] = anyCheck_[k] || polarity_[k][c].Active.load(std::memory_order_relaxed);
    }
    std::size_t pos = 0;
    if (state_ == kContinue) {
        // A record cut by the end of the last read: its tail starts this one. A read
        // shorter than the tail keeps what it brought and waits for the next.
        const std::size_t need = FrameSize() - held_;
        const std::size_t take = std::min(need, size);
        std::memcpy(partial_.data() + held_, data, take);
        held_ += take;
        pos = take;
        if (held_ < FrameSize())
            return;
        held_ = 0;
        state_ = kHeader;
        ProcessRecord(partial_.data());
    }
    while (pos < size) {
        switch (state_) {
        case kHeader: {
            const std::uint8_t b = data[pos++];
            // A byte that is not a valid header counts one sync error and moves to the resync
            // search.
            if (ValidHeader(b)) {
                TakeHeader(b);
                state_ = kSync;
            } else {
                SyncError();
                state_ = kResync;
            }
            break;
        }
        case kSync:
            if (data[pos++] == kG) {
                state_ = kBody;
            } else {
                SyncError();
                state_ = kResync;
            }
            break;
        case kBody: {
            const std::size_t fs = FrameSize();
            const std::size_t left = size - pos;
            if (left >= fs) {
                // Back to state 0 first: a reply handler may look at the state.
                state_ = kHeader;
                ProcessRecord(data + pos);
                pos += fs;
            } else {
                std::memcpy(partial_.data(), data + pos, left);
                held_ = left;
                pos = size;
                state_ = kContinue;
            }
            break;
        }
        // Bytes are skipped until a valid header appears. Each further 15 skipped bytes add one
        // more sync error. resyncSteps_ is not reset when a header is found, so its count
        // continues in kResyncSync.
        case kResync: {
            const std::uint8_t b = data[pos++];
            if (ValidHeader(b)) {
                TakeHeader(b);
                state_ = kResyncSync;
            } else if (++resyncSteps_ > 14) {
                SyncError();
                resyncSteps_ = 0;
            }
            break;
        }
        // The sync byte confirms the candidate header, and a newer valid header replaces it. Any
        // other byte returns to kResync. The error step limit here is FrameSize() + 2, that is 14
        // for 12-byte frames and 26 for 24-byte ones.
        case kResyncSync: {
            const std::uint8_t b = data[pos++];
            if (b == kG) {
                state_ = kBody;
            } else if (ValidHeader(b)) {
                TakeHeader(b);
            } else {
                state_ = kResync;
                if (++resyncSteps_ > FrameSize() + 2) {
                    SyncError();
                    resyncSteps_ = 0;
                }
            }
            break;
        }
        case kContinue: // only at the start of a read
            state_ = kHeader;
            break;
        }
    }
}

// AdcFrames counts records, so a 24-byte record counts once even though it is split into several
// frames below.
void TFrameParser::ProcessRecord(const std::uint8_t* body) {
    if (kind_ >= 8) {
        if (hooks_.reply)
            hooks_.reply(kind_ - 8, line_, body[0], body[1]);
        return;
    }
    const unsigned adc = kind_;
    Bump(counters_.AdcFrames[adc]);
    if (FrameSize() == 12) {
        ProcessAdcFrame(adc, body);
        return;
    }
    // 24 bytes from a network board of version 3.00 or later: groups of as many
    // samples as its first position has channels, each read as one 12-byte frame
    // whose missing samples are 0x8080.
    const int ch = device_.channels0;
    // A record whose first position reports a channel count outside 1..3 is counted but not
    // processed.
    if (ch < 1 || ch > 3)
        return;
    // Example: 2 channels give 4-byte groups, so 6 frames per record, each with 2 real samples and
    // 4 filled with 0x80 bytes.
    const std::size_t group = static_cast<std::size_t>(ch) * 2;
    std::uint8_t work[12];
    for (std::size_t g = 0; g < 24 / group; ++g) {
        std::memset(work, 0x80, sizeof work);
        std::memcpy(work, body + g * group, group);
        ProcessAdcFrame(adc, work);
    }
}

void TFrameParser::ProcessAdcFrame(unsigned adc, const std::uint8_t* frame) {
    std::int16_t s[kAdcChannels];
    // Samples are little-endian signed 16-bit values, one per channel.
    for (unsigned c = 0; c < kAdcChannels; ++c)
        s[c] = static_cast<std::int16_t>(frame[2 * c] | frame[2 * c + 1] << 8);

    if (anyCheck_[adc]) {
        const std::uint32_t runLength = runLength_[adc].load(std::memory_order_relaxed);
        const std::uint32_t limit = limit_[adc].load(std::memory_order_relaxed);
        for (unsigned c = 0; c < kAdcChannels; ++c) {
            TPolarityCheck& p = polarity_[adc][c];
            if (!p.Active.load(std::memory_order_relaxed))
                continue;
            // Any other value resets a run. Example with runLength 4: a fourth kLow in a row
            // decides 0, and a fourth kHigh decides 1. The polarity hook is called only if
            // unitStarted exists and returns true for this ADC.
            int decided = -1;
            if (s[c] == kLow) {
                if (Bump(p.Run8000) >= runLength)
                    decided = 0;
            } else {
                p.Run8000.store(0, std::memory_order_relaxed);
            }
            if (s[c] == kHigh) {
                if (Bump(p.Run7FFF) >= runLength)
                    decided = 1;
            } else {
                p.Run7FFF.store(0, std::memory_order_relaxed);
            }
            if (decided >= 0) {
                p.Result = static_cast<std::uint32_t>(decided);
                p.Active = false;
                Bump(p.Finished);
                if (hooks_.unitStarted && hooks_.unitStarted(adc) && hooks_.polarity)
                    hooks_.polarity(adc, c, static_cast<std::uint8_t>(decided));
                continue;
            }
            // Samples are counted only while no run has decided. Reaching the limit ends the check
            // with result 2, the same value Reset leaves.
            if (Bump(p.Samples) >= limit) {
                p.Result = 2;
                p.Active = false;
                Bump(p.Finished);
            }
        }
    }
    // With overload counting, Max counts samples at either extreme instead of holding a level.
    // Since Max and Min start at 0 after Reset, level Max never falls below 0 and Min never rises
    // above 0.
    if (levelOn_ || overloadOn_) {
        for (unsigned c = 0; c < kAdcChannels; ++c) {
            TLevelStats& l = levels_[adc][c];
            if (levelOn_) {
                if (s[c] > l.Max.load(std::memory_order_relaxed))
                    l.Max.store(s[c], std::memory_order_relaxed);
                if (s[c] < l.Min.load(std::memory_order_relaxed))
                    l.Min.store(s[c], std::memory_order_relaxed);
                Bump(l.Count);
            }
            if (overloadOn_) {
                if (s[c] == kHigh || s[c] == kLow)
                    Bump(l.Max);
                Bump(l.Count);
            }
        }
    }
    // Each frame adds one sample per channel. When kChannelBlock samples have been gathered, the
    // block is copied to shown_ for other threads and handed to blockDone before the next frame
    // starts overwriting it from index 0.
    unsigned f = fill_[adc];
    for (unsigned c = 0; c < kAdcChannels; ++c)
        block_[adc][c][f] = s[c];
    if (++f == kChannelBlock) {
        f = 0;
        for (unsigned c = 0; c < kAdcChannels; ++c)
            for (unsigned i = 0; i < kChannelBlock; ++i)
                shown_[adc][c][i].store(block_[adc][c][i], std::memory_order_relaxed);
        if (hooks_.blockDone)
            hooks_.blockDone(adc, block_[adc]);
    }
    fill_[adc] = f;
}

} // namespace zelan::boardtest
