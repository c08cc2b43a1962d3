#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "TestDir.h"
#include "device/Event.h"
#include "network/StreamReceiver.h"
#include "network/UdpProtocol.h"

using namespace zelan::boardtest;
using namespace zelan::boardtest::udp;

namespace {

int Bound(const char* addr) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ParseAddr(addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

std::uint16_t PortOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

std::vector<std::uint8_t> Packet(std::uint16_t n) {
    std::vector<std::uint8_t> p(kPacketSize, static_cast<std::uint8_t>(n % 251 + 1));
    Put16(p.data(), kSync);
    Put16(p.data() + 2, n);
    return p;
}

class StreamReceiverTest : public ::testing::Test {
public:
    void SetUp() override {
        board = Bound("127.0.0.2");
        work = Bound("127.0.0.1");
        event.Create();
    }
    void TearDown() override {
        rx.Close();
        ::close(board);
        ::close(work);
    }
    void Open(int windowCode = 0, int logLevel = 0) {
        ASSERT_EQ(rx.Open(work, logLevel, windowCode, event.Handle(), dir.path.string(),
                          ParseAddr("127.0.0.2"), PortOf(board), 0),
                  0);
    }
    void Feed(std::uint16_t n) { rx.OnPacket(Packet(n).data(), 0); }
    void FeedRange(std::uint16_t first, unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            Feed(static_cast<std::uint16_t>(first + i));
    }
    // The resend requests that reached the board.
    std::vector<std::uint16_t> Requests() {
        std::vector<std::uint16_t> got;
        for (;;) {
            pollfd p{board, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                return got;
            std::uint8_t d[16];
            ssize_t n = ::recv(board, d, sizeof d, 0);
            EXPECT_EQ(n, 4);
            EXPECT_EQ(Get16(d), kSync);
            got.push_back(Get16(d + 2));
        }
    }
    std::uint32_t Stat(int which) {
        std::uint32_t s[TStreamReceiver::kStatCount];
        rx.GetStatistics(s);
        return s[which];
    }
    std::vector<std::uint8_t> ReadAll() {
        std::vector<std::uint8_t> buf(256 * kPacketData);
        buf.resize(rx.Read(buf.data(), static_cast<std::uint32_t>(buf.size())));
        return buf;
    }

    TestDir dir;
    int board = -1;
    int work = -1;
    CEvent event;
    TStreamReceiver rx;
};

} // namespace

TEST_F(StreamReceiverTest, InOrderPacketsAreReadInOrder) {
    Open();
    FeedRange(0, 4);
    auto data = ReadAll();
    ASSERT_EQ(data.size(), 4 * kPacketData);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(data[i * kPacketData], i % 251 + 1) << "packet " << i;
    EXPECT_EQ(Stat(TStreamReceiver::kSlotsDelivered), 4u);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(StreamReceiverTest, GapPostsResendsAndAResentPacketFillsItsSlot) {
    Open();
    FeedRange(0, 7); // ... 5, 6
    Feed(9);
    EXPECT_EQ(Requests(), (std::vector<std::uint16_t>{7, 8}));
    EXPECT_EQ(rx.Expected(), 10);
    EXPECT_EQ(Stat(TStreamReceiver::kFirstResends), 2u);
    EXPECT_EQ(Stat(TStreamReceiver::kActiveEntries), 2u);
    EXPECT_EQ(ReadAll().size(), 7 * kPacketData) << "the reader stops at the hole";
    Feed(7);
    EXPECT_EQ(Stat(TStreamReceiver::kResentReceived), 1u);
    EXPECT_EQ(Stat(TStreamReceiver::kActiveEntries), 1u);
    EXPECT_EQ(ReadAll().size(), 1 * kPacketData);
    Feed(8);
    EXPECT_EQ(ReadAll().size(), 2 * kPacketData);
}

TEST_F(StreamReceiverTest, DisplacedPacketsAreDroppedAndTheSixthResynchronises) {
    Open();
    for (std::uint16_t n = 65528; n < 65533; ++n)
        Feed(n);
    EXPECT_EQ(rx.Expected(), 0) << "five displaced packets change nothing";
    EXPECT_EQ(Stat(TStreamReceiver::kResyncs), 0u);
    Feed(65533);
    EXPECT_EQ(Stat(TStreamReceiver::kResyncs), 1u);
    EXPECT_EQ(rx.Expected(), 65534);
    EXPECT_EQ(ReadAll().size(), kPacketData);
}

TEST_F(StreamReceiverTest, GapAcrossTheWrap) {
    Open();
    for (std::uint16_t n = 65528; n < 65534; ++n)
        Feed(n); // resynchronises on 65533
    Feed(65534);
    Feed(2); // expected 65535: gap 3
    EXPECT_EQ(Requests(), (std::vector<std::uint16_t>{65535, 0, 1}));
    EXPECT_EQ(Stat(TStreamReceiver::kMaxGapSeen), 3u);
    EXPECT_EQ(rx.Expected(), 3);
}

TEST_F(StreamReceiverTest, UnansweredPacketIsAskedThreeTimesThenGivenUp) {
    Open();
    Feed(0);
    Feed(2);
    std::vector<std::uint8_t> read = ReadAll(); // packet 0
    FeedRange(3, 192);
    EXPECT_EQ(Requests(), (std::vector<std::uint16_t>{1, 1, 1}));
    EXPECT_EQ(Stat(TStreamReceiver::kSecondResends), 1u);
    EXPECT_EQ(Stat(TStreamReceiver::kThirdResends), 1u);
    EXPECT_EQ(Stat(TStreamReceiver::kGivenUp), 1u);
    EXPECT_EQ(Stat(TStreamReceiver::kActiveEntries), 0u);
    auto data = ReadAll();
    ASSERT_GE(data.size(), 2 * kPacketData);
    for (std::size_t i = 0; i < kPacketData; ++i)
        ASSERT_EQ(data[i], 0) << "a lost packet reads as zeros, byte " << i;
    EXPECT_EQ(data[kPacketData], 2 % 251 + 1);
}

TEST_F(StreamReceiverTest, FullResendListLosesTheRest) {
    Open();
    Feed(0);
    for (std::uint16_t n = 13; n <= 78; n += 13)
        Feed(n); // six gaps of 12: 72 missing, 64 entries
    EXPECT_EQ(Requests().size(), 64u);
    EXPECT_EQ(Stat(TStreamReceiver::kGivenUp), 8u);
    EXPECT_EQ(Stat(TStreamReceiver::kMaxActiveEntries), 64u);
}

TEST_F(StreamReceiverTest, UnreadSlotOverwrittenIsCounted) {
    Open();
    FeedRange(0, 256);
    EXPECT_EQ(rx.Overruns(), 0u);
    Feed(256);
    EXPECT_EQ(rx.Overruns(), 1u);
}

// The reader was held up while the writer went round the ring and further: the packets
// overwritten come as lost (zero bytes, counted), the rest in their order, none twice.
TEST_F(StreamReceiverTest, OverwrittenSlotsAreLostNotStaleData) {
    struct Case {
        unsigned fed;      // packets 0 .. fed - 1 arrive before the first read
        unsigned readFrom; // ... after the reader had taken packets below this one
    };
    for (const Case c : {Case{300, 0}, Case{256 + 255, 0}, Case{400, 100}, Case{700, 10}}) {
        SCOPED_TRACE(testing::Message() << "fed " << c.fed << " read from " << c.readFrom);
        TStreamReceiver r;
        ASSERT_EQ(r.Open(work, 0, 0, event.Handle(), dir.path.string(), ParseAddr("127.0.0.2"),
                         PortOf(board), 0),
                  0);
        std::vector<std::uint8_t> buf(1024 * kPacketData);
        for (std::uint16_t n = 0; n < c.fed; ++n) {
            r.OnPacket(Packet(n).data(), 0);
            if (n + 1u == c.readFrom) {
                ASSERT_EQ(r.Read(buf.data(), 1024 * kPacketData), c.readFrom * kPacketData);
            }
        }
        const std::uint32_t got = r.Read(buf.data(), static_cast<std::uint32_t>(buf.size()));
        const unsigned lost = c.fed - c.readFrom > 256 ? c.fed - c.readFrom - 256 : 0;
        ASSERT_EQ(got, (c.fed - c.readFrom) * kPacketData) << "one slot's worth per packet";
        for (unsigned k = 0; k < c.fed - c.readFrom; ++k) {
            const std::uint16_t n = static_cast<std::uint16_t>(c.readFrom + k);
            const std::uint8_t want = k < lost ? 0 : static_cast<std::uint8_t>(n % 251 + 1);
            ASSERT_EQ(buf[k * kPacketData], want) << "packet " << n;
            ASSERT_EQ(buf[k * kPacketData + kPacketData - 1], want) << "packet " << n;
        }
        std::uint32_t s[TStreamReceiver::kStatCount];
        r.GetStatistics(s);
        EXPECT_EQ(s[TStreamReceiver::kGivenUp], lost);
        EXPECT_EQ(r.Overruns(), lost);
        EXPECT_EQ(r.Read(buf.data(), static_cast<std::uint32_t>(buf.size())), 0u);
        // The stream goes on where it was.
        r.OnPacket(Packet(static_cast<std::uint16_t>(c.fed)).data(), 0);
        ASSERT_EQ(r.Read(buf.data(), static_cast<std::uint32_t>(buf.size())), kPacketData);
        EXPECT_EQ(buf[0], static_cast<std::uint8_t>(c.fed % 251 + 1));
    }
}

TEST_F(StreamReceiverTest, EventSignalledOncePerWindow) {
    Open(2); // four packets a window
    FeedRange(0, 3);
    EXPECT_EQ(event.Wait(0), kWaitTimeout);
    Feed(3);
    EXPECT_EQ(event.Wait(0), kWaitObject0);
}

TEST_F(StreamReceiverTest, LogFileByLevel) {
    Open(0, 3);
    FeedRange(0, 2);
    Feed(4);
    rx.Close();
    const std::string log = dir.read("127.0.0.2.log");
    EXPECT_NE(log.find("0 - Ok\n"), std::string::npos);
    EXPECT_NE(log.find("2 -> 4 Diff: 2 Resend items: 0\n"), std::string::npos);
    EXPECT_NE(log.find("  - Pkt 3 - Resend_0 posted 1\n"), std::string::npos);
}

TEST_F(StreamReceiverTest, WorkerWritesTheDataFile) {
    ASSERT_EQ(rx.Open(work, 0, 0, event.Handle(), dir.path.string(), ParseAddr("127.0.0.2"),
                      PortOf(board), TStreamReceiver::kWorker | TStreamReceiver::kDataFile),
              0);
    FeedRange(0, 3);
    while (Stat(TStreamReceiver::kSlotsDelivered) < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rx.Close();
    EXPECT_EQ(dir.read("127.0.0.2.dat").size(), 3 * kPacketData);
}

TEST_F(StreamReceiverTest, DuplicatesBetweenSwappedPairsDoNotResynchronise) {
    Open();
    // Pairs arrive swapped and each pair's first packet comes twice: every packet that
    // is stored breaks the row of displaced ones.
    for (std::uint16_t k = 0; k < 40; k += 2) {
        Feed(k + 1);
        Feed(k);
        Feed(k + 1);
    }
    EXPECT_EQ(Stat(TStreamReceiver::kResyncs), 0u);
    EXPECT_EQ(ReadAll().size(), 40 * kPacketData);
}

TEST_F(StreamReceiverTest, GiveUpAcrossTheWrap) {
    Open();
    for (std::uint16_t n = 65528; n < 65534; ++n)
        Feed(n); // resynchronises on 65533
    ReadAll();
    Feed(65534);
    Feed(1); // 65535 and 0 missing
    EXPECT_EQ(Requests(), (std::vector<std::uint16_t>{65535, 0}));
    for (unsigned i = 0; i < 192; ++i) {
        Feed(static_cast<std::uint16_t>(2 + i));
        if (i % 64 == 0)
            ReadAll();
    }
    EXPECT_EQ(Stat(TStreamReceiver::kGivenUp), 2u);
    EXPECT_EQ(Stat(TStreamReceiver::kActiveEntries), 0u);
    EXPECT_EQ(Requests().size(), 4u) << "second and third requests of both";
}

namespace {

// Late packets (resends answered after their packet was given up, duplicates) hold data
// older than what the reader has had: however many come in a row, and whether or not a
// cycle of losses ends on one, the reader is never taken back to them.
// `late` are how far behind the expected packet the late ones are.
void ExpectLatePacketsIgnored(StreamReceiverTest& t, const std::vector<std::uint16_t>& late,
                              unsigned lostBefore) {
    // The largest gap that is asked for: a jump of one more is out of the window.
    constexpr std::uint16_t kMaxGapJump = TStreamReceiver::kMaxGap - 1;
    t.Open();
    t.FeedRange(0, 20);
    std::uint16_t next = 20;
    if (lostBefore) {
        // Gaps fill the resend list and lose the rest; the cycle's other packets come
        // in order until its 256th, which is a late one.
        unsigned fed = 20;
        while (t.Stat(TStreamReceiver::kGivenUp) < lostBefore) {
            next = static_cast<std::uint16_t>(next + kMaxGapJump);
            t.Feed(next++);
            ++fed;
        }
        while (fed < 255) {
            t.Feed(next++);
            ++fed;
        }
    }
    t.ReadAll();
    for (std::uint16_t behind : late)
        t.Feed(static_cast<std::uint16_t>(next - behind));
    t.FeedRange(next, 8);
    // The cycle's resynchronisation waits for the first packet that is not late.
    EXPECT_EQ(t.Stat(TStreamReceiver::kResyncs), lostBefore ? 1u : 0u);
    EXPECT_EQ(t.rx.Expected(), static_cast<std::uint16_t>(next + 8));
    if (lostBefore)
        return; // the resends still asked for hold the reader (their numbers wrap the bytes)
    std::set<int> fresh; // the bytes the packets after the late ones are filled with
    for (unsigned i = 0; i < 8; ++i)
        fresh.insert(static_cast<std::uint16_t>(next + i) % 251 + 1);
    const auto after = t.ReadAll();
    EXPECT_EQ(after.size(), 8 * kPacketData);
    for (std::size_t at = 0; at < after.size(); at += kPacketData) {
        EXPECT_TRUE(fresh.count(after[at])) << "slot " << at / kPacketData;
    }
}

} // namespace

TEST_F(StreamReceiverTest, SixLatePacketsInARowNeverTakeTheReaderBack) {
    ExpectLatePacketsIgnored(*this, {10, 9, 8, 7, 6, 5}, 0);
}

TEST_F(StreamReceiverTest, ACycleOfLossesEndingOnALatePacketNeverTakesTheReaderBack) {
    ExpectLatePacketsIgnored(*this, {5}, 64);
}

// After a resynchronisation, resends and duplicates of the packets before it are late
// ones too: six of them in a row do not resynchronise back to them.
TEST_F(StreamReceiverTest, PacketsFromBeforeAResynchronisationStayLate) {
    Open();
    FeedRange(0, 20);
    for (std::uint16_t n = 100; n < 106; ++n)
        Feed(n); // the sixth far ahead resynchronises on 105
    ASSERT_EQ(Stat(TStreamReceiver::kResyncs), 1u);
    ReadAll();
    for (std::uint16_t n = 10; n < 16; ++n)
        Feed(n);
    FeedRange(106, 4);
    EXPECT_EQ(Stat(TStreamReceiver::kResyncs), 1u);
    EXPECT_EQ(rx.Expected(), 110);
    const auto after = ReadAll();
    ASSERT_EQ(after.size(), 4 * kPacketData);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(after[i * kPacketData], (106 + i) % 251 + 1) << "packet " << 106 + i;
}

namespace {

// A board streaming 500 packets a second through a relay that can replay packets late,
// on a clock the test moves. Every packet carries its emission count, so that the reader
// can be checked for going back in time.
struct ReplayRig {
    TStreamReceiver rx;
    std::uint64_t nowMs = 1000;
    std::uint32_t emitted = 0;
    std::uint16_t number = 0;
    std::uint32_t lastDelivered = 0;
    unsigned olderFrames = 0;
    unsigned delivered = 0;
    struct Held {
        std::uint64_t dueMs;
        std::vector<std::uint8_t> packet;
    };
    std::vector<Held> held;
    std::vector<std::uint8_t> readBuffer = std::vector<std::uint8_t>(64 * kPacketData);

    ReplayRig(int work, std::uint32_t board, std::uint16_t boardPort, const std::string& dir) {
        rx.SetClock([this] { return nowMs; });
        EXPECT_EQ(rx.Open(work, 0, 0, -1, dir, board, boardPort, 0), 0);
    }
    std::uint32_t Stat(int which) {
        std::uint32_t s[TStreamReceiver::kStatCount];
        rx.GetStatistics(s);
        return s[which];
    }
    std::vector<std::uint8_t> Make(std::uint16_t n) {
        std::vector<std::uint8_t> p(kPacketSize, 0);
        Put16(p.data(), kSync);
        Put16(p.data() + 2, n);
        Put32(p.data() + 4, ++emitted);
        return p;
    }
    void ReleaseDue() {
        for (std::size_t i = 0; i < held.size();) {
            if (held[i].dueMs <= nowMs) {
                rx.OnPacket(held[i].packet.data(), 0);
                held.erase(held.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
    }
    // One packet period (2 ms): the replays that are due, then the board's next packet,
    // kept to be replayed at `replayAtMs` when that is not 0.
    void Step(std::uint64_t replayAtMs = 0) {
        nowMs += 2;
        ReleaseDue();
        const auto p = Make(number++);
        rx.OnPacket(p.data(), 0);
        if (replayAtMs)
            held.push_back({replayAtMs, p});
        if (number % 16 == 0)
            Drain();
    }
    void Drain() {
        const std::uint32_t got =
            rx.Read(readBuffer.data(), static_cast<std::uint32_t>(readBuffer.size()));
        for (std::uint32_t at = 0; at < got; at += kPacketData) {
            const std::uint32_t stamp = Get32(readBuffer.data() + at);
            if (stamp == 0)
                continue; // a packet given up
            ++delivered;
            if (stamp <= lastDelivered)
                ++olderFrames;
            lastDelivered = std::max(lastDelivered, stamp);
        }
    }
};

} // namespace

// Packets replayed far more than a ring late (at 500 packets a second 0.6 s is 300
// packets), one by one among the live ones or as a burst in a row: none of them reaches
// the reader, and the stream is never resynchronised onto them.
TEST_F(StreamReceiverTest, PacketsReplayedLateNeverTakeTheReaderBack) {
    struct Case {
        const char* name;
        std::uint64_t replayMs;
        unsigned every; // every Nth packet of the replayed stretch is replayed
        unsigned stretch;
        bool burst; // the stretch's replays come all at once, in a row
    };
    const Case cases[] = {
        {"every 3rd of 20, 0.6 s", 600, 3, 20, false},
        {"every 3rd of 20, 1.2 s", 1200, 3, 20, false},
        {"20 in a row, 0.6 s", 600, 1, 20, true},
        {"20 in a row, 1.2 s", 1200, 1, 20, true},
        {"100 in a row, 0.4 s", 400, 1, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayRig r(work, ParseAddr("127.0.0.2"), PortOf(board), dir.path.string());
        for (int i = 0; i < 500; ++i)
            r.Step();
        // Three stretches replayed, a second apart.
        for (int round = 0; round < 3; ++round) {
            const std::uint64_t burstAt = r.nowMs + c.stretch * 2 + c.replayMs;
            for (unsigned k = 0; k < c.stretch; ++k) {
                const std::uint64_t at = c.burst ? burstAt : r.nowMs + 2 + c.replayMs;
                r.Step(k % c.every == 0 ? at : 0);
            }
            for (int i = 0; i < 500; ++i)
                r.Step();
        }
        r.Drain();
        EXPECT_EQ(r.olderFrames, 0u);
        EXPECT_EQ(r.Stat(TStreamReceiver::kResyncs), 0u);
        EXPECT_EQ(r.Stat(TStreamReceiver::kGivenUp), 0u);
        EXPECT_EQ(r.delivered, r.number) << "every live packet, once";
    }
}

// A board that restarts its numbering goes quiet and counts up again from its first
// number: once the old numbering has been silent for long enough, the new one is
// followed, whether the restart came soon after the stream started (its numbers are ones
// just passed) or long after; and nothing older than what was delivered comes after it.
TEST_F(StreamReceiverTest, ARestartOfTheNumberingIsFollowed) {
    struct Case {
        const char* name;
        unsigned before;   // packets of the first numbering
        unsigned silentMs; // the board's restart
        std::uint16_t restartAt;
    };
    const Case cases[] = {
        {"soon after the start", 100, 2000, 0},
        {"long after the start", 3000, 2000, 0},
        {"a quick restart", 3000, 100, 0},
        {"to numbers just behind", 3000, 1500, 2990},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayRig r(work, ParseAddr("127.0.0.2"), PortOf(board), dir.path.string());
        for (unsigned i = 0; i < c.before; ++i)
            r.Step();
        r.Drain();
        const std::uint32_t lastOld = r.emitted;
        r.nowMs += c.silentMs;
        r.number = c.restartAt;
        for (int i = 0; i < 1000; ++i)
            r.Step();
        r.Drain();
        EXPECT_EQ(r.olderFrames, 0u);
        EXPECT_EQ(r.Stat(TStreamReceiver::kResyncs), 1u);
        EXPECT_EQ(r.rx.Expected(), r.number);
        EXPECT_GT(r.lastDelivered, lastOld);
        // Only the packets before the old numbering had been quiet long enough are lost.
        const unsigned quietSteps = c.silentMs >= TStreamReceiver::kRestartQuietMs
                                        ? TStreamReceiver::kRestartRun - 1
                                        : (TStreamReceiver::kRestartQuietMs - c.silentMs) / 2 +
                                              TStreamReceiver::kRestartRun;
        EXPECT_GE(r.delivered, c.before + 1000 - quietSteps);
    }
}
