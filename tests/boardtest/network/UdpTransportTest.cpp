/*
 * Tests the UDP transport against simulated network boards on loopback addresses. The fixture
 * collects the boards in a group and opens the transport on the group's port, with a temporary
 * folder. It then runs a search in which the first board gets the broadcast and every other board
 * is reached through the fixed address list. Each test checks the transport's numeric return
 * codes, the device records and the stream receiver's statistics while faults are set on the
 * simulated boards. SetUp creates the event that StartStream is given, and TearDown closes the
 * transport after every test.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "SimGroup.h"
#include "TestDir.h"
#include "device/Event.h"
#include "network/UdpTransport.h"
#include "sim/SimNetBoard.h"

using namespace zelan::boardtest;
using namespace zelan::boardtest::udp;

namespace {

// `sims` is a reference into `group`, so `group` must stay declared before it. `udp` is destroyed
// before `group`, so the transport goes before the boards it talks to.
class UdpTransportTest : public ::testing::Test {
protected:
    void SetUp() override { event.Create(); }
    void TearDown() override { udp.Close(); }

    // The group's port is copied after every add, so `port` is only meaningful once at least one
    // board exists.
    SimNetBoard& AddBoard(SimNetBoardConfig c = {}) {
        SimNetBoard& sim = group.Add(c);
        port = group.port;
        return sim;
    }
    SimNetBoardConfig At(const char* address) {
        SimNetBoardConfig c;
        c.address = address;
        return c;
    }
    // Needs at least one board, because `sims.front()` is used. An ASSERT failure here returns
    // only from this helper, and the calling test carries on.
    void OpenAndFind(std::uint32_t timeout = 300) {
        ASSERT_EQ(udp.Open(port, 0, dir.path.string(), timeout), 0);
        // The search goes to the first board and the rest come from the fixed list.
        udp.SetBroadcastAddress(sims.front()->Address());
        // With a single board this list stays empty and only the broadcast finds it.
        TFixedAddrList fixed;
        for (std::size_t i = 1; i < sims.size(); ++i)
            fixed.push_back(sims[i]->Address());
        ASSERT_EQ(udp.FindDevices(fixed, 4), 0);
    }
    // The device index is found by the address stored in each record, because the search order
    // need not follow the order of AddBoard. Returns -1 for a board that is not listed.
    int IndexOf(const SimNetBoard& sim) {
        for (int i = 0; i < udp.GetDeviceCount(); ++i) {
            std::uint8_t r[kRecordSize];
            udp.GetDeviceData(i, r);
            if (GetAddr(r + rec::kAddress) == sim.Address())
                return i;
        }
        return -1;
    }

    TestDir dir;
    SimGroup group;
    std::vector<std::unique_ptr<SimNetBoard>>& sims = group.sims;
    std::uint16_t port = 0;
    TUdpTransport udp;
    CEvent event;
};

} // namespace

// Opening while already open returns 0 without a second open. After the loop the transport is
// closed, so FindDevices returns 1.
TEST_F(UdpTransportTest, OpenAndCloseTwice) {
    AddBoard();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(udp.Open(port, 0, dir.path.string(), 300), 0);
        EXPECT_TRUE(udp.IsOpen());
        EXPECT_NE(udp.WorkPort(), 0);
        EXPECT_EQ(udp.Open(port, 0, dir.path.string(), 300), 0) << "already open";
        udp.Close();
        EXPECT_FALSE(udp.IsOpen());
    }
    EXPECT_EQ(udp.FindDevices({}, 4), 1) << "not open";
}

// Of the four boards, the type 1 board and the board with the foreign header are not expected in
// the list. Only `a` and the fourth board should be listed.
TEST_F(UdpTransportTest, FindListsOnlyBoardsOfTheMaskWithTheRightHeader) {
    SimNetBoard& a = AddBoard(At("127.0.0.2"));
    SimNetBoardConfig other = At("127.0.0.3");
    other.type = 1;
    AddBoard(other);
    SimNetBoard& foreign = AddBoard(At("127.0.0.4"));
    SimNetFaults f;
    f.foreignHeader = true;
    foreign.SetFaults(f);
    AddBoard(At("127.0.0.5"));
    OpenAndFind();
    EXPECT_EQ(udp.GetDeviceCount(), 2) << "type 1 and the foreign header are not listed";
    std::uint8_t r[kRecordSize];
    ASSERT_EQ(udp.GetDeviceData(IndexOf(a), r), 0);
    EXPECT_EQ(Get16(r + rec::kHwVersion), 200);
    EXPECT_EQ(r[rec::kChannels], 6);
    EXPECT_EQ(ReadText(r + rec::kDescription, rec::kDescriptionSize), "Sim board");
    // The foreign header's reply shows up in the kConfRejected counter. Index 5 lies past the two
    // listed devices, so GetDeviceData returns 1 and IsStreaming is false.
    std::uint32_t stats[4];
    udp.GetRxStatistics(stats);
    EXPECT_GE(stats[TUdpTransport::kConfRejected], 1u);
    EXPECT_EQ(udp.GetDeviceData(5, r), 1);
    EXPECT_FALSE(udp.IsStreaming(5));
}

// Return codes seen here are 4 for a wrong configuration password, 0 for the right one and 2 for
// an index past the device list.
TEST_F(UdpTransportTest, ConfigurationPasswordsAndBusy) {
    SimNetBoardConfig c = At("127.0.0.2");
    c.protection = 1;
    c.configPassword = "secret";
    SimNetBoard& sim = AddBoard(c);
    OpenAndFind();
    ASSERT_EQ(udp.GetDeviceCount(), 1);
    EXPECT_EQ(udp.GetConfig(0, "wrong"), 4);
    EXPECT_EQ(udp.GetConfig(0, "secret"), 0);
    EXPECT_EQ(udp.GetConfig(3, "secret"), 2);

    // The block is zero-filled apart from its description, the current password, the protection
    // and the port. The port is the only field the first SetConfig refuses.
    std::uint8_t block[kConfigSize] = {};
    WriteText(block + cfg::kDescription, 32, "Renamed");
    WriteText(block + cfg::kCurrentPassword, 32, "secret");
    block[cfg::kProtection] = 1;
    Put16(block + cfg::kPort, 1000);
    EXPECT_EQ(udp.SetConfig(block, 0), 5) << "a port below 4096 is refused";
    Put16(block + cfg::kPort, 47001);
    EXPECT_EQ(udp.SetConfig(block, 0), 0);
    auto stored = sim.ConfigBlock();
    EXPECT_EQ(ReadText(stored.data() + cfg::kDescription, 32), "Renamed");

    // While another address holds the board, the same calls get busy codes: 5 from GetConfig, 6
    // from SetConfig and 5 from SendCommand. The record then names the holder.
    sim.SetBusyHolder(ParseAddr("127.0.0.9"));
    EXPECT_EQ(udp.GetConfig(0, "secret"), 5);
    std::uint8_t r[kRecordSize];
    udp.GetDeviceData(0, r);
    EXPECT_EQ(AddrText(GetAddr(r + rec::kBusyHolder)), "127.0.0.9");
    EXPECT_EQ(udp.SetConfig(block, 0), 6);
    EXPECT_EQ(udp.SendCommand(0, kCmdGroupMask, 0, 1), 5);
}

// With protection 2, commands return 7 until StartStream has been given the start password. After
// that, an unknown command code gets 4, index 1 with a single board gets 2, and a silent board
// gets 6.
TEST_F(UdpTransportTest, CommandResults) {
    SimNetBoardConfig c = At("127.0.0.2");
    c.protection = 2;
    c.startPassword = "go";
    SimNetBoard& sim = AddBoard(c);
    OpenAndFind();
    EXPECT_EQ(udp.SendCommand(0, kCmdGroupMask, 0, 3), 7) << "no start password yet";
    EXPECT_EQ(udp.StartStream(0, 0, 0, event.Handle(), "go", 0, 0), 0);
    EXPECT_EQ(udp.SendCommand(0, kCmdGroupMask, 0, 3), 0);
    EXPECT_EQ(sim.GroupMask(), 3u);
    EXPECT_EQ(udp.SendCommand(0, 99, 0, 0), 4);
    EXPECT_EQ(udp.SendCommand(1, 6, 0, 0), 2);
    SimNetFaults f;
    f.silent = true;
    sim.SetFaults(f);
    EXPECT_EQ(udp.SendCommand(0, kCmdGroupMask, 0, 1), 6);
}

// Both threads send 20 commands with distinct values, so the board must log all 40 with none lost
// or merged.
TEST_F(UdpTransportTest, RequestsFromTwoThreadsAreSerialised) {
    SimNetBoard& sim = AddBoard();
    OpenAndFind();
    auto send = [&](std::uint32_t base) {
        for (std::uint32_t i = 0; i < 20; ++i)
            EXPECT_EQ(udp.SendCommand(0, kCmdSoglWord, 0, base + i), 0);
    };
    std::thread other(send, 1000);
    send(0);
    other.join();
    auto cmds = sim.Commands();
    EXPECT_EQ(cmds.size(), 40u);
}

// A request made while the stop command is still being tried waits for it, and the
// waiting thread's hook is called meanwhile (the window takes its messages there).
TEST_F(UdpTransportTest, RequestsWaitingForTheStopCommandCallTheWaitHook) {
    SimNetBoard& sim = AddBoard(At("127.0.0.2"));
    OpenAndFind(1500); // a try waits 500 ms
    // Only the port is set, to a value SetConfig accepts, so the configuration write can succeed
    // once the board answers.
    std::uint8_t block[kConfigSize] = {};
    Put16(block + cfg::kPort, 47001);
    struct Case {
        const char* name;
        std::function<int()> request;
    };
    const Case cases[] = {
        {"configuration read", [&] { return udp.GetConfig(0, ""); }},
        {"configuration write", [&] { return udp.SetConfig(block, 0); }},
        {"command", [&] { return udp.SendCommand(0, kCmdGroupMask, 0, 1); }},
    };
    const auto caller = std::this_thread::get_id();
    // Every case starts from blocked replies, so the stop command's tries go unanswered until the
    // hook clears the faults.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimNetFaults blocked;
        blocked.blockReplies = true;
        sim.SetFaults(blocked);
        int hooked = 0;
        // On the first call from the test thread while the stop is pending, the faults are
        // cleared. The board then answers the stop command, and after that the held request goes
        // through and returns 0.
        udp.SetWaitHook([&] {
            // Only the caller's waits: the stop command's thread calls it too.
            if (std::this_thread::get_id() != caller || !udp.StopPending())
                return;
            if (++hooked == 1)
                sim.SetFaults({}); // the board answers again
        });
        // Commands accumulate on the board across cases, so stop commands are counted against a
        // baseline.
        auto stops = [&] {
            const auto sent = sim.Commands();
            return std::count_if(sent.begin(), sent.end(),
                                 [](const SimNetCommand& x) { return x.code == kCmdStopStream; });
        };
        const auto before = stops();
        // The -1 comes back while the stop command is still being tried on another thread, as
        // StopPending shows later.
        ASSERT_EQ(udp.SendStopCommand(0, 0, [](int) {}), -1);
        // The stop command's first try is at the board: it holds the requests.
        for (int i = 0; i < 200 && stops() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The poll above allows up to 200 × 5 ms, about one second, for the first try to reach the
        // board.
        ASSERT_GT(stops(), before);
        EXPECT_EQ(c.request(), 0);
        EXPECT_GT(hooked, 0) << "the wait for the stop command went without the hook";
        // The hook is removed, and the loop waits for the stop to finish, so the next case starts
        // with no stop pending.
        udp.SetWaitHook(nullptr);
        while (udp.StopPending())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// With packetsPerSecond at 0 the board sends only what SendPackets asks for. Starting the same
// stream a second time returns 3.
TEST_F(UdpTransportTest, StreamWithLossesIsResentAndRead) {
    SimNetBoardConfig c = At("127.0.0.2");
    c.packetsPerSecond = 0;
    SimNetBoard& sim = AddBoard(c);
    OpenAndFind();
    ASSERT_EQ(udp.StartStream(0, 0, 0, event.Handle(), "", 0, 0), 0);
    EXPECT_TRUE(udp.IsStreaming(0));
    EXPECT_EQ(udp.StartStream(0, 0, 0, event.Handle(), "", 0, 0), 3);
    ASSERT_TRUE(sim.Streaming());
    EXPECT_EQ(sim.ClientPort(), udp.WorkPort());
    SimNetFaults f;
    // Packets 3, 4 and 10 are each dropped once and every seventh packet is duplicated. The
    // receiver must ask for the drops again and skip the duplicates.
    f.dropOnce = {3, 4, 10};
    f.duplicateEvery = 7;
    sim.SetFaults(f);
    sim.SendPackets(0, 40);
    std::vector<std::uint8_t> buf(1 << 20);
    std::uint32_t total = 0;
    while (total < 40 * kPacketData) {
        // On a five-second wait with no event, the test fails and prints the stream statistics and
        // the packet numbers the board was asked to resend.
        if (event.Wait(5000) != kWaitObject0) {
            std::uint32_t st[TStreamReceiver::kStatCount];
            udp.GetStreamStatistics(0, st);
            std::string text;
            for (auto v : st)
                text += std::to_string(v) + " ";
            text += "| asked:";
            for (auto v : sim.ResendRequests())
                text += " " + std::to_string(v);
            FAIL() << "read so far " << total << " stats " << text;
        }
        std::uint32_t got = 0;
        // The last argument is the room left in the buffer, so each read appends after the bytes
        // already taken.
        ASSERT_EQ(udp.ReadStream(0, buf.data() + total, &got,
                                 static_cast<std::uint32_t>(buf.size() - total)),
                  0);
        total += got;
    }
    EXPECT_EQ(total, 40 * kPacketData);
    // The first two bytes are checked against the start of the simulated data, so the read begins
    // at the first packet.
    EXPECT_EQ(buf[0], 0x00);
    EXPECT_EQ(buf[1], 'G');
    std::uint32_t s[TStreamReceiver::kStatCount];
    ASSERT_EQ(udp.GetStreamStatistics(0, s), 0);
    EXPECT_GE(s[TStreamReceiver::kResentReceived], 3u);
    EXPECT_EQ(s[TStreamReceiver::kGivenUp], 0u);
    auto asked = sim.ResendRequests();
    EXPECT_NE(std::find(asked.begin(), asked.end(), 10), asked.end());
    // After StopStream the stream index is no longer usable: statistics return 2 and reading
    // returns 3.
    EXPECT_EQ(udp.StopStream(0, true), 0);
    EXPECT_FALSE(sim.Streaming());
    EXPECT_EQ(udp.GetStreamStatistics(0, s), 2);
    std::uint32_t got = 0;
    EXPECT_EQ(udp.ReadStream(0, buf.data(), &got, 1024), 3);
}

// Both boards stream, so both have device slots whose events can be taken.
TEST_F(UdpTransportTest, UnsolicitedRepliesOnlyFromTheNamedBoard) {
    SimNetBoard& a = AddBoard(At("127.0.0.2"));
    SimNetBoard& b = AddBoard(At("127.0.0.3"));
    OpenAndFind();
    const int ia = IndexOf(a);
    const int ib = IndexOf(b);
    ASSERT_EQ(udp.StartStream(ia, 0, 0, event.Handle(), "", 0, 0), 0);
    ASSERT_EQ(udp.StartStream(ib, 0, 0, event.Handle(), "", 0, 0), 0);
    const std::uint32_t me = ParseAddr("127.0.0.1");
    // The unsolicited messages go to the port the transport last used to talk to board `a`.
    const std::uint16_t confPort = a.LastRequestPort();
    ASSERT_NE(confPort, 0);
    // A board naming another board is not believed; the board itself is.
    a.SendUnsolicited(kRestarted, b.Address(), me, confPort);
    a.SendUnsolicited(kStopPressed, a.Address(), me, confPort);
    std::uint32_t bits = 0;
    while (bits == 0) {
        ASSERT_EQ(udp.TakeDeviceEvents(ia, &bits), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(bits, 2u) << "stop button of board a";
    ASSERT_EQ(udp.TakeDeviceEvents(ib, &bits), 0);
    EXPECT_EQ(bits, 0u) << "board a cannot speak for board b";
    // `bits` is 0 after the check above, so the next loop polls until board b's own event arrives.
    // An index past the list returns 1.
    b.SendUnsolicited(kRestarted, b.Address(), me, confPort);
    while (bits == 0) {
        ASSERT_EQ(udp.TakeDeviceEvents(ib, &bits), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(bits, 1u);
    EXPECT_EQ(udp.TakeDeviceEvents(7, &bits), 1);
}

// At 2000 packets a second the event is signalled soon after the group mask is set. Close must
// then leave no stream running.
TEST_F(UdpTransportTest, CloseWhileStreamingFreesTheReceivers) {
    SimNetBoardConfig c = At("127.0.0.2");
    c.packetsPerSecond = 2000;
    SimNetBoard& sim = AddBoard(c);
    OpenAndFind();
    ASSERT_EQ(udp.StartStream(0, 0, 0, event.Handle(), "", 0, 0), 0);
    ASSERT_EQ(udp.SendCommand(0, kCmdGroupMask, 0, 1), 0);
    ASSERT_EQ(event.Wait(5000), kWaitObject0);
    EXPECT_GT(sim.PacketsSent(), 0u);
    udp.Close();
    EXPECT_FALSE(udp.IsStreaming(0));
}

// With resends ignored, only the late originals can fill the gaps. The test expects 10 of the 20
// packets to be counted as resent received and no resyncs.
TEST_F(UdpTransportTest, ReorderedPacketsFillTheirOwnSlots) {
    SimNetBoardConfig c = At("127.0.0.2");
    c.packetsPerSecond = 0;
    SimNetBoard& sim = AddBoard(c);
    OpenAndFind();
    ASSERT_EQ(udp.StartStream(0, 0, 0, event.Handle(), "", 0, 0), 0);
    SimNetFaults f;
    f.reorder = true;
    f.ignoreResends = true; // the late original answers the request
    sim.SetFaults(f);
    sim.SendPackets(0, 20);
    std::vector<std::uint8_t> buf(1 << 20);
    std::uint32_t total = 0;
    while (total < 20 * kPacketData) {
        ASSERT_EQ(event.Wait(5000), kWaitObject0) << "read so far " << total;
        std::uint32_t got = 0;
        ASSERT_EQ(udp.ReadStream(0, buf.data() + total, &got, 1 << 19), 0);
        total += got;
    }
    EXPECT_EQ(total, 20 * kPacketData);
    std::uint32_t s[TStreamReceiver::kStatCount];
    ASSERT_EQ(udp.GetStreamStatistics(0, s), 0);
    EXPECT_EQ(s[TStreamReceiver::kResyncs], 0u);
    EXPECT_EQ(s[TStreamReceiver::kResentReceived], 10u) << "each late original fills its slot";
}

// ReadText stops at the slot size when no zero is found. WriteText keeps size − 1 characters:
// "longer than the slot" becomes the seven characters "longer " followed by a zero.
TEST(UdpProtocol, TextSlotsAreBounded) {
    std::uint8_t record[kRecordSize];
    std::memset(record, 'A', sizeof record); // no terminating zero anywhere
    EXPECT_EQ(ReadText(record + rec::kDescription, rec::kDescriptionSize), std::string(32, 'A'));
    std::uint8_t slot[8];
    WriteText(slot, sizeof slot, "longer than the slot");
    EXPECT_EQ(slot[7], 0) << "a written slot always ends in a zero";
    EXPECT_EQ(ReadText(slot, sizeof slot), "longer ");
}

// The unit's reply frame occupies the first four bytes of the packet's data, ahead of the ADC
// frames that start with 0x00 and 'G'.
TEST_F(UdpTransportTest, UnitRepliesComeWithTheStream) {
    SimNetBoardConfig c = At("127.0.0.2");
    c.packetsPerSecond = 0;
    SimNetBoard& sim = AddBoard(c);
    OpenAndFind();
    ASSERT_EQ(udp.StartStream(0, 0, 0, event.Handle(), "", 0, 0), 0);
    ASSERT_EQ(udp.SendCommand(0, kCmdGroupMask, 0, 3), 0);
    ASSERT_EQ(udp.SendCommand(0, kCmdSoglWord, 0, 4u << 16 | 21u << 8), 0); // version
    sim.SendPackets(0, 1);
    ASSERT_EQ(event.Wait(5000), kWaitObject0);
    std::vector<std::uint8_t> buf(kPacketData);
    std::uint32_t got = 0;
    ASSERT_EQ(udp.ReadStream(0, buf.data(), &got, kPacketData), 0);
    ASSERT_EQ(got, kPacketData);
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 6),
              (std::vector<std::uint8_t>{0x08, 'G', 105, 21, 0x00, 'G'}))
        << "the reply, then the ADC frames";
}

TEST_F(UdpTransportTest, AnAnnounceNamingAnotherAddressIsNotListed) {
    SimNetBoard& real = AddBoard(At("127.0.0.2"));
    // A forger on another address answers the search with records that name the real
    // board's address and a third one: later requests, with their passwords, would
    // go to an address of its choosing.
    const int forger = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(forger, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = ParseAddr("127.0.0.7");
    // The forger binds the transport's configuration port on its own address, and that address is
    // passed in the fixed list so the search reaches it.
    me.sin_port = htons(port);
    ASSERT_EQ(::bind(forger, reinterpret_cast<sockaddr*>(&me), sizeof me), 0);
    std::thread answer([&] {
        std::uint8_t request[kDatagramSize];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // The two-second receive timeout ends the thread if no request comes. A failed or short
        // receive returns without replying.
        timeval wait{2, 0};
        ::setsockopt(forger, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (::recvfrom(forger, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from),
                       &len) != static_cast<ssize_t>(kDatagramSize))
            return;
        for (const char* named : {"127.0.0.2", "127.0.0.8"}) {
            std::uint8_t reply[kDatagramSize] = {};
            // Each forged reply is built as an announce: the header, the announce code and a
            // record whose address field names a different host.
            std::memcpy(reply, kHeader, kHeaderSize);
            reply[kCodeOffset] = kAnnounce;
            std::uint8_t* r = reply + kBodyOffset;
            r[rec::kType] = 2;
            r[rec::kChannels] = 6;
            std::memcpy(r + rec::kDescription, "Forged", 6);
            PutAddr(r + rec::kAddress, ParseAddr(named));
            ::sendto(forger, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    });
    // The forger is already bound and waiting, so its replies arrive during this search.
    ASSERT_EQ(udp.Open(port, 0, dir.path.string(), 300), 0);
    udp.SetBroadcastAddress(real.Address());
    ASSERT_EQ(udp.FindDevices({ParseAddr("127.0.0.7")}, 4), 0);
    // The thread is joined before its socket is closed. The list must then hold only the real
    // board, with its own description.
    answer.join();
    ::close(forger);
    ASSERT_EQ(udp.GetDeviceCount(), 1);
    std::uint8_t r[kRecordSize];
    ASSERT_EQ(udp.GetDeviceData(0, r), 0);
    EXPECT_EQ(GetAddr(r + rec::kAddress), real.Address());
    EXPECT_EQ(ReadText(r + rec::kDescription, rec::kDescriptionSize), "Sim board");
}
