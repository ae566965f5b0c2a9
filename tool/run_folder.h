// The run's own folder: a folder with a plain path for what calls of the game's
// tool need outside the game's folders (a link that reaches the tool by a plain
// path, copies of files staged for the tool, the tool's logs), and its removal.
// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

// Run folders are named this and six letters or digits.
inline constexpr const char* kRunFolderPrefix = "vx-run-";

// Whether the game's tool reads path as it is written: ASCII letters, digits,
// '.', '_', '-' and separators alone (and a drive's colon on Windows).
bool IsPlainPath(const std::string& path);

// Whether path holds a byte outside ASCII, where the game's tool cuts it short.
bool HoldsNonAscii(const std::string& path);

class RunFolder {
public:
    // Makes a new run folder in the system's temporary folder when that path is
    // plain, else in the short temporary folder (/tmp, C:\). made(path) is
    // called with each path tried before the folder is made there, so a
    // record of it comes first (a path tried in vain may be told of too).
    // Null, with error set, when no folder could be made.
    static std::unique_ptr<RunFolder> Make(const std::function<void(const std::string&)>& made, std::string& error);
    // Removes the folder and everything in it; a link in it is removed itself,
    // never followed.
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const std::string& Path() const { return path_; }

    // A path in the folder that reaches the tool at toolPath by a plain path:
    // a link in the folder to the game's folder (the folder that holds the
    // tool's folder), so that ".." from the tool's folder still leads into the
    // game's folders. Empty, with error set, when the link cannot be made.
    std::string ReachByLink(const std::string& toolPath, std::string& error) const;

    // A name for one call's files, never given twice in a run; calls on
    // several threads at once may ask.
    std::string NextCallName() const;

private:
    explicit RunFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
    mutable std::atomic<unsigned> calls_{0};
};

// Removes a run folder that was left behind (by a run that was killed): true
// when it is gone. A path that is no run folder of this program (not named
// kRunFolderPrefix and six letters or digits, not in a folder where runs make
// theirs, or itself a link) is refused with false, and nothing is touched.
// A link inside is removed itself and never followed.
bool RemoveRunFolder(const std::string& path);

// One call's own files in the run folder: the log the tool is told to write
// (ABSLOG=), and for a target whose folder holds letters outside ASCII a copy
// of it in a folder of the call's own, which the tool is handed instead. All
// of them go when the object goes.
class CallFiles {
public:
    CallFiles(const RunFolder& folder, const std::string& target);
    ~CallFiles();
    CallFiles(const CallFiles&) = delete;
    CallFiles& operator=(const CallFiles&) = delete;

    // Why the target could not be staged; empty when the call may go ahead.
    const std::string& Error() const { return error_; }
    bool Staged() const { return !stagedFolder_.empty(); }
    // The path the tool is handed: the target, or its staged copy.
    const std::string& Target() const { return target_; }
    const std::string& Log() const { return log_; }

private:
    std::string target_;
    std::string log_;
    std::string stagedFolder_;
    std::string error_;
};
