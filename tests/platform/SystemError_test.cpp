#include "SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>

// What the operator reads after a failed file operation is Russian, never the C
// library's English.
TEST(SystemError, RussianReasons) {
    for (int e :
         {ENOENT, EACCES, EPERM, EISDIR, ENOTDIR, EEXIST, ENOSPC, EROFS, EIO, EBADF, 0, 123456}) {
        const std::string text = zelan::systemErrorText(e);
        EXPECT_FALSE(text.empty()) << e;
        for (char c : text)
            EXPECT_FALSE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) << e << " " << text;
    }
    EXPECT_EQ(zelan::systemErrorText(EISDIR), "Это папка, а не файл");
    EXPECT_EQ(zelan::systemErrorText(123456), "Системная ошибка 123456");
}
