// One guarded call of the game's tool, judged by what it left at the result's path.
// SPDX-License-Identifier: MIT
#include "tool/tool_step.h"

UccTool PrepareUccTool(const std::string& uccPath) {
    UccTool tool{uccPath, UccProgram(uccPath), SystemFolder(uccPath), false};
    tool.underWine = tool.program.size() > 1;
    return tool;
}

ToolStepOutcome RunToolStep(const UccTool& tool, const ToolStepRequest& request, IConsole& console) {
    ToolStepOutcome outcome;
    outcome.resultWords = request.resultWords;
    outcome.limitWords = request.limitWords;
    outcome.limitSeconds = request.limitSeconds;
    outcome.before = platform::StampFile(request.result);

    ToolGuard guard;
    const bool guarded = request.watchdog && request.watchdog->Start(request.limitMs, guard);
    outcome.call = RunUccProgram(tool.program, request.verb, request.target, console, &guard, request.hooks);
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
        return "the tool wrote no " + outcome.resultWords;
    }
    return {};
}
