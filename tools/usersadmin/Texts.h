/*
 * Holds the captions, messages and message builders that the users administration windows pass to
 * the message box. The builders put a name, a character or a record index into a fixed sentence.
 */
#pragma once
// The users administration program's fixed texts.
#include <QString>

namespace zelan::usersadmin::texts {

// Captions of the message box. One caption goes out with different colours and texts: kErrorExcl,
// for example, comes with red write errors and with yellow cipher problems.
inline const QString kAttention = QStringLiteral("Внимание");
inline const QString kError = QStringLiteral("Ошибка");
inline const QString kErrorExcl = QStringLiteral("Ошибка!");
inline const QString kErrorExcl3 = QStringLiteral("Ошибка!!!");
inline const QString kInformation = QStringLiteral("Информация");
inline const QString kHint = QStringLiteral("Подсказка");
inline const QString kRefusal = QStringLiteral("Отказ");
inline const QString kWarning = QStringLiteral("Предупреждение");
inline const QString kConfirmation = QStringLiteral("Подтверждение");

inline const QString kTitleSuffix = QStringLiteral(" Диспетчер пользователей");
inline const QString kDefaultTitle = QStringLiteral("ЗЕЛАН Диспетчер пользователей");

inline const QString kNetworkOnly = QStringLiteral("Возможна только работа по сети!");
inline const QString kListReadError = QStringLiteral("Ошибка чтения списка пользователей !");
inline const QString kAccessDenied =
    QStringLiteral("В доступе к локальной базе пользователей отказано !");
inline const QString kMaxUsers = QStringLiteral("Максимальное количество пользователей - 255");
inline const QString kChooseUser = QStringLiteral("Выберите пользователя!");
inline const QString kBadName = QStringLiteral("Не допустимое имя пользователя !");
inline const QString kPasswordNotConfirmed =
    QStringLiteral("Новый пароль не подтверждён!\nПароль и подтверждение должны в точности "
                   "совпадать!");
inline const QString kEmptyPassword = QStringLiteral("Пароль не может быть пустым!");
inline const QString kAddError = QStringLiteral("Ошибька добавления пользователя!");
// The users file holds Windows-1251 text: a character outside it cannot be stored.
inline QString notCp1251(const QString& character) {
    // Takes the offending character as a string, so a character made of a surrogate pair is shown
    // whole.
    return QStringLiteral("Символ \"") + character +
           QStringLiteral("\" нельзя сохранить в файле пользователей (кодировка Windows-1251)!");
}
inline const QString kWriteError = QStringLiteral(" Ошибка записи данных !");
inline const QString kCannotDeleteAdmin =
    QStringLiteral("Невозможно удалить встроенную учётную запись администратора!");

// A record that does not decipher to a user: named by its index in the file.
inline QString unreadableRecord(int index) {
    // Index 3 gives "<запись 3 не читается>". The list shows this in place of a name, and the
    // delete question quotes it.
    return QStringLiteral("<запись %1 не читается>").arg(index);
}
// Shown when an unreadable record is picked for copy, edit or rename.
inline QString cannotEditUnreadable(int index) {
    return QStringLiteral("Запись %1 файла пользователей не расшифровывается в пользователя "
                          "(записана с другой фразой шифра или повреждена): её нельзя изменить!")
        .arg(index);
}

inline const QString kCannotMakeFolder = QStringLiteral("Не удалось создать папку программы");

// "Учетная запись с именем "name" уже существует!"
inline QString nameExists(const QString& name) {
    // The name goes in through arg, so it appears between the quotes exactly as typed.
    return QStringLiteral("Учетная запись с именем \"%1\" уже существует!").arg(name);
}
// "Вы действительно хотите удалить пользователя "name" ?"
inline QString confirmDelete(const QString& name) {
    // Works the same way for the delete question; for an unreadable record the placeholder text
    // stands in for the name.
    return QStringLiteral("Вы действительно хотите удалить пользователя \"%1\" ?").arg(name);
}

} // namespace zelan::usersadmin::texts
