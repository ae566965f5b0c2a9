// Moves files into folders on a thread of their own, one batch at a time, so
// a run hands over one file's moves and starts the tool on the next file at once.
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compress/output_folders.h"
#include "console/console.h"

// The moves of a batch are those of MoveIntoFolder, each by its own rule: a
// different file already of that name is kept and the moved one goes beside
// it under a numbered name, or, for a result, an older result is replaced; a
// move that fails leaves the file where it was. What failed or was kept beside
// is printed on the console with MoveIntoFolder's lines, by the thread that
// calls Finish, so the lines appear in the order of the batches and never amid
// other text.
class BackgroundMoves {
public:
    explicit BackgroundMoves(IConsole& console);
    // Completes the batch in hand; its failures are not printed then.
    ~BackgroundMoves();
    BackgroundMoves(const BackgroundMoves&) = delete;
    BackgroundMoves& operator=(const BackgroundMoves&) = delete;

    // Adds a move to the next batch.
    void Add(std::string file, std::string folder, MoveRule rule = MoveRule::KeepBeside);
    // Hands the moves added since to the thread and returns at once. A batch
    // still in hand is finished first. Without a thread the moves are made here.
    void Begin();
    // Waits until the batch in hand is done and prints its lines. Does
    // nothing when no batch is in hand.
    void Finish();
    // Begin and Finish: every move added so far is done when this returns.
    void Complete();

private:
    struct Move {
        std::string file;
        std::string folder;
        MoveRule rule;
    };
    // A move with something to say: it failed, or kept the file beside another.
    struct Report {
        std::string file;
        MoveOutcome outcome;
    };
    static std::vector<Report> MakeMoves(const std::vector<Move>& moves);
    void Work();

    IConsole& console_;
    std::vector<Move> next_;  // touched by the calling thread only

    std::mutex mutex_;
    std::condition_variable wake_;  // the thread has a batch, or is to quit
    std::condition_variable done_;  // the batch in hand is done
    std::vector<Move> inHand_;
    std::vector<Report> reports_;  // of the batch in hand
    std::exception_ptr error_;
    bool busy_ = false;     // a batch is in hand and not yet done
    bool handed_ = false;   // a batch was handed over and not yet finished
    bool quit_ = false;
    std::thread thread_;
};
