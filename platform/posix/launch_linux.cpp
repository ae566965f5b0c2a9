// Starting program files on Linux: Windows programs through wine, folders through xdg-open.
// SPDX-License-Identifier: MIT
#include "platform/launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/ascii.h"
#include "platform/fs.h"

namespace platform {

namespace {

constexpr const char* kWine = "wine";
constexpr const char* kUtf8Locale = "C.UTF-8";

bool IsWindowsProgram(const std::string& path) {
    // The two bytes and nothing more.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::setvbuf(file, nullptr, _IONBF, 0);
    char magic[2] = {};
    const bool isWindows = std::fread(magic, 1, 2, file) == 2 && magic[0] == 'M' && magic[1] == 'Z';
    std::fclose(file);
    return isWindows;
}

// Whether the locale the environment selects for characters is a UTF-8 one
// ("en_US.UTF-8", "C.utf8"), the way the C library picks it.
bool LocaleIsUtf8() {
    const char* chosen = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            chosen = value;
            break;
        }
    }
    if (!chosen) return false;
    std::string lower;
    for (const char* c = chosen; *c; ++c)
        if (*c != '-') lower += platform::LowerAscii(*c);
    return lower.find(".utf8") != std::string::npos;
}

// Wine turns the tool's file names into the locale's characters; in a locale
// that is not UTF-8 a name with accents would reach the tool mangled. Its debug
// channels would mix their messages into the tool's output on the console.
std::vector<EnvironmentVariable> WineEnvironment() {
    std::vector<EnvironmentVariable> environment;
    if (!LocaleIsUtf8()) {
        environment.push_back({"LC_ALL", kUtf8Locale});
        environment.push_back({"LANG", kUtf8Locale});
    }
    if (!std::getenv("WINEDEBUG")) environment.push_back({"WINEDEBUG", "-all"});
    return environment;
}

}  // namespace

std::string WineMissingText(const std::string& path) {
    return "Wine is needed to run " + path + " and was not found";
}

ProgramLaunch LaunchProgram(const std::string& path) {
    ProgramLaunch launch;
    if (IsWindowsProgram(path)) {
        // Under wine the Windows tool still writes what it restores into its own folder.
        const std::string wine = FindProgram(kWine);
        if (!wine.empty()) {
            launch.prefix = {wine, path};
            launch.environment = WineEnvironment();
            return launch;
        }
        launch.error = WineMissingText(path);
    }
    std::string program = path;
    if (!program.empty() && LastSeparator(program) == std::string::npos)
        program = std::string(".") + kPathSeparator + program;
    launch.prefix = {program};
    return launch;
}

OwnFolderLaunch LaunchFromOwnFolder(const std::string& path) {
    const ProgramLaunch plain = LaunchProgram(path);
    OwnFolderLaunch launch;
    launch.file = plain.prefix.front();
    launch.environment = plain.environment;
    launch.error = plain.error;
    launch.workingFolder = ParentFolder(path);
    if (plain.prefix.size() > 1) {
        launch.words = plain.prefix;
        launch.pathInWords = true;
    } else {
        // Named from the working folder, the word still leads to the program.
        launch.words = {std::string(".") + kPathSeparator + BaseName(path)};
    }
    return launch;
}

std::string ProgramProblem(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    if (S_ISDIR(st.st_mode)) return path + " is a folder, not a program";
    if (!S_ISREG(st.st_mode)) return path + " is not a program file";
    if (IsWindowsProgram(path)) return FindProgram(kWine).empty() ? WineMissingText(path) : std::string();
    if (::access(path.c_str(), X_OK) != 0) return path + " cannot be run: it is not marked as executable";
    // What the system runs: a compiled program, or a script that names its interpreter.
    char magic[4] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};  // runnable without being readable, as a program may be
    const size_t n = std::fread(magic, 1, sizeof magic, file);
    std::fclose(file);
    const bool compiled = n == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
    const bool script = n >= 2 && magic[0] == '#' && magic[1] == '!';
    if (!compiled && !script) return path + " is not a program this system can run";
    return {};
}

std::vector<EnvironmentVariable> LaunchEnvironment(const std::vector<std::string>& prefix) {
    if (prefix.size() >= 2 && BaseName(prefix[0]) == kWine) return WineEnvironment();
    return {};
}

bool DesktopReadsFolderMarks() { return false; }

bool OpenInFileBrowser(const std::string& folder) {
    if (FindProgram("xdg-open").empty()) return false;
    return StartDetached({"xdg-open", folder});
}

}  // namespace platform
