#pragma once
// Tries a file dialog as a user with no rights would: whatever place of a window
// opens it, the probe makes a folder "bait" in the dialog's folder, selects it and
// presses Delete, then takes "Удалить" of the context menu where it is enabled
// (answering Yes to Qt's own "delete?"), then cancels the dialog.
// Read-only dialogs keep the folder; Qt's plain dialog removes it. It also notes
// whether the dialog offers rename, delete or a new folder at all.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <string>

namespace zelan::test {

struct FileDialogSeen {
    bool shown = false;
    bool readOnly = false;  // the dialog's own option
    bool baitKept = false;  // Delete on a selected folder removed nothing
    bool canChange = false; // rename, delete or new folder is enabled
    std::string folder;     // where the dialog opened
};

class FileDialogProbe {
public:
    // Runs the event loop until `done` or the limit passes.
    static bool waitFor(const std::function<bool()>& done, int limitMs) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > limitMs)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    FileDialogSeen seen;

    FileDialogProbe() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }

private:
    void tick() {
        QWidget* top = QApplication::activeModalWidget();
        if (!top || !top->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(top)) {
            if (busy_ && box->button(QMessageBox::Yes))
                QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(top);
        if (!dialog || busy_ || seen.shown)
            return;
        busy_ = true;
        // Not from this tick: a timer does not fire again while its handler runs, and
        // the ticks must go on to answer Qt's question that Delete may bring.
        QTimer::singleShot(0, dialog, [this, dialog] {
            probe(*dialog);
            busy_ = false;
            dialog->reject();
        });
    }

    static bool enabled(QFileDialog& d, const char* name) {
        auto* action = d.findChild<QAction*>(name);
        return action && action->isEnabled();
    }

    void probe(QFileDialog& d) {
        namespace fs = std::filesystem;
        seen.shown = true;
        seen.readOnly = d.testOption(QFileDialog::ReadOnly);
        seen.folder = d.directory().absolutePath().toStdString();
        auto* newFolder = d.findChild<QAbstractButton*>("newFolderButton");
        seen.canChange = enabled(d, "qt_rename_action") || enabled(d, "qt_delete_action") ||
                         (newFolder && newFolder->isEnabled());
        const fs::path bait = fs::path(seen.folder) / "bait";
        fs::create_directories(bait);
        QAbstractItemView* view = nullptr;
        for (auto* v : d.findChildren<QAbstractItemView*>())
            if (v->isVisible() && (v->objectName() == "listView" || v->objectName() == "treeView"))
                view = v;
        if (!view) {
            seen.baitKept = true;
            return;
        }
        // The folder's listing is read in the background.
        auto* model = d.findChild<QFileSystemModel*>();
        const QString baitPath = QString::fromStdString(bait.string());
        QModelIndex index;
        waitFor(
            [&] {
                index = model ? model->index(baitPath) : QModelIndex();
                return index.isValid();
            },
            5000);
        if (auto* proxy = qobject_cast<QAbstractProxyModel*>(view->model()))
            index = proxy->mapFromSource(index);
        view->setFocus();
        view->setCurrentIndex(index);
        view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
        // The key, then the context menu's "Удалить" as far as it is enabled.
        QTest::keyClick(view, Qt::Key_Delete);
        waitFor([&] { return !fs::exists(bait); }, 300);
        if (auto* remove = d.findChild<QAction*>("qt_delete_action");
            fs::exists(bait) && remove && remove->isEnabled())
            remove->trigger();
        waitFor([&] { return !fs::exists(bait); }, 300);
        seen.baitKept = fs::exists(bait);
        std::error_code ec;
        fs::remove_all(bait, ec);
    }

    QTimer timer_;
    bool busy_ = false;
};

} // namespace zelan::test
