// The call workers, the proof workers and the turns in list order.
// SPDX-License-Identifier: MIT
#include "compress/file_scheduler.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <thread>

FileScheduler::FileScheduler(std::vector<int64_t> sizes, std::vector<std::string> keys, unsigned calls,
                             unsigned provers)
    : sizes_(std::move(sizes)),
      keys_(std::move(keys)),
      calls_(std::max(1u, calls)),
      provers_(std::max(1u, provers)),
      launchOrder_(sizes_.size()) {
    keys_.resize(sizes_.size());
    std::iota(launchOrder_.begin(), launchOrder_.end(), size_t{0});
    std::stable_sort(launchOrder_.begin(), launchOrder_.end(),
                     [this](size_t a, size_t b) { return sizes_[a] > sizes_[b]; });
}

void FileScheduler::Halt() {
    const std::lock_guard<std::mutex> lock(mutex_);
    halted_ = true;
    changed_.notify_all();
}

size_t FileScheduler::NextToStart() {
    for (size_t at = firstWaiting_; at < launchOrder_.size(); ++at) {
        const size_t i = launchOrder_[at];
        if (state_[i] != State::Waiting) {
            if (at == firstWaiting_) ++firstWaiting_;
            continue;
        }
        // A file of a key starts only once every file of that key before it
        // in the list has had its turn: then none of them is in hand.
        if (!keys_[i].empty() && keyQueue_[keys_[i]].front() != i) continue;
        return i;
    }
    return static_cast<size_t>(-1);
}

void FileScheduler::CallWorker() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        size_t i = static_cast<size_t>(-1);
        // Held, the calls are looked at again soon: nothing tells when the holding ends.
        const auto ready = [&] {
            // The run's stop is looked at before every start, not only by the run's thread.
            if (!halted_ && halting_ && (*halting_)()) halted_ = true;
            if (halted_) return true;
            if (holding_ && (*holding_)()) return false;
            i = NextToStart();
            // Nothing left to start at all, or something to start now.
            return i != static_cast<size_t>(-1) || firstWaiting_ == launchOrder_.size();
        };
        while (!ready()) changed_.wait_for(lock, std::chrono::milliseconds(holding_ ? 20 : 1000));
        if (halted_ || i == static_cast<size_t>(-1)) break;
        state_[i] = State::Calling;
        ++callsRunning_;
        lock.unlock();
        const bool toProve = work_->call(i);
        lock.lock();
        --callsRunning_;
        if (toProve) {
            state_[i] = State::Proving;
            toProve_.push_back(i);
        } else {
            state_[i] = State::Done;
        }
        changed_.notify_all();
    }
    changed_.notify_all();
}

void FileScheduler::ProofWorker() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !toProve_.empty() || (callsOver_ && callsRunning_ == 0); });
        if (toProve_.empty()) break;
        const size_t i = toProve_.front();
        toProve_.pop_front();
        lock.unlock();
        work_->prove(i);
        lock.lock();
        state_[i] = State::Done;
        changed_.notify_all();
    }
}

void FileScheduler::Run(const Work& work, const std::function<bool()>& halting,
                        const std::function<bool()>& holding) {
    work_ = &work;
    halting_ = halting ? &halting : nullptr;
    holding_ = holding ? &holding : nullptr;
    const size_t n = sizes_.size();
    state_.assign(n, State::Waiting);
    firstWaiting_ = 0;
    keyQueue_.clear();
    for (size_t i = 0; i < n; ++i)
        if (!keys_[i].empty()) keyQueue_[keys_[i]].push_back(i);
    std::vector<std::thread> callers, proofs;
    for (unsigned c = 0; c < std::min<size_t>(calls_, std::max<size_t>(n, 1)); ++c)
        callers.emplace_back([this] { CallWorker(); });
    for (unsigned p = 0; p < std::min<size_t>(provers_, std::max<size_t>(n, 1)); ++p)
        proofs.emplace_back([this] { ProofWorker(); });

    for (size_t i = 0; i < n; ++i) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The stop asked of the run is looked at often, also while a call runs.
        const auto halt = [&] {
            if (!halted_ && halting && halting()) {
                halted_ = true;
                changed_.notify_all();
            }
        };
        halt();
        bool fronted = false;
        while (state_[i] != State::Done && !(halted_ && state_[i] == State::Waiting)) {
            if (!fronted && work.reachesFront && state_[i] != State::Waiting) {
                fronted = true;
                lock.unlock();
                work.reachesFront(i);
                lock.lock();
                continue;
            }
            changed_.wait_for(lock, std::chrono::milliseconds(20));
            halt();
        }
        const bool started = state_[i] == State::Done;
        if (!started) state_[i] = State::Skipped;
        lock.unlock();
        if (started && !fronted && work.reachesFront) work.reachesFront(i);
        work.turn(i, started);
        lock.lock();
        if (!keys_[i].empty()) keyQueue_[keys_[i]].pop_front();
        changed_.notify_all();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        halted_ = true;
        changed_.notify_all();
    }
    for (std::thread& t : callers) t.join();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        callsOver_ = true;
        changed_.notify_all();
    }
    for (std::thread& t : proofs) t.join();
    work_ = nullptr;
    halting_ = nullptr;
    holding_ = nullptr;
}
