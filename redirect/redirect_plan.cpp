// Planning a redirect: the maps and server packages of a server, their custom imports followed to the end, and the redirect's .uz files held against them.
// SPDX-License-Identifier: MIT
#include "redirect/redirect_plan.h"

#include <algorithm>
#include <deque>
#include <set>
#include <unordered_map>

#include "compress/file_list.h"
#include "console/console.h"
#include "platform/ascii.h"
#include "platform/fs.h"
#include "redirect/parallel.h"
#include "tool/package_file.h"
#include "tool/result_proof.h"

namespace {

using platform::EqualIgnoringAsciiCase;
using platform::LowerAscii;

// How many names the one line about absent stock packages spells out.
constexpr size_t kNamesInALine = 8;

template <typename T>
void AddOnce(std::vector<T>& list, const T& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

std::string WithoutMapExtension(const std::string& name) {
    if (name.size() > 4 && EqualIgnoringAsciiCase(std::string_view(name).substr(name.size() - 4), ".unr"))
        return name.substr(0, name.size() - 4);
    return name;
}

std::string SizesText(const std::vector<int64_t>& sizes) {
    std::string text;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (i > 0) text += i + 1 == sizes.size() ? " or " : ", ";
        text += std::to_string(sizes[i]);
    }
    return text;
}

class Planner {
public:
    Planner(const ServerInstall& install, const PlanOptions& options) : install_(install), options_(options) {}

    RedirectPlan Plan() {
        plan_.whole = options_.maps.empty();
        if (!options_.maps.empty()) {
            for (const std::string& given : options_.maps) {
                const FoundPackage* map = install_.Find(WithoutMapExtension(given));
                if (!map || !ServerInstall::IsMap(*map)) continue;  // MapNamesProblem turns these away first
                if (install_.KindOf(*map) == StockKind::Stock)
                    Warn(WarningKind::StockMap, PrintableName(map->fileName) + " is a stock map: clients have it");
                Need(map->name, NeedReason::Map, {});
            }
        } else {
            for (const FoundPackage& package : install_.packages)
                if (ServerInstall::IsMap(package)) Need(package.name, NeedReason::Map, {});
            for (const std::string& name : install_.game.serverPackages)
                Need(name, NeedReason::ServerPackage, "ServerPackages");
            if (options_.allCustom)
                for (const FoundPackage& package : install_.packages) Need(package.name, NeedReason::Custom, {});
        }
        while (!imports_.empty()) {
            const auto [name, by] = imports_.front();
            imports_.pop_front();
            Need(name, NeedReason::Import, by);
        }
        NoteClashes();
        NoteStockNotInstalled();
        for (const std::string& note : install_.notes) Warn(WarningKind::InstallNote, note);
        return std::move(plan_);
    }

private:
    // A package is needed for reason, by the package (file name) by when it
    // is an import, or "ServerPackages".
    void Need(const std::string& name, NeedReason reason, const std::string& by) {
        const std::string key = LowerAscii(name);
        if (const auto at = planned_.find(key); at != planned_.end()) {
            PlannedPackage& package = plan_.packages[at->second];
            AddOnce(package.reasons, reason);
            if (reason == NeedReason::Import) AddOnce(package.neededBy, by);
            return;
        }
        if (const auto at = missing_.find(key); at != missing_.end()) {
            if (!by.empty()) AddOnce(plan_.missing[at->second].neededBy, by);
            return;
        }
        if (const auto at = unreadable_.find(key); at != unreadable_.end()) {
            if (!by.empty()) AddOnce(plan_.unreadable[at->second].neededBy, by);
            return;
        }
        const FoundPackage* found = install_.Find(name);
        if (!found) {
            if (install_.stock.IsStockName(name)) {
                AddNameOnce(stockNotInstalled_, name);
            } else {
                missing_.emplace(key, plan_.missing.size());
                plan_.missing.push_back({name, by.empty() ? std::vector<std::string>{} : std::vector{by}});
            }
            return;
        }
        const StockKind kind = install_.KindOf(*found);
        if (kind == StockKind::Stock) return;
        if (kind == StockKind::ChangedStock) {
            if (changedWarned_.insert(key).second) WarnChangedStock(*found);
            if (!options_.includeChangedStock) return;
        }
        const package::ReadResult read = ReadPackageFile(found->path);
        if (!read.ok) {
            unreadable_.emplace(key, plan_.unreadable.size());
            plan_.unreadable.push_back(
                {found->fileName, found->path, read.error, by.empty() ? std::vector<std::string>{} : std::vector{by}});
            return;
        }
        PlannedPackage package;
        package.name = found->name;
        package.fileName = found->fileName;
        package.sourcePath = found->path;
        package.size = found->size;
        package.reasons = {reason};
        if (reason == NeedReason::Import) package.neededBy = {by};
        package.changedStock = kind == StockKind::ChangedStock;
        package.uzName = found->fileName + ".uz";
        planned_.emplace(key, plan_.packages.size());
        plan_.packages.push_back(std::move(package));
        for (const std::string& imported : read.info.ImportedPackages())
            if (!EqualIgnoringAsciiCase(imported, found->name)) imports_.emplace_back(imported, found->fileName);
    }

    static void AddNameOnce(std::vector<std::string>& list, const std::string& name) {
        if (std::none_of(list.begin(), list.end(), [&](const std::string& x) { return EqualIgnoringAsciiCase(x, name); }))
            list.push_back(name);
    }

    void Warn(WarningKind kind, std::string text) { plan_.warnings.push_back({kind, std::move(text)}); }

    // Where a file lies, from the install's root when it lies inside it.
    std::string Shown(const std::string& path) const {
        const std::string root = LexicallyNormal(install_.game.root);
        const std::string normal = LexicallyNormal(path);
        if (normal.size() > root.size() && normal.compare(0, root.size(), root) == 0 &&
            platform::IsPathSeparator(normal[root.size()]))
            return PrintableName(normal.substr(root.size() + 1));
        return PrintableName(path);
    }

    void WarnChangedStock(const FoundPackage& package) {
        std::vector<int64_t> sizes = install_.stock.SizesOf(package.fileName);
        std::string text = Shown(package.path) + " bears the name of a stock package but is " +
                           std::to_string(package.size) + " bytes";
        text += sizes.empty() ? " and of another type" : ", where the stock one has " + SizesText(sizes);
        text += options_.includeChangedStock
                    ? ": it goes on the redirect, as --include-changed-stock asks, though clients have the stock one"
                    : ": clients have the stock one, so it stays off the redirect (--include-changed-stock puts it on)";
        Warn(WarningKind::ChangedStock, text);
    }

    void NoteClashes() {
        for (const FoundPackage& other : install_.shadowed) {
            const FoundPackage* loaded = install_.Find(other.name);
            if (!loaded) continue;
            // The release itself holds such pairs (Credits.umx and credits.utx): no news to anyone.
            if (install_.KindOf(*loaded) == StockKind::Stock && install_.KindOf(other) == StockKind::Stock) continue;
            Warn(WarningKind::NameClash, "two packages are named " + PrintableName(loaded->name) + ": the game loads " +
                                             Shown(loaded->path) + ", never " + Shown(other.path));
        }
    }

    void NoteStockNotInstalled() {
        plan_.stockNotInstalled = stockNotInstalled_;
        if (stockNotInstalled_.empty()) return;
        std::string names;
        for (size_t i = 0; i < stockNotInstalled_.size() && i < kNamesInALine; ++i)
            names += (i > 0 ? ", " : "") + PrintableName(stockNotInstalled_[i]);
        if (stockNotInstalled_.size() > kNamesInALine)
            names += " and " + std::to_string(stockNotInstalled_.size() - kNamesInALine) + " more";
        const size_t n = stockNotInstalled_.size();
        Warn(WarningKind::StockNotInstalled, std::to_string(n) + (n == 1 ? " stock package" : " stock packages") +
                                                 " the plan refers to " + (n == 1 ? "is" : "are") +
                                                 " not in the install (" + names + "): clients have " +
                                                 (n == 1 ? "it" : "them") + ", so the redirect needs none");
    }

    const ServerInstall& install_;
    const PlanOptions& options_;
    RedirectPlan plan_;
    std::unordered_map<std::string, size_t> planned_, missing_, unreadable_;
    std::set<std::string> changedWarned_;
    std::vector<std::string> stockNotInstalled_;
    std::deque<std::pair<std::string, std::string>> imports_;  // name, and the file name of the package importing it
};

}  // namespace

const PlannedPackage* RedirectPlan::ByUzName(const std::string& uzName) const {
    for (const PlannedPackage& package : packages)
        if (EqualIgnoringAsciiCase(package.uzName, uzName)) return &package;
    return nullptr;
}

std::string MapNamesProblem(const ServerInstall& install, const std::vector<std::string>& maps) {
    for (const std::string& given : maps) {
        const FoundPackage* found = install.Find(WithoutMapExtension(given));
        if (!found) return "no map " + PrintableName(given) + " on the game's search paths";
        if (!ServerInstall::IsMap(*found)) return PrintableName(found->fileName) + " is not a map";
    }
    return {};
}

RedirectPlan PlanRedirect(const ServerInstall& install, const PlanOptions& options) {
    return Planner(install, options).Plan();
}

void CompareWithRedirect(RedirectPlan& plan, const std::string& redirectFolder, unsigned threads) {
    plan.redirectFolder = redirectFolder;
    std::vector<platform::DirEntry> entries;
    platform::ListFolder(redirectFolder, entries);
    std::sort(entries.begin(), entries.end(),
              [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
    // What a run keeps for itself lies under dot-names; everything else should be a .uz.
    std::vector<std::string> uzFiles;
    for (const platform::DirEntry& entry : entries) {
        if (entry.name.empty() || entry.name[0] == '.') continue;
        if (!entry.isFolder && IsUzName(entry.name)) {
            uzFiles.push_back(entry.name);
        } else {
            plan.warnings.push_back({WarningKind::StrayFile, "the redirect folder holds " + PrintableName(entry.name) +
                                                                 (entry.isFolder ? ", a folder" : ", which is not a .uz") +
                                                                 "; a redirect holds only .uz files"});
        }
    }
    std::vector<bool> claimed(uzFiles.size(), false);
    std::vector<size_t> toProve;
    for (size_t p = 0; p < plan.packages.size(); ++p) {
        PlannedPackage& package = plan.packages[p];
        const std::string wanted = package.fileName + ".uz";
        size_t at = uzFiles.size();
        for (size_t i = 0; i < uzFiles.size(); ++i) {
            if (claimed[i] || !EqualIgnoringAsciiCase(uzFiles[i], wanted)) continue;
            if (at == uzFiles.size() || uzFiles[i] == wanted) at = i;
        }
        package.uzName = at < uzFiles.size() ? uzFiles[at] : wanted;
        package.uzPath = platform::JoinPath(redirectFolder, package.uzName);
        package.state = UzState::New;
        package.stateDetail.clear();
        if (at == uzFiles.size()) continue;
        claimed[at] = true;
        toProve.push_back(p);
    }
    // The largest first, so the longest proof never starts last.
    std::stable_sort(toProve.begin(), toProve.end(),
                     [&](size_t a, size_t b) { return plan.packages[a].size > plan.packages[b].size; });
    ForEachAtOnce(toProve.size(), threads, [&](size_t i) {
        PlannedPackage& package = plan.packages[toProve[i]];
        const ProofResult proof = ProveCompressed(package.uzPath, package.sourcePath, package.fileName);
        const std::string wanted = package.fileName + ".uz";
        if (!proof.Proven()) {
            package.state = UzState::Changed;
            package.stateDetail = ProofReason(proof);
        } else if (package.uzName != wanted) {
            package.state = UzState::Changed;
            package.stateDetail = "it is named " + PrintableName(package.uzName) + ", which differs from " +
                                  PrintableName(wanted) + " in case";
        } else {
            package.state = UzState::UpToDate;
        }
    });
    plan.stale.clear();
    if (!plan.whole) return;
    for (size_t i = 0; i < uzFiles.size(); ++i) {
        if (claimed[i]) continue;
        const std::string path = platform::JoinPath(redirectFolder, uzFiles[i]);
        plan.stale.push_back({uzFiles[i], path, platform::FileSize(path)});
    }
}

const char* ReasonText(NeedReason reason) {
    switch (reason) {
    case NeedReason::Map: return "map";
    case NeedReason::ServerPackage: return "server package";
    case NeedReason::Import: return "import";
    case NeedReason::Custom: return "custom package";
    }
    return "";
}

const char* StateText(UzState state) {
    switch (state) {
    case UzState::New: return "new";
    case UzState::Changed: return "changed";
    case UzState::UpToDate: return "up to date";
    }
    return "";
}
