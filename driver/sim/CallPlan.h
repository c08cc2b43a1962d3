#pragma once
// The states one call walks through, with their lengths, decided when the call starts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SimConfig.h"

namespace zelan::sim {

struct Phase {
    std::int32_t state; // line state code
    std::int64_t ms;    // simulated milliseconds
};

struct CallPlan {
    std::vector<Phase> phases; // never empty; the line is free with `result` after the last
    std::int32_t result = 0;
    std::int32_t flag = 0;
};

struct CallSetup {
    std::string_view dial; // digits, '#', '*', ',' and 'w'
    bool toneDialling = true;
    std::int32_t confirmMethod = 1; // bit 0 touch-tone, bit 1 hang-up; 0 taken as touch-tone
    bool confirmOn = true;
    bool advancedDtmf = false;
    const std::int32_t* timeParams = nullptr; // seven values
    Timing timing;
    Step step;
};

CallPlan planCall(const CallSetup& setup);

// The characters of a dial string that reach the exchange: digits, '#' and '*'.
std::string digitsOf(std::string_view dial);
bool validDialString(std::string_view dial);

} // namespace zelan::sim
