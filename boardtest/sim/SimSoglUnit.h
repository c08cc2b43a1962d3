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

    // What replies 21 and 18 report (version x 100, the unit's number).
    void SetVersion(std::uint8_t hundredths) { version_ = hundredths; }
    void SetSerial(std::uint8_t serial) { number_ = serial; }
    // The line field of reply 21: 0 for the normal program, else a test program.
    void SetProgType(std::uint8_t type) { progType_ = type; }
    // A unit that does not answer: every command is taken and no reply comes back.
    void SetSilent(bool silent) { silent_ = silent; }
    bool Silent() const { return silent_; }
    // The level and the 16-bit measurement that the data mode reports for a line.
    void SetMeasure(unsigned line, std::uint8_t level, std::uint16_t measurement) {
        level_[line % 6] = level;
        measurement_[line % 6] = measurement;
    }
    // The two supply sensors, reported as levels of lines 6 and 7 with line 0's level.
    void SetSensors(std::uint8_t plus5, std::uint8_t plus12) {
        sensors_[0] = plus5;
        sensors_[1] = plus12;
    }
    // Digits dialled by a subscriber on a line: one reply 22 each (10 or more: "?").
    static std::vector<SimSoglReply> DialledDigits(unsigned line,
                                                   const std::vector<std::uint8_t>& d);

    // What the console fixture reads: the sensors, a polarity check asked for by code 26
    // value 2 (taken once), and the caller-ID request signal (26/6 or 27/1 on, 26/5 or
    // 27/0 off).
    std::uint8_t Sensor(unsigned n) const { return sensors_[n % 2]; }
    bool TakePolarityCheck(unsigned line) {
        const bool pending = polarityCheck_[line % 6];
        polarityCheck_[line % 6] = false;
        return pending;
    }
    bool RequestOn(unsigned line) const { return request_[line % 6]; }

    std::uint8_t Param(unsigned line, unsigned index) const { return params_[line % 6][index % 9]; }
    std::uint8_t DataMode(unsigned line) const { return dataMode_[line % 6]; }
    std::uint8_t LineState(unsigned line) const { return state_[line % 6]; }

private:
    unsigned number_;
    std::uint8_t params_[6][9];
    std::uint8_t dataMode_[6] = {};
    std::uint8_t state_[6] = {};
    std::uint8_t version_ = 105; // 1.05
    std::uint8_t progType_ = 0;
    std::uint8_t sensors_[2] = {128, 213}; // 5.02 V and 12.00 V
    bool silent_ = false;
    bool polarityCheck_[6] = {};
    bool request_[6] = {};
    std::uint8_t level_[6] = {40, 41, 42, 43, 44, 45};
    std::uint16_t measurement_[6] = {0x0310, 0x0311, 0x0312, 0x0313, 0x0314, 0x0315};
};

} // namespace zelan::boardtest
