#pragma once
// The reason of a failed file or system call in the operator's language.
#include <string>

namespace zelan {

// Russian text of an errno value; an unknown one gives "Системная ошибка " + number.
std::string systemErrorText(int errnum);

} // namespace zelan
