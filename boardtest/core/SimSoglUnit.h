#pragma once
// The firmware side of a simulated line-matching unit: takes 24-bit command words and
// answers with 2-byte replies carried in the board's data stream.
#include <cstdint>
#include <vector>

namespace zelan::boardtest {

struct SimSoglReply {
    unsigned line;
    std::uint8_t code;
    std::uint8_t value;
};

class SimSoglUnit {
public:
    explicit SimSoglUnit(unsigned number = 0);

    // A command word: bits 16-23 line, 8-15 code, 0-7 value. Words that are no unit
    // command (the console's DAC and register words) give no reply.
    std::vector<SimSoglReply> Handle(std::uint32_t word);
    // The stream record of one reply of unit `unit`: header, "G", value, code.
    static void AppendRecord(std::vector<std::uint8_t>& stream, unsigned unit,
                             const SimSoglReply& reply);

    std::uint8_t Param(unsigned line, unsigned index) const { return params_[line % 6][index % 9]; }
    std::uint8_t DataMode(unsigned line) const { return dataMode_[line % 6]; }
    std::uint8_t LineState(unsigned line) const { return state_[line % 6]; }

private:
    unsigned number_;
    std::uint8_t params_[6][9];
    std::uint8_t dataMode_[6] = {};
    std::uint8_t state_[6] = {};
};

} // namespace zelan::boardtest
