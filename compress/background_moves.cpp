// The moves of a run's files, made beside the run.
#include "compress/background_moves.h"

#include <system_error>

#include "compress/output_folders.h"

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

void BackgroundMoves::Add(std::string file, std::string folder) {
    next_.push_back(Move{std::move(file), std::move(folder)});
}

std::vector<std::string> BackgroundMoves::MakeMoves(const std::vector<Move>& moves) {
    std::vector<std::string> failed;
    for (const Move& move : moves)
        if (!MoveFileInto(move.file, move.folder)) failed.push_back(move.file);
    return failed;
}

void BackgroundMoves::Begin() {
    Finish();
    if (next_.empty()) return;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
            // No thread to be had: the moves are made here and now.
            std::vector<Move> moves;
            moves.swap(next_);
            std::lock_guard lock(mutex_);
            failed_ = MakeMoves(moves);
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
    std::vector<std::string> failed;
    std::exception_ptr error;
    {
        std::unique_lock lock(mutex_);
        if (!handed_) return;
        done_.wait(lock, [this] { return !busy_; });
        handed_ = false;
        failed.swap(failed_);
        std::swap(error, error_);
    }
    if (error) std::rethrow_exception(error);
    for (const std::string& file : failed) PrintFileError(console_, "MOVING FILE", file);
}

void BackgroundMoves::Complete() {
    Begin();
    Finish();
}

void BackgroundMoves::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || busy_; });
        if (!busy_) return;
        std::vector<Move> moves;
        moves.swap(inHand_);
        lock.unlock();
        std::vector<std::string> failed;
        std::exception_ptr error;
        try {
            failed = MakeMoves(moves);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        failed_ = std::move(failed);
        error_ = error;
        busy_ = false;
        done_.notify_one();
    }
}
