// Writing the redirect tests' installs: packages by the package writer, the Manifest.ini and the .ini as the game writes them.
// SPDX-License-Identifier: MIT
#include "fixture_install.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "package_writer.h"
#include "platform/fs.h"
#include "support.h"

namespace redirecttest {

namespace {

std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

}  // namespace

FixtureInstall::FixtureInstall(std::string root) : root(std::move(root)) {
    for (const char* folder : {"", "System", "Maps", "Textures", "Sounds", "Music"}) {
        const std::string path = *folder ? platform::JoinPath(this->root, folder) : this->root;
        if (!platform::IsFolder(path) && !platform::CreateFolder(path)) throw std::runtime_error("cannot make " + path);
    }
}

std::string FixtureInstall::Path(const std::string& relative) const {
    std::string path = root;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos) slash = relative.size();
        path = platform::JoinPath(path, relative.substr(start, slash - start));
        start = slash + 1;
    }
    return path;
}

std::string FixtureInstall::Package(const std::string& relative, const std::vector<std::string>& imports,
                                    const std::string& payload) {
    testsupport::PackageSpec spec;
    spec.imports = imports;
    spec.payload = relative + " " + payload;
    const std::string bytes = testsupport::MakePackage(spec);
    testsupport::WriteFile(Path(relative), bytes);
    return bytes;
}

void FixtureInstall::Stock(const std::string& relative, const std::vector<int64_t>& sizes) {
    std::vector<int64_t> listed = sizes;
    if (listed.empty()) listed.push_back(platform::FileSize(Path(relative)));
    for (size_t i = 0; i < listed.size(); ++i) {
        const std::string src = Backslashed(relative);
        // The release writes Master= on some lines, and lists some files twice.
        manifestLines_.push_back(i % 2 == 0 ? "File=(Src=" + src + ",Size=" + std::to_string(listed[i]) + ")"
                                            : "File=(Src=" + src + ",Master=" + src + ",Size=" +
                                                  std::to_string(listed[i]) + ")");
    }
}

void FixtureInstall::WriteManifest() const {
    std::string text = "[Setup]\r\nProduct=UnrealTournament\r\nVersion=436\r\n\r\n[SetupGroup]\r\n"
                       "Copy=(Src=System\\Manifest.ini,Master=System\\Manifest.ini,Size=12986)\r\n\r\n"
                       "[EngineSystemGroup]\r\nFile=(Src=System\\Core.dll,Size=786432)\r\n"
                       "File=(Src=Help\\ReadMe.htm,Master=Help\\ReadMeUTServer.htm,Size=10018)\r\n";
    for (const std::string& line : manifestLines_) text += line + "\r\n";
    testsupport::WriteFile(Path("System/Manifest.ini"), text);
}

void FixtureInstall::WriteIni(const std::vector<std::string>& serverPackages) const {
    std::string text = "[URL]\r\nMap=Index.unr\r\n\r\n[Core.System]\r\nPurgeCacheDays=30\r\n"
                       "Paths=..\\System\\*.u\r\nPaths=../Maps/*.unr\r\nPaths=..\\Textures\\*.utx\r\n"
                       "Paths=../Sounds/*.uax\r\nPaths=..\\Music\\*.umx\r\n\r\n[Engine.GameEngine]\r\n";
    for (const std::string& name : serverPackages) text += "ServerPackages=" + name + "\r\n";
    testsupport::WriteFile(Path("System/UnrealTournament.ini"), text);
}

FixtureInstall WriteServer(const std::string& root) {
    FixtureInstall install(root);
    install.Package("System/Core.u", {});
    install.Package("System/Engine.u", {"Core"});
    install.Package("Textures/Ancient.utx", {"Core"});
    install.Package("Maps/DM-Stock.unr", {"Core", "Engine", "Ancient"});
    install.Package("Sounds/AmbAncient.uax", {"Core"});
    install.Package("Maps/CTF-Other.unr", {"Core", "OtherTex"});
    install.Package("Maps/DM-Lost.unr", {"Core", "Engine", "Botpack", "LostTex", "Mino", "Ancient", "AmbAncient"});
    install.Package("Textures/LostTex.utx", {"Core", "LostDeep"});
    install.Package("Sounds/LostDeep.uax", {"Core"});
    install.Package("Textures/OtherTex.utx", {"Core"});
    install.Package("Music/othertex.umx", {"Core"});
    install.Package("System/SkinPack.u", {"Core", "Engine", "SkinTex"});
    install.Package("Textures/SkinTex.utx", {"Core"});
    install.Package("Textures/Unused.utx", {"Core"});
    for (const char* stock : {"System/Core.u", "System/Engine.u", "Maps/DM-Stock.unr"}) install.Stock(stock);
    install.Stock("Textures/Ancient.utx", {12, platform::FileSize(install.Path("Textures/Ancient.utx"))});
    install.Stock("System/Botpack.u", {39016791});
    install.Stock("Sounds/AmbAncient.uax", {platform::FileSize(install.Path("Sounds/AmbAncient.uax")) + 1});
    install.WriteManifest();
    install.WriteIni({"SkinPack", "Botpack", "Engine"});
    return install;
}

std::map<std::string, FileState> Snapshot(const std::string& root) {
    std::map<std::string, FileState> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::u8path(root))) {
        const std::u8string name = entry.path().u8string();
        const std::string path(name.begin(), name.end());
        FileState state;
        state.stamp = platform::StampFile(path);
        if (entry.is_regular_file()) platform::ReadFile(path, state.bytes);
        files[path] = state;
    }
    return files;
}

}  // namespace redirecttest
