// Small server installs for the redirect tests: real packages with import tables, a Manifest.ini and the game's .ini.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/file_stamp.h"

namespace redirecttest {

// A game install under root, written file by file. Paths are given relative
// to root with forward slashes ("Maps/DM-Lost.unr").
class FixtureInstall {
public:
    explicit FixtureInstall(std::string root);

    const std::string root;

    std::string Path(const std::string& relative) const;
    // Writes a real package that imports these packages; its bytes depend on
    // payload, and so does its GUID. Returns the bytes.
    std::string Package(const std::string& relative, const std::vector<std::string>& imports,
                        const std::string& payload = "first");
    // A line of Manifest.ini for the file, with its size on disk or the sizes given.
    void Stock(const std::string& relative, const std::vector<int64_t>& sizes = {});
    // Writes System/Manifest.ini: the stock lines in the release's form
    // (backslashes, some with Master=), a few lines that are no packages, CR LF ends.
    void WriteManifest() const;
    // Writes System/UnrealTournament.ini: the release's five search paths
    // (some with backslashes) and these ServerPackages.
    void WriteIni(const std::vector<std::string>& serverPackages) const;

private:
    std::vector<std::string> manifestLines_;
};

// The server most tests plan for:
//   stock, on disk:  System/Core.u, System/Engine.u, Textures/Ancient.utx (the manifest lists two sizes),
//                    Maps/DM-Stock.unr (imports Core, Engine, Ancient)
//   stock, absent:   Botpack (System/Botpack.u in the manifest)
//   changed stock:   Sounds/AmbAncient.uax (the manifest gives another size)
//   custom maps:     Maps/CTF-Other.unr (imports Core, OtherTex)
//                    Maps/DM-Lost.unr (imports Core, Engine, Botpack, LostTex, Mino, Ancient, AmbAncient)
//   custom imports:  Textures/LostTex.utx (imports Core, LostDeep), Sounds/LostDeep.uax (imports Core),
//                    Textures/OtherTex.utx (imports Core), and Music/othertex.umx, which the game never loads
//   missing:         Mino
//   server packages: SkinPack (System/SkinPack.u: imports Core, Engine, SkinTex), Botpack, Engine;
//                    Textures/SkinTex.utx (imports Core)
//   not needed:      Textures/Unused.utx (imports Core)
FixtureInstall WriteServer(const std::string& root);

// Every file under root with its stamp (identity, size, times) and bytes.
struct FileState {
    platform::FileStamp stamp;
    std::string bytes;
    bool operator==(const FileState&) const = default;
};
std::map<std::string, FileState> Snapshot(const std::string& root);

}  // namespace redirecttest
