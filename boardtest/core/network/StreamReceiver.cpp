/*
 * Orders one board's numbered packets into a ring of 256 slots indexed by the low byte of the
 * 16-bit number. OnPacket, under lock_, stores the expected packet, answers gaps of up to kMaxGap
 * with resend requests kept in a 64-entry table, and drops other packets or resynchronises the
 * ring on them. Read, or the worker thread, walks readNumber_ forward and delivers each slot's
 * data, or zeros for a packet that is lost, overwritten or unreachable. stats_ and overruns_ count
 * what happened, and the event is set after each window_ of stored packets.
 */
#include "StreamReceiver.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>

#include "Paths.h"
#include "UdpProtocol.h"
#include "device/Event.h"

namespace zelan::boardtest {

using namespace udp;

namespace {

std::uint64_t SteadyMs() {
    // A monotonic clock, so the restart quiet time is not disturbed by wall-clock changes.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// `n` is among the `passed` numbers before `ref`.
bool Behind(std::uint16_t ref, int passed, std::uint16_t n) {
    // The distance wraps modulo 65536. For example, ref 5 and n 65534 give 7, which is old if at
    // least 7 were passed. n equal to ref gives 0, which is never old.
    const int behind = static_cast<std::uint16_t>(ref - n);
    return behind > 0 && behind <= passed;
}

} // namespace

TStreamReceiver::TStreamReceiver() : ring_(kSlots * kPacketSize, 0), nowMs_(SteadyMs) {}

void TStreamReceiver::SetClock(std::function<std::uint64_t()> nowMs) {
    std::lock_guard lock(lock_);
    nowMs_ = std::move(nowMs);
}

TStreamReceiver::~TStreamReceiver() {
    Close();
}

int TStreamReceiver::Open(int workSocket, int logLevel, int windowCode, std::int32_t event,
                          const std::string& logFolder, std::uint32_t boardAddr,
                          std::uint16_t boardPort, std::uint32_t flags) {
    std::lock_guard lock(lock_);
    socket_ = workSocket;
    logLevel_ = logLevel;
    // The window is 1..128 packets. For example, code 3 gives 8, -2 gives 1 and 9 gives 128.
    window_ = 1u << std::clamp(windowCode, 0, 7);
    event_ = event;
    boardAddr_ = boardAddr;
    boardPort_ = boardPort;
    std::string base = paths::join(logFolder, AddrText(boardAddr));
    if (logLevel > 0) {
        log_ = std::fopen((base + ".log").c_str(), "wb");
        // A failure returns at once. A file already opened stays set until Close closes it.
        if (!log_)
            return 1;
    }
    if (flags & kDataFile) {
        data_ = std::fopen((base + ".dat").c_str(), "wb");
        if (!data_)
            return 2;
    }
    if (flags & kWorker) {
        // Set before the thread starts, so the worker loop does not exit on its first test.
        running_ = true;
        try {
            worker_ = std::thread([this] { Worker(); });
        } catch (...) {
            running_ = false;
            return 3;
        }
    }
    return 0;
}

void TStreamReceiver::Close() {
    // The flag is cleared and the worker joined before taking lock_, because the worker takes
    // lock_ on each pass. A second Close finds nothing to close.
    running_ = false;
    if (worker_.joinable())
        worker_.join();
    std::lock_guard lock(lock_);
    if (log_)
        std::fclose(log_);
    if (data_)
        std::fclose(data_);
    log_ = data_ = nullptr;
}

void TStreamReceiver::Log(int level, const char* fmt, ...) {
    // logLevel_ is the threshold: 1 for gaps, losses and resyncs, 2 for resend receipts, 3 for
    // every in-order packet. A line longer than 255 characters is cut.
    if (!log_ || logLevel_ < level)
        return;
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::fputs(line, log_);
}

void TStreamReceiver::Overwrite(std::uint8_t* slot, std::uint16_t number) {
    const std::uint16_t sync = Get16(slot);
    // A slot that the reader has taken has its sync word cleared, so only an unread packet with
    // another number counts. A duplicate of the same number does not count.
    if ((sync != kSync && sync != kSyncLost) || Get16(slot + 2) == number)
        return;
    ++overruns_;
    if (sync == kSync)
        ++stats_[kGivenUp]; // a packet already given up was counted then
}

void TStreamReceiver::Store(const std::uint8_t* packet) {
    const std::uint16_t number = Get16(packet + 2);
    std::uint8_t* slot = Slot(number);
    Overwrite(slot, number);
    // The whole packet is copied, header included, so the slot keeps its number for the reader.
    std::memcpy(slot, packet, kPacketSize);
}

void TStreamReceiver::MarkLost(std::uint16_t number) {
    std::uint8_t* slot = Slot(number);
    Overwrite(slot, number);
    // The marker, the number and zeroed data let the reader deliver zeros in this packet's place.
    Put16(slot, kSyncLost);
    Put16(slot + 2, number);
    std::memset(slot + 4, 0, kPacketData);
}

void TStreamReceiver::SignalByWindow() {
    // For example, with a window of 8 the event is set on every 8th stored packet. An event of -1
    // sets nothing.
    if (++storedForWindow_ >= window_) {
        storedForWindow_ = 0;
        if (event_ != -1)
            SetEventHandle(event_);
    }
}

bool TStreamReceiver::SendResend(std::uint16_t number) {
    std::uint8_t req[4];
    Put16(req, kSync);
    Put16(req + 2, number);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = boardAddr_;
    to.sin_port = htons(boardPort_);
    // The request is 4 bytes, the sync word and then the number, sent without blocking to the
    // board's last known port. A short or failed send is only counted.
    ssize_t n = socket_ < 0 ? -1
                            : ::sendto(socket_, req, sizeof req, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (n != static_cast<ssize_t>(sizeof req)) {
        ++stats_[kFailedSends];
        return false;
    }
    return true;
}

bool TStreamReceiver::Old(std::uint16_t n) const {
    // Both the current numbering's range and the range kept from before the last restart are
    // checked.
    return Behind(expected_, passed_, n) || Behind(prevExpected_, prevPassed_, n);
}

void TStreamReceiver::Advance(std::uint16_t next) {
    // For example, moving from expected 100 to 113 adds 13. Once passed_ reaches the cap, the
    // current range spans half the circle.
    passed_ = std::min(kPassedLimit, passed_ + static_cast<std::uint16_t>(next - expected_));
    if (passed_ == kPassedLimit)
        prevPassed_ = 0; // the numbering before a restart is half a circle back now
    expected_ = next;
}

void TStreamReceiver::HeardCurrent() {
    lastCurrentMs_ = nowMs_();
    // Any run of old numbers that might show a restart ends here.
    runLength_ = 0;
}

// Old numbers come back as single packets (resends, duplicates) or as scattered replays,
// interleaved with the current numbering. A restarted board instead goes quiet and then
// counts up again from its first number: a new numbering is taken only when the current
// one has been silent for kRestartQuietMs while at least kRestartRun consecutive numbers
// came in a row.
bool TStreamReceiver::RestartShown(std::uint16_t n) {
    // For example, old packets 10 through 15 in a row make a run of 6. A number out of sequence
    // starts the run again at 1.
    runLength_ = runLength_ > 0 && n == runNext_ ? runLength_ + 1 : 1;
    runNext_ = static_cast<std::uint16_t>(n + 1);
    return runLength_ >= kRestartRun && nowMs_() - lastCurrentMs_ >= kRestartQuietMs;
}

void TStreamReceiver::Resync(const std::uint8_t* packet, std::uint16_t number, bool restart) {
    if (restart) {
        // The old range is kept, so the old numbering's late packets stay old. passed_ restarts at
        // 0, so the new numbers are not old.
        prevExpected_ = expected_;
        prevPassed_ = passed_;
        passed_ = 0;
    } else {
        // Every number up to the new one is passed: packets before it stay old ones.
        passed_ = std::min(kPassedLimit, passed_ + static_cast<std::uint16_t>(number - expected_));
    }
    // Unread packets are discarded here without counting them as overruns. The reader moves to the
    // new number, and the resend table is emptied without counting entries as given up.
    std::fill(ring_.begin(), ring_.end(), 0);
    std::memcpy(Slot(number), packet, kPacketSize);
    readNumber_ = number;
    for (auto& e : entries_)
        e.active = false;
    activeEntries_ = 0;
    stats_[kActiveEntries] = 0;
    ++stats_[kResyncs];
    HeardCurrent();
}

void TStreamReceiver::OnPacket(const std::uint8_t* packet, std::uint16_t fromPort) {
    std::lock_guard lock(lock_);
    if (fromPort)
        boardPort_ = fromPort;
    const std::uint16_t n = Get16(packet + 2);

    // Every 256th packet the cycle's losses are checked; 64 or more given up lead to a resync on
    // this packet or, if it is old, on the next packet that is not.
    if (++cycleCount_ >= 256) {
        stats_[kLostLastCycle] = static_cast<std::uint32_t>(lostInCycle_);
        if (lostInCycle_ >= 64 && Old(n)) {
            // An old packet's data is older than what was read: the next packet that is
            // not old is the one to resynchronise on.
            cycleCount_ = 255;
        } else if (lostInCycle_ >= 64) {
            Log(1, "Pkt lost in cycle: %d\n  - Pkt resync: %d -> %d\n", lostInCycle_, expected_, n);
            Resync(packet, n);
            // The packet is in its slot now; go on as if it had been expected.
            expected_ = n;
            // Resync already counted passed_ up to n; this adds the one number for n itself.
            Advance(static_cast<std::uint16_t>(n + 1));
            outOfWindow_ = 0;
            SignalByWindow();
            cycleCount_ = 0;
            lostInCycle_ = 0;
            return;
        } else {
            cycleCount_ = 0;
            lostInCycle_ = 0;
        }
    }

    if (n == expected_) {
        Store(packet);
        HeardCurrent();
        Log(3, "%d - Ok\n", n);
        Advance(static_cast<std::uint16_t>(n + 1));
        SignalByWindow();
        outOfWindow_ = 0;
        Age();
        return;
    }

    // A linear search over all 64 entries for a number that was asked for again.
    for (int i = 0; i < kResendEntries; ++i) {
        Entry& e = entries_[i];
        if (e.active && e.number == n) {
            e.active = false;
            --activeEntries_;
            stats_[kActiveEntries] = static_cast<std::uint32_t>(activeEntries_);
            Store(packet);
            HeardCurrent();
            outOfWindow_ = 0; // only displaced packets in a row lead to a resync
            Log(2, "%d -> %d  - Resend received %d\n", expected_, n, i);
            ++stats_[kResentReceived];
            SignalByWindow();
            Age();
            return;
        }
    }

    // The difference is taken modulo 65536. For example, expected 200 and n 203 give 3: packet 203
    // is stored, and 200, 201 and 202 are requested with starting ages 0, 1 and 2, so the later
    // ones reach each resend age sooner.
    const int d = static_cast<std::uint16_t>(n - expected_);
    if (d >= 1 && d <= kMaxGap) {
        Log(1, "%d -> %d Diff: %d Resend items: %d\n", expected_, n, d, activeEntries_);
        stats_[kMaxGapSeen] = std::max<std::uint32_t>(stats_[kMaxGapSeen], d);
        Store(packet);
        HeardCurrent();
        outOfWindow_ = 0;
        Log(1, "  - Pkt %d - Ok\n", n);
        SignalByWindow();
        for (int k = 0; k < d; ++k) {
            const std::uint16_t missing = static_cast<std::uint16_t>(expected_ + k);
            int free = -1;
            for (int i = 0; i < kResendEntries; ++i) {
                if (!entries_[i].active) {
                    free = i;
                    break;
                }
            }
            if (free < 0) {
                // With the table full, the missing packet is given up at once and counts toward
                // this cycle's losses.
                MarkLost(missing);
                Log(1, "  - Pkt %d - Resend list full, lose\n", missing);
                ++lostInCycle_;
                ++stats_[kGivenUp];
                continue;
            }
            entries_[free] = Entry{true, missing, k};
            ++activeEntries_;
            SendResend(missing);
            Log(1, "  - Pkt %d - Resend_0 posted %d\n", missing, free);
            ++stats_[kFirstResends];
        }
        stats_[kActiveEntries] = static_cast<std::uint32_t>(activeEntries_);
        stats_[kMaxActiveEntries] =
            std::max<std::uint32_t>(stats_[kMaxActiveEntries], activeEntries_);
        // expected_ jumps past n; the missing packets now wait only in the table.
        Advance(static_cast<std::uint16_t>(n + 1));
        Age();
        return;
    }

    // An old packet (a resend answered after its packet was given up, a duplicate, a
    // replay) holds data older than what was read: it is dropped, and resynchronised on
    // only when the numbers and their timing show that the board restarted its numbering.
    if (Old(n)) {
        if (!RestartShown(n)) {
            // A late packet is dropped without being stored or counted.
            Log(1, "%d -> %d  - Late\n", expected_, n);
            return;
        }
        Log(1, "  - Pkt restart: %d -> %d\n", expected_, static_cast<std::uint16_t>(n + 1));
        Resync(packet, n, true);
        SignalByWindow();
        expected_ = n;
        Advance(static_cast<std::uint16_t>(n + 1));
        outOfWindow_ = 0;
        return;
    }
    // Neither expected, requested, within the gap limit nor old: such a packet breaks any restart
    // run.
    runLength_ = 0;
    // Only six in a row resync the ring, since any accepted packet clears the count. For example,
    // with expected 100 and packets 500 to 505, the first five are dropped and 505 becomes the new
    // position.
    if (++outOfWindow_ < 6) {
        Log(1, "%d -> %d  - Displaced\n", expected_, n);
        return;
    }
    Log(1, "  - Pkt %d - Ok\n", n);
    Log(1, "  - Pkt resync: %d -> %d\n", expected_, static_cast<std::uint16_t>(n + 1));
    Resync(packet, n);
    SignalByWindow();
    expected_ = n;
    Advance(static_cast<std::uint16_t>(n + 1));
    outOfWindow_ = 0;
}

void TStreamReceiver::Age() {
    // Ages count accepted packets that end in Age, not time. The second and third requests go out
    // at ages 64 and 128, and the packet is lost at 192.
    if (activeEntries_ == 0)
        return;
    for (int i = 0; i < kResendEntries; ++i) {
        Entry& e = entries_[i];
        if (!e.active)
            continue;
        ++e.age;
        if (e.age == 64) {
            SendResend(e.number);
            Log(1, "  = Pkt %d - Resend_1 posted %d\n", e.number, i);
            ++stats_[kSecondResends];
        } else if (e.age == 128) {
            SendResend(e.number);
            Log(1, "  = Pkt %d - Resend_2 posted %d\n", e.number, i);
            ++stats_[kThirdResends];
        } else if (e.age >= 192) {
            MarkLost(e.number);
            e.active = false;
            --activeEntries_;
            ++lostInCycle_;
            ++stats_[kGivenUp];
            Log(1, "  = Pkt %d - lost. Resend items: %d\n", e.number, activeEntries_);
        }
    }
    stats_[kActiveEntries] = static_cast<std::uint32_t>(activeEntries_);
}

void TStreamReceiver::Abandon(std::uint16_t number) {
    for (Entry& e : entries_) {
        if (e.active && e.number == number) {
            e.active = false;
            --activeEntries_;
            stats_[kActiveEntries] = static_cast<std::uint32_t>(activeEntries_);
        }
    }
    ++overruns_;
    ++stats_[kGivenUp];
}

std::uint32_t TStreamReceiver::ReadLocked(std::uint8_t* out, std::uint32_t size, bool toFile) {
    static const std::uint8_t kNoData[kPacketData] = {};
    std::uint32_t copied = 0;
    // To the file, at most one slot moves per call; to memory, as many whole slots as fit in size.
    for (;;) {
        std::uint8_t* slot = Slot(readNumber_);
        const std::uint16_t sync = Get16(slot);
        const bool filled = sync == kSync || sync == kSyncLost;
        // How far the slot's packet is ahead of the one wanted: ahead by a whole ring,
        // the wanted one was overwritten; behind, it is a leftover that is no data.
        const auto ahead = static_cast<std::int16_t>(Get16(slot + 2) - readNumber_);
        // A leftover behind the wanted number is cleared and the same slot looked at again. For
        // example, wanting 300 with 44 in the slot gives -256. A packet ahead by a ring, such as
        // 556, delivers zeros, because its overwrite was already counted.
        if (filled && ahead < 0) {
            Put16(slot, 0);
            continue;
        }
        // Empty while the writer is a whole ring further on: the wanted packet can no
        // longer arrive.
        const bool unreachable =
            !filled && static_cast<std::int16_t>(expected_ - readNumber_) > kSlots;
        if (!filled && !unreachable)
            break;
        // A slot never goes out in part: a size under 1280 copies nothing.
        if (!toFile && copied + kPacketData > size)
            break;
        const bool current = filled && ahead == 0;
        if (unreachable)
            Abandon(readNumber_);
        if (current)
            Put16(slot, 0);
        ++readNumber_;
        ++stats_[kSlotsDelivered];
        const std::uint8_t* data = current ? slot + 4 : kNoData;
        if (toFile) {
            if (data_)
                std::fwrite(data, 1, kPacketData, data_);
        } else {
            std::memcpy(out + copied, data, kPacketData);
        }
        copied += kPacketData;
        if (toFile)
            break;
    }
    return copied;
}

std::uint32_t TStreamReceiver::Read(void* buffer, std::uint32_t size) {
    std::lock_guard lock(lock_);
    return ReadLocked(static_cast<std::uint8_t*>(buffer), size, false);
}

void TStreamReceiver::Worker() {
    // lock_ is taken for one slot at a time, with a 1 ms sleep when nothing is ready, so OnPacket
    // can interleave. Without a data file the slots are consumed and discarded.
    while (running_.load()) {
        std::uint32_t got;
        {
            std::lock_guard lock(lock_);
            got = ReadLocked(nullptr, 0, true);
        }
        if (!got)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TStreamReceiver::Finish() {
    std::lock_guard lock(lock_);
    // Outstanding entries are counted as given up, but their slots are not marked lost.
    for (Entry& e : entries_) {
        if (!e.active)
            continue;
        e.active = false;
        ++lostInCycle_;
        ++stats_[kGivenUp];
    }
    activeEntries_ = 0;
    stats_[kActiveEntries] = 0;
}

void TStreamReceiver::GetStatistics(std::uint32_t out[kStatCount]) const {
    std::lock_guard lock(lock_);
    // Copies all counters under one lock, so they come from a single moment.
    std::memcpy(out, stats_, sizeof stats_);
}

std::uint32_t TStreamReceiver::Overruns() const {
    std::lock_guard lock(lock_);
    return overruns_;
}

std::uint16_t TStreamReceiver::Expected() const {
    std::lock_guard lock(lock_);
    return expected_;
}

} // namespace zelan::boardtest
