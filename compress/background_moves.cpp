// The moves of a run's files, made beside the run.
#include "compress/background_moves.h"

#include <system_error>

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
    next_.push_back(Move{std::move(file), std::move(folder), rule});
}

std::vector<BackgroundMoves::Report> BackgroundMoves::MakeMoves(const std::vector<Move>& moves) {
    std::vector<Report> reports;
    for (const Move& move : moves) {
        MoveOutcome outcome = MoveFileInto(move.file, move.folder, move.rule);
        if (!outcome.moved || !outcome.keptAs.empty()) reports.push_back(Report{move.file, std::move(outcome)});
    }
    return reports;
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
            reports_ = MakeMoves(moves);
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
    std::vector<Report> reports;
    std::exception_ptr error;
    {
        std::unique_lock lock(mutex_);
        if (!handed_) return;
        done_.wait(lock, [this] { return !busy_; });
        handed_ = false;
        reports.swap(reports_);
        std::swap(error, error_);
    }
    if (error) std::rethrow_exception(error);
    for (const Report& report : reports) PrintMoveOutcome(console_, report.file, report.outcome);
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
        std::vector<Report> reports;
        std::exception_ptr error;
        try {
            reports = MakeMoves(moves);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        reports_ = std::move(reports);
        error_ = error;
        busy_ = false;
        done_.notify_one();
    }
}
