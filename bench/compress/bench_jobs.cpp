// Times a compress run of 100 packages with one call at a time against one
// call per usable core, with a slow tool (50 ms of one core per call) and
// with the stand-in, and fails when the cores do not pay.
// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "bench/compress/instant_tool.h"
#include "bench/support/bench_support.h"
#include "compress/compress_run.h"
#include "platform/cores.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tests/support/recording_console.h"
#include "uz/uz.h"

namespace {

using bench::Clock;
using bench::MakeTempFolder;
using bench::Median;
using bench::Ms;
using bench::HandOverUzBody;
using bench::kPackageData;
using bench::RemoveTree;

// TimeRun counts a run as good only when this many packages succeed. The %03d in the names gives
// every index up to 999 the same width.
constexpr int kPackages = 100;
constexpr int kRounds = 5;

// Writes kPackages files of equal bytes into folder and returns their bare names, the form
// RunCompress gets beside options.workingFolder.
std::vector<std::string> MakePackages(const std::string& folder, bool large) {
    std::vector<std::string> names;
    std::string data = kPackageData;
    if (large) {
        data.resize(300 * 1024);
        // A fixed seed makes the bytes the same in every run, so timings compare like with like.
        // From 7 the first step gives 3429651764, wrapped to 32 bits; shifted right by 16 that is
        // 52332, whose low three bits are 4, so the first letter is 'e'.
        uint32_t x = 7;
        for (char& c : data) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>("abcdefgh"[(x >> 16) & 7]);
        }
    }
    for (int i = 0; i < kPackages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DM-Jobs%03d.unr", i);
        names.emplace_back(name);
        const std::string path = platform::JoinPath(folder, name);
        const int fd = ::creat(path.c_str(), 0644);
        // A short write counts as a failure too, since a cut package would change the work being
        // timed. Exit code 2 means the setup broke, 1 that a run or the target failed.
        if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) || ::close(fd) != 0) {
            std::perror(path.c_str());
            std::exit(2);
        }
    }
    return names;
}

// One run's time in ms, or -1 when not every package came out proven.
double TimeRun(const std::string& tool, unsigned jobs, bool large) {
    // Each run gets its own folder, so no .uz from an earlier round is there when it starts.
    const std::string work = MakeTempFolder("jobs");
    const std::vector<std::string> names = MakePackages(work, large);
    RecordingConsole console;
    console.SetStoreLimit(1 << 20);
    CompressRunOptions options;
    options.uccPath = tool;
    options.workingFolder = work;
    options.jobs = jobs;
    // Done before the clock starts, as removing the tree is done after it stops, so only
    // RunCompress is timed.
    PrepareCompressFolders(console, options);
    const auto start = Clock::now();
    const CompressRunResult result = RunCompress(console, options, names);
    const double ms = Ms(Clock::now() - start);
    RemoveTree(work);
    return result.succeeded == kPackages ? ms : -1;
}


}  // namespace

int main() {
    // Must come before the first run: instant_ucc.c exits with 2 when VX_UZ_BODY is not set.
    HandOverUzBody();
    const unsigned cores = platform::UsableCores();
    bool ok = true;
    struct Case {
        const char* what;
        std::string tool;
        bool large;
        bool burn;
    };
    const Case cases[] = {{"slow tool (50 ms of one core per call)", VX_INSTANT_UCC, false, true},
                          {"stand-in, 300 KB packages", VX_UCC_STANDIN, true, false}};
    for (const Case& c : cases) {
        // The variable outlives the loop pass, so the other case has to unset it or it would burn
        // 50 ms per call as well.
        if (c.burn) setenv("VX_BURN_MS", "50", 1);
        else unsetenv("VX_BURN_MS");
        std::vector<double> one, all;
        for (int round = 0; round < kRounds; ++round) {
            // The two settings take turns within a round, so a slow spell of the machine tends to
            // hit both instead of skewing the ratio.
            one.push_back(TimeRun(c.tool, 1, c.large));
            all.push_back(TimeRun(c.tool, cores, c.large));
        }
        // The -1 of a failed run fails the benchmark here, whatever the ratio says.
        for (double ms : one) ok = ok && ms >= 0;
        for (double ms : all) ok = ok && ms >= 0;
        const double ratio = Median(all) / Median(one);
        // Asks for 70% of a perfect speedup: with 8 cores 1 / 5.6, about 0.179, where perfect
        // would be 0.125. With one core it is about 1.43, which leaves room for noise.
        const double target = 1.0 / (0.7 * cores);
        std::printf("compress run, %d packages, %s: jobs=1 median %.0f ms, jobs=%u median %.0f ms; "
                    "ratio %.3f (target at most %.3f for the slow tool)\n",
                    kPackages, c.what, Median(one), cores, Median(all), ratio, target);
        if (c.burn && ratio > target) {
            std::printf("FAIL: %u calls at once do not pay as they should\n", cores);
            ok = false;
        }
    }
    if (!ok) std::printf("FAIL\n");
    return ok ? 0 : 1;
}
