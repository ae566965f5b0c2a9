// Starting program files on Windows, where a program runs by itself, and showing folders in Explorer.
// SPDX-License-Identifier: MIT
#include "platform/win32/wide.h"
#include "platform/launch.h"

#include <shellapi.h>

#include "platform/fs.h"

namespace platform {

std::string WineMissingText(const std::string& path) {
    return "Wine is needed to run " + path + " and was not found";
}

ProgramLaunch LaunchProgram(const std::string& path) {
    ProgramLaunch launch;
    // A bare name would otherwise be looked for on the PATH as well.
    std::string program = path;
    if (!program.empty() && LastSeparator(program) == std::string::npos && !(program.size() >= 2 && program[1] == ':'))
        program = ".\\" + program;
    launch.prefix = {program};
    return launch;
}

std::vector<EnvironmentVariable> LaunchEnvironment(const std::vector<std::string>&) { return {}; }

bool OpenInFileBrowser(const std::string& folder) {
    if (folder.empty()) return false;
    const std::wstring name = win32::Widen(folder);
    // Values above 32 mean the shell took the request.
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", name.c_str(), nullptr, nullptr,
                                                                   SW_SHOWNORMAL));
    return result > 32;
}

}  // namespace platform
