// A subscriber group file (.lst): one ID a line, CR LF.
#include "FuzzSupport.h"
#include "subscribers/UserGroup.h"

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const std::string& line : TUserGroup::ReadLines(fuzz::inputFile(data, size, "a.lst")))
        (void)line.size();
    return 0;
}
