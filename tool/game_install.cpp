// Finding a game install and reading the few settings of its .ini that decide where the game loads packages.
// SPDX-License-Identifier: MIT
#include "tool/game_install.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/file_stamp.h"
#include "platform/fs.h"
#include "tool/ucc_tool.h"

namespace {

using platform::EqualIgnoringAsciiCase;
using platform::LowerAscii;

constexpr size_t kMaxIniBytes = 4u << 20;

std::string Trimmed(std::string_view text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    const size_t end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

// The entry of folder named name without regard to case, or name itself.
std::string FoundName(const std::string& folder, const std::string& name) {
    if (platform::Exists(platform::JoinPath(folder, name))) return name;
    std::vector<platform::DirEntry> entries;
    platform::ListFolder(folder, entries);
    for (const platform::DirEntry& entry : entries)
        if (EqualIgnoringAsciiCase(entry.name, name)) return entry.name;
    return {};
}

bool SameFolder(const std::string& a, const std::string& b) {
    const platform::FileStamp x = platform::StampFile(a), y = platform::StampFile(b);
    if (x.exists && y.exists) return x.device == y.device && x.inode == y.inode;
    return LexicallyNormal(a) == LexicallyNormal(b);
}

// The game's settings file in System: the game's own name first, then any
// .ini that says where packages are loaded from.
std::string FindIni(const std::string& systemFolder, std::string* text) {
    for (const char* name : {"UnrealTournament.ini", "Unreal.ini"}) {
        const std::string found = FoundName(systemFolder, name);
        if (found.empty()) continue;
        const std::string path = platform::JoinPath(systemFolder, found);
        if (platform::ReadRegularFile(path, kMaxIniBytes, *text) == platform::ReadStatus::Read) return path;
    }
    std::vector<platform::DirEntry> entries;
    platform::ListFolder(systemFolder, entries);
    std::vector<std::string> names;
    for (const platform::DirEntry& entry : entries) {
        const std::string lower = LowerAscii(entry.name);
        if (!entry.isFolder && lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".ini") == 0)
            names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = platform::JoinPath(systemFolder, name);
        if (platform::ReadRegularFile(path, kMaxIniBytes, *text) == platform::ReadStatus::Read &&
            !IniValues(*text, "Core.System", "Paths").empty())
            return path;
    }
    text->clear();
    return {};
}

}  // namespace

std::vector<std::string> IniValues(const std::string& text, const std::string& section, const std::string& key) {
    std::vector<std::string> values;
    bool inSection = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trimmed(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            inSection = close != std::string::npos && EqualIgnoringAsciiCase(line.substr(1, close - 1), section);
            continue;
        }
        if (!inSection) continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos || !EqualIgnoringAsciiCase(Trimmed(line.substr(0, equals)), key)) continue;
        values.push_back(Trimmed(line.substr(equals + 1)));
    }
    return values;
}

std::string LexicallyNormal(const std::string& path) {
    // The root: "/" here; a drive ("C:\") or a share ("\\server\share") on Windows.
    size_t at = 0;
    std::string root;
#ifdef _WIN32
    if (path.size() >= 2 && path[1] == ':') {
        root = path.substr(0, 2);
        at = 2;
    } else if (path.size() >= 2 && platform::IsPathSeparator(path[0]) && platform::IsPathSeparator(path[1])) {
        root = "\\\\";
        at = 2;
    }
#endif
    const bool absolute = at < path.size() && platform::IsPathSeparator(path[at]);
    std::vector<std::string> parts;
    while (at < path.size()) {
        while (at < path.size() && platform::IsPathSeparator(path[at])) ++at;
        size_t end = at;
        while (end < path.size() && !platform::IsPathSeparator(path[end])) ++end;
        const std::string part = path.substr(at, end - at);
        at = end;
        if (part.empty() || part == ".") continue;
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
        } else if (part == ".." && absolute) {
            continue;  // above the root is the root
        } else {
            parts.push_back(part);
        }
    }
    std::string out = root;
    if (absolute) out += platform::kPathSeparator;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += platform::kPathSeparator;
        out += parts[i];
    }
    return out.empty() ? std::string(".") : out;
}

std::vector<std::string> GameInstall::PackageExtensions() const {
    std::vector<std::string> extensions;
    for (const SearchPath& search : paths) {
        const size_t dot = search.pattern.rfind('.');
        if (dot == std::string::npos) continue;
        const std::string extension = LowerAscii(search.pattern.substr(dot));
        if (extension.size() < 2 || extension.find_first_of("*?") != std::string::npos) continue;
        if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
            extensions.push_back(extension);
    }
    return extensions;
}

bool GameInstall::LoadsPackagesFrom(const std::string& folder) const {
    if (SameFolder(folder, systemFolder)) return true;
    return std::any_of(paths.begin(), paths.end(),
                       [&](const SearchPath& search) { return SameFolder(folder, search.folder); });
}

std::optional<GameInstall> ReadGameInstall(const std::string& root, const std::string& iniFile) {
    GameInstall install;
    install.root = root;
    const std::string systemName = FoundName(root, "System");
    if (systemName.empty()) return std::nullopt;
    install.systemFolder = platform::JoinPath(root, systemName);
    if (!platform::IsFolder(install.systemFolder) || FoundName(install.systemFolder, "Core.u").empty())
        return std::nullopt;
    std::string text;
    if (iniFile.empty()) {
        install.iniFile = FindIni(install.systemFolder, &text);
    } else {
        const bool bare = platform::LastSeparator(iniFile) == std::string::npos;
        install.iniFile = bare ? platform::JoinPath(install.systemFolder, iniFile) : iniFile;
        if (platform::ReadRegularFile(install.iniFile, kMaxIniBytes, text) != platform::ReadStatus::Read)
            install.iniFile.clear();
    }
    if (install.iniFile.empty()) return std::nullopt;
    for (std::string value : IniValues(text, "Core.System", "Paths")) {
#ifndef _WIN32
        // The game's own files write Windows separators; here they are separators too.
        std::replace(value.begin(), value.end(), '\\', '/');
#endif
        const size_t last = platform::LastSeparator(value);
        const std::string folder = last == std::string::npos ? "." : value.substr(0, last);
        const std::string pattern = last == std::string::npos ? value : value.substr(last + 1);
        const bool absolute = !folder.empty() && (platform::IsPathSeparator(folder[0]) ||
                                                  (folder.size() > 1 && folder[1] == ':'));
        install.paths.push_back(
            {LexicallyNormal(absolute ? folder : platform::JoinPath(install.systemFolder, folder)), pattern});
    }
    install.serverPackages = IniValues(text, "Engine.GameEngine", "ServerPackages");
    return install;
}

std::optional<GameInstall> InstallAround(const std::string& folder) {
    // System and the folders of the search paths lie side by side in the root.
    return ReadGameInstall(platform::ParentFolder(LexicallyNormal(folder)));
}

std::optional<GameInstall> InstallOfTool(const std::string& uccPath) {
    const std::string system = SystemFolder(uccPath);
    if (system.empty()) return std::nullopt;
    return ReadGameInstall(platform::ParentFolder(LexicallyNormal(system)));
}
