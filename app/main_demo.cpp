// The demo program: the real program on a folder of its own, with the build's stand-in tool.
// SPDX-License-Identifier: MIT
//
// The demo keeps everything below one folder ($XDG_DATA_HOME/velmorantix-demo,
// else ~/.local/share/velmorantix-demo):
//   config/Velmorantix.ini   its settings, written on the first start only
//   System/UCC.exe           a copy of the build's stand-in, renewed when the build's is newer
//   Velmorantix/             the working folder; made-up packages that are missing are made again
//   Velmorantix/Compress/    where results land, and the Decompress window's folder
// The user's own settings file is never read or written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/wx_app.h"
#include "package/package_writer.h"
#include "platform/fs.h"
#include "settings/settings.h"

wxIMPLEMENT_APP_NO_MAIN(CCompressApp);

namespace {

namespace fs = std::filesystem;

// A path as UTF-8 for a message; on Windows a path's own characters are wide.
std::string Shown(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The settings file keeps paths of at most 79 characters.
constexpr size_t kLongestStoredPath = 79;

fs::path DemoFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path base = data && *data ? fs::path(data) : fs::path(platform::HomeFolder()) / ".local/share";
    fs::path folder = base / "velmorantix-demo";
    if ((folder / "Velmorantix/Compress").string().size() > kLongestStoredPath ||
        (folder / "System/UCC.exe").string().size() > kLongestStoredPath)
        folder = fs::temp_directory_path() / "velmorantix-demo";
    return folder;
}

fs::path StandInTool(const char* argv0) {
    // <build>/app/velmorantix-demo beside <build>/System/UCC.exe, and installed the same way:
    // <prefix>/lib/velmorantix/bin beside <prefix>/lib/velmorantix/System. The copy beside the
    // program comes first, so an installed demo never runs the tool of the build it came from.
    std::error_code error;
    const fs::path self = fs::canonical(platform::ModulePath().empty() ? argv0 : platform::ModulePath(), error);
    const fs::path beside = self.parent_path().parent_path() / "System" / "UCC.exe";
#ifdef VX_UCC_STANDIN
    if (!fs::exists(beside) && fs::exists(VX_UCC_STANDIN))
        return VX_UCC_STANDIN;
#endif
    return beside;
}

// A made-up package: a real package of the engine around text from a small
// vocabulary with a sprinkling of arbitrary bytes, so the tool has something
// to squeeze and the program's own check takes what it restores for a package.
std::string MadeUpPackage(uint32_t seed, size_t size) {
    static const char* const kWords[] = {
        "Actor",   "Brush",     "Light",   "Texture", "Sound",  "Mover",   "Trigger", "Pawn",
        "Weapon",  "Pickup",    "Zone",    "Emitter", "Mesh",   "Skin",    "Level",   "Player",
        "Decal",   "Projector", "Keypoint", "Navigation", "PathNode", "Inventory", "Ammo", "Shield"};
    std::string data;
    uint32_t state = seed;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    while (data.size() < size) {
        const uint32_t r = next();
        if (r % 16 == 0) {
            for (int i = 0; i < 8; ++i)
                data.push_back(static_cast<char>(next() & 0xFF));
        } else {
            data += kWords[r % (sizeof kWords / sizeof *kWords)];
            data += (r & 0x100) ? '.' : ' ';
        }
    }
    data.resize(size);
    return package::MakePackage(data);
}

bool Prepare(const fs::path& demo, const fs::path& standIn, std::string& settingsFile) {
    const fs::path config = demo / "config", system = demo / "System", work = demo / "Velmorantix";
    std::error_code error;
    for (const fs::path& folder : {config, system, work, work / "Compress"}) {
        fs::create_directories(folder, error);
        if (error) {
            std::fprintf(stderr, "velmorantix-demo: cannot make %s: %s\n", Shown(folder).c_str(),
                         error.message().c_str());
            return false;
        }
    }

    const fs::path tool = system / "UCC.exe";
    if (!fs::exists(standIn)) {
        std::fprintf(stderr, "velmorantix-demo: the stand-in tool %s is missing; build it first\n",
                     Shown(standIn).c_str());
        return false;
    }
    fs::copy_file(standIn, tool, fs::copy_options::update_existing, error);
    if (error) {
        std::fprintf(stderr, "velmorantix-demo: cannot copy %s: %s\n", Shown(standIn).c_str(),
                     error.message().c_str());
        return false;
    }

    struct Package {
        const char* name;
        size_t size;
    };
    const Package packages[] = {{"DM-Demo.unr", 420 * 1024},
                                {"CTF-Demo.unr", 360 * 1024},
                                {"Demo.utx", 300 * 1024},
                                {"Demo.u", 180 * 1024},
                                {"Demo.uax", 240 * 1024},
                                {"Demo.umx", 200 * 1024}};
    uint32_t seed = 1;
    for (const Package& p : packages) {
        const std::string path = (work / p.name).string();
        if (!platform::Exists(path) && !platform::WriteFileAtomic(path, MadeUpPackage(seed, p.size)))
            std::fprintf(stderr, "velmorantix-demo: cannot write %s\n", path.c_str());
        ++seed;
    }

    settingsFile = (config / kSettingsFileName).string();
    if (!platform::Exists(settingsFile)) {
        CompressSettings compress;
        compress.uccPath = tool.string();
        compress.workingFolder = work.string();
        DecompressSettings decompress;
        decompress.decompressFolder = (work / "Compress").string();
        if (!SaveCompressSettings(settingsFile, compress) ||
            !SaveDecompressSettings(settingsFile, decompress)) {
            std::fprintf(stderr, "velmorantix-demo: cannot write %s\n", settingsFile.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path demo = DemoFolder();
    std::string settingsFile;
    if (!Prepare(demo, StandInTool(argv[0]), settingsFile))
        return 1;
    std::printf("velmorantix-demo: working in %s\n", Shown(demo).c_str());
    wxApp::SetInstance(new CCompressApp(settingsFile));
    return wxEntry(argc, argv);
}
