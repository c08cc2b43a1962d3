#pragma once
// The line-matching units and the technological console: 24-bit command words, the
// 2-byte replies in the board's stream and what each reply stores, the bookkeeping of
// sent commands and expected replies, pulse dialling, and the console's DAC and
// register commands.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace zelan::boardtest {

constexpr unsigned kSoglUnits = 3;
constexpr unsigned kSoglLines = 6;      // lines a unit serves
constexpr unsigned kSoglReplyLines = 8; // lines a reply can name (header high nibble)
constexpr unsigned kSoglParams = 9;

// The nine line parameters in their table order.
enum SoglParam {
    kFailLev,
    kActMaxLev,
    kActMinLev,
    kRingLev,
    kRingPause,
    kReqLen,
    kReqNum,
    kPauseBefore,
    kPauseBetween
};
constexpr std::uint8_t kSoglReadCode[kSoglParams] = {1, 3, 28, 5, 7, 9, 11, 13, 15};
constexpr std::uint8_t kSoglWriteCode[kSoglParams] = {2, 4, 29, 6, 8, 10, 12, 14, 16};

enum SoglCode : std::uint8_t {
    kSoglPolarity = 17,
    kSoglAskNumber = 18,
    kSoglAskVersion = 21,
    kSoglDataModeCode = 24,
    kSoglLineControl = 26,
    kSoglDialDigit = 27,
};

// Bits 16-23 line, 8-15 code, 0-7 value.
constexpr std::uint32_t SoglCommandWord(unsigned line, std::uint8_t code, std::uint8_t value) {
    return (line & 0xFFu) << 16 | std::uint32_t(code) << 8 | value;
}

// floor(value * 10^n + 0.5) / 10^n, the scale built by n multiplications.
double RoundToDigits(double value, int n);

// The tables the replies fill, read by the windows on their timers. Every value is a
// single word, written whole by the receive thread.
struct TSoglState {
    using U32 = std::atomic<std::uint32_t>;
    U32 SoglCurParams[kSoglUnits][kSoglReplyLines][kSoglParams];
    U32 SoglSetParams[kSoglUnits][kSoglReplyLines][kSoglParams];
    U32 SoglLineState[kSoglUnits][kSoglReplyLines];
    U32 SoglPolarityReply[kSoglUnits][kSoglReplyLines];
    U32 SoglLevel[kSoglUnits][kSoglReplyLines];
    U32 SoglHighByte[kSoglUnits][kSoglReplyLines];
    U32 SoglMeasurement[kSoglUnits][kSoglReplyLines];
    U32 SoglReply20[kSoglUnits][kSoglReplyLines];
    // Bit p: parameter p was reported since the unit's start (a zero is then real).
    U32 SoglReported[kSoglUnits][kSoglReplyLines];
    std::atomic<double> SoglVersion[kSoglUnits];
    U32 SoglProgType[kSoglUnits]; // the line field of reply 21: 0 normal, else test program
    U32 SoglSerial[kSoglUnits];   // the unit's number from reply 18
    std::atomic<bool> SoglStarted[kSoglUnits];
    U32 SoglDataMode{0};   // 0 off, 1 normal, 2 debug
    U32 SoglRecordLine{0}; // 0 none, k: line k - 1

    // Counters.
    U32 CmdTx[kSoglUnits];
    U32 CmdRx[kSoglUnits];
    U32 RetCmdTx{0};     // commands that expect a reply
    U32 RetCmdRx{0};     // good replies
    U32 Unrecognised{0}; // replies of code 25
    U32 AnalyseErrors{0};
    std::atomic<std::int32_t> LostCmd{0}; // expected minus good

    TSoglState() { Reset(false); }
    // The run start: tables, counters and the dialled digits (to `noText`). The
    // started flags and the operator's wanted values are kept unless `all`.
    void Reset(bool all, const std::string& noText = {});
};

// The console's state as its receive thread and the voltage command share it.
struct TPultState {
    using U32 = std::atomic<std::uint32_t>;
    U32 Measurement{0};
    U32 DacReadBack{0};
    U32 Registers[5] = {};
    U32 RegisterShadow[5] = {};
    U32 Type1Frames{0}, Type2Frames{0}, Type3Frames{0}, BadFrames{0}, StreamErrors{0};
    std::atomic<bool> Tracking{false};
    U32 Target{0};      // measurement target
    U32 DacStart{0};    // the DAC value the voltage asked for
    U32 DacTracking{0}; // the value tracking moves
    U32 StableCount{0};
    std::atomic<bool> Stable{false};
    U32 StabilityLost{0};
    // Each voltage set starts a generation; the stable flag counts only for the
    // generation it was reached in, so a reading judged against the previous target
    // cannot pass for the new one.
    U32 Generation{0};
    U32 StableGeneration{0};
    bool Established() const {
        return Stable.load() && StableGeneration.load() == Generation.load();
    }
    void Reset();
};

class CJdx32Driver;

class TSoglProtocol {
public:
    struct Hooks {
        // Network board chosen: network command 24 with the word; else the local mailbox.
        std::function<bool()> isNetwork;
        std::function<bool(std::uint32_t word)> sendNet;
        std::function<bool(unsigned unit, std::uint32_t word)> writeLocal;
        std::function<int()> deviceKind;
        std::function<void(const std::string&)> log;
        // The console: open, and its DAC and register writes (false on a time-out).
        std::function<bool()> consoleOpen;
        std::function<bool(std::uint32_t value)> setDac;
        std::function<bool(std::uint32_t address, std::uint32_t data)> writeRegister;
        std::function<void()> endRun; // a console time-out ends the run
        // The console's level and test checks (reply 24 and 30 while it is open).
        std::function<void(unsigned unit, unsigned line, double level)> consoleLevel;
        std::function<void(unsigned unit, unsigned line, std::uint32_t value)> consoleTest;
        // A command the receive thread decides on, handed to another thread to send;
        // false when it must be sent at once (a local board's mailbox).
        std::function<bool(unsigned unit, unsigned line, std::uint8_t value, std::uint8_t code)>
            defer;
        // A full 512-byte record buffer of the recorded line.
        std::function<void(const std::uint8_t* data, std::size_t size)> writeRecord;
    };

    TSoglProtocol(TSoglState& state, TPultState& pult);
    void SetHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    bool SendSoglCommand(unsigned unit, unsigned line, std::uint8_t value, std::uint8_t code);
    // The same from the receive thread (polarity results, dialling digits): handed to the
    // defer hook when it takes it, so that the stream is never held up by a reply.
    bool SendFromReceiver(unsigned unit, unsigned line, std::uint8_t value, std::uint8_t code);
    bool RequestSoglParams(unsigned unit);
    // pause: the 100 ms between lines (a test passes a no-op).
    bool SendSoglParams(unsigned unit, const std::function<void(unsigned ms)>& pause);
    // One line's wanted values that differ from the reported ones, in table order.
    bool SendLineParams(unsigned unit, unsigned line);
    void SetPultVoltage(float volts);
    void SetPultRegister(std::uint32_t address, std::uint32_t data);
    bool InitPult();

    // One reply of unit `unit` (the stream kind - 8), line = the header's high nibble.
    void HandleReply(unsigned unit, unsigned line, std::uint8_t value, std::uint8_t codeByte);

    // Pulse dialling: the add-on window fills the number and marks the lines.
    void StartDialling(const std::string& number, const bool lines[kSoglUnits * kSoglLines]);
    bool Dialling(unsigned unit, unsigned line) const;
    // The first digit of a line that StartDialling marked; the replies send the rest.
    void DialFirstDigit(unsigned unit, unsigned line) { ContinueDialling(unit, line, false); }
    // The record buffer's fill (the run start clears it).
    void ResetRecord();

private:
    void ContinueDialling(unsigned unit, unsigned line, bool fromReceiver);
    void Log(const std::string& text) const;

    TSoglState& s_;
    TPultState& pult_;
    Hooks hooks_;

    // Dialling state, touched by the window (start) and the receive thread (replies).
    mutable std::mutex dialLock_;
    std::string dialNumber_;
    unsigned dialPos_[kSoglUnits][kSoglReplyLines] = {};
    bool dialActive_[kSoglUnits][kSoglReplyLines] = {};

    // Written by the receive thread only, cleared before it starts.
    std::uint8_t record_[512] = {};
    std::size_t recordFill_ = 0;
};

} // namespace zelan::boardtest
