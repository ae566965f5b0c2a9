// The compress run: one guarded tool call per listed package, its result judged and sorted.
// SPDX-License-Identifier: MIT
#include "compress/compress_run.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>

#include "compress/background_moves.h"
#include "compress/file_scheduler.h"
#include "compress/output_folders.h"
#include "compress/result_archive.h"
#include "compress/run_progress.h"
#include "compress/run_recovery.h"
#include "console/job_console.h"
#include "platform/cores.h"
#include "platform/fs.h"
#include "shell/path_checks.h"
#include "platform/file_safety.h"
#include "tool/game_install.h"
#include "tool/result_proof.h"
#include "tool/tool_step.h"

namespace {

// The archive's lines after the loop; results leave the working folder only
// when the archive was written.
void ReportArchive(IConsole& console, const std::string& workingFolder, ResultArchive& archive,
                   bool written, const std::vector<std::string>& results, bool resultsLeft) {
    if (written) {
        PrintStatusBlock(console, res::Block::ZipCreated, {archive.Path()});
        for (const std::string& result : results) DeleteReporting(console, result);
        return;
    }
    std::vector<res::Block> rows{res::Block::ZipNotCreated};
    if (!results.empty() || resultsLeft) rows.push_back(res::Block::ResultsKeptIn);
    PrintStatusBlock(console, rows, {archive.Path(), archive.Error(), workingFolder});
}

}  // namespace

SourceRule SourceRuleOf(const CompressRunOptions& options) {
    if (options.keepSources) return SourceRule::KeepAsAsked;
    // The game's own folders: the tool's install, or the one the folder lies in.
    for (const std::optional<GameInstall>& install :
         {InstallOfTool(options.uccPath), InstallAround(options.workingFolder)})
        if (install && install->LoadsPackagesFrom(options.workingFolder)) return SourceRule::KeepForGame;
    return SourceRule::Move;
}

void PrepareCompressFolders(IConsole& console, const CompressRunOptions& options) {
    // What a run here that was cut off left behind comes first.
    RunJournal journal(options.workingFolder);
    RecoverAndBeginJournal(console, journal, options.workingFolder, RecoveryKind::Compress);
    const SourceRule rule = SourceRuleOf(options);
    if (rule != SourceRule::Move)
        PrintStatusBlock(console, res::Block::SourcesStay,
                         {options.workingFolder, rule == SourceRule::KeepForGame
                                                     ? "the game loads its packages from this folder"
                                                     : "Keep Sources is on"});
    // Backup is made only for sources that will be moved into it.
    PrepareOutputFolders(console, options.workingFolder, kCompressFolderName,
                         options.deleteSourceFiles || rule != SourceRule::Move);
}

void MoveToCompressFailed(IConsole& console, const std::string& workingFolder, const std::string& name,
                          bool deleteResult) {
    MoveToFailed(console, workingFolder, kCompressFolderName, name);
    const std::string result = platform::JoinPath(workingFolder, name + ".uz");
    if (deleteResult && PathExists(result)) DeleteReporting(console, result);
}

namespace {

// What a run's files share while their work after the tool call is done
// beside the run. Only that work touches it until the run has completed it.
struct RunState {
    const CompressRunOptions& options;
    std::string compressFolder;
    std::string backupFolder{};
    std::optional<ResultArchive> archive{};
    // Results added to the archive; they leave the working folder only once the
    // archive is complete on disk.
    std::vector<std::string> archived{};
    bool resultsLeft = false;  // results that stay in the working folder
    bool diskFull = false;     // the run stops after the file that found it
    RunProgress progress;
    SourceRule sourceRule = SourceRule::Move;
    RunJournal* journal = nullptr;
    // The archive is read for update checks beside the calls while results are added to it.
    std::mutex archiveMutex{};
    // Notes in the journal the result a tool call is about to write beside its source.
    void NoteResult(const std::string& source, const std::string& result) const {
        if (journal)
            journal->Note({JournalEntry::Kind::Result, {result, source, StampText(platform::StampFile(result))}});
    }
    bool KeepsSources() const { return sourceRule != SourceRule::Move; }
};

// One file after its tool call: the result is proven by our own decoding
// before anything of the source moves.
struct FileStep {
    std::string index;
    std::string name;
    std::string source;
    std::string result;
    ToolStepOutcome step;
    platform::FileStamp sourceBefore;  // the source as the tool call began
};

void StopForFullDisk(IConsole& out, RunState& state, const std::string& folder) {
    if (state.diskFull) return;
    state.diskFull = true;
    PrintStatusBlock(out, res::Block::DiskFull, {folder});
}

// Whether the package's result, in Compress or in the archive, already decodes
// to exactly the package, so an update run has nothing to do for it.
bool IsUpToDate(RunState& state, const std::string& name, const std::string& source) {
    if (!state.archive) return ProveCompressed(platform::JoinPath(state.compressFolder, name + ".uz"), source, name).Proven();
    std::vector<uint8_t> entry;
    {
        const std::lock_guard<std::mutex> lock(state.archiveMutex);
        if (!state.archive->ReadEntry(name + ".uz", entry)) return false;
    }
    return ProveCompressedBytes(entry, name + ".uz", source, name).Proven();
}

// proof: the result's proof when it was made already (beside the tool call).
void FinishFile(IConsole& out, RunState& state, const FileStep& file, const ProofResult* proof = nullptr) {
    const CompressRunOptions& options = state.options;
    const ToolStepOutcome& step = file.step;
    // A failed file's source goes into Failed, unless sources stay or it must
    // stay where it is; a result of this call that proves nothing goes.
    const auto fail = [&](const std::string& reason, bool removeResult, bool sourceStays = false) {
        ++state.progress.failed;
        PrintStatusBlock(out, {res::Block::CompressionFailed, res::Block::Reason},
                         {file.index, file.name, reason});
        // Whether the disk filled is seen before a broken result frees its room.
        if (OutOfRoom(options.workingFolder, platform::FileSize(file.source)))
            StopForFullDisk(out, state, options.workingFolder);
        if (sourceStays || state.KeepsSources()) {
            if (removeResult) DeleteReporting(out, file.result);
        } else {
            MoveToCompressFailed(out, options.workingFolder, file.name, removeResult);
        }
    };

    // Ended by the watchdog or never started: whatever is at the result's
    // path is no result of a call that finished.
    if (step.reason == ToolReason::TimedOut || step.reason == ToolReason::NotStarted) {
        fail(ToolReasonText(step), step.ResultWritten());
        return;
    }
    // An old result proves nothing.
    if (!step.ResultWritten()) {
        fail(ToolReasonText(step), false);
        return;
    }
    const ProofResult proven = proof ? *proof : ProveCompressed(file.result, file.source, file.name);
    if (!proven.Proven()) {
        // Edited while the tool read it: the package is newer than any result, and stays.
        if (proven.verdict == ProofVerdict::SourceChanged || platform::StampFile(file.source) != file.sourceBefore) {
            fail(file.name + " changed while it was being compressed, so its .uz is out of date; the package was "
                             "left where it is",
                 true, true);
            return;
        }
        std::string reason = ProofReason(proven);
        if (!step.Succeeded()) reason = ToolReasonText(step) + "; " + reason;
        fail(reason, true);
        return;
    }
    // The result is all that will be left of the package, so it and its
    // folder's entry go to the disk before the source goes.
    const bool deletes = options.deleteSourceFiles && !state.KeepsSources();
    const bool flushed = !deletes || platform::SyncFile(file.result);
    // The result stands for the package as the proof read it: an edit since
    // makes it stale, and the newer package must stay where it is. The source
    // goes (or is found changed) before its lines are printed.
    SourceStep retired;
    if (state.KeepsSources())
        retired.outcome = StillTheFileProven(file.source, proven.sourceStamp) ? SourceStep::Done : SourceStep::Changed;
    else if (flushed)
        retired = RetireSource(file.source, deletes ? std::string() : state.backupFolder, proven.sourceStamp);
    if (retired.outcome == SourceStep::Changed) {
        fail(file.name + " changed after it was compressed, so its .uz is out of date; the package was left where "
                         "it is",
             true, true);
        return;
    }

    PrintStatusBlock(out, res::Block::CompressSuccessful, {file.index, file.name});
    // A proven result counts whatever the tool said of itself.
    if (!step.Succeeded())
        PrintStatusBlock(out, res::Block::Warning,
                         {ToolReasonText(step) + ", but " + file.name + ".uz decodes whole to " + file.name});
    if (proven.UzLargerThanPackage())
        PrintStatusBlock(out, res::Block::Warning,
                         {file.name + ".uz is larger than " + file.name + "; some game clients mishandle such files"});

    bool placed = true;
    if (state.KeepsSources()) {
        // The source stays where it is.
    } else if (!flushed) {
        PrintFileError(out, "RESULT NOT FLUSHED TO DISK, SOURCE KEPT", file.source);
        placed = false;
    } else {
        PrintSourceStep(out, file.source, deletes, retired);
        placed = retired.outcome == SourceStep::Done;
        if (!placed && !deletes && OutOfRoom(state.backupFolder, platform::FileSize(file.source)))
            StopForFullDisk(out, state, state.backupFolder);
    }

    if (state.archive) {
        const std::lock_guard<std::mutex> lock(state.archiveMutex);
        ResultArchive& archive = *state.archive;
        if (archive.IsOpen() && archive.Add(file.name + ".uz", file.result)) {
            state.archived.push_back(file.result);
        } else {
            state.resultsLeft = true;
            placed = false;
            if (archive.IsOpen())
                PrintFileError(out, "NOT ADDED TO ZIP FOLDER", file.result + " (" + archive.Error() + ")");
        }
    } else if (!MoveIntoFolder(out, file.result, state.compressFolder, MoveRule::ReplaceResult)) {
        placed = false;
        if (OutOfRoom(state.compressFolder, platform::FileSize(file.result)))
            StopForFullDisk(out, state, state.compressFolder);
    }
    ++(placed ? state.progress.succeeded : state.progress.notPlaced);
}

}  // namespace

// What a file needs before its tool may run. Checked in list order by the run.
struct Before {
    enum Kind { Run, Gone, Refused, UpToDate } kind = Run;
    std::string reason;  // of Refused
};

Before CheckBeforeTool(RunState& state, const std::string& name, const std::string& source,
                       const std::string& result) {
    // A listed file that has gone, or turned into a folder or a broken link,
    // since the list was made is left exactly as it is: the tool has nothing
    // to read, and a move would carry off whatever the user put there.
    if (platform::FileSize(source) < 0) return {Before::Gone, {}};
    // A name our own decompress would refuse to restore is no name to
    // compress under: the .uz stores it.
    if (const char* problem = StoredNameProblem(name))
        return {Before::Refused, name + " cannot be stored in a .uz and restored under its own name (" + problem +
                                     "); the tool was not run"};
    if (const std::string problem = ToolNameProblem(name); !problem.empty())
        return {Before::Refused, name + ": " + problem + "; the tool was not run"};
    // The tool would write through a link, or into whatever else stands there.
    if (!platform::IsPlainFileOrAbsent(result))
        return {Before::Refused, name + ".uz is a link or not a regular file; the tool was not run"};
    if (state.options.updateOnly && IsUpToDate(state, name, source)) return {Before::UpToDate, {}};
    return {};
}

// The lines of a file that is done with before its tool runs.
void PrintBefore(IConsole& console, RunState& state, const Before& before, const std::string& index,
                 const std::string& name) {
    if (before.kind == Before::UpToDate) {
        ++state.progress.skipped;
        PrintStatusBlock(console, res::Block::UpToDate, {index, name});
        return;
    }
    ++state.progress.failed;
    const std::string reason =
        before.kind == Before::Gone ? name + " is no longer a file; it was left as it is" : before.reason;
    PrintStatusBlock(console, {res::Block::CompressionFailed, res::Block::Reason}, {index, name, reason});
    if (before.kind == Before::Refused && !state.KeepsSources())
        MoveToCompressFailed(console, state.options.workingFolder, name, false);
}

ToolStepRequest CompressRequest(const CompressRunOptions& options, const std::string& source,
                                const std::string& name, TimeoutWatchdog* watchdog) {
    ToolStepRequest request;
    request.verb = "compress";
    request.watchdog = options.timerDisabled ? nullptr : watchdog;
    request.limitMs = TimeoutMilliseconds(options.timeoutSeconds);
    request.target = source;
    request.result = source + ".uz";
    request.resultWords = "new " + name + ".uz";
    return request;
}

// Files one after the other: one file's proof and moves are made while the
// tool starts on the next, and what they print comes before that tool's
// first output, where it belongs.
bool CompressInTurn(IConsole& console, RunState& state, const UccTool& tool, const std::vector<std::string>& names) {
    TimeoutWatchdog watchdog(g_uccKilled);
    BackgroundMoves after(console);
    const ToolHooks hooks{[&after] { after.Begin(); }, [&after] { after.Finish(); }};
    bool stopped = false;
    for (size_t i = 0; i < names.size() && !state.diskFull; state.progress.FileDone(i), ++i, state.progress.Show(console)) {
        // While the person is asked whether to stop, the next call waits for the answer.
        while (console.HoldsNewCalls() && !console.StopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (console.StopRequested()) {
            stopped = true;
            break;
        }
        const std::string& name = names[i];
        const std::string source = platform::JoinPath(state.options.workingFolder, name);
        const Before before = CheckBeforeTool(state, name, source, source + ".uz");
        if (before.kind != Before::Run) {
            after.Complete();
            PrintBefore(console, state, before, std::to_string(i), name);
            continue;
        }
        ToolStepRequest request = CompressRequest(state.options, source, name, &watchdog);
        request.hooks = &hooks;
        state.NoteResult(source, request.result);
        const platform::FileStamp sourceBefore = platform::StampFile(source);
        FileStep file{std::to_string(i), name, source, request.result, RunToolStep(tool, request, console), sourceBefore};
        after.Complete();
        if (state.diskFull || file.step.reason == ToolReason::Stopped) {
            // The disk filled, or the person stopped the run, while this file's
            // tool ran: the file stays as it was before the run.
            if (file.step.ResultWritten()) platform::DeleteFile(file.result);
            stopped = !state.diskFull;
            break;
        }
        after.AddWork([&state, file = std::move(file)](IConsole& out) { FinishFile(out, state, file); });
    }
    after.Complete();
    return stopped;
}

// Several files at once: up to jobs tool calls, the largest file first, each
// call's slot free for the next file as soon as the call ends; its proof runs
// beside the calls, and this thread shows each file's tool output, block and
// moves in list order once the files before it are done. A stop ends every
// running call.
bool CompressInParallel(IConsole& console, RunState& state, const UccTool& tool,
                        const std::vector<std::string>& names) {
    struct Pending {
        Before before;
        FileStep file;
        ProofResult proof;
        bool proved = false;
        std::unique_ptr<JobConsole> output;
    };
    const CompressRunOptions& options = state.options;
    std::vector<Pending> files(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string source = platform::JoinPath(options.workingFolder, names[i]);
        files[i].file = FileStep{std::to_string(i), names[i], source, source + ".uz", {}, {}};
        files[i].output = std::make_unique<JobConsole>(console, tool.runFolder ? tool.runFolder->Path() : std::string());
    }
    FileScheduler scheduler(state.progress.Sizes(), {}, options.jobs, platform::UsableCores());
    bool stopped = false;
    FileScheduler::Work work;
    work.call = [&](size_t i) {
        Pending& p = files[i];
        p.before = CheckBeforeTool(state, p.file.name, p.file.source, p.file.result);
        if (p.before.kind != Before::Run) return false;
        state.NoteResult(p.file.source, p.file.result);
        p.file.sourceBefore = platform::StampFile(p.file.source);
        std::atomic<bool> timedOut{false};
        TimeoutWatchdog watchdog(timedOut);
        const ToolStepRequest request = CompressRequest(options, p.file.source, p.file.name, &watchdog);
        p.file.step = RunToolStep(tool, request, *p.output);
        return p.file.step.ResultToProve();
    };
    work.prove = [&](size_t i) {
        Pending& p = files[i];
        p.proof = ProveCompressed(p.file.result, p.file.source, p.file.name);
        p.proved = true;
    };
    // Its output comes now, and the rest of it as the call goes on.
    work.reachesFront = [&](size_t i) {
        if (!stopped && !state.diskFull) files[i].output->GoLive();
    };
    work.turn = [&](size_t i, bool started) {
        Pending& p = files[i];
        FileStep& file = p.file;
        stopped = stopped || (console.StopRequested() && !state.diskFull);
        if (!started || stopped || state.diskFull || file.step.reason == ToolReason::Stopped) {
            // Stopped, or the disk filled, before this file was done: it stays
            // as it was before the run.
            if (started && p.before.kind == Before::Run && file.step.ResultWritten()) platform::DeleteFile(file.result);
            stopped = stopped || (started && file.step.reason == ToolReason::Stopped && !state.diskFull);
            p.output.reset();
            return;
        }
        if (p.before.kind != Before::Run)
            PrintBefore(console, state, p.before, file.index, file.name);
        else
            FinishFile(console, state, file, p.proved ? &p.proof : nullptr);
        p.output.reset();
        state.progress.FileDone(i);
        state.progress.Show(console);
        if (state.diskFull) scheduler.Halt();
    };
    scheduler.Run(work, [&] { return console.StopRequested(); }, [&] { return console.HoldsNewCalls(); });
    return stopped;
}

CompressRunResult RunCompress(IConsole& console, const CompressRunOptions& options,
                              const std::vector<std::string>& names) {
    const std::string& workingFolder = options.workingFolder;
    RunState state{.options = options,
                   .compressFolder = platform::JoinPath(workingFolder, kCompressFolderName),
                   .progress = RunProgress(names.size())};
    state.backupFolder = platform::JoinPath(state.compressFolder, "Backup");
    {
        std::vector<int64_t> sizes;
        for (const std::string& name : names) sizes.push_back(platform::FileSize(platform::JoinPath(workingFolder, name)));
        state.progress.SetSizes(std::move(sizes));
    }
    state.sourceRule = SourceRuleOf(options);
    RunJournal journal(workingFolder);
    journal.Continue();
    state.journal = &journal;
    if (options.zipFiles) {
        state.archive.emplace(platform::JoinPath(state.compressFolder, kArchiveName));
        state.archive->Open();
    }
    WarnNamesDifferingInCaseOnly(console, names);

    // The tool and its folder of the run's own go before the journal that
    // names that folder does.
    std::optional<UccTool> tool(PrepareUccTool(options.uccPath, NoteRunFolder(journal)));
    const bool stopped = options.jobs > 1 ? CompressInParallel(console, state, *tool, names)
                                          : CompressInTurn(console, state, *tool, names);
    tool.reset();

    if (state.archive) {
        const bool written = state.archive->IsOpen() && state.archive->Close();
        ReportArchive(console, workingFolder, *state.archive, written, state.archived, state.resultsLeft);
        // Their results stayed in the working folder.
        if (!written) {
            const int left = static_cast<int>(state.archived.size());
            state.progress.succeeded -= left;
            state.progress.notPlaced += left;
        }
    }
    state.progress.PrintSummary(console, stopped);
    journal.End();
    CompressRunResult outcome;
    outcome.succeeded = state.progress.succeeded;
    outcome.failed = state.progress.failed;
    outcome.skipped = state.progress.skipped;
    outcome.notDone = state.progress.NotDone();
    outcome.stopped = stopped;
    outcome.timerSwitchUsed = true;
    return outcome;
}
