// The main window's logic: settings at open and close, the browse buttons, the
// checks before a run and the two endings.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "run_fixture.h"
#include "settings/settings.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

using CompressDlgTest = CompressWindowTest;

TEST_F(CompressDlgTest, OpenLoadsSettingsFlagsMissingPathsAndCloseSavesThem) {
    const std::string tool = FakeTool("compress_copy_uz");
    // The slash that joins paths binds tighter than the plus, so the path to gone is built first
    // and then appended; that folder is not created. Delete_Files=2 counts as on and Open_Folder=x
    // as off, which the checks below read as 1 and 0.
    WriteFile(dir / "Velmorantix.ini", "[Compress]\nUCC_Path=" + tool + "\nCompress_Path=" + dir / "gone" +
                                           "\nDelete_Files=2\nOpen_Folder=x\nExit_App=1\n"
                                           "[CompressTimer]\nSeconds=42\n");
    dlg->boxes.zipFiles = false;
    dlg->OnInitDialog();

    EXPECT_EQ(dlg->UccPath, tool);
    EXPECT_EQ(dlg->WorkingFolder, dir / "gone");
    EXPECT_EQ(dlg->uccPathShown, tool);
    EXPECT_EQ(dlg->workingFolderShown, dir / "gone");
    EXPECT_EQ(dlg->DeleteSourceFiles, 1);
    EXPECT_TRUE(dlg->boxes.deleteSourceFiles);
    EXPECT_EQ(dlg->OpenFolder, 0);
    EXPECT_EQ(dlg->ExitProgram, 1);
    EXPECT_EQ(dlg->ZipFiles, 0);
    EXPECT_EQ(GetTimeoutSeconds(), 42);
    EXPECT_EQ(dlg->UccPathInvalid, 0);
    EXPECT_EQ(dlg->WorkingFolderInvalid, 1);

    // 77 differs from the 42 that was loaded, so finding it in the file shows that closing saves
    // the current timeout and not the one read at open.
    SetTimeoutSeconds(77);
    dlg.reset();
    CompressSettings saved;
    LoadCompressSettings(dir / "Velmorantix.ini", saved);
    EXPECT_EQ(saved.uccPath, tool);
    EXPECT_EQ(saved.workingFolder, dir / "gone");
    EXPECT_EQ(saved.deleteFiles, 1);
    EXPECT_EQ(saved.openFolder, 0);
    EXPECT_EQ(saved.exitApp, 1);
    EXPECT_EQ(saved.timeoutSeconds, 77);
}

TEST_F(CompressDlgTest, OpenListsTheWorkingFolder) {
    WriteFile(dir / "Velmorantix.ini", "[Compress]\nCompress_Path=" + work + "\n");
    WriteFile(work + "/CTF-Face.unr", "x");
    WriteFile(work + "/CTF-Face.unr.uz", "x");
    dlg->OnInitDialog();
    EXPECT_EQ(dlg->packages.list.items, std::vector<std::string>{"CTF-Face.unr"});
    EXPECT_EQ(dlg->WorkingFolderInvalid, 0);
    EXPECT_EQ(GetTimeoutSeconds(), 180);
}

TEST_F(CompressDlgTest, BrowseUccPath) {
    // No file answer is queued at first, so the picker comes back cancelled. BrowseUccPath checks
    // the path again after a cancel too, which is why the flag can change without a new choice.
    dlg->UccPath = dir / "missing/UCC.exe";
    dlg->UccPathInvalid = 1;
    dlg->BrowseUccPath();  // cancelled, path still missing
    EXPECT_EQ(dlg->UccPathInvalid, 1);
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    // This reference points into a vector that later browse calls may append to, so it must not be
    // used after the next BrowseUccPath.
    const FileDialogRequest& request = prompts.fileRequests[0];
    EXPECT_TRUE(request.mustExist);
    EXPECT_FALSE(request.multiple);
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].description, "UCC (UCC.exe)");
    EXPECT_NE(std::find(request.filters[0].patterns.begin(), request.filters[0].patterns.end(), "UCC.exe"),
              request.filters[0].patterns.end());

    // Cancelled again, but the path has appeared meanwhile: the highlight goes.
    platform::CreateFolder(dir / "missing");
    WriteFile(dir / "missing/UCC.exe", "tool");
    const uint64_t labels = dlg->labelsVersion;
    dlg->BrowseUccPath();
    EXPECT_EQ(dlg->UccPathInvalid, 0);
    EXPECT_GT(dlg->labelsVersion, labels);

    prompts.fileAnswers.push_back({dir / "other tool"});
    dlg->BrowseUccPath();
    EXPECT_EQ(dlg->UccPath, dir / "other tool");
    EXPECT_EQ(dlg->uccPathShown, dir / "other tool");
}

TEST_F(CompressDlgTest, BrowseWorkingFolderRefillsTheListAndKeepsRemovedNames) {
    const std::string other = dir / "other";
    platform::CreateFolder(other);
    WriteFile(other + "/Kept.unr", "x");
    WriteFile(other + "/Removed.unr", "x");
    // Removed.unr is in the new folder, but its name is on the exclusion list, which a change of
    // folder must leave alone. Kept.unr alone therefore shows up.
    dlg->packages.exclusions.Add("Removed.unr");
    dlg->WorkingFolderInvalid = 1;
    prompts.folderAnswers.push_back(other);

    dlg->BrowseWorkingFolder();
    ASSERT_EQ(prompts.folderRequests.size(), 1u);
    EXPECT_EQ(prompts.folderRequests[0].second, work);
    EXPECT_EQ(dlg->WorkingFolder, other);
    EXPECT_EQ(dlg->workingFolderShown, other);
    EXPECT_EQ(dlg->packages.list.items, std::vector<std::string>{"Kept.unr"});
    EXPECT_EQ(dlg->WorkingFolderInvalid, 0);
}

TEST_F(CompressDlgTest, AddUsesThePackageFilter) {
    dlg->OnAdd();
    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    const FileDialogRequest& request = prompts.fileRequests[0];
    EXPECT_EQ(request.title, "Select Files to Velmorantix");
    EXPECT_TRUE(request.multiple);
    EXPECT_FALSE(request.mustExist);
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].description, "UT Files (*.u,*.unr, *.uax, *umx, *utx)");
    EXPECT_EQ(request.filters[0].patterns, (std::vector<std::string>{"*.u", "*.unr", "*.uax", "*.umx", "*utx"}));
}

// The three refusals share one prompts object and its warnings add up: one for the flagged path,
// one for the empty list and one for the missing folder, which gives the 3 checked at the end.
TEST_F(CompressDlgTest, ChecksBeforeARun) {
    // A flagged path: only the INVALID PATH warning; the list keeps its entries.
    Packages({"a.unr"});
    dlg->UccPathInvalid = 1;
    dlg->OnCompress();
    EXPECT_EQ(prompts.warnings, std::vector<std::string>{kInvalidPathText});
    EXPECT_EQ(dlg->packages.list.Count(), 1);
    dlg->UccPathInvalid = 0;

    // An empty list.
    dlg->packages.list.Clear();
    dlg->OnCompress();
    EXPECT_EQ(prompts.warnings.back(), "There are no files to compress!\nPlease Check Directory!");

    // A missing working folder: the box, then the picker, and nothing compressed.
    Packages({"a.unr"});
    // The path changes while its flag stays at 0, so OnCompress itself has to notice that the
    // folder is missing.
    dlg->WorkingFolder = dir / "vanished";
    const std::string picked = dir / "picked";
    platform::CreateFolder(picked);
    WriteFile(picked + "/p.unr", "p");
    prompts.folderAnswers.push_back(picked);
    dlg->OnCompress();
    EXPECT_EQ(prompts.warnings.back(), "Cannot find UZ Directory!\nPlease select a working directory.");
    EXPECT_EQ(prompts.folderRequests.size(), 1u);
    EXPECT_EQ(dlg->WorkingFolder, picked);
    EXPECT_EQ(dlg->packages.list.items, std::vector<std::string>{"p.unr"});

    EXPECT_EQ(prompts.warnings.size(), 3u);
    // An untouched console shows that the run was refused before it printed anything. The folder
    // picked here is listed but not compressed in the same call, so it gets no Compress folder.
    EXPECT_TRUE(console.Calls().empty());
    EXPECT_FALSE(platform::Exists(work + "/Compress"));
    EXPECT_FALSE(platform::Exists(picked + "/Compress"));
}

TEST_F(CompressDlgTest, ExitProgramEndingCountsDownOpensTheFolderAndCloses) {
    dlg->ExitProgram = 1;
    dlg->OpenFolder = 1;
    Packages({"a.unr"});
    dlg->OnCompress();

    using std::chrono::milliseconds;
    // One pause of 2000 ms and six of 1000 ms, 8 seconds in all; this ending counts down in place
    // of waiting for a key.
    EXPECT_EQ(console.Sleeps(), (std::vector<milliseconds>{milliseconds(2000), milliseconds(1000),
                                                           milliseconds(1000), milliseconds(1000),
                                                           milliseconds(1000), milliseconds(1000),
                                                           milliseconds(1000)}));
    EXPECT_EQ(console.KeyWaitCount(), 0);
    const auto calls = console.Calls();
    // An event carries the number of console calls made before it, so second - 1 is the index of
    // the last call before the event.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, "open " + work);
    EXPECT_EQ(events[1].first, "postClose");
    // After the countdown's last line, before the console closes.
    EXPECT_EQ(calls[events[0].second - 1].text, "                        0\n\n");
    // With n calls in all, a count of n - 1 leaves just the Close to follow. With 10 calls, for
    // example, the event comes after the ninth.
    EXPECT_EQ(events[1].second, calls.size() - 1);
    EXPECT_EQ(calls.back().kind, RecordingConsole::CallKind::Close);
    EXPECT_EQ(dlg->packages.list.Count(), 0);
}

TEST_F(CompressDlgTest, KeyWaitEndingOpensTheFolderAndKeepsTheWindow) {
    dlg->OpenFolder = 1;
    Packages({"a.unr"});
    dlg->OnCompress();
    EXPECT_TRUE(console.Sleeps().empty());
    EXPECT_EQ(console.KeyWaitCount(), 1);
    const auto calls = console.Calls();
    // A single event means that no close was posted: without ExitProgram the window stays open
    // after the run.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "open " + work);
    EXPECT_EQ(calls[events[0].second - 1].kind, RecordingConsole::CallKind::WaitForKey);
    EXPECT_EQ(events[0].second, calls.size() - 1);
    EXPECT_EQ(calls.back().kind, RecordingConsole::CallKind::Close);

    // Exit copies the boxes into the options and asks for the close.
    dlg->boxes.exitProgram = true;
    dlg->OnExit();
    EXPECT_EQ(dlg->ExitProgram, 1);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].first, "postClose");
}

TEST_F(CompressDlgTest, UnreadableSettingsFileWarnsOnceTheWindowIsShownAndIsLeftAsItIs) {
#ifdef _WIN32
    GTEST_SKIP() << "makes a FIFO, which Windows has not";
#else
    // A FIFO exists at the path but is not a regular file. A plain blocking open for reading would
    // wait until some process opened it for writing, so the load has to give up on it without
    // hanging.
    ASSERT_EQ(::mkfifo((dir / "Velmorantix.ini").c_str(), 0600), 0);
    dlg->OnInitDialog();
    EXPECT_TRUE(prompts.warnings.empty());  // the window is not on screen yet
    // The values the window was made with stay.
    EXPECT_EQ(dlg->UccPath, FakeTool("compress_copy_uz"));
    EXPECT_EQ(dlg->WorkingFolder, work);

    const std::string loadText = SettingsLoadFailedText(dir / "Velmorantix.ini");
    dlg->OnPaint();
    dlg->OnPaint();  // the repaint after the box
    ASSERT_FALSE(prompts.warnings.empty());
    EXPECT_EQ(prompts.warnings[0], loadText);
    EXPECT_EQ(std::count(prompts.warnings.begin(), prompts.warnings.end(), loadText), 1);

    // Closing cannot save over it either, and says so.
    prompts.warnings.clear();
    // Two saves fail here, this call and the one on destruction, but the values are the same, so a
    // single warning is expected.
    EXPECT_FALSE(dlg->SaveSettings());
    dlg.reset();
    EXPECT_EQ(prompts.warnings, std::vector<std::string>{SettingsSaveFailedText(dir / "Velmorantix.ini")});
    struct stat st;
    // lstat looks at the name itself without following a link. A save that replaced the file by
    // renaming another over it would leave a regular file here.
    ASSERT_EQ(::lstat((dir / "Velmorantix.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
#endif
}

TEST_F(CompressDlgTest, FailedSaveWarnsOnceAndAgainOnlyForNewValues) {
    WriteFile(dir / "file", "not a folder");
    // A regular file stands where the path needs a folder, so the save cannot create the settings
    // file, whoever runs the test.
    const std::string settings = dir / "file/Velmorantix.ini";
    auto other = std::make_unique<CCompressDlg>(CCompressDlg::Services{prompts, console, settings});
    other->OnInitDialog();
    EXPECT_TRUE(prompts.warnings.empty());  // nothing there is no fault of the file

    EXPECT_FALSE(other->SaveSettings());
    EXPECT_EQ(prompts.warnings, std::vector<std::string>{SettingsSaveFailedText(settings)});
    // Values that already failed are not warned about twice, but this one is new, so the save on
    // destruction warns again and the total is 2.
    other->DeleteSourceFiles = 1;  // changed after the close's save
    other.reset();
    EXPECT_EQ(prompts.warnings, std::vector<std::string>(2, SettingsSaveFailedText(settings)));
    EXPECT_EQ(ReadFile(dir / "file"), "not a folder");
}

TEST_F(CompressDlgTest, WithoutAHomeFolderTheBoxSaysSoAndNothingIsWritten) {
    auto other = std::make_unique<CCompressDlg>(CCompressDlg::Services{prompts, console, ""});
    other->OnInitDialog();
    other->OnPaint();
    ASSERT_FALSE(prompts.warnings.empty());
    EXPECT_EQ(prompts.warnings[0], SettingsLoadFailedText(""));
    const size_t shown = prompts.warnings.size();
    EXPECT_FALSE(other->SaveSettings());
    other.reset();
    EXPECT_EQ(prompts.warnings.size(), shown);
}

TEST_F(CompressDlgTest, PickedPathsWithALineBreakAreRefusedAndTheOldOnesStay) {
#ifdef _WIN32
    GTEST_SKIP() << "makes folders whose names hold line breaks, which Windows refuses";
#endif
    const std::string tool = dlg->UccPath;
    // The settings file holds one value to a line, so a path with a line break in it could not be
    // read back whole.
    for (const char* name : {"line\nbreak", "carriage\rreturn"}) {
        SCOPED_TRACE(name);
        const std::string folder = dir / name;
        ASSERT_TRUE(platform::CreateFolder(folder));
        // The tool and the package do exist, so the line break is the one reason left for refusing
        // them.
        WriteFile(folder + "/UCC.exe", "tool");
        WriteFile(folder + "/a.unr", "x");
        prompts.warnings.clear();

        prompts.fileAnswers.push_back({folder + "/UCC.exe"});
        dlg->BrowseUccPath();
        EXPECT_EQ(dlg->UccPath, tool);
        EXPECT_EQ(dlg->uccPathShown, "");
        prompts.folderAnswers.push_back(folder);
        dlg->BrowseWorkingFolder();
        EXPECT_EQ(dlg->WorkingFolder, work);
        EXPECT_EQ(dlg->workingFolderShown, "");
        EXPECT_EQ(dlg->packages.list.Count(), 0);
        EXPECT_EQ(prompts.warnings, (std::vector<std::string>{UnstorableValueText(folder + "/UCC.exe"),
                                                              UnstorableValueText(folder)}));
    }
}

// A Windows tool with no wine on the PATH.
class CompressWithoutWineTest : public CompressWindowTest {
protected:
    // Points PATH at a folder that does not exist for as long as the test object lives, so a
    // search for wine finds nothing.
    testsupport::ScopedEnv path{"PATH", "/nonexistent-bin"};
    std::string tool = dir / "UCC.exe";
    // Built from tool, which must stay declared above it: members are initialised in the order of
    // their declaration.
    std::string wineText = "Wine is needed to run " + tool + " and was not found";
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "Windows runs a Windows tool itself, without Wine";
#endif
        CompressWindowTest::SetUp();
        // The two letters MZ open a Windows executable; the rest is plain text.
        WriteFile(tool, "MZ windows program");
        dlg->UccPath = tool;
    }
};

TEST_F(CompressWithoutWineTest, PathCheckFlagsTheToolAndItsBoxSaysWhy) {
    WriteFile(dir / "Velmorantix.ini", "[Compress]\nUCC_Path=" + tool + "\nCompress_Path=" + work + "\n");
    dlg->OnInitDialog();
    EXPECT_EQ(dlg->UccPathInvalid, 1);
    EXPECT_EQ(dlg->WorkingFolderInvalid, 0);
    dlg->OnPaint();
    EXPECT_EQ(prompts.warnings, std::vector<std::string>{wineText});
    Packages({"a.unr"});
    dlg->OnCompress();
    EXPECT_EQ(prompts.warnings, std::vector<std::string>(2, wineText));
    EXPECT_TRUE(console.Calls().empty());

    // With a missing folder as well, both are said.
    dlg->WorkingFolderInvalid = 1;
    EXPECT_FALSE(dlg->WarnIfPathsInvalid());
    EXPECT_EQ(prompts.warnings.back(), wineText + "\n\n" + kInvalidPathText);
}

TEST_F(CompressWithoutWineTest, PickingTheToolFlagsItAndARunnableOneClearsTheFlag) {
    const std::string native = FakeTool("compress_copy_uz");
    dlg->UccPath = native;
    prompts.fileAnswers.push_back({tool});
    dlg->BrowseUccPath();
    EXPECT_EQ(dlg->UccPath, tool);
    // A tool that cannot run is still taken over and flagged, unlike a path with a line break,
    // which is refused.
    EXPECT_EQ(dlg->UccPathInvalid, 1);
    prompts.fileAnswers.push_back({native});
    dlg->BrowseUccPath();
    EXPECT_EQ(dlg->UccPathInvalid, 0);
}

TEST_F(CompressWithoutWineTest, EachFileOfARunSaysWineIsMissing) {
    Packages({"a.unr", "b.u"});
    // Copied now because the run empties the list; the position in it is the number in the file's
    // block.
    const std::vector<std::string> order = dlg->packages.list.items;
    // UccPath was set directly, so no check has flagged it and the run goes ahead.
    dlg->OnCompress();
    const std::string reason = "    (the tool could not be started: " + wineText + ")\n";
    const std::string transcript = Transcript(console);
    for (size_t i = 0; i < 2; ++i) {
        const std::string& name = order[i];
        // Joining the two strings requires the reason to follow the failure block with nothing
        // between them.
        EXPECT_NE(transcript.find(Failure(static_cast<int>(i), name) + reason), std::string::npos) << transcript;
        EXPECT_TRUE(testsupport::FileExists(work + "/Compress/Failed/" + name));
    }
}
