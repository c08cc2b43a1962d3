#pragma once
// A skin picture (encoded image bytes) shown in a label.
#include <string>

class QLabel;

namespace zelan {

// Shows the picture scaled into the label's size; empty or undecodable bytes leave the
// label as it is.
void ShowSkinPicture(QLabel* label, const std::string& bytes);

} // namespace zelan
