#pragma once
// A small tmpfs mounted on a test's folder: a disk that fills up after a few hundred
// KB, or one mounted read-only, which refuses writes also to root (for whom a folder's
// mode bits mean nothing). Mounting needs root: without it `ready()` is false and
// `reason()` says why, and the test skips with that reason.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace zelan::testing {

class SmallDisk {
public:
    SmallDisk(const std::filesystem::path& folder, std::size_t kilobytes, bool readOnly = false)
        : folder_(folder) {
        std::filesystem::create_directories(folder);
        if (::geteuid() != 0) {
            reason_ = "mounting a small disk needs root (CI runs the tests as root)";
            return;
        }
        const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0755";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) !=
            0) {
            reason_ = std::string("tmpfs mount failed: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ready() const { return mounted_; }
    const std::string& reason() const { return reason_; }

    // Writes a file until the disk refuses another byte.
    void fill(const std::string& name = "filler") const {
        const int fd = ::open((folder_ / name).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0)
            return;
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, "x", 1) > 0) {
        }
        ::close(fd);
    }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string reason_;
};

} // namespace zelan::testing
