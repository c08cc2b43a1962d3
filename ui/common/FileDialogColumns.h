#pragma once
// Qt's own file dialog opens its detail view with narrow columns, so sizes, types
// and dates (in Russian, "11,45 КиБ", "Электронная таблица Excel 2007",
// "14.12.2026 07:15") come out cut. Watching the application once, every file
// dialog's size, type and date columns take their contents' width whenever the
// dialog has read a folder.
class QApplication;

namespace zelan {

void FitFileDialogColumns(QApplication& app);

} // namespace zelan
