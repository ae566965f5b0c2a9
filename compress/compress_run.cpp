// The compress run: one guarded tool call per listed package, its result judged and sorted.
#include "compress/compress_run.h"

#include <algorithm>
#include <optional>

#include "compress/background_moves.h"
#include "compress/output_folders.h"
#include "compress/result_archive.h"
#include "compress/run_progress.h"
#include "platform/fs.h"
#include "shell/path_checks.h"
#include "platform/file_safety.h"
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

void PrepareCompressFolders(IConsole& console, const CompressRunOptions& options) {
    PrepareOutputFolders(console, options.workingFolder, kCompressFolderName, options.deleteSourceFiles);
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
    std::string backupFolder;
    std::optional<ResultArchive> archive;
    // Results added to the archive; they leave the working folder only once the
    // archive is complete on disk.
    std::vector<std::string> archived;
    bool resultsLeft = false;  // results that stay in the working folder
    bool diskFull = false;     // the run stops after the file that found it
    RunProgress progress;
};

// One file after its tool call: the result is proven by our own decoding
// before anything of the source moves.
struct FileStep {
    std::string index;
    std::string name;
    std::string source;
    std::string result;
    ToolStepOutcome step;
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
    return state.archive->ReadEntry(name + ".uz", entry) &&
           ProveCompressedBytes(entry, name + ".uz", source, name).Proven();
}

void FinishFile(IConsole& out, RunState& state, const FileStep& file) {
    const CompressRunOptions& options = state.options;
    const ToolStepOutcome& step = file.step;
    const auto fail = [&](const std::string& reason, bool removeResult) {
        ++state.progress.failed;
        PrintStatusBlock(out, {res::Block::CompressionFailed, res::Block::Reason},
                         {file.index, file.name, reason});
        // Whether the disk filled is seen before a broken result frees its room.
        if (OutOfRoom(options.workingFolder, platform::FileSize(file.source)))
            StopForFullDisk(out, state, options.workingFolder);
        MoveToCompressFailed(out, options.workingFolder, file.name, removeResult);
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
    const ProofResult proof = ProveCompressed(file.result, file.source, file.name);
    if (!proof.Proven()) {
        std::string reason = ProofReason(proof);
        if (!step.Succeeded()) reason = ToolReasonText(step) + "; " + reason;
        fail(reason, true);
        return;
    }

    ++state.progress.succeeded;
    PrintStatusBlock(out, res::Block::CompressSuccessful, {file.index, file.name});
    // A proven result counts whatever the tool said of itself.
    if (!step.Succeeded())
        PrintStatusBlock(out, res::Block::Warning,
                         {ToolReasonText(step) + ", but " + file.name + ".uz decodes whole to " + file.name});
    if (proof.UzLargerThanPackage())
        PrintStatusBlock(out, res::Block::Warning,
                         {file.name + ".uz is larger than " + file.name + "; some game clients mishandle such files"});

    // The result is all that will be left of the package, so it and its
    // folder's entry go to the disk before the source goes.
    if (options.deleteSourceFiles && !platform::SyncFile(file.result))
        PrintFileError(out, "RESULT NOT FLUSHED TO DISK, SOURCE KEPT", file.source);
    else if (options.deleteSourceFiles)
        DeleteReporting(out, file.source);
    else if (!MoveIntoFolder(out, file.source, state.backupFolder) &&
             OutOfRoom(state.backupFolder, platform::FileSize(file.source)))
        StopForFullDisk(out, state, state.backupFolder);

    if (state.archive) {
        ResultArchive& archive = *state.archive;
        if (archive.IsOpen() && archive.Add(file.name + ".uz", file.result)) {
            state.archived.push_back(file.result);
        } else {
            state.resultsLeft = true;
            if (archive.IsOpen())
                PrintFileError(out, "NOT ADDED TO ZIP FOLDER", file.result + " (" + archive.Error() + ")");
        }
    } else if (!MoveIntoFolder(out, file.result, state.compressFolder, MoveRule::ReplaceResult) &&
               OutOfRoom(state.compressFolder, platform::FileSize(file.result))) {
        StopForFullDisk(out, state, state.compressFolder);
    }
}

}  // namespace

CompressRunResult RunCompress(IConsole& console, const CompressRunOptions& options,
                              const std::vector<std::string>& names) {
    const std::string& workingFolder = options.workingFolder;
    RunState state{options, platform::JoinPath(workingFolder, kCompressFolderName), {}, {}, {}, false, false,
                   RunProgress(names.size())};
    state.backupFolder = platform::JoinPath(state.compressFolder, "Backup");
    if (options.zipFiles) {
        state.archive.emplace(platform::JoinPath(state.compressFolder, kArchiveName));
        state.archive->Open();
    }
    WarnNamesDifferingInCaseOnly(console, names);

    TimeoutWatchdog watchdog(g_uccKilled);
    const UccTool tool = PrepareUccTool(options.uccPath);
    // A file's proof and moves are made while the tool starts on the next;
    // what they print comes before that tool's first output, where it belongs.
    BackgroundMoves after(console);
    const ToolHooks hooks{[&after] { after.Begin(); }, [&after] { after.Finish(); }};
    ToolStepRequest request;
    request.verb = "compress";
    request.watchdog = options.timerDisabled ? nullptr : &watchdog;
    request.limitMs = TimeoutMilliseconds(options.timeoutSeconds);
    request.hooks = &hooks;
    bool stopped = false;
    for (size_t i = 0; i < names.size() && !state.diskFull; ++i, ++state.progress.done, state.progress.Show(console)) {
        if (console.StopRequested()) {
            stopped = true;
            break;
        }
        const std::string& name = names[i];
        const std::string source = platform::JoinPath(workingFolder, name);
        const std::string result = source + ".uz";
        const auto failHere = [&](const std::string& reason, bool moveToFailed) {
            after.Complete();
            ++state.progress.failed;
            PrintStatusBlock(console, {res::Block::CompressionFailed, res::Block::Reason},
                             {std::to_string(i), name, reason});
            if (moveToFailed) MoveToCompressFailed(console, workingFolder, name, false);
        };

        // A listed file that has gone, or turned into a folder or a broken link,
        // since the list was made is left exactly as it is: the tool has nothing
        // to read, and a move would carry off whatever the user put there.
        if (platform::FileSize(source) < 0) {
            failHere(name + " is no longer a file; it was left as it is", false);
            continue;
        }
        // The tool would write through a link, or into whatever else stands there.
        if (!platform::IsPlainFileOrAbsent(result)) {
            failHere(name + ".uz is a link or not a regular file; the tool was not run", true);
            continue;
        }

        if (options.updateOnly && IsUpToDate(state, name, source)) {
            after.Complete();
            ++state.progress.skipped;
            PrintStatusBlock(console, res::Block::UpToDate, {std::to_string(i), name});
            continue;
        }

        request.target = source;
        request.result = result;
        request.resultWords = "new " + name + ".uz";
        FileStep file{std::to_string(i), name, source, result, RunToolStep(tool, request, console)};
        after.Complete();
        if (state.diskFull || file.step.reason == ToolReason::Stopped) {
            // The disk filled, or the person stopped the run, while this file's
            // tool ran: the file stays as it was before the run.
            if (file.step.ResultWritten()) platform::DeleteFile(result);
            stopped = !state.diskFull;
            break;
        }
        after.AddWork([&state, file = std::move(file)](IConsole& out) { FinishFile(out, state, file); });
    }
    after.Complete();

    if (state.archive) {
        const bool written = state.archive->IsOpen() && state.archive->Close();
        ReportArchive(console, workingFolder, *state.archive, written, state.archived, state.resultsLeft);
    }
    state.progress.PrintSummary(console, stopped);
    CompressRunResult outcome;
    outcome.succeeded = state.progress.succeeded;
    outcome.failed = state.progress.failed;
    outcome.skipped = state.progress.skipped;
    outcome.stopped = stopped;
    outcome.timerSwitchUsed = true;
    return outcome;
}
