#pragma once
// The network boards over UDP: a configuration socket with its reply thread for the
// 184-byte requests, a work socket with its work thread for the stream packets.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StreamReceiver.h"
#include "UdpProtocol.h"

namespace zelan::boardtest {

struct TDeviceDataItem {
    std::array<std::uint8_t, udp::kRecordSize> record{};
    std::uint8_t streaming = 0;
    std::uint32_t events = 0; // bit 0 restart reported, bit 1 stop button reported
    std::unique_ptr<TStreamReceiver> receiver;
};

using TFixedAddrList = std::vector<std::uint32_t>; // network byte order

class TUdpTransport {
public:
    enum RxStat { kRxBytes, kRxPackets, kConfRejected, kStreamRejected };

    TUdpTransport();
    ~TUdpTransport();
    TUdpTransport(const TUdpTransport&) = delete;
    TUdpTransport& operator=(const TUdpTransport&) = delete;

    int Open(std::uint16_t confPort, std::uint16_t workPort, const std::string& logFolder,
             std::uint32_t timeoutMs);
    void Close();
    bool IsOpen() const { return open_.load(); }

    int GetDeviceCount() const;
    int GetDeviceData(int index, std::uint8_t* record) const;
    bool IsStreaming(int index) const;
    void GetRxStatistics(std::uint32_t out[4]) const;
    int GetStreamStatistics(int index, std::uint32_t out[TStreamReceiver::kStatCount]) const;
    int TakeDeviceEvents(int index, std::uint32_t* bits);

    // Lists the boards that answer, from any address, but only with an announce that
    // carries the address it came from.
    int FindDevices(const TFixedAddrList& fixed, std::uint32_t typeMask);
    int GetConfig(int index, const std::string& password);
    int SetConfig(const std::uint8_t* block, int index);
    int SendCommand(int index, std::uint8_t code, std::uint32_t p1, std::uint32_t p2);
    int StartStream(int index, std::uint32_t p2, int windowCode, std::int32_t event,
                    const std::string& startPassword, std::uint32_t flags, int logLevel);
    int StopStream(int index, bool sendStop);
    int ReadStream(int index, void* buffer, std::uint32_t* count, std::uint32_t size);

    int LastError() const { return lastError_.load(); }
    std::uint16_t WorkPort() const { return workPort_.load(); }
    std::uint32_t LocalAddress() const { return localAddr_.load(); }
    // Where the search's broadcast goes (network byte order); 255.255.255.255 by default.
    void SetBroadcastAddress(std::uint32_t netOrder) { broadcast_ = netOrder; }
    std::uint32_t BroadcastAddress() const { return broadcast_.load(); }
    // Stream packets stored over unread slots, summed over the streaming devices.
    std::uint32_t StreamOverruns(int index) const;

private:
    friend struct TUdpTransportFuzz; // feeds replies to HandleReply without sockets
    enum Pending { kPendNone, kPendFind, kPendReadConfig, kPendWriteConfig, kPendCommand };
    void ReplyThread();
    void WorkThread();
    void HandleReply(const std::uint8_t* d, std::uint32_t from);
    bool SendRequest(std::uint32_t addr);
    int Request(Pending kind, int index, std::uint32_t addr);
    // The common start of a request to one listed board: refuses with 1 (not open)
    // or 2 (no such board), else clears the request, writes its header, lets `fill`
    // write the body from the board's record and gives the board's address.
    template <typename Fill>
    int PrepareRequest(int index, std::uint8_t code, std::uint32_t& addr, Fill fill) {
        if (!open_)
            return 1;
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= static_cast<int>(devices_.size()))
            return 2;
        const auto& record = devices_[index].record;
        addr = udp::GetAddr(record.data() + udp::rec::kAddress);
        request_.fill(0);
        udp::PutHeader(request_.data(), code);
        fill(record);
        return 0;
    }
    void CloseSockets();
    int Fail(int code);

    // Serialises whole requests: the window thread and the receive thread both send.
    std::recursive_mutex requestMutex_;
    // Guards the device list, the pending request and the request buffer.
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    // Held while a reader takes slots, so that StopStream never frees a receiver in use.
    mutable std::mutex readMutex_;

    int confSocket_ = -1;
    int workSocket_ = -1;
    std::atomic<std::uint32_t> localAddr_{0};
    std::atomic<std::uint32_t> broadcast_{0xFFFFFFFFu};
    std::array<std::uint8_t, udp::kDatagramSize> request_{};
    std::vector<TDeviceDataItem> devices_;
    std::atomic<std::uint32_t> rxStats_[4] = {};
    std::string logFolder_;
    std::thread replyThread_;
    std::thread workThread_;
    Pending pending_ = kPendNone;
    int pendingResult_ = 0;
    int pendingIndex_ = -1;
    std::uint32_t pendingAddr_ = 0;
    std::atomic<int> lastError_{0};
    std::uint16_t confPort_ = 0;
    std::atomic<std::uint16_t> workPort_{0};
    std::uint32_t timeoutMs_ = 3000;
    std::uint32_t typeMask_ = 0;
    std::atomic<bool> open_{false};
    std::atomic<TStreamReceiver*> inHandler_{nullptr};
};

} // namespace zelan::boardtest
