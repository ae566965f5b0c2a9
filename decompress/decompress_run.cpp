// The decompress run: one guarded tool call per listed .uz, its package proven
// against our own decoding and collected from the System folder.
// SPDX-License-Identifier: MIT
#include "decompress/decompress_run.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "platform/ascii.h"
#include "compress/output_folders.h"
#include "compress/file_scheduler.h"
#include "compress/run_progress.h"
#include "compress/run_recovery.h"
#include "console/job_console.h"
#include "platform/cores.h"
#include "platform/file_safety.h"
#include "platform/file_stamp.h"
#include "platform/fs.h"
#include "shell/path_checks.h"
#include "tool/package_file.h"
#include "tool/result_proof.h"
#include "tool/tool_step.h"

namespace {

using platform::LowerAscii;

// The names in the System folder, for telling what a tool call added there.
std::set<std::string> SystemNames(const std::string& systemFolder) {
    std::vector<platform::DirEntry> entries;
    platform::ListFolder(systemFolder, entries);
    std::set<std::string> names;
    for (const platform::DirEntry& entry : entries) names.insert(entry.name);
    return names;
}

// The tool writes its log beside itself on every call; that is no stray.
bool IsToolLog(const std::string& name) {
    const std::string lower = LowerAscii(name);
    return lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".log") == 0;
}

// The path of a file of the package's name already in the System folder:
// exactly that name, or, where names match without regard to case, any
// entry that differs only in case. Empty when there is none.
std::string FindInSystem(const std::string& systemFolder, const std::string& package, bool foldsCase) {
    const std::string exact = systemFolder + package;
    if (platform::Exists(exact)) return exact;
    if (!foldsCase) return {};
    std::vector<platform::DirEntry> entries;
    platform::ListFolder(systemFolder, entries);
    const std::string wanted = LowerAscii(package);
    for (const platform::DirEntry& entry : entries)
        if (LowerAscii(entry.name) == wanted) return systemFolder + entry.name;
    return {};
}

}  // namespace

void PrepareDecompressFolders(IConsole& console, const DecompressRunOptions& options) {
    // What a run here that was cut off left behind, in the System folder too, comes first.
    RunJournal journal(options.decompressFolder);
    RecoverAndBeginJournal(console, journal, options.decompressFolder, RecoveryKind::Decompress);
    PrepareOutputFolders(console, options.decompressFolder, kDecompressFolderName, options.deleteBaseFiles);
}

void MoveToDecompressFailed(IConsole& console, const std::string& decompressFolder, const std::string& name) {
    MoveToFailed(console, decompressFolder, kDecompressFolderName, name);
}

namespace {

// What became of one listed .uz by the time its turn comes. The checks, the
// tool call and the proofs are made on a thread of the file's own; what
// changes folders the user sees (removals, moves, the copy taking its place)
// and everything printed happen in list order on the run's thread.
struct RestoreJob {
    enum class Outcome {
        Gone,      // the listed file is no longer there: left as it is
        Refused,   // failed before or without a tool call; the .uz goes to Failed
        Existing,  // the package was in the System folder already, and equal
        Called,    // the tool ran
    };
    size_t row = 0;
    std::string name;     // the .uz
    std::string package;  // its name less ".uz"
    std::string source;
    std::string key;      // the package's name without regard to case
    Outcome outcome = Outcome::Refused;
    std::string reason;  // of a failure
    std::string fullFolder;  // found full when the file failed
    std::string stored;      // the name the .uz stores
    std::string restored;    // where the package was looked for or written
    std::set<std::string> before;  // the System folder's names before the call
    ToolStepOutcome step;
    bool proven = false;   // the package in the System folder equals the .uz
    std::string staged;    // its proven copy beside the result, under a temporary name
    platform::FileStamp sourceStamp;  // the .uz as the proof of the package read it
    platform::FileStamp restoredStamp;  // the package in System as it was before its proof
    platform::FileStamp sourceBefore; // the .uz as its tool call began
    bool sourceChanged = false;       // the .uz changed while the tool read it: it stays where it is
    bool copyFailed = false;
    std::unique_ptr<JobConsole> output;
};

// The package a listed .uz restores: its name less ".uz".
std::string PackageOf(const std::string& uzName) {
    return uzName.size() >= 3 ? uzName.substr(0, uzName.size() - 3) : uzName;
}

// The copy of the package goes beside its place in Decompress under a
// temporary name, so an older result there is replaced only when the file's
// turn comes; the run needs one such name per package at a time.
std::string StagedCopyPath(const std::string& outFolder, const std::string& package) {
    std::string name = platform::TemporaryNameTemplate(package);
    name.replace(name.size() - 6, 6, "staged");
    return platform::JoinPath(outFolder, name);
}

struct RestoreContext {
    const UccTool& tool;
    const DecompressRunOptions& options;
    std::string outFolder;
    bool foldsCase = false;
    RunJournal* journal = nullptr;
};

// Everything of a file that needs no turn, in two parts: its checks and its
// tool call (true when the call left a package to prove, or one was in the
// System folder already), then the proofs of that package and its copy.
// Nothing is removed or moved here.
bool CallForRestore(const RestoreContext& context, RestoreJob& job) {
    const UccTool& tool = context.tool;
    // A listed file that has gone, or turned into a folder or a broken link,
    // since the list was made is left exactly as it is, as the compress run
    // does: nothing is made from it, and nothing moves whatever stands there.
    if (platform::FileSize(job.source) < 0) {
        job.outcome = RestoreJob::Outcome::Gone;
        job.reason = job.name + " is no longer a file; it was left as it is";
        return false;
    }
    // The tool writes under the name the .uz stores, so that name must be
    // this file's own before the tool may run.
    const ProofResult header = ReadStoredName(job.source);
    if (!header.Proven()) {
        job.reason = ProofReason(header) + "; the tool was not run";
        return false;
    }
    const ProofResult named = CheckStoredName(header.storedName, job.name);
    if (!named.Proven()) {
        job.reason = ProofReason(named) + "; the tool was not run";
        return false;
    }
    job.stored = header.storedName;  // the package's name, perhaps in another case
    // The tool writes under the stored name, and cuts a name outside ASCII short.
    if (const std::string problem = ToolNameProblem(job.stored); !problem.empty()) {
        job.reason = job.stored + ": " + problem + "; the tool was not run";
        return false;
    }
    job.restored = tool.systemFolder + job.stored;
    if (!platform::IsPlainFileOrAbsent(job.restored) || !platform::IsPlainFileOrAbsent(tool.systemFolder + job.package)) {
        job.reason = job.stored + " in the System folder is a link or not a regular file; the tool was not run";
        return false;
    }

    // The game's tool writes under the stored name; a tool may also write
    // under the .uz's own name less ".uz" where the two differ in case.
    std::string existing = FindInSystem(tool.systemFolder, job.stored, context.foldsCase);
    if (existing.empty() && job.stored != job.package)
        existing = FindInSystem(tool.systemFolder, job.package, context.foldsCase);
    if (!existing.empty()) {
        // What is there already may be the game's own file of that name:
        // it is used only when it is exactly what the .uz holds, and never touched.
        const platform::FileStamp existingStamp = platform::StampFile(existing);
        ProofResult proof;
        proof.verdict = ProofVerdict::NotRegularFile;
        if (platform::IsPlainFileOrAbsent(existing)) proof = ProveRestored(job.source, existing);
        if (!proof.Proven()) {
            job.reason = "a different file named " + platform::BaseName(existing) +
                         " is in the System folder; it was left as it is";
            return false;
        }
        job.outcome = RestoreJob::Outcome::Existing;
        job.restored = existing;
        job.restoredStamp = existingStamp;
        job.sourceStamp = proof.sourceStamp;
        job.proven = true;
        return true;
    }
    {
        job.outcome = RestoreJob::Outcome::Called;
        job.before = SystemNames(tool.systemFolder);
        const std::string alternative = tool.systemFolder + job.package;
        // The package this call writes into the game's folder is noted before
        // it runs, so that a run cut off now leaves nothing there for good.
        if (context.journal) {
            const std::string copy = platform::JoinPath(context.outFolder, job.package);
            context.journal->Note({JournalEntry::Kind::Restored, {job.restored, job.source, copy}});
            if (alternative != job.restored)
                context.journal->Note({JournalEntry::Kind::Restored, {alternative, job.source, copy}});
        }
        const platform::FileStamp alternativeBefore = platform::StampFile(alternative);
        std::atomic<bool> timedOut{false};
        TimeoutWatchdog watchdog(timedOut);
        ToolStepRequest request;
        request.verb = "decompress";
        request.watchdog = &watchdog;
        request.LimitToSeconds(context.options.toolTimeLimitSeconds);
        request.target = job.source;
        job.sourceBefore = platform::StampFile(job.source);
        request.result = job.restored;
        request.resultWords = job.package + " into " + tool.systemFolder;
        job.step = RunToolStep(tool, request, *job.output);
        if (job.step.reason == ToolReason::Stopped) return false;
        if (!job.step.ResultWritten() && job.stored != job.package &&
            platform::WrittenSince(alternativeBefore, platform::StampFile(alternative))) {
            job.restored = alternative;
            job.step.before = alternativeBefore;
            job.step.after = platform::StampFile(alternative);
            if (job.step.reason == ToolReason::NoResult) job.step.reason = ToolReason::None;
        }
        if (job.step.reason == ToolReason::TimedOut || job.step.reason == ToolReason::NotStarted ||
            !job.step.ResultWritten()) {
            job.reason = ToolReasonText(job.step);
            // A full System folder shows before the broken package frees its
            // room; the tool may have removed it already, and calls beside
            // this one hold room of their own: the package would need at
            // least about its .uz's size.
            if (OutOfRoom(tool.systemFolder, platform::FileSize(job.source))) job.fullFolder = tool.systemFolder;
            return false;
        }
    }
    return true;
}

void ProveRestore(const RestoreContext& context, RestoreJob& job) {
    const UccTool& tool = context.tool;
    if (job.outcome == RestoreJob::Outcome::Called) {
        {
            job.restoredStamp = platform::StampFile(job.restored);
            const ProofResult proof = ProveRestored(job.source, job.restored);
            job.proven = proof.Proven();
            job.sourceStamp = proof.sourceStamp;
            job.sourceChanged = !job.proven && (proof.verdict == ProofVerdict::SourceChanged ||
                                                platform::StampFile(job.source) != job.sourceBefore);
            if (job.sourceChanged)
                job.reason = job.name + " changed while it was being restored, so its package is out of date; the .uz "
                                        "was left where it is";
            else if (!job.proven)
                job.reason = (job.step.Succeeded() ? "" : ToolReasonText(job.step) + "; ") + ProofReason(proof);
        }
        if (!job.proven) {
            // A full System folder shows before the broken package frees its
            // room; the tool may have removed it already, and calls beside
            // this one hold room of their own: the package would need at
            // least about its .uz's size.
            if (OutOfRoom(tool.systemFolder, platform::FileSize(job.source))) job.fullFolder = tool.systemFolder;
            return;
        }
    }
    // The .uz format holds no checksum, so a damaged .uz may decode whole to
    // other bytes: what it restores must at least be a sound package.
    if (const package::ReadResult read = ReadPackageFile(job.restored); !read.ok) {
        job.reason = job.package + ", as the .uz decodes it, is not a sound package: " + read.error;
        if (job.outcome == RestoreJob::Outcome::Existing)
            job.outcome = RestoreJob::Outcome::Refused;  // the file in System is not ours to remove
        else
            job.proven = false;
        return;
    }
    // The restored package may be the only copy there is: it leaves the
    // System folder, and the .uz its folder, only once its copy is proven
    // whole: byte for byte the package proven, which is still as it was
    // then. The copy reaches the disk at its turn, before any .uz is deleted.
    job.staged = StagedCopyPath(context.outFolder, job.package);
    const bool copied = platform::CopyFile(job.restored, job.staged, platform::CopyDurability::Scratch) &&
                        platform::SameContents(job.restored, job.staged) &&
                        StillTheFileProven(job.restored, job.restoredStamp);
    if (!copied) {
        job.copyFailed = true;
        if (OutOfRoom(context.outFolder, platform::FileSize(job.restored))) job.fullFolder = context.outFolder;
        platform::DeleteFile(job.staged);
        job.staged.clear();
    }
}

// A file whose turn never came (the run was stopped, or the disk filled): it
// is left as it was before the run, and so is the System folder, down to a
// temporary file an ended call was still writing its package into.
void LeaveAsBefore(const std::string& systemFolder, RestoreJob& job) {
    if (!job.staged.empty()) platform::DeleteFile(job.staged);
    if (job.outcome != RestoreJob::Outcome::Called) return;
    if (job.step.ResultWritten()) platform::DeleteFile(job.restored);
    for (const std::string& added : SystemNames(systemFolder))
        if (!job.before.count(added) && LowerAscii(platform::TemporaryNameTarget(added)) == job.key)
            platform::DeleteFile(systemFolder + added);
}

}  // namespace

DecompressRunResult RunDecompress(IConsole& console, const DecompressRunOptions& options,
                                  const std::vector<std::string>& names) {
    DecompressRunResult outcome;
    const std::string& folder = options.decompressFolder;
    RunJournal journal(folder);
    journal.Continue();
    // The tool and its folder of the run's own go before the journal that
    // names that folder does.
    std::optional<UccTool> toolOfRun(PrepareUccTool(options.uccPath, NoteRunFolder(journal)));
    const UccTool& tool = *toolOfRun;
    RestoreContext context{tool, options, platform::JoinPath(folder, kDecompressFolderName), false, &journal};
    const std::string backupFolder = platform::JoinPath(context.outFolder, "Backup");
    // Under Wine the tool takes "uwindow.u" for the game's own "UWindow.u".
    context.foldsCase = tool.underWine || platform::FolderFoldsCase(tool.systemFolder);
    WarnNamesDifferingInCaseOnly(console, names);

    // Each listed .uz, its call started as a slot frees (the largest first)
    // and its turn in list order. Two that restore the same package name are
    // never in hand at once: the later one would take what the earlier call
    // wrote into the System folder for a package already there.
    std::vector<RestoreJob> jobs(names.size());
    std::vector<int64_t> sizes(names.size());
    std::vector<std::string> keys(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        RestoreJob& job = jobs[i];
        job.row = i;
        job.name = names[i];
        job.package = PackageOf(job.name);
        job.source = platform::JoinPath(folder, job.name);
        job.key = keys[i] = LowerAscii(job.package);
        job.output = std::make_unique<JobConsole>(console, tool.runFolder ? tool.runFolder->Path() : std::string());
        sizes[i] = platform::FileSize(job.source);
    }
    // The package names of the files in hand, for telling apart what another
    // call is writing into the System folder from what does not belong there.
    std::mutex inHandMutex;
    std::multiset<std::string> keysInHand;
    const auto inHandElsewhere = [&](const std::string& key, const RestoreJob& job) {
        const std::lock_guard<std::mutex> lock(inHandMutex);
        return keysInHand.count(key) > (key == job.key ? 1u : 0u);
    };
    bool diskFull = false;
    bool stopped = false;
    RunProgress progress(names.size());
    progress.SetSizes(sizes);
    FileScheduler scheduler(std::move(sizes), std::move(keys), options.jobs, platform::UsableCores());
    FileScheduler::Work work;
    work.call = [&](size_t i) {
        {
            const std::lock_guard<std::mutex> lock(inHandMutex);
            keysInHand.insert(jobs[i].key);
        }
        return CallForRestore(context, jobs[i]);
    };
    work.prove = [&](size_t i) { ProveRestore(context, jobs[i]); };
    // Its tool's output comes now, and the rest of it as the call goes on.
    work.reachesFront = [&](size_t i) {
        if (!stopped && !diskFull) jobs[i].output->GoLive();
    };
    work.turn = [&](size_t i, bool started) {
        RestoreJob& job = jobs[i];
        const auto release = [&] {
            job.output.reset();
            if (!started) return;
            const std::lock_guard<std::mutex> lock(inHandMutex);
            keysInHand.erase(keysInHand.find(job.key));
        };
        stopped = stopped || (console.StopRequested() && !diskFull);
        if (!started || stopped || diskFull ||
            (job.outcome == RestoreJob::Outcome::Called && job.step.reason == ToolReason::Stopped)) {
            if (started) LeaveAsBefore(tool.systemFolder, job);
            stopped = stopped || (started && job.step.reason == ToolReason::Stopped && !diskFull);
            release();
            return;
        }

        const std::string index = std::to_string(job.row);
        const auto printFailure = [&](const std::string& reason) {
            ++progress.failed;
            PrintStatusBlock(console, res::Block::DecompressionFailed, {index, job.name});
            if (!reason.empty()) PrintStatusBlock(console, res::Block::Reason, {reason});
        };
        // The .uz is kept, in Failed. A full folder (found full while the
        // broken file still took its room) ends the run after this file.
        const auto failAndKeep = [&](const std::string& reason) {
            printFailure(reason);
            if (!job.fullFolder.empty()) {
                diskFull = true;
                PrintStatusBlock(console, res::Block::DiskFull, {job.fullFolder});
            }
            if (!job.sourceChanged) MoveToDecompressFailed(console, folder, job.name);
        };

        const std::string copy = platform::JoinPath(context.outFolder, job.package);
        // The file's turn: its lines, and the changes to the folders.
        [&] {
            if (job.outcome == RestoreJob::Outcome::Gone) {
                printFailure(job.reason);
            } else if (job.outcome == RestoreJob::Outcome::Refused) {
                failAndKeep(job.reason);
            } else if (!job.proven) {
                // What this call wrote under the package's name is not the
                // package; what it wrote under other names does not belong there,
                // unless another file in hand is restoring it (or writing it
                // under a temporary name first).
                if (job.step.ResultWritten()) DeleteReporting(console, job.restored);
                for (const std::string& added : SystemNames(tool.systemFolder))
                    if (!job.before.count(added) && added != job.stored && added != job.package && !IsToolLog(added) &&
                        !inHandElsewhere(LowerAscii(added), job) &&
                        !inHandElsewhere(LowerAscii(platform::TemporaryNameTarget(added)), job)) {
                        job.reason += "; the tool wrote " + added + " into the System folder, which was removed";
                        DeleteReporting(console, tool.systemFolder + added);
                    }
                failAndKeep(job.reason);
            } else {
                const bool existing = job.outcome == RestoreJob::Outcome::Existing;
                // The package stands for the .uz as the proof read it: a .uz
                // changed since is kept where it is, and nothing is counted.
                if (!job.copyFailed && !StillTheFileProven(job.source, job.sourceStamp)) {
                    platform::DeleteFile(job.staged);
                    if (!existing) DeleteReporting(console, job.restored);
                    printFailure(job.name + " changed after it was restored, so its package is out of date; the .uz "
                                            "was left where it is");
                    return;
                }
                if (existing)
                    PrintStatusBlock(console, {res::Block::NoteAlreadyInSystem, res::Block::NoteWillBeCopied},
                                     {job.package, job.package});
                if (job.copyFailed || !platform::MoveFile(job.staged, copy)) {
                    if (!job.staged.empty()) platform::DeleteFile(job.staged);
                    PrintFileError(console, "COPYING FILE", copy);
                    failAndKeep({});
                    return;
                }
                // The package in Decompress may soon be all there is of it:
                // it and its folder's entry go to the disk before the .uz
                // goes, and the .uz goes only while it is the one proven.
                const bool flushed = !options.deleteBaseFiles || platform::SyncFile(copy);
                SourceStep retired;
                if (flushed)
                    retired = RetireSource(job.source, options.deleteBaseFiles ? std::string() : backupFolder,
                                           job.sourceStamp);
                if (retired.outcome == SourceStep::Changed) {
                    DeleteReporting(console, copy);
                    if (!existing) DeleteReporting(console, job.restored);
                    printFailure(job.name + " changed after it was restored, so its package is out of date; the .uz "
                                            "was left where it is");
                    return;
                }
                bool placed = true;
                if (!existing) {
                    PrintStatusBlock(console, res::Block::DecompressSuccessful, {index, job.name});
                    if (!job.step.Succeeded())
                        PrintStatusBlock(console, res::Block::Warning,
                                         {ToolReasonText(job.step) + ", but " + job.stored + " equals what " + job.name +
                                          " holds"});
                    placed = DeleteReporting(console, job.restored);
                }
                if (!flushed) {
                    PrintFileError(console, "RESULT NOT FLUSHED TO DISK, SOURCE KEPT", job.source);
                    placed = false;
                } else {
                    PrintSourceStep(console, job.source, options.deleteBaseFiles, retired);
                    placed = placed && retired.outcome == SourceStep::Done;
                }
                ++(placed ? progress.succeeded : progress.notPlaced);
            }
        }();
        release();
        progress.FileDone(i);
        progress.Show(console);
        if (diskFull) scheduler.Halt();
    };
    scheduler.Run(work, [&] { return console.StopRequested(); }, [&] { return console.HoldsNewCalls(); });
    progress.PrintSummary(console, stopped);
    toolOfRun.reset();
    journal.End();
    outcome.succeeded = progress.succeeded;
    outcome.failed = progress.failed;
    outcome.notDone = progress.NotDone();
    outcome.stopped = stopped;
    return outcome;
}
