// Throughput of a network board's stream receiver: packets put in order into the ring
// and taken out by the reader, in order and with gaps filled by resent packets.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "network/StreamReceiver.h"
#include "network/UdpProtocol.h"

using namespace zelan::boardtest;
using namespace zelan::boardtest::udp;

namespace {

struct Loopback {
    int board = -1;
    int work = -1;
    std::uint16_t boardPort = 0;
    Loopback() {
        board = ::socket(AF_INET, SOCK_DGRAM, 0);
        work = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = ParseAddr("127.0.0.2");
        ::bind(board, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(board, reinterpret_cast<sockaddr*>(&a), &len);
        boardPort = ntohs(a.sin_port);
        a.sin_addr.s_addr = ParseAddr("127.0.0.1");
        a.sin_port = 0;
        ::bind(work, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Loopback() {
        ::close(board);
        ::close(work);
    }
};

// Packets in order, the reader taking them every `window` packets.
void BM_InOrder(benchmark::State& state) {
    Loopback net;
    TStreamReceiver rx;
    rx.Open(net.work, 0, 3, -1, std::filesystem::temp_directory_path().string(),
            ParseAddr("127.0.0.2"), net.boardPort, 0);
    std::vector<std::uint8_t> packet(kPacketSize, 0x11);
    std::vector<std::uint8_t> out(256 * kPacketData);
    Put16(packet.data(), kSync);
    std::uint16_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i) {
            Put16(packet.data() + 2, n++);
            rx.OnPacket(packet.data(), 0);
        }
        benchmark::DoNotOptimize(rx.Read(out.data(), static_cast<std::uint32_t>(out.size())));
    }
    state.SetItemsProcessed(state.iterations() * 8);
    state.SetBytesProcessed(state.iterations() * 8 * static_cast<std::int64_t>(kPacketData));
}
BENCHMARK(BM_InOrder);

// One packet in 16 arrives late (swapped with its successor): a resend request goes
// out each time and the late packet fills its slot.
void BM_SwappedPairs(benchmark::State& state) {
    Loopback net;
    TStreamReceiver rx;
    rx.Open(net.work, 0, 3, -1, std::filesystem::temp_directory_path().string(),
            ParseAddr("127.0.0.2"), net.boardPort, 0);
    std::vector<std::uint8_t> a(kPacketSize, 0x22), b(kPacketSize, 0x33);
    std::vector<std::uint8_t> out(256 * kPacketData);
    Put16(a.data(), kSync);
    Put16(b.data(), kSync);
    std::uint16_t n = 0;
    std::uint8_t drain[16];
    for (auto _ : state) {
        for (int i = 0; i < 14; ++i) {
            Put16(a.data() + 2, n++);
            rx.OnPacket(a.data(), 0);
        }
        Put16(a.data() + 2, n);
        Put16(b.data() + 2, static_cast<std::uint16_t>(n + 1));
        rx.OnPacket(b.data(), 0);
        rx.OnPacket(a.data(), 0);
        n = static_cast<std::uint16_t>(n + 2);
        benchmark::DoNotOptimize(rx.Read(out.data(), static_cast<std::uint32_t>(out.size())));
        while (::recv(net.board, drain, sizeof drain, MSG_DONTWAIT) > 0) {
        }
    }
    state.SetItemsProcessed(state.iterations() * 16);
    state.SetBytesProcessed(state.iterations() * 16 * static_cast<std::int64_t>(kPacketData));
}
BENCHMARK(BM_SwappedPairs);

} // namespace

BENCHMARK_MAIN();
