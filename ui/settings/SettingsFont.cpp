/*
 * Converts between a QFont and the stored properties: Apply lays them over a base font, and Take
 * reads them back without touching Color.
 */
#include "SettingsFont.h"

namespace zelan {

QFont TSettingsFont::Apply(QFont base) const {
    if (!Name.isEmpty())
        base.setFamily(Name);
    if (Size > 0)
        base.setPointSize(Size);
    base.setBold(Bold);
    base.setItalic(Italic);
    return base;
}

void TSettingsFont::Take(const QFont& font) {
    Name = font.family();
    // Qt gives -1 for a pixel-sized font, and that is stored as 0.
    Size = font.pointSize() > 0 ? font.pointSize() : 0;
    Bold = font.bold();
    Italic = font.italic();
}

} // namespace zelan
