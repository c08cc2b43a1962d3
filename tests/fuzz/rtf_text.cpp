// The text message reader (rich text in the Cyrillic code page), as a message file
// another editor wrote is opened; the text read is written back as the editor saves it.
#include "FuzzSupport.h"
#include "speech/RtfText.h"

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = TextFromRtf(fuzz::text(data, size));
    if (text)
        (void)TextFromRtf(RtfFromText(*text));
    return 0;
}
