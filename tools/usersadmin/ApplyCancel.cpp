/*
 * Makes both buttons children of the dialog, with a stretch before them so they sit right-aligned.
 * The caller must add row.layout to its own layout.
 */
#include "ApplyCancel.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace zelan::usersadmin {

ApplyCancelRow MakeApplyCancelRow(QWidget* dialog) {
    ApplyCancelRow row;
    row.apply = new QPushButton(QStringLiteral("Применить"), dialog);
    row.apply->setDefault(true);
    row.cancel = new QPushButton(QStringLiteral("Отменить"), dialog);
    row.layout = new QHBoxLayout;
    row.layout->addStretch();
    row.layout->addWidget(row.apply);
    row.layout->addWidget(row.cancel);
    return row;
}

} // namespace zelan::usersadmin
