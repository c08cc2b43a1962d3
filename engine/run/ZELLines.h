#pragma once
// Every line of every board, in board order, built once from the driver's
// programme state: the line index is the running number over the boards.
#include <memory>
#include <vector>

#include "ZELANLine.h"
#include "zelan.h"

namespace zelan {

inline constexpr int kMaxLines = ZELAN_MAX_BOARDS * ZELAN_MAX_CHANNELS; // 36

class TZELLines {
public:
    TZELLines() = default;
    explicit TZELLines(const TProgrammState& state) { Create(state); }

    // One line per channel of each board; counts beyond the driver's buffer
    // (3 boards of 12 channels) are clamped, negative counts are none.
    void Create(const TProgrammState& state);
    int GetCount() const { return int(Lines.size()); }
    // nullptr outside 0 .. count - 1.
    TZELANLine* GetItem(int index) const;

    std::vector<std::unique_ptr<TZELANLine>> Lines;
};

// The program's lines, created by the main window.
TZELLines& ZELLines();

} // namespace zelan
