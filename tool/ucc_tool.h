// How the program calls the game's tool and where it finds what the tool wrote.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "platform/process.h"

// The folder that holds the tool: uccPath up to and including its last separator.
std::string SystemFolder(const std::string& uccPath);

// The argument vector that runs the tool with one verb and one path. A Windows
// program (one that starts with "MZ") runs through wine when wine is on the PATH.
std::vector<std::string> UccCommandLine(const std::string& uccPath, std::string_view verb,
                                        const std::string& target);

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
    // Used by RunUcc and UccCall.
    void Attach(platform::ChildProcess* child);
    void Detach();

private:
    mutable std::mutex mutex_;
    platform::ChildProcess* child_ = nullptr;
    bool killRequested_ = false;
};

// One call of the tool in two steps, so that other work can be done while it
// runs: Start starts it; Finish switches the console to the resting colour,
// shows there what the tool prints and waits until it ends. What the tool
// prints before Finish waits in its pipe and shows then, in order. A call that
// is destroyed unfinished ends the tool.
class UccCall {
public:
    UccCall() = default;
    ~UccCall();
    UccCall(const UccCall&) = delete;
    UccCall& operator=(const UccCall&) = delete;

    // False when the tool could not be started; Finish then tells why. A kill
    // through guard before Start ends the tool as soon as it is started.
    bool Start(const std::string& uccPath, std::string_view verb, const std::string& target,
               ToolGuard* guard = nullptr);
    ToolOutcome Finish(IConsole& console);

private:
    platform::ChildProcess child_;
    ToolGuard* guard_ = nullptr;
    ToolOutcome outcome_;
    bool finished_ = false;
};

// Runs the tool with verb and target attached to the console: everything it
// prints appears there in the resting colour as it arrives. Waits until it ends.
ToolOutcome RunUcc(const std::string& uccPath, std::string_view verb, const std::string& target,
                   IConsole& console, ToolGuard* guard = nullptr);
