// Several files at once: their tool calls on a few call slots, largest file
// first, their proofs beside the calls, and their turns in list order.
// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A file's work comes in three parts:
//   call   on a call worker, at most `calls` at once: its checks and its tool
//          call; true when it left something to prove;
//   prove  on a proof worker, as soon as its call ended, so the call's slot
//          is free for the next file at once;
//   turn   on the thread that runs the scheduler, in list order, once its
//          call and proof are done: what it shows and what it moves.
// Calls start with the largest file (by the sizes given), so the longest
// call never starts last; files of one non-empty key (a package name, say)
// are never in hand together, from the start of one's call to the end of its
// turn, and start in list order.
class FileScheduler {
public:
    struct Work {
        std::function<bool(size_t)> call;
        std::function<void(size_t)> prove;
        // started is false for a file whose call never began (the run halted
        // first); it comes in list order too.
        std::function<void(size_t, bool started)> turn;
        // When the file becomes the next in list order, before its call is
        // done (its output may then be shown as it comes). Optional.
        std::function<void(size_t)> reachesFront;
    };

    // sizes and keys are per file, in list order (a size unknown, below 0,
    // counts as the smallest); keys may be empty (no two files kept apart).
    FileScheduler(std::vector<int64_t> sizes, std::vector<std::string> keys, unsigned calls, unsigned provers);

    // Runs every file's work and returns once every file had its turn.
    // halting() is asked often; once it (or Halt) says so no further call
    // starts, the calls and proofs in hand are finished, and every file still
    // gets its turn, those never started with started=false.
    // While holding() says so, no call starts (the files wait; nothing else does).
    void Run(const Work& work, const std::function<bool()>& halting = {}, const std::function<bool()>& holding = {});

    // No further call starts. Safe from any thread, a turn's too.
    void Halt();

    // The order calls start in, when nothing holds a file back: largest first, ties in list order.
    const std::vector<size_t>& LaunchOrder() const { return launchOrder_; }

private:
    enum class State { Waiting, Calling, Proving, Done, Skipped };

    void CallWorker();
    void ProofWorker();
    // The next file whose call may start now, or npos; under the lock.
    size_t NextToStart();

    std::vector<int64_t> sizes_;
    std::vector<std::string> keys_;
    unsigned calls_, provers_;
    std::vector<size_t> launchOrder_;

    const Work* work_ = nullptr;
    const std::function<bool()>* halting_ = nullptr;
    const std::function<bool()>* holding_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<State> state_;
    std::deque<size_t> toProve_;
    size_t firstWaiting_ = 0;  // in launchOrder_: every file before it has started
    // Per key, its files whose turn has not come yet, in list order.
    std::map<std::string, std::deque<size_t>> keyQueue_;
    unsigned callsRunning_ = 0;
    bool halted_ = false;
    bool callsOver_ = false;  // every call worker has quit
};
