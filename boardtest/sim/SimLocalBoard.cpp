/*
 * Simulates a local board for tests. The board is both the status area that a driver reads and
 * writes word by word and, through a device opened from the bus, the target of control requests
 * and of stream reads and writes. Commands written into the mailbox word run at once under the
 * board's mutex and change group masks, ADC settings and line-matching units. Their replies and
 * the generated ADC frames go into one byte queue that ReadStream drains. A start request launches
 * a thread that, each millisecond, plays out transmit bytes and appends frames, and sets the
 * receive event once enough bytes have gathered. The bus maps device paths to boards and installs
 * the opener that hands out devices, counting those still open.
 */
#include "SimLocalBoard.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "device/Event.h"
#include "device/JdxDriver.h"

namespace zelan::boardtest {

namespace {
// Each board takes the next value as its token, so boards made in one process get distinct tokens;
// the map request reports the token and MapStatusArea checks it.
std::atomic<std::uint32_t> nextToken{0x5A000001};
constexpr std::uint32_t kFirstPointer = 0x00C0FFEE;
} // namespace

// Every status word starts at zero except word 2, which holds the configuration word unchanged.
SimLocalBoard::SimLocalBoard(std::uint32_t configWord) : token_(nextToken.fetch_add(1)) {
    for (auto& w : words_)
        w = 0;
    words_[2] = configWord;
}

SimLocalBoard::~SimLocalBoard() {
    StopStreaming();
}

// overflowSeen_ follows the fault flag here, so this call can also clear an overflow the board
// raised by itself. The refresh shows the change in word 1 at once unless a held command is
// pending.
void SimLocalBoard::SetFaults(const SimLocalFaults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
    overflowSeen_ = faults.overflow;
    RefreshStatusLocked();
}

// A held command runs with whatever word 0 holds now, not what it held when the command was
// written. The refresh then replaces the command that was left visible in word 1 with the status
// word.
void SimLocalBoard::ReleaseMailbox() {
    std::lock_guard lock(mutex_);
    faults_.holdMailbox = false;
    if (pendingCommand_ != 0) {
        std::uint32_t cmd = pendingCommand_;
        pendingCommand_ = 0;
        commands_.emplace_back(cmd, words_[0].load());
        Execute(cmd, words_[0].load());
    }
    RefreshStatusLocked();
}

void SimLocalBoard::SetSensors(bool watchdogAlarm, bool photoOpen) {
    std::lock_guard lock(mutex_);
    watchdogAlarm_ = watchdogAlarm;
    photoOpen_ = photoOpen;
    RefreshStatusLocked();
}

// Writes the atomic word without taking the mutex; the next Read of word 4 returns this value and
// clears it.
void SimLocalBoard::SetTxCounts(std::uint32_t word4) {
    words_[4] = word4;
}

void SimLocalBoard::SetFramesPerMs(unsigned frames) {
    std::lock_guard lock(mutex_);
    framesPerMs_ = frames;
}

// Appends frames whether or not a stream is running; framesPerAdc 0 gives each ADC its loaded or
// default rate. The event is set only if a start request has named one.
void SimLocalBoard::Generate(unsigned framesPerAdc) {
    std::lock_guard lock(mutex_);
    AppendFramesLocked(framesPerAdc);
    SignalLocked();
}

// Raw bytes bypass the group mask, unlike QueueGroupBytes, and count toward the receive signal.
void SimLocalBoard::QueueStreamBytes(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    queue_.insert(queue_.end(), bytes.begin(), bytes.end());
    sinceSignal_ += bytes.size();
    SignalLocked();
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> SimLocalBoard::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void SimLocalBoard::ClearCommands() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

std::uint32_t SimLocalBoard::GroupMask() const {
    std::lock_guard lock(mutex_);
    return groupMask_;
}

std::uint32_t SimLocalBoard::TxLineMask() const {
    std::lock_guard lock(mutex_);
    return txLineMask_;
}

std::uint32_t SimLocalBoard::RxTransferBytes() const {
    std::lock_guard lock(mutex_);
    return rxBytes_;
}

std::uint32_t SimLocalBoard::Read(unsigned word) const {
    if (word == 4)
        return words_[4].exchange(0); // counts since the last reading
    // Words outside the area read as 0.
    return word < kWords ? words_[word].load() : 0;
}

// Only a write to word 1 whose high half equals kMailboxMark is a command. Its low byte picks the
// action and word 0 supplies the data, so word 0 must be written first. Any other write just
// stores the value.
void SimLocalBoard::Write(unsigned word, std::uint32_t value) {
    if (word >= kWords)
        return;
    words_[word] = value;
    if (word != 1 || (value & 0xFFFF0000u) != kMailboxMark)
        return;
    // The board takes the command at once and writes its status back into word 1.
    std::lock_guard lock(mutex_);
    // While the command is held it stays readable in word 1, because RefreshStatusLocked does
    // nothing while pendingCommand_ is nonzero.
    if (faults_.holdMailbox) {
        pendingCommand_ = value;
        return;
    }
    commands_.emplace_back(value, words_[0].load());
    Execute(value, words_[0].load());
    RefreshStatusLocked();
}

// Every caller holds mutex_.
void SimLocalBoard::Execute(std::uint32_t command, std::uint32_t data) {
    switch (command & 0xFF) {
    case kCmdReset:
        overflowSeen_ = false;
        faults_.overflow = false;
        break;
    case kCmdGroupMask:
        // Six bits: bit 2*n lets ADC n's frames into the stream and bit 2*n+1 lets unit n's
        // replies in.
        groupMask_ = data & 0x3F;
        break;
    case kCmdResetWatchdog:
        watchdogOn_ = true;
        break;
    case kCmdTxLineMask:
        txLineMask_ = data & 0x3FFFF;
        break;
    case kCmdAdcSelect:
        // An index of 3 or more falls back to ADC 0. Selecting restarts the parameter count and
        // drops the words loaded before. The ADC's loaded rate stays until a new first word sets
        // it.
        adcSelected_ = data < 3 ? data : 0;
        adcWordCount_ = 0;
        adcWords_[adcSelected_].clear();
        break;
    case kCmdAdcParam:
        // Example: a first word of 0x810E gives 8u << 2 = 32 frames per millisecond. Later words
        // are only stored.
        adcWords_[adcSelected_].push_back(data);
        // Word 0 is the sampling rate: 0x810C + index for 8, 16, 32, 64 kHz.
        if (adcWordCount_++ == 0 && (data & 0xFFFC) == 0x810C)
            adcFramesPerMs_[adcSelected_] = 8u << (data & 3);
        break;
    case kCmdAdcHalt:
        break;
    case kCmdSogl0:
    case kCmdSogl0 + 1:
    case kCmdSogl0 + 2: {
        // A unit's replies travel in its group of the data stream while that group is on.
        const unsigned unit = (command & 0xFF) - kCmdSogl0;
        if (tap_)
            tap_(unit, data);
        // The tap sees the word even when the unit's reply group is off and its replies are
        // dropped.
        if (QueueRepliesLocked(unit, units_[unit].Handle(data)))
            SignalLocked();
        break;
    }
    default:
        break;
    }
}

// Bits 0-14 come from stuckBits. The overflow bit and both counts appear only while overflowSeen_
// holds: lostInterrupts 3 and transferErrors 1 add 0x01030000.
std::uint32_t SimLocalBoard::StatusWordLocked() const {
    std::uint32_t w = faults_.stuckBits & 0x7FFF;
    if (watchdogOn_)
        w |= kStatusWatchdogOn;
    if (watchdogAlarm_)
        w |= kStatusWatchdogAlarm;
    if (photoOpen_)
        w |= kStatusPhotoOpen;
    if (overflowSeen_) {
        w |= kStatusOverflow;
        w |= std::uint32_t(faults_.lostInterrupts) << 16;
        w |= std::uint32_t(faults_.transferErrors) << 24;
    }
    return w;
}

void SimLocalBoard::RefreshStatusLocked() {
    // Keeps a held command readable in word 1 until ReleaseMailbox.
    if (pendingCommand_ != 0)
        return;
    words_[1] = StatusWordLocked();
}

bool SimLocalBoard::IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                              std::uint32_t outSize, std::uint32_t* returned) {
    // Unknown codes and failed requests return false with *returned left at 0.
    if (returned)
        *returned = 0;
    if (code == kIoctlMapStatus) {
        if (outSize < 8 || !out)
            return false;
        std::uint32_t words[2];
        {
            std::lock_guard lock(mutex_);
            // The first word is a fixed nonzero value unless nullFirstPointer is set. The second
            // is the token that MapStatusArea must be given.
            words[0] = faults_.nullFirstPointer ? 0 : kFirstPointer;
        }
        words[1] = token_;
        std::memcpy(out, words, sizeof words);
        if (returned)
            *returned = 8;
        return true;
    }
    if (code == kIoctlStartTransfer) {
        // An 8-byte request is {size code, receive event}. A 16-byte request is {size code,
        // unused, receive event, transmit event}. Only the 16-byte form starts the transmit clock.
        if (!in || (inSize != 8 && inSize != 16))
            return false;
        std::uint32_t w[4] = {0, 0, 0, 0};
        std::memcpy(w, in, inSize);
        // A running stream is joined before any state changes, so two threads never fill the
        // queue. With failStart set, the old stream is still stopped and the request fails.
        StopStreaming();
        {
            std::lock_guard lock(mutex_);
            if (faults_.failStart)
                return false;
            // Receive signal size is 256 << code, with the code capped at 7: code 3 gives 2048
            // bytes, and code 9 becomes 7, giving 32768.
            std::uint32_t rxCode = std::min<std::uint32_t>(w[0], 7);
            rxBytes_ = 256u << rxCode;
            if (inSize == 8) {
                rxEvent_ = static_cast<std::int32_t>(w[1]);
                txEvent_ = -1;
            } else {
                rxEvent_ = static_cast<std::int32_t>(w[2]);
                txEvent_ = static_cast<std::int32_t>(w[3]);
            }
            // Bytes left from an earlier stream are discarded and the count toward the next signal
            // restarts.
            queue_.clear();
            queueRead_ = 0;
            sinceSignal_ = 0;
        }
        streaming_ = true;
        // The thread starts after the lock is released because Run takes mutex_ on every tick.
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    if (code == kIoctlStopTransfer) {
        StopStreaming();
        return true;
    }
    return false;
}

// The destructor calls this too, so the thread is joined before the members it uses are destroyed.
void SimLocalBoard::StopStreaming() {
    streaming_ = false;
    if (thread_.joinable())
        thread_.join();
}

// Each deadline is the previous one plus 1 ms. If a tick runs late, the following deadlines are
// already past and ticks run back to back until the schedule catches up. The transmit clock runs
// even when framesPerMs_ is 0.
void SimLocalBoard::Run() {
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    while (streaming_.load()) {
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
        std::lock_guard lock(mutex_);
        TxClockLocked();
        if (framesPerMs_ == 0)
            continue;
        AppendFramesLocked(0);
        SignalLocked();
    }
}

void SimLocalBoard::AppendFramesLocked(unsigned framesPerAdc) {
    // More than 4 MiB unread: nothing is appended this call, and lostInterrupts counts up to 255
    // and stays there.
    if (queue_.size() - queueRead_ > kQueueLimit) {
        // The reader is not keeping up: the board loses data and reports it.
        overflowSeen_ = true;
        if (faults_.lostInterrupts < 255)
            ++faults_.lostInterrupts;
        RefreshStatusLocked();
        return;
    }
    // framesPerAdc 0: each ADC at its loaded rate (the board's own rate before a load).
    unsigned frames[3];
    unsigned most = 0;
    for (unsigned adc = 0; adc < 3; ++adc) {
        frames[adc] = framesPerAdc ? framesPerAdc
                                   : (adcFramesPerMs_[adc] ? adcFramesPerMs_[adc] : framesPerMs_);
        most = std::max(most, frames[adc]);
    }
    std::size_t before = queue_.size();
    // In round f, each enabled ADC whose count exceeds f adds one record: ADC byte, 'G', then six
    // 16-bit little-endian samples, 14 bytes in all. With rates 8, 16 and 16 and all groups on,
    // there are 16 rounds, ADC 0 appears only in the first 8, and the call adds 40 records, 560
    // bytes.
    for (unsigned f = 0; f < most; ++f) {
        for (unsigned adc = 0; adc < 3; ++adc) {
            if (!(groupMask_ & (1u << (2 * adc))) || f >= frames[adc])
                continue;
            queue_.push_back(static_cast<std::uint8_t>(adc));
            queue_.push_back('G');
            std::uint32_t n = phase_[adc]++;
            for (unsigned ch = 0; ch < 6; ++ch) {
                // By default, channel ch is a sine of amplitude 1000*(ch+1) with a period of
                // 16+4*ch samples. phase_ advances once per record, so the wave continues across
                // calls.
                double period = 16.0 + 4.0 * ch;
                auto s = sample_
                             ? (*sample_)(adc, ch, n, units_[adc])
                             : static_cast<std::int16_t>(std::lround(
                                   1000.0 * (ch + 1) * std::sin(6.283185307179586 * n / period)));
                queue_.push_back(static_cast<std::uint8_t>(s & 0xFF));
                queue_.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
            }
            // records_ counts across all ADCs, so garbageEvery 10 inserts 0xFF after every tenth
            // record, whichever ADC made it.
            ++records_;
            if (faults_.garbageEvery && records_ % faults_.garbageEvery == 0)
                queue_.push_back(0xFF);
        }
    }
    sinceSignal_ += queue_.size() - before;
}

// The count drops to zero, not to the excess. With rxBytes_ 256 and 14-byte records, the 19th
// record brings it to 266 and signals, and the 10 extra bytes do not count toward the next signal.
void SimLocalBoard::SignalLocked() {
    if (rxEvent_ != -1 && sinceSignal_ >= rxBytes_) {
        sinceSignal_ = 0;
        SetEventHandle(rxEvent_);
    }
}

// Returns true even when nothing is queued, with done 0. cutReadsTo caps each read on top of
// count.
bool SimLocalBoard::ReadStream(void* buffer, std::uint32_t count, std::uint32_t* done) {
    std::lock_guard lock(mutex_);
    std::size_t avail = queue_.size() - queueRead_;
    std::size_t n = std::min<std::size_t>(avail, count);
    if (faults_.cutReadsTo)
        n = std::min<std::size_t>(n, faults_.cutReadsTo);
    std::memcpy(buffer, queue_.data() + queueRead_, n);
    queueRead_ += n;
    // A drained queue is reset. Once more than 1 MiB has been consumed, the read prefix is erased
    // so the vector does not grow without bound while the reader trails.
    if (queueRead_ == queue_.size()) {
        queue_.clear();
        queueRead_ = 0;
    } else if (queueRead_ > (1u << 20)) {
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queueRead_));
        queueRead_ = 0;
    }
    if (done)
        *done = static_cast<std::uint32_t>(n);
    return true;
}

bool SimLocalBoard::WriteStream(const void* data, std::uint32_t count, std::uint32_t* done) {
    // The FIFO takes up to 64 KB ahead of what it plays out.
    std::lock_guard lock(mutex_);
    // Example: with 60000 bytes queued the room is 5536, so an 8192-byte write accepts 5536 and
    // reports that in done. The caller must offer the rest again.
    const std::size_t room = txQueued_ < 65536 ? 65536 - txQueued_ : 0;
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(room, count));
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Capture stops once it has reached 16 MiB (the check comes before the insert, so the last
    // write can pass it). txBytes_ still counts every accepted byte.
    if (txCapture_.size() < (16u << 20))
        txCapture_.insert(txCapture_.end(), p, p + n);
    txQueued_ += n;
    txBytes_ += n;
    if (done)
        *done = n;
    return true;
}

void SimLocalBoard::TxClockLocked() {
    // One 64-byte line frame per sample at 16 kHz: 1 KB per millisecond played out.
    if (txEvent_ == -1)
        return;
    constexpr std::size_t kPerMs = 16 * 64;
    // Each tick plays out 1024 bytes: 3000 queued leaves 1976.
    if (txQueued_ >= kPerMs) {
        txQueued_ -= kPerMs;
    } else {
        txQueued_ = 0;
        // Counts an underflow only after some byte has ever been written, so an idle start counts
        // nothing. Bits 8-15 of word 4 rise up to 255, the other bits are kept, and Read(4) clears
        // them, so they count since the last reading.
        if (txBytes_ > 0) {
            // Starved once transmission began: the board counts an underflow.
            ++txUnderflows_;
            const std::uint32_t w = words_[4].load();
            const std::uint32_t count = std::min<std::uint32_t>(((w >> 8) & 0xFF) + 1, 255);
            words_[4] = (w & ~0xFF00u) | count << 8;
        }
    }
    // Set on every tick while fewer than 61440 bytes are queued, i.e. while at least 4 KiB fits.
    if (txQueued_ < 65536 - 4096)
        SetEventHandle(txEvent_);
}

std::vector<std::uint8_t> SimLocalBoard::TxCapture() const {
    std::lock_guard lock(mutex_);
    return txCapture_;
}

std::uint32_t SimLocalBoard::TxUnderflows() const {
    std::lock_guard lock(mutex_);
    return txUnderflows_;
}

std::vector<std::uint32_t> SimLocalBoard::AdcWords(unsigned adc) const {
    std::lock_guard lock(mutex_);
    // An index of 3 or more returns an empty list.
    return adc < 3 ? adcWords_[adc] : std::vector<std::uint32_t>{};
}

void SimLocalBoard::ConfigureUnit(unsigned unit, const std::function<void(SimSoglUnit&)>& change) {
    std::lock_guard lock(mutex_);
    // The callback runs under the non-recursive mutex_, so it must not call board methods that
    // lock.
    if (unit < 3 && change)
        change(units_[unit]);
}

void SimLocalBoard::InjectReplies(unsigned unit, const std::vector<SimSoglReply>& replies) {
    std::lock_guard lock(mutex_);
    if (unit < 3 && QueueRepliesLocked(unit, replies))
        SignalLocked();
}

bool SimLocalBoard::QueueRepliesLocked(unsigned unit, const std::vector<SimSoglReply>& replies) {
    // The unit's reply group is bit 2*unit+1. sinceSignal_ counts four bytes for each reply.
    if (!(groupMask_ & (1u << (2 * unit + 1))))
        return false;
    for (const auto& r : replies)
        SimSoglUnit::AppendRecord(queue_, unit, r);
    sinceSignal_ += 4 * replies.size();
    return true;
}

void SimLocalBoard::SetCommandTap(CommandTap tap) {
    std::lock_guard lock(mutex_);
    tap_ = std::move(tap);
}

std::size_t SimLocalBoard::Backlog() const {
    std::lock_guard lock(mutex_);
    // Bytes left behind by a stopped stream hold nobody back.
    return streaming_.load() ? queue_.size() - queueRead_ : 0;
}

void SimLocalBoard::QueueGroupBytes(unsigned group, const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    // group is a raw bit index into groupMask_, not a unit or ADC number. Bytes offered while no
    // stream runs are dropped.
    if (!streaming_.load() || !(groupMask_ & (1u << group)))
        return;
    queue_.insert(queue_.end(), bytes.begin(), bytes.end());
    sinceSignal_ += bytes.size();
    SignalLocked();
}

void SimLocalBoard::ExternalTick(unsigned adcFrames, const ReadingsFn& readings,
                                 const SampleFn& sample) {
    std::lock_guard lock(mutex_);
    if (!streaming_.load())
        return;
    std::vector<SimSoglReply> out[3];
    if (readings)
        readings(units_, out);
    for (unsigned u = 0; u < 3; ++u) {
        // Replies of a silent unit are discarded even if readings produced them.
        if (!units_[u].Silent())
            QueueRepliesLocked(u, out[u]);
    }
    if (adcFrames) {
        // sample_ points at the argument only for this append and is reset before the lock is
        // released.
        sample_ = sample ? &sample : nullptr;
        AppendFramesLocked(adcFrames);
        sample_ = nullptr;
    }
    SignalLocked();
}

// ---- the bus ----

struct SimLocalBus::State {
    mutable std::mutex mutex;
    std::map<std::string, std::shared_ptr<SimLocalBoard>> boards;
    // Counts devices opened and not yet destroyed. Each device holds a reference to it.
    std::atomic<int> open{0};
};

namespace {

// Forwards each device call to its board. The shared pointer keeps the board alive after the bus
// drops it.
class SimLocalDevice : public IJdxDevice {
public:
    SimLocalDevice(std::shared_ptr<SimLocalBoard> board, std::shared_ptr<SimLocalBus::State> bus,
                   std::atomic<int>& open)
        : board_(std::move(board)), bus_(std::move(bus)), open_(open) {
        ++open_;
    }
    ~SimLocalDevice() override { --open_; }
    bool IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                   std::uint32_t outSize, std::uint32_t* returned) override {
        return board_->IoControl(code, in, inSize, out, outSize, returned);
    }
    bool Read(void* b, std::uint32_t c, std::uint32_t* d) override {
        return board_->ReadStream(b, c, d);
    }
    bool Write(const void* b, std::uint32_t c, std::uint32_t* d) override {
        return board_->WriteStream(b, c, d);
    }
    // Returns the board's status area only for the token that the map request reported.
    IStatusArea* MapStatusArea(std::uint32_t token) override {
        return token == board_->Token() ? board_.get() : nullptr;
    }

private:
    std::shared_ptr<SimLocalBoard> board_;
    std::shared_ptr<SimLocalBus::State> bus_; // keeps the counter alive
    // A reference into State; bus_ keeps State alive, so this stays valid after the bus is
    // destroyed.
    std::atomic<int>& open_;
};

} // namespace

// The opener holds only a weak pointer: after the bus is gone, opening returns nullptr instead of
// touching freed state. An unknown path also returns nullptr. The board is copied out under the
// lock, and the device is built after the lock is released.
SimLocalBus::SimLocalBus() : state_(std::make_shared<State>()) {
    std::weak_ptr<State> weak = state_;
    SetJdxOpener([weak](const std::string& path) -> std::unique_ptr<IJdxDevice> {
        auto st = weak.lock();
        if (!st)
            return nullptr;
        std::shared_ptr<SimLocalBoard> board;
        {
            std::lock_guard lock(st->mutex);
            auto it = st->boards.find(path);
            if (it == st->boards.end())
                return nullptr;
            board = it->second;
        }
        return std::make_unique<SimLocalDevice>(board, st, st->open);
    });
}

SimLocalBus::~SimLocalBus() {
    // Removes the opener so later opens no longer reach this bus.
    SetJdxOpener(nullptr);
}

std::shared_ptr<SimLocalBoard> SimLocalBus::Add(const std::string& name, std::uint32_t index,
                                                std::uint32_t configWord) {
    auto board = std::make_shared<SimLocalBoard>(configWord);
    std::lock_guard lock(state_->mutex);
    // A second Add with the same name and index replaces the earlier board. Devices already open
    // keep the earlier board through their shared pointer.
    state_->boards[JdxDevicePath(name, index)] = board;
    return board;
}

std::shared_ptr<SimLocalBoard> SimLocalBus::Board(const std::string& name,
                                                  std::uint32_t index) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->boards.find(JdxDevicePath(name, index));
    return it == state_->boards.end() ? nullptr : it->second;
}

int SimLocalBus::OpenCount() const {
    return state_->open.load();
}

} // namespace zelan::boardtest
