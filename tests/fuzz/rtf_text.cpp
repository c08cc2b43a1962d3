// A text message file (.rtf): the rich text, its plain text and the file written back.
#include "FuzzSupport.h"
#include "speech/RtfText.h"

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto doc = RichTextFromRtf(std::string_view(reinterpret_cast<const char*>(data), size));
    if (doc) {
        (void)doc->PlainText().size();
        // What the editor would save is read again.
        (void)RichTextFromRtf(RtfFromRichText(*doc));
    }
    return 0;
}
