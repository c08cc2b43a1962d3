#pragma once
// The programs' version, the project's, for "--version".
#include <string_view>

namespace zelan {

std::string_view programVersion();

} // namespace zelan
