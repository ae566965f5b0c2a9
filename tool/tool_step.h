// One call of the game's tool on one file, judged, and the reason line that says why it failed.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "platform/file_stamp.h"
#include "tool/run_folder.h"
#include "tool/ucc_tool.h"
#include "tool/watchdog.h"

// What a run works out about its tool once, before its first file. It owns
// the run's own folder, which goes with it, so it can be moved but not copied.
struct UccTool {
    std::string path;  // the UCC path as the user gave it
    // The words before the verb: the tool's own name (each call runs in the
    // tool's folder), or wine and the path wine is given.
    std::vector<std::string> program;
    std::string systemFolder;  // SystemFolder(path): where decompressed packages appear
    // The tool runs under Wine, which matches file names without regard to case.
    bool underWine = false;
    // The rest of how each call starts: the file executed and the working folder.
    ToolLaunch launch;
    // The run's own folder; null when none could be made, and then every call
    // fails before it starts, saying runFolderError.
    std::unique_ptr<RunFolder> runFolder;
    std::string runFolderError;
};

// Works out the tool at uccPath and makes the run's own folder, calling
// runFolderMade with that folder's path just before it is made (a run killed
// later leaves it behind: see RemoveRunFolder).
// Where the tool's first word would be its full path (a Windows tool under
// Wine) and that path is not plain, the tool is reached through a link in the
// run's folder to the game's folder instead.
UccTool PrepareUccTool(const std::string& uccPath,
                       const std::function<void(const std::string& folder)>& runFolderMade = {});

// Why the game's tool cannot take a file of this name (its own name, without
// its folder) wherever the file is put; empty when it can. The game's tool
// cuts a path short at its first letter outside ASCII.
std::string ToolNameProblem(const std::string& name);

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

    // A limit of whole seconds, named as such in the reason line.
    void LimitToSeconds(uint32_t seconds) {
        limitMs = seconds * 1000u;
        limitWords = LimitWords::Seconds;
        limitSeconds = seconds;
    }
};

struct ToolStepOutcome {
    ToolOutcome call;
    bool timedOut = false;
    platform::FileStamp before;  // the result's path before the call
    platform::FileStamp after;   // and after it
    ToolReason reason = ToolReason::None;
    // Why the result the tool made from a staged copy could not be put at the
    // result's path; the reason line then says so.
    std::string stagingError;
    // What the reason line needs of the request.
    std::string resultWords;
    LimitWords limitWords = LimitWords::Timeout;
    uint32_t limitSeconds = 0;

    bool Succeeded() const { return reason == ToolReason::None; }
    // Whether this call wrote the file at the result's path (an old one proves nothing).
    bool ResultWritten() const { return platform::WrittenSince(before, after); }
    // A call that started and ended by itself, not by its watchdog or a
    // stop, and wrote its result: what it wrote is worth a proof.
    bool ResultToProve() const {
        return reason != ToolReason::TimedOut && reason != ToolReason::NotStarted && reason != ToolReason::Stopped &&
               ResultWritten();
    }
};

// Starts the tool with the request's verb and target attached to the console,
// guarded by the watchdog when one is given, waits for it, and judges it.
// Every call is told to write its log in the run's own folder (ABSLOG=), so
// the game's System folder is left as it was. A target whose folder's path
// holds letters outside ASCII is copied into the run's own folder and the
// tool runs on the copy; a compress call's result is then moved back to the
// result's path, replacing what is there as the tool would, unless the call
// was ended. The copies go once the call is over.
ToolStepOutcome RunToolStep(const UccTool& tool, const ToolStepRequest& request, IConsole& console);

// The text of the line under a failed file's status block.
std::string ToolReasonText(const ToolStepOutcome& outcome);
