// The file lists of the tool windows: scanning a folder, removed names, and the
// Refresh / Remove / Add handlers.
// SPDX-License-Identifier: MIT
#include "compress/file_list.h"

#include <cctype>

#include "shell/path_checks.h"
#include "platform/fs.h"
#include "shell/shell.h"

bool ExclusionList::Contains(const std::string& name) const { return set_.count(name) != 0; }

void ExclusionList::Add(const std::string& name) {
    if (set_.insert(name).second) names_.push_back(name);
}

bool IsPackageName(const std::string& name) {
    return name.find(".u") != std::string::npos && name.find(".uz") == std::string::npos;
}

bool IsUzName(const std::string& name) {
    if (name.size() < 3) return false;
    const std::string tail = name.substr(name.size() - 3);
    const bool endsUz = tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'u' &&
                        std::tolower(static_cast<unsigned char>(tail[2])) == 'z';
    return endsUz && name.find(".uz") != std::string::npos;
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
        if (!name.empty() && rule_(name) && platform::Exists(path) && !platform::IsFolder(path))
            taken.push_back(path);
        else
            refused += "\n" + (name.empty() ? path : name);
    }
    AddFiles(folder, taken);
    if (!refused.empty())
        prompts.ShowWarning("Not added, since this list takes no such files:" + refused);
}
