#pragma once
// Unit commands that the receive thread decides on (polarity results, the next dialling
// digit) sent from a thread of their own. A network board's command waits for its reply
// for up to the transport's time-out; the receive thread must not wait with it, or the
// stream's ring is overwritten meanwhile.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zelan::boardtest {

class TUnitCommandSender {
public:
    struct Command {
        unsigned unit;
        unsigned line;
        std::uint8_t value;
        std::uint8_t code;
    };
    using SendFn = std::function<void(const Command&)>;

    TUnitCommandSender() = default;
    ~TUnitCommandSender() { Stop(); }
    TUnitCommandSender(const TUnitCommandSender&) = delete;
    TUnitCommandSender& operator=(const TUnitCommandSender&) = delete;

    // Sends the commands posted from now on, one at a time, in their order.
    void Start(SendFn send);
    // Commands not sent yet are dropped; the one being sent ends with its request.
    void Stop();
    // Any thread; false when the sender is not running.
    bool Post(const Command& command);
    // Commands posted and not yet sent.
    std::size_t Pending() const;

private:
    void Execute();

    SendFn send_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Command> queue_;
    bool running_ = false; // commands are taken; cleared, the thread ends
    std::thread thread_;
};

} // namespace zelan::boardtest
