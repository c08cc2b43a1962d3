#pragma once
// A test run of the chosen device: open and start it, the output files, the receive
// threads, the ADCs, the loop (one pass per 20 ms tick, driven by the window's timer)
// and the stop in reverse order; and the ADC initialisation test. Headless: the
// windows plug in through the hooks and read the counters.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AdcSetup.h"
#include "DeviceSearch.h"
#include "Listening.h"
#include "stream/FrameParser.h"
#include "stream/StreamThreads.h"
#include "stream/WaveOut.h"
#include "units/SoglProtocol.h"
#include "units/UnitCommandSender.h"

namespace zelan::boardtest {

// The wave header of the channel and record files: the project's 58-byte header whose
// "fact" chunk counts frames.
std::string WaveHeader58(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                         std::uint32_t dataSize);
// Rewrites the header of a finished file from its size; false when it is no longer open.
bool CompleteWaveHeader(std::FILE* file, std::uint16_t channels, std::uint32_t rate,
                        std::uint16_t bits);

// The console tests' reading rules, fed by the unit replies while the console is open
// (on the receive thread).
class IPultChecks {
public:
    virtual ~IPultChecks() = default;
    virtual void CheckTestReply(unsigned unit, unsigned line, std::uint32_t measurement) = 0;
    virtual void CheckLevelReply(unsigned unit, unsigned line, double level) = 0;
};

class TBoardRun {
public:
    static constexpr std::uint32_t kAdcTestCycles = 10000;

    struct Env {
        TDeviceSearch* search = nullptr;
        TUdpTransport* udp = nullptr;
        CJdx32Driver* board = nullptr;
        CJdx32Driver* pult = nullptr;
        std::int32_t rxEvent = -1, txEvent = -1, pultRxEvent = -1;
        std::string folder; // the program folder: dumps, records, channel files
        std::function<void(const std::string&)> log;
        // The device window's choices.
        std::function<int()> deviceType; // 0 local, 1 network
        std::function<int()> rxTransferCode, txTransferCode, netTransferCode;
        // The password window for a protected network board; false for anything but OK.
        std::function<bool(std::string& password)> askStartPassword;
        // The main window's switches.
        std::function<bool()> dumpOn, channelsOn;
        std::function<int()> channelFormat; // 0 raw, else wave
        std::function<void(unsigned ms)> pause;
        // Called on the window thread after each network request of the run's sequences
        // (start, unit polls, dialling): the window takes its messages there, so that the
        // stop button, closing and the timers are answered while a slow board replies.
        std::function<void()> betweenRequests;
        // Called on the window thread while a request of the window's own outside a run
        // (a restart, a configuration) waits for the board or for the stop command's
        // tries: the window repaints and its timers run; the operator's input waits.
        std::function<void()> whileIdleRequestWaits;
        // The other windows' parts of the run (line-matching units, add-on window,
        // console window, listening); each may be empty.
        std::function<void()> runStarted;     // add-on window refresh, caller-ID signal
        std::function<void()> startUnits;     // unit starts, parameter controls on
        std::function<void()> stopUnits;      // unit stops (local boards)
        std::function<void()> runEnded;       // controls refreshed, transmission off
        std::function<void()> consoleReady;   // console controls on, from 0 V and keys off
        std::function<void()> consoleClosing; // a console job ends, 0 V and keys off sent
        std::function<void(unsigned adc, const std::int16_t (*block)[kChannelBlock])> listen;
        // Listening: the output the receive thread feeds with the listened line's blocks
        // (line n: ADC n / 6, channel n % 6), and the main window's box and line choice;
        // applied once the run is running, closed when the run stops.
        CWaveOut* listening = nullptr;
        std::function<bool()> listeningOn;
        std::function<int()> listenedLine;
    };

    explicit TBoardRun(Env env);
    ~TBoardRun();
    TBoardRun(const TBoardRun&) = delete;
    TBoardRun& operator=(const TBoardRun&) = delete;

    // The tables and counters every window reads.
    TFrameParser Parser;
    TSoglState Sogl;
    TPultState Pult;
    TSoglProtocol Protocol{Sogl, Pult};
    TPultParser PultParser;
    TTxCounters Tx;
    TAdcSetup Adc;
    TListening Listening{Adc};

    std::atomic<bool> Started{false};
    std::atomic<bool> ConsoleOpen{false};
    std::atomic<bool> EndFlag{false};
    std::atomic<bool> StopRequest{false};
    std::atomic<bool> DeviceStopButton{false};
    std::atomic<std::uint32_t> AdcTestCycles{0};
    // Changes of the ADCs and the line-matching units are logged while set.
    std::atomic<bool> ChangeLogOn{true};
    // Speed figures of the speed timer.
    std::atomic<std::uint32_t> SpeedKBs{0};
    std::atomic<std::uint32_t> NetSpeed{0};        // bytes a second over the last tick
    std::atomic<std::uint32_t> NetAverageSpeed{0}; // the same over the last ten

    enum class Mode { Idle, Running, AdcTest };
    Mode CurrentMode() const { return mode_; }
    bool Active() const { return mode_ != Mode::Idle; }
    // A request sequence is waiting for the window's messages: the run cannot finish
    // now; a stop asked for meanwhile takes effect when the sequence has unwound.
    bool InSequence() const { return sequenceDepth_ > 0; }
    int StreamIndex() const { return streamIndex_; }

    // The run: the start steps; false when it did not start (nothing left open).
    bool Start();
    // One pass of the loop; false once the run has ended and everything is stopped.
    bool Tick();
    // How long the stop waits for the board's answer to the stop command before the run
    // ends without it.
    static constexpr std::uint32_t kStopAnswerWaitMs = 400;
    // The speed timer's period.
    static constexpr std::uint64_t kSpeedTickMs = 1000;

    // The stop button: a network board's stream is stopped with it. A request of the run
    // waiting for the board ends at once.
    void RequestStop();
    // Ends whatever runs, at once (window closing); inside a request sequence it only
    // asks for the stop (see InSequence).
    void StopNow();
    // A network board command or group switch of the run (any thread): refused once the
    // run is ending; on the window thread followed by the window's messages.
    bool NetCommand(std::uint8_t code, std::uint32_t p1, std::uint32_t p2);
    bool EnableNetGroup(unsigned group, bool on);
    // Unit commands handed over by the receive thread and not sent yet.
    std::size_t UnitCommandsPending() const { return unitSender_.Pending(); }

    bool StartAdcTest();
    bool AdcTestTick();

    // The listening box or line changed, or an ADC: while the run is started, the output
    // is closed and, when the box is ticked, opened again at the listened ADC's rate.
    void ApplyListening();

    // The polarity check timer's tick (ticked: the check box).
    void CheckPolarTick(bool ticked);
    // The speed timer's tick at `nowMs`.
    void SpeedTick(std::uint64_t nowMs);
    void ResetRunCounters();

    bool StartDevice();
    void StopDevice();
    bool StopNetDevice(bool operatorStop);

    // Transmission of a file's 16-bit samples to the lines of `lineMask` (a board of the
    // second PCI kind, during a run); stopped by StopTransmit and at the run's end.
    bool StartTransmit(const std::string& path, std::uint32_t lineMask, bool cycle);
    void StopTransmit();
    // Another line mask for the running transmission, from its next sample.
    void SetTransmitMask(std::uint32_t lineMask);
    bool Transmitting() const { return tx_ != nullptr; }
    bool TransmitEnded() const { return tx_ && tx_->Ended.load(); }
    // Percent of the current pass of the file sent to the board.
    int TransmitProgress() const;
    // One point of the caller-ID request waveform to the board (network or local).
    void SendAonReqPoint(std::uint32_t word);

    std::uint32_t AdcFrequencyIndex(unsigned adc) const;
    bool AdcPresent(unsigned adc) const;
    const TCurrentDevice& Device() const { return device_; }
    // The console tests that the unit replies feed (null: none).
    void SetPultChecks(IPultChecks* checks) { pultChecks_ = checks; }
    // CPU seconds of the receive thread of the run (the benchmarks read it).
    double ReceiveCpuSeconds() { return rx_ ? rx_->CpuSeconds() : 0; }

private:
    void Log(const std::string& text) const;
    // A dump or recording in the run's folder; a file that cannot be made is logged.
    std::FILE* OpenForWriting(const std::string& name, const char* mode) const;
    void Pause(unsigned ms) const;
    bool NetRequest(const std::function<bool()>& send);
    // The transport's wait hook: a request of the run on the window thread lets the
    // window take its messages while it waits.
    void TakeMessagesWhileWaiting();
    // The stop command's result in the message list; true when it was done. A result
    // that comes after the run ended leaves the closing to the transport, which may be
    // open for the next run by then.
    bool ReportStop(int result, bool close);
    bool Ending() const { return EndFlag && (starting_ || Active()); }
    bool Network() const;
    // The common start of a run and of the ADC test: the device started, counters reset.
    bool Begin();
    void StartRxThread();
    void StartUnitSender();
    void StopRxThread();
    void Finish();
    void OpenFiles();
    void CloseFiles();
    void OnBlock(unsigned adc, const std::int16_t (*block)[kChannelBlock]);
    std::string DeviceText() const;

    Env env_;
    std::atomic<Mode> mode_{Mode::Idle};
    std::atomic<bool> starting_{false};
    int sequenceDepth_ = 0; // window thread only
    std::thread::id windowThread_ = std::this_thread::get_id();
    TUnitCommandSender unitSender_;
    TCurrentDevice device_;
    int chosen_ = -1;
    int streamIndex_ = -1;
    std::unique_ptr<TMainRxThread> rx_;
    std::unique_ptr<TPultRxThread> pultRx_;
    std::atomic<IPultChecks*> pultChecks_{nullptr};
    std::unique_ptr<TTxThread> tx_;

    // Files; written by the receive threads while they run, closed after they ended.
    std::FILE* dump_ = nullptr;
    std::FILE* pultDump_ = nullptr;
    std::FILE* record_ = nullptr;
    std::FILE* channels_[18] = {};
    int channelFormat_ = 1;
    bool channelsOn_ = false;
    std::atomic<bool> dumpOn_{false};

    // Polarity timer.
    unsigned polarLine_ = 0;
    // Speed timer.
    std::uint64_t lastSpeedMs_ = 0;
    std::uint32_t lastSpeedBytes_ = 0;
    std::uint32_t lastNetBytes_ = 0;
    unsigned stalledTicks_ = 0;
    std::uint32_t increments_[10] = {};
    std::uint64_t elapsed_[10] = {}; // the ms each increment took
    std::uint64_t lastNetMs_ = 0;
    unsigned incrementCount_ = 0;
};

} // namespace zelan::boardtest
