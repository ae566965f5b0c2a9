// The codec's thread pool.
// SPDX-License-Identifier: MIT
#include "uz/workers.h"

namespace uz::detail {

Workers::~Workers() {
    {
        // The flag changes under the lock, so a worker between testing its wait condition and
        // falling asleep cannot miss the wake-up below. Jobs still queued are dropped, while one
        // already running is finished before join returns.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
}

void Workers::Push(std::function<void()> job, bool urgent) {
    if (urgent) jobs_.push_front(std::move(job));
    else jobs_.push_back(std::move(job));
    ready_.notify_one();
    // A thread in HelpUntil may take it as well.
    changed_.notify_one();
}

void Workers::Allow(std::size_t wanted) {
    while (threads_.size() < wanted && threads_.size() < most_) threads_.emplace_back([this] { Loop(); });
}

void Workers::Run(std::function<void()>& job, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    std::exception_ptr failure;
    try {
        job();
    } catch (...) {
        failure = std::current_exception();
    }
    // The job's captures may own memory; let it go outside the lock.
    job = nullptr;
    lock.lock();
    // Only the first failure is kept, and it drops the jobs still queued. Nothing clears error_
    // afterwards, so each later HelpUntil throws it again.
    if (failure && !error_) {
        error_ = failure;
        jobs_.clear();
    }
    changed_.notify_all();
}

void Workers::Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        Run(job, lock);
    }
}

void Workers::HelpUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done) {
    for (;;) {
        // Tested before done(), so a failure comes out even when the wait is already satisfied.
        // Run returns with the lock held again, so both tests read settled state.
        if (error_) std::rethrow_exception(error_);
        if (done()) return;
        if (jobs_.empty()) {
            changed_.wait(lock);
            continue;
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        Run(job, lock);
    }
}

}  // namespace uz::detail
