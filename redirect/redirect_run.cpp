// Building a redirect from its plan: copies staged in the redirect folder, the game's tool on them, our proof against the install's bytes, results put in place.
// SPDX-License-Identifier: MIT
#include "redirect/redirect_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "compress/file_scheduler.h"
#include "compress/output_folders.h"
#include "compress/run_progress.h"
#include "compress/run_recovery.h"
#include "console/job_console.h"
#include "platform/cores.h"
#include "platform/fs.h"
#include "platform/scratch.h"
#include "redirect/plan_text.h"
#include "tool/package_file.h"
#include "tool/result_proof.h"
#include "tool/run_journal.h"
#include "tool/tool_step.h"

namespace {

// "2.1 MB", "730 KB", "512 bytes".
std::string Size(int64_t bytes) {
    char text[32];
    if (bytes >= 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    else if (bytes >= 1024)
        std::snprintf(text, sizeof text, "%lld KB", static_cast<long long>((bytes + 512) / 1024));
    else
        std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(std::max<int64_t>(bytes, 0)));
    return text;
}

// One planned package in hand.
struct Item {
    const PlannedPackage* package = nullptr;
    bool skip = false;        // Update Only, and its .uz is proven already
    std::string stage;        // the folder of its copy, in the staging folder
    std::string copy;         // the copy the tool compresses
    std::string result;       // where the tool writes the .uz
    std::string error;        // why it failed before or without a call
    ToolStepOutcome step;
    ProofResult proof;
    bool proved = false;
    std::string soundness;    // why the install's package is no sound package, after the proof
    std::unique_ptr<JobConsole> output;
};

std::string Counts(const RedirectRunResult& r, std::chrono::steady_clock::time_point start) {
    std::string text = std::to_string(r.added) + " new (" + Size(r.addedBytes) + "), " + std::to_string(r.updated) +
                       " updated (" + Size(r.updatedBytes) + "), " + std::to_string(r.upToDate) + " up to date (" +
                       Size(r.upToDateBytes) + "), " + std::to_string(r.failed) + " failed, " +
                       std::to_string(r.missing) + " missing, " + std::to_string(r.stale) + " stale (" +
                       Size(r.staleBytes) + "), in " +
                       ClockText(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start));
    return text;
}

}  // namespace

RedirectRunResult RunRedirect(IConsole& console, const RedirectPlan& plan,
                              const RedirectRunOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    RedirectRunResult result;
    const std::string& folder = options.redirectFolder;
    const std::string staging = platform::JoinPath(folder, kStagingFolderName);
    // What a run here that was cut off left behind goes first: its staged
    // copies and its folder of the run's own.
    RunJournal journal(folder);
    RecoverAndBeginJournal(console, journal, folder, RecoveryKind::Redirect);

    // What the redirect needs and the install lacks comes first: the rest is built all the same.
    for (const MissingPackage& missing : plan.missing) {
        PrintStatusBlock(console, res::Block::Missing, {MissingLine(missing)});
        ++result.missing;
    }
    for (const UnreadablePackage& bad : plan.unreadable) {
        PrintStatusBlock(console, res::Block::Missing,
                         {bad.fileName + " cannot be read (" + bad.error + ")" +
                          (bad.neededBy.empty() ? std::string() : "; needed by " + bad.neededBy.front())});
        ++result.missing;
    }
    for (const PlanWarning& warning : plan.warnings) PrintStatusBlock(console, res::Block::Warning, {warning.text});

    std::optional<UccTool> tool(PrepareUccTool(options.uccPath, NoteRunFolder(journal)));
    const bool stageMade = platform::IsFolder(staging) || platform::CreateFolder(staging);

    std::vector<Item> items(plan.packages.size());
    std::vector<int64_t> sizes(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        Item& item = items[i];
        item.package = &plan.packages[i];
        item.skip = options.update && item.package->state == UzState::UpToDate;
        item.output = std::make_unique<JobConsole>(console, tool->runFolder ? tool->runFolder->Path() : std::string());
        sizes[i] = item.package->size;
    }
    RunProgress progress(items.size());
    progress.SetSizes(sizes);
    bool stopped = false;
    FileScheduler scheduler(std::move(sizes), {}, options.jobs, platform::UsableCores());
    FileScheduler::Work work;
    work.call = [&](size_t i) {
        Item& item = items[i];
        if (item.skip) return false;
        const PlannedPackage& p = *item.package;
        // The game's tool writes its .uz beside what it compresses: beside a
        // copy of the run's own, never beside the install's files.
        item.stage = platform::JoinPath(staging, std::to_string(i));
        item.copy = platform::JoinPath(item.stage, p.fileName);
        item.result = item.copy + ".uz";
        // The copy is scratch: the proof holds the .uz against the install's
        // own file, and a cut-off run's staging goes whole with the next run.
        if (!stageMade || !platform::CreateFolder(item.stage) ||
            !platform::CopyFile(p.sourcePath, item.copy, platform::CopyDurability::Scratch)) {
            item.error = "no copy of " + p.fileName + " could be made in " + staging + "; the tool was not run";
            return false;
        }
        std::atomic<bool> timedOut{false};
        TimeoutWatchdog watchdog(timedOut);
        ToolStepRequest request;
        request.verb = "compress";
        request.watchdog = &watchdog;
        request.LimitToSeconds(options.toolTimeLimitSeconds);
        request.target = item.copy;
        request.result = item.result;
        request.resultWords = "new " + p.fileName + ".uz";
        item.step = RunToolStep(*tool, request, *item.output);
        return item.step.ResultToProve();
    };
    work.prove = [&](size_t i) {
        Item& item = items[i];
        const PlannedPackage& p = *item.package;
        // The copy has served; it goes here, beside the calls, not in the turns.
        platform::DeleteFile(item.copy);
        // Held against the install's own bytes, not the copy's: the .uz must
        // give a client the very package the server loads, its GUID too.
        item.proof = ProveCompressed(item.result, p.sourcePath, p.fileName);
        item.proved = true;
        if (item.proof.Proven())
            if (const package::ReadResult read = ReadPackageFile(p.sourcePath); !read.ok) item.soundness = read.error;
    };
    work.reachesFront = [&](size_t i) {
        if (!stopped) items[i].output->GoLive();
    };
    work.turn = [&](size_t i, bool started) {
        Item& item = items[i];
        const PlannedPackage& p = *item.package;
        const std::string index = std::to_string(i);
        const auto cleanUp = [&] {
            item.output.reset();
            if (!item.stage.empty()) platform::RemoveTree(item.stage);
        };
        stopped = stopped || console.StopRequested();
        if (!started || stopped || item.step.reason == ToolReason::Stopped) {
            stopped = true;
            cleanUp();
            return;
        }
        const auto fail = [&](const std::string& reason) {
            ++result.failed;
            PrintStatusBlock(console, {res::Block::CompressionFailed, res::Block::Reason}, {index, p.fileName, reason});
        };
        if (item.skip) {
            ++result.upToDate;
            result.upToDateBytes += std::max<int64_t>(p.size, 0);
            PrintStatusBlock(console, res::Block::UpToDate, {index, p.fileName});
        } else if (!item.error.empty()) {
            fail(item.error);
        } else if (!item.proved) {
            fail(ToolReasonText(item.step));
        } else if (!item.proof.Proven()) {
            std::string reason = ProofReason(item.proof);
            if (!item.step.Succeeded()) reason = ToolReasonText(item.step) + "; " + reason;
            fail(reason);
        } else if (!item.soundness.empty()) {
            fail(p.fileName + " is not a sound package: " + item.soundness);
        } else {
            // Only a proven .uz replaces an older one, in one rename.
            const std::string target = platform::JoinPath(folder, p.uzName.empty() ? p.fileName + ".uz" : p.uzName);
            const bool existed = platform::Exists(target);
            if (!platform::MoveFile(item.result, target)) {
                fail("the proven " + p.fileName + ".uz could not be put in " + folder);
            } else if (existed) {
                ++result.updated;
                result.updatedBytes += std::max<int64_t>(p.size, 0);
                PrintStatusBlock(console, res::Block::RedirectUpdated, {index, platform::BaseName(target), Size(p.size)});
            } else {
                ++result.added;
                result.addedBytes += std::max<int64_t>(p.size, 0);
                PrintStatusBlock(console, res::Block::RedirectAdded, {index, platform::BaseName(target), Size(p.size)});
            }
            if (item.proof.UzLargerThanPackage())
                PrintStatusBlock(console, res::Block::Warning,
                                 {p.fileName + ".uz is larger than " + p.fileName + "; some game clients mishandle such files"});
        }
        cleanUp();
        progress.FileDone(i);
        progress.Show(console);
    };
    scheduler.Run(work, [&] { return console.StopRequested(); }, [&] { return console.HoldsNewCalls(); });

    // The .uz files no package needs any more: moved aside with prune, never deleted.
    if (!stopped) {
        const std::string removed = platform::JoinPath(folder, kRemovedFolder);
        for (const StaleUz& stale : plan.stale) {
            ++result.stale;
            result.staleBytes += std::max<int64_t>(stale.size, 0);
            if (!options.prune) {
                PrintStatusBlock(console, res::Block::NoLongerNeeded, {stale.fileName});
                continue;
            }
            if ((platform::IsFolder(removed) || platform::CreateFolder(removed)) &&
                MoveIntoFolder(console, stale.path, removed))
                PrintStatusBlock(console, res::Block::MovedToRemoved, {stale.fileName});
        }
    }
    if (platform::IsFolder(staging)) platform::RemoveTree(staging);
    result.stopped = stopped;
    const std::string counts = Counts(result, start);
    if (stopped)
        PrintStatusBlock(console, res::Block::RunStopped,
                         {std::to_string(progress.done) + " of " + std::to_string(progress.total) + " done: " + counts +
                          "; the other " + std::to_string(progress.total - progress.done) + " were left as they are"});
    else
        PrintStatusBlock(console, res::Block::RunDone, {counts});
    tool.reset();
    journal.End();
    return result;
}
