#pragma once
// A simulated network board: a UDP peer on a loopback address (127.0.0.N, N >= 2) that
// answers the configuration requests and commands, streams packets, resends them from
// its history and can be told to misbehave.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SimSoglUnit.h"
#include "network/UdpProtocol.h"

namespace zelan::boardtest {

struct SimNetBoardConfig {
    std::string address = "127.0.0.2";
    std::uint16_t confPort = 0; // 0: the system chooses; see ConfPort()
    std::uint16_t hwVersion = 200;
    std::uint16_t fwVersion = 110;
    std::uint8_t type = 2;
    std::uint8_t channels = 6;
    std::uint32_t serial = 1001;
    std::string description = "Sim board";
    std::uint8_t protection = 0; // 0 none, 1 configuration, 2 configuration and start
    std::string configPassword;
    std::string startPassword;
    std::uint16_t firstPacket = 0;
    unsigned packetsPerSecond = 500; // 0: packets go out only through SendPackets
    // Samples that count the sampling instants instead of sines, so that a recording can
    // be checked sample by sample: see CounterSample.
    bool counterSamples = false;
};

// The counter samples: channel c of sampling instant k carries bits 11c .. 11c + 10 of k
// (channels 3 to 5 repeat 0 to 2) above a 3-bit channel tag. Neither byte of such a
// sample is ever "G", so a resynchronising parser only lands on real frame starts.
constexpr std::int16_t CounterSample(unsigned channel, std::uint64_t instant) {
    return static_cast<std::int16_t>(((instant >> (11 * (channel % 3))) & 0x7FF) << 3 | channel);
}

struct SimNetFaults {
    bool silent = false;              // no replies at all, no resends
    bool foreignHeader = false;       // replies carry another 8-byte header
    std::set<std::uint16_t> dropOnce; // packets not sent the first time
    unsigned dropEvery = 0;           // every Nth packet not sent the first time
    bool reorder = false;             // consecutive packets go out in swapped pairs
    unsigned duplicateEvery = 0;      // every Nth packet goes out twice
    bool ignoreResends = false;       // resend requests are noted but not answered
    // A network that loses and delays: every stream datagram either way (packets, resent
    // packets, resend requests) is lost with this chance in percent; every configuration
    // datagram either way (requests, replies) with the other.
    unsigned packetLossPercent = 0;
    unsigned replyLossPercent = 0;
    unsigned replyDelayMs = 0; // each reply goes out this much later
    bool blockReplies = false; // requests are carried out, no reply comes back
};

struct SimNetCommand {
    std::uint8_t code;
    std::uint32_t p1;
    std::uint32_t p2;
};

class SimNetBoard {
public:
    explicit SimNetBoard(SimNetBoardConfig config);
    ~SimNetBoard();
    SimNetBoard(const SimNetBoard&) = delete;
    SimNetBoard& operator=(const SimNetBoard&) = delete;

    // False for an address outside 127.0.0.0/8 (or 127.0.0.1) or a port in use.
    bool Start();
    bool Start(std::uint16_t confPort); // on another configuration port than configured
    void Stop();
    std::uint16_t ConfPort() const { return confPort_.load(); }
    std::uint32_t Address() const { return addr_; } // network byte order

    void SetFaults(const SimNetFaults& faults);
    void SetBusyHolder(std::uint32_t netOrder); // 0: the board is free
    // The line-matching unit's settings (version, silence), changed under the lock.
    void ConfigureUnit(const std::function<void(SimSoglUnit&)>& change);
    // Sends reply 13 or 14 naming `named` to a client's configuration socket.
    void SendUnsolicited(std::uint8_t code, std::uint32_t named, std::uint32_t to,
                         std::uint16_t toPort);
    // Sends packets first .. first + count - 1 to the streaming client (faults apply).
    void SendPackets(std::uint16_t first, unsigned count);

    std::vector<std::uint16_t> ResendRequests() const;
    std::vector<SimNetCommand> Commands() const;
    std::array<std::uint8_t, udp::kConfigSize> ConfigBlock() const;
    bool Streaming() const;
    std::uint32_t GroupMask() const;
    // The ADC parameter words since the last ADC stop (network commands 16 and 17).
    std::vector<std::uint32_t> AdcWords() const;
    std::uint32_t PacketsSent() const { return packetsSent_.load(); }
    std::uint16_t ClientPort() const;
    // The port of the client socket that sent the last request.
    std::uint16_t LastRequestPort() const;

private:
    void Run();
    void HandleRequest(const std::uint8_t* d, std::size_t n, std::uint32_t from,
                       std::uint16_t fromPort);
    void HandleResend(const std::uint8_t* d, std::size_t n);
    void Reply(std::uint8_t* d, std::uint32_t to, std::uint16_t port);
    void FillRecordLocked(std::uint8_t* record) const;
    void BuildPacketLocked(std::uint16_t number, std::uint8_t* packet);
    void EmitLocked(std::uint16_t number);
    void SendRawLocked(const std::uint8_t* packet);
    // True with the chance of `percent` in a hundred (a fixed sequence).
    bool LoseLocked(unsigned percent);
    void SendDueRepliesLocked();

    SimNetBoardConfig config_;
    std::uint32_t addr_ = 0;
    std::atomic<std::uint16_t> confPort_{0};
    int confSocket_ = -1;
    int streamSocket_ = -1;
    std::thread thread_;
    std::atomic<bool> running_{false};

    mutable std::mutex mutex_;
    SimNetFaults faults_;
    std::array<std::uint8_t, udp::kConfigSize> config_block_{};
    std::uint32_t busyHolder_ = 0;
    std::uint32_t client_ = 0;
    std::uint16_t clientPort_ = 0;
    std::uint16_t lastRequestPort_ = 0;
    bool streaming_ = false;
    std::uint32_t groupMask_ = 0;
    std::uint16_t nextPacket_ = 0;
    std::uint64_t streamStartMs_ = 0;
    std::uint64_t autoSent_ = 0;
    std::uint64_t emitted_ = 0;
    std::vector<std::uint8_t> held_; // a packet held back to be sent after its successor
    std::vector<std::uint8_t> history_;
    std::vector<std::uint8_t> pending_bytes_;
    std::uint32_t samplePhase_ = 0;
    SimSoglUnit unit_{0};
    std::vector<std::uint16_t> resends_;
    std::vector<SimNetCommand> commands_;
    std::vector<std::uint32_t> adcWords_;
    std::atomic<std::uint32_t> packetsSent_{0};
    std::uint32_t lossRandom_ = 2463534242u;
    struct Delayed {
        std::uint64_t dueMs;
        std::array<std::uint8_t, udp::kDatagramSize> data;
        std::uint32_t to;
        std::uint16_t port;
    };
    std::vector<Delayed> delayed_;
};

} // namespace zelan::boardtest
