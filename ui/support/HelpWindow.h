#pragma once
// The operator's guide shown inside the program: its contents (the headings) on the
// left, the text on the right and a search line, so that F1 works on a machine
// without a web browser.
#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;

namespace zelan {

class THelpWindow : public QDialog {
    Q_OBJECT
public:
    explicit THelpWindow(QWidget* parent = nullptr);

    // Loads an HTML guide (pictures beside it); false when it cannot be read.
    bool LoadGuide(const std::string& file);
    const std::string& GuideFile() const { return file_; }

    // The next place (from the cursor on, wrapping round) that holds the text;
    // false, and the search line says so, when the guide has none.
    bool FindNext(const QString& text);

    QTreeWidget* Contents() const { return contents_; }
    QTextBrowser* Browser() const { return browser_; }
    QLineEdit* SearchLine() const { return search_; }
    QLabel* SearchState() const { return searchState_; }

private:
    void fillContents();
    void showHeading(QTreeWidgetItem* item);

    QTreeWidget* contents_;
    QTextBrowser* browser_;
    QLineEdit* search_;
    QLabel* searchState_;
    std::string file_;
};

} // namespace zelan
