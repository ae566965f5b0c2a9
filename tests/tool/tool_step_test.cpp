// The tool step with a tool that reads its command line and its paths the way the game's tool does
// (naive_ucc of fake_tool.cpp): a tool folder with a space, working folders with letters outside ASCII,
// the tool's log, and the run's own folder. Both suites run it; the road through Wine only the Linux one
// (tests/win32/not-on-windows.txt).
// SPDX-License-Identifier: MIT
#include "tool/tool_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/file_safety.h"
#include "platform/fs.h"
#include "platform/scratch.h"
#include "support.h"
#include "tests/support/recording_console.h"

namespace {

namespace fs = std::filesystem;
using testsupport::DecodedUz;
using testsupport::FakeTool;
using testsupport::ScopedEnv;

// The file calls of the platform layer take UTF-8 names on both systems, as these tests' names need.
fs::path Native(const std::string& path) { return fs::path(reinterpret_cast<const char8_t*>(path.c_str())); }

std::string Read(const std::string& path) {
    std::string data;
    return platform::ReadFile(path, data) ? data : "<missing " + path + ">";
}

void Write(const std::string& path, const std::string& data) { ASSERT_TRUE(platform::WriteFileAtomic(path, data)) << path; }

std::vector<std::string> Names(const std::string& folder) {
    std::vector<platform::DirEntry> entries;
    platform::ListFolder(folder, entries);
    std::vector<std::string> names;
    for (const platform::DirEntry& entry : entries) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

void MakeFolders(const std::string& path) { fs::create_directories(Native(path)); }

void InstallProgram(const std::string& from, const std::string& to) {
    fs::copy_file(Native(from), Native(to), fs::copy_options::overwrite_existing);
    fs::permissions(Native(to), fs::perms::owner_all, fs::perm_options::add);
}

// Bytes that compress a little, different for each seed.
std::string PackageBytes(size_t size, uint32_t seed) {
    std::string data;
    data.reserve(size);
    while (data.size() < size) {
        seed = seed * 1103515245u + 12345u;
        data.append(1 + (seed >> 28) % 4, static_cast<char>(seed >> 16));
    }
    data.resize(size);
    return data;
}

ToolStepRequest CompressRequest(const std::string& source) {
    ToolStepRequest request;
    request.verb = "compress";
    request.target = source;
    request.result = source + ".uz";
    request.resultWords = "new " + platform::BaseName(source) + ".uz";
    return request;
}

ToolStepRequest DecompressRequest(const std::string& uz, const std::string& restored) {
    ToolStepRequest request;
    request.verb = "decompress";
    request.target = uz;
    request.result = restored;
    request.resultWords = platform::BaseName(restored);
    return request;
}

const std::string kAccented = "Mes Cartes \xC3\xA9t\xC3\xA9";

// A game's folder of the test's own, <root>/<game>/System/UCC.exe holding the naive tool (under Wine a
// Windows program, which the fake wine runs the naive tool for), and a working folder <root>/<work>.
class Install {
public:
    Install(const std::string& gameName, const std::string& workName, bool throughWine,
            const std::string& program = FakeTool("naive_ucc")) {
        game = root / gameName;
        system = platform::JoinPath(game, "System");
        tool = platform::JoinPath(system, "UCC.exe");
        work = root / workName;
        MakeFolders(system);
        MakeFolders(work);
        if (!throughWine) {
            InstallProgram(program, tool);
            return;
        }
        Write(tool, "MZ a Windows program");
        MakeFolders(root / "bin");
        fs::create_symlink(testsupport::Fixture("naive_wine.sh"), Native(root / "bin/wine"));
        path_ = std::make_unique<ScopedEnv>("PATH", (root / "bin:/usr/bin:/bin").c_str());
        runs_ = std::make_unique<ScopedEnv>("VX_WINE_RUNS", program.c_str());
    }

    testsupport::TempDir root{"vx-step"};
    std::string game, system, tool, work;

private:
    std::unique_ptr<ScopedEnv> path_, runs_;
};

struct RoadCase {
    const char* label;
    const char* game;
    std::string work;
    bool throughWine;
    friend void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.label; }
};

class ToolStepRoads : public ::testing::TestWithParam<RoadCase> {};

TEST_P(ToolStepRoads, EveryPackageComesBackByteForByteAndNothingIsLeftBehind) {
    const RoadCase& c = GetParam();
    Install install(c.game, c.work, c.throughWine);
    const std::vector<std::pair<std::string, std::string>> packages = {
        {"DM-Tempest.unr", PackageBytes(200000, 1)}, {"Cannon.umx", PackageBytes(3000, 2)}, {"Tiny.u", "U"}};
    for (const auto& [name, data] : packages) Write(platform::JoinPath(install.work, name), data);
    // A result of an earlier run is replaced, as the game's tool replaces it.
    Write(platform::JoinPath(install.work, "Cannon.umx.uz"), "an old result");

    std::string runFolder;
    {
        const UccTool tool = PrepareUccTool(install.tool, [&](const std::string& folder) {
            runFolder = folder;
            EXPECT_TRUE(Names(folder).empty()) << "nothing is put in the folder before it is told";
        });
        ASSERT_FALSE(runFolder.empty());
        // Only the road that puts the tool's path among its words needs the link.
        const bool linked = c.throughWine && std::string(c.game).find(' ') != std::string::npos;
        EXPECT_EQ(platform::IsLink(platform::JoinPath(runFolder, "game")), linked);

        for (const auto& [name, data] : packages) {
            SCOPED_TRACE(name);
            const std::string source = platform::JoinPath(install.work, name);
            RecordingConsole console;
            const ToolStepOutcome step = RunToolStep(tool, CompressRequest(source), console);
            ASSERT_TRUE(step.Succeeded()) << ToolReasonText(step) << "\n" << console.Text();
            EXPECT_TRUE(DecodedUz(Read(source + ".uz")) == data);
        }
        for (const auto& [name, data] : packages) {
            SCOPED_TRACE(name);
            const std::string source = platform::JoinPath(install.work, name);
            ASSERT_TRUE(platform::DeleteFile(source));
            const std::string restored = platform::JoinPath(install.system, name);
            RecordingConsole console;
            const ToolStepOutcome step = RunToolStep(tool, DecompressRequest(source + ".uz", restored), console);
            ASSERT_TRUE(step.Succeeded()) << ToolReasonText(step) << "\n" << console.Text();
            EXPECT_TRUE(Read(restored) == data);
            ASSERT_TRUE(platform::DeleteFile(restored));
        }
        EXPECT_EQ(Names(install.system), std::vector<std::string>{"UCC.exe"}) << "the log went elsewhere";
        EXPECT_EQ(Names(install.work), (std::vector<std::string>{"Cannon.umx.uz", "DM-Tempest.unr.uz", "Tiny.u.uz"}));
        std::vector<std::string> left = Names(runFolder);
        std::erase(left, "game");
        EXPECT_TRUE(left.empty()) << "each call's copies and log go with the call: " << left.front();
    }
    EXPECT_FALSE(platform::Exists(runFolder));
    EXPECT_EQ(Names(install.system), std::vector<std::string>{"UCC.exe"}) << "the link was removed, not followed";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ToolStepRoads,
    ::testing::Values(RoadCase{"PlainPaths", "UT", "Maps", false},
                      RoadCase{"ToolFolderWithASpace", "Unreal Tournament", "Maps", false},
                      RoadCase{"WorkingFolderOutsideAscii", "UT", kAccented, false},
                      RoadCase{"BothAtOnce", "Unreal Tournament", kAccented, false},
                      RoadCase{"WinePlainPaths", "UT", "Maps", true},
                      RoadCase{"WineToolFolderWithASpace", "Unreal Tournament", "Maps", true},
                      RoadCase{"WineWorkingFolderOutsideAscii", "UT", kAccented, true},
                      RoadCase{"WineBothAtOnce", "Unreal Tournament", kAccented, true}),
    [](const ::testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.label); });

// The fixture is worth its cases only when it fails where the game's tool fails.
TEST(NaiveTool, FailsAsTheGameToolDoesWhenCalledTheWayTheRunsNoLongerCallIt) {
    {
        Install install("Unreal Tournament", "Maps", false);
        const std::string source = platform::JoinPath(install.work, "A.umx");
        Write(source, "package");
        RecordingConsole console;
        const ToolOutcome call = RunUcc(install.tool, "compress", source, console);
        EXPECT_TRUE(call.exited && call.exitStatus == 1) << console.Text();
        EXPECT_NE(console.Text().find("Source compress not found"), std::string::npos) << console.Text();
        EXPECT_EQ(Names(install.work), std::vector<std::string>{"A.umx"});
        EXPECT_EQ(Names(install.system), (std::vector<std::string>{"UCC.exe", "UCC.log"})) << "without ABSLOG";
    }
    {
        Install install("UT", kAccented, false);
        const std::string source = platform::JoinPath(install.work, "A.umx");
        Write(source, "package");
        RecordingConsole console;
        const ToolOutcome call = RunUcc(install.tool, "compress", source, console);
        EXPECT_TRUE(call.exited && call.exitStatus == 1) << console.Text();
        EXPECT_NE(console.Text().find("Source " + install.root.Path()), std::string::npos) << console.Text();
        EXPECT_NE(console.Text().find("Mes Cartes  not found"), std::string::npos) << console.Text();
        EXPECT_EQ(Names(install.work), std::vector<std::string>{"A.umx"});
    }
}

// Calls at once on files of one name in different folders: each works on a copy of its own.
TEST(ToolStepStaging, CallsAtOnceOnFilesOfOneNameEachGetTheirOwnCopy) {
    Install install("UT", kAccented, false);
    constexpr int kFolders = 4;
    std::vector<std::string> sources;
    for (int i = 0; i < kFolders; ++i) {
        const std::string folder = install.root / ("Cartes \xC3\xA9 " + std::to_string(i));
        MakeFolders(folder);
        sources.push_back(platform::JoinPath(folder, "Same.unr"));
        Write(sources.back(), PackageBytes(50000, 10 + i));
    }
    const UccTool tool = PrepareUccTool(install.tool);
    std::vector<ToolStepOutcome> steps(kFolders);
    std::vector<std::thread> threads;
    for (int i = 0; i < kFolders; ++i)
        threads.emplace_back([&, i] {
            RecordingConsole console;
            steps[i] = RunToolStep(tool, CompressRequest(sources[i]), console);
        });
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kFolders; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(steps[i].Succeeded()) << ToolReasonText(steps[i]);
        EXPECT_TRUE(DecodedUz(Read(sources[i] + ".uz")) == PackageBytes(50000, 10 + i));
    }
}

// A call ended by its watchdog, after it wrote a result from the staged copy, leaves what was at the
// result's path as it was, and no copy behind.
TEST(ToolStepStaging, AnEndedCallBringsNothingBackAndLeavesNoCopy) {
    Install install("UT", kAccented, false, FakeTool("compress_hang_after_uz"));
    const std::string source = platform::JoinPath(install.work, "A.umx");
    Write(source, "package");
    Write(source + ".uz", "an old result");
    std::string runFolder;
    const UccTool tool = PrepareUccTool(install.tool, [&](const std::string& folder) { runFolder = folder; });
    std::atomic<bool> fired{false};
    TimeoutWatchdog watchdog(fired);
    ToolStepRequest request = CompressRequest(source);
    request.watchdog = &watchdog;
    request.limitMs = 300;
    RecordingConsole console;
    const ToolStepOutcome step = RunToolStep(tool, request, console);
    EXPECT_EQ(step.reason, ToolReason::TimedOut);
    EXPECT_FALSE(step.ResultWritten());
    EXPECT_EQ(Read(source + ".uz"), "an old result");
    EXPECT_TRUE(Names(runFolder).empty());
}

TEST(ToolNameProblem, OnlyNamesOutsideAsciiAreBeyondTheGameTool) {
    const struct {
        const char* name;
        bool problem;
    } cases[] = {
        {"DM-Deck16.unr", false}, {"With Some Spaces.unr", false}, {"it's \"odd\".u", false},
        {"Carr\xC3\xA9.umx", true}, {"caf\xE9.uax", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!ToolNameProblem(c.name).empty(), c.problem);
    }
    EXPECT_EQ(ToolNameProblem("Carr\xC3\xA9.umx"),
              "its name holds letters outside ASCII, which the game's tool cannot read");
}

// ---- The run's own folder

// A path with one kind of separator and none at its end, so that folders named alike compare equal.
std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

#ifdef _WIN32
constexpr const char* kTemporaryVariable = "TMP";
#else
constexpr const char* kTemporaryVariable = "TMPDIR";
#endif

TEST(RunFolder, IsMadeWhereItsPathIsPlainAndGoesWithTheTool) {
    testsupport::TempDir dir{"vx-runs"};
    MakeFolders(dir / "plain");
    MakeFolders(dir / "not plain");
    const struct {
        const char* name;
        std::string temporary;
        std::string expectedParent;
    } cases[] = {
        {"plain temporary folder", dir / "plain", dir / "plain"},
        {"temporary folder with a space", dir / "not plain", platform::ShortTemporaryFolder()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv temporary(kTemporaryVariable, c.temporary.c_str());
        std::vector<std::string> told;
        std::string path;
        {
            const UccTool tool = PrepareUccTool(FakeTool("compress_copy_uz"), [&](const std::string& folder) {
                told.push_back(folder);
            });
            ASSERT_TRUE(tool.runFolder);
            path = tool.runFolder->Path();
            EXPECT_EQ(told, std::vector<std::string>{path});
            EXPECT_EQ(Slashed(platform::ParentFolder(path)), Slashed(c.expectedParent));
            EXPECT_EQ(platform::BaseName(path).rfind("vx-run-", 0), 0u) << path;
            EXPECT_TRUE(IsPlainPath(path)) << path;
            EXPECT_TRUE(platform::IsFolder(path));
        }
        EXPECT_FALSE(platform::Exists(path));
    }
}

// What a run killed before its end leaves: the folder, the link to the game's folder, a staged copy.
TEST(RemoveRunFolder, RemovesAFolderLeftBehindButNothingItsLinkLeadsTo) {
    testsupport::TempDir dir{"vx-runs"};
    ScopedEnv temporary(kTemporaryVariable, dir.Path().c_str());
    Install install("Unreal Tournament", "Maps", false);
    Write(platform::JoinPath(install.game, "Maps.txt"), "the game's own");
    std::string error;
    RunFolder* left = RunFolder::Make({}, error).release();  // as a killed run leaves it
    ASSERT_TRUE(left) << error;
    const std::string path = left->Path();
    const bool linked = !left->ReachByLink(install.tool, error).empty();
    MakeFolders(platform::JoinPath(path, "1"));
    Write(platform::JoinPath(path, "1/Copy.unr"), "staged");

    EXPECT_TRUE(RemoveRunFolder(path));
    EXPECT_FALSE(platform::Exists(path));
    EXPECT_EQ(Names(install.system), std::vector<std::string>{"UCC.exe"});
    EXPECT_EQ(Read(platform::JoinPath(install.game, "Maps.txt")), "the game's own");
    EXPECT_TRUE(RemoveRunFolder(path)) << "a folder already gone is gone";
    if (!linked) std::cout << "no link could be made here (" << error << "); the folder alone was tried\n";
}

TEST(RemoveRunFolder, RefusesWhatIsNoRunFolderOfOurs) {
    testsupport::TempDir dir{"vx-runs"};
    const std::string temporary = dir / "tmp";
    const std::string elsewhere = dir / "elsewhere";
    MakeFolders(temporary);
    MakeFolders(platform::JoinPath(elsewhere, "vx-run-abc123"));
    ScopedEnv variable(kTemporaryVariable, temporary.c_str());
    const struct {
        const char* name;
        std::string path;
        bool folder;  // else a file
    } cases[] = {
        {"name too short", platform::JoinPath(temporary, "vx-run-abc"), true},
        {"name of another program", platform::JoinPath(temporary, "vx-tmp-abc123"), true},
        {"name with a stray letter", platform::JoinPath(temporary, "vx-run-abc.23"), true},
        {"a file of that name", platform::JoinPath(temporary, "vx-run-abc456"), false},
        {"a folder outside the temporary folders", platform::JoinPath(elsewhere, "vx-run-abc123"), true},
        {"a relative path", "vx-run-abc123", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.folder && c.path != "vx-run-abc123") MakeFolders(c.path);
        if (!c.folder) Write(c.path, "a file");
        if (c.folder && platform::IsFolder(c.path)) Write(platform::JoinPath(c.path, "keep"), "kept");
        EXPECT_FALSE(RemoveRunFolder(c.path));
        if (c.path != "vx-run-abc123") {
            EXPECT_TRUE(platform::Exists(c.folder ? platform::JoinPath(c.path, "keep") : c.path));
        }
    }
#ifndef _WIN32
    // A link named like a run folder is not entered, nor removed.
    const std::string link = platform::JoinPath(temporary, "vx-run-link00");
    fs::create_symlink(Native(elsewhere), Native(link));
    EXPECT_FALSE(RemoveRunFolder(link));
    EXPECT_TRUE(platform::IsLink(link));
    EXPECT_TRUE(platform::Exists(platform::JoinPath(elsewhere, "vx-run-abc123/keep")));
#endif
}

}  // namespace
