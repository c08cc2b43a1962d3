/*
 * Simulates a network board on loopback UDP. A configuration socket answers find, configuration
 * and command requests, and a stream socket receives resend requests, both served by one thread
 * that polls them every millisecond. Commands start and stop a packet stream to the client, set
 * groups, feed words to one line-matching unit and collect ADC words. Stream packets carry a sync
 * word, a 16-bit number and a payload cut from a continuous byte stream of generated frames and
 * queued unit replies. Each packet built is kept in a 1024-slot ring for resends. Faults drop,
 * delay, duplicate, reorder or alter traffic, all under one mutex shared by the thread and the
 * test's calls.
 */
#include "SimNetBoard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace zelan::boardtest {

using namespace udp;

namespace {

// Packets kept for resend; packet n lives in slot n % 1024.
constexpr unsigned kHistory = 1024;

std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Returns -1 if the socket cannot be made or bound. Port 0 lets the system pick the port.
int BoundSocket(std::uint32_t addr, std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = addr;
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SendTo(int fd, const void* data, std::size_t n, std::uint32_t addr, std::uint16_t port) {
    // Everything this board sends stays on loopback.
    if ((ntohl(addr) >> 24) != 127)
        return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = addr;
    to.sin_port = htons(port);
    ::sendto(fd, data, n, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

} // namespace

SimNetBoard::SimNetBoard(SimNetBoardConfig config) : config_(std::move(config)) {
    addr_ = ParseAddr(config_.address);
    WriteText(config_block_.data() + cfg::kDescription, 32, config_.description);
    config_block_[cfg::kProtection] = config_.protection;
    PutAddr(config_block_.data() + cfg::kAddress, addr_);
    PutAddr(config_block_.data() + cfg::kMask, ParseAddr("255.0.0.0"));
    Put16(config_block_.data() + cfg::kPort, config_.confPort);
    nextPacket_ = config_.firstPacket;
    history_.assign(kHistory * kPacketSize, 0);
}

SimNetBoard::~SimNetBoard() {
    Stop();
}

bool SimNetBoard::Start(std::uint16_t confPort) {
    config_.confPort = confPort;
    return Start();
}

bool SimNetBoard::Start() {
    const std::uint32_t host = ntohl(addr_);
    if ((host >> 24) != 127 || host == 0x7F000001u)
        return false;
    confSocket_ = BoundSocket(addr_, config_.confPort);
    streamSocket_ = BoundSocket(addr_, 0);
    if (confSocket_ < 0 || streamSocket_ < 0) {
        // Closes whichever socket did open.
        Stop();
        return false;
    }
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(confSocket_, reinterpret_cast<sockaddr*>(&a), &len);
    // With confPort 0, the system's choice is read back here and written into the configuration
    // block.
    confPort_ = ntohs(a.sin_port);
    {
        std::lock_guard lock(mutex_);
        Put16(config_block_.data() + cfg::kPort, confPort_.load());
    }
    running_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void SimNetBoard::Stop() {
    // The thread is joined before the sockets close, so Run never polls a closed descriptor.
    running_ = false;
    if (thread_.joinable())
        thread_.join();
    if (confSocket_ >= 0)
        ::close(confSocket_);
    if (streamSocket_ >= 0)
        ::close(streamSocket_);
    confSocket_ = streamSocket_ = -1;
}

void SimNetBoard::SetFaults(const SimNetFaults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

void SimNetBoard::SetBusyHolder(std::uint32_t netOrder) {
    std::lock_guard lock(mutex_);
    // A nonzero address overrides the holder reported and checked. Zero restores the streaming
    // client as holder.
    busyHolder_ = netOrder;
}

void SimNetBoard::ConfigureUnit(const std::function<void(SimSoglUnit&)>& change) {
    std::lock_guard lock(mutex_);
    if (change)
        change(unit_);
}

// Sent from the configuration socket without the mutex or fault handling.
void SimNetBoard::SendUnsolicited(std::uint8_t code, std::uint32_t named, std::uint32_t to,
                                  std::uint16_t toPort) {
    std::uint8_t d[kDatagramSize] = {};
    PutHeader(d, code);
    PutAddr(d + kNamedAddressOffset, named);
    SendTo(confSocket_, d, sizeof d, to, toPort);
}

std::vector<std::uint16_t> SimNetBoard::ResendRequests() const {
    std::lock_guard lock(mutex_);
    return resends_;
}

std::vector<SimNetCommand> SimNetBoard::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::array<std::uint8_t, kConfigSize> SimNetBoard::ConfigBlock() const {
    std::lock_guard lock(mutex_);
    return config_block_;
}

bool SimNetBoard::Streaming() const {
    std::lock_guard lock(mutex_);
    return streaming_;
}

std::vector<std::uint32_t> SimNetBoard::AdcWords() const {
    std::lock_guard lock(mutex_);
    return adcWords_;
}

std::uint32_t SimNetBoard::GroupMask() const {
    std::lock_guard lock(mutex_);
    return groupMask_;
}

std::uint16_t SimNetBoard::LastRequestPort() const {
    std::lock_guard lock(mutex_);
    return lastRequestPort_;
}

std::uint16_t SimNetBoard::ClientPort() const {
    std::lock_guard lock(mutex_);
    return clientPort_;
}

// Every field is zeroed first. The busy holder is the override if set, otherwise the current
// client, which may be 0.
void SimNetBoard::FillRecordLocked(std::uint8_t* r) const {
    std::memset(r, 0, kRecordSize);
    Put16(r + rec::kHwVersion, config_.hwVersion);
    r[rec::kType] = config_.type;
    r[rec::kChannels] = config_.channels;
    Put32(r + rec::kSerial, config_.serial);
    Put16(r + rec::kFwVersion, config_.fwVersion);
    r[rec::kState] = streaming_ ? 1 : 0;
    std::memcpy(r + rec::kConfig, config_block_.data(), kConfigSize);
    // Passwords never leave the board.
    std::memset(r + rec::kConfig + cfg::kCurrentPassword, 0, 96);
    PutAddr(r + rec::kAddress, addr_);
    PutAddr(r + rec::kBusyHolder, busyHolder_ ? busyHolder_ : client_);
}

// One xorshift step (13, 17, 5) per call; percent 30 loses about 30 in 100. Percent 0 returns
// without advancing the generator.
bool SimNetBoard::LoseLocked(unsigned percent) {
    if (percent == 0)
        return false;
    lossRandom_ ^= lossRandom_ << 13;
    lossRandom_ ^= lossRandom_ >> 17;
    lossRandom_ ^= lossRandom_ << 5;
    return lossRandom_ % 100 < percent;
}

// Order matters: the header byte is altered first, then the reply may be blocked or lost, then
// delayed. Only replies that get past those reach the socket.
void SimNetBoard::Reply(std::uint8_t* d, std::uint32_t to, std::uint16_t port) {
    if (faults_.foreignHeader)
        d[7] ^= 0x5A;
    if (faults_.blockReplies || LoseLocked(faults_.replyLossPercent))
        return;
    if (faults_.replyDelayMs) {
        Delayed r{NowMs() + faults_.replyDelayMs, {}, to, port};
        std::memcpy(r.data.data(), d, kDatagramSize);
        delayed_.push_back(r);
        return;
    }
    SendTo(confSocket_, d, kDatagramSize, to, port);
}

// Called once per Run iteration, so a delay is honoured to within about one poll interval.
void SimNetBoard::SendDueRepliesLocked() {
    const std::uint64_t now = NowMs();
    auto due = [now](const Delayed& r) { return r.dueMs <= now; };
    for (const Delayed& r : delayed_)
        if (due(r))
            SendTo(confSocket_, r.data.data(), kDatagramSize, r.to, r.port);
    delayed_.erase(std::remove_if(delayed_.begin(), delayed_.end(), due), delayed_.end());
}

void SimNetBoard::HandleRequest(const std::uint8_t* req, std::size_t n, std::uint32_t from,
                                std::uint16_t fromPort) {
    // Datagrams of the wrong size or without the header are ignored before the lock is taken.
    if (n != kDatagramSize || !HasHeader(req))
        return;
    std::lock_guard lock(mutex_);
    // Recorded even when the board then stays silent or loses the request.
    lastRequestPort_ = fromPort;
    if (faults_.silent || LoseLocked(faults_.replyLossPercent))
        return;
    std::uint8_t d[kDatagramSize] = {};
    const std::uint8_t code = req[kCodeOffset];
    // The holder is the override, else the streaming client, else none. Any request but find from
    // a different address then gets a busy reply naming the holder.
    const std::uint32_t holder = busyHolder_ ? busyHolder_ : (streaming_ ? client_ : 0);
    auto busy = [&] {
        PutHeader(d, kBusy);
        PutAddr(d + kBusyOffset + 1, holder);
        Reply(d, from, fromPort);
    };
    switch (code) {
    case kFind:
        PutHeader(d, kAnnounce);
        FillRecordLocked(d + kBodyOffset);
        Reply(d, from, fromPort);
        return;
    case kReadConfig: {
        if (holder && holder != from)
            return busy();
        const std::string pw = ReadText(req + kConfigPasswordOffset, kPasswordField);
        // Protection 1 or more requires the configuration password to read or write; protection 2
        // also requires the start password for commands.
        if (config_.protection >= 1 && pw != config_.configPassword) {
            PutHeader(d, kWrongPassword);
        } else {
            PutHeader(d, kConfig);
            std::memcpy(d + kConfigOffset, config_block_.data(), kConfigSize);
            std::memset(d + kConfigOffset + cfg::kCurrentPassword, 0, 96);
        }
        Reply(d, from, fromPort);
        return;
    }
    case kWriteConfig: {
        if (holder && holder != from)
            return busy();
        const std::uint8_t* block = req + kConfigOffset;
        const std::string pw = ReadText(block + cfg::kCurrentPassword, kPasswordField);
        if (config_.protection >= 1 && pw != config_.configPassword) {
            PutHeader(d, kWrongPassword);
        } else if (Get16(block + cfg::kPort) < 4096 || block[cfg::kProtection] > 2) {
            PutHeader(d, kConfigRefused);
        } else {
            // The block is stored as sent. An empty new or start password keeps the old one.
            std::memcpy(config_block_.data(), block, kConfigSize);
            const std::string np = ReadText(block + cfg::kNewPassword, kPasswordField);
            const std::string sp = ReadText(block + cfg::kStartPassword, kPasswordField);
            if (!np.empty())
                config_.configPassword = np;
            if (!sp.empty())
                config_.startPassword = sp;
            config_.protection = block[cfg::kProtection];
            config_.description = ReadText(block + cfg::kDescription, 32);
            PutHeader(d, kConfigAccepted);
        }
        Reply(d, from, fromPort);
        return;
    }
    case kCommand: {
        if (holder && holder != from)
            return busy();
        const std::string pw = ReadText(req + kStartPasswordOffset, kPasswordField);
        if (config_.protection >= 2 && pw != config_.startPassword) {
            PutHeader(d, kWrongPassword);
            Reply(d, from, fromPort);
            return;
        }
        SimNetCommand c{req[kCommandCodeOffset], Get32(req + kParam1Offset),
                        Get32(req + kParam2Offset)};
        bool known = true;
        bool restart = false;
        switch (c.code) {
        case kCmdStartStream:
            streaming_ = true;
            // The client address is taken from the sender and the port from p1, so the stream may
            // go to a port other than the request's.
            client_ = from;
            clientPort_ = static_cast<std::uint16_t>(c.p1);
            streamStartMs_ = NowMs();
            autoSent_ = 0;
            // A new stream starts at its first packet and on a record boundary.
            nextPacket_ = config_.firstPacket;
            pending_bytes_.clear();
            held_.clear();
            break;
        case kCmdStopStream:
            streaming_ = false;
            client_ = 0;
            break;
        case kCmdGroupMask:
            // Two bits: bit 0 lets stream packets flow in Run and bit 1 lets unit replies into the
            // payload.
            groupMask_ = c.p2 & 3;
            break;
        case kCmdSoglWord: {
            // The replies go out with the next stream packets while unit replies are on.
            const auto replies = unit_.Handle(c.p2);
            if (groupMask_ & 2) {
                for (const auto& r : replies)
                    SimSoglUnit::AppendRecord(pending_bytes_, 0, r);
            }
            break;
        }
        case kCmdAdcWord:
            adcWords_.push_back(c.p2);
            break;
        case kCmdStopAdc:
            adcWords_.clear();
            break;
        case kCmdAonPoint:
            break;
        case kCmdRestart:
            restart = true;
            break;
        default:
            known = false;
        }
        // Unknown commands are recorded too; ones refused for a wrong password are not.
        commands_.push_back(c);
        PutHeader(d, known ? kCommandDone : kWrongCommand);
        Reply(d, from, fromPort);
        // The restarted notice follows the done reply and leaves streaming stopped, no client and
        // both groups off.
        if (restart) {
            streaming_ = false;
            client_ = 0;
            groupMask_ = 0;
            std::uint8_t u[kDatagramSize] = {};
            PutHeader(u, kRestarted);
            PutAddr(u + kNamedAddressOffset, addr_);
            Reply(u, from, fromPort);
        }
        return;
    }
    default:
        return;
    }
}

void SimNetBoard::BuildPacketLocked(std::uint16_t number, std::uint8_t* p) {
    Put16(p, kSync);
    Put16(p + 2, number);
    // The payload continues the board's byte stream: ADC 0 frames, header, "G", samples.
    // Boards of version 3.00 and later pack 24 bytes: groups of as many samples as
    // the board has channels (1, 2 or 3), one group per sampling instant.
    const bool wide = config_.hwVersion >= 300;
    // Narrow boards give 12-byte frames, six samples for channels 0-5, one instant per record. A
    // wide board with 2 channels gives 12 samples alternating channel 0 and 1, so samplePhase_
    // advances six times per record.
    const std::size_t frame = wide ? 24 : 12;
    const unsigned perInstant =
        wide ? std::min<unsigned>(3, std::max<unsigned>(1, config_.channels)) : 6;
    // Records are generated until a full payload is on hand. The leftover bytes start the next
    // packet, so records span packet boundaries.
    while (pending_bytes_.size() < kPacketData) {
        pending_bytes_.push_back(0x00);
        pending_bytes_.push_back('G');
        for (std::size_t i = 0; i < frame / 2; ++i) {
            const unsigned ch = static_cast<unsigned>(i) % perInstant;
            auto s = config_.counterSamples
                         ? CounterSample(ch, samplePhase_)
                         : static_cast<std::int16_t>(std::lround(
                               1000.0 * (ch + 1) *
                               std::sin(6.283185307179586 * samplePhase_ / (16.0 + 4 * ch))));
            if (ch + 1 == perInstant)
                ++samplePhase_;
            pending_bytes_.push_back(static_cast<std::uint8_t>(s & 0xFF));
            pending_bytes_.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
        }
    }
    std::memcpy(p + 4, pending_bytes_.data(), kPacketData);
    pending_bytes_.erase(pending_bytes_.begin(), pending_bytes_.begin() + kPacketData);
    // The packet overwrites slot number % 1024, replacing the packet sent 1024 numbers before.
    std::memcpy(history_.data() + (number % kHistory) * kPacketSize, p, kPacketSize);
}

void SimNetBoard::SendRawLocked(const std::uint8_t* packet) {
    // No stream port yet means nothing is sent or counted.
    if (!clientPort_)
        return;
    ++packetsSent_; // counted first: the client may look as soon as it arrives
    if (LoseLocked(faults_.packetLossPercent))
        return;
    SendTo(streamSocket_, packet, kPacketSize, client_ ? client_ : ParseAddr("127.0.0.1"),
           clientPort_);
}

void SimNetBoard::EmitLocked(std::uint16_t number) {
    std::vector<std::uint8_t> p(kPacketSize);
    BuildPacketLocked(number, p.data());
    ++emitted_;
    // A number in dropOnce is dropped once and removed. dropEvery drops every Nth packet built.
    bool drop = faults_.dropOnce.erase(number) > 0;
    if (faults_.dropEvery && emitted_ % faults_.dropEvery == 0)
        drop = true;
    if (drop)
        return;
    const bool dup = faults_.duplicateEvery && emitted_ % faults_.duplicateEvery == 0;
    // Reorder holds one packet and sends the next ahead of it: 5 is held, then 6 and 5 go out. A
    // duplicate repeats the current packet after that.
    if (faults_.reorder) {
        if (held_.empty()) {
            held_ = p;
            return;
        }
        SendRawLocked(p.data());
        SendRawLocked(held_.data());
        held_.clear();
    } else {
        SendRawLocked(p.data());
    }
    if (dup)
        SendRawLocked(p.data());
}

// Numbers wrap at 16 bits: first 65535 with count 2 emits 65535 and then 0. nextPacket_ then
// follows the burst, so the automatic stream continues from there.
void SimNetBoard::SendPackets(std::uint16_t first, unsigned count) {
    std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < count; ++i)
        EmitLocked(static_cast<std::uint16_t>(first + i));
    // The end of a burst lets a packet held back for reordering go.
    if (!held_.empty()) {
        SendRawLocked(held_.data());
        held_.clear();
    }
    nextPacket_ = static_cast<std::uint16_t>(first + count);
}

void SimNetBoard::HandleResend(const std::uint8_t* d, std::size_t n) {
    // A resend request is exactly 4 bytes: the sync word and the packet number.
    if (n != 4 || Get16(d) != kSync)
        return;
    std::lock_guard lock(mutex_);
    if (LoseLocked(faults_.packetLossPercent))
        return;
    const std::uint16_t number = Get16(d + 2);
    // Lost requests are not recorded. Requests that are ignored still are.
    resends_.push_back(number);
    if (faults_.silent || faults_.ignoreResends)
        return;
    const std::uint8_t* p = history_.data() + (number % kHistory) * kPacketSize;
    // Replays only if the slot still holds that number. After packet 1030 is built, slot 6 holds
    // 1030, so a request for 6 goes unanswered.
    if (Get16(p) == kSync && Get16(p + 2) == number)
        SendRawLocked(p);
}

void SimNetBoard::Run() {
    std::uint8_t buf[2048];
    while (running_.load()) {
        pollfd fds[2] = {{confSocket_, POLLIN, 0}, {streamSocket_, POLLIN, 0}};
        ::poll(fds, 2, 1);
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = ::recvfrom(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0)
                continue;
            if (i == 0)
                HandleRequest(buf, static_cast<std::size_t>(n), from.sin_addr.s_addr,
                              ntohs(from.sin_port));
            else
                HandleResend(buf, static_cast<std::size_t>(n));
        }
        std::lock_guard lock(mutex_);
        SendDueRepliesLocked();
        if (!streaming_ || !(groupMask_ & 1) || config_.packetsPerSecond == 0)
            continue;
        // Packets owed since the start: 500 per second after 30 ms gives 15. At most 64 go per
        // iteration, which spreads out a catch-up after a stall. autoSent_ restarts at each start
        // command.
        const std::uint64_t due = (NowMs() - streamStartMs_) * config_.packetsPerSecond / 1000;
        for (int k = 0; autoSent_ < due && k < 64; ++k, ++autoSent_)
            EmitLocked(nextPacket_++);
    }
}

} // namespace zelan::boardtest
