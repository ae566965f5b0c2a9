// The work after each tool call of a run, made beside the run.
#include "compress/background_moves.h"

#include <system_error>

#include "compress/output_folders.h"

namespace {

// Holds what a job prints until the caller's thread shows it.
class HeldConsole : public IConsole {
public:
    std::vector<BackgroundMoves::Printed> calls;

    void Open(const std::string&) override {}
    void Close() override {}
    void SetColor(ConsoleColor color) override { calls.push_back({true, color, {}}); }
    void Write(std::string_view text) override { calls.push_back({false, 0, std::string(text)}); }
    void Sleep(std::chrono::milliseconds) override {}
    void WaitForKey() override {}
};

}  // namespace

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

std::vector<BackgroundMoves::Printed> BackgroundMoves::RunBatch(std::vector<Work>& batch) {
    HeldConsole held;
    for (Work& work : batch) work(held);
    batch.clear();
    return std::move(held.calls);
}

void BackgroundMoves::Begin() {
    Finish();
    if (next_.empty()) return;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the jobs run here and now.
            std::vector<Printed> printed = RunBatch(next_);
            std::lock_guard lock(mutex_);
            printed_ = std::move(printed);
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
    std::vector<Printed> printed;
    std::exception_ptr error;
    {
        std::unique_lock lock(mutex_);
        if (!handed_) return;
        done_.wait(lock, [this] { return !busy_; });
        handed_ = false;
        printed.swap(printed_);
        std::swap(error, error_);
    }
    for (const Printed& call : printed) {
        if (call.isColor)
            console_.SetColor(call.color);
        else
            console_.Write(call.text);
    }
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
        if (!busy_) return;
        std::vector<Work> batch;
        batch.swap(inHand_);
        lock.unlock();
        std::vector<Printed> printed;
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
