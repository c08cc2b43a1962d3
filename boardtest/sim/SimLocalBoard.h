#pragma once
// A simulated local board behind the device interface: the control requests, the
// status area with its mailbox, a generated data stream and injectable faults.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SimSoglUnit.h"
#include "device/JdxDevice.h"

namespace zelan::boardtest {

struct SimLocalFaults {
    bool nullFirstPointer = false; // the map request answers a null first pointer
    std::uint32_t stuckBits = 0;   // kept set in status word 1 (unit busy bits, ADC load)
    bool overflow = false;         // bit 15 and the counts below until the next Reset
    std::uint8_t lostInterrupts = 0;
    std::uint8_t transferErrors = 0;
    std::uint32_t cutReadsTo = 0;   // a read returns at most this many bytes (0: no cut)
    std::uint32_t garbageEvery = 0; // one invalid byte after every N records (0: none)
    bool holdMailbox = false;       // commands stay untaken in word 1 until released
    bool failStart = false;         // the start request fails
};

class SimLocalBoard : public IStatusArea {
public:
    // configWord: status word 2 (channel counts, flags, version in bits 12-23).
    explicit SimLocalBoard(std::uint32_t configWord);
    ~SimLocalBoard() override;

    void SetFaults(const SimLocalFaults& faults);
    void ReleaseMailbox();
    void SetSensors(bool watchdogAlarm, bool photoOpen);
    void SetTxCounts(std::uint32_t word4);
    // Frames generated per millisecond and ADC by the streaming thread; 0 stops the clock
    // so that a test drives the stream with Generate.
    void SetFramesPerMs(unsigned frames);
    void Generate(unsigned framesPerAdc);
    void QueueStreamBytes(const std::vector<std::uint8_t>& bytes);

    // A line-matching unit's settings, changed under the board's lock.
    void ConfigureUnit(unsigned unit, const std::function<void(SimSoglUnit&)>& change);
    // Replies that a unit sends of its own (dialled digits and the like).
    void InjectReplies(unsigned unit, const std::vector<SimSoglReply>& replies);
    // An outside model driving the board (the console fixture). The tap sees every word
    // written to a unit (the console's DAC and register words travel so), under the
    // board's lock.
    using CommandTap = std::function<void(unsigned unit, std::uint32_t word)>;
    void SetCommandTap(CommandTap tap);
    // Bytes of the running stream not yet read: the model holds its clock while the
    // reader lags.
    std::size_t Backlog() const;
    // Bytes of the stream that travel only while `group` is on.
    void QueueGroupBytes(unsigned group, const std::vector<std::uint8_t>& bytes);
    // One millisecond of the model: `readings` adds each unit's replies of its own (sent
    // for started units, i.e. groups on), then `adcFrames` frames per ADC whose samples
    // come from `sample`. Both run under the board's lock.
    using ReadingsFn = std::function<void(SimSoglUnit* units, std::vector<SimSoglReply>* out)>;
    using SampleFn =
        std::function<std::int16_t(unsigned adc, unsigned ch, std::uint32_t n, SimSoglUnit& unit)>;
    void ExternalTick(unsigned adcFrames, const ReadingsFn& readings, const SampleFn& sample);

    // The parameter words last loaded into an ADC (command 0x10 after 0x12 selected it).
    std::vector<std::uint32_t> AdcWords(unsigned adc) const;
    // The transmit side: every byte written, and how many times the FIFO ran dry.
    std::vector<std::uint8_t> TxCapture() const;
    std::uint32_t TxUnderflows() const;

    std::vector<std::pair<std::uint32_t, std::uint32_t>> Commands() const; // {command, data}
    void ClearCommands();
    std::uint32_t GroupMask() const;
    std::uint32_t TxLineMask() const;
    bool Streaming() const { return streaming_.load(); }
    std::uint64_t BytesWritten() const { return txBytes_.load(); }
    std::uint32_t RxTransferBytes() const;

    // IStatusArea
    std::uint32_t Read(unsigned word) const override;
    void Write(unsigned word, std::uint32_t value) override;

    // Device side
    bool IoControl(std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                   std::uint32_t outSize, std::uint32_t* returned);
    bool ReadStream(void* buffer, std::uint32_t count, std::uint32_t* done);
    bool WriteStream(const void* buffer, std::uint32_t count, std::uint32_t* done);
    std::uint32_t Token() const { return token_; }

private:
    void Execute(std::uint32_t command, std::uint32_t data);
    std::uint32_t StatusWordLocked() const;
    void RefreshStatusLocked();
    void AppendFramesLocked(unsigned framesPerAdc);
    void SignalLocked();
    // Queues a unit's reply records when its group is on; false (nothing queued) when off.
    bool QueueRepliesLocked(unsigned unit, const std::vector<SimSoglReply>& replies);
    void StopStreaming();
    void Run();

    void TxClockLocked();

    static constexpr unsigned kWords = 8;
    static constexpr std::size_t kQueueLimit = 4u << 20;

    mutable std::mutex mutex_;
    // Word 4 (transmit counts) is cleared by each reading: the run sums it.
    mutable std::atomic<std::uint32_t> words_[kWords];
    SimLocalFaults faults_;
    std::uint32_t token_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> commands_;
    std::uint32_t groupMask_ = 0;
    std::uint32_t txLineMask_ = 0;
    bool watchdogOn_ = false;
    bool watchdogAlarm_ = false;
    bool photoOpen_ = false;
    bool overflowSeen_ = false;
    std::uint32_t pendingCommand_ = 0;
    CommandTap tap_;
    const SampleFn* sample_ = nullptr; // set during ExternalTick only
    SimSoglUnit units_[3] = {SimSoglUnit(0), SimSoglUnit(1), SimSoglUnit(2)};

    std::vector<std::uint8_t> queue_;
    std::size_t queueRead_ = 0;
    std::size_t sinceSignal_ = 0;
    std::uint32_t rxBytes_ = 256;
    std::int32_t rxEvent_ = -1;
    std::int32_t txEvent_ = -1;
    std::uint32_t phase_[3] = {0, 0, 0};
    unsigned adcSelected_ = 0;
    unsigned adcWordCount_ = 0;
    std::vector<std::uint32_t> adcWords_[3];
    unsigned adcFramesPerMs_[3] = {0, 0, 0}; // 0: the board's own rate (framesPerMs_)
    std::vector<std::uint8_t> txCapture_;
    std::size_t txQueued_ = 0; // bytes written and not yet played out
    std::uint32_t txUnderflows_ = 0;
    std::uint32_t records_ = 0;
    unsigned framesPerMs_ = 16;
    std::atomic<bool> streaming_{false};
    std::atomic<std::uint64_t> txBytes_{0};
    std::thread thread_;
};

// The set of simulated boards; while it lives it is the backend that devices open from.
class SimLocalBus {
public:
    SimLocalBus();
    ~SimLocalBus();
    SimLocalBus(const SimLocalBus&) = delete;
    SimLocalBus& operator=(const SimLocalBus&) = delete;

    std::shared_ptr<SimLocalBoard> Add(const std::string& name, std::uint32_t index,
                                       std::uint32_t configWord);
    std::shared_ptr<SimLocalBoard> Board(const std::string& name, std::uint32_t index) const;
    int OpenCount() const; // devices opened and not yet closed

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zelan::boardtest
