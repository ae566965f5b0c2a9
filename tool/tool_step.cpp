// One guarded call of the game's tool, judged by what it left at the result's path.
// SPDX-License-Identifier: MIT
#include "tool/tool_step.h"

#include "platform/fs.h"
#include "platform/launch.h"

UccTool PrepareUccTool(const std::string& uccPath, const std::function<void(const std::string& folder)>& runFolderMade) {
    UccTool tool;
    tool.path = uccPath;
    const std::string absolute = platform::AbsolutePath(uccPath);
    tool.systemFolder = SystemFolder(absolute);
    tool.runFolder = RunFolder::Make(runFolderMade, tool.runFolderError);
    // The tool writes beside the file a link leads to, so that is the file started.
    const std::string file = platform::FinalLinkTarget(absolute);
    platform::OwnFolderLaunch launch = platform::LaunchFromOwnFolder(file);
    if (launch.pathInWords && !IsPlainPath(file) && tool.runFolder) {
        // Without the link the call still goes ahead: a tool that reads its
        // command line well needs none.
        std::string why;
        const std::string reached = tool.runFolder->ReachByLink(file, why);
        if (!reached.empty()) launch = platform::LaunchFromOwnFolder(reached);
    }
    tool.program = launch.words;
    tool.underWine = launch.pathInWords;
    tool.launch = {launch.file, launch.workingFolder, launch.environment, launch.error};
    return tool;
}

std::string ToolNameProblem(const std::string& name) {
    if (!HoldsNonAscii(name)) return {};
    return "its name holds letters outside ASCII, which the game's tool cannot read";
}

namespace {

// Runs the call on the target CallFiles gives, and brings a compress call's
// result made from a staged copy back to the result's path.
ToolOutcome CallTool(const UccTool& tool, const ToolStepRequest& request, ToolGuard& guard, IConsole& console,
                     std::string& stagingError) {
    const auto notStarted = [&](const std::string& why) {
        SetConsoleColor(console, kColorResting);
        ToolOutcome outcome;
        outcome.startError = why;
        return outcome;
    };
    if (!tool.runFolder) return notStarted(tool.runFolderError);
    const CallFiles files(*tool.runFolder, request.target);
    if (!files.Error().empty()) return notStarted(files.Error());
    std::vector<std::string> line = tool.program;
    line.emplace_back(request.verb);
    line.push_back(files.Target());
    line.push_back("ABSLOG=" + files.Log());
    ToolOutcome outcome = RunToolLine(line, tool.launch, console, &guard, request.hooks);
    // A call that was ended leaves nothing of what it made: a result it was
    // still writing never replaces what is at the result's path.
    if (files.Staged() && request.verb == "compress" && outcome.exited && !outcome.killed) {
        const std::string made = files.Target() + ".uz";
        if (platform::Exists(made) && !platform::MoveFile(made, request.result))
            stagingError = "the tool's " + platform::BaseName(request.result) + ", made from a copy in " +
                           platform::ParentFolder(files.Target()) + ", could not be moved to " + request.result;
    }
    return outcome;
}

}  // namespace

ToolStepOutcome RunToolStep(const UccTool& tool, const ToolStepRequest& request, IConsole& console) {
    ToolStepOutcome outcome;
    outcome.resultWords = request.resultWords;
    outcome.limitWords = request.limitWords;
    outcome.limitSeconds = request.limitSeconds;
    outcome.before = platform::StampFile(request.result);

    ToolGuard guard;
    const bool guarded = request.watchdog && request.watchdog->Start(request.limitMs, guard);
    outcome.call = CallTool(tool, request, guard, console, outcome.stagingError);
    if (guarded) {
        request.watchdog->Cancel();
        outcome.timedOut = request.watchdog->Fired();
    }
    outcome.after = platform::StampFile(request.result);

    const ToolOutcome& call = outcome.call;
    if (call.killed && !outcome.timedOut && console.StopRequested())
        outcome.reason = ToolReason::Stopped;
    else if (outcome.timedOut)
        outcome.reason = ToolReason::TimedOut;
    else if (!call.started)
        outcome.reason = ToolReason::NotStarted;
    else if (call.killed || !call.exited)
        outcome.reason = ToolReason::Abnormal;
    else if (call.exitStatus != 0)
        outcome.reason = ToolReason::ExitStatus;
    else if (!outcome.ResultWritten())
        outcome.reason = ToolReason::NoResult;
    return outcome;
}

std::string ToolReasonText(const ToolStepOutcome& outcome) {
    switch (outcome.reason) {
    case ToolReason::None:
        return {};
    case ToolReason::Stopped:
        return "the run was stopped while the tool ran";
    case ToolReason::TimedOut:
        if (outcome.limitWords == LimitWords::Seconds)
            return "the tool ran longer than " + std::to_string(outcome.limitSeconds) +
                   " seconds and was ended";
        return "the tool ran past its timeout and was ended";
    case ToolReason::NotStarted:
        return "the tool could not be started" +
               (outcome.call.startError.empty() ? std::string() : ": " + outcome.call.startError);
    case ToolReason::Abnormal:
        return "the tool ended abnormally";
    case ToolReason::ExitStatus:
        return "the tool ended with status " + std::to_string(outcome.call.exitStatus);
    case ToolReason::NoResult:
        if (!outcome.stagingError.empty()) return outcome.stagingError;
        return "the tool wrote no " + outcome.resultWords;
    }
    return {};
}
