// What a compress run does with its sources: kept in the game's own folders and
// when asked, left alone when edited after their proof, and counted as not done
// when a move fails.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compress/compress_run.h"
#include "platform/fs.h"
#include "run_fixture.h"

using testsupport::DecodedUz;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// A game install as the game reads it: System with Core.u and the game's
// .ini, whose search paths name Maps, a folder outside the install and one
// with a package kind of another game.
void MakeInstall(const std::string& root, const std::string& outside) {
    ASSERT_TRUE(platform::CreateFolder(root));
    ASSERT_TRUE(platform::CreateFolder(root + "/System"));
    ASSERT_TRUE(platform::CreateFolder(root + "/Maps"));
    WriteFile(root + "/System/Core.u", "core");
    WriteFile(root + "/System/UnrealTournament.ini",
              "[URL]\r\nMap=Index.unr\r\n[Core.System]\r\nPaths=..\\System\\*.u\r\nPaths=../Maps/*.unr\r\nPaths=" +
                  outside + "/*.u2m\r\n[Engine.GameEngine]\r\nServerPackages=Botpack\r\n");
}

// Lists names in this order, whatever order the folder lists them in.
void ListInOrder(CCompressDlg& dlg, const std::vector<std::string>& names) {
    dlg.packages.list.Clear();
    for (const std::string& name : names) dlg.packages.list.Append(name);
}

}  // namespace

struct FolderCase {
    const char* label;
    const char* folder;  // below the test's folder
    bool toolInInstall;  // the game's tool is the install's own
    bool kept;
    friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.label; }
};

class GameFolderTest : public CompressWindowTest, public ::testing::WithParamInterface<FolderCase> {};

// In a folder the game loads packages from, a run that deletes sources keeps
// them all and says so once; results still go to Compress.
TEST_P(GameFolderTest, SourcesStayInTheFoldersTheGameLoadsFrom) {
    const FolderCase& c = GetParam();
    const std::string root = dir / "UT", outside = dir / "Extra";
    MakeInstall(root, outside);
    ASSERT_TRUE(platform::CreateFolder(outside));
    ASSERT_TRUE(platform::CreateFolder(root + "/Elsewhere"));
    if (c.toolInInstall) {
        dlg->UccPath = root + "/System/" + platform::BaseName(FakeTool("compress_copy_uz"));
        ASSERT_TRUE(platform::CopyFile(FakeTool("compress_copy_uz"), dlg->UccPath));
    }
    const std::string folder = dir / c.folder;
    dlg->WorkingFolder = folder;
    dlg->DeleteSourceFiles = 1;
    WriteFile(folder + "/DM-Own.unr", "data of DM-Own.unr");
    ListInOrder(*dlg, {"DM-Own.unr"});
    dlg->OnCompress();

    const std::string text = Transcript(console);
    EXPECT_NE(text.find(Success(0, "DM-Own.unr")), std::string::npos) << text;
    EXPECT_EQ(DecodedUz(ReadFile(folder + "/Compress/DM-Own.unr.uz")), "data of DM-Own.unr");
    EXPECT_EQ(FileExists(folder + "/DM-Own.unr"), c.kept) << text;
    const std::string line = "{13}SOURCES STAY >{15} " + folder +
                             ": the game loads its packages from this folder; every source stays where it is\n";
    EXPECT_EQ(text.find(line) != std::string::npos, c.kept) << text;
    EXPECT_FALSE(FileExists(folder + "/Compress/Backup")) << "nothing is backed up";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, GameFolderTest,
    ::testing::Values(FolderCase{"Maps", "UT/Maps", false, true}, FolderCase{"System", "UT/System", false, true},
                      // Named by a search path outside the install: found through the tool's install only.
                      FolderCase{"OutsideWithTheInstallsTool", "Extra", true, true},
                      FolderCase{"OutsideWithAnotherTool", "Extra", false, false},
                      FolderCase{"InTheInstallButNotSearched", "UT/Elsewhere", false, false}),
    [](const auto& info) { return std::string(info.param.label); });

// The install's search paths name the package kinds the list takes.
TEST_F(CompressWindowTest, TheListTakesThePackageKindsTheGameSearchesFor) {
    const std::string root = dir / "UT", outside = dir / "Extra";
    MakeInstall(root, outside);
    ASSERT_TRUE(platform::CreateFolder(outside));
    for (const char* name : {"Mine.u2m", "Mine.UNR", "Mine.txt"}) WriteFile(outside + "/" + name, name);
    dlg->UccPath = root + "/System/UCC.exe";
    dlg->WorkingFolder = outside;
    dlg->RefreshPackageList(true);
    std::vector<std::string> listed = dlg->packages.list.items;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Mine.UNR", "Mine.u2m"}));
}

// Keep Sources: every source stays, the one that fails too.
TEST_F(CompressWindowTest, KeepSourcesLeavesEverySourceWhereItIs) {
    dlg->DeleteSourceFiles = 1;
    dlg->KeepSources = 1;
    Packages({"good.unr", "bad.unr"});
    ListInOrder(*dlg, {"good.unr", "bad.unr"});
    dlg->OnCompress();
    const std::string text = Transcript(console);
    EXPECT_NE(text.find("{13}SOURCES STAY >{15} " + work + ": Keep Sources is on; every source stays where it is\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(Success(0, "good.unr")), std::string::npos) << text;
    EXPECT_NE(text.find(Failure(1, "bad.unr")), std::string::npos) << text;
    EXPECT_EQ(ReadFile(work + "/good.unr"), "data of good.unr");
    EXPECT_EQ(ReadFile(work + "/bad.unr"), "data of bad.unr");
    EXPECT_EQ(DecodedUz(ReadFile(work + "/Compress/good.unr.uz")), "data of good.unr");
    EXPECT_FALSE(FileExists(work + "/Compress/Failed"));
}

// A package edited after its result was proven, while an earlier file's call
// still ran: it stays as edited, its stale result is neither kept nor counted.
TEST_F(CompressWindowTest, APackageEditedAfterItsProofIsKeptAndItsResultNotCounted) {
    dlg->UccPath = FakeTool("compress_reverse_uz");
    dlg->Jobs = 2;
    dlg->DeleteSourceFiles = 1;
    Packages({"Slow4.unr", "Edited0.unr"});
    ListInOrder(*dlg, {"Slow4.unr", "Edited0.unr"});
    const std::string edited = work + "/Edited0.unr";
    testsupport::ScopedEnv by("VX_EDIT_BY", "Slow4.unr");
    testsupport::ScopedEnv file("VX_EDIT_FILE", edited.c_str());
    dlg->OnCompress();

    const std::string text = Transcript(console);
    EXPECT_NE(text.find(Success(0, "Slow4.unr")), std::string::npos) << text;
    EXPECT_NE(text.find(Failure(1, "Edited0.unr") +
                        "    (Edited0.unr changed after it was compressed, so its .uz is out of date; the package "
                        "was left where it is)\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(ReadFile(edited), "data of Edited0.unredited\n");
    EXPECT_FALSE(FileExists(work + "/Edited0.unr.uz"));
    EXPECT_FALSE(FileExists(work + "/Compress/Edited0.unr.uz"));
    EXPECT_FALSE(FileExists(work + "/Compress/Failed/Edited0.unr"));
    EXPECT_NE(text.find("1 succeeded, 1 failed, 0 skipped, in "), std::string::npos) << text;
}

// A run whose moves fail has results that are proven but not where they were
// asked to go: those files are not done, and the summary counts them.
TEST(CompressRunSources, ResultsLeftBehindByFailedMovesAreNotDone) {
    testsupport::TempDir dir{"vx-moves"};
    const std::string work = dir / "work";
    ASSERT_TRUE(platform::CreateFolder(work));
    WriteFile(work + "/Compress", "a file where the folder should be");
    for (const char* name : {"a.unr", "b.unr"}) WriteFile(work + "/" + name, std::string("data of ") + name);
    RecordingConsole console;
    CompressRunOptions options;
    options.uccPath = FakeTool("compress_copy_uz");
    options.workingFolder = work;
    options.jobs = static_cast<unsigned>(testsupport::JobsUnderTest());
    PrepareCompressFolders(console, options);
    const CompressRunResult result = RunCompress(console, options, {"a.unr", "b.unr"});

    EXPECT_EQ(result.succeeded, 0);
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.notDone, 2);
    const std::string text = console.Transcript();
    EXPECT_NE(text.find("0 succeeded, 0 failed, 0 skipped, 2 proven but not put in place, in "), std::string::npos)
        << text;
    EXPECT_EQ(DecodedUz(ReadFile(work + "/a.unr.uz")), "data of a.unr");
    EXPECT_EQ(ReadFile(work + "/a.unr"), "data of a.unr");
}
