#pragma once
// One running instance per name and user: an flock on a file in XDG_RUNTIME_DIR, else
// in a folder only the user can write ($TMPDIR or /tmp + "/zelan-<uid>", else
// ~/.cache/zelan), released by the kernel when the process ends, however it ends.
#include <string>

namespace zelan {

class InstanceLock {
public:
    explicit InstanceLock(const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool acquired() const { return fd_ >= 0; }
    static std::string lockPath(const std::string& name);

private:
    int fd_ = -1;
};

} // namespace zelan
