/*
 * Converts between pixel height and point size each time either one is set.
 */
#include "FontProperties.h"

#include <cmath>

namespace zelan {

void TFontProperties::setHeight(int v) {
    height_ = v;
    // Height -11 gives 8.25, rounded to 8; setSize(8) gives back -11.
    size_ = static_cast<int>(std::lround(std::abs(v) * 72.0 / 96.0));
}

void TFontProperties::setSize(int v) {
    size_ = v;
    height_ = -static_cast<int>(std::lround(v * 96.0 / 72.0));
}

} // namespace zelan
