#pragma once
// The record panel beside the subscriber list: shows the current subscriber and
// edits one record field by field (view, edit, edit of a new record). The main
// window owns the list and the Apply / Cancel buttons; it hears applyEnabled().
#include "subscribers/UserListItem.h"

#include <QFrame>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QTimeEdit;
class QToolButton;

namespace zelan {

class TfrRecordInterface : public QFrame {
    Q_OBJECT
public:
    enum Mode : int { ModeView = 0, ModeEdit = 1, ModeNew = 2 };

    explicit TfrRecordInterface(QWidget* parent = nullptr);
    ~TfrRecordInterface() override;

    void SetEditMode(int mode);
    int EditMode() const { return mode_; }

    void ShowRecord(const TUserListItem& item);
    // What stands in the fields, or why it cannot be stored (empty when it can).
    std::string RecordError() const;
    // Fills the item from the fields; false (item untouched) when RecordError() is not empty.
    bool ReadRecord(TUserListItem& item) const;
    // RecordError() shown as a warning; true when there was none.
    bool ConfirmRecord();
    void ClearRecord();

    // Extra columns (table columns 7 and on): titles and their widths in characters.
    void CreateExtraFields(const std::vector<std::string>& titles,
                           const std::vector<int>& widths = {});
    void ShowGroupChoice(bool visible);
    bool IsGroupChoiceVisible() const;
    std::string ChosenGroup() const;

    // The lines offered in the line choice: "" (any line) and "1" to N.
    void SetLineCount(int count) { lineCount_ = count; }
    void FillLineList();
    // The confirmation choices: the texts of methods 1, 2, 3, then the default entry.
    void FillConfirmationList();

    int LabelWidth() const { return labelWidth_; }
    void SetLabelWidth(int width);
    void ApplyLanguage();

    // The message dialog; replaced by tests.
    std::function<int(const std::string& text, const std::string& caption, int buttons, int kind)>
        MessageDialog;

    // Controls, named as the operator's help names them.
    QLineEdit* eName() const { return eName_; }
    QLineEdit* ePhoneNumber() const { return ePhoneNumber_; }
    QToolButton* btnPrefix() const { return btnPrefix_; }
    QMenu* pmPrefix() const { return pmPrefix_; }
    QLineEdit* eTime() const { return eTime_; }
    QCheckBox* CheckBox1() const { return checkBox1_; }
    QTimeEdit* TimeFrom() const { return timeFrom_; }
    QTimeEdit* TimeTo() const { return timeTo_; }
    QLineEdit* eLine() const { return eLine_; }
    QComboBox* cbLine() const { return cbLine_; }
    QLineEdit* eComment() const { return eComment_; }
    QLineEdit* edConfirmation() const { return edConfirmation_; }
    QComboBox* cbConfirmation() const { return cbConfirmation_; }
    QComboBox* cbGroup() const { return cbGroup_; }
    const std::vector<QLineEdit*>& ExtraEdits() const { return extraEdits_; }
    int Prefix() const { return prefix_; }
    void SetPrefix(int tag);
    bool HintVisible() const;
    // The text of the hint shown for a refused character; empty when none is shown.
    QString HintText() const;

signals:
    // Edit mode: whether the record may be applied (name and number not empty).
    void applyEnabled(bool enabled);
    // Enter pressed in one of the fields (the operator applies the record).
    void enterPressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Enter that no field used (line edits, boxes and pickers pass it on).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void eNameChange();
    void CheckBox1Click();
    void showPhoneHint();
    void showHint(QLineEdit* under, const char* name, const QString& text);
    // Refuses characters outside the table's code page, typed or pasted, with a hint.
    void filterCodePage(QLineEdit* e);
    void closeHint();
    void styleEdit(QLineEdit* e, bool editable);
    TTimeWindow pickedWindow() const;
    int addRow(QLabel* label, QWidget* value);
    int message(const std::string& text, const std::string& caption, int kind);

    int mode_ = ModeView;
    int prefix_ = 1;
    int lineCount_ = 0;
    int labelWidth_ = 110;
    int nextRow_ = 0;
    int extraRow0_ = 0;
    int pressX_ = 0;
    int pressWidth_ = 0;

    QGridLayout* grid_;
    QWidget* handle_;
    QLabel *lName_, *lPhone_, *lTime_, *lLine_, *lComment_, *lConfirm_, *lGroup_;
    QLineEdit *eName_, *ePhoneNumber_, *eTime_, *eLine_, *eComment_, *edConfirmation_;
    QToolButton* btnPrefix_;
    QMenu* pmPrefix_;
    QCheckBox* checkBox1_;
    QTimeEdit *timeFrom_, *timeTo_;
    QLabel* labelDash_;
    QComboBox *cbLine_, *cbConfirmation_, *cbGroup_;
    QWidget* timeEditRow_;
    QLabel* hint_ = nullptr;
    std::vector<QLabel*> extraLabels_;
    std::vector<QLineEdit*> extraEdits_;
    std::vector<int> extraWidths_;
};

} // namespace zelan
