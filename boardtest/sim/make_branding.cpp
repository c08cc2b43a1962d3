// Writes a branding file with the built-in texts, so that the board test program,
// which does not start without one, runs from the build tree.
#include <cstdio>
#include <fstream>

#include "texts/Branding.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    zelan::TStrResources res;
    zelan::applySkinDefaults(res);
    const std::string bytes =
        zelan::makeSkinFile(zelan::SkinPictureList{}, zelan::makeSkinTrailer(res));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
