// One call of the game's tool on one file, judged, and the reason line that says why it failed.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "platform/file_stamp.h"
#include "tool/ucc_tool.h"
#include "tool/watchdog.h"

// What a run works out about its tool once, before its first file.
struct UccTool {
    std::string path;                  // the UCC path as the user gave it
    std::vector<std::string> program;  // UccProgram(path): the tool, or wine and the tool
    std::string systemFolder;          // SystemFolder(path): where decompressed packages appear
    // The tool runs under Wine, which matches file names without regard to case.
    bool underWine = false;
};
UccTool PrepareUccTool(const std::string& uccPath);

// Why a step did not give a result, in the order the step looks for it.
enum class ToolReason {
    None,        // the tool finished by itself with status 0 and wrote the result
    Stopped,     // the person stopped the run while it ran
    TimedOut,    // the watchdog ended it
    NotStarted,
    Abnormal,    // ended by a signal or through its guard
    ExitStatus,  // a status other than 0
    NoResult,    // finished well but wrote nothing new at the result's path
};

// How the reason line names the time limit of the call.
enum class LimitWords {
    Timeout,  // "ran past its timeout"
    Seconds,  // "ran longer than N seconds"
};

struct ToolStepRequest {
    std::string_view verb;     // "compress" or "decompress"
    std::string target;        // the path handed to the tool
    std::string result;        // where the tool's result is expected
    std::string resultWords;   // the result in the reason line: "the tool wrote no {resultWords}"
    TimeoutWatchdog* watchdog = nullptr;  // null: the call runs unguarded
    uint32_t limitMs = 0;
    LimitWords limitWords = LimitWords::Timeout;
    uint32_t limitSeconds = 0;  // for LimitWords::Seconds
    const ToolHooks* hooks = nullptr;
};

struct ToolStepOutcome {
    ToolOutcome call;
    bool timedOut = false;
    platform::FileStamp before;  // the result's path before the call
    platform::FileStamp after;   // and after it
    ToolReason reason = ToolReason::None;
    // What the reason line needs of the request.
    std::string resultWords;
    LimitWords limitWords = LimitWords::Timeout;
    uint32_t limitSeconds = 0;

    bool Succeeded() const { return reason == ToolReason::None; }
    // Whether this call wrote the file at the result's path (an old one proves nothing).
    bool ResultWritten() const { return platform::WrittenSince(before, after); }
};

// Starts the tool with the request's verb and target attached to the console,
// guarded by the watchdog when one is given, waits for it, and judges it.
ToolStepOutcome RunToolStep(const UccTool& tool, const ToolStepRequest& request, IConsole& console);

// The text of the line under a failed file's status block.
std::string ToolReasonText(const ToolStepOutcome& outcome);
