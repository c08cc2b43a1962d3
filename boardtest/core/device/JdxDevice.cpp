/*
 * Holds a replaceable opener for driver devices under a mutex. OpenJdxDevice copies it out under
 * the lock, calls it outside the lock, and returns null when none is set.
 */
#include "JdxDevice.h"

#include <mutex>

namespace zelan::boardtest {

namespace {
std::mutex openerMutex;
JdxOpener& opener() {
    static JdxOpener o;
    return o;
}
} // namespace

void SetJdxOpener(JdxOpener o) {
    std::lock_guard lock(openerMutex);
    opener() = std::move(o);
}

std::unique_ptr<IJdxDevice> OpenJdxDevice(const std::string& path) {
    JdxOpener o;
    {
        std::lock_guard lock(openerMutex);
        o = opener();
    }
    return o ? o(path) : nullptr;
}

std::string JdxDevicePath(const std::string& name, std::uint32_t index) {
    return "\\\\.\\" + name + std::to_string(index);
}

} // namespace zelan::boardtest
