// The work that follows a file's tool call (checks, moves, the archive), made
// on a thread of its own, one batch at a time, so a run hands one file's work
// over and starts the tool on the next file at once.
// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compress/output_folders.h"
#include "console/console.h"
#include "console/held_console.h"

// A batch is a list of jobs run in order. What a job prints is held back and
// shown on the console by the thread that calls Finish, so the lines appear in
// the order of the batches and never amid other text (a tool's output).
//
// The moves of Add are those of MoveIntoFolder, each by its own rule: a
// different file already of that name is kept and the moved one goes beside
// it under a numbered name, or, for a result, an older result is replaced; a
// move that fails leaves the file where it was. Their lines are MoveIntoFolder's.
class BackgroundMoves {
public:
    using Work = std::function<void(IConsole& console)>;

    explicit BackgroundMoves(IConsole& console);
    // Completes the batch in hand; what it printed is not shown then.
    ~BackgroundMoves();
    BackgroundMoves(const BackgroundMoves&) = delete;
    BackgroundMoves& operator=(const BackgroundMoves&) = delete;

    // Adds a move to the next batch.
    void Add(std::string file, std::string folder, MoveRule rule = MoveRule::KeepBeside);
    // Adds a job to the next batch; it prints only to the console it is given.
    void AddWork(Work work);
    // Hands the jobs added since to the thread and returns at once. A batch
    // still in hand is finished first. Without a thread the jobs run here.
    void Begin();
    // Waits until the batch in hand is done and shows what it printed. Does
    // nothing when no batch is in hand.
    void Finish();
    // Begin and Finish: every job added so far is done when this returns.
    void Complete();

private:
    static HeldConsole RunBatch(std::vector<Work>& batch);
    void Run();

    IConsole& console_;
    std::vector<Work> next_;  // touched by the calling thread only

    std::mutex mutex_;
    std::condition_variable wake_;  // the thread has a batch, or is to quit
    std::condition_variable done_;  // the batch in hand is done
    std::vector<Work> inHand_;
    HeldConsole printed_;  // by the batch in hand
    std::exception_ptr error_;
    bool busy_ = false;     // a batch is in hand and not yet done
    bool handed_ = false;   // a batch was handed over and not yet finished
    bool quit_ = false;
    std::thread thread_;
};
