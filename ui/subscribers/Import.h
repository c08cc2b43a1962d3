#pragma once
// The import window ("Импорт записей"): a file, its kind (the file dialog's
// filter), the separator of text files, the field order the file must follow,
// and "Применить", which appends the file's rows to the subscriber list.
#include "import/ImportReader.h"
#include "import/Importer.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace zelan {

class TSettings;
class TUserList;

class TImport : public QDialog {
    Q_OBJECT
public:
    // `titles`: the list's column titles in column order (the field list).
    TImport(TUserList& list, std::vector<std::string> titles, TSettings* settings,
            QWidget* parent = nullptr);

    // Filter index 1 Excel, 2 Windows text, 3 DOS text, 4 CSV.
    void SetFilterIndex(int index);
    int FilterIndex() const { return filterIndex_; }
    void SetFileName(const std::string& file);
    std::string FileName() const;
    TTextImportOptions TextOptions() const;
    // The folder the file dialog starts in.
    const std::string& InitialDir() const { return initialDir_; }
    const std::vector<std::string>& FieldLabels() const { return labels_; }

    // "Применить"; the result of the last import.
    void OkClick();
    const TImportResult& LastResult() const { return result_; }

    // Called after rows were added (the main list refreshes).
    std::function<void()> Imported;
    // The message dialog (text, caption, buttons, kind), replaced by tests.
    std::function<int(const std::string&, const std::string&, int, int)> Message;

    QLineEdit* FNE;
    QToolButton* FNEButton;
    QProgressBar* pb;
    QScrollArea* ScrollBox1;
    QFrame* Panel1;
    QComboBox* ComboBox1;
    QCheckBox* CheckBox1;
    QLabel* Label25;
    QPushButton* bOk;
    QPushButton* bCancel;

protected:
    void done(int result) override;

private:
    void fileChanged();
    void nameTyped();
    void browse();
    int message(const std::string& text, const std::string& caption, int buttons, int kind);

    TUserList& list_;
    TSettings* settings_;
    std::vector<std::string> labels_;
    std::string initialDir_;
    int filterIndex_ = 1;
    TImportResult result_;
};

} // namespace zelan
