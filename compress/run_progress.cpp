// How far a run is, and its summary line.
// SPDX-License-Identifier: MIT
#include "compress/run_progress.h"

#include <algorithm>
#include <cstdio>

// Turns the counters a run keeps into a progress text and a closing summary. The clock starts at
// construction, so time spent before the first file counts towards both the estimate and the time
// taken. The public counters are only read here, and nothing checks that succeeded, failed and
// skipped add up to done.
RunProgress::RunProgress(size_t total) : total(total), start_(std::chrono::steady_clock::now()) {}

std::string ClockText(std::chrono::seconds duration) {
    const long long seconds = duration.count() < 0 ? 0 : duration.count();
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

void RunProgress::SetSizes(std::vector<int64_t> sizes) {
    sizes_ = std::move(sizes);
    totalBytes_ = 0;
    for (int64_t& size : sizes_) totalBytes_ += size = std::max<int64_t>(size, 0);
}

void RunProgress::FileDone(size_t index) {
    ++done;
    if (index < sizes_.size()) doneBytes_ += sizes_[index];
}

std::string RunProgress::Text() const {
    std::string text = std::to_string(done) + " of " + std::to_string(total);
    if (done == 0 || done >= total) return text;
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    // By the bytes when the sizes are known and some are done, else by the files.
    const bool byBytes = totalBytes_ > 0 && doneBytes_ > 0;
    const double part = byBytes ? static_cast<double>(doneBytes_) / static_cast<double>(totalBytes_)
                                : static_cast<double>(done) / static_cast<double>(total);
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(elapsed * ((1.0 - part) / part));
    return text + " - " + ClockText(left) + " left";
}

void RunProgress::Show(IConsole& console) const { console.ShowProgress(Text()); }

void RunProgress::PrintSummary(IConsole& console, bool stopped) {
    const auto taken =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
    if (!stopped && done < total) untouched = static_cast<int>(total - done);
    std::string counts = std::to_string(succeeded) + " succeeded, " + std::to_string(failed) + " failed, " +
                         std::to_string(skipped) + " skipped, ";
    if (notPlaced > 0) counts += std::to_string(notPlaced) + " proven but not put in place, ";
    if (untouched > 0) counts += std::to_string(untouched) + " left untouched, ";
    counts += "in " + ClockText(taken);
    if (stopped) {
        counts = std::to_string(done) + " of " + std::to_string(total) + " done: " + counts + "; the other " +
                 std::to_string(total - done) + " were left as they are";
    }
    PrintStatusBlock(console, stopped ? res::Block::RunStopped : res::Block::RunDone, {counts});
}
