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

OwnFolderLaunch LaunchFromOwnFolder(const std::string& path) {
    OwnFolderLaunch launch;
    launch.file = LaunchProgram(path).prefix.front();
    launch.words = {BaseName(path)};
    launch.workingFolder = ParentFolder(path);
    return launch;
}

std::string ProgramProblem(const std::string& path) {
    if (path.empty()) return {};
    const std::wstring name = win32::FileName(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {};
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return path + " is a folder, not a program";
    win32::Handle file(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return {};
    char magic[2] = {};
    DWORD got = 0;
    if (!::ReadFile(file.Get(), magic, sizeof magic, &got, nullptr) || got != 2 || magic[0] != 'M' || magic[1] != 'Z')
        return path + " is not a Windows program";
    return {};
}

std::vector<EnvironmentVariable> LaunchEnvironment(const std::vector<std::string>&) { return {}; }

bool DesktopReadsFolderMarks() { return true; }

bool OpenInFileBrowser(const std::string& folder) {
    if (folder.empty()) return false;
    const std::wstring name = win32::Widen(folder);
    // Values above 32 mean the shell took the request.
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", name.c_str(), nullptr, nullptr,
                                                                   SW_SHOWNORMAL));
    return result > 32;
}

}  // namespace platform
