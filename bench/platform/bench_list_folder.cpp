// Lists a folder of 10,000 files and compares the time with `ls -f` on the same folder.
// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace {

// Counts folders too: every 50th entry is one, which makes 200 folders and 9800 files.
constexpr int kFiles = 10000;
constexpr int kRounds = 30;
constexpr double kLimit = 1.5;

// Fixes the number of rounds, so all three timings are the best of the same count and one
// disturbed round does not decide the ratio.
template <typename F>
double BestMs(F&& run) {
    return bench::BestMs(kRounds, run);
}

}  // namespace

int main() {
    const std::string folder = bench::MakeTempFolder("list");
    for (int i = 0; i < kFiles; ++i) {
        // Gives Folder0, DM-Map1.unr and so on up to Folder50; the test on i below must match this
        // one.
        const std::string name = i % 50 == 0 ? "Folder" + std::to_string(i) : "DM-Map" + std::to_string(i) + ".unr";
        const std::string path = platform::JoinPath(folder, name);
        if (i % 50 == 0) platform::CreateFolder(path);
        else ::close(::creat(path.c_str(), 0644));
    }

    std::vector<platform::DirEntry> entries;
    const double listing = BestMs([&] { platform::ListFolder(folder, entries); });
    // Saved before entries is filled again, so the count checked at the end belongs to the plain
    // listing that was timed.
    const size_t listed = entries.size();
    const double withAttributes = BestMs([&] { platform::ListFolder(folder, entries, true); });
    std::string output;
    // The -f option turns sorting off, and the time includes starting the process and collecting
    // its output.
    const double ls = BestMs([&] { platform::RunAndCollect({"ls", "-f", folder}, &output); });

    // A listing of 3 ms against 2 ms for ls gives 1.5, which still passes, as only a greater ratio
    // fails.
    const double ratio = listing / ls;
    std::printf("ListFolder, %zu entries: %.2f ms (with attributes %.2f ms); ls -f: %.2f ms; ratio %.2f (limit %.1f)\n",
                listed, listing, withAttributes, ls, ratio, kLimit);

    // Clean up the folder and its contents.
    for (const platform::DirEntry& e : entries) {
        const std::string path = platform::JoinPath(folder, e.name);
        if (e.isFolder) ::rmdir(path.c_str());
        else platform::DeleteFile(path);
    }
    ::rmdir(folder.c_str());

    // The checks wait until the folder is cleaned up, so a failing result does not return early
    // and leave 10,000 entries behind.
    if (listed != static_cast<size_t>(kFiles)) {
        std::printf("FAIL: listed %zu of %d entries\n", listed, kFiles);
        return 1;
    }
    if (ratio > kLimit) {
        std::printf("FAIL: listing is slower than %.1f times ls -f\n", kLimit);
        return 1;
    }
    return 0;
}
