// The line driver simulator's file (boards, lines, outcome rules, time scale) and the
// call plans its rules give.
#include "CallPlan.h"
#include "FuzzSupport.h"
#include "SimConfig.h"

using namespace zelan::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SimConfig config;
    std::string error;
    if (!parseSimConfig(zelan::fuzz::text(data, size), "zelansim.ini", config, error))
        return 0;
    const std::int32_t times[7] = {1000, 2000, 3000, 4000, 5000, 6000, 7000};
    for (const char* dial : {"5550101", "w9w5550102", "12345", "#*0"}) {
        CallSetup setup;
        setup.dial = dial;
        setup.timeParams = times;
        setup.timing = config.timing;
        if (const Rule* rule = config.ruleFor(digitsOf(dial))) {
            for (const Step& step : rule->steps) {
                setup.step = step;
                (void)planCall(setup);
            }
        }
        (void)planCall(setup);
    }
    return 0;
}
