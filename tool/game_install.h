// A game installation as the game itself reads it: its System folder, its
// settings file's package search paths and server packages.
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

struct GameInstall {
    std::string root;          // the folder that holds System/
    std::string systemFolder;  // root/System
    std::string iniFile;       // the game's settings file, System/UnrealTournament.ini for the game itself

    // One Paths= line of [Core.System]: the folder the game looks in (made
    // absolute against the System folder, as the game takes it) and the
    // pattern of the names it loads there, such as "*.unr".
    struct SearchPath {
        std::string folder;
        std::string pattern;
    };
    std::vector<SearchPath> paths;  // in the order the game looks
    // ServerPackages= of [Engine.GameEngine]: packages every client must have.
    std::vector<std::string> serverPackages;

    // The extensions the search paths load (".unr", ".utx", ...), lower case, each once.
    std::vector<std::string> PackageExtensions() const;
    // Whether the game loads packages from folder: its System folder or a
    // folder of a search path (compared as the same folder on disk).
    bool LoadsPackagesFrom(const std::string& folder) const;
};

// The install whose root is `root`: it must hold System/Core.u and the game's
// settings file (iniFile when given: a path, or a name in System). Nothing
// when either is missing.
std::optional<GameInstall> ReadGameInstall(const std::string& root, const std::string& iniFile = {});

// The install a folder belongs to as one of its own folders: the folder is
// the install's System folder, or its parent is the install's root.
std::optional<GameInstall> InstallAround(const std::string& folder);

// The install the game's tool at uccPath belongs to (its folder is System).
std::optional<GameInstall> InstallOfTool(const std::string& uccPath);

// The settings file's values, for the few keys a run reads: every value of
// key in section (the game repeats keys such as Paths=), in order. Section
// and key names match without regard to case; lines may end in CR LF;
// values are trimmed.
std::vector<std::string> IniValues(const std::string& text, const std::string& section, const std::string& key);

// path with "." and ".." parts resolved by their names alone (no link is
// followed) and repeated separators dropped.
std::string LexicallyNormal(const std::string& path);
