/*
 * Sends command words to the line-matching units and the console through caller-supplied hooks,
 * and turns the units' replies into the shared TSoglState tables. Each successful send counts in
 * CmdTx, and sends of codes that expect an answer also count in RetCmdTx. HandleReply counts good
 * replies in RetCmdRx and recomputes LostCmd as the difference. Dialling is driven by replies:
 * DialFirstDigit sends a line's first digit, and each reply 27 sends the next one.
 */
#include "SoglProtocol.h"

#include <cmath>

#include "AddonParams.h"
#include "device/BoardGlobals.h"
#include "texts/Lng.h"

namespace zelan::boardtest {

// Example: n = 2 rounds 1.236 to floor(124.1) / 100 = 1.24. A negative n scales down, so n = -1
// rounds 1234 to 1230.
double RoundToDigits(double value, int n) {
    double scale = 1.0;
    for (int i = 0; i < n; ++i)
        scale *= 10.0;
    for (int i = 0; i > n; --i)
        scale *= 0.1;
    return std::floor(value * scale + 0.5) / scale;
}

// SoglDataMode and SoglRecordLine are left as they are.
void TSoglState::Reset(bool all, const std::string& noText) {
    for (unsigned u = 0; u < kSoglUnits; ++u) {
        for (unsigned l = 0; l < kSoglReplyLines; ++l) {
            for (unsigned p = 0; p < kSoglParams; ++p) {
                SoglCurParams[u][l][p] = 0;
                if (all)
                    SoglSetParams[u][l][p] = 0;
            }
            SoglLineState[u][l] = 0;
            SoglPolarityReply[u][l] = 2;
            SoglLevel[u][l] = 0;
            SoglHighByte[u][l] = 0;
            SoglMeasurement[u][l] = 0;
            SoglReply20[u][l] = 0;
            SoglReported[u][l] = 0;
        }
        SoglVersion[u] = 0.0;
        SoglProgType[u] = 0;
        SoglSerial[u] = 0;
        CmdTx[u] = 0;
        CmdRx[u] = 0;
        if (all)
            SoglStarted[u] = false;
    }
    RetCmdTx = 0;
    RetCmdRx = 0;
    Unrecognised = 0;
    AnalyseErrors = 0;
    LostCmd = 0;
    // An empty noText, as in the constructor's call, leaves the digit texts unchanged.
    if (!noText.empty()) {
        std::lock_guard lock(SoglDialDigitsLock);
        for (auto& unit : SoglDialDigits)
            for (auto& line : unit)
                line = noText;
    }
}

void TPultState::Reset() {
    Measurement = 0;
    DacReadBack = 0;
    for (auto& r : Registers)
        r = 0;
    Type1Frames = Type2Frames = Type3Frames = BadFrames = StreamErrors = 0;
    // The tracking switch belongs to the console window and survives the run start.
    StableCount = 0;
    Stable = false;
    StabilityLost = 0;
    StableGeneration = 0;
}

TSoglProtocol::TSoglProtocol(TSoglState& state, TPultState& pult) : s_(state), pult_(pult) {}

void TSoglProtocol::Log(const std::string& text) const {
    if (hooks_.log)
        hooks_.log(text);
}

bool TSoglProtocol::SendSoglCommand(unsigned unit, unsigned line, std::uint8_t value,
                                    std::uint8_t code) {
    if (unit >= kSoglUnits)
        return false;
    const std::uint32_t word = SoglCommandWord(line, code, value);
    bool ok = false;
    if (hooks_.isNetwork && hooks_.isNetwork()) {
        // A network board has one unit: the unit number does not travel.
        ok = hooks_.sendNet && hooks_.sendNet(word);
    } else {
        // A failed local write is logged with the unit number; a failed network send is not.
        ok = hooks_.writeLocal && hooks_.writeLocal(unit, word);
        if (!ok)
            Log(Tr("l1_capt_ErrorTimeout", "Ошибка: Таймаут при записи в согласователь ") +
                std::to_string(unit));
    }
    // A failed send counts nowhere, so LostCmd tracks only commands that went out.
    if (!ok)
        return false;
    s_.CmdTx[unit].fetch_add(1, std::memory_order_relaxed);
    // These are the parameter reads and writes, the number and version requests, and, on device
    // kind 1, the dial digit. Other codes add nothing to RetCmdTx.
    const bool expects = (code >= 1 && code <= 16) || code == 18 || code == 21 || code == 28 ||
                         code == 29 ||
                         (code == kSoglDialDigit && hooks_.deviceKind && hooks_.deviceKind() == 1);
    if (expects) {
        s_.RetCmdTx.fetch_add(1, std::memory_order_relaxed);
        // The unsigned difference is cast to signed, so more good replies than expected sends give
        // a negative count.
        s_.LostCmd = static_cast<std::int32_t>(s_.RetCmdTx.load() - s_.RetCmdRx.load());
    }
    return true;
}

bool TSoglProtocol::SendFromReceiver(unsigned unit, unsigned line, std::uint8_t value,
                                     std::uint8_t code) {
    // When the hook takes the command, nothing is sent or counted here.
    if (hooks_.defer && hooks_.defer(unit, line, value, code))
        return true;
    return SendSoglCommand(unit, line, value, code);
}

bool TSoglProtocol::RequestSoglParams(unsigned unit) {
    if (unit >= kSoglUnits || !s_.SoglStarted[unit])
        return false;
    // Version, then number, then each line's nine reads in table order: 2 + 6 × 9 = 56 commands,
    // stopping at the first failure.
    if (!SendSoglCommand(unit, 0, 0, kSoglAskVersion) ||
        !SendSoglCommand(unit, 0, 0, kSoglAskNumber))
        return false;
    for (unsigned l = 0; l < kSoglLines; ++l) {
        for (std::uint8_t code : kSoglReadCode) {
            if (!SendSoglCommand(unit, l, 0, code))
                return false;
        }
    }
    return true;
}

bool TSoglProtocol::SendSoglParams(unsigned unit, const std::function<void(unsigned)>& pause) {
    if (unit >= kSoglUnits || !s_.SoglStarted[unit])
        return false;
    for (unsigned l = 0; l < kSoglLines; ++l) {
        if (!SendLineParams(unit, l))
            return false;
        // The pause follows every line, the last one included, so six lines wait 600 ms in all.
        if (pause)
            pause(100);
    }
    return true;
}

bool TSoglProtocol::SendLineParams(unsigned unit, unsigned line) {
    if (unit >= kSoglUnits || line >= kSoglLines)
        return false;
    for (unsigned p = 0; p < kSoglParams; ++p) {
        const std::uint32_t wanted = s_.SoglSetParams[unit][line][p];
        // SoglCurParams changes only when a reply reports the value, so until then every call
        // sends the same write again.
        if (wanted == s_.SoglCurParams[unit][line][p])
            continue;
        if (!SendSoglCommand(unit, line, static_cast<std::uint8_t>(wanted), kSoglWriteCode[p]))
            return false;
    }
    return true;
}

void TSoglProtocol::SetPultVoltage(float volts) {
    // Example: 10 V gives target 4.34 × 10 + 20 = 63.4, truncated to 63, and DAC 17.5 × 10 + 150 =
    // 325.
    const auto target = static_cast<std::int32_t>(4.34f * volts + 20.0f);
    const auto dac = static_cast<std::int32_t>(17.5f * volts + 150.0f);
    pult_.Target = static_cast<std::uint32_t>(target);
    pult_.DacStart = static_cast<std::uint32_t>(dac);
    pult_.DacTracking = static_cast<std::uint32_t>(dac);
    pult_.Stable = false;
    pult_.StableCount = 0;
    // The new generation keeps Established false until stability is reached for this target, even
    // if Stable is set by a reading of the old one.
    pult_.Generation.fetch_add(1);
    if (hooks_.consoleOpen && hooks_.consoleOpen()) {
        if (!(hooks_.setDac && hooks_.setDac(static_cast<std::uint32_t>(dac)))) {
            Log(Tr("l1_capt_ErrorTimeoutOutZAPPult",
                   "Ошибка: Таймаут при выводе значения ЦАП на пульт"));
            if (hooks_.endRun)
                hooks_.endRun();
        }
    }
}

void TSoglProtocol::SetPultRegister(std::uint32_t address, std::uint32_t data) {
    if (address >= 5)
        return;
    // The shadow holds the value even when the write fails.
    pult_.RegisterShadow[address] = data;
    if (hooks_.consoleOpen && hooks_.consoleOpen()) {
        if (!(hooks_.writeRegister && hooks_.writeRegister(address, data))) {
            Log(Tr("l1_capt_ErrorTimeoutOutRegisterPult",
                   "Ошибка: Таймаут при выводе значения регистра на пульт"));
            if (hooks_.endRun)
                hooks_.endRun();
        }
    }
}

bool TSoglProtocol::InitPult() {
    // Unlike the setters, a failure here neither logs nor ends the run. It returns false at the
    // first failed write, and the later registers stay unwritten.
    if (!(hooks_.setDac && hooks_.setDac(0)))
        return false;
    for (std::uint32_t a = 0; a < 5; ++a) {
        pult_.RegisterShadow[a] = 255;
        if (!(hooks_.writeRegister && hooks_.writeRegister(a, 255)))
            return false;
    }
    return true;
}

void TSoglProtocol::HandleReply(unsigned unit, unsigned line, std::uint8_t v,
                                std::uint8_t codeByte) {
    if (unit >= kSoglUnits || line >= kSoglReplyLines)
        return;
    // Only the low five bits name the reply, so codes run from 0 to 31.
    const std::uint8_t code = codeByte & 0x1F;
    // CmdRx counts every reply whose unit and line are in range, bad ones included.
    s_.CmdRx[unit].fetch_add(1, std::memory_order_relaxed);
    // kGood adds to RetCmdRx, kBad adds to AnalyseErrors, and kNone adds to neither.
    enum { kNone, kGood, kBad } count = kGood;
    // The read code and the write code of a parameter both store the reported value.
    auto param = [&](SoglParam p) {
        s_.SoglCurParams[unit][line][p] = v;
        s_.SoglReported[unit][line].fetch_or(1u << p);
    };
    switch (code) {
    case 1:
    case 2:
        param(kFailLev);
        break;
    case 3:
    case 4:
        param(kActMaxLev);
        break;
    case 28:
    case 29:
        param(kActMinLev);
        break;
    case 5:
    case 6:
        param(kRingLev);
        break;
    case 7:
    case 8:
        param(kRingPause);
        break;
    case 9:
    case 10:
        param(kReqLen);
        break;
    case 11:
    case 12:
        param(kReqNum);
        break;
    case 13:
    case 14:
        param(kPauseBefore);
        break;
    case 15:
    case 16:
        param(kPauseBetween);
        break;
    case 17:
        // The unit's answer to a polarity result, which expects none: not a good reply.
        count = kNone;
        if (v < 3)
            s_.SoglPolarityReply[unit][line] = v;
        else
            count = kBad;
        break;
    case 18:
        s_.SoglSerial[unit] = v;
        break;
    case 20:
        s_.SoglReply20[unit][line] = v;
        count = kNone;
        break;
    case 21:
        // Example: v = 123 gives version 1.23.
        s_.SoglVersion[unit] = RoundToDigits(v * 0.01, 2);
        s_.SoglProgType[unit] = line;
        break;
    case 22: {
        const std::string no = Tr("capt_No", "Нет");
        std::lock_guard lock(SoglDialDigitsLock);
        std::string& digits = SoglDialDigits[unit][line];
        // The first digit replaces the text of key capt_No that Reset can put there. Values above
        // 9 show as '?', so digits 3 then 12 read "3?".
        if (digits == no)
            digits.clear();
        digits += v <= 9 ? static_cast<char>('0' + v) : '?';
        count = kNone;
        break;
    }
    case 23:
        // A line state, sent by the unit of its own accord: not a good reply.
        count = kNone;
        if (v < 5)
            s_.SoglLineState[unit][line] = v;
        else
            count = kBad;
        break;
    case 24: {
        const bool consoleOpen = hooks_.consoleOpen && hooks_.consoleOpen();
        if (line < kSoglLines) {
            if (s_.SoglDataMode >= 1) {
                s_.SoglLevel[unit][line] = v;
                if (consoleOpen && hooks_.consoleLevel)
                    hooks_.consoleLevel(unit, line, v * 0.5);
            }
        } else {
            s_.SoglLevel[unit][line] = v;
        }
        if (unit * 6 + line + 1 == s_.SoglRecordLine.load()) {
            // Each reply adds two bytes, the level and ten times the line state, so 256 replies
            // fill the 512-byte buffer. Without a writeRecord hook, a full buffer is dropped and
            // refilled.
            record_[recordFill_++] = v;
            record_[recordFill_++] =
                static_cast<std::uint8_t>(s_.SoglLineState[unit][line].load() * 10);
            if (recordFill_ >= sizeof record_) {
                if (hooks_.writeRecord)
                    hooks_.writeRecord(record_, sizeof record_);
                recordFill_ = 0;
            }
        }
        count = kNone;
        break;
    }
    case 25:
        s_.Unrecognised.fetch_add(1, std::memory_order_relaxed);
        count = kNone;
        break;
    case 27:
        // Good only where the command expected it (the second PCI kind); elsewhere 27 is
        // the caller-ID request, which expects no reply.
        if (!(hooks_.deviceKind && hooks_.deviceKind() == 1))
            count = kNone;
        // Each reply 27 advances that line's dialling from the receive thread.
        ContinueDialling(unit, line, true);
        break;
    case 30:
        if (s_.SoglDataMode == 2) {
            // The high byte from the last reply 31 is kept: 31 with 0x12, then 30 with 0x34, gives
            // 0x1234 = 4660. A later 30 reuses 0x1200 until the next 31 or Reset.
            const std::uint32_t m = s_.SoglHighByte[unit][line] + v;
            s_.SoglMeasurement[unit][line] = m;
            if (hooks_.consoleOpen && hooks_.consoleOpen() && hooks_.consoleTest)
                hooks_.consoleTest(unit, line, m);
        }
        count = kNone;
        break;
    case 31:
        s_.SoglHighByte[unit][line] = std::uint32_t(v) << 8;
        count = kNone;
        break;
    default: // 0, 19, 26
        count = kBad;
        break;
    }
    if (count == kGood)
        s_.RetCmdRx.fetch_add(1, std::memory_order_relaxed);
    else if (count == kBad)
        s_.AnalyseErrors.fetch_add(1, std::memory_order_relaxed);
    s_.LostCmd = static_cast<std::int32_t>(s_.RetCmdTx.load() - s_.RetCmdRx.load());
}

void TSoglProtocol::StartDialling(const std::string& number,
                                  const bool lines[kSoglUnits * kSoglLines]) {
    std::lock_guard lock(dialLock_);
    // The number is cut to 32 characters, the same limit ValidDialNumber keeps.
    dialNumber_ = number.substr(0, 32);
    for (unsigned n = 0; n < kSoglUnits * kSoglLines; ++n) {
        dialPos_[n / 6][n % 6] = 0;
        dialActive_[n / 6][n % 6] = lines[n] && !dialNumber_.empty();
    }
}

bool TSoglProtocol::Dialling(unsigned unit, unsigned line) const {
    std::lock_guard lock(dialLock_);
    return unit < kSoglUnits && line < kSoglReplyLines && dialActive_[unit][line];
}

void TSoglProtocol::ContinueDialling(unsigned unit, unsigned line, bool fromReceiver) {
    std::uint8_t value = 0;
    {
        std::lock_guard lock(dialLock_);
        if (!dialActive_[unit][line])
            return;
        unsigned& pos = dialPos_[unit][line];
        if (pos >= dialNumber_.size()) {
            dialActive_[unit][line] = false;
            return;
        }
        const char c = dialNumber_[pos++];
        // The flag drops as the last digit is taken, so the reply to that digit sends nothing
        // more.
        if (pos >= dialNumber_.size())
            dialActive_[unit][line] = false;
        value = DialDigitValue(c);
        if (value == 0)
            return;
    }
    // The send runs after the lock is released, so the hooks never run under dialLock_.
    if (fromReceiver)
        SendFromReceiver(unit, line, value, kSoglDialDigit);
    else
        SendSoglCommand(unit, line, value, kSoglDialDigit);
}

void TSoglProtocol::ResetRecord() {
    // Only the fill is reset; the old bytes are overwritten as replies arrive.
    recordFill_ = 0;
}

} // namespace zelan::boardtest
