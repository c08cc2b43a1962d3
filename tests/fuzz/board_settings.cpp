// The board test program's settings file and its fixed address list.
#include "FuzzSupport.h"
#include "settings/BoardTestSettings.h"

using namespace zelan::boardtest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = zelan::fuzz::inputFile(data, size, "virktest.ini");
    TBoardTestSettings settings;
    settings.Load(path);
    (void)LoadFixedAddrList(path);
    return 0;
}
