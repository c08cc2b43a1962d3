#pragma once
// Qt hands a queued signal's arguments from the emitting thread to the receiving one
// under its own lock, which ThreadSanitizer cannot see (Qt is not built with it): the
// copy the emitter makes and the receiver's reads of it look unsynchronised. A value
// sent that way travels as HandedOver<T>: its copy ends by marking the hand-over, and
// the receiver's get() marks the taking over, the order Qt's lock gives. A copy Qt
// destroys undelivered (its queue dropped at exit) is taken over by its destructor the
// same way. This states that one ordering to the sanitizer and no other; in other builds
// it is a plain value.
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define ZELAN_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZELAN_TSAN 1
#endif
#endif

#ifdef ZELAN_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace zelan {

inline void handOverRelease([[maybe_unused]] const void* at) {
#ifdef ZELAN_TSAN
    __tsan_release(const_cast<void*>(at));
#endif
}

inline void handOverAcquire([[maybe_unused]] const void* at) {
#ifdef ZELAN_TSAN
    __tsan_acquire(const_cast<void*>(at));
#endif
}

template <typename T> class HandedOver {
public:
    HandedOver() = default;
    HandedOver(T value) : value_(std::move(value)) {} // NOLINT: an emit passes a plain T
    HandedOver(const HandedOver& other) : value_(other.get()) { handOverRelease(this); }
    HandedOver& operator=(const HandedOver& other) {
        value_ = other.get();
        handOverRelease(this);
        return *this;
    }
    ~HandedOver() { handOverAcquire(this); }

    // The receiver's access: everything the copy wrote is visible from here on.
    const T& get() const {
        handOverAcquire(this);
        return value_;
    }

private:
    T value_{};
};

} // namespace zelan
