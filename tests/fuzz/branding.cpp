// The branding file "sdata.skn" (picture list and 1504-byte trailer): the main
// program's loader, the users administration's reduced one and the board test
// program's own.
#include "texts/Branding.h"
#include "FuzzSupport.h"
#include "texts/Skin.h"

#include <stdexcept>

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::inputFile(data, size, "sdata.skn");
    Branding full;
    LoadSkin(fuzz::folder(), full);
    Branding reduced;
    SkinPictureList pictures;
    LoadSkinReduced(fuzz::folder(), &pictures, reduced);
    SkinPictureList list;
    if (list.parse(fuzz::text(data, size)))
        (void)list.serialize();
    try {
        const boardtest::CSkin skin(fuzz::folder());
        for (std::uint32_t i = 0; i <= 51; ++i)
            (void)skin.GetString(i);
    } catch (const std::runtime_error&) { // a file shorter than its trailer
    }
    return 0;
}
