// A small pool of threads that the codec's encoder and decoder hand block jobs to.
// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace uz::detail {

// Jobs run in the order they were queued, on worker threads or on the
// thread that waits for them. Threads start only when Allow asks for them,
// so that a file of one block never starts one. Jobs run without the lock
// and take it themselves to publish what they made; the first job that
// throws stops the work, and its exception comes out of HelpUntil.
class Workers {
public:
    // threads: threads in all, the calling one included (at least 1).
    explicit Workers(unsigned threads) : most_(threads > 1 ? threads - 1 : 0) {}
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    std::unique_lock<std::mutex> Lock() { return std::unique_lock(mutex_); }

    // The rest take the lock as held by the caller.

    // Queues a job; an urgent one goes ahead of all that wait, for work
    // that others wait on in turn.
    void Push(std::function<void()> job, bool urgent = false);
    // Starts workers until there are `wanted` of them, but never more than threads - 1.
    void Allow(std::size_t wanted);
    // Runs queued jobs on this thread, or sleeps while workers run them, until
    // done() holds; rethrows the failure of any job.
    void HelpUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);
    // Wakes the threads in HelpUntil after a job changed what done() looks at.
    void Changed() { changed_.notify_all(); }

private:
    void Run(std::function<void()>& job, std::unique_lock<std::mutex>& lock);
    void Loop();

    const std::size_t most_;
    std::mutex mutex_;
    std::condition_variable ready_, changed_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::exception_ptr error_;
    bool stopping_ = false;
};

// Buffers of one block's size kept for reuse. Fresh memory from the system
// costs a page fault for every 4 KB touched, and memory handed back stalls
// every thread of the process, once per block; a short block (a small file's
// only one) gets a buffer of its own size instead.
template <class T>
class BufferPool {
public:
    explicit BufferPool(std::size_t size) : size_(size) {}

    std::unique_ptr<T[]> Take(std::size_t n) {
        if (!Pooled(n)) return std::make_unique_for_overwrite<T[]>(n);
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                std::unique_ptr<T[]> b = std::move(free_.back());
                free_.pop_back();
                return b;
            }
        }
        return std::make_unique_for_overwrite<T[]>(size_);
    }
    // Takes back a buffer that Take(n) gave.
    void Give(std::unique_ptr<T[]> b, std::size_t n) {
        if (!b || !Pooled(n)) return;
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(b));
    }

private:
    bool Pooled(std::size_t n) const { return n > size_ / 2 && n <= size_; }

    const std::size_t size_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<T[]>> free_;
};

}  // namespace uz::detail
