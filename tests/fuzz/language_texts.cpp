// The language file: the main program's and the log viewer's texts, and the board
// test program's section.
#include "FuzzSupport.h"
#include "texts/LanguageTexts.h"
#include "texts/Lng.h"

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::inputFile(data, size, "Russian.lng");
    LanguageTexts texts;
    texts.loadFile(path);
    (void)texts.zelan.textWarning.size();
    boardtest::CLng lng;
    lng.Load(path, "VIRK_TEST_SECTION");
    (void)lng.GetString("l1_capt_DeviceSearch", "Поиск устройств");
    return 0;
}
