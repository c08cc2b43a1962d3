#pragma once
// The threads of a test run: the receive thread of the board under test, the transmit
// thread of a board of the second PCI kind and the console's receive thread. Each
// waits on its event, is asked to stop by a flag and one signal, and is joined.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FrameParser.h"
#include "device/ThreadPriority.h"
#include "units/SoglProtocol.h"

namespace zelan::boardtest {

class CJdx32Driver;

// Receive thread: per wake-up one read of up to 1 MB, the run counters, the dump and
// the frame parser.
class TMainRxThread {
public:
    static constexpr std::uint32_t kBufferSize = 1048576;
    using ReadFn =
        std::function<bool(std::uint8_t* buffer, std::uint32_t size, std::uint32_t* count)>;

    struct Options {
        std::int32_t event = -1;
        ReadFn read;
        // After each read of a local board: its status word (flags, overflow reset).
        std::function<void(TRxCounters&)> afterRead;
        // The whole read, while the dump switch is on.
        std::function<void(const std::uint8_t*, std::size_t)> dump;
        std::function<bool()> dumpOn;
        // The read is parsed only while the run is started.
        std::function<bool()> started;
    };

    TMainRxThread(TFrameParser& parser, Options options);
    ~TMainRxThread();
    TMainRxThread(const TMainRxThread&) = delete;
    TMainRxThread& operator=(const TMainRxThread&) = delete;

    void Start();
    // Asks the thread to end, signals its event once and waits for it.
    void Stop();
    bool Running() const { return thread_.joinable(); }
    // CPU time the thread has used, in seconds (0 when it does not run).
    double CpuSeconds();

private:
    void Execute();

    TFrameParser& parser_;
    Options options_;
    std::vector<std::uint8_t> buffer_;
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

// Status word 1 of a local board after a read: the three flags; at 0x8000 or above a
// reset, the error counts and an overflow.
void TakeLocalStatus(CJdx32Driver& driver, TRxCounters& counters);

// One 64-byte transmit frame: 32 slots, slot n the sample when bit n of the mask is set.
void BuildTxFrame(std::uint16_t sample, std::uint32_t lineMask, std::uint8_t* frame);

struct TTxCounters {
    using U32 = std::atomic<std::uint32_t>;
    U32 WakeUps{0};
    U32 Cycles{0};
    U32 BytesRead{0}; // in the current pass of the file
    U32 BytesWritten{0};
    U32 LastWrite{0};
    U32 MaxWrite{0};
    U32 FifoUnderflows{0};
    U32 TransferErrors{0};
    U32 LostInterrupts{0};
    void Reset();
};

// Transmit thread: file samples turned into line frames and written to the board.
class TTxThread {
public:
    static constexpr std::size_t kBufferSize = 65536;
    using WriteFn =
        std::function<bool(const std::uint8_t* data, std::uint32_t size, std::uint32_t* done)>;

    TTxThread(TTxCounters& counters, std::int32_t event, WriteFn write);
    ~TTxThread();
    TTxThread(const TTxThread&) = delete;
    TTxThread& operator=(const TTxThread&) = delete;

    // Opens the file; false when it cannot be read.
    bool Open(const std::string& path, std::uint32_t lineMask, bool cycle);
    void Start();
    void Stop();
    // One wake-up's work without the thread (the tests drive it so).
    bool Step();

    std::atomic<bool> TxOn{false};
    std::atomic<bool> Ended{false};
    std::atomic<bool> Cycle{false};
    std::size_t HeldFileBytes() const { return fileFill_; }
    std::uint64_t FileSize() const { return fileSize_; }
    // The lines of the next sample on.
    void SetMask(std::uint32_t lineMask) { mask_ = lineMask & 0x3FFFF; }

private:
    void Execute();

    TTxCounters& counters_;
    std::int32_t event_;
    WriteFn write_;
    std::FILE* file_ = nullptr;
    std::uint64_t fileSize_ = 0;
    std::atomic<std::uint32_t> mask_{0}; // changed by the window while it runs
    std::vector<std::uint8_t> fileBuf_;
    std::size_t fileFill_ = 0;
    std::vector<std::uint8_t> frameBuf_;
    std::size_t frameFill_ = 0;
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

// The console's 4-byte frames: 00, "G", low byte, type and high nibble.
class TPultParser {
public:
    TPultParser(TPultState& state, std::function<bool(std::uint32_t)> setDac);
    void Reset();
    void Feed(const std::uint8_t* data, std::size_t size);

private:
    void Frame(std::uint8_t low, std::uint8_t typeByte);

    TPultState& s_;
    std::function<bool(std::uint32_t)> setDac_;
    int state_ = 0;
    std::uint8_t low_ = 0;
    double sum_ = 0;
    unsigned sumCount_ = 0;
    std::uint32_t stableCount_ = 0;
    std::uint32_t generation_ = 0;
};

class TPultRxThread {
public:
    TPultRxThread(TPultParser& parser, TMainRxThread::Options options);
    ~TPultRxThread();
    void Start();
    void Stop();

private:
    TPultParser& parser_;
    TMainRxThread::Options options_;
    std::vector<std::uint8_t> buffer_;
    std::atomic<bool> terminated_{false};
    std::thread thread_;
};

} // namespace zelan::boardtest
