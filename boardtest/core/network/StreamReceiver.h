#pragma once
// Puts one network board's stream packets in order in a ring of 256 slots, asks the
// board again for missing packets and gives them up after a while.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelan::boardtest {

class TStreamReceiver {
public:
    static constexpr int kSlots = 256;
    static constexpr int kResendEntries = 64;
    static constexpr int kMaxGap = 12;
    // A packet whose number the receiver has passed, up to half the numbering back, is
    // an old one: a resend, duplicate or replay, however late it comes.
    static constexpr int kPassedLimit = 32768;
    // A board that restarts its numbering is silent while it restarts: numbers already
    // passed are taken as a new numbering only once the current one has been quiet this
    // long and a steady run of consecutive numbers keeps coming.
    static constexpr std::uint64_t kRestartQuietMs = 1000;
    static constexpr int kRestartRun = 6;

    enum Stat {
        kFailedSends,
        kFirstResends,
        kSecondResends,
        kThirdResends,
        kResentReceived,
        kResyncs,
        kLostLastCycle,
        kGivenUp,
        kActiveEntries,
        kMaxActiveEntries,
        kMaxGapSeen,
        kSlotsDelivered,
        kStatCount
    };

    // flags: bit 0 a worker thread drains the ring into the data file, bit 1 data file.
    enum Flags : std::uint32_t { kWorker = 1, kDataFile = 2 };

    TStreamReceiver();
    ~TStreamReceiver();
    TStreamReceiver(const TStreamReceiver&) = delete;
    TStreamReceiver& operator=(const TStreamReceiver&) = delete;

    // Results: 0, 1 log file, 2 data file, 3 thread. boardAddr in network byte order.
    int Open(int workSocket, int logLevel, int windowCode, std::int32_t event,
             const std::string& logFolder, std::uint32_t boardAddr, std::uint16_t boardPort,
             std::uint32_t flags);
    void Close();
    // One 1284-byte packet; fromPort is where the board sent it from (its resends go there).
    void OnPacket(const std::uint8_t* packet, std::uint16_t fromPort);
    // Copies whole 1280-byte slots in order; returns the bytes copied. A packet that was
    // overwritten before it was read, or that can no longer arrive, comes as 1280 zero
    // bytes like a packet given up, so that what follows keeps its place in the stream.
    std::uint32_t Read(void* buffer, std::uint32_t size);
    void GetStatistics(std::uint32_t out[kStatCount]) const;
    // The stream has ended: the packets still asked for again will not come and are
    // counted as given up, so that the figures are the stream's final ones.
    void Finish();
    // Packets the reader had not taken yet when their slot was needed again; each is
    // also counted as given up.
    std::uint32_t Overruns() const;
    std::uint16_t Expected() const;
    // Milliseconds of a monotonic clock (tests: their own).
    void SetClock(std::function<std::uint64_t()> nowMs);

private:
    struct Entry {
        bool active = false;
        std::uint16_t number = 0;
        int age = 0;
    };
    std::uint8_t* Slot(std::uint16_t number) { return ring_.data() + (number & 0xFF) * 1284u; }
    void Store(const std::uint8_t* packet);
    // Before `number` goes into its slot: an unread older packet there is lost.
    void Overwrite(std::uint8_t* slot, std::uint16_t number);
    // An unread packet that can no longer be delivered: no more resend requests for it.
    void Abandon(std::uint16_t number);
    void MarkLost(std::uint16_t number);
    // Starts the ring again at `number`: a jump ahead of the numbering, or (restart) a
    // new numbering whose packets are not newer by their numbers.
    void Resync(const std::uint8_t* packet, std::uint16_t number, bool restart = false);
    // Counts an old packet into the run that may show a restart; true once it does.
    bool RestartShown(std::uint16_t n);
    // A packet of the current numbering was stored.
    void HeardCurrent();
    void SignalByWindow();
    bool SendResend(std::uint16_t number);
    void Age();
    void Log(int level, const char* fmt, ...);
    std::uint32_t ReadLocked(std::uint8_t* out, std::uint32_t size, bool toFile);
    void Worker();

    mutable std::mutex lock_;
    int socket_ = -1;
    std::uint32_t boardAddr_ = 0;
    std::uint16_t boardPort_ = 0;
    std::FILE* log_ = nullptr;
    std::FILE* data_ = nullptr;
    std::thread worker_;
    std::uint32_t stats_[kStatCount] = {};
    std::uint32_t overruns_ = 0;
    std::int32_t event_ = -1;
    std::uint32_t window_ = 1;
    std::uint32_t storedForWindow_ = 0;
    std::vector<std::uint8_t> ring_;
    Entry entries_[kResendEntries];
    int activeEntries_ = 0;
    std::uint16_t expected_ = 0;
    int logLevel_ = 0;
    std::uint16_t readNumber_ = 0; // the packet the reader takes next
    int cycleCount_ = 0;
    int lostInCycle_ = 0;
    int outOfWindow_ = 0;
    // How many numbers before the expected one the receiver has moved past (at most
    // kPassedLimit): a packet among them is an old one. The numbering before a restart
    // keeps its own range, so that its late packets stay old after it.
    int passed_ = 0;
    std::uint16_t prevExpected_ = 0;
    int prevPassed_ = 0;
    bool Old(std::uint16_t n) const;
    // The run of consecutive old numbers, and when the current numbering was last heard.
    std::uint16_t runNext_ = 0;
    int runLength_ = 0;
    std::uint64_t lastCurrentMs_ = 0;
    std::function<std::uint64_t()> nowMs_;
    void Advance(std::uint16_t next);
    std::atomic<bool> running_{false};
};

} // namespace zelan::boardtest
