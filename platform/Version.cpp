/*
 * Returns the text of the ZELAN_VERSION macro as the program version.
 */
#include "Version.h"

namespace zelan {

std::string_view programVersion() {
    return ZELAN_VERSION;
}

} // namespace zelan
