#pragma once
// The class library's number patterns as the board test windows use them:
// "# ### ### ##0", "### ### ### ##0", "   ##0.00%", "0.00". '0' always shows a digit,
// '#' only a significant one, '.' marks the decimal point, written as the system's
// decimal separator (the program sets it from its locale at start; '.' until then),
// anything else is copied; a literal between the digit places shows only once a digit
// stands to its left. Rounding is half away from zero.
#include <string>

namespace zelan::boardtest {

std::string FormatFloat(const std::string& pattern, double value);

// The separator FormatFloat writes for '.'; any thread may read it.
void SetDecimalSeparator(const std::string& separator);
std::string DecimalSeparator();

} // namespace zelan::boardtest
