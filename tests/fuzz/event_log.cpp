// The log viewer's walk over the event log, and the halving step over the same bytes.
#include "FuzzSupport.h"
#include "LogReader.h"
#include "logs/EventLog.h"

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const auto& row : logviewer::parseEventLog(fuzz::text(data, size)))
        (void)row.text.size();
    halveEventLog(fuzz::inputFile(data, size, "ZelanSys.log"));
    return 0;
}
