// The work after each tool call of a run, made beside the run.
// SPDX-License-Identifier: MIT
#include "compress/background_moves.h"

#include <system_error>

#include "compress/output_folders.h"

// Runs queued jobs in batches on one worker thread and brings their output back to the calling
// thread. Jobs gather in next_ without a lock; Begin swaps them into inHand_ under mutex_ and
// wakes Run, which runs them into a HeldConsole and leaves that, or a caught exception, for
// Finish. Begin calls Finish first, so at most one batch is in hand.
BackgroundMoves::BackgroundMoves(IConsole& console) : console_(console) {}

BackgroundMoves::~BackgroundMoves() {
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return !busy_; });
        quit_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void BackgroundMoves::Add(std::string file, std::string folder, MoveRule rule) {
    AddWork([file = std::move(file), folder = std::move(folder), rule](IConsole& console) {
        MoveIntoFolder(console, file, folder, rule);
    });
}

void BackgroundMoves::AddWork(Work work) { next_.push_back(std::move(work)); }

HeldConsole BackgroundMoves::RunBatch(std::vector<Work>& batch) {
    HeldConsole held;
    for (Work& work : batch) work(held);
    batch.clear();
    return held;
}

void BackgroundMoves::Begin() {
    Finish();
    if (next_.empty()) return;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the jobs run here and now.
            HeldConsole printed = RunBatch(next_);
            std::lock_guard lock(mutex_);
            printed_ = std::move(printed);
            // busy_ stays false here, so the next Finish shows these lines without waiting for a
            // thread that doesn't exist.
            handed_ = true;
            return;
        }
    }
    {
        std::lock_guard lock(mutex_);
        inHand_.swap(next_);
        busy_ = true;
        handed_ = true;
    }
    wake_.notify_one();
}

void BackgroundMoves::Finish() {
    HeldConsole printed;
    std::exception_ptr error;
    {
        std::unique_lock lock(mutex_);
        // Tests handed_ rather than busy_, because a batch that has already ended still has output
        // or an exception to collect.
        if (!handed_) return;
        done_.wait(lock, [this] { return !busy_; });
        handed_ = false;
        std::swap(printed, printed_);
        std::swap(error, error_);
    }
    printed.ShowOn(console_);
    if (error) std::rethrow_exception(error);
}

void BackgroundMoves::Complete() {
    Begin();
    Finish();
}

void BackgroundMoves::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || busy_; });
        // quit_ alone ends the loop; a batch still in hand is run first.
        if (!busy_) return;
        std::vector<Work> batch;
        batch.swap(inHand_);
        // Jobs run unlocked, since they may take long and Begin or Finish may need the mutex
        // meanwhile.
        lock.unlock();
        HeldConsole printed;
        std::exception_ptr error;
        try {
            printed = RunBatch(batch);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        printed_ = std::move(printed);
        error_ = error;
        busy_ = false;
        done_.notify_one();
    }
}
