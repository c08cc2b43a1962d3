#pragma once
// "Удаление файлов": the message waves of the wave message folder, deleted one by one.
#include "ListToolHost.h"

#include <QDialog>

class QListWidget;
class QPushButton;

namespace zelan {

class TFilesDelForm : public QDialog {
    Q_OBJECT
public:
    TFilesDelForm(TListToolHost host, std::string folder, QWidget* parent = nullptr);

    void Refresh();
    // True when a file was deleted.
    bool DeleteClick();

    QListWidget* lvf;
    QPushButton* btnDelete;
    QPushButton* btnClose;

protected:
    void done(int r) override;

private:
    TListToolHost host_;
    std::string folder_;
};

} // namespace zelan
