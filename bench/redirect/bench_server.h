// What the redirect benchmarks share: a made-up server install of real packages, its .uz files made by the codec, and decoding them all.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "redirect/server_install.h"

namespace redirectbench {

// One custom package of the install.
struct CustomPackage {
    std::string fileName;  // "DM-Bench007.unr"
    std::string path;
    uint64_t size = 0;
};

struct BenchServer {
    std::string root;
    std::vector<CustomPackage> custom;
    uint64_t customBytes = 0;
};

// Writes a game install under root (made if missing): the stock System/Core.u,
// Engine.u, Botpack.u and a few stock textures, sounds, music and a map, listed
// with their sizes in a Manifest.ini; UnrealTournament.ini with the release's
// search paths and a few server packages; and count custom packages of the
// game's five kinds, of sizes drawn evenly on a log scale from minBytes to
// maxBytes, their content laid out and compressing as the game's packages
// do. Every custom package is needed: the maps are, and every other one is
// imported by a map (some by a texture too), beside the stock packages
// everything imports. Exits when a file cannot be written.
BenchServer WriteServer(const std::string& root, int count, uint64_t minBytes, uint64_t maxBytes, uint64_t seed);

// Writes FILE.uz of each custom package into folder with the codec, as a
// redirect holds them; returns their paths. Exits when one cannot be written.
std::vector<std::string> EncodeInto(const BenchServer& server, const std::string& folder);

// The install as the redirect room reads it; exits when it is none.
ServerInstall ReadInstall(const std::string& root);

// Reads each .uz whole and decodes it with the codec, one file to a thread
// on up to threads threads, the largest first: the least any check of these
// files must do. Returns the bytes decoded, or -1 when one did not decode.
int64_t DecodeAll(const std::vector<std::string>& uzPaths, unsigned threads);

// The paths of folder's .uz files.
std::vector<std::string> UzFilesIn(const std::string& folder);

// Removes what folder holds, keeping the folder.
void EmptyFolder(const std::string& folder);

}  // namespace redirectbench
