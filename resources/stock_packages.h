// The stock packages of the game's last release, for an install without its own Manifest.ini.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>

namespace res {

// One package file of the release as its manifest lists it. A file the
// manifest lists with two sizes (some textures) appears twice.
struct StockFile {
    const char* name;  // the file name, without its folder: "BotPack.u"
    int64_t size;
};

// The release the table was made from ("436").
extern const char* const kReleaseVersion;

// Made by scripts/make_stock_table.py from that release's System/Manifest.ini.
std::span<const StockFile> ReleaseStockFiles();

}  // namespace res
