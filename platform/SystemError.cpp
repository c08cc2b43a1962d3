/*
 * Maps an errno value to a fixed Russian text for the operator; codes that mean the same to a
 * user, EACCES and EPERM or EMFILE and ENFILE, share one text.
 */
#include "SystemError.h"

#include <cerrno>

namespace zelan {

std::string systemErrorText(int errnum) {
    switch (errnum) {
    case ENOENT:
        return "Файл или папка не найдены";
    case EACCES:
    case EPERM:
        return "Отказано в доступе";
    case EISDIR:
        return "Это папка, а не файл";
    case ENOTDIR:
        return "Часть пути не является папкой";
    case EEXIST:
        return "Файл уже существует";
    case ENOTEMPTY:
        return "Папка не пуста";
    case ENOSPC:
        return "Недостаточно места на диске";
    case EDQUOT:
        return "Превышена дисковая квота";
    case EROFS:
        return "Диск доступен только для чтения";
    case ENAMETOOLONG:
        return "Слишком длинное имя файла";
    case EBADF:
        return "Файл не открыт";
    case EIO:
        return "Ошибка ввода-вывода";
    case EBUSY:
        return "Файл или устройство заняты";
    case EMFILE:
    case ENFILE:
        return "Открыто слишком много файлов";
    case EXDEV:
        return "Перенос между разными дисками невозможен";
    case EINVAL:
        return "Недопустимое имя или значение";
    case ENOMEM:
        return "Недостаточно памяти";
    case ELOOP:
        return "Слишком много символических ссылок в пути";
    // Any other code, negative ones included, gets the generic text followed by its decimal
    // number, so an errnum of 9999 gives a text ending in "9999".
    default:
        return "Системная ошибка " + std::to_string(errnum);
    }
}

} // namespace zelan
