// A task list shared by a few threads, each taking the next item until none is left.
// SPDX-License-Identifier: MIT
#include "redirect/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

void ForEachAtOnce(size_t count, unsigned threads, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next{0};
    const auto take = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
    };
    const size_t helpers = std::min<size_t>(std::max(threads, 1u) - 1, count > 0 ? count - 1 : 0);
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (size_t t = 0; t < helpers; ++t) {
        // A system that will not start another thread leaves the work to those that run.
        try {
            pool.emplace_back(take);
        } catch (const std::system_error&) {
            break;
        }
    }
    take();
    for (std::thread& thread : pool) thread.join();
}
