// A game server's install as the game reads it: its search paths and the packages on them, its server packages, and which packages are stock.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "redirect/stock_packages.h"
#include "tool/game_install.h"

// One package file on the game's search paths.
struct FoundPackage {
    std::string name;      // the package's name: what the path's pattern puts for "*", as the folder spells it
    std::string fileName;  // the file's name, as the folder spells it
    std::string path;
    int64_t size = -1;
    size_t searchPath = 0;  // the index of the search path (GameInstall::paths) it was found by
};

enum class StockKind {
    Custom,        // no package of the game's bears its name
    Stock,         // a stock file of a size the stock list gives for it: every client has it
    ChangedStock,  // a stock name, but the file is of none of the sizes listed: clients have the stock one
};

struct ServerInstall {
    GameInstall game;
    StockPackages stock;
    std::string manifestPath;  // the install's Manifest.ini, or empty when the release's table serves
    // The packages the game loads, in the order it looks: the first file of
    // each name (names match without regard to case).
    std::vector<FoundPackage> packages;
    // Files found later under a name already found: the game never loads them.
    std::vector<FoundPackage> shadowed;
    // What reading the install found odd (a pattern it cannot follow, a
    // Manifest.ini that cannot be read), one line each.
    std::vector<std::string> notes;

    // The package the game loads for name (without regard to case), or nullptr.
    const FoundPackage* Find(const std::string& name) const;
    StockKind KindOf(const FoundPackage& package) const;
    // A map: a package file whose name ends in ".unr" (in any case).
    static bool IsMap(const FoundPackage& package);

    std::unordered_map<std::string, size_t> byName;  // lower-case package name -> index into packages
};

struct ServerInstallRead {
    std::optional<ServerInstall> install;
    std::string error;  // why root is no install, one line, when install is empty
};

// The install whose root (the folder that holds System/) is root, with the
// search paths and server packages of iniFile (a path, or a name in System;
// the game's own .ini when empty). Only reads.
ServerInstallRead ReadServerInstall(const std::string& root, const std::string& iniFile = {});

// The install's own tool: System/UCC.exe, or System/ucc-bin of a Linux
// install (names without regard to case); empty when it has neither.
std::string InstallTool(const GameInstall& game);
