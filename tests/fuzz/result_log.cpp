// A run's result log (92-byte records): as the report's cache, the engine and the log
// viewer read it.
#include "FuzzSupport.h"
#include "LogReader.h"
#include "logs/EventLog.h"
#include "logs/LogCache.h"

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::inputFile(data, size, "run.log");
    for (const TResultRecord& r : readResultLog(path))
        (void)encodeResultRecord(r);
    TLogCache cache;
    if (cache.LoadFromLog(path))
        (void)cache.FindEntry("a", "1", "");
    logviewer::ResultTexts texts;
    (void)logviewer::parseResultLog(fuzz::text(data, size), texts);
    return 0;
}
