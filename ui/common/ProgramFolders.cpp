/*
 * Returns one shared set of folders, created on its first call.
 */
#include "ProgramFolders.h"

namespace zelan {

TProgramFolders& ProgramFolders() {
    static TProgramFolders folders;
    return folders;
}

} // namespace zelan
