// The run's own folder: where it is made, the link that reaches the tool by a plain path, each call's files, and its removal.
// SPDX-License-Identifier: MIT
#include "tool/run_folder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file_safety.h"
#include "platform/fs.h"
#include "platform/scratch.h"

namespace {

// The link in a run folder to the game's folder.
constexpr const char* kGameLink = "game";
constexpr size_t kRandomLength = 6;

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiAlnum(char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }

// Whether two paths name one folder by the same names, whichever separators
// they use and however many stand at their ends.
bool SameFolderNames(const std::string& a, const std::string& b) {
    const auto trimmed = [](const std::string& path) {
        size_t end = path.size();
        while (end > 0 && platform::IsPathSeparator(path[end - 1])) --end;
        return path.substr(0, end);
    };
    const std::string x = trimmed(a), y = trimmed(b);
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) {
               return p == q || (platform::IsPathSeparator(p) && platform::IsPathSeparator(q));
           });
}

bool IsRunFolderName(const std::string& name) {
    const size_t prefix = std::strlen(kRunFolderPrefix);
    if (name.size() != prefix + kRandomLength || name.compare(0, prefix, kRunFolderPrefix) != 0) return false;
    for (size_t i = prefix; i < name.size(); ++i)
        if (!IsAsciiAlnum(name[i])) return false;
    return true;
}

}  // namespace

bool IsPlainPath(const std::string& path) {
    if (path.empty()) return false;
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (IsAsciiAlnum(c) || c == '.' || c == '_' || c == '-' || platform::IsPathSeparator(c)) continue;
        // A drive's colon, as in "C:\".
        if (c == ':' && i == 1 && IsAsciiLetter(path[0])) continue;
        return false;
    }
    return true;
}

bool HoldsNonAscii(const std::string& path) {
    for (const char c : path)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

std::unique_ptr<RunFolder> RunFolder::Make(const std::function<void(const std::string&)>& made, std::string& error) {
    std::vector<std::string> places;
    if (const std::string temporary = platform::TemporaryFolder(); IsPlainPath(temporary)) places.push_back(temporary);
    if (const std::string fallback = platform::ShortTemporaryFolder(); places.empty() || places.front() != fallback)
        places.push_back(fallback);
    for (const std::string& place : places) {
        std::string why;
        // Told of before it is made: a run killed at any moment leaves no folder its journal does not name.
        const std::string path = platform::MakeUniqueFolder(place, kRunFolderPrefix, &why, made);
        if (path.empty()) {
            error = "no folder of the run's own could be made in " + place + ": " + why;
            continue;
        }
        std::unique_ptr<RunFolder> folder(new RunFolder(path));
        error.clear();
        return folder;
    }
    return nullptr;
}

RunFolder::~RunFolder() { platform::RemoveTree(path_); }

std::string RunFolder::ReachByLink(const std::string& toolPath, std::string& error) const {
    const std::string systemFolder = platform::ParentFolder(toolPath);
    const std::string gameFolder = platform::ParentFolder(systemFolder);
    const std::string link = platform::JoinPath(path_, kGameLink);
    std::string why;
    if (!platform::MakeFolderLink(gameFolder, link, &why)) {
        error = "no link to " + gameFolder + " could be made in " + path_ + ": " + why;
        return {};
    }
    return platform::JoinPath(platform::JoinPath(link, platform::BaseName(systemFolder)), platform::BaseName(toolPath));
}

std::string RunFolder::NextCallName() const { return std::to_string(++calls_); }

bool RemoveRunFolder(const std::string& path) {
    if (!IsRunFolderName(platform::BaseName(path))) return false;
    const std::string parent = platform::ParentFolder(path);
    if (!SameFolderNames(parent, platform::TemporaryFolder()) &&
        !SameFolderNames(parent, platform::ShortTemporaryFolder()))
        return false;
    if (!platform::Exists(path)) return true;
    if (platform::IsLink(path) || !platform::IsFolder(path)) return false;
    return platform::RemoveTree(path);
}

CallFiles::CallFiles(const RunFolder& folder, const std::string& target) : target_(target) {
    const std::string call = folder.NextCallName();
    log_ = platform::JoinPath(folder.Path(), call + ".log");
    // A name of letters outside ASCII stays such a name in any folder; only
    // the folders before it can be left behind.
    if (!HoldsNonAscii(platform::ParentFolder(target))) return;
    const std::string staged = platform::JoinPath(folder.Path(), call);
    if (!platform::CreateFolder(staged)) {
        error_ = "no folder for a copy of " + platform::BaseName(target) + " could be made in " + folder.Path();
        return;
    }
    stagedFolder_ = staged;
    const std::string copy = platform::JoinPath(staged, platform::BaseName(target));
    if (!platform::CopyFile(target, copy)) {
        error_ = platform::BaseName(target) + " could not be copied to " + staged +
                 ", a folder whose path the game's tool can read";
        return;
    }
    target_ = copy;
}

CallFiles::~CallFiles() {
    if (!stagedFolder_.empty()) platform::RemoveTree(stagedFolder_);
    platform::DeleteFile(log_);
}
