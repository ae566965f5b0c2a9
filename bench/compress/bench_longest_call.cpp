// Times a compress run of 12 packages on 2 cores whose calls take the times
// the game's tool took on them, scaled down ten times (the largest 1.5 s,
// the rest 0.01-0.2 s), with the largest listed ninth, against the least
// such a run can take: the longest call, or all calls shared by two cores.
// SPDX-License-Identifier: MIT
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/compress/bare_calls.h"
#include "bench/compress/instant_tool.h"
#include "bench/support/bench_support.h"
#include "bench/tools/package_source.h"
#include "bench/uz/cpus.h"
#include "compress/compress_run.h"
#include "package/package_writer.h"
#include "platform/cores.h"
#include "tests/support/recording_console.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::Ms;

constexpr unsigned kCores = 2;
constexpr double kLimit = 1.10;
constexpr int kLeastRounds = 5, kMostRounds = 15;
constexpr int kListOrderRounds = 5;

struct Package {
    const char* name;
    std::size_t bytes;
    long ms;  // of one core, for the call on this package
};
// The packages of the measurement that showed a run's cores idle while its
// longest call still had most of its way to go, in its list order.
constexpr Package kPackages[] = {
    {"DM-Gauntlet.unr", 1'100'000, 110},   {"GauntletMusic.umx", 900'000, 90}, {"GauntletCode.u", 250'000, 30},
    {"GauntletFX.uax", 1'500'000, 140},    {"CTF-Gauntlet.unr", 2'000'000, 200}, {"GauntletSkins.utx", 400'000, 40},
    {"GauntletMenu.u", 60'000, 10},        {"DM-GauntletII.unr", 1'600'000, 160}, {"GauntletTex.utx", 4'000'000, 1500},
    {"GauntletVoice.uax", 1'800'000, 170}, {"GauntletHUD.u", 150'000, 20},     {"GauntletAmbient.umx", 700'000, 70},
};
constexpr std::size_t kCount = std::size(kPackages);
constexpr std::size_t kLargest = 8;

const std::string kTool = VX_TIMED_UCC;

std::int64_t MonotonicMicroseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

// Holds this process, and so every call it starts, to the two idlest of the
// CPUs it may use (the two it has, under taskset -c 0,1).
std::vector<int> HoldToTwoCpus() {
    std::vector<int> cpus = uzbench::CpusByIdleness();
    if (cpus.size() < kCores) {
        std::printf("this benchmark needs %u CPUs, it may use %zu\n", kCores, cpus.size());
        std::exit(2);
    }
    cpus.resize(kCores);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int c : cpus) CPU_SET(c, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        std::perror("sched_setaffinity");
        std::exit(2);
    }
    return cpus;
}

std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const Package& p : kPackages) names.emplace_back(p.name);
    return names;
}

void MakePackages(const std::string& folder) {
    const standinbench::PackageMaker maker;
    const std::size_t wrapping = package::MakePackage(std::string()).size();
    for (std::size_t i = 0; i < kCount; ++i) {
        const std::vector<std::uint8_t> bytes = maker.Make(kPackages[i].bytes - wrapping, 500 + i);
        const std::string package = package::MakePackage(std::string(bytes.begin(), bytes.end()));
        std::ofstream out(folder + "/" + kPackages[i].name, std::ios::binary);
        out.write(package.data(), static_cast<std::streamsize>(package.size()));
        if (!out) {
            std::printf("cannot write %s\n", kPackages[i].name);
            std::exit(2);
        }
    }
}

// When the largest file's call ran, from the run's start, in ms.
struct LargestCall {
    double start = -1, end = -1;
};

LargestCall ReadLargestCall(const std::string& log, std::int64_t runStart) {
    std::ifstream in(log);
    std::string name;
    long long start = 0, end = 0;
    LargestCall call;
    while (in >> name >> start >> end)
        if (name == kPackages[kLargest].name) call = {(start - runStart) / 1000.0, (end - runStart) / 1000.0};
    return call;
}

// The run, on a folder of its own; its ms, or -1 when not every package came out proven.
double Run(const std::string& pristine, LargestCall& largest) {
    const std::string work = bench::MakeTempFolder("longest-run");
    bench::LinkFiles(pristine, work, Names());
    const std::string log = work + "/calls.log";
    setenv("VX_CALL_LOG", log.c_str(), 1);
    RecordingConsole console;
    console.SetStoreLimit(1 << 20);
    CompressRunOptions options;
    options.uccPath = kTool;
    options.workingFolder = work;
    options.jobs = platform::UsableCores();
    PrepareCompressFolders(console, options);
    const std::int64_t runStart = MonotonicMicroseconds();
    const auto start = Clock::now();
    const CompressRunResult result = RunCompress(console, options, Names());
    const double ms = Ms(Clock::now() - start);
    unsetenv("VX_CALL_LOG");
    largest = ReadLargestCall(log, runStart);
    bench::RemoveTree(work);
    return result.succeeded == static_cast<int>(kCount) ? ms : -1;
}

// Each call alone, one after the other: their ms, empty when one failed.
std::vector<double> CallsAlone(const std::string& pristine) {
    const std::string work = bench::MakeTempFolder("longest-alone");
    bench::LinkFiles(pristine, work, Names());
    std::vector<double> ms;
    for (const Package& p : kPackages) {
        const double call = bench::CallMs({kTool, "compress", work + "/" + p.name});
        if (call < 0) {
            ms.clear();
            break;
        }
        ms.push_back(call);
    }
    bench::RemoveTree(work);
    return ms;
}

// The calls two at a time in list order, the next starting as one ends: a
// run that does not start the largest file first.
double ListOrder(const std::string& pristine) {
    const std::string work = bench::MakeTempFolder("longest-list");
    bench::LinkFiles(pristine, work, Names());
    const double ms = bench::ChainedCalls(kCores, kCount, 1, [&](std::size_t f, int) {
        return std::vector<std::string>{kTool, "compress", work + "/" + kPackages[f].name};
    });
    bench::RemoveTree(work);
    return ms;
}

}  // namespace

int main() {
    const std::vector<int> cpus = HoldToTwoCpus();
    std::string table;
    for (const Package& p : kPackages)
        table += std::string(table.empty() ? "" : ",") + p.name + "=" + std::to_string(p.ms);
    setenv("VX_CALL_MS", table.c_str(), 1);
    const std::string pristine = bench::MakeTempFolder("longest");
    MakePackages(pristine);
    std::printf("compress run of %zu packages, calls of the real tool's times / 10 (the largest, listed %zuth, "
                "%.1f s), on CPUs %d and %d, %u calls at once\n",
                kCount, kLargest + 1, kPackages[kLargest].ms / 1000.0, cpus[0], cpus[1], platform::UsableCores());

    bench::Paired pair;  // the run against the least it can take
    std::vector<double> longest, shared, listOrder, largestStart, largestEnd;
    bool ok = true;
    bench::TakeRounds(kLeastRounds, kMostRounds, kLimit, {&pair}, [&](int round) {
        if (!ok) return;
        double run = -1;
        std::vector<double> alone;
        LargestCall largest;
        for (int k = 0; k < 2; ++k) {
            if ((k + round) % 2 == 0)
                run = Run(pristine, largest);
            else
                alone = CallsAlone(pristine);
        }
        if (round < kListOrderRounds) listOrder.push_back(ListOrder(pristine));
        ok = run > 0 && !alone.empty() && (listOrder.empty() || listOrder.back() > 0);
        if (!ok) return;
        double sum = 0;
        for (const double ms : alone) sum += ms;
        longest.push_back(*std::max_element(alone.begin(), alone.end()));
        shared.push_back(sum / kCores);
        largestStart.push_back(largest.start);
        largestEnd.push_back(largest.end);
        pair.Add(run, std::max(longest.back(), shared.back()));
    });
    bench::RemoveTree(pristine);
    if (!ok) {
        std::printf("FAIL: a run or a call did not do its files\n");
        return 1;
    }
    const double ratio = pair.MedianRatio();
    std::printf("  run: median %.0f ms over %zu rounds; the longest call alone: median %.0f ms; all calls / %u: "
                "median %.0f ms\n",
                Median(pair.a), pair.Rounds(), Median(longest), kCores, Median(shared));
    std::printf("  run / the larger of those, same round: median %s  (limit %.2f)  %s\n",
                bench::RatioText(pair).c_str(), kLimit, ratio <= kLimit ? "ok" : "MISSED");
    std::printf("  in the run the largest file's call started at median %.0f ms and ended at %.0f ms\n",
                Median(largestStart), Median(largestEnd));
    std::printf("  for reference, the calls %u at a time in list order: median %.0f ms, %.3f of the run's least\n",
                kCores, Median(listOrder), Median(listOrder) / Median(pair.b));
    if (ratio > kLimit) {
        std::printf("FAIL: the run takes more than %.2f times the least it can\n", kLimit);
        return 1;
    }
    return 0;
}
