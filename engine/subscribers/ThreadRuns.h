#pragma once
// Work split over threads for the large lists: each part on a thread of its own, the
// first on the calling one, all joined before returning.
#include <cstddef>
#include <thread>
#include <vector>

namespace zelan {

// Calls work(t) for every t below `threads`.
template <class Work> void runParts(std::size_t threads, Work work) {
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t)
        workers.emplace_back(work, t);
    work(0);
    for (std::thread& w : workers)
        w.join();
}

// Calls work(r, begin, end) for `runs` runs covering [0, n), run r being
// [n * r / runs, n * (r + 1) / runs).
template <class Work> void inRuns(std::size_t n, std::size_t runs, Work work) {
    runParts(runs, [&](std::size_t r) { work(r, n * r / runs, n * (r + 1) / runs); });
}

} // namespace zelan
