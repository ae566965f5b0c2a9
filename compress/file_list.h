// The file lists of both tool windows: their items, selection, the names the
// user removed, and the Refresh / Remove / Add handlers they share.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "shell/list_model.h"
#include "shell/prompts.h"

// Names removed from a list; kept for the owner's lifetime, without a size limit.
class ExclusionList {
public:
    bool Contains(const std::string& name) const;  // exact, byte for byte
    void Add(const std::string& name);
    const std::vector<std::string>& Names() const { return names_; }

private:
    std::vector<std::string> names_;       // in the order they were removed
    std::unordered_set<std::string> set_;  // the same names, for lookups
};

// The listing rules. Folders are never listed.
// The extensions of the game's packages, with their dot, as the game names them.
extern const std::vector<std::string> kPackageExtensions;  // .u .unr .utx .uax .umx
// Ends in one of kPackageExtensions, or of more (lower case, each with its
// dot), in any letter case.
bool IsPackageName(const std::string& name);
bool IsPackageNameAmong(const std::string& name, const std::vector<std::string>& more);
bool IsUzName(const std::string& name);  // ends in ".uz" in any letter case, and holds ".uz"

// The extensions the game loads packages by, beyond kPackageExtensions: those
// of the search paths of the tool's install and of the install folder lies in.
std::vector<std::string> GamePackageExtensions(const std::string& uccPath, const std::string& folder);

// The rule a list of packages in folder follows: IsPackageNameAmong the game's extensions.
std::function<bool(const std::string&)> PackageRuleFor(const std::string& uccPath, const std::string& folder);

// One window's list of files in its folder.
class FileListLogic {
public:
    using NameRule = std::function<bool(const std::string&)>;
    explicit FileListLogic(NameRule rule) : rule_(std::move(rule)) {}
    // Takes another rule for the rescans from now on.
    void SetRule(NameRule rule) { rule_ = std::move(rule); }

    ListViewModel list;
    ExclusionList exclusions;

    // Rescans folder into the list (emptied first when clear is set).
    void Refresh(const std::string& folder, bool clear);
    bool IsNotExcluded(const std::string& name) const { return !exclusions.Contains(name); }

    // "Refresh List": rescans; warns "The Directory is Empty!" when nothing is listed.
    void OnRefreshList(const std::string& folder, IPrompts& prompts);
    // "Remove": the selected names join the exclusions and the folder is rescanned;
    // warns "There is nothing selected!" when there is no selection mark.
    void OnRemove(const std::string& folder, IPrompts& prompts);
    // "Add": each chosen file is copied into folder under its bare name unless
    // that name exists there already; the folder is rescanned either way.
    void OnAdd(const std::string& folder, const FileDialogRequest& request, IPrompts& prompts);
    // What "Add" does with the chosen files: each is copied into folder under
    // its bare name unless that name exists there already; then a rescan.
    void AddFiles(const std::string& folder, const std::vector<std::string>& paths);
    // Files dropped on the list from the file manager. The existing files this
    // list takes (by its name rule) are added as "Add" adds them; folders and
    // other names are left where they are, and one warning names them.
    void OnDropFiles(const std::string& folder, const std::vector<std::string>& paths, IPrompts& prompts);

private:
    NameRule rule_;
};
