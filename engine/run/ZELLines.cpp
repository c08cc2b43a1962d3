/*
 * Builds one line object per channel of each board from the driver's programme state and hands
 * them out by running index through one shared instance.
 */
#include "ZELLines.h"

#include <algorithm>

namespace zelan {

void TZELLines::Create(const TProgrammState& state) {
    Lines.clear();
    const int boards = std::clamp<int>(state.BoardCount, 0, ZELAN_MAX_BOARDS);
    for (int b = 0; b < boards; ++b) {
        const int channels = std::clamp<int>(state.Boards[b].ChannelCount, 0, ZELAN_MAX_CHANNELS);
        for (int c = 0; c < channels; ++c) {
            // After a 12-channel board 0, board 1 channel 0 lands at index 12.
            Lines.push_back(std::make_unique<TZELANLine>(b, c));
        }
    }
}

TZELANLine* TZELLines::GetItem(int index) const {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return Lines[std::size_t(index)].get();
}

TZELLines& ZELLines() {
    static TZELLines lines;
    return lines;
}

} // namespace zelan
