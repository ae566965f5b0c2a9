// The decompress run: one guarded tool call per listed .uz, its package proven
// against our own decoding and collected from the System folder.
#include "decompress/decompress_run.h"

#include <algorithm>
#include <atomic>
#include <set>

#include "platform/ascii.h"
#include "compress/output_folders.h"
#include "compress/run_progress.h"
#include "platform/file_safety.h"
#include "platform/file_stamp.h"
#include "platform/fs.h"
#include "shell/path_checks.h"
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
    // Under Wine the tool takes "uwindow.u" for the game's own "UWindow.u".
    const bool foldsCase = tool.underWine || platform::FolderFoldsCase(tool.systemFolder);
    std::atomic<bool> timedOut{false};
    TimeoutWatchdog watchdog(timedOut);
    ToolStepRequest request;
    request.verb = "decompress";
    request.watchdog = &watchdog;
    request.limitMs = options.toolTimeLimitSeconds * 1000u;
    request.limitWords = LimitWords::Seconds;
    request.limitSeconds = options.toolTimeLimitSeconds;
    WarnNamesDifferingInCaseOnly(console, names);

    bool diskFull = false;
    RunProgress progress(names.size());
    for (size_t row = 0; row < names.size() && !diskFull; ++row, ++progress.done, progress.Show(console)) {
        if (console.StopRequested()) {
            outcome.stopped = true;
            break;
        }
        const std::string index = std::to_string(row);
        const std::string& name = names[row];
        const std::string package = name.size() >= 3 ? name.substr(0, name.size() - 3) : name;
        const std::string source = platform::JoinPath(folder, name);
        const std::string copy = platform::JoinPath(outFolder, package);
        const auto printFailure = [&](const std::string& reason) {
            ++progress.failed;
            PrintStatusBlock(console, res::Block::DecompressionFailed, {index, name});
            if (!reason.empty()) PrintStatusBlock(console, res::Block::Reason, {reason});
        };
        // The .uz is kept, in Failed. A full folder (found full while the
        // broken file still took its room) ends the run after this file.
        const auto failAndKeep = [&](const std::string& reason, const std::string& fullFolder) {
            printFailure(reason);
            if (!fullFolder.empty()) {
                diskFull = true;
                PrintStatusBlock(console, res::Block::DiskFull, {fullFolder});
            }
            MoveToDecompressFailed(console, folder, name);
        };

        // A listed file that has gone, or turned into a folder or a broken link,
        // since the list was made is left exactly as it is, as the compress run
        // does: nothing is made from it, and nothing moves whatever stands there.
        if (platform::FileSize(source) < 0) {
            printFailure(name + " is no longer a file; it was left as it is");
            continue;
        }

        // The tool writes under the name the .uz stores, so that name must be
        // this file's own before the tool may run.
        const ProofResult header = ReadStoredName(source);
        if (!header.Proven()) {
            failAndKeep(ProofReason(header) + "; the tool was not run", {});
            continue;
        }
        const ProofResult named = CheckStoredName(header.storedName, name);
        if (!named.Proven()) {
            failAndKeep(ProofReason(named) + "; the tool was not run", {});
            continue;
        }
        const std::string stored = header.storedName;  // the package's name, perhaps in another case
        std::string restored = tool.systemFolder + stored;
        if (!platform::IsPlainFileOrAbsent(restored) || !platform::IsPlainFileOrAbsent(tool.systemFolder + package)) {
            failAndKeep(stored + " in the System folder is a link or not a regular file; the tool was not run", {});
            continue;
        }

        // The game's tool writes under the stored name; a tool may also write
        // under the .uz's own name less ".uz" where the two differ in case.
        std::string existing = FindInSystem(tool.systemFolder, stored, foldsCase);
        if (existing.empty() && stored != package) existing = FindInSystem(tool.systemFolder, package, foldsCase);
        std::string warning;  // for a proven package the tool said it failed to make
        if (!existing.empty()) {
            // What is there already may be the game's own file of that name:
            // it is used only when it is exactly what the .uz holds, and never touched.
            if (!platform::IsPlainFileOrAbsent(existing) || !ProveRestored(source, existing).Proven()) {
                failAndKeep("a different file named " + platform::BaseName(existing) +
                                " is in the System folder; it was left as it is",
                            {});
                continue;
            }
            PrintStatusBlock(console, {res::Block::NoteAlreadyInSystem, res::Block::NoteWillBeCopied},
                             {package, package});
        } else {
            const std::set<std::string> before = SystemNames(tool.systemFolder);
            const std::string alternative = tool.systemFolder + package;
            const platform::FileStamp alternativeBefore = platform::StampFile(alternative);
            request.target = source;
            request.result = restored;
            request.resultWords = package + " into " + tool.systemFolder;
            ToolStepOutcome step = RunToolStep(tool, request, console);
            if (step.reason == ToolReason::Stopped) {
                // Stopped while the tool ran: the file stays as it was before the run.
                if (step.ResultWritten()) platform::DeleteFile(restored);
                outcome.stopped = true;
                break;
            }
            if (!step.ResultWritten() && stored != package &&
                platform::WrittenSince(alternativeBefore, platform::StampFile(alternative))) {
                restored = alternative;
                step.before = alternativeBefore;
                step.after = platform::StampFile(alternative);
                if (step.reason == ToolReason::NoResult) step.reason = ToolReason::None;
            }
            std::string reason;
            bool proven = false;
            if (step.reason == ToolReason::TimedOut || step.reason == ToolReason::NotStarted ||
                !step.ResultWritten()) {
                reason = ToolReasonText(step);
            } else {
                const ProofResult proof = ProveRestored(source, restored);
                proven = proof.Proven();
                if (!proven) reason = (step.Succeeded() ? "" : ToolReasonText(step) + "; ") + ProofReason(proof);
            }
            if (!proven) {
                // A full System folder shows before the broken package frees its room.
                const std::string full = OutOfRoom(tool.systemFolder) ? tool.systemFolder : std::string();
                // What this call wrote under the package's name is not the
                // package; what it wrote under other names does not belong there.
                if (step.ResultWritten()) DeleteReporting(console, restored);
                for (const std::string& added : SystemNames(tool.systemFolder))
                    if (!before.count(added) && added != stored && added != package && !IsToolLog(added)) {
                        reason += "; the tool wrote " + added + " into the System folder, which was removed";
                        DeleteReporting(console, tool.systemFolder + added);
                    }
                failAndKeep(reason, full);
                continue;
            }
            if (!step.Succeeded()) warning = ToolReasonText(step) + ", but " + stored + " equals what " + name + " holds";
        }

        // The restored package may be the only copy there is: it leaves the
        // System folder, and the .uz its folder, only once its copy is proven whole.
        const std::string from = existing.empty() ? restored : existing;
        if (!platform::CopyFile(from, copy) || !ProveRestored(source, copy).Proven()) {
            PrintFileError(console, "COPYING FILE", copy);
            failAndKeep({}, OutOfRoom(outFolder) ? outFolder : std::string());
            continue;
        }
        ++progress.succeeded;
        if (existing.empty()) {
            PrintStatusBlock(console, res::Block::DecompressSuccessful, {index, name});
            if (!warning.empty()) PrintStatusBlock(console, res::Block::Warning, {warning});
            DeleteReporting(console, restored);
        }
        if (options.deleteBaseFiles)
            DeleteReporting(console, source);
        else
            MoveIntoFolder(console, source, backupFolder);
    }
    progress.PrintSummary(console, outcome.stopped);
    outcome.succeeded = progress.succeeded;
    outcome.failed = progress.failed;
    return outcome;
}
