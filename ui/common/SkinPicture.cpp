/*
 * Decodes encoded image bytes into a pixmap and, when that succeeds, shows it in the label scaled
 * to fit with its aspect ratio kept.
 */
#include "SkinPicture.h"

#include <QLabel>
#include <QPixmap>

namespace zelan {

void ShowSkinPicture(QLabel* label, const std::string& bytes) {
    QPixmap pic;
    if (!bytes.empty() && pic.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                           static_cast<uint>(bytes.size())))
        label->setPixmap(pic.scaled(label->size(), Qt::KeepAspectRatio));
}

} // namespace zelan
