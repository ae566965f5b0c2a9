// Times the check of a redirect of 500 .uz files against its server's install
// and judges it against the codec alone decoding every one of those files.
// SPDX-License-Identifier: MIT
//
// The check decodes each .uz once, on all cores, and beside that reads the
// install (the plan: every needed package's tables) and compares each decoded
// package with the install's bytes. The least any check must do is the decode,
// so that is the baseline: each .uz read whole and decoded by the codec, one
// file to a thread on one thread a core, the largest first. The two take turns
// round by round, and the median of the rounds' ratios is judged. For where
// the time goes, the first rounds also time the check without the install and
// the plan alone.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/redirect/bench_server.h"
#include "bench/support/bench_support.h"
#include "platform/cores.h"
#include "platform/fs.h"
#include "platform/scratch.h"
#include "redirect/redirect_check.h"
#include "redirect/redirect_plan.h"

namespace {

constexpr int kPackages = 500;
constexpr uint64_t kSmallest = 4 << 10, kLargest = 4 << 20;
constexpr double kLimit = 1.5;
constexpr int kLeastRounds = 11, kMostRounds = 41;
constexpr int kReferenceRounds = 7;  // of the check without the install and of the plan
constexpr double kMiB = 1024.0 * 1024.0;

}  // namespace

int main() {
    const unsigned cores = platform::UsableCores();
    const std::string scratch = bench::MakeTempFolder("redirect-check");
    const std::string root = platform::JoinPath(scratch, "Server");
    const std::string folder = platform::JoinPath(scratch, "Redirect");
    platform::CreateFolder(folder);
    const redirectbench::BenchServer server = redirectbench::WriteServer(root, kPackages, kSmallest, kLargest, 11);
    const std::vector<std::string> uzFiles = redirectbench::EncodeInto(server, folder);
    int64_t uzBytes = 0;
    for (const std::string& path : uzFiles) uzBytes += platform::FileSize(path);
    const ServerInstall install = redirectbench::ReadInstall(root);
    std::printf("redirect check, %d .uz files (%.1f MiB of packages from %llu KiB to %llu MiB, %.1f MiB of .uz) "
                "against the server's install, %u cores\n",
                kPackages, static_cast<double>(server.customBytes) / kMiB,
                static_cast<unsigned long long>(kSmallest >> 10), static_cast<unsigned long long>(kLargest >> 20),
                static_cast<double>(uzBytes) / kMiB, cores);

    // Once each first, so that every timed round finds the files in memory,
    // and the check's verdict on a sound redirect is that all is well.
    const CheckReport first = CheckRedirect(folder, &install, cores);
    bool ok = true;
    if (!first.Ok() || first.uzFiles != static_cast<size_t>(kPackages) || first.needed != first.uzFiles ||
        !first.findings.empty()) {
        std::printf("FAIL: the check of a sound redirect says: %s\n", CheckSummary(first).c_str());
        for (const CheckFinding& finding : first.findings) std::printf("  %s\n", finding.Line().c_str());
        ok = false;
    }
    if (redirectbench::DecodeAll(uzFiles, cores) != static_cast<int64_t>(server.customBytes)) {
        std::printf("FAIL: the codec did not decode every .uz to its package\n");
        ok = false;
    }

    bench::Paired pair;  // the check against the decode
    bench::Paired bare, plan;  // the check without the install, and the plan alone, against the same decode
    bench::TakeRounds(kLeastRounds, kMostRounds, kLimit, {&pair}, [&](int round) {
        if (!ok) return;
        double check = -1, decode = -1;
        for (int k = 0; k < 2; ++k) {
            if ((k + round) % 2 == 0) {
                CheckReport report;
                check = bench::TimeMs([&] { report = CheckRedirect(folder, &install, cores); });
                ok = ok && report.Ok() && report.uzFiles == uzFiles.size();
            } else {
                int64_t decoded = 0;
                decode = bench::TimeMs([&] { decoded = redirectbench::DecodeAll(uzFiles, cores); });
                ok = ok && decoded == static_cast<int64_t>(server.customBytes);
            }
        }
        if (!ok) return;
        pair.Add(check, decode);
        if (round < kReferenceRounds) {
            bare.Add(bench::TimeMs([&] { CheckRedirect(folder, nullptr, cores); }), decode);
            plan.Add(bench::TimeMs([&] { PlanRedirect(install, {}); }), decode);
        }
    });
    if (!ok) {
        std::printf("FAIL: a round's check or decode went wrong\n");
        platform::RemoveTree(scratch);
        return 1;
    }

    const double check = bench::Median(pair.a), decode = bench::Median(pair.b);
    std::printf("  CheckRedirect(folder, &install, %u threads): median %.1f ms; the codec decoding every .uz on %u "
                "threads: median %.1f ms (%.0f MiB/s of packages)\n",
                cores, check, cores, decode, static_cast<double>(server.customBytes) / kMiB / (decode / 1000));
    std::printf("  check / decode, round by round: median %s over %zu rounds  (target at most %.2f)",
                bench::RatioText(pair).c_str(), pair.Rounds(), kLimit);
    const bool met = pair.MedianRatio() <= kLimit;
    std::printf("  %s\n", met ? "ok" : "MISSED");
    // What the install adds to the check, in the decode's own measure: the
    // plan, which the check makes first on one thread, and comparing each
    // decoded package with the install's bytes beside the decodes.
    const double compare = pair.MedianRatio() - bare.MedianRatio() - plan.MedianRatio();
    std::printf("  where the time goes, in times the decode of the same round (medians of %zu rounds): the check "
                "without the install %.3f (%.1f ms); PlanRedirect alone, which the check makes first, %.3f (%.1f ms); "
                "the rest, comparing each package with the install's bytes, %.3f\n",
                bare.Rounds(), bare.MedianRatio(), bench::Median(bare.a), plan.MedianRatio(), bench::Median(plan.a),
                compare);
    platform::RemoveTree(scratch);
    return met ? 0 : 1;
}
