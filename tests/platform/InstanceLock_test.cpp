/*
 * Checks InstanceLock, which allows only one holder of a named or per-folder lock at a time. A
 * forked child stands in for a second process, because flock refuses another open file while
 * allowing the same one. Named locks live in the runtime folder when one is set. Otherwise they
 * live in a zelan-uid folder under TMPDIR that must be the user's own, mode 0700, and not a link;
 * failing that, they move under HOME/.cache/zelan. Folder locks must hold across sessions with
 * different runtime folders, including read-only folders where no lock file can be made. The
 * folder lock file ends up 0600.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "InstanceLock.h"
#include "OutsidePrograms.h"
#include "ScopedEnv.h"
#include "SmallDisk.h"

using namespace zelan;

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstEnds) {
    // The process id keeps parallel runs from fighting over one lock name.
    const std::string name = "zelan-test-" + std::to_string(getpid());
    {
        auto first = std::make_unique<InstanceLock>(name);
        ASSERT_TRUE(first->acquired());
        // flock locks belong to the open file: another process is refused.
        const pid_t child = fork();
        if (child == 0) {
            InstanceLock second(name);
            // _exit skips the parent's atexit handlers and stdio flushing in the child. The exit
            // code 0 means the second lock was refused.
            _exit(second.acquired() ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Destroying the first holder releases the lock, so a third holder in the same process
        // must now get it.
        first.reset();
        InstanceLock third(name);
        EXPECT_TRUE(third.acquired());
    }
    // The lock file outlives the lock, so it is removed here.
    unlink(InstanceLock::lockPath(name).c_str());
}

namespace {

// lstat reports a link itself rather than its target. A missing path gives 0, which fails every
// mode check.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
}

} // namespace

// Without XDG_RUNTIME_DIR or XDG_CACHE_HOME, the lock is expected under TMPDIR in a folder named
// for the effective user id, created 0700, with the lock file 0600.
TEST(InstanceLock, WithoutARuntimeFolderTheLockLivesInAFolderOfTheUsersOwn) {
    char tmpl[] = "/tmp/zelan_lock_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string base = tmpl;
    const std::string uid = std::to_string(::geteuid());
    zelan::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    zelan::testing::ScopedEnv tmpdir("TMPDIR", base.c_str());
    zelan::testing::ScopedEnv home("HOME", (base + "/home").c_str());
    zelan::testing::ScopedEnv cache("XDG_CACHE_HOME", nullptr);
    ::mkdir((base + "/home").c_str(), 0700);

    const std::string own = base + "/zelan-" + uid;
    EXPECT_EQ(InstanceLock::lockPath("app"), own + "/app.lock");
    EXPECT_EQ(modeOf(own), 0700u);
    {
        InstanceLock lock("app");
        EXPECT_TRUE(lock.acquired());
        EXPECT_EQ(modeOf(own + "/app.lock"), 0600u);
    }

    // The name taken first by a folder others can write, or by another account's
    // folder (when the test may give one away), or by a link: the home is used.
    std::filesystem::remove_all(own);
    ::mkdir(own.c_str(), 0777);
    ::chmod(own.c_str(), 0777);
    // A folder of the expected name that others may write is not used. The lock moves under
    // HOME/.cache/zelan, created 0700.
    EXPECT_EQ(InstanceLock::lockPath("app"), base + "/home/.cache/zelan/app.lock");
    EXPECT_EQ(modeOf(base + "/home/.cache/zelan"), 0700u);
    std::filesystem::remove_all(own);
    // A link in place of the folder is refused the same way, even though it points at a folder of
    // this user.
    std::filesystem::create_directory_symlink(base + "/home", own);
    EXPECT_EQ(InstanceLock::lockPath("app"), base + "/home/.cache/zelan/app.lock");
    std::filesystem::remove(own);
    // Only root can give a folder to another account, so that case runs only as root.
    if (::geteuid() == 0) {
        ::mkdir(own.c_str(), 0700);
        // Hands the folder to another account's id, so it no longer belongs to the user taking the
        // lock.
        ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
        EXPECT_EQ(InstanceLock::lockPath("app"), base + "/home/.cache/zelan/app.lock");
        InstanceLock lock("app");
        EXPECT_TRUE(lock.acquired());
    }
    std::filesystem::remove_all(base);
}

// Two sessions (different runtime folders) on one program folder: the second is
// refused, also when the folder takes no lock file; another folder is not locked.
TEST(InstanceLock, OneHolderPerProgramFolderWhateverTheRuntimeFolder) {
    // The process id keeps the base folder apart from other runs.
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("zelan-folderlock-" + std::to_string(getpid()));
    std::filesystem::create_directories(base / "other");
    zelan::testing::SmallDisk readOnly(base / "ro", 64, true);
    struct Case {
        const char* name;
        std::filesystem::path folder;
        bool lockFile;
    } cases[] = {{"program folder", base, true}, {"read-only program folder", base / "ro", false}};
    for (const auto& c : cases) {
        // When the read-only folder could not be prepared, strict runs fail and other runs report
        // a skip and go on.
        if (!c.lockFile && !readOnly.ready()) {
            if (zelan::testing::StrictTests())
                ADD_FAILURE() << c.name << ": " << readOnly.reason();
            else
                std::cout << "[  SKIPPED ] " << c.name << ": " << readOnly.reason() << "\n";
            continue;
        }
        std::filesystem::create_directories(base / "run1");
        zelan::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (base / "run1").c_str());
        InstanceLock first(InstanceLock::InFolder{c.folder.string()});
        ASSERT_TRUE(first.acquired()) << c.name;
        // A lock file appears only in the writable folder. The read-only case must still lock
        // although no file is made there.
        EXPECT_EQ(std::filesystem::exists(c.folder / InstanceLock::kFolderLockName), c.lockFile)
            << c.name;
        const pid_t child = fork();
        if (child == 0) {
            // The child takes a different runtime folder, so the refusal cannot come from a lock
            // kept in the runtime folder.
            std::filesystem::create_directories(base / "run2");
            ::setenv("XDG_RUNTIME_DIR", (base / "run2").c_str(), 1);
            InstanceLock second(InstanceLock::InFolder{c.folder.string()});
            InstanceLock elsewhere(InstanceLock::InFolder{(base / "other").string()});
            // Succeeds only if the same program folder is refused and an unrelated folder is still
            // granted.
            _exit(!second.acquired() && elsewhere.acquired() ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name;
    }
    std::filesystem::remove_all(base / "run1");
    std::filesystem::remove_all(base / "run2");
    // The writable case leaves its lock file in the base folder.
    std::filesystem::remove(base / InstanceLock::kFolderLockName);
}

// The program folder's lock file is its owner's alone, whatever the umask, and one
// left readable by others is made so when the program starts.
TEST(InstanceLock, TheFolderLockIsReadableByItsOwnerOnly) {
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("zelan-lockmode-" + std::to_string(getpid()));
    std::filesystem::create_directories(base);
    const std::string path = (base / InstanceLock::kFolderLockName).string();
    // Under umask 022 a plain create would give 0644, so a 0600 result shows the lock sets the
    // mode itself.
    const mode_t oldMask = ::umask(022);
    for (const bool leftOpen : {false, true}) {
        std::filesystem::remove(path);
        // The second pass plants an existing 0644 lock file, which taking the lock must tighten to
        // 0600.
        if (leftOpen)
            ::close(::open(path.c_str(), O_RDWR | O_CREAT, 0644));
        {
            InstanceLock lock(InstanceLock::InFolder{base.string()});
            ASSERT_TRUE(lock.acquired());
        }
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << (leftOpen ? "an old 0644 file" : "a new file");
    }
    ::umask(oldMask);
    std::filesystem::remove_all(base);
}
