// How far a run is: the console title's progress and the summary line after the last file.
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

class RunProgress {
public:
    explicit RunProgress(size_t total);

    size_t total = 0;
    size_t done = 0;  // files the run has finished with, whatever came of them
    int succeeded = 0;
    int failed = 0;
    int skipped = 0;
    // Files whose result is proven but that a move or delete left elsewhere
    // than asked (a result beside its source, a source not backed up).
    int notPlaced = 0;
    // Files the run never started on because the disk filled before their turn.
    int untouched = 0;

    // Every listed file that is not done as asked: the run's status says so.
    int NotDone() const { return failed + notPlaced + untouched; }

    // The sizes of the listed files, in list order: the time left is then
    // told from the bytes done, not the files, so a run of a few large maps
    // and many small textures is not told wrong.
    void SetSizes(std::vector<int64_t> sizes);
    // Those sizes, an unknown one as 0.
    const std::vector<int64_t>& Sizes() const { return sizes_; }
    // The file at index (in list order) is done with, whatever came of it.
    void FileDone(size_t index);
    // "37 of 120 - 2:10 left", for after the console's title.
    std::string Text() const;
    // Shows Text() on the console.
    void Show(IConsole& console) const;
    // The line after the run's last file: the counts and the time taken, and
    // for a stopped run how far it got. A run the disk stopped counts the
    // files it left untouched (total less done).
    void PrintSummary(IConsole& console, bool stopped);

private:
    std::chrono::steady_clock::time_point start_;
    std::vector<int64_t> sizes_;
    int64_t totalBytes_ = 0;
    int64_t doneBytes_ = 0;
};

// "2:10", or "1:02:03" past the hour.
std::string ClockText(std::chrono::seconds duration);
