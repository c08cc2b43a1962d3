#pragma once
// The board's byte stream split into records: header, "G", then 12 or 24 bytes of ADC
// samples or a 2-byte line-matching unit reply. Keeps the channel buffers, the polarity
// checks, the level statistics and the run counters that the windows read.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace zelan::boardtest {

constexpr unsigned kAdcCount = 3;
constexpr unsigned kAdcChannels = 6;
constexpr unsigned kChannelBlock = 1024; // samples per channel buffer

// Counters of one run, written by the receive thread and read by the windows.
struct TRxCounters {
    using U32 = std::atomic<std::uint32_t>;
    U32 TotalBytes{0};
    U32 LastRead{0};
    U32 MaxRead{0};
    U32 SyncErrors{0};
    U32 AdcFrames[kAdcCount] = {};
    U32 TransferErrors{0};
    U32 LostInterrupts{0};
    U32 Overflows{0};
    std::atomic<bool> WatchdogOn{false};
    std::atomic<bool> WatchdogAlarm{false};
    std::atomic<bool> PhotoOpen{false};
    void Reset();
};

// Polarity check of one line (ADC k, channel c).
struct TPolarityCheck {
    std::atomic<bool> Active{false};
    std::atomic<std::uint32_t> Run8000{0};
    std::atomic<std::uint32_t> Run7FFF{0};
    std::atomic<std::uint32_t> Samples{0};
    std::atomic<std::uint32_t> Result{2}; // 0: 0x8000 run, 1: 0x7FFF run, 2: undecided
    std::atomic<std::uint32_t> Finished{0};
};

// Level statistics of one line, switched on by the console tests.
struct TLevelStats {
    std::atomic<std::int32_t> Max{0}; // with the overload count on: samples at full scale
    std::atomic<std::int32_t> Min{0};
    std::atomic<std::uint32_t> Count{0};
};

class TFrameParser {
public:
    enum State { kHeader = 0, kSync = 1, kBody = 2, kContinue = 3, kResync = 4, kResyncSync = 5 };

    struct Device {
        int kind = 0;              // 0 and 1 local boards, 2 network board
        std::uint32_t version = 0; // 0x300 for 3.00
        int channels0 = 6;         // channel count of plug-in position 0
    };

    struct Hooks {
        // Line-matching unit reply: unit (kind - 8), line (high nibble), value, code byte.
        std::function<void(unsigned unit, unsigned line, std::uint8_t v, std::uint8_t code)> reply;
        // A polarity check decided on line (unit k, channel c): command 17 with value.
        std::function<void(unsigned unit, unsigned line, std::uint8_t value)> polarity;
        // Whether line-matching unit k is started (the polarity result goes to it).
        std::function<bool(unsigned unit)> unitStarted;
        // ADC k filled its 1024 samples per channel: the six buffers, channel 0 first.
        std::function<void(unsigned adc, const std::int16_t (*block)[kChannelBlock])> blockDone;
    };

    TFrameParser();
    void SetDevice(const Device& device) { device_ = device; }
    const Device& GetDevice() const { return device_; }
    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }
    TRxCounters& Counters() { return counters_; }

    // The run start: state 0, no partial frame, counters, checks and buffers cleared.
    void Reset();
    // One read of the stream; a record cut by its end is completed by the next reads.
    void Feed(const std::uint8_t* data, std::size_t size);
    State CurrentState() const { return state_; }

    // Per ADC: the run length that decides a check and the samples that end it.
    void SetPolarityLimits(unsigned adc, std::uint32_t runLength, std::uint32_t limit);
    // Starts the check of line (adc, channel): counts cleared, active.
    void StartPolarityCheck(unsigned adc, unsigned channel);
    TPolarityCheck& Polarity(unsigned adc, unsigned channel) { return polarity_[adc][channel]; }

    std::atomic<bool> LevelStatsOn{false};
    std::atomic<bool> OverloadCountOn{false};
    TLevelStats& Level(unsigned adc, unsigned channel) { return levels_[adc][channel]; }

    // The last full block of each channel (refreshed when an ADC completes a block).
    std::int16_t Sample(unsigned adc, unsigned channel, unsigned index) const {
        return shown_[adc][channel][index].load(std::memory_order_relaxed);
    }

    static bool ValidHeader(std::uint8_t h) {
        const unsigned kind = h & 0x0F;
        return !(h & 0x80) && ((kind < 3 && (h >> 4) == 0) || (kind >= 8 && kind <= 10));
    }

private:
    std::size_t FrameSize() const;
    void TakeHeader(std::uint8_t h);
    void ProcessRecord(const std::uint8_t* body);
    void ProcessAdcFrame(unsigned adc, const std::uint8_t* frame);
    void SyncError() { counters_.SyncErrors.fetch_add(1, std::memory_order_relaxed); }

    Device device_;
    Hooks hooks_;
    TRxCounters counters_;
    State state_ = kHeader;
    std::uint8_t header_ = 0;
    unsigned kind_ = 0;
    unsigned line_ = 0;
    std::uint32_t resyncSteps_ = 0;
    std::array<std::uint8_t, 24> partial_{};
    std::size_t held_ = 0;

    // Switches taken once per read.
    bool levelOn_ = false;
    bool overloadOn_ = false;
    bool anyCheck_[kAdcCount] = {};

    std::int16_t block_[kAdcCount][kAdcChannels][kChannelBlock] = {};
    unsigned fill_[kAdcCount] = {};
    std::atomic<std::int16_t> shown_[kAdcCount][kAdcChannels][kChannelBlock];
    TPolarityCheck polarity_[kAdcCount][kAdcChannels];
    std::atomic<std::uint32_t> runLength_[kAdcCount];
    std::atomic<std::uint32_t> limit_[kAdcCount];
    TLevelStats levels_[kAdcCount][kAdcChannels];
};

} // namespace zelan::boardtest
