/*
 * Opens Qt's non-native file dialog in detail view on two scratch files under the Russian locale,
 * after FitFileDialogColumns has been applied to the application. It then checks two things.
 * First, the size, type and date columns are at least as wide as their cells ask for. Second, the
 * size column's TFileSizeDelegate spells sizes in Russian units. The locale and the scratch folder
 * are reset at the end, so later tests start again from the C locale.
 */
#include "UiTestSupport.h"
#include "common/FileDialogColumns.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>
#include <QTreeView>

#include <fstream>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

// The variable exists only so the Qt environment is registered during static initialisation,
// before any test runs.
[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

} // namespace

TEST(FileDialogColumns, SizeTypeAndDateShowWhole) {
    const fs::path dir = zelan::test::scratchDir("zelan_fd_");
    // 11727 bytes is about 11.45 KiB, which must come out rounded to one decimal as "11,5 КБ"; the
    // 660-byte file stays under a kilobyte and is shown in bytes.
    std::ofstream(dir / "14_12_2026 07_15_31.xlsx") << std::string(11727, 'x');
    std::ofstream(dir / "заметки.txt") << std::string(660, 'x');
    // Applied to the application before the dialog is built, so it is in place when the dialog
    // creates its view.
    FitFileDialogColumns(*qApp);
    // The programs' own locale: the longer Russian type names.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    QFileDialog dialog(nullptr, "Открыть", QString::fromStdString(dir.string()));
    // Only the non-native dialog has a QTreeView and model that the test can find and measure.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(600, 400);
    dialog.show();
    auto* tree = dialog.findChild<QTreeView*>();
    ASSERT_NE(tree, nullptr);
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    ASSERT_NE(model, nullptr);
    const QModelIndex root = model->index(QString::fromStdString(dir.string()));
    // QFileSystemModel lists the folder asynchronously, so the test waits up to 10 seconds for
    // both files before measuring any column.
    ASSERT_TRUE(zelan::test::waitFor([&] { return model->rowCount(root) == 2; }, 10000));
    QApplication::processEvents();
    const QAbstractItemView* view = tree; // the width its cells ask for
    for (int column = 1; column <= 3; ++column)
        EXPECT_GE(tree->columnWidth(column), view->sizeHintForColumn(column))
            << model->headerData(column, Qt::Horizontal).toString().toStdString();
    // Sizes in Russian words, not Qt's "660 байты" and "11,45 KiB".
    auto* sizes = dynamic_cast<TFileSizeDelegate*>(tree->itemDelegateForColumn(1));
    ASSERT_NE(sizes, nullptr);
    const auto shown = [&](const char* name) {
        const QModelIndex file = model->index(QString::fromStdString((dir / name).string()), 1);
        // The index goes to the delegate only when the tree shows the file system model itself;
        // otherwise an invalid index is passed.
        return sizes->SizeText(tree->model() == model ? file : QModelIndex()).toStdString();
    };
    EXPECT_EQ(shown("заметки.txt"), "660 байт");
    EXPECT_EQ(shown("14_12_2026 07_15_31.xlsx"), "11,5 КБ");
    dialog.close();
    // The default locale is global, so it is put back for the tests that follow.
    QLocale::setDefault(QLocale::c());
    fs::remove_all(dir);
}
