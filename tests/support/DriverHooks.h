#pragma once
// Line driver calls for run tests: the real simulated call, then a test's action run
// once right after the first call is placed (a disk that fills up, a folder that goes).
#include "zelan.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace zelan::testing {

inline std::function<void()>& afterFirstCall() {
    static std::function<void()> action;
    return action;
}

inline std::int32_t callThenAfterFirstCall(std::int32_t board, std::int32_t channel,
                                           const char* dial, std::int32_t mode,
                                           std::int32_t message, std::int32_t confirm,
                                           std::int32_t method) {
    const std::int32_t rc = CallAbonent(board, channel, dial, mode, message, confirm, method);
    if (auto& action = afterFirstCall())
        std::exchange(action, nullptr)();
    return rc;
}

} // namespace zelan::testing
