#pragma once
// The class library's number patterns as the board test windows use them:
// "# ### ### ##0", "### ### ### ##0", "   ##0.00%", "0.00". '0' always shows a digit,
// '#' only a significant one, '.' is the decimal point (always '.', whatever the
// locale), anything else is copied; a literal between the digit places shows only
// once a digit stands to its left. Rounding is half away from zero.
#include <string>

namespace zelan::boardtest {

std::string FormatFloat(const std::string& pattern, double value);

} // namespace zelan::boardtest
