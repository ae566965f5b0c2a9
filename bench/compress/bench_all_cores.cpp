// Times a compress run and a decompress run of 300 made-up packages (200 B to
// 4 MB, about 180 MB), with the stand-in and one call per usable core, each
// against a bare loop that keeps as many calls going and does the same work:
// the same stand-in calls, and one decode of each result by a stand-in
// decompress call into a System folder of its own.
// SPDX-License-Identifier: MIT
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/compress/bare_calls.h"
#include "bench/compress/instant_tool.h"
#include "bench/support/bench_support.h"
#include "bench/tools/package_source.h"
#include "compress/compress_run.h"
#include "decompress/decompress_run.h"
#include "package/package_writer.h"
#include "platform/cores.h"
#include "tests/support/recording_console.h"

namespace {

using bench::ChainedCalls;
using bench::Clock;
using bench::Median;
using bench::Ms;
using bench::Paired;

constexpr int kPackages = 300;
constexpr double kSmallest = 200, kLargest = 4'000'000;
// Sizes spread from the smallest to the largest along 200 B * 20000^(u^0.635)
// for u evenly from 0 to 1: most files small, a fifth above 1 MB, about
// 180 MB in all, as the folders of a server that collects maps hold them.
constexpr double kSpread = 0.635;
constexpr double kLimit = 1.25;
constexpr int kLeastRounds = 9, kMostRounds = 30;

const std::string kUcc = VX_UCC_STANDIN;

// CPU seconds (user and system) used so far by this process, or by its ended children.
double CpuSeconds(int who) {
    rusage use{};
    getrusage(who, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// One side of a round: its time, and the CPU it took in this process (the
// run's own work: its proofs, copies and moves) and in the tool calls.
struct Timed {
    double ms = -1;
    double ownCpu = 0, callsCpu = 0;
};

// Times work, which returns false when not all of it was done.
template <typename Work>
Timed Time(Work&& work) {
    Timed t;
    const double own = CpuSeconds(RUSAGE_SELF), calls = CpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    const bool done = work();
    t.ms = done ? Ms(Clock::now() - start) : -1;
    t.ownCpu = CpuSeconds(RUSAGE_SELF) - own;
    t.callsCpu = CpuSeconds(RUSAGE_CHILDREN) - calls;
    return t;
}

struct PackageSet {
    std::string packages;  // the packages, never touched by a round
    std::string uz;        // their .uz files, as the stand-in made them
    std::vector<std::string> names;
    std::vector<std::string> uzNames;
    std::uint64_t bytes = 0, smallest = UINT64_MAX, largest = 0;
};

// The name of package i: maps, textures, sounds, music and code, in about
// the shares a map pack holds them.
std::string PackageName(int i, std::uint32_t kind) {
    static const char* const kKinds[][2] = {{"DM-Sprawl", ".unr"},  {"CTF-Sprawl", ".unr"}, {"SprawlTex", ".utx"},
                                            {"SprawlSkins", ".utx"}, {"SprawlFX", ".uax"},   {"SprawlMusic", ".umx"},
                                            {"SprawlCode", ".u"}};
    char name[40];
    std::snprintf(name, sizeof name, "%s%03d%s", kKinds[kind][0], i, kKinds[kind][1]);
    return name;
}

// Writes the packages, each a real package of the engine (a header and
// tables around bytes that compress as packages' exports do), listed in a
// shuffled order as a folder's listing gives them; then their .uz files.
PackageSet MakeSet(const std::string& root) {
    PackageSet set;
    set.packages = root + "/packages";
    set.uz = root + "/uz";
    std::filesystem::create_directory(set.packages);
    std::filesystem::create_directory(set.uz);
    const std::size_t wrapping = package::MakePackage(std::string()).size();
    std::vector<std::size_t> sizes;
    uzbench::Random rng(2024);
    for (int i = 0; i < kPackages; ++i) {
        const double u = static_cast<double>(i) / (kPackages - 1);
        const double size = kSmallest * std::pow(kLargest / kSmallest, std::pow(u, kSpread));
        sizes.push_back(static_cast<std::size_t>(std::lround(size)));
        set.names.push_back(PackageName(i, rng.Below(7)));
    }
    for (std::size_t i = sizes.size() - 1; i > 0; --i)
        std::swap(sizes[i], sizes[rng.Below(static_cast<std::uint32_t>(i + 1))]);

    const standinbench::PackageMaker maker;
    std::vector<std::thread> writers;
    const unsigned threads = std::max(1u, std::min(8u, platform::UsableCores()));
    for (unsigned t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            for (std::size_t i = t; i < sizes.size(); i += threads) {
                const std::vector<std::uint8_t> bytes = maker.Make(sizes[i] - std::min(sizes[i], wrapping), 1000 + i);
                const std::string package = package::MakePackage(std::string(bytes.begin(), bytes.end()));
                std::FILE* f = std::fopen((set.packages + "/" + set.names[i]).c_str(), "wb");
                if (!f || std::fwrite(package.data(), 1, package.size(), f) != package.size() || std::fclose(f) != 0) {
                    std::printf("cannot write %s\n", set.names[i].c_str());
                    std::exit(2);
                }
            }
        });
    for (std::thread& t : writers) t.join();
    for (const std::string& name : set.names) {
        const std::uintmax_t size = std::filesystem::file_size(set.packages + "/" + name);
        set.bytes += size;
        set.smallest = std::min<std::uint64_t>(set.smallest, size);
        set.largest = std::max<std::uint64_t>(set.largest, size);
    }

    const double ms = ChainedCalls(platform::UsableCores(), set.names.size(), 1, [&](std::size_t f, int) {
        return std::vector<std::string>{kUcc, "compress", set.packages + "/" + set.names[f]};
    });
    if (ms < 0) {
        std::printf("the stand-in failed to compress the set\n");
        std::exit(2);
    }
    for (const std::string& name : set.names) {
        set.uzNames.push_back(name + ".uz");
        std::filesystem::rename(set.packages + "/" + name + ".uz", set.uz + "/" + name + ".uz");
    }
    return set;
}

// The compress run over a folder of its own holding the set; ms -1 when not
// every package came out proven.
Timed CompressRun(const PackageSet& set, unsigned jobs) {
    const std::string work = bench::MakeTempFolder("cores-run");
    bench::LinkFiles(set.packages, work, set.names);
    RecordingConsole console;
    console.SetStoreLimit(1 << 20);
    CompressRunOptions options;
    options.uccPath = kUcc;
    options.workingFolder = work;
    options.jobs = jobs;
    PrepareCompressFolders(console, options);
    CompressRunResult result;
    const Timed t = Time([&] {
        result = RunCompress(console, options, set.names);
        return result.succeeded == kPackages;
    });
    bench::RemoveTree(work);
    if (result.succeeded != kPackages) std::printf("compress run: %d of %d proven\n", result.succeeded, kPackages);
    return t;
}

// The bare loop: the same compress calls, each followed in its slot by one
// decode of its .uz by a stand-in of a scratch System folder.
Timed CompressLoop(const PackageSet& set, unsigned slots) {
    const std::string work = bench::MakeTempFolder("cores-loop");
    bench::LinkFiles(set.packages, work, set.names);
    const std::string scratchUcc = bench::SystemFolderWith(work, kUcc);
    const Timed t = Time([&] {
        return ChainedCalls(slots, set.names.size(), 2, [&](std::size_t f, int step) {
                   const std::string path = work + "/" + set.names[f];
                   return step == 0 ? std::vector<std::string>{kUcc, "compress", path}
                                    : std::vector<std::string>{scratchUcc, "decompress", path + ".uz"};
               }) >= 0;
    });
    bench::RemoveTree(work);
    return t;
}

// The decompress run over a folder of its own holding the .uz files, with
// the stand-in in a System folder of the run's own.
Timed DecompressRun(const PackageSet& set, unsigned jobs) {
    const std::string work = bench::MakeTempFolder("cores-unrun");
    const std::string uzFolder = work + "/uz";
    std::filesystem::create_directory(uzFolder);
    bench::LinkFiles(set.uz, uzFolder, set.uzNames);
    RecordingConsole console;
    console.SetStoreLimit(1 << 20);
    DecompressRunOptions options;
    options.uccPath = bench::SystemFolderWith(work, kUcc);
    options.decompressFolder = uzFolder;
    options.jobs = jobs;
    PrepareDecompressFolders(console, options);
    DecompressRunResult result;
    const Timed t = Time([&] {
        result = RunDecompress(console, options, set.uzNames);
        return result.succeeded == kPackages;
    });
    bench::RemoveTree(work);
    if (result.succeeded != kPackages) std::printf("decompress run: %d of %d restored\n", result.succeeded, kPackages);
    return t;
}

// The bare loop: the same decompress calls, each followed in its slot by one
// more decode of its .uz, by a stand-in of a second System folder.
Timed DecompressLoop(const PackageSet& set, unsigned slots) {
    const std::string work = bench::MakeTempFolder("cores-unloop");
    const std::string first = work + "/a", second = work + "/b";
    std::filesystem::create_directory(first);
    std::filesystem::create_directory(second);
    bench::LinkFiles(set.uz, work, set.uzNames);
    const std::string uccs[] = {bench::SystemFolderWith(first, kUcc), bench::SystemFolderWith(second, kUcc)};
    const Timed t = Time([&] {
        return ChainedCalls(slots, set.uzNames.size(), 2, [&](std::size_t f, int step) {
                   return std::vector<std::string>{uccs[step], "decompress", work + "/" + set.uzNames[f]};
               }) >= 0;
    });
    bench::RemoveTree(work);
    return t;
}

// Both sides of one kind of run, round by round.
struct Side {
    Paired pair;  // the run's ms against the loop's
    std::vector<double> runOwn, runCalls, loopCalls;

    void Add(const Timed& run, const Timed& loop) {
        pair.Add(run.ms, loop.ms);
        runOwn.push_back(run.ownCpu);
        runCalls.push_back(run.callsCpu);
        loopCalls.push_back(loop.callsCpu + loop.ownCpu);
    }
};

bool Report(const char* what, const Side& side, double megabytes) {
    const Paired& p = side.pair;
    const bool ok = p.MedianRatio() <= kLimit;
    std::printf("%s: run median %.0f ms (%.0f MB/s), bare loop median %.0f ms\n", what, Median(p.a),
                megabytes / Median(p.a) * 1000, Median(p.b));
    std::printf("  run / loop of the same round: median %s over %zu rounds (rounds from %.3f to %.3f)  "
                "(limit %.2f)  %s\n",
                bench::RatioText(p).c_str(), p.Rounds(), *std::min_element(p.ratio.begin(), p.ratio.end()),
                *std::max_element(p.ratio.begin(), p.ratio.end()), kLimit, ok ? "ok" : "MISSED");
    std::printf("  CPU seconds, medians: the run's tool calls %.2f and its own work %.2f; the loop's calls %.2f\n",
                Median(side.runCalls), Median(side.runOwn), Median(side.loopCalls));
    return ok;
}

// One side alone, once, for a profiler: compress-run, compress-loop, decompress-run or decompress-loop.
int RunOneSide(const std::string& side, const PackageSet& set, unsigned cores) {
    Timed t;
    if (side == "compress-run") t = CompressRun(set, cores);
    else if (side == "compress-loop") t = CompressLoop(set, cores);
    else if (side == "decompress-run") t = DecompressRun(set, cores);
    else if (side == "decompress-loop") t = DecompressLoop(set, cores);
    else {
        std::printf("unknown side %s\n", side.c_str());
        return 2;
    }
    std::printf("%s: %.0f ms; CPU seconds: own %.2f, calls %.2f\n", side.c_str(), t.ms, t.ownCpu, t.callsCpu);
    return t.ms > 0 ? 0 : 1;
}

}  // namespace

// With a side's name, runs only that side, once (for strace -c or callgrind).
int main(int argc, char** argv) {
    const unsigned cores = platform::UsableCores();
    const std::string root = bench::MakeTempFolder("cores");
    const auto made = Clock::now();
    const PackageSet set = MakeSet(root);
    const double megabytes = static_cast<double>(set.bytes) / 1e6;
    std::printf("%d packages of %llu B to %.1f MB, %.1f MB in all, made in %.1f s; %u usable cores, so %u calls at "
                "once\n",
                kPackages, static_cast<unsigned long long>(set.smallest), static_cast<double>(set.largest) / 1e6,
                megabytes, Ms(Clock::now() - made) / 1000, cores, cores);
    if (argc > 1) {
        const int status = RunOneSide(argv[1], set, cores);
        bench::RemoveTree(root);
        return status;
    }

    Side compress, decompress;
    bool ok = true;
    // Which side goes first turns each round, so that neither always finds
    // the other's files just deleted or its own just cached.
    bench::TakeRounds(kLeastRounds, kMostRounds, kLimit, {&compress.pair, &decompress.pair}, [&](int round) {
        if (!ok) return;
        Timed run, loop, unrun, unloop;
        for (int k = 0; k < 2; ++k) {
            if ((k + round) % 2 == 0)
                run = CompressRun(set, cores);
            else
                loop = CompressLoop(set, cores);
        }
        for (int k = 0; k < 2; ++k) {
            if ((k + round) % 2 == 0)
                unrun = DecompressRun(set, cores);
            else
                unloop = DecompressLoop(set, cores);
        }
        ok = run.ms > 0 && loop.ms > 0 && unrun.ms > 0 && unloop.ms > 0;
        if (!ok) return;
        compress.Add(run, loop);
        decompress.Add(unrun, unloop);
    });
    bench::RemoveTree(root);
    if (!ok) {
        std::printf("FAIL: a run or a loop did not do all its files\n");
        return 1;
    }
    ok = Report("compress run, stand-in, one call per core", compress, megabytes) && ok;
    ok = Report("decompress run, stand-in, one call per core", decompress, megabytes) && ok;
    if (!ok) std::printf("FAIL\n");
    return ok ? 0 : 1;
}
