/*
 * Move assignment and destructor of the job handle: each task destroys the coroutine frame it
 * still owns.
 */
#include "PultTask.h"

namespace zelan::boardtest {

TPultTask& TPultTask::operator=(TPultTask&& other) noexcept {
    if (this != &other) {
        if (h_)
            h_.destroy();
        h_ = other.h_;
        other.h_ = {};
    }
    return *this;
}

TPultTask::~TPultTask() {
    if (h_)
        h_.destroy();
}

} // namespace zelan::boardtest
