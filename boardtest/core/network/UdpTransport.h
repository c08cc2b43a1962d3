#pragma once
// The network boards over UDP: a configuration socket with its reply thread for the
// 184-byte requests, a work socket with its work thread for the stream packets.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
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
    // The stream receiver's figures when StopStream ended its stream.
    bool hasFinal = false;
    std::array<std::uint32_t, TStreamReceiver::kStatCount> finalStats{};
    std::uint32_t finalOverruns = 0;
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
    // The figures of a device's last stream, final once StopStream ended it: 1 bad index,
    // 2 no stream ended since the device was listed or streamed again.
    int GetFinalStreamStatistics(int index, std::uint32_t out[TStreamReceiver::kStatCount],
                                 std::uint32_t* overruns) const;

    // Lists the boards that answer, from any address, but only with an announce that
    // carries the address it came from. `whileWaiting`, when given, is called every
    // 20 ms on the calling thread while the search waits (for a request of another
    // thread, such as a stop command still being tried, and for the answers), as the
    // wait hook is; a request made from inside it is refused.
    int FindDevices(const TFixedAddrList& fixed, std::uint32_t typeMask,
                    const std::function<void()>& whileWaiting = nullptr);
    int GetConfig(int index, const std::string& password);
    int SetConfig(const std::uint8_t* block, int index);
    int SendCommand(int index, std::uint8_t code, std::uint32_t p1, std::uint32_t p2);
    int StartStream(int index, std::uint32_t p2, int windowCode, std::int32_t event,
                    const std::string& startPassword, std::uint32_t flags, int logLevel);
    int StopStream(int index, bool sendStop);
    int ReadStream(int index, void* buffer, std::uint32_t* count, std::uint32_t size);

    // The stop command of a board whose stream StopStream ended, sent from a thread of its
    // own with the usual tries, so that no caller waits for a board that does not answer.
    // Waits up to `waitMs` for the result: returns it (as SendCommand), or -1 when the
    // command is still being sent; `report` is then called with the result from that
    // thread. A Close meanwhile takes effect once the command is done.
    int SendStopCommand(int index, std::uint32_t waitMs, std::function<void(int)> report);
    // The stop command is still being sent, or the close asked for meanwhile still runs.
    bool StopPending() const;
    // Open only until the stop command is done (a close was asked for meanwhile): closed
    // for anyone else, who opens it again to keep it (Open) and closes it after.
    bool OpenOnlyForStop() const;
    // No report is made any more (its receiver goes); waits for one being made.
    void DropStopReport();

    // Requests in progress end at once as unanswered, and new ones are refused, until
    // AllowRequests: the run is stopping and nothing may wait for the board.
    void CancelRequests();
    void AllowRequests();
    // Called now and then by a request that has waited kHookAfterMs, on the thread that
    // waits (the window thread takes its messages there). A request made from inside
    // the hook is refused as unanswered: it would take the place of the one waiting.
    void SetWaitHook(std::function<void()> hook);
    static constexpr std::uint32_t kHookAfterMs = 250;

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
    int Request(Pending kind, int index, std::uint32_t addr, unsigned epoch);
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
    void CloseNow();
    void JoinStopper();
    // Takes the request lock, or false when requests were cancelled meanwhile or the
    // thread is inside the wait hook (the request it waits for keeps its place).
    bool LockRequests(std::unique_lock<std::recursive_mutex>& lock, unsigned epoch);
    bool Cancelled(unsigned epoch) const { return refuse_.load() || epoch_.load() != epoch; }
    void CallWaitHook();
    static void CallHook(const std::function<void()>& hook);

    // Serialises whole requests: the window thread, the unit command thread and the
    // stop command's thread all send.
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

    bool stopReportWanted_ = false;
    std::atomic<bool> refuse_{false};
    std::atomic<unsigned> epoch_{0};
    std::mutex hookMutex_;
    std::function<void()> waitHook_;
    // The stop command's thread; busy and the close asked for meanwhile under mutex_.
    std::thread stopper_;
    bool stopperBusy_ = false;
    bool closeWhenStopped_ = false;
    bool stopperClosing_ = false; // the stop command is done, its close still runs
    int stopResult_ = 0;
    std::condition_variable stopDone_;
    std::mutex reportMutex_; // held while a report is made
    std::function<void(int)> stopReport_;
};

} // namespace zelan::boardtest
