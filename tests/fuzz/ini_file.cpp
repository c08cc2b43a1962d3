// An INI file as every program reads its settings, the registry file and the language
// file: sections, keys, values, checked structs.
#include "FuzzSupport.h"
#include "IniFile.h"

#include <cstdint>

using namespace zelan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    IniFile ini(fuzz::inputFile(data, size, "settings.ini"));
    for (const std::string& section : ini.sections()) {
        for (const std::string& key : ini.keys(section)) {
            (void)ini.readString(section, key);
            (void)ini.readInteger(section, key, 0);
            (void)ini.readFloat(section, key, 0);
            std::uint8_t block[153];
            (void)ini.readStruct(section, key, block, sizeof block);
        }
    }
    return 0;
}
