// Child processes: started from an argument vector (never through a shell),
// their output read through a pipe, waited for, and ended with their children.
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One variable of a child's environment.
struct EnvironmentVariable {
    std::string name;
    std::string value;
    bool operator==(const EnvironmentVariable&) const = default;
};

// Where a child runs and what file it is, beyond its argument vector.
struct ChildStart {
    // The program file to run when argv[0] is not it; argv[0] is then only the
    // name the child is told it was started by (the first word of its command
    // line on Windows).
    std::string program;
    // The child's working folder; empty for this program's own.
    std::string workingFolder;
};

struct ProcessResult {
    bool started = false;     // false: the program could not be started at all
    std::string startError;   // why, when it could not be started
    bool exited = false;      // ended normally with exitStatus
    int exitStatus = -1;
    int signal = 0;           // the signal that ended it, when it did not exit
    bool terminated = false;  // Terminate() ended it
};

class ChildProcess {
public:
    ChildProcess();
    ~ChildProcess();  // ends a process still running and reaps it
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (looked up on PATH when it holds no separator) with its
    // standard output and error joined into one pipe. The child leads a process
    // group of its own so that Terminate() reaches its children too. The child
    // inherits this program's environment with the variables of `environment`
    // set (replacing any of the same name). A working folder that cannot be
    // entered fails the start with the system's reason.
    bool Start(const std::vector<std::string>& argv,
               const std::vector<EnvironmentVariable>& environment = {}, const ChildStart& how = {});

    // Reads what the child printed until it ends. onOutput receives each chunk as
    // it arrives; idle is called at least every idleInterval while waiting.
    // Output still arriving from grandchildren after the child itself ended is
    // read for a short grace period and then abandoned.
    ProcessResult Wait(const std::function<void(std::string_view)>& onOutput,
                       const std::function<void()>& idle = {},
                       std::chrono::milliseconds idleInterval = std::chrono::milliseconds(15));

    // Ends the child and every process of its group. Safe to call from another
    // thread while Wait() runs, and after the child ended (then it does nothing).
    void Terminate();

    int Pid() const;
    const std::string& StartError() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Runs argv to completion, collecting its output; for small helpers and tests.
ProcessResult RunAndCollect(const std::vector<std::string>& argv, std::string* output);

// Where argv[0] would be found: itself when it holds a separator, else the PATH entry.
std::string FindProgram(const std::string& name);

// Starts a program detached from this one (for opening a folder in the file
// browser); its outcome is not followed.
bool StartDetached(const std::vector<std::string>& argv);

}  // namespace platform
