/*
 * Emulates a line-matching unit of six lines. Handle splits a command word into line (bits 16 to
 * 23), code (8 to 15) and value (0 to 7) and returns the replies the unit would send, keeping each
 * line's parameters, data mode, state and request flag between calls. AppendRecord writes a reply
 * as a four-byte record.
 */
#include "SimSoglUnit.h"

namespace zelan::boardtest {

namespace {
// Read and write command codes of the nine line parameters, in parameter order.
constexpr std::uint8_t kRead[9] = {1, 3, 28, 5, 7, 9, 11, 13, 15};
constexpr std::uint8_t kWrite[9] = {2, 4, 29, 6, 8, 10, 12, 14, 16};
constexpr std::uint8_t kDefaults[9] = {20, 200, 30, 60, 40, 10, 3, 5, 2};
} // namespace

SimSoglUnit::SimSoglUnit(unsigned number) : number_(number) {
    for (auto& line : params_)
        for (int i = 0; i < 9; ++i)
            line[i] = kDefaults[i];
}

std::vector<SimSoglReply> SimSoglUnit::Handle(std::uint32_t word) {
    const unsigned line = (word >> 16) & 0xFF;
    const std::uint8_t code = (word >> 8) & 0xFF;
    const std::uint8_t value = word & 0xFF;
    // A line above 5, a code above 31 or a silent unit gives no reply, and nothing changes.
    if (line > 5 || code > 31 || silent_)
        return {};
    // A read code returns the stored parameter and a write code stores and echoes it; code 28
    // reads parameter 2 and 29 writes it.
    for (int i = 0; i < 9; ++i) {
        if (code == kRead[i])
            return {{line, code, params_[line][i]}};
        if (code == kWrite[i]) {
            params_[line][i] = value;
            return {{line, code, value}};
        }
    }
    switch (code) {
    case 17:
        // Values 0 to 2 are echoed; anything larger comes back as 2.
        return {{line, 17, static_cast<std::uint8_t>(value < 3 ? value : 2)}};
    case 18:
        return {{0, 18, static_cast<std::uint8_t>(number_)}};
    case 21:
        return {{progType_, 21, version_}};
    case 24: {
        // The data mode: 1 reports the line's level, 2 also its 16-bit measurement.
        dataMode_[line] = value;
        std::vector<SimSoglReply> r;
        if (value >= 1)
            r.push_back({line, 24, level_[line]});
        if (line == 0) {
            r.push_back({6, 24, sensors_[0]});
            r.push_back({7, 24, sensors_[1]});
        }
        if (value >= 2) {
            r.push_back({line, 31, static_cast<std::uint8_t>(measurement_[line] >> 8)});
            r.push_back({line, 30, static_cast<std::uint8_t>(measurement_[line] & 0xFF)});
        }
        return r;
    }
    // Values 0 and 1 set the state, 2 arms a polarity check, 5 clears and 6 sets the request;
    // other values change nothing. Every case replies with code 23 and the state.
    case 26:
        if (value <= 1)
            state_[line] = value;
        else if (value == 2)
            polarityCheck_[line] = true;
        else if (value == 5 || value == 6)
            request_[line] = value == 6;
        return {{line, 23, state_[line]}};
    case 27:
        // Only 0 and 1 change the request, but any value is echoed.
        if (value <= 1)
            request_[line] = value == 1;
        return {{line, 27, value}};
    default:
        return {};
    }
}

std::vector<SimSoglReply> SimSoglUnit::DialledDigits(unsigned line,
                                                     const std::vector<std::uint8_t>& digits) {
    std::vector<SimSoglReply> r;
    // One code 22 reply per digit, in order; no digits give no replies.
    for (std::uint8_t d : digits)
        r.push_back({line, 22, d});
    return r;
}

void SimSoglUnit::AppendRecord(std::vector<std::uint8_t>& stream, unsigned unit,
                               const SimSoglReply& reply) {
    stream.push_back(static_cast<std::uint8_t>((reply.line & 7) << 4 | (8 + unit)));
    stream.push_back('G');
    stream.push_back(reply.value);
    stream.push_back(reply.code & 0x1F);
}

} // namespace zelan::boardtest
