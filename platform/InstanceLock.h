#pragma once
// One running instance per name and user: an flock on a file in XDG_RUNTIME_DIR, else
// in a folder only the user can write ($TMPDIR or /tmp + "/zelan-<uid>", else
// ~/.cache/zelan), released by the kernel when the process ends, however it ends.
//
// One running instance per program folder, whoever runs it: an flock on the lock
// file inside the folder (on the folder itself when no file can be made there), so
// that two sessions with different runtime folders never run one notification twice.
#include <string>

namespace zelan {

class InstanceLock {
public:
    explicit InstanceLock(const std::string& name);
    struct InFolder {
        std::string folder; // empty: the current folder
    };
    explicit InstanceLock(const InFolder& folder);
    static constexpr const char* kFolderLockName = "zelan.lock";
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool acquired() const { return fd_ >= 0; }
    static std::string lockPath(const std::string& name);

private:
    int fd_ = -1;
};

} // namespace zelan
