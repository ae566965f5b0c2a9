// The packages every client of the game has already: those of an install's Manifest.ini, or of the game's last release.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class StockPackages {
public:
    // The package files of a Manifest.ini: its File=(Src=...,Size=...) lines
    // (Master=... and other fields between are skipped) whose file name ends
    // in one of the extensions (lower case, with their dot). Folders in Src,
    // written with backslashes, are dropped: the package's name is what counts.
    static StockPackages FromManifest(const std::string& text, const std::vector<std::string>& extensions);
    // The table of the game's last release, built into the program.
    static StockPackages OfRelease();

    // A file of the game's own, with one size it may have; listed again with
    // another size, it may have either.
    void Add(const std::string& fileName, int64_t size);

    // Whether a package of this name (no extension) comes with the game, in
    // any of the stock files' extensions. Names match without regard to case.
    bool IsStockName(const std::string& packageName) const;
    // Whether the file (name with extension) is a stock file of one of the
    // sizes the list gives for it.
    bool IsStockFile(const std::string& fileName, int64_t size) const;
    // The sizes listed for the file, in the order they came; empty when it is none of the game's.
    std::vector<int64_t> SizesOf(const std::string& fileName) const;

    // The stock files, by lower-case file name: their spelling as first
    // listed and every size listed for them.
    struct File {
        std::string name;
        std::vector<int64_t> sizes;
    };
    const std::map<std::string, File>& Files() const { return files_; }
    bool Empty() const { return files_.empty(); }

private:
    std::map<std::string, File> files_;
    std::set<std::string> names_;  // the files' package names, lower case
};
