/*
 * Reads and writes a window's stored "NormPos" rectangle and pulls a rectangle back inside the
 * screen's free area.
 */
#include "WindowPlacement.h"

#include <algorithm>
#include <cstdio>

namespace zelan::boardtest {

// The trailing %c makes any extra text a fifth conversion, so the count is 5 and the text is
// rejected. Right and bottom become width and height.
bool ParseNormPos(const std::string& text, TWindowRect& rect) {
    int l = 0, t = 0, r = 0, b = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &l, &t, &r, &b, &tail) != 4 || r <= l || b <= t)
        return false;
    rect = {l, t, r - l, b - t};
    return true;
}

std::string NormPosText(const TWindowRect& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.left + rect.width) + "," + std::to_string(rect.top + rect.height);
}

// Example: screen 0,0 1024x768, titleBar 32, frame 4 gives maxWidth 1016, maxHeight 732. A window
// at left -100, width 800 ends up at left 4. Because width is cut to maxWidth first, the clamp's
// upper bound is never below its lower bound.
TWindowRect FitOnScreen(TWindowRect w, const TWindowRect& screen, int titleBar, int frame) {
    const int minLeft = screen.left + frame;
    const int minTop = screen.top + titleBar;
    const int maxWidth = std::max(1, screen.width - 2 * frame);
    const int maxHeight = std::max(1, screen.height - titleBar - frame);
    w.width = std::min(w.width, maxWidth);
    w.height = std::min(w.height, maxHeight);
    w.left = std::clamp(w.left, minLeft, minLeft + maxWidth - w.width);
    w.top = std::clamp(w.top, minTop, minTop + maxHeight - w.height);
    return w;
}

} // namespace zelan::boardtest
