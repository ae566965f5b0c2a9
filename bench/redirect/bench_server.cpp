// Writing the redirect benchmarks' server install and its .uz files, and the codec's own decode of them all.
// SPDX-License-Identifier: MIT
#include "bench/redirect/bench_server.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>

#include "bench/tools/package_source.h"
#include "package/package_writer.h"
#include "platform/cores.h"
#include "platform/fs.h"
#include "platform/scratch.h"
#include "redirect/parallel.h"
#include "uz/uz.h"

namespace redirectbench {

namespace {

// A plain write: flushing each file to the disk would only load it while the timing runs.
void Write(const std::string& path, const void* data, size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file.flush()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

void Write(const std::string& path, const std::string& bytes) { Write(path, bytes.data(), bytes.size()); }

std::string Folder(const std::string& root, const char* name) {
    const std::string path = platform::JoinPath(root, name);
    if (!platform::IsFolder(path) && !platform::CreateFolder(path)) {
        std::fprintf(stderr, "cannot make %s\n", path.c_str());
        std::exit(2);
    }
    return path;
}

// A custom package before it is written: where it goes and what it imports.
struct Planned {
    const char* folder;
    std::string name;       // without extension
    std::string extension;  // with its dot
    std::vector<std::string> imports;
    uint64_t size = 0;
};

// The stock packages the install holds, by folder and file name; every client has them.
struct Stock {
    const char* folder;
    const char* file;
    std::vector<std::string> imports;
};

const Stock kStock[] = {
    {"System", "Core.u", {}},
    {"System", "Engine.u", {"Core"}},
    {"System", "Botpack.u", {"Core", "Engine"}},
    {"Textures", "GenFX.utx", {"Core", "Engine"}},
    {"Textures", "Ancient.utx", {"Core", "Engine"}},
    {"Sounds", "AmbAncient.uax", {"Core", "Engine"}},
    {"Music", "Foregone.umx", {"Core", "Engine"}},
    {"Maps", "DM-Morpheus.unr", {"Core", "Engine", "Botpack", "GenFX", "AmbAncient"}},
};

}  // namespace

BenchServer WriteServer(const std::string& root, int count, uint64_t minBytes, uint64_t maxBytes, uint64_t seed) {
    if (!platform::IsFolder(root) && !platform::CreateFolder(root)) std::exit(2);
    BenchServer server;
    server.root = root;
    for (const char* folder : {"System", "Maps", "Textures", "Sounds", "Music"}) Folder(root, folder);

    // Stock packages are small here: only their names and sizes in the manifest matter.
    std::string manifest = "[Setup]\r\nProduct=UnrealTournament\r\nVersion=436\r\n\r\n[EngineSystemGroup]\r\n";
    for (const Stock& stock : kStock) {
        package::PackageSpec spec;
        spec.imports = stock.imports;
        spec.payload = std::string("stock ") + stock.file;
        const std::string bytes = package::MakePackage(spec);
        Write(platform::JoinPath(platform::JoinPath(root, stock.folder), stock.file), bytes);
        manifest += std::string("File=(Src=") + stock.folder + "\\" + stock.file + ",Size=" +
                    std::to_string(bytes.size()) + ")\r\n";
    }
    Write(platform::JoinPath(platform::JoinPath(root, "System"), "Manifest.ini"), manifest);

    // Of every ten packages two are maps, three textures, two sounds, one
    // music and two code (.u). Each non-map is imported by a map (the maps
    // taken in turn), each texture by a second map as well; a texture
    // imports a sound of its own, and one .u in four is a server package.
    uzbench::Random rng(seed);
    std::vector<Planned> planned;
    std::vector<size_t> maps;
    std::vector<std::string> serverPackages;
    const double spread = std::log(static_cast<double>(maxBytes) / static_cast<double>(minBytes));
    for (int i = 0; i < count; ++i) {
        Planned p;
        char name[32];
        switch (i % 10) {
        case 0:
        case 1:
            std::snprintf(name, sizeof name, "%s-Bench%03d", i % 20 == 0 ? "CTF" : "DM", i);
            p = {"Maps", name, ".unr", {"Core", "Engine", "Botpack", "GenFX", "AmbAncient"}};
            maps.push_back(planned.size());
            break;
        case 2:
        case 3:
        case 4:
            std::snprintf(name, sizeof name, "BenchTex%03d", i);
            p = {"Textures", name, ".utx", {"Core", "Engine"}};
            break;
        case 5:
        case 6:
            std::snprintf(name, sizeof name, "BenchSnd%03d", i);
            p = {"Sounds", name, ".uax", {"Core"}};
            break;
        case 7:
            std::snprintf(name, sizeof name, "BenchMus%03d", i);
            p = {"Music", name, ".umx", {"Core"}};
            break;
        default:
            std::snprintf(name, sizeof name, "BenchMod%03d", i);
            p = {"System", name, ".u", {"Core", "Engine", "Botpack"}};
            break;
        }
        const double u = static_cast<double>(rng.Below(1u << 30)) / static_cast<double>(1u << 30);
        p.size = static_cast<uint64_t>(static_cast<double>(minBytes) * std::exp(spread * u));
        planned.push_back(std::move(p));
    }
    if (maps.empty()) {
        std::fprintf(stderr, "a server of %d packages has no map\n", count);
        std::exit(2);
    }
    size_t turn = 0, lastSound = planned.size();
    for (size_t i = 0; i < planned.size(); ++i) {
        Planned& p = planned[i];
        if (p.extension == ".uax") lastSound = i;
        if (p.extension == ".unr") continue;
        if (p.extension == ".u" && i % 20 == 9) {
            serverPackages.push_back(p.name);
        } else if (p.extension == ".utx" && lastSound < planned.size()) {
            // A texture imports the latest sound, which is then needed through it as well.
            p.imports.push_back(planned[lastSound].name);
        }
        planned[maps[turn++ % maps.size()]].imports.push_back(p.name);
        if (p.extension == ".utx") planned[maps[rng.Below(static_cast<uint32_t>(maps.size()))]].imports.push_back(p.name);
    }

    const standinbench::PackageMaker maker;
    server.custom.resize(planned.size());
    ForEachAtOnce(planned.size(), platform::UsableCores(), [&](size_t i) {
        const Planned& p = planned[i];
        const std::vector<uint8_t> content = maker.Make(p.size, seed * 1000 + i);
        package::PackageSpec spec;
        spec.imports = p.imports;
        spec.payload.assign(content.begin(), content.end());
        const std::string bytes = package::MakePackage(spec);
        CustomPackage& c = server.custom[i];
        c.fileName = p.name + p.extension;
        c.path = platform::JoinPath(platform::JoinPath(root, p.folder), c.fileName);
        c.size = bytes.size();
        Write(c.path, bytes);
    });
    for (const CustomPackage& c : server.custom) server.customBytes += c.size;

    std::string ini = "[URL]\r\nMap=Index.unr\r\n\r\n[Core.System]\r\nPurgeCacheDays=30\r\n"
                      "Paths=..\\System\\*.u\r\nPaths=..\\Maps\\*.unr\r\nPaths=..\\Textures\\*.utx\r\n"
                      "Paths=..\\Sounds\\*.uax\r\nPaths=..\\Music\\*.umx\r\n\r\n[Engine.GameEngine]\r\n";
    for (const std::string& name : serverPackages) ini += "ServerPackages=" + name + "\r\n";
    Write(platform::JoinPath(platform::JoinPath(root, "System"), "UnrealTournament.ini"), ini);
    return server;
}

std::vector<std::string> EncodeInto(const BenchServer& server, const std::string& folder) {
    std::vector<std::string> paths(server.custom.size());
    ForEachAtOnce(server.custom.size(), platform::UsableCores(), [&](size_t i) {
        const CustomPackage& c = server.custom[i];
        std::string bytes;
        if (!platform::ReadFile(c.path, bytes)) std::exit(2);
        const std::vector<uint8_t> uz =
            uz::Encode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), c.fileName, 1);
        paths[i] = platform::JoinPath(folder, c.fileName + ".uz");
        Write(paths[i], uz.data(), uz.size());
    });
    return paths;
}

ServerInstall ReadInstall(const std::string& root) {
    ServerInstallRead read = ReadServerInstall(root);
    if (!read.install) {
        std::fprintf(stderr, "the benchmark's install cannot be read: %s\n", read.error.c_str());
        std::exit(2);
    }
    return std::move(*read.install);
}

int64_t DecodeAll(const std::vector<std::string>& uzPaths, unsigned threads) {
    std::vector<std::pair<int64_t, const std::string*>> order;
    order.reserve(uzPaths.size());
    for (const std::string& path : uzPaths) order.emplace_back(platform::FileSize(path), &path);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::atomic<int64_t> decoded{0};
    std::atomic<bool> failed{false};
    ForEachAtOnce(order.size(), threads, [&](size_t i) {
        std::string file;
        if (!platform::ReadFile(*order[i].second, file)) {
            failed = true;
            return;
        }
        try {
            const uz::Decoded d = uz::Decode(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()), 1);
            decoded += static_cast<int64_t>(d.data.size());
        } catch (const uz::FormatError&) {
            failed = true;
        }
    });
    return failed ? -1 : decoded.load();
}

std::vector<std::string> UzFilesIn(const std::string& folder) {
    std::vector<platform::DirEntry> entries;
    platform::ListFolder(folder, entries);
    std::vector<std::string> paths;
    for (const platform::DirEntry& entry : entries)
        if (!entry.isFolder && entry.name.size() > 3 && entry.name.compare(entry.name.size() - 3, 3, ".uz") == 0)
            paths.push_back(platform::JoinPath(folder, entry.name));
    return paths;
}

void EmptyFolder(const std::string& folder) {
    std::vector<platform::DirEntry> entries;
    platform::ListFolder(folder, entries);
    for (const platform::DirEntry& entry : entries) {
        const std::string path = platform::JoinPath(folder, entry.name);
        if (entry.isFolder ? !platform::RemoveTree(path) : !platform::DeleteFile(path)) {
            std::fprintf(stderr, "cannot remove %s\n", path.c_str());
            std::exit(2);
        }
    }
}

}  // namespace redirectbench
