// A notification scheme (.sch, one 13580-byte record), from bytes and from its file.
#include "FuzzSupport.h"
#include "settings/NotifyScheme.h"

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TNotifyScheme scheme = TNotifyScheme::FromBytes(fuzz::text(data, size));
    (void)scheme.ToBytes();
    (void)TNotifyScheme::Load(fuzz::inputFile(data, size, "a.sch"));
    return 0;
}
