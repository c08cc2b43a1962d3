// The audio channel listener's datagrams: MS-ADPCM blocks in each of the formats a
// listener takes (the first input byte chooses one), decoded as the listener does.
#include "FuzzSupport.h"
#include "MsAdpcm.h"

#include <vector>

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr int kRates[] = {8000, 16000, 32000, 11025};
    const std::uint8_t choice = fuzz::takeByte(data, size);
    const util::AdpcmFormat f = util::adpcmFormatFor(kRates[choice & 3], (choice & 4) ? 2 : 1);
    std::vector<std::int16_t> out;
    (void)util::decodeAdpcm(data, size, f.channels, f.blockAlign, f.samplesPerBlock, out);
    // One block by itself, a trailing partial one included.
    out.clear();
    (void)util::decodeAdpcmBlock(data, size, f.channels, f.samplesPerBlock, out);
    return 0;
}
