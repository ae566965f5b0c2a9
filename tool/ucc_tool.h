// How the program calls the game's tool and where it finds what the tool wrote.
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "platform/process.h"

// The folder that holds the tool: uccPath, its links followed, up to and
// including its last separator.
std::string SystemFolder(const std::string& uccPath);

// The argument vector that runs the tool with one verb and one path. A Windows
// program (one that starts with "MZ") runs through wine when wine is on the PATH;
// without wine its start fails with a start error that says so.
std::vector<std::string> UccCommandLine(const std::string& uccPath, std::string_view verb,
                                        const std::string& target);
// The part of that vector before the verb: the tool, or wine and the tool.
// A run of many calls works it out once, as it reads the tool's first bytes.
std::vector<std::string> UccProgram(const std::string& uccPath);

struct ToolOutcome {
    bool started = false;
    std::string startError;
    bool exited = false;    // ended by itself with exitStatus
    int exitStatus = -1;
    bool killed = false;    // ended through its ToolGuard
    bool Succeeded() const { return started && exited && exitStatus == 0 && !killed; }
};

// The handle a watchdog holds on the one tool it guards. Kill() may come from
// another thread at any moment: before the tool started (it is then ended as
// soon as it starts), while it runs, or after it ended (nothing happens).
class ToolGuard {
public:
    void Kill();
    bool KillRequested() const;
    // Used by RunUcc.
    void Attach(platform::ChildProcess* child);
    void Detach();

private:
    mutable std::mutex mutex_;
    platform::ChildProcess* child_ = nullptr;
    bool killRequested_ = false;
};

// What the caller of a tool's run has done at two moments of it.
struct ToolHooks {
    std::function<void()> started;       // once the tool runs, before the wait for it
    std::function<void()> beforeOutput;  // once, before the tool's first output reaches the console
};

// How a call starts the tool beyond its argument vector: the file executed
// (empty: the vector's first word), the folder it runs in (empty: this
// program's), what its environment gains, and why the tool cannot run here,
// which a failed start reports in place of the system's reason.
struct ToolLaunch {
    std::string file;
    std::string workingFolder;
    std::vector<platform::EnvironmentVariable> environment;
    std::string error;
};

// Runs the whole argument vector line as launch says, attached to the console:
// everything it prints appears there in the resting colour as it arrives.
// Waits until it ends.
ToolOutcome RunToolLine(const std::vector<std::string>& line, const ToolLaunch& launch, IConsole& console,
                        ToolGuard* guard = nullptr, const ToolHooks* hooks = nullptr);

// Runs the tool with verb and target attached to the console, as RunToolLine
// does, from this program's working folder.
ToolOutcome RunUcc(const std::string& uccPath, std::string_view verb, const std::string& target,
                   IConsole& console, ToolGuard* guard = nullptr);
// The same with the program part of the command line from UccProgram.
ToolOutcome RunUccProgram(const std::vector<std::string>& program, std::string_view verb,
                          const std::string& target, IConsole& console, ToolGuard* guard = nullptr,
                          const ToolHooks* hooks = nullptr);
