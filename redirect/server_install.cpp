// Reading a server's install: its packages found by the search paths' patterns, and its stock list.
// SPDX-License-Identifier: MIT
#include "redirect/server_install.h"

#include <algorithm>

#include "compress/file_list.h"
#include "platform/ascii.h"
#include "platform/fs.h"

namespace {

using platform::EqualIgnoringAsciiCase;
using platform::LowerAscii;

constexpr size_t kMaxManifestBytes = 4u << 20;

// The entry of folder named name without regard to case; empty when there is none.
std::string EntryNamed(const std::string& folder, const std::string& name, bool wantFolder) {
    std::vector<platform::DirEntry> entries;
    platform::ListFolder(folder, entries);
    std::string found;
    for (const platform::DirEntry& entry : entries) {
        if (entry.isFolder != wantFolder || !EqualIgnoringAsciiCase(entry.name, name)) continue;
        if (entry.name == name) return entry.name;
        if (found.empty()) found = entry.name;
    }
    return found;
}

// A search path's pattern as the game uses it: the package's name put for
// its one "*". Nothing for a pattern the game's own files never hold.
struct Pattern {
    std::string prefix, suffix;
};

std::optional<Pattern> PatternOf(const std::string& text) {
    const size_t star = text.find('*');
    if (star == std::string::npos || text.find_first_of("*?", star + 1) != std::string::npos ||
        text.find('?') != std::string::npos)
        return std::nullopt;
    return Pattern{text.substr(0, star), text.substr(star + 1)};
}

// The package name that pattern gives the file, or empty when it does not match.
std::string NameByPattern(const Pattern& pattern, const std::string& fileName) {
    const size_t fixed = pattern.prefix.size() + pattern.suffix.size();
    if (fileName.size() <= fixed) return {};
    if (!EqualIgnoringAsciiCase(std::string_view(fileName).substr(0, pattern.prefix.size()), pattern.prefix) ||
        !EqualIgnoringAsciiCase(std::string_view(fileName).substr(fileName.size() - pattern.suffix.size()),
                                pattern.suffix))
        return {};
    return fileName.substr(pattern.prefix.size(), fileName.size() - fixed);
}

std::string WhyNoInstall(const std::string& root, const std::string& iniFile) {
    if (!platform::IsFolder(root)) return root + " is not a folder";
    const std::string system = EntryNamed(root, "System", true);
    if (system.empty()) return root + " is not a game install: it holds no System folder";
    const std::string systemFolder = platform::JoinPath(root, system);
    if (EntryNamed(systemFolder, "Core.u", false).empty())
        return root + " is not a game install: its System folder holds no Core.u";
    if (!iniFile.empty()) return "the settings file " + iniFile + " cannot be read (see --ini)";
    return "no .ini in " + systemFolder + " says where the game loads its packages (see --ini)";
}

void FindPackages(ServerInstall& install) {
    std::vector<std::pair<std::string, std::string>> looked;  // folder and lower-case pattern of each path
    for (size_t i = 0; i < install.game.paths.size(); ++i) {
        const GameInstall::SearchPath& search = install.game.paths[i];
        const std::optional<Pattern> pattern = PatternOf(search.pattern);
        if (!pattern) {
            install.notes.push_back("the search path " + platform::JoinPath(search.folder, search.pattern) +
                                    " has a pattern the game does not fill with a package's name; it is left out");
            continue;
        }
        const std::pair<std::string, std::string> key = {search.folder, LowerAscii(search.pattern)};
        if (std::find(looked.begin(), looked.end(), key) != looked.end()) continue;  // the same files again
        looked.push_back(key);
        std::vector<platform::DirEntry> entries;
        platform::ListFolder(search.folder, entries);
        // The folder's order is the file system's; sorted, the choice between
        // two names that differ only in case is the same on every run.
        std::sort(entries.begin(), entries.end(),
                  [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
        for (const platform::DirEntry& entry : entries) {
            if (entry.isFolder || platform::IsTemporaryName(entry.name)) continue;
            const std::string name = NameByPattern(*pattern, entry.name);
            if (name.empty()) continue;
            FoundPackage found;
            found.name = name;
            found.fileName = entry.name;
            found.path = platform::JoinPath(search.folder, entry.name);
            found.size = platform::FileSize(found.path);
            found.searchPath = i;
            const auto [at, added] = install.byName.try_emplace(LowerAscii(name), install.packages.size());
            if (added) {
                install.packages.push_back(std::move(found));
            } else {
                install.shadowed.push_back(std::move(found));
            }
        }
    }
}

void ReadStock(ServerInstall& install) {
    const std::string manifest = EntryNamed(install.game.systemFolder, "Manifest.ini", false);
    if (!manifest.empty()) {
        const std::string path = platform::JoinPath(install.game.systemFolder, manifest);
        std::vector<std::string> extensions = kPackageExtensions;
        for (const std::string& extension : install.game.PackageExtensions())
            if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
                extensions.push_back(extension);
        std::string text;
        if (platform::ReadRegularFile(path, kMaxManifestBytes, text) == platform::ReadStatus::Read) {
            install.stock = StockPackages::FromManifest(text, extensions);
            if (!install.stock.Empty()) {
                install.manifestPath = path;
                return;
            }
            install.notes.push_back(path + " lists no packages; the stock packages of the game's last release serve");
        } else {
            install.notes.push_back(path + " cannot be read; the stock packages of the game's last release serve");
        }
    }
    install.stock = StockPackages::OfRelease();
}

}  // namespace

const FoundPackage* ServerInstall::Find(const std::string& name) const {
    const auto found = byName.find(LowerAscii(name));
    return found == byName.end() ? nullptr : &packages[found->second];
}

StockKind ServerInstall::KindOf(const FoundPackage& package) const {
    if (!stock.IsStockName(package.name)) return StockKind::Custom;
    return stock.IsStockFile(package.fileName, package.size) ? StockKind::Stock : StockKind::ChangedStock;
}

bool ServerInstall::IsMap(const FoundPackage& package) {
    const std::string& name = package.fileName;
    return name.size() > 4 && EqualIgnoringAsciiCase(std::string_view(name).substr(name.size() - 4), ".unr");
}

ServerInstallRead ReadServerInstall(const std::string& root, const std::string& iniFile) {
    ServerInstallRead read;
    std::optional<GameInstall> game = ReadGameInstall(root, iniFile);
    if (!game) {
        read.error = WhyNoInstall(root, iniFile);
        return read;
    }
    ServerInstall install;
    install.game = std::move(*game);
    FindPackages(install);
    ReadStock(install);
    read.install = std::move(install);
    return read;
}

std::string InstallTool(const GameInstall& game) {
    for (const char* name : {"UCC.exe", "ucc-bin"}) {
        const std::string found = EntryNamed(game.systemFolder, name, false);
        if (!found.empty()) return platform::JoinPath(game.systemFolder, found);
    }
    return {};
}
