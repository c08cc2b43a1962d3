/*
 * Three kinds of thread block on an event handle and check a terminate flag after every wake-up.
 * Stop sets that flag, signals the event once and joins the thread. The main receive thread reads
 * up to kBufferSize bytes per wake-up, updates the run counters and hands the bytes to
 * TFrameParser::Feed; TakeLocalStatus serves as the afterRead step of a local board. The transmit
 * thread turns each 16-bit little-endian sample of a file into one 64-byte frame with BuildTxFrame
 * and writes the frames to the board, keeping any unwritten part for the next wake-up. The console
 * parser turns 4-byte frames into TPultState and may step a DAC toward a target.
 */
#include "StreamThreads.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "device/Event.h"
#include "device/JdxDriver.h"

namespace zelan::boardtest {

// ---- receive thread ----

TMainRxThread::TMainRxThread(TFrameParser& parser, Options options)
    : parser_(parser), options_(std::move(options)), buffer_(kBufferSize) {}

// Joining here keeps Execute from running on a destroyed object; destroying a joinable std::thread
// would also terminate the program.
TMainRxThread::~TMainRxThread() {
    Stop();
}

void TMainRxThread::Start() {
    // A second Start while the thread runs does nothing.
    if (thread_.joinable())
        return;
    // Cleared before the thread exists, so the flag left by an earlier Stop does not end the new
    // thread at once.
    terminated_ = false;
    thread_ = std::thread([this] { Execute(); });
}

void TMainRxThread::Stop() {
    if (!thread_.joinable())
        return;
    // The flag is set before the signal, so the woken thread finds it at its check after the wait.
    terminated_ = true;
    SetEventHandle(options_.event);
    thread_.join();
}

double TMainRxThread::CpuSeconds() {
    if (!thread_.joinable())
        return 0;
    clockid_t id;
    timespec ts{};
    // The thread's own CPU clock; if either call fails the result is 0, the same as when not
    // running.
    if (pthread_getcpuclockid(thread_.native_handle(), &id) != 0 || clock_gettime(id, &ts) != 0)
        return 0;
    // For example, tv_sec 2 and tv_nsec 500000000 give 2.5 seconds.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void TMainRxThread::Execute() {
    RaiseThreadPriority();
    TRxCounters& c = parser_.Counters();
    while (!terminated_.load()) {
        std::this_thread::yield();
        // A failed wait ends the thread; without a Stop, the flag is not set and Running stays
        // true.
        if (WaitEventHandle(options_.event, kInfinite) == kWaitFailed)
            break;
        // Stop wakes the thread through the event, so the flag is checked again before reading.
        if (terminated_.load())
            break;
        std::uint32_t count = 0;
        // With no read function the read counts as failed; count comes from the read.
        const bool ok = options_.read && options_.read(buffer_.data(), kBufferSize, &count);
        // Runs after every read, failed or empty too, so a local board's status is taken on each
        // wake-up.
        if (options_.afterRead)
            options_.afterRead(c);
        if (!ok || count == 0)
            continue;
        // Until the run is started, bytes read are dropped without touching the counters, the dump
        // or the parser.
        if (options_.started && !options_.started())
            continue;
        c.TotalBytes.fetch_add(count, std::memory_order_relaxed);
        c.LastRead.store(count, std::memory_order_relaxed);
        // MaxRead keeps the largest single read since the counters were last reset.
        if (count > c.MaxRead.load(std::memory_order_relaxed))
            c.MaxRead.store(count, std::memory_order_relaxed);
        // The dump gets the raw read before the parser sees it.
        if (options_.dump && options_.dumpOn && options_.dumpOn())
            options_.dump(buffer_.data(), count);
        // A record cut off at the end of this read is held by the parser and completed by the next
        // Feed.
        parser_.Feed(buffer_.data(), count);
    }
}

void TakeLocalStatus(CJdx32Driver& driver, TRxCounters& c) {
    std::uint32_t w = 0;
    // If the status cannot be read, flags and counts stay as they were.
    if (!driver.ReadBoardStatus(&w))
        return;
    // The three flags are overwritten on each read, while the error counts below accumulate.
    c.WatchdogOn = (w & kStatusWatchdogOn) != 0;
    c.WatchdogAlarm = (w & kStatusWatchdogAlarm) != 0;
    c.PhotoOpen = (w & kStatusPhotoOpen) != 0;
    // The top byte counts transfer errors and the next byte counts lost interrupts; for example, w
    // = 0x02030000 adds 2 and 3.
    if (w >= 0x8000u) {
        driver.Reset();
        c.TransferErrors.fetch_add(w >> 24, std::memory_order_relaxed);
        c.LostInterrupts.fetch_add((w >> 16) & 0xFF, std::memory_order_relaxed);
        if (w & kStatusOverflow)
            c.Overflows.fetch_add(1, std::memory_order_relaxed);
    }
}

// ---- transmit thread ----

void BuildTxFrame(std::uint16_t sample, std::uint32_t lineMask, std::uint8_t* frame) {
    // Zeroing first leaves every slot of an unset line, and bytes 36 to 63, at zero; only mask
    // bits 0 to 17 are looked at.
    std::memset(frame, 0, 64);
    for (unsigned n = 0; n < 18; ++n) {
        if (lineMask & (1u << n)) {
            // Slot n is bytes 2n (low) and 2n+1 (high); for example, sample 0x1234 with mask 0b101
            // puts 34 12 at bytes 0–1 and 4–5.
            frame[2 * n] = static_cast<std::uint8_t>(sample & 0xFF);
            frame[2 * n + 1] = static_cast<std::uint8_t>(sample >> 8);
        }
    }
}

void TTxCounters::Reset() {
    WakeUps = 0;
    Cycles = 0;
    BytesRead = 0;
    BytesWritten = 0;
    LastWrite = 0;
    MaxWrite = 0;
    FifoUnderflows = 0;
    TransferErrors = 0;
    LostInterrupts = 0;
}

TTxThread::TTxThread(TTxCounters& counters, std::int32_t event, WriteFn write)
    : counters_(counters), event_(event), write_(std::move(write)), fileBuf_(kBufferSize),
      frameBuf_(kBufferSize) {}

// The thread is joined before the file is closed, so Step never reads a closed file.
TTxThread::~TTxThread() {
    Stop();
    if (file_)
        std::fclose(file_);
}

bool TTxThread::Open(const std::string& path, std::uint32_t lineMask, bool cycle) {
    // Opening again drops the previous file.
    if (file_)
        std::fclose(file_);
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_)
        return false;
    std::fseek(file_, 0, SEEK_END);
    // A failing ftell returns -1, which becomes a size of 0.
    fileSize_ = static_cast<std::uint64_t>(std::max(0L, std::ftell(file_)));
    std::fseek(file_, 0, SEEK_SET);
    // Bits 0 to 17, the lines BuildTxFrame uses.
    mask_ = lineMask & 0x3FFFF;
    Cycle = cycle;
    // Both buffers are emptied, so no bytes of a previous file are sent; of the counters only
    // WakeUps and FifoUnderflows start again.
    fileFill_ = frameFill_ = 0;
    counters_.WakeUps = 0;
    counters_.FifoUnderflows = 0;
    TxOn = true;
    Ended = false;
    return true;
}

void TTxThread::Start() {
    // Start needs a file from a successful Open.
    if (thread_.joinable() || !file_)
        return;
    terminated_ = false;
    thread_ = std::thread([this] { Execute(); });
}

void TTxThread::Stop() {
    if (!thread_.joinable())
        return;
    terminated_ = true;
    SetEventHandle(event_);
    thread_.join();
}

void TTxThread::Execute() {
    RaiseThreadPriority();
    while (!terminated_.load()) {
        if (WaitEventHandle(event_, kInfinite) == kWaitFailed || terminated_.load())
            break;
        // Step returning false (transmission off, ended, or no file) ends the thread.
        if (!Step())
            break;
    }
}

bool TTxThread::Step() {
    // MaxWrite is cleared once, on the fourth wake-up after Open, and holds the largest write from
    // then on.
    if (counters_.WakeUps.fetch_add(1) + 1 == 4)
        counters_.MaxWrite = 0;
    // A false return also tells a caller driving Step directly that nothing more will be sent.
    if (!TxOn.load() || Ended.load() || !file_)
        return false;
    // Fill: the whole free space of the file buffer when 1 KB or more is free.
    const std::size_t space = kBufferSize - fileFill_;
    // Reading waits until at least 1 KB is free, so small reads are avoided.
    if (space >= 1024) {
        std::size_t got = std::fread(fileBuf_.data() + fileFill_, 1, space, file_);
        fileFill_ += got;
        counters_.BytesRead.fetch_add(static_cast<std::uint32_t>(got));
        // A short read marks the end of the file in this pass.
        if (got < space) {
            if (Cycle.load()) {
                counters_.Cycles.fetch_add(1);
                // A pass of odd length leaves one byte without its pair; the next pass
                // starts on a sample boundary of its own, so it is not shifted.
                if (fileFill_ % 2)
                    --fileFill_;
                // Rewinds and fills the rest of the buffer from the start of the file.
                std::fseek(file_, 0, SEEK_SET);
                const std::size_t rest = kBufferSize - fileFill_;
                got = std::fread(fileBuf_.data() + fileFill_, 1, rest, file_);
                fileFill_ += got;
                // Set, not added: BytesRead counts only what the new pass has read.
                counters_.BytesRead = static_cast<std::uint32_t>(got);
            } else if (counters_.FifoUnderflows.load() != 0 && fileFill_ < 2 && frameFill_ == 0) {
                // Ended once the board ran dry with nothing of the file left to send: an
                // underflow while frames were still held would cut off the file's end.
                Ended = true;
            }
        }
    }
    // Build the frames of the samples held.
    std::size_t used = 0;
    // Each 2 file bytes become 64 frame bytes; the bound keeps room for one whole frame, so at
    // most 1023 frames fit in 64 KB.
    while (frameFill_ < kBufferSize - 64 && fileFill_ - used >= 2) {
        // Samples are little-endian: bytes 34 12 give 0x1234.
        const auto sample = static_cast<std::uint16_t>(fileBuf_[used] | fileBuf_[used + 1] << 8);
        // The mask is read per frame, so SetMask takes effect from the next sample.
        BuildTxFrame(sample, mask_.load(), frameBuf_.data() + frameFill_);
        frameFill_ += 64;
        used += 2;
    }
    // Bytes not yet framed, an odd byte or what did not fit, move to the front for the next
    // wake-up.
    std::memmove(fileBuf_.data(), fileBuf_.data() + used, fileFill_ - used);
    fileFill_ -= used;
    // Write what was built; the part not taken waits for the next wake-up.
    std::uint32_t done = 0;
    // Without a write function done stays 0 and frames pile up until the buffer is full.
    if (frameFill_ && write_)
        write_(frameBuf_.data(), static_cast<std::uint32_t>(frameFill_), &done);
    // A write reporting more than it was given is clamped, so the memmove below stays in range.
    done = std::min<std::uint32_t>(done, static_cast<std::uint32_t>(frameFill_));
    // A partial write may stop inside a frame; the rest moves to the front and is sent first next
    // time.
    std::memmove(frameBuf_.data(), frameBuf_.data() + done, frameFill_ - done);
    frameFill_ -= done;
    counters_.BytesWritten.fetch_add(done);
    counters_.LastWrite = done;
    if (done > counters_.MaxWrite.load())
        counters_.MaxWrite = done;
    return true;
}

// ---- console ----

TPultParser::TPultParser(TPultState& state, std::function<bool(std::uint32_t)> setDac)
    : s_(state), setDac_(std::move(setDac)) {}

// Only the parser's own state is cleared; the counters in TPultState are left.
void TPultParser::Reset() {
    state_ = 0;
    low_ = 0;
    sum_ = 0;
    sumCount_ = 0;
    stableCount_ = 0;
    generation_ = 0;
}

// state_ and low_ survive between calls, so a frame may be split across reads.
void TPultParser::Feed(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        switch (state_) {
        case 0:
            // Hunting for the start byte, every other byte counts as one stream error.
            if (b == 0x00)
                state_ = 1;
            else
                s_.StreamErrors.fetch_add(1, std::memory_order_relaxed);
            break;
        case 1:
            if (b == 0x47) {
                state_ = 2;
            } else {
                s_.StreamErrors.fetch_add(1, std::memory_order_relaxed);
                // The byte that broke the pair is not tried again as a start byte.
                state_ = 0;
            }
            break;
        case 2:
            low_ = b;
            state_ = 3;
            break;
        default:
            Frame(low_, b);
            state_ = 0;
            break;
        }
    }
}

void TPultParser::Frame(std::uint8_t low, std::uint8_t typeByte) {
    // For example, low 0x34 and type byte 0x1A give type 1 and value 0xA34, 2612.
    const unsigned type = typeByte >> 4;
    const std::uint32_t value = std::uint32_t(typeByte & 0x0F) << 8 | low;
    switch (type) {
    case 1: {
        s_.Measurement = value;
        s_.Type1Frames.fetch_add(1, std::memory_order_relaxed);
        // With tracking off, a measurement only updates the value and its count.
        if (!s_.Tracking.load())
            return;
        // The generation first: a target read after it is at least as new.
        const std::uint32_t generation = s_.Generation.load();
        const std::uint32_t target = s_.Target.load();
        // A new generation restarts the stability count but not the running sum.
        if (generation != generation_) {
            generation_ = generation;
            stableCount_ = 0;
        }
        sum_ += value;
        // Averages 32 measurements (0.03125 is 1/32) and moves the DAC at most one step, within 0
        // to 4095.
        if (++sumCount_ >= 32) {
            const double average = sum_ * 0.03125;
            std::uint32_t dac = s_.DacTracking.load();
            std::uint32_t next = dac;
            if (target > average && dac < 4095)
                ++next;
            else if (target < average && dac > 0)
                --next;
            // A new voltage set meanwhile wins: the step is dropped, not written over it.
            if (next != dac && s_.DacTracking.compare_exchange_strong(dac, next) && setDac_)
                setDac_(next); // a time-out during tracking is ignored
            sum_ = 0;
            sumCount_ = 0;
        }
        // Within one of the target; adding 1 on each side avoids unsigned wrap when the target is
        // 0, so target 100 accepts 99 to 101.
        if (value + 1 >= target && value <= target + 1) {
            // The count is cleared only here or on a new generation; leaving the window only
            // clears Stable.
            if (++stableCount_ >= 128) {
                stableCount_ = 0;
                // Records which target generation the stability belongs to.
                s_.StableGeneration = generation;
                s_.Stable = true;
            }
        } else if (s_.Stable.load()) {
            // Counts only changes from stable to unstable.
            s_.StabilityLost.fetch_add(1);
            s_.Stable = false;
        }
        s_.StableCount = stableCount_;
        return;
    }
    case 2:
        // The read-back is inverted: a raw value of 0 means DAC 4095.
        s_.DacReadBack = 4095 - value;
        s_.Type2Frames.fetch_add(1, std::memory_order_relaxed);
        return;
    case 3: {
        const unsigned address = typeByte & 0x0F;
        // Only register addresses 0 to 4 exist; others count as bad frames.
        if (address < 5) {
            s_.Registers[address] = low;
            s_.Type3Frames.fetch_add(1, std::memory_order_relaxed);
        } else {
            s_.BadFrames.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    case 4:
        s_.BadFrames.fetch_add(1, std::memory_order_relaxed);
        return;
    // Types 0 and 5 to 15 count as stream errors.
    default:
        s_.StreamErrors.fetch_add(1, std::memory_order_relaxed);
        return;
    }
}

TPultRxThread::TPultRxThread(TPultParser& parser, TMainRxThread::Options options)
    : parser_(parser), options_(std::move(options)), buffer_(TMainRxThread::kBufferSize) {}

TPultRxThread::~TPultRxThread() {
    Stop();
}

void TPultRxThread::Start() {
    if (thread_.joinable())
        return;
    terminated_ = false;
    // Same wait-and-read loop as the main receive thread, but with no afterRead, started check or
    // run counters.
    thread_ = std::thread([this] {
        RaiseThreadPriority();
        while (!terminated_.load()) {
            if (WaitEventHandle(options_.event, kInfinite) == kWaitFailed || terminated_.load())
                break;
            std::uint32_t count = 0;
            if (!(options_.read &&
                  options_.read(buffer_.data(), TMainRxThread::kBufferSize, &count)) ||
                count == 0)
                continue;
            if (options_.dump && options_.dumpOn && options_.dumpOn())
                options_.dump(buffer_.data(), count);
            parser_.Feed(buffer_.data(), count);
        }
    });
}

void TPultRxThread::Stop() {
    if (!thread_.joinable())
        return;
    terminated_ = true;
    SetEventHandle(options_.event);
    thread_.join();
}

} // namespace zelan::boardtest
