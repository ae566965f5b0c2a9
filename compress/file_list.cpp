// The file lists of the tool windows: scanning a folder, removed names, and the
// Refresh / Remove / Add handlers.
// SPDX-License-Identifier: MIT
#include "compress/file_list.h"

#include <algorithm>
#include <optional>

#include "platform/ascii.h"
#include "shell/path_checks.h"
#include "tool/game_install.h"
#include "platform/fs.h"
#include "shell/shell.h"

// Fills a window's list from a folder and handles its refresh, remove, add and drop actions. Each
// action ends in Refresh, which rebuilds the list from disk through the name rule and the
// exclusions, so the folder decides what is shown. Removing a name only excludes it and leaves the
// file in place. Dropped files are filtered first and then take the same copying path as added
// ones.
bool ExclusionList::Contains(const std::string& name) const { return set_.count(name) != 0; }

void ExclusionList::Add(const std::string& name) {
    // The set's insert reports whether the name was new, so a name removed twice appears once in
    // names_.
    if (set_.insert(name).second) names_.push_back(name);
}

const std::vector<std::string> kPackageExtensions = {".u", ".unr", ".utx", ".uax", ".umx"};

namespace {

// Whether name ends in extension (lower case, with its dot) in any letter case,
// with something before it.
bool EndsIn(const std::string& name, const std::string& extension) {
    return name.size() > extension.size() &&
           platform::EqualIgnoringAsciiCase(std::string_view(name).substr(name.size() - extension.size()), extension);
}

}  // namespace

bool IsPackageName(const std::string& name) { return IsPackageNameAmong(name, {}); }

bool IsPackageNameAmong(const std::string& name, const std::vector<std::string>& more) {
    const auto ends = [&](const std::string& extension) { return EndsIn(name, extension); };
    return std::any_of(kPackageExtensions.begin(), kPackageExtensions.end(), ends) ||
           std::any_of(more.begin(), more.end(), ends);
}

bool IsUzName(const std::string& name) {
    return name.size() >= 3 && platform::EqualIgnoringAsciiCase(name.substr(name.size() - 3), ".uz") &&
           name.find(".uz") != std::string::npos;
}

std::vector<std::string> GamePackageExtensions(const std::string& uccPath, const std::string& folder) {
    std::vector<std::string> extensions;
    for (const std::optional<GameInstall>& install : {InstallOfTool(uccPath), InstallAround(folder)}) {
        if (!install) continue;
        for (const std::string& extension : install->PackageExtensions())
            if (extension != ".uz" && std::find(kPackageExtensions.begin(), kPackageExtensions.end(), extension) ==
                                          kPackageExtensions.end() &&
                std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
                extensions.push_back(extension);
    }
    return extensions;
}

std::function<bool(const std::string&)> PackageRuleFor(const std::string& uccPath, const std::string& folder) {
    return [more = GamePackageExtensions(uccPath, folder)](const std::string& name) {
        return IsPackageNameAmong(name, more);
    };
}

void FileListLogic::Refresh(const std::string& folder, bool clear) {
    if (clear) list.Clear();
    std::vector<platform::DirEntry> entries;
    if (!platform::ListFolder(folder, entries)) return;
    for (const platform::DirEntry& entry : entries) {
        // A folder is never a package, whatever further attributes it carries.
        if (entry.isFolder || (entry.attributes & platform::AttrDirectory) != 0) continue;
        // What a run killed while writing left behind is no package, whatever its name holds.
        if (platform::IsTemporaryName(entry.name)) continue;
        // Exclusions hold across rescans, so a name removed earlier stays hidden even if its file
        // is added again.
        if (!IsNotExcluded(entry.name)) continue;
        if (rule_(entry.name)) list.Append(entry.name);
    }
}

void FileListLogic::OnRefreshList(const std::string& folder, IPrompts& prompts) {
    Refresh(folder, true);
    if (list.Count() == 0) prompts.ShowWarning("The Directory is Empty!");
}

void FileListLogic::OnRemove(const std::string& folder, IPrompts& prompts) {
    if (list.selectionMark < 0) {
        prompts.ShowWarning("There is nothing selected!");
        return;
    }
    bool any = false;
    for (int i = 0; i < list.Count(); ++i) {
        if (!list.selected[static_cast<size_t>(i)]) continue;
        exclusions.Add(list.items[static_cast<size_t>(i)]);
        any = true;
    }
    // Rescans only after the loop, because Refresh rebuilds the very items and selection being
    // walked. With a mark but nothing selected there is no rescan, yet the mark is still reset.
    if (any) Refresh(folder, true);
    list.selectionMark = -1;
    ++list.version;
}

void FileListLogic::OnAdd(const std::string& folder, const FileDialogRequest& request,
                          IPrompts& prompts) {
    AddFiles(folder, prompts.ChooseFiles(request));
}

void FileListLogic::AddFiles(const std::string& folder, const std::vector<std::string>& paths) {
    for (const std::string& chosen : paths) {
        const std::string name = FileNameFromPath(chosen, false);
        if (name.empty()) continue;
        const std::string target = platform::JoinPath(folder, name);
        // Whatever already has this name in the folder stays as it is.
        if (!PathExists(target)) platform::CopyFile(chosen, target);
    }
    Refresh(folder, true);
}

void FileListLogic::OnDropFiles(const std::string& folder, const std::vector<std::string>& paths,
                                IPrompts& prompts) {
    std::vector<std::string> taken;
    std::string refused;
    for (const std::string& path : paths) {
        const std::string name = FileNameFromPath(path, false);
        // A path must pass the name rule and exist as a non-folder; one without a usable name is
        // reported by its full path.
        if (!name.empty() && rule_(name) && platform::Exists(path) && !platform::IsFolder(path))
            taken.push_back(path);
        else
            refused += "\n" + (name.empty() ? path : name);
    }
    AddFiles(folder, taken);
    if (!refused.empty())
        prompts.ShowWarning("Not added, since this list takes no such files:" + refused);
}
