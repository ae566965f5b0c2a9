// The compress run: one guarded tool call per listed package, its result judged and sorted.
#include "compress/compress_run.h"

#include <optional>

#include "compress/background_moves.h"
#include "compress/output_folders.h"
#include "compress/result_archive.h"
#include "platform/fs.h"
#include "shell/path_checks.h"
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

CompressRunResult RunCompress(IConsole& console, const CompressRunOptions& options,
                              const std::vector<std::string>& names) {
    CompressRunResult outcome;
    const std::string& workingFolder = options.workingFolder;
    const std::string compressFolder = platform::JoinPath(workingFolder, kCompressFolderName);
    const std::string backupFolder = platform::JoinPath(compressFolder, "Backup");

    std::optional<ResultArchive> archive;
    if (options.zipFiles) {
        archive.emplace(platform::JoinPath(compressFolder, kArchiveName));
        archive->Open();
    }
    // Results added to the archive; they leave the working folder only once the
    // archive is complete on disk.
    std::vector<std::string> archived;
    bool resultsLeft = false;  // results that stay in the working folder

    TimeoutWatchdog watchdog(g_uccKilled);
    const UccTool tool = PrepareUccTool(options.uccPath);
    // One file's moves are made while the tool starts on the next; what failed
    // is printed before that tool's first output, where it would have stood.
    BackgroundMoves moves(console);
    const ToolHooks hooks{[&moves] { moves.Begin(); }, [&moves] { moves.Finish(); }};
    ToolStepRequest request;
    request.verb = "compress";
    request.watchdog = options.timerDisabled ? nullptr : &watchdog;
    request.limitMs = TimeoutMilliseconds(options.timeoutSeconds);
    request.hooks = &hooks;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const std::string source = platform::JoinPath(workingFolder, name);
        const std::string index = std::to_string(i);
        const auto printFailure = [&](const std::string& reason) {
            ++outcome.failed;
            PrintStatusBlock(console, {res::Block::CompressionFailed, res::Block::Reason},
                             {index, name, reason});
        };

        // A listed file that has gone, or turned into a folder or a broken link,
        // since the list was made is left exactly as it is: the tool has nothing
        // to read, and a move would carry off whatever the user put there.
        if (platform::FileSize(source) < 0) {
            moves.Complete();
            printFailure(name + " is no longer a file; it was left as it is");
            continue;
        }

        request.target = source;
        request.result = source + ".uz";
        request.resultWords = "new " + name + ".uz";
        const ToolStepOutcome step = RunToolStep(tool, request, console);
        moves.Complete();
        const std::string& result = request.result;

        // A file counts as compressed only when the tool finished by itself with
        // status 0 and left a result this call wrote; an old result proves nothing.
        if (!step.Succeeded()) {
            printFailure(ToolReasonText(step));
            MoveToCompressFailed(console, workingFolder, name, step.ResultWritten());
            continue;
        }

        ++outcome.succeeded;
        PrintStatusBlock(console, res::Block::CompressSuccessful, {index, name});

        // The result the tool wrote is all that will be left of the package, so
        // it goes to the disk before the source goes.
        if (options.deleteSourceFiles && !platform::SyncFile(result))
            PrintFileError(console, "RESULT NOT FLUSHED TO DISK, SOURCE KEPT", source);
        else if (options.deleteSourceFiles)
            DeleteReporting(console, source);
        else
            moves.Add(source, backupFolder);

        if (archive) {
            if (archive->IsOpen() && archive->Add(name + ".uz", result)) {
                archived.push_back(result);
            } else {
                resultsLeft = true;
                if (archive->IsOpen())
                    PrintFileError(console, "NOT ADDED TO ZIP FOLDER",
                                   result + " (" + archive->Error() + ")");
            }
        } else {
            moves.Add(result, compressFolder, MoveRule::ReplaceResult);
        }
    }
    moves.Complete();

    if (archive) {
        const bool written = archive->IsOpen() && archive->Close();
        ReportArchive(console, workingFolder, *archive, written, archived, resultsLeft);
    }
    outcome.timerSwitchUsed = true;
    return outcome;
}
