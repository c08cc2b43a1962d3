#pragma once
// "Свойства пользователя": name, full name, description, password twice and the nine
// rights. In add mode (also for a copy) the name is typed; in edit mode it shows.
#include <QDialog>

#include <array>
#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zelan::usersadmin {

// What the password fields show while the stored password stays unchanged.
inline const QString kUnchangedPassword = QStringLiteral("**********");

class TUserProperty : public QDialog {
    Q_OBJECT
public:
    explicit TUserProperty(QWidget* parent = nullptr);

    // Add: empty fields, rights 0x008E. Copy: empty name and texts, password fields
    // masked, the source user's rights. Both with every check box enabled.
    void prepareAdd();
    void prepareCopy(std::uint16_t rights);
    // Edit: the name in NamePanel, texts from the user, masked password fields;
    // rightsLocked disables the check boxes (the built-in administrator, or a user
    // editing the own record), textsLocked the full name and description,
    // passwordLocked the password fields.
    void prepareEdit(const QString& name, const QString& fullName, const QString& description,
                     std::uint16_t rights, bool rightsLocked, bool textsLocked,
                     bool passwordLocked);

    bool editMode() const { return editMode_; }
    QString userName() const;
    QString fullName() const;
    QString description() const;
    QString password1() const;
    QString password2() const;
    // True once the operator typed into the first password field.
    bool passwordChanged() const { return passwordChanged_; }
    // Both fields masked again, the first marked unchanged.
    void resetPasswords();

    std::uint16_t rights() const;
    void ShowRights(std::uint16_t rights);

    QLineEdit* nameEdit() const { return EName; }
    QLabel* namePanel() const { return NamePanel; }
    QLineEdit* fullNameEdit() const { return EFullName; }
    QLineEdit* descriptionEdit() const { return EReception; }
    QLineEdit* password1Edit() const { return EPassword1; }
    QLineEdit* password2Edit() const { return EPassword2; }
    // In bit order 0x0001 ... 0x0100.
    QCheckBox* rightBox(int index) const { return boxes_[std::size_t(index)]; }
    QPushButton* applyButton() const { return bOk; }
    QPushButton* cancelButton() const { return bCancel; }

signals:
    void applyRequested();

private:
    void setBoxesEnabled(bool on);
    void setPasswords(const QString& text);

    QLineEdit* EName;
    QLabel* NamePanel;
    QLineEdit* EFullName;
    QLineEdit* EReception;
    QLineEdit* EPassword1;
    QLineEdit* EPassword2;
    QCheckBox* CAdmin;
    QCheckBox* CMPassword;
    QCheckBox* CMColors;
    QCheckBox* CStartNotify;
    QCheckBox* CEditAbonents;
    QCheckBox* CLineParam;
    QCheckBox* CMLogView;
    QCheckBox* CEditGroup;
    QCheckBox* CEditnParametrs;
    std::array<QCheckBox*, 9> boxes_{};
    QPushButton* bOk;
    QPushButton* bCancel;
    bool editMode_ = false;
    bool passwordChanged_ = false;
};

} // namespace zelan::usersadmin
