#include "InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace zelan {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A folder that only this user can write, made when missing: one that another
// account made or can write could hold a lock file that account keeps locked.
bool privateFolder(const std::string& dir) {
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

} // namespace

std::string InstanceLock::lockPath(const std::string& name) {
    std::string safe;
    for (char c : name)
        safe += (c == '/' || c == '\\') ? '_' : c;
    const std::string file = safe + ".lock";
    // The user's own runtime folder; without one, a folder of the user's own, so that
    // another local account cannot block the program by taking its lock first.
    if (const std::string runtime = env("XDG_RUNTIME_DIR"); !runtime.empty())
        return runtime + "/" + file;
    const std::string uid = std::to_string(::geteuid());
    const std::string tmp = env("TMPDIR").empty() ? std::string("/tmp") : env("TMPDIR");
    if (const std::string dir = tmp + "/zelan-" + uid; privateFolder(dir))
        return dir + "/" + file;
    // That name taken by another account: a folder in the user's home.
    const std::string home = env("HOME");
    const std::string cache = env("XDG_CACHE_HOME").empty() ? (home.empty() ? "" : home + "/.cache")
                                                            : env("XDG_CACHE_HOME");
    if (!cache.empty()) {
        ::mkdir(cache.c_str(), 0700);
        if (const std::string dir = cache + "/zelan"; privateFolder(dir))
            return dir + "/" + file;
    }
    return tmp + "/" + safe + "-" + uid + ".lock";
}

InstanceLock::InstanceLock(const std::string& name) {
    const int fd = ::open(lockPath(name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

InstanceLock::InstanceLock(const InFolder& where) {
    const std::string folder = where.folder.empty() ? std::string(".") : where.folder;
    const std::string path = folder + "/" + kFolderLockName;
    // The file is its owner's alone: an account that could open it could hold the
    // lock and keep the program from starting. (One left readable by an older
    // version is made so too.)
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
            ::fchmod(fd, 0600);
    }
    if (fd < 0)
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) // a folder that takes no file: the folder itself is locked
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace zelan
