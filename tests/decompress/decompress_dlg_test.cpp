// The Decompress window's logic: opening, the .uz listing, the "Exit Window"
// box and its transitions, the list handlers and the settings it keeps.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>

#include "decompress_rig.h"
#include "platform/fs.h"

using namespace decompresstest;
using testsupport::WriteFile;

namespace {

// Box 1011 changes its own state before its handler runs; box 1026 does not.
void ClickExitProgram(CDecompressDlg& dlg) {
    dlg.boxes.exitProgram = !dlg.boxes.exitProgram;
    dlg.OnExitProgramClicked();
}

// Nothing is stored before opening, so the values checked here are the defaults themselves.
TEST(DecompressWindow, OpensWithDefaultsWhenNothingIsStored) {
    Rig rig;
    CDecompressDlg& dlg = rig.OpenAsStored();
    EXPECT_EQ(dlg.DecompressFolder, DefaultWorkingFolder());
    EXPECT_EQ(dlg.decompressFolderShown, DefaultWorkingFolder());
    // One check for four flags: with none of them negative, the sum is 0 exactly when all are 0.
    EXPECT_EQ(dlg.DeleteBaseFiles + dlg.OpenFolder + dlg.ExitProgram + dlg.ExitWindow, 0);
    EXPECT_FALSE(dlg.boxes.deleteBaseFiles || dlg.boxes.openFolder || dlg.boxes.exitProgram);
    EXPECT_EQ(dlg.boxes.exitWindow, TriState::Unchecked);
    // The default folder may or may not exist on the machine running the test, so the expected
    // flag is worked out from the disk.
    EXPECT_EQ(dlg.DecompressFolderInvalid, PathExists(DefaultWorkingFolder()) ? 0 : 1);
}

TEST(DecompressWindow, MissingFolderIsFlaggedWarnedOnceAndBlocksTheRun) {
    Rig rig;
    DecompressSettings stored;
    stored.decompressFolder = rig.root / "Gone";
    rig.StoreSettings(stored);
    CDecompressDlg& dlg = rig.OpenAsStored();
    EXPECT_EQ(dlg.DecompressFolderInvalid, 1);
    dlg.OnPaint();
    dlg.OnPaint();  // the repaint the box caused
    // Two paints, one warning: a box that came up at each paint would cause the next paint and so
    // bring itself back without end.
    ASSERT_EQ(rig.prompts.warnings, std::vector<std::string>{kInvalidPathText});

    // The run gives its own warning, the second in total, and returns before a console is opened.
    dlg.OnDecompress();
    EXPECT_EQ(rig.prompts.warnings.size(), 2u);
    EXPECT_TRUE(rig.console.Titles().empty());

    // The browse button clears the flag once the folder exists, even when cancelled.
    std::filesystem::create_directory(rig.root / "Gone");
    // An empty answer stands for a cancelled folder dialog.
    rig.prompts.folderAnswers.push_back("");
    dlg.BrowseDecompressFolder();
    EXPECT_EQ(dlg.DecompressFolderInvalid, 0);
}

TEST(DecompressWindow, EmptyListWarnsWithoutAConsole) {
    Rig rig;
    CDecompressDlg& dlg = rig.Open();
    dlg.OnDecompress();
    EXPECT_EQ(rig.prompts.warnings,
              std::vector<std::string>{"There are no files to Decompress!\nPlease Check Directory!"});
    // Stricter than looking at the titles: not a single console call may have been made.
    EXPECT_TRUE(rig.console.Calls().empty());
}

TEST(DecompressWindow, ListsOnlyUzNamesWithALowerCaseUzAndNeverFolders) {
    Rig rig;
    // A folder path longer than 254 characters is listed like any other.
    const std::string folder = rig.work + "/" + std::string(240, 'd');
    std::filesystem::create_directories(folder);
    // The upper-case name and the .uz2 name test the ending from two sides. Where the file system
    // ignores case, "Map.unr.uz" and "MAP.UNR.UZ" are one file.
    for (const char* name : {"Map.unr.uz", "Song.umx.uz", "MAP.UNR.UZ", "Map.uz2", "readme.txt"})
        WriteFile(folder + "/" + name, "x");
    std::filesystem::create_directory(folder + "/Old.uz");
    // With the archive attribute set, a filter that went by that bit alone would take this folder
    // for a file.
    platform::AddAttributes(folder + "/Old.uz", platform::AttrArchive);

    DecompressSettings stored;
    stored.decompressFolder = folder;
    CDecompressDlg& dlg = rig.Open(stored);

    std::vector<platform::DirEntry> entries;
    // The order of a folder listing depends on the file system, so the expected names are taken
    // from a real listing in its own order.
    ASSERT_TRUE(platform::ListFolder(folder, entries));
    std::vector<std::string> expected;
    for (const platform::DirEntry& entry : entries)
        if (entry.name == "Map.unr.uz" || entry.name == "Song.umx.uz") expected.push_back(entry.name);
    EXPECT_EQ(dlg.files.list.items, expected);
}

TEST(DecompressWindow, RemovedNamesStayHiddenUntilTheWindowIsOpenedAgain) {
    Rig rig;
    WriteFile(rig.work + "/A.unr.uz", "a");
    WriteFile(rig.work + "/B.unr.uz", "b");
    CDecompressDlg& dlg = rig.Open();
    // The position of A.unr.uz depends on the listing order, so it is looked up and turned into an
    // index for Select.
    const auto it = std::find(dlg.files.list.items.begin(), dlg.files.list.items.end(), "A.unr.uz");
    ASSERT_NE(it, dlg.files.list.items.end());
    dlg.files.list.Select(static_cast<int>(it - dlg.files.list.items.begin()), true);
    dlg.OnRemove();
    EXPECT_EQ(dlg.files.list.items, std::vector<std::string>{"B.unr.uz"});
    // The file is still on disk, so a refresh that simply read the folder again would bring the
    // name back.
    dlg.OnRefreshList();
    EXPECT_EQ(dlg.files.list.items, std::vector<std::string>{"B.unr.uz"});

    rig.Close();
    // Both names return, which shows that OnRemove deleted no file and that the hidden names were
    // not carried over to the new window.
    EXPECT_EQ(rig.OpenAsStored().files.list.Count(), 2);
}

TEST(DecompressWindow, AddAsksForUzFilesAndCopiesThemIn) {
    Rig rig;
    WriteFile(rig.sources + "/New.unr.uz", "new");
    CDecompressDlg& dlg = rig.Open();
    // One answer is a list of paths, since the dialog allows several files to be picked; here it
    // holds a single one.
    rig.prompts.fileAnswers.push_back({rig.sources + "/New.unr.uz"});
    dlg.OnAdd();
    ASSERT_EQ(rig.prompts.fileRequests.size(), 1u);
    const FileDialogRequest& request = rig.prompts.fileRequests[0];
    EXPECT_EQ(request.title, "Select Files to Unvelmorantix");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].description, "UT Files (*.uz)");
    // The same pattern is expected twice, so the list must not be reduced to unique entries.
    EXPECT_EQ(request.filters[0].patterns, (std::vector<std::string>{"*.uz", "*.uz"}));
    EXPECT_TRUE(request.multiple);
    EXPECT_EQ(dlg.files.list.items, std::vector<std::string>{"New.unr.uz"});
    // The content is compared too, as a name in the list alone would not prove that the file was
    // copied.
    EXPECT_EQ(testsupport::ReadFile(rig.work + "/New.unr.uz"), "new");
}

TEST(DecompressWindow, BrowsingShowsThePickedFolderAndListsIt) {
    Rig rig;
    std::filesystem::create_directory(rig.root / "Other");
    WriteFile(rig.root / "Other/X.u.uz", "x");
    CDecompressDlg& dlg = rig.Open();
    rig.prompts.folderAnswers.push_back(rig.root / "Other");
    dlg.BrowseDecompressFolder();
    EXPECT_EQ(rig.prompts.folderRequests.back().second, rig.work);  // starts at the current folder
    EXPECT_EQ(dlg.DecompressFolder, rig.root / "Other");
    EXPECT_EQ(dlg.decompressFolderShown, rig.root / "Other");
    EXPECT_EQ(dlg.files.list.items, std::vector<std::string>{"X.u.uz"});
}

TEST(DecompressWindow, APickedFolderWithALineBreakIsRefusedAndTheOldOneStays) {
    Rig rig;
    const std::string picked = rig.root / "two\nlines";
    std::filesystem::create_directory(picked);
    // The folder exists and holds a file that would be listed, so the line break in its name is
    // the one reason left to refuse it.
    WriteFile(picked + "/X.u.uz", "x");
    CDecompressDlg& dlg = rig.Open();
    rig.prompts.folderAnswers.push_back(picked);
    dlg.BrowseDecompressFolder();
    EXPECT_EQ(rig.prompts.warnings, std::vector<std::string>{UnstorableValueText(picked)});
    EXPECT_EQ(dlg.DecompressFolder, rig.work);
    EXPECT_EQ(dlg.decompressFolderShown, rig.work);
    // X.u.uz must not show up: the refusal has to come before the list is filled from the picked
    // folder.
    EXPECT_TRUE(dlg.files.list.items.empty());
    rig.Close();
    EXPECT_EQ(rig.StoredSettings().decompressFolder, rig.work);
}

TEST(DecompressWindow, AFailedSaveAtCloseShowsABoxNamingTheFile) {
    Rig rig;
    CDecompressDlg& dlg = rig.Open();
    // The file turns into a folder while the window is open.
    std::filesystem::remove(rig.settings);
    // A folder at the settings path makes it impossible to write a file there, so the save made
    // while closing fails.
    std::filesystem::create_directory(rig.settings);
    dlg.OpenFolder = 1;
    rig.Close();
    EXPECT_EQ(rig.prompts.warnings, std::vector<std::string>{SettingsSaveFailedText(rig.settings)});
    EXPECT_TRUE(std::filesystem::is_directory(rig.settings));
}

// Box 1026 as the stored Exit_App and Exit_Window leave it.
struct StoredBoxCase {
    const char* name;
    int exitApp, exitWindow;
    TriState box;
    // GoogleTest calls this to print the parameter, so a failure shows the case name instead of
    // the raw bytes of the struct.
    friend void PrintTo(const StoredBoxCase& c, std::ostream* os) { *os << c.name; }
};

class DecompressStoredBox : public testing::TestWithParam<StoredBoxCase> {};

// No box is clicked between opening and closing, so a difference in the stored values would come
// from loading or saving alone.
TEST_P(DecompressStoredBox, OpensFromTheStoredValuesAndSavesThemBackUnclicked) {
    const StoredBoxCase& c = GetParam();
    Rig rig;
    DecompressSettings stored;
    stored.exitApp = c.exitApp;
    stored.exitWindow = c.exitWindow;
    CDecompressDlg& dlg = rig.Open(stored);
    EXPECT_EQ(dlg.boxes.exitWindow, c.box);
    EXPECT_EQ(dlg.boxes.exitProgram, c.exitApp != 0);
    EXPECT_EQ(dlg.ExitWindow, c.exitWindow);
    rig.Close();
    // The number is kept as it was stored: in ExitWindowTwo a 2 is loaded, shown as checked and
    // saved as 2.
    EXPECT_EQ(rig.StoredSettings().exitWindow, c.exitWindow);
    // Exit_App is reduced to 0 or 1 instead: in ExitAppTwo a stored 2 is saved as 1.
    EXPECT_EQ(rig.StoredSettings().exitApp, c.exitApp != 0 ? 1 : 0);
}

// A non-zero Exit_App decides the box whatever Exit_Window holds, which is why Both opens as
// Indeterminate and not as Checked. The names become parts of test names, so they must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DecompressStoredBox,
                         testing::Values(StoredBoxCase{"Neither", 0, 0, TriState::Unchecked},
                                         StoredBoxCase{"ExitWindow", 0, 1, TriState::Checked},
                                         StoredBoxCase{"ExitWindowTwo", 0, 2, TriState::Checked},
                                         StoredBoxCase{"ExitApp", 1, 0, TriState::Indeterminate},
                                         StoredBoxCase{"ExitAppTwo", 2, 0, TriState::Indeterminate},
                                         StoredBoxCase{"Both", 1, 1, TriState::Indeterminate}),
                         [](const auto& info) { return std::string(info.param.name); });

// The four states of the two exit options and the click that leads from one to another.
struct ExitState {
    int exitProgram, exitWindow;
    TriState box;
};
constexpr ExitState kA{0, 0, TriState::Unchecked};
constexpr ExitState kB{0, 1, TriState::Checked};
constexpr ExitState kC{1, 0, TriState::Indeterminate};
// Looks the same as kC on screen. The two differ in exitWindow alone, which the box cannot show
// while exitProgram is on but which decides where switching it off leads.
constexpr ExitState kD{1, 1, TriState::Indeterminate};

// One row of the table: a starting state, the box clicked and the state that must follow. The case
// names spell this out, as in A_ExitProgram_C.
struct TransitionCase {
    const char* name;
    ExitState from;
    bool clickExitProgram;  // box 1011; otherwise box 1026
    ExitState to;
    friend void PrintTo(const TransitionCase& c, std::ostream* os) { *os << c.name; }
};

class DecompressExitTransition : public testing::TestWithParam<TransitionCase> {};

TEST_P(DecompressExitTransition, FollowsTheTable) {
    const TransitionCase& c = GetParam();
    Rig rig;
    DecompressSettings stored;
    stored.exitApp = c.from.exitProgram;
    stored.exitWindow = c.from.exitWindow;
    CDecompressDlg& dlg = rig.Open(stored);
    // Confirms the starting state, since a wrong one would make the result of the click
    // meaningless.
    ASSERT_EQ(dlg.boxes.exitWindow, c.from.box);

    if (c.clickExitProgram)
        ClickExitProgram(dlg);
    else
        dlg.OnExitWindowClicked();

    // The click has to update the values and both boxes at once; the saved section is compared
    // after closing.
    EXPECT_EQ(dlg.ExitProgram, c.to.exitProgram);
    EXPECT_EQ(dlg.boxes.exitProgram, c.to.exitProgram != 0);
    EXPECT_EQ(dlg.ExitWindow, c.to.exitWindow);
    EXPECT_EQ(dlg.boxes.exitWindow, c.to.box);
    rig.Close();
    EXPECT_EQ(rig.StoredSettings().exitApp, c.to.exitProgram);
    EXPECT_EQ(rig.StoredSettings().exitWindow, c.to.exitWindow);
}

// All four states meet both clicks, eight cases in all. Clicking box 1011 flips exitProgram and
// keeps exitWindow, so kB goes to kD and back to kB. Clicking box 1026 flips exitWindow while
// exitProgram is 0 and changes nothing while it is 1, so kC and kD lead to themselves.
INSTANTIATE_TEST_SUITE_P(Cases, DecompressExitTransition,
                         testing::Values(TransitionCase{"A_ExitProgram_C", kA, true, kC},
                                         TransitionCase{"A_ExitWindow_B", kA, false, kB},
                                         TransitionCase{"B_ExitProgram_D", kB, true, kD},
                                         TransitionCase{"B_ExitWindow_A", kB, false, kA},
                                         TransitionCase{"C_ExitProgram_A", kC, true, kA},
                                         TransitionCase{"C_ExitWindow_C", kC, false, kC},
                                         TransitionCase{"D_ExitProgram_B", kD, true, kB},
                                         TransitionCase{"D_ExitWindow_D", kD, false, kD}),
                         [](const auto& info) { return std::string(info.param.name); });

// Any non-zero number counts as on, so the first click takes 2 to 0. Arithmetic such as 1 - 2
// would leave -1, which still counts as on.
TEST(DecompressWindow, StoredExitWindowNumberTurnsOffAtTheFirstClick) {
    Rig rig;
    DecompressSettings stored;
    stored.exitWindow = 2;
    CDecompressDlg& dlg = rig.Open(stored);
    dlg.OnExitWindowClicked();
    EXPECT_EQ(dlg.ExitWindow, 0);
    EXPECT_EQ(dlg.boxes.exitWindow, TriState::Unchecked);
}

TEST(DecompressWindow, OkTakesTheBoxesAndAsksToCloseAndTheSectionIsSavedWhole) {
    Rig rig;
    std::filesystem::create_directory(rig.root / "Other");
    DecompressSettings stored;
    stored.deleteFiles = 3;  // any non-zero number checks the box and holds 1 from then on
    CDecompressDlg& dlg = rig.Open(stored);
    EXPECT_EQ(dlg.DeleteBaseFiles, 1);
    rig.prompts.folderAnswers.push_back(rig.root / "Other");
    dlg.BrowseDecompressFolder();
    // The boxes are changed without calling a click handler, so the new values can reach the
    // settings through OnOK alone.
    dlg.boxes.openFolder = true;
    dlg.boxes.deleteBaseFiles = false;
    dlg.OnOK();
    // OnOK just asks for the window to be closed; the dialog lives on until rig.Close() below.
    EXPECT_EQ(rig.events, std::vector<std::string>{"close"});
    rig.Close();

    const DecompressSettings saved = rig.StoredSettings();
    EXPECT_EQ(saved.decompressFolder, rig.root / "Other");
    // This value went from a stored 3 to 1 on opening and to 0 through the cleared box.
    EXPECT_EQ(saved.deleteFiles, 0);
    EXPECT_EQ(saved.openFolder, 1);
    EXPECT_EQ(saved.exitApp, 0);
    EXPECT_EQ(saved.exitWindow, 0);
}

TEST(DecompressWindow, ClosingWithoutOkSavesTheOptionsAsLastClicked) {
    // Esc and the close box end the window without any handler: only the destructor runs.
    Rig rig;
    CDecompressDlg& dlg = rig.Open();
    dlg.boxes.deleteBaseFiles = true;
    // Copies the box into the option at the click itself; with no OK to follow, that is what gets
    // the value saved.
    dlg.OnBoxClicked();
    ClickExitProgram(dlg);
    rig.Close();
    const DecompressSettings saved = rig.StoredSettings();
    EXPECT_EQ(saved.decompressFolder, rig.work);
    EXPECT_EQ(saved.deleteFiles, 1);
    // The exit option likewise takes effect at its click and is saved without OK.
    EXPECT_EQ(saved.exitApp, 1);
}

}  // namespace
