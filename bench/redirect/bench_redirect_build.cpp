// Times a redirect build of 200 packages with the stand-in as the game's tool
// against a bare loop of the same tool calls, and an update run with nothing
// to do against the decode of every result.
// SPDX-License-Identifier: MIT
//
// The build is what `velmorantix redirect` does once it has read the
// install: the plan, the plan held against the (empty) redirect folder, and
// the run, one call per usable core, each package copied into the run's
// staging folder, compressed there, proven against the install's bytes and
// put in place. The least the same work can cost is the baseline: one thread
// a core, each making the run's call of the stand-in (compress, the file, and
// ABSLOG= a log file of its own) on the next file (the largest first,
// posix_spawn, its output thrown away) on copies made beforehand, then
// decoding the .uz it made once with the codec. The two take turns round by
// round, and the median of the rounds' ratios is judged. The first rounds
// also time the loop with the bare call, without a log, for reference.
//
// With every .uz in place, an update run (plan, comparison, and a run with
// Update Only that starts no tool) is timed too, against the codec decoding
// every result once on all cores; that figure is shown, not judged.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "bench/redirect/bench_server.h"
#include "bench/support/bench_support.h"
#include "platform/cores.h"
#include "platform/fs.h"
#include "platform/scratch.h"
#include "redirect/parallel.h"
#include "redirect/redirect_plan.h"
#include "redirect/redirect_run.h"
#include "tests/support/recording_console.h"
#include "uz/uz.h"

extern char** environ;

namespace {

constexpr int kPackages = 200;
constexpr uint64_t kSmallest = 4 << 10, kLargest = 4 << 20;
constexpr double kLimit = 1.25;
constexpr int kLeastRounds = 11, kMostRounds = 41;
constexpr int kReferenceRounds = 7;  // of the loop of bare calls
constexpr double kMiB = 1024.0 * 1024.0;
const std::string kUcc = VX_UCC_STANDIN;

// One build or update of the redirect, as the program makes it; the times
// of its parts in ms.
struct Build {
    double planned = 0;  // PlanRedirect and CompareWithRedirect
    double ran = 0;      // RunRedirect
    RedirectRunResult result;
    double Total() const { return planned + ran; }
};

Build RunBuild(const ServerInstall& install, const std::string& folder, unsigned jobs, bool update) {
    Build build;
    RedirectPlan plan;
    build.planned = bench::TimeMs([&] {
        plan = PlanRedirect(install, {});
        CompareWithRedirect(plan, folder, jobs);
    });
    RecordingConsole console;
    console.SetStoreLimit(1 << 20);
    RedirectRunOptions options;
    options.uccPath = kUcc;
    options.redirectFolder = folder;
    options.update = update;
    options.jobs = jobs;
    build.ran = bench::TimeMs([&] { build.result = RunRedirect(console, plan, options); });
    return build;
}

// Starts the stand-in on path, with its log at log unless that is empty, and
// waits for it; true when it ended with status 0.
bool CompressCall(const std::string& path, const std::string& log) {
    std::string program = kUcc, verb = "compress", target = path, logWords = "ABSLOG=" + log;
    char* args[] = {program.data(), verb.data(), target.data(), log.empty() ? nullptr : logWords.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc == 0)
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    return rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The baseline: each copy compressed by its own call, one call a core, the
// largest first, and the .uz decoded once by the thread that started it.
// Each call's log goes into logs, or nowhere when that is empty. Returns the
// bytes decoded, or -1 when a call or a decode failed.
int64_t CompressLoop(const std::vector<std::string>& copies, unsigned threads, const std::string& logs) {
    std::atomic<int64_t> decoded{0};
    std::atomic<bool> failed{false};
    ForEachAtOnce(copies.size(), threads, [&](size_t i) {
        std::string uz;
        const std::string log = logs.empty() ? std::string() : platform::JoinPath(logs, std::to_string(i) + ".log");
        if (!CompressCall(copies[i], log) || !platform::ReadFile(copies[i] + ".uz", uz)) {
            failed = true;
            return;
        }
        try {
            decoded += static_cast<int64_t>(
                uz::Decode(std::span(reinterpret_cast<const uint8_t*>(uz.data()), uz.size()), 1).data.size());
        } catch (const uz::FormatError&) {
            failed = true;
        }
    });
    return failed ? -1 : decoded.load();
}

}  // namespace

int main() {
    const unsigned cores = platform::UsableCores();
    const std::string scratch = bench::MakeTempFolder("redirect-build");
    const std::string root = platform::JoinPath(scratch, "Server");
    const std::string folder = platform::JoinPath(scratch, "Redirect");
    const std::string loop = platform::JoinPath(scratch, "Loop");
    const std::string logs = platform::JoinPath(scratch, "Logs");
    for (const std::string& made : {folder, loop, logs}) platform::CreateFolder(made);
    const redirectbench::BenchServer server = redirectbench::WriteServer(root, kPackages, kSmallest, kLargest, 23);
    const ServerInstall install = redirectbench::ReadInstall(root);
    // The loop's copies, largest first, as the run starts its calls.
    std::vector<redirectbench::CustomPackage> bySize = server.custom;
    std::stable_sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
    std::vector<std::string> copies;
    for (const redirectbench::CustomPackage& c : bySize) {
        copies.push_back(platform::JoinPath(loop, c.fileName));
        if (!platform::CopyFile(c.path, copies.back())) return 2;
    }
    std::vector<std::string> results;
    for (const std::string& copy : copies) results.push_back(copy + ".uz");
    std::printf("redirect build, %d packages (%.1f MiB, from %llu KiB to %llu MiB), the stand-in as the tool, "
                "%u jobs on %u cores\n",
                kPackages, static_cast<double>(server.customBytes) / kMiB,
                static_cast<unsigned long long>(kSmallest >> 10), static_cast<unsigned long long>(kLargest >> 20),
                cores, cores);

    const auto total = static_cast<int64_t>(server.customBytes);
    bool ok = true;
    const auto builtWhole = [&](const Build& b) {
        return b.result.added == kPackages && b.result.NotDone() == 0 && b.result.upToDate == 0;
    };
    const auto upToDate = [&](const Build& b) {
        return b.result.upToDate == kPackages && b.result.added + b.result.updated + b.result.NotDone() == 0;
    };
    // Once each first, so that every timed round finds the tool and the files in memory.
    ok = builtWhole(RunBuild(install, folder, cores, false)) && upToDate(RunBuild(install, folder, cores, true)) &&
         CompressLoop(copies, cores, logs) == total && redirectbench::DecodeAll(results, cores) == total;

    bench::Paired build;   // the build against the loop
    bench::Paired update;  // the update run against the decode of every result
    std::vector<double> planned, ran, comparedUpdate, ranUpdate, bareLoop;
    bench::TakeRounds(kLeastRounds, kMostRounds, kLimit, {&build}, [&](int round) {
        if (!ok) return;
        Build built, updated;
        double loopMs = -1, decodeMs = -1;
        for (int k = 0; k < 2; ++k) {
            if ((k + round) % 2 == 0) {
                redirectbench::EmptyFolder(folder);
                built = RunBuild(install, folder, cores, false);
                updated = RunBuild(install, folder, cores, true);
                ok = ok && builtWhole(built) && upToDate(updated);
            } else {
                for (const std::string& result : results) platform::DeleteFile(result);
                redirectbench::EmptyFolder(logs);
                int64_t compressed = 0, decoded = 0;
                loopMs = bench::TimeMs([&] { compressed = CompressLoop(copies, cores, logs); });
                decodeMs = bench::TimeMs([&] { decoded = redirectbench::DecodeAll(results, cores); });
                ok = ok && compressed == total && decoded == total;
            }
        }
        if (round < kReferenceRounds) {
            for (const std::string& result : results) platform::DeleteFile(result);
            int64_t compressed = 0;
            bareLoop.push_back(bench::TimeMs([&] { compressed = CompressLoop(copies, cores, {}); }));
            ok = ok && compressed == total;
        }
        if (!ok) return;
        build.Add(built.Total(), loopMs);
        update.Add(updated.Total(), decodeMs);
        planned.push_back(built.planned);
        ran.push_back(built.ran);
        comparedUpdate.push_back(updated.planned);
        ranUpdate.push_back(updated.ran);
    });
    platform::RemoveTree(scratch);
    if (!ok) {
        std::printf("FAIL: a round's build, update or loop went wrong\n");
        return 1;
    }

    std::printf("  build (plan, comparison, RunRedirect): median %.1f ms (plan and comparison %.1f, RunRedirect %.1f); "
                "the loop of the same calls, %u at once, each result decoded: median %.1f ms\n",
                bench::Median(build.a), bench::Median(planned), bench::Median(ran), cores, bench::Median(build.b));
    const bool met = build.MedianRatio() <= kLimit;
    std::printf("  build / loop, round by round: median %s over %zu rounds  (target at most %.2f)  %s\n",
                bench::RatioText(build).c_str(), build.Rounds(), kLimit, met ? "ok" : "MISSED");
    std::printf("  for reference, the loop of bare calls (no ABSLOG=, so the stand-in writes no log): median %.1f ms over "
                "%zu rounds; the build's median against it %.3f\n",
                bench::Median(bareLoop), bareLoop.size(), bench::Median(build.a) / bench::Median(bareLoop));
    std::printf("  update run with nothing changed (no tool started): median %.1f ms (plan and comparison %.1f, "
                "RunRedirect %.1f); the codec decoding every result on %u threads: median %.1f ms; update / decode, "
                "round by round: median %s  (shown, not judged)\n",
                bench::Median(update.a), bench::Median(comparedUpdate), bench::Median(ranUpdate), cores,
                bench::Median(update.b), bench::RatioText(update).c_str());
    return met ? 0 : 1;
}
