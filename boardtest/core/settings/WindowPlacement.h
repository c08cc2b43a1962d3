#pragma once
// Window positions in the settings file: the "NormPos" text of a window's section
// ("left,top,right,bottom"), and the rule that brings a stored rectangle back onto the
// screen, so that a window saved on a larger screen, or never shown, opens with its
// title bar reachable.
#include <string>

namespace zelan::boardtest {

struct TWindowRect {
    int left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const TWindowRect&, const TWindowRect&) = default;
};

// False for a text that is not four numbers with right > left and bottom > top.
bool ParseNormPos(const std::string& text, TWindowRect& rect);
std::string NormPosText(const TWindowRect& rect);

// The window (its inner rectangle) inside `screen`, the free area of the screen, with
// `titleBar` pixels above it for the title bar and `frame` around it: no larger than
// fits, moved as little as possible.
TWindowRect FitOnScreen(TWindowRect window, const TWindowRect& screen, int titleBar = 32,
                        int frame = 4);

} // namespace zelan::boardtest
