// The folder picker's start folder and result, file names out of paths, and opening a folder.
// SPDX-License-Identifier: MIT
#include "shell/shell.h"

#include <utility>

#include "platform/fs.h"
#include "platform/launch.h"

std::string g_browseStartFolder;

namespace {

std::function<void(const std::string&)>& FolderOpener() {
    static std::function<void(const std::string&)> opener;
    return opener;
}

}  // namespace

void SetBrowseStartFolder(const std::string& folder) { g_browseStartFolder = folder; }

std::string BrowseForFolder(IPrompts& prompts) {
    std::string chosen = prompts.ChooseFolder("Select Directory", g_browseStartFolder);
    // Only a real folder may be adopted: a picker that lets a file or a typed
    // name through must not change the caller's folder.
    if (chosen.empty() || !platform::IsFolder(chosen)) return {};
    // Folders are held without a trailing separator, except the root itself.
    while (chosen.size() > 1 && platform::IsPathSeparator(chosen.back())) chosen.pop_back();
    return chosen;
}

std::string FileNameFromPath(const std::string& path, bool whole) {
    if (whole) return path;
    const size_t last = platform::LastSeparator(path);
    if (last == std::string::npos) return {};
    return path.substr(last + 1);
}

void OpenFolderInShell(const std::string& path) {
    if (FolderOpener()) {
        FolderOpener()(path);
        return;
    }
    platform::OpenInFileBrowser(path);
}

void SetFolderOpener(std::function<void(const std::string&)> opener) { FolderOpener() = std::move(opener); }
