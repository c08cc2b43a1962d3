#pragma once
// What the simulated boards do: boards and channels, call timings, the outcome
// rules per number pattern and injected faults, read from the simulator file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelan::sim {

// What the called subscriber (or the exchange) does on one attempt.
enum class Outcome {
    Notified,  // answers and confirms the way the call asks for
    Dtmf,      // answers and presses a key
    Hangup,    // answers, listens and hangs up
    NoConfirm, // answers, listens and never confirms
    Busy,
    NoAnswer,
    NoTone, // no dial tone / no ring-back tone
    NoLine,
    NeverTaken, // the line never leaves free and no end is announced
};

struct Step {
    Outcome outcome = Outcome::Notified;
    bool flag = false; // a touch-tone digit follows the confirmation
};

struct Rule {
    std::string pattern;     // '*' any run of characters, '?' any one; matched against the digits
    std::vector<Step> steps; // attempt n takes step n; the last one repeats
};

struct AdapterConfig {
    std::int32_t initState = 1; // found
    std::int32_t commandResult = 0;
    std::int32_t raw5V = 128;  // 5.02 V
    std::int32_t raw12V = 213; // 12.00 V
    std::uint16_t versionMajor = 1;
    std::uint16_t versionMinor = 0;
    std::uint32_t serial = 0; // 0: made up from the board and unit number
};

struct BoardConfig {
    std::int32_t channels = 4;
    std::uint16_t versionMajor = 1;
    std::uint16_t versionMinor = 0;
    std::int32_t adapterCount = 1;
    AdapterConfig adapters[3];
};

// Simulated milliseconds (multiplied by the time scale before they pass).
struct Timing {
    std::int32_t digitMs = 80;       // one digit in tone dialling
    std::int32_t pulseDigitMs = 400; // one digit in pulse dialling
    std::int32_t commaMs = 1000;     // a ',' in the dial string
    std::int32_t dialToneMs = 500;   // a 'w' that hears the dial tone
    std::int32_t ringMs = 2000;      // ring-back until an answer
    std::int32_t messageMs = 1500;   // one playing of the message
    std::int32_t promptMs = 1000;    // the confirmation prompt
    std::int32_t confirmMs = 500;    // the confirmation itself
    std::int32_t hangupMs = 500;     // the final state before the line is free again
    std::int32_t busyToneMs = 700;   // one busy signal
};

struct Faults {
    std::int32_t initResult = 0;  // what InitDll returns (the simulator runs anyway)
    std::int32_t initState = 2;   // programme state reached after initialising
    std::int32_t startResult = 0; // non-zero: StartDll refuses with this value
    std::int32_t runState = 4;    // programme state reached after starting
    std::int32_t deviceState = 0; // device state injected after deviceStateAfterMs of a run
    std::int32_t deviceStateAfterMs = 0;
    std::int32_t loadSoundResult = 0; // non-zero: LoadSoundFile fails with this value
    std::int32_t loadConfirmResult = 0;
};

struct SimConfig {
    std::string source; // the file read, empty for the built-in set-up
    double timeScale = 1.0;
    std::int32_t initMs = 0;
    std::int32_t startMs = 200;
    std::vector<BoardConfig> boards{BoardConfig{}};
    Timing timing;
    Faults faults;
    std::vector<Rule> rules; // no rule matches: notified

    const Rule* ruleFor(std::string_view digits) const;
};

// Parses the text of a simulator file; on failure returns false and sets `error`
// to "<name>:<line>: <why>".
bool parseSimConfig(std::string_view text, const std::string& name, SimConfig& out,
                    std::string& error);
bool loadSimConfig(const std::string& path, SimConfig& out, std::string& error);

bool globMatch(std::string_view pattern, std::string_view text);
const char* outcomeName(Outcome o);

} // namespace zelan::sim
