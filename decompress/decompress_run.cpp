// The decompress run: one guarded tool call per listed .uz, its package collected from the System folder.
#include "decompress/decompress_run.h"

#include <atomic>

#include "shell/path_checks.h"
#include "compress/output_folders.h"
#include "platform/fs.h"
#include "tool/tool_step.h"

namespace {

// A copy counts only when the target is there whole: the copy reported success
// and the target has the source's size.
bool CopyComplete(const std::string& from, const std::string& to) {
    if (!platform::CopyFile(from, to)) return false;
    const int64_t size = platform::FileSize(from);
    return size >= 0 && platform::FileSize(to) == size;
}

}  // namespace

void PrepareDecompressFolders(IConsole& console, const DecompressRunOptions& options) {
    PrepareOutputFolders(console, options.decompressFolder, kDecompressFolderName, options.deleteBaseFiles);
}

void MoveToDecompressFailed(IConsole& console, const std::string& decompressFolder, const std::string& name) {
    MoveToFailed(console, decompressFolder, kDecompressFolderName, name);
}

DecompressRunResult RunDecompress(IConsole& console, const DecompressRunOptions& options,
                                  const std::vector<std::string>& names) {
    DecompressRunResult outcome;
    const std::string& folder = options.decompressFolder;
    const UccTool tool = PrepareUccTool(options.uccPath);
    const std::string outFolder = platform::JoinPath(folder, kDecompressFolderName);
    const std::string backupFolder = platform::JoinPath(outFolder, "Backup");
    std::atomic<bool> timedOut{false};
    TimeoutWatchdog watchdog(timedOut);
    ToolStepRequest request;
    request.verb = "decompress";
    request.watchdog = &watchdog;
    request.limitMs = options.toolTimeLimitSeconds * 1000u;
    request.limitWords = LimitWords::Seconds;
    request.limitSeconds = options.toolTimeLimitSeconds;

    for (size_t row = 0; row < names.size(); ++row) {
        const std::string index = std::to_string(row);
        const std::string& name = names[row];
        const std::string package = name.size() >= 3 ? name.substr(0, name.size() - 3) : name;
        const std::string restored = tool.systemFolder + package;
        const std::string source = platform::JoinPath(folder, name);
        const std::string copy = platform::JoinPath(outFolder, package);
        const auto printFailure = [&] {
            ++outcome.failed;
            PrintStatusBlock(console, res::Block::DecompressionFailed, {index, name});
        };
        const auto printReason = [&](const std::string& reason) {
            PrintStatusBlock(console, res::Block::Reason, {reason});
        };

        // A listed file that has gone, or turned into a folder or a broken link,
        // since the list was made is left exactly as it is, as the compress run
        // does: nothing is made from it, and nothing moves whatever stands there.
        const bool sourceIsFile = platform::FileSize(source) >= 0;
        const std::string leftAlone = name + " is no longer a file; it was left as it is";

        const bool existedBefore = PathExists(restored);
        if (existedBefore) {
            PrintStatusBlock(console, {res::Block::NoteAlreadyInSystem, res::Block::NoteWillBeCopied},
                             {package, package});
        } else if (!sourceIsFile) {
            printFailure();
            printReason(leftAlone);
            continue;
        } else {
            request.target = source;
            request.result = restored;
            request.resultWords = package + " into " + tool.systemFolder;
            const ToolStepOutcome step = RunToolStep(tool, request, console);
            if (!step.Succeeded()) {
                printFailure();
                printReason(ToolReasonText(step));
                // What a failed call left in the System folder may be cut short;
                // taking it as restored would let the .uz go. It was not there
                // before this call and the .uz is kept, so it goes.
                if (step.ResultWritten()) DeleteReporting(console, restored);
                MoveToDecompressFailed(console, folder, name);
                continue;
            }
        }

        // The restored package may be the only copy there is: it leaves the
        // System folder, and the .uz its folder, only once the copy is whole.
        if (!CopyComplete(restored, copy)) {
            PrintFileError(console, "COPYING FILE", copy);
            printFailure();
            if (sourceIsFile)
                MoveToDecompressFailed(console, folder, name);
            else
                printReason(leftAlone);
            continue;
        }
        ++outcome.succeeded;
        if (!existedBefore) {
            PrintStatusBlock(console, res::Block::DecompressSuccessful, {index, name});
            DeleteReporting(console, restored);
        }
        if (!sourceIsFile)
            printReason(leftAlone);
        else if (options.deleteBaseFiles)
            DeleteReporting(console, source);
        else
            MoveIntoFolder(console, source, backupFolder);
    }
    return outcome;
}
