// Reads 100 MB of a child's output and checks that memory stays flat and the idle hook keeps running.
// SPDX-License-Identifier: MIT
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/process.h"

namespace {

using Clock = std::chrono::steady_clock;

// head is told to send exactly this many bytes, so any other count received means lost or extra
// output.
constexpr uint64_t kBytes = 100ull * 1024 * 1024;
// Far below the 100 MB sent, so collecting the output instead of passing it on would show.
constexpr long kGrowthLimitKb = 8 * 1024;
constexpr double kIdleGapLimitMs = 100;

// On Linux ru_maxrss is in KB and is a high-water mark that never falls, so even a brief spike
// during the run shows in the difference.
long PeakRssKb() {
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main() {
    // A short run first, so the buffers the run needs count as the baseline.
    platform::RunAndCollect({"head", "-c", "65536", "/dev/zero"}, nullptr);
    // Taken after the short run: the peak only rises, so first-use costs must already be in it.
    const long before = PeakRssKb();

    platform::ChildProcess child;
    // Returns 2 when the child cannot start, apart from the 1 of a missed check.
    if (!child.Start({"head", "-c", std::to_string(kBytes), "/dev/zero"})) {
        std::printf("FAIL: head did not start: %s\n", child.StartError().c_str());
        return 2;
    }
    uint64_t received = 0;
    double longestIdleGap = 0;
    const auto start = Clock::now();
    // Starting from the same moment as the clock makes the wait for the first idle call count as a
    // gap too.
    auto lastIdle = start;
    // The first callback only counts bytes and drops them, so growth cannot come from the
    // benchmark keeping output. The second measures the time since the previous idle call and
    // keeps the longest.
    const platform::ProcessResult result = child.Wait(
        [&](std::string_view chunk) { received += chunk.size(); },
        [&] {
            const auto now = Clock::now();
            longestIdleGap = std::max(longestIdleGap, std::chrono::duration<double, std::milli>(now - lastIdle).count());
            lastIdle = now;
        });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long growth = PeakRssKb() - before;

    std::printf("child output: %llu MB in %.3f s (%.0f MB/s); peak memory growth %ld KB (limit %ld KB); "
                "longest gap between idle calls %.1f ms (limit %.0f ms)\n",
                static_cast<unsigned long long>(received >> 20), seconds, (received >> 20) / seconds, growth,
                kGrowthLimitKb, longestIdleGap, kIdleGapLimitMs);
    // Checked before the limits, because memory and gap figures mean little if the full output did
    // not arrive.
    if (!result.exited || received != kBytes) {
        std::printf("FAIL: received %llu of %llu bytes\n", static_cast<unsigned long long>(received),
                    static_cast<unsigned long long>(kBytes));
        return 1;
    }
    if (growth > kGrowthLimitKb) {
        std::printf("FAIL: memory grew with the output\n");
        return 1;
    }
    if (longestIdleGap > kIdleGapLimitMs) {
        std::printf("FAIL: the idle hook starved under the flood\n");
        return 1;
    }
    return 0;
}
