// Calling the game's tool: its command line, its folder, and one guarded run attached to the console.
// SPDX-License-Identifier: MIT
#include "tool/ucc_tool.h"

#include "platform/fs.h"
#include "platform/launch.h"

std::string SystemFolder(const std::string& uccPath) {
    // The tool writes beside itself: beside the file a link leads to, not
    // beside the link.
    const std::string tool = platform::FinalLinkTarget(uccPath);
    // Cut at the last separator rather than a fixed name length, so the tool
    // may have any file name (the Linux build of the game names it ucc-bin).
    const size_t last = platform::LastSeparator(tool);
    return last == std::string::npos ? std::string() : tool.substr(0, last + 1);
}

std::vector<std::string> UccProgram(const std::string& uccPath) {
    return platform::LaunchProgram(uccPath).prefix;
}

std::vector<std::string> UccCommandLine(const std::string& uccPath, std::string_view verb,
                                        const std::string& target) {
    std::vector<std::string> line = UccProgram(uccPath);
    line.emplace_back(verb);
    line.push_back(target);
    return line;
}

void ToolGuard::Kill() {
    std::lock_guard<std::mutex> lock(mutex_);
    killRequested_ = true;
    if (child_) child_->Terminate();
}

bool ToolGuard::KillRequested() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return killRequested_;
}

void ToolGuard::Attach(platform::ChildProcess* child) {
    std::lock_guard<std::mutex> lock(mutex_);
    child_ = child;
    // A kill that came before the tool started ends it as soon as it exists.
    if (child_ && killRequested_) child_->Terminate();
}

void ToolGuard::Detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    child_ = nullptr;
}

ToolOutcome RunToolLine(const std::vector<std::string>& line, const ToolLaunch& launch, IConsole& console,
                        ToolGuard* guard, const ToolHooks* hooks) {
    SetConsoleColor(console, kColorResting);
    ToolOutcome outcome;
    platform::ChildProcess child;
    if (!child.Start(line, launch.environment, {launch.file, launch.workingFolder})) {
        outcome.startError = child.StartError();
        // A Windows tool without wine fails with the system's word for a file it
        // cannot run; the user needs to hear what is missing instead.
        if (!launch.error.empty()) outcome.startError = launch.error;
        return outcome;
    }
    outcome.started = true;
    if (guard) guard->Attach(&child);
    if (hooks && hooks->started) hooks->started();
    bool outputSeen = false;
    const platform::ProcessResult result = child.Wait(
        [&](std::string_view chunk) {
            if (!outputSeen && hooks && hooks->beforeOutput) hooks->beforeOutput();
            outputSeen = true;
            // A file name the tool echoes may hold escapes of its own.
            WritePrintableOutput(console, chunk);
        },
        [&] {
            console.KeepAlive();
            // A run the person stops ends the tool it is waiting for.
            if (guard && console.StopRequested()) guard->Kill();
        });
    if (guard) guard->Detach();
    outcome.exited = result.exited;
    outcome.exitStatus = result.exitStatus;
    outcome.killed = result.terminated;
    return outcome;
}

ToolOutcome RunUccProgram(const std::vector<std::string>& program, std::string_view verb,
                          const std::string& target, IConsole& console, ToolGuard* guard,
                          const ToolHooks* hooks) {
    std::vector<std::string> line = program;
    line.emplace_back(verb);
    line.push_back(target);
    ToolLaunch launch;
    launch.environment = platform::LaunchEnvironment(program);
    if (program.size() == 1) launch.error = platform::LaunchProgram(program[0]).error;
    return RunToolLine(line, launch, console, guard, hooks);
}

ToolOutcome RunUcc(const std::string& uccPath, std::string_view verb, const std::string& target,
                   IConsole& console, ToolGuard* guard) {
    return RunUccProgram(UccProgram(uccPath), verb, target, console, guard);
}
