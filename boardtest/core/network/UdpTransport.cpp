/*
 * Talks to the network boards over two UDP sockets: a broadcast-capable configuration socket with
 * a reply thread that parses 184-byte replies, and a work socket whose thread routes stream
 * packets to each streaming device's receiver. Requests are serialized by the recursive
 * requestMutex_, and only one is pending at a time. A requester fills the pending fields under
 * mutex_, and HandleReply answers it through answered_, while epoch_ lets CancelRequests end every
 * wait already begun. The stop command runs on its own thread, so Close and the destructor may be
 * deferred until it ends. Open must come first, and FindDevices builds the list that every index
 * refers to.
 */
#include "UdpTransport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>

#include "device/ThreadPriority.h"

namespace zelan::boardtest {

using namespace udp;

namespace {

// Poll timeout of both receive threads; it bounds how long each takes to notice that open_ went
// false, so the joins in CloseNow and Fail return within about this time.
constexpr int kPollMs = 20;
// How long a waiting request sleeps between looks at a cancel and its wait hook.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);
// Set while this thread is inside the transport's wait hook.
thread_local bool tInWaitHook = false;

// True only when data arrived within kPollMs; timeouts, interrupted calls and errors all return
// false, so the caller loops and rechecks open_.
bool WaitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, kPollMs) > 0 && (p.revents & POLLIN);
}

} // namespace

TUdpTransport::TUdpTransport() = default;

TUdpTransport::~TUdpTransport() {
    // A stop command still unanswered gets half a second more, then ends with the
    // transport: the program that leaves is gone within a second and a half.
    {
        std::unique_lock lock(mutex_);
        closeWhenStopped_ = true;
        stopDone_.wait_for(lock, std::chrono::milliseconds(500), [this] { return !stopperBusy_; });
    }
    // Cancelling makes a stop command still retrying give up at its next check, so the join below
    // does not wait out the whole request timeout.
    CancelRequests();
    JoinStopper();
    CloseNow();
    std::lock_guard lock(mutex_);
    devices_.clear();
}

void TUdpTransport::JoinStopper() {
    if (stopper_.joinable() && stopper_.get_id() != std::this_thread::get_id())
        stopper_.join();
}

// Every request that captured the old epoch_ sees itself cancelled at its next check; refuse_
// stays set until AllowRequests.
void TUdpTransport::CancelRequests() {
    refuse_ = true;
    ++epoch_;
    {
        std::lock_guard lock(mutex_); // a waiter between its test and its wait sees it
    }
    answered_.notify_all();
}

void TUdpTransport::AllowRequests() {
    refuse_ = false;
}

void TUdpTransport::SetWaitHook(std::function<void()> hook) {
    std::lock_guard lock(hookMutex_);
    waitHook_ = std::move(hook);
}

// The hook is copied under hookMutex_ and called outside it, so a hook that calls SetWaitHook does
// not deadlock, and the copy stays alive while it runs.
void TUdpTransport::CallWaitHook() {
    if (tInWaitHook)
        return;
    std::function<void()> hook;
    {
        std::lock_guard lock(hookMutex_);
        hook = waitHook_;
    }
    CallHook(hook);
}

void TUdpTransport::CallHook(const std::function<void()>& hook) {
    // The flag keeps a hook that ends up waiting on a request again from calling itself
    // recursively.
    if (!hook || tInWaitHook)
        return;
    tInWaitHook = true;
    hook();
    tInWaitHook = false;
}

// Takes requestMutex_ by polling every 2 ms, giving up as soon as Cancelled(epoch) reports; after
// kHookAfterMs of waiting, the wait hook runs on each round. It returns true with the lock held
// and false with it released.
bool TUdpTransport::LockRequests(std::unique_lock<std::recursive_mutex>& lock, unsigned epoch) {
    if (tInWaitHook)
        return false; // the request this thread waits for keeps its place
    const auto begun = std::chrono::steady_clock::now();
    // Polled: the sanitizers do not follow a timed lock.
    while (!lock.try_lock()) {
        if (Cancelled(epoch))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (std::chrono::steady_clock::now() - begun >= std::chrono::milliseconds(kHookAfterMs))
            CallWaitHook();
    }
    // Rechecked once the lock is held, because a cancel that came while this thread slept must
    // still stop the request.
    if (Cancelled(epoch)) {
        lock.unlock();
        return false;
    }
    return true;
}

// Runs the stop command on the stopper thread and waits up to waitMs for it. It returns the
// SendCommand result, or -1 while the command is still running; report then gets the result later
// unless DropStopReport clears it. Example: with waitMs 200 and a silent board, -1 comes back
// after 200 ms while the thread keeps trying for up to timeoutMs_.
int TUdpTransport::SendStopCommand(int index, std::uint32_t waitMs,
                                   std::function<void(int)> report) {
    // The previous stopper must be joined before stopper_ is assigned again, since assigning over
    // a joinable std::thread calls std::terminate.
    JoinStopper();
    {
        std::lock_guard lock(mutex_);
        stopperBusy_ = true;
        stopReportWanted_ = false;
        // Cleared for this command; a Close arriving while it runs sets it again.
        closeWhenStopped_ = false;
    }
    {
        std::lock_guard lock(reportMutex_);
        stopReport_ = std::move(report);
    }
    stopper_ = std::thread([this, index] {
        const int r = SendCommand(index, kCmdStopStream, 0, 0);
        bool reportIt, close;
        {
            std::lock_guard lock(mutex_);
            stopperBusy_ = false;
            stopResult_ = r;
            reportIt = stopReportWanted_;
            close = closeWhenStopped_;
            closeWhenStopped_ = false;
            // stopperClosing_ keeps StopPending and OpenOnlyForStop true in the gap between
            // stopperBusy_ clearing and CloseNow finishing.
            stopperClosing_ = close;
        }
        stopDone_.notify_all();
        // The report runs only when the caller stopped waiting, otherwise the result was already
        // returned; reportMutex_ is held during the call, so DropStopReport waits for a report in
        // progress.
        if (reportIt) {
            std::lock_guard lock(reportMutex_);
            if (stopReport_)
                stopReport_(r);
        }
        if (close) {
            CloseNow();
            std::lock_guard lock(mutex_);
            stopperClosing_ = false;
        }
    });
    std::unique_lock lock(mutex_);
    if (stopDone_.wait_for(lock, std::chrono::milliseconds(waitMs),
                           [this] { return !stopperBusy_; }))
        return stopResult_;
    // Set under the lock the thread reads it under: either the thread sees it and reports, or the
    // predicate recheck in wait_for already saw stopperBusy_ false and returned the result.
    stopReportWanted_ = true;
    return -1;
}

bool TUdpTransport::StopPending() const {
    std::lock_guard lock(mutex_);
    return stopperBusy_ || stopperClosing_;
}

// True while the transport stays open only because a Close, or the destructor, was put off until
// the stop command ends.
bool TUdpTransport::OpenOnlyForStop() const {
    std::lock_guard lock(mutex_);
    return (stopperBusy_ && closeWhenStopped_) || stopperClosing_;
}

void TUdpTransport::DropStopReport() {
    std::lock_guard lock(reportMutex_);
    stopReport_ = nullptr;
}

// errno is recorded before the joins and close calls can change it; open_ is cleared so any
// receive thread already started ends within one poll. The code is returned, so Open can return
// Fail(n) directly.
int TUdpTransport::Fail(int code) {
    lastError_ = errno;
    open_ = false;
    if (replyThread_.joinable())
        replyThread_.join();
    if (workThread_.joinable())
        workThread_.join();
    CloseSockets();
    return code;
}

void TUdpTransport::CloseSockets() {
    if (confSocket_ >= 0)
        ::close(confSocket_);
    if (workSocket_ >= 0)
        ::close(workSocket_);
    // Resetting to -1 makes a second CloseSockets do nothing.
    confSocket_ = workSocket_ = -1;
}

// Returns 0 when open or already open, 2 when this host's IPv4 address cannot be found, and the
// Fail codes 3 to 6 and 9 to 11 for socket, option, bind and thread failures.
int TUdpTransport::Open(std::uint16_t confPort, std::uint16_t workPort,
                        const std::string& logFolder, std::uint32_t timeoutMs) {
    {
        // Still open for the stop command: it stays open for what comes now.
        std::lock_guard lock(mutex_);
        if (stopperBusy_) {
            closeWhenStopped_ = false;
            return 0;
        }
    }
    JoinStopper();
    std::lock_guard req(requestMutex_);
    if (open_)
        return 0;
    refuse_ = false;
    lastError_ = 0;
    // Only 100 of the 101 bytes go to gethostname, so the zeroed last byte terminates even a
    // truncated name.
    char host[101] = {};
    if (::gethostname(host, 100) != 0 || host[0] == 0)
        return 2;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &res) != 0 || !res)
        return 2;
    // The host's first IPv4 address is kept so that HandleReply can drop this host's own broadcast
    // when it comes back.
    localAddr_ = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(res);

    confPort_ = confPort;
    timeoutMs_ = timeoutMs;
    logFolder_ = logFolder;

    confSocket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (confSocket_ < 0)
        return Fail(3);
    int on = 1;
    if (::setsockopt(confSocket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        ::setsockopt(confSocket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return Fail(4);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // The configuration socket binds port 0 on every interface, so the system picks its local
    // port, and replies come back there.
    if (::bind(confSocket_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
        return Fail(5);

    workSocket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (workSocket_ < 0)
        return Fail(9);
    // workPort may be 0; getsockname then reads the port the system chose, which is the one
    // StartStream sends to the board.
    any.sin_port = htons(workPort);
    if (::bind(workSocket_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
        return Fail(10);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(workSocket_, reinterpret_cast<sockaddr*>(&bound), &len);
    workPort_ = ntohs(bound.sin_port);

    // Set before the threads start, because each of them loops only while open_ is true.
    open_ = true;
    try {
        replyThread_ = std::thread([this] { ReplyThread(); });
    } catch (...) {
        return Fail(6);
    }
    try {
        workThread_ = std::thread([this] { WorkThread(); });
    } catch (...) {
        return Fail(11);
    }
    return 0;
}

void TUdpTransport::Close() {
    {
        std::lock_guard lock(mutex_);
        if (stopperBusy_) {
            closeWhenStopped_ = true; // closed once the stop command is done
            return;
        }
    }
    JoinStopper();
    CloseNow();
}

void TUdpTransport::CloseNow() {
    std::lock_guard req(requestMutex_);
    // The exchange lets only the first caller tear down; both receive threads see false within one
    // poll timeout and are joined before any receiver is destroyed.
    if (!open_.exchange(false))
        return;
    if (workThread_.joinable())
        workThread_.join();
    if (replyThread_.joinable())
        replyThread_.join();
    // No thread is inside a packet handler any more: the receivers can go.
    std::vector<std::unique_ptr<TStreamReceiver>> receivers;
    {
        std::lock_guard lock(mutex_);
        for (auto& d : devices_) {
            d.streaming = 0;
            if (d.receiver)
                receivers.push_back(std::move(d.receiver));
        }
    }
    {
        std::lock_guard read(readMutex_);
        receivers.clear();
    }
    CloseSockets();
}

int TUdpTransport::GetDeviceCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(devices_.size());
}

// record needs room for kRecordSize bytes; 1 for an index outside the list.
int TUdpTransport::GetDeviceData(int index, std::uint8_t* record) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(devices_.size()))
        return 1;
    std::memcpy(record, devices_[index].record.data(), kRecordSize);
    return 0;
}

bool TUdpTransport::IsStreaming(int index) const {
    std::lock_guard lock(mutex_);
    return index >= 0 && index < static_cast<int>(devices_.size()) && devices_[index].streaming;
}

// Each counter is loaded atomically on its own, so the four values need not come from the same
// moment.
void TUdpTransport::GetRxStatistics(std::uint32_t out[4]) const {
    for (int i = 0; i < 4; ++i)
        out[i] = rxStats_[i].load();
}

int TUdpTransport::GetStreamStatistics(int index,
                                       std::uint32_t out[TStreamReceiver::kStatCount]) const {
    // readMutex_ is held while the raw pointer is used; StopStream moves the receiver out under
    // mutex_ but frees it only under readMutex_, so the pointer stays valid here.
    std::lock_guard read(readMutex_);
    TStreamReceiver* r;
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= static_cast<int>(devices_.size()))
            return 1;
        if (!devices_[index].streaming || !devices_[index].receiver)
            return 2;
        r = devices_[index].receiver.get();
    }
    r->GetStatistics(out);
    return 0;
}

std::uint32_t TUdpTransport::StreamOverruns(int index) const {
    std::lock_guard read(readMutex_);
    TStreamReceiver* r;
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= static_cast<int>(devices_.size()) || !devices_[index].receiver)
            return 0;
        r = devices_[index].receiver.get();
    }
    return r->Overruns();
}

// Statistics kept from this device's last StopStream; 2 until a stream has been stopped, and
// StartStream clears them again.
int TUdpTransport::GetFinalStreamStatistics(int index,
                                            std::uint32_t out[TStreamReceiver::kStatCount],
                                            std::uint32_t* overruns) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(devices_.size()))
        return 1;
    const auto& d = devices_[index];
    if (!d.hasFinal)
        return 2;
    std::copy(d.finalStats.begin(), d.finalStats.end(), out);
    *overruns = d.finalOverruns;
    return 0;
}

// Bit 1 means restarted and bit 2 stop pressed, both gathered by HandleReply; taking them clears
// them. A device that is not streaming gives 2 and keeps its bits.
int TUdpTransport::TakeDeviceEvents(int index, std::uint32_t* bits) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(devices_.size()))
        return 1;
    if (!devices_[index].streaming)
        return 2;
    *bits = devices_[index].events;
    devices_[index].events = 0;
    return 0;
}

// The socket call runs on a copy taken under mutex_, so the send happens unlocked; a short or
// failed send leaves its errno in lastError_.
bool TUdpTransport::SendRequest(std::uint32_t addr) {
    std::array<std::uint8_t, kDatagramSize> copy;
    {
        std::lock_guard lock(mutex_);
        copy = request_;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = addr;
    to.sin_port = htons(confPort_);
    ssize_t n = ::sendto(confSocket_, copy.data(), copy.size(), 0, reinterpret_cast<sockaddr*>(&to),
                         sizeof to);
    if (n != static_cast<ssize_t>(copy.size())) {
        lastError_ = errno;
        return false;
    }
    return true;
}

// Up to three tries; the reply thread's result (1..4), 0 for no answer (also when the
// requests were cancelled), -1 send failed.
int TUdpTransport::Request(Pending kind, int index, std::uint32_t addr, unsigned epoch) {
    using Clock = std::chrono::steady_clock;
    const auto begun = Clock::now();
    // Each try waits a third of timeoutMs_; for example, 3000 ms gives three 1000 ms tries, so a
    // silent board costs about 3 s.
    const auto wait = std::chrono::milliseconds(timeoutMs_ / 3);
    for (int attempt = 0; attempt < 3 && !Cancelled(epoch); ++attempt) {
        {
            std::lock_guard lock(mutex_);
            pending_ = kind;
            pendingResult_ = 0;
            pendingIndex_ = index;
            pendingAddr_ = addr;
        }
        if (!SendRequest(addr)) {
            std::lock_guard lock(mutex_);
            pending_ = kPendNone;
            return -1;
        }
        const auto deadline = Clock::now() + wait;
        // The result is checked before each wait, so an answer that arrived between the send and
        // the wait is not missed.
        std::unique_lock lock(mutex_);
        for (;;) {
            if (pendingResult_ != 0) {
                pending_ = kPendNone;
                return pendingResult_;
            }
            const auto now = Clock::now();
            if (now >= deadline || Cancelled(epoch))
                break;
            // Waits in slices of at most kWaitSlice, so a cancel and the hook time are looked at
            // at least every 20 ms.
            answered_.wait_until(lock, std::min(deadline, now + kWaitSlice));
            if (pendingResult_ == 0 &&
                Clock::now() - begun >= std::chrono::milliseconds(kHookAfterMs)) {
                // mutex_ is released around the hook because the hook may call into the transport,
                // and HandleReply needs mutex_ to post an answer.
                lock.unlock();
                CallWaitHook();
                lock.lock();
            }
        }
        pending_ = kPendNone;
    }
    return 0;
}

// Rebuilds the device list. It stops every receiver, then sends the find request three times to
// the broadcast address and to each fixed address, collecting announces for timeoutMs_ in all.
// Returns 1 when closed or inside the wait hook, 2 when any send failed, otherwise 0; indexes from
// before the call no longer hold.
int TUdpTransport::FindDevices(const TFixedAddrList& fixed, std::uint32_t typeMask,
                               const std::function<void()>& whileWaiting) {
    if (tInWaitHook)
        return 1; // the request this thread waits for keeps its place
    // Polled, so that the caller takes its messages while the stop command's thread,
    // trying a board that does not answer, holds the requests.
    std::unique_lock<std::recursive_mutex> req(requestMutex_, std::defer_lock);
    // While another thread holds the requests, whileWaiting runs about once per kWaitSlice.
    for (auto hooked = std::chrono::steady_clock::now(); !req.try_lock();) {
        if (std::chrono::steady_clock::now() - hooked >= kWaitSlice) {
            CallHook(whileWaiting);
            hooked = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!open_)
        return 1;
    // Receivers go with the list; none may be left running.
    for (int i = GetDeviceCount() - 1; i >= 0; --i)
        StopStream(i, false);
    {
        std::lock_guard lock(mutex_);
        devices_.clear();
        typeMask_ = typeMask;
        // Zeroing first leaves none of an earlier request's bytes, such as a password, in the find
        // datagram, since PutHeader writes only the first 11 bytes.
        request_.fill(0);
        PutHeader(request_.data(), kFind);
        // With kPendFind, HandleReply takes replies from any sender and appends announces to
        // devices_.
        pending_ = kPendFind;
        pendingAddr_ = 0;
        pendingIndex_ = -1;
    }
    // A failed send is reported at the end; the other addresses are still asked.
    int result = 0;
    // Three passes of timeoutMs_/3 each. Announces arrive on the reply thread during the sleeps,
    // and repeats from later passes are dropped by address.
    for (int pass = 0; pass < 3; ++pass) {
        if (!SendRequest(broadcast_.load()))
            result = 2;
        for (std::uint32_t a : fixed) {
            if (!SendRequest(a))
                result = 2;
        }
        const auto passEnd =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_ / 3);
        while (std::chrono::steady_clock::now() < passEnd) {
            CallHook(whileWaiting);
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                kWaitSlice, passEnd - std::chrono::steady_clock::now()));
        }
    }
    std::lock_guard lock(mutex_);
    pending_ = kPendNone;
    return result;
}

// Request's answer is mapped to this call's codes: 0 configuration read into the record, 4 wrong
// password, 5 busy, 3 send failed, 6 no answer or cancelled; a nonzero value from PrepareRequest
// is returned as it is.
int TUdpTransport::GetConfig(int index, const std::string& password) {
    // Polled: the caller takes its messages while a stop command still being tried holds
    // the requests.
    const unsigned epoch = epoch_.load();
    std::unique_lock<std::recursive_mutex> req(requestMutex_, std::defer_lock);
    if (!LockRequests(req, epoch))
        return 6;
    std::uint32_t addr = 0;
    if (const int refused = PrepareRequest(index, kReadConfig, addr, [&](const auto&) {
            // The password slot keeps its terminator, so at most 31 encoded bytes are sent.
            WriteText(request_.data() + kConfigPasswordOffset, kPasswordField, password);
        }))
        return refused;
    switch (Request(kPendReadConfig, index, addr, epoch)) {
    case -1:
        return 3;
    case 1:
        return 4;
    case 2:
        return 0;
    case 3:
        return 5;
    default:
        return 6;
    }
}

// block must hold kConfigSize bytes. Returns 0 accepted, 4 wrong password, 5 refused, 6 busy, 3
// send failed, and 7 for no answer or cancelled.
int TUdpTransport::SetConfig(const std::uint8_t* block, int index) {
    const unsigned epoch = epoch_.load();
    std::unique_lock<std::recursive_mutex> req(requestMutex_, std::defer_lock);
    if (!LockRequests(req, epoch))
        return 7;
    std::uint32_t addr = 0;
    if (const int refused = PrepareRequest(index, kWriteConfig, addr, [&](const auto&) {
            std::memcpy(request_.data() + kConfigOffset, block, kConfigSize);
        }))
        return refused;
    switch (Request(kPendWriteConfig, index, addr, epoch)) {
    case -1:
        return 3;
    case 1:
        return 4;
    case 2:
        return 5;
    case 3:
        return 0;
    case 4:
        return 6;
    default:
        return 7;
    }
}

// The start password comes from the device record, where StartStream stored it, not from the
// caller. Returns 0 done, 4 wrong command, 5 busy, 7 wrong password, 3 send failed, 6 no answer or
// cancelled.
int TUdpTransport::SendCommand(int index, std::uint8_t code, std::uint32_t p1, std::uint32_t p2) {
    const unsigned epoch = epoch_.load();
    std::unique_lock<std::recursive_mutex> req(requestMutex_, std::defer_lock);
    if (!LockRequests(req, epoch))
        return 6;
    std::uint32_t addr = 0;
    if (const int refused = PrepareRequest(index, kCommand, addr, [&](const auto& r) {
            std::memcpy(request_.data() + kStartPasswordOffset, r.data() + rec::kStartPassword,
                        kPasswordField);
            request_[kStartPasswordOffset + kPasswordField - 1] = 0;
            request_[kCommandCodeOffset] = code;
            Put32(request_.data() + kParam1Offset, p1);
            Put32(request_.data() + kParam2Offset, p2);
        }))
        return refused;
    switch (Request(kPendCommand, index, addr, epoch)) {
    case -1:
        return 3;
    case 1:
        return 4;
    case 2:
        return 0;
    case 3:
        return 5;
    case 4:
        return 7;
    default:
        return 6;
    }
}

int TUdpTransport::StartStream(int index, std::uint32_t p2, int windowCode, std::int32_t event,
                               const std::string& startPassword, std::uint32_t flags,
                               int logLevel) {
    // Held across the whole start; because the mutex is recursive, the nested SendCommand and
    // StopStream can take it again.
    std::lock_guard req(requestMutex_);
    if (!open_)
        return 1;
    std::uint32_t addr;
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= static_cast<int>(devices_.size()))
            return 2;
        if (devices_[index].streaming)
            return 3;
        addr = GetAddr(devices_[index].record.data() + rec::kAddress);
    }
    std::unique_ptr<TStreamReceiver> receiver;
    try {
        // The receiver is opened before the start command goes out, so packets sent right after
        // the board accepts already find it.
        receiver = std::make_unique<TStreamReceiver>();
    } catch (...) {
        return 4;
    }
    // Resend requests go to the work port that the start command names, until the
    // board's packets show the port it streams from.
    int r = receiver->Open(workSocket_, logLevel, windowCode, event, logFolder_, addr,
                           workPort_.load(), flags);
    if (r != 0)
        return 4 + r;
    {
        std::lock_guard lock(mutex_);
        auto& d = devices_[index];
        d.receiver = std::move(receiver);
        d.streaming = 1;
        d.hasFinal = false;
        // Stored in the record so that this start command and later stop commands carry it.
        WriteText(d.record.data() + rec::kStartPassword, kPasswordField, startPassword);
    }
    // The board is told the work port that was actually bound.
    int c = SendCommand(index, kCmdStartStream, workPort_.load(), p2);
    if (c == 0)
        return 0;
    // Tears down the receiver without sending a stop; SendCommand codes 4 to 7 become 9 to 12, and
    // anything else, such as a send failure, becomes 8.
    StopStream(index, false);
    switch (c) {
    case 4:
        return 9;
    case 5:
        return 10;
    case 6:
        return 11;
    case 7:
        return 12;
    default:
        return 8;
    }
}

// Returns 0 as well when the device is not streaming; with sendStop, the stop command's result is
// returned. The last statistics are kept for GetFinalStreamStatistics.
int TUdpTransport::StopStream(int index, bool sendStop) {
    std::lock_guard req(requestMutex_);
    if (!open_)
        return 1;
    std::unique_ptr<TStreamReceiver> receiver;
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= static_cast<int>(devices_.size()))
            return 2;
        if (!devices_[index].streaming)
            return 0;
        devices_[index].streaming = 0;
        receiver = std::move(devices_[index].receiver);
    }
    // streaming is already 0, so the work thread picks this receiver no more; waiting until
    // inHandler_ leaves it ensures no OnPacket is running when it is finished and freed.
    while (inHandler_.load() == receiver.get())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::array<std::uint32_t, TStreamReceiver::kStatCount> last{};
    std::uint32_t overruns = 0;
    {
        std::lock_guard read(readMutex_);
        if (receiver) {
            // Finish runs before the statistics are read, so they include what it does.
            receiver->Finish();
            receiver->GetStatistics(last.data());
            overruns = receiver->Overruns();
        }
        receiver.reset();
    }
    {
        std::lock_guard lock(mutex_);
        auto& d = devices_[index];
        d.hasFinal = true;
        d.finalStats = last;
        d.finalOverruns = overruns;
    }
    return sendStop ? SendCommand(index, kCmdStopStream, 0, 0) : 0;
}

// *count is zeroed first, so every error leaves it 0. readMutex_ keeps the receiver alive during
// Read; 1 closed, 2 bad index, 3 not streaming.
int TUdpTransport::ReadStream(int index, void* buffer, std::uint32_t* count, std::uint32_t size) {
    *count = 0;
    if (!open_)
        return 1;
    std::lock_guard read(readMutex_);
    TStreamReceiver* r;
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= static_cast<int>(devices_.size()))
            return 2;
        if (!devices_[index].streaming || !devices_[index].receiver)
            return 3;
        r = devices_[index].receiver.get();
    }
    *count = r->Read(buffer, size);
    return 0;
}

void TUdpTransport::ReplyThread() {
    // With 2048 bytes, a datagram longer than 184 shows its true length and is rejected, instead
    // of being cut to 184 and accepted.
    std::uint8_t buf[2048];
    while (open_.load()) {
        if (!WaitReadable(confSocket_))
            continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // Non-blocking even after poll, so the call never blocks and the loop keeps rechecking
        // open_.
        ssize_t n = ::recvfrom(confSocket_, buf, sizeof buf, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0)
            continue;
        if (n != static_cast<ssize_t>(kDatagramSize) || !HasHeader(buf)) {
            ++rxStats_[kConfRejected];
            continue;
        }
        HandleReply(buf, from.sin_addr.s_addr);
    }
}

void TUdpTransport::HandleReply(const std::uint8_t* d, std::uint32_t from) {
    if (from == localAddr_.load())
        return; // our own broadcast coming back
    const std::uint8_t code = d[kCodeOffset];
    std::lock_guard lock(mutex_);
    // Requests to one board take replies only from its address; find takes them from any sender.
    const bool forOne =
        pending_ == kPendReadConfig || pending_ == kPendWriteConfig || pending_ == kPendCommand;
    if (forOne && from != pendingAddr_)
        return;
    auto answer = [&](int result) {
        pendingResult_ = result;
        pending_ = kPendNone;
        answered_.notify_all();
    };
    switch (pending_) {
    case kPendFind: {
        if (code != kAnnounce)
            return;
        const std::uint8_t* record = d + kBodyOffset;
        const std::uint32_t addr = GetAddr(record + rec::kAddress);
        // A board announces its own address: an announce naming another one is a
        // forgery that would have later requests (with the passwords) sent there.
        if (addr != from)
            return;
        // A board already listed, for example from an earlier pass, is not added again.
        for (const auto& dev : devices_) {
            if (GetAddr(dev.record.data() + rec::kAddress) == addr)
                return;
        }
        const unsigned type = record[rec::kType];
        // typeMask_ selects types by bit: mask 0x6 keeps types 1 and 2. Types 32 and above are
        // never kept, since the shift would be undefined.
        if (type < 32 && (typeMask_ & (1u << type))) {
            TDeviceDataItem item;
            std::memcpy(item.record.data(), record, kRecordSize);
            devices_.push_back(std::move(item));
        }
        return;
    }
    case kPendReadConfig:
    case kPendWriteConfig:
    case kPendCommand: {
        // The replies each request takes, in the order of its answers 1, 2, ...;
        // any other reply leaves it waiting.
        static constexpr std::uint8_t kReadConfigReplies[] = {kWrongPassword, kConfig, kBusy};
        static constexpr std::uint8_t kWriteConfigReplies[] = {kWrongPassword, kConfigRefused,
                                                               kConfigAccepted, kBusy};
        static constexpr std::uint8_t kCommandReplies[] = {kWrongCommand, kCommandDone, kBusy,
                                                           kWrongPassword};
        const std::span<const std::uint8_t> replies =
            pending_ == kPendReadConfig    ? std::span<const std::uint8_t>(kReadConfigReplies)
            : pending_ == kPendWriteConfig ? std::span<const std::uint8_t>(kWriteConfigReplies)
                                           : std::span<const std::uint8_t>(kCommandReplies);
        const auto it = std::find(replies.begin(), replies.end(), code);
        if (it == replies.end())
            return;
        const bool known = pendingIndex_ >= 0 && pendingIndex_ < static_cast<int>(devices_.size());
        // A configuration reply's 153-byte block replaces the record's from record offset 11; a
        // busy reply's 9 bytes go to the busy fields at 164. Both apply only for an index inside
        // the list.
        if (known && code == kConfig)
            std::memcpy(devices_[pendingIndex_].record.data() + rec::kConfig, d + kConfigOffset,
                        kConfigSize);
        else if (known && code == kBusy)
            std::memcpy(devices_[pendingIndex_].record.data() + rec::kBusyInfo, d + kBusyOffset, 9);
        // The answer is the reply's position plus one: kCommandDone to a command gives 2, which
        // SendCommand maps to 0.
        answer(static_cast<int>(it - replies.begin()) + 1);
        return;
    }
    case kPendNone:
        // Notices count only while no request is pending; every device with that address gets bit
        // 1 for restarted or bit 2 for stop pressed.
        if (code == kRestarted || code == kStopPressed) {
            const std::uint32_t named = GetAddr(d + kNamedAddressOffset);
            // Only the board itself may say that it restarted or was stopped.
            if (named != from)
                return;
            for (auto& dev : devices_) {
                if (GetAddr(dev.record.data() + rec::kAddress) == named)
                    dev.events |= code == kRestarted ? 1u : 2u;
            }
        }
        return;
    }
}

// Counts each 1284-byte packet that starts with kSync and passes it, with its source port, to the
// streaming receiver of the board it came from; kSyncLost and any other first word are rejected.
void TUdpTransport::WorkThread() {
    RaiseThreadPriority(); // time-critical where the system allows it
    std::vector<std::uint8_t> buf(2048);
    while (open_.load()) {
        if (!WaitReadable(workSocket_))
            continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(workSocket_, buf.data(), buf.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0)
            continue;
        if (n != static_cast<ssize_t>(kPacketSize) || Get16(buf.data()) != kSync) {
            ++rxStats_[kStreamRejected];
            continue;
        }
        rxStats_[kRxBytes] += static_cast<std::uint32_t>(n);
        ++rxStats_[kRxPackets];
        TStreamReceiver* r = nullptr;
        {
            std::lock_guard lock(mutex_);
            for (auto& d : devices_) {
                if (d.streaming && d.receiver &&
                    GetAddr(d.record.data() + rec::kAddress) == from.sin_addr.s_addr) {
                    r = d.receiver.get();
                    break;
                }
            }
            // Set under the lock that picked the receiver: StopStream clears streaming under the
            // same lock, so either it sees this pointer and waits, or this thread never picks that
            // receiver.
            inHandler_ = r;
        }
        if (r) {
            r->OnPacket(buf.data(), ntohs(from.sin_port));
            inHandler_ = nullptr;
        }
    }
}

} // namespace zelan::boardtest
