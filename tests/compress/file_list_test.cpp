// The package list: which names are listed, removed names, and the Add copy rules.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "compress/file_list.h"
#include "platform/fs.h"
#include "support.h"

using testsupport::ReadFile;
using testsupport::ScriptedPrompts;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Names of folder in the order the file system lists them, keeping only those in `keep`.
std::vector<std::string> InListingOrder(const std::string& folder, const std::set<std::string>& keep) {
    // The file system promises no sorted order. Asking the same platform call for the expected
    // order lets the tests compare whole lists without assuming one.
    std::vector<platform::DirEntry> entries;
    EXPECT_TRUE(platform::ListFolder(folder, entries));
    std::vector<std::string> names;
    for (const auto& e : entries)
        if (keep.count(e.name)) names.push_back(e.name);
    return names;
}

// Matches names exactly, letter case included. A name that is not in the list is passed over
// silently, so a misspelt one selects nothing.
void SelectAll(ListViewModel& list, const std::vector<std::string>& names) {
    for (int i = 0; i < list.Count(); ++i)
        if (std::find(names.begin(), names.end(), list.items[i]) != names.end()) list.Select(i, true);
}

}  // namespace

TEST(NameRules, PackageAndUzNames) {
    struct Case { const char* name; bool package; bool uz; };
    const Case cases[] = {
        {"DM-Deck16.unr", true, false}, {"Botpack.u", true, false},   {"Map.unr.uz", false, true},
        {"Map.uz2", false, false},      {"a.u.bak", false, false},    {"notes.url", false, false},
        {"SONG.UMX", true, false},      {"readme.txt", false, false}, {"Map.UZ", false, false},
        {"Map.uz.UZ", false, true},     {"x.u.uZ", false, false},     {".uz", false, true},
        {"D.UNR", true, false},         {"Textures.uTx", true, false}, {".u", false, false},
        {"GlobalStatsWeb.url", false, false}, {"Map.unr.bak", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsPackageName(c.name), c.package);
        EXPECT_EQ(IsUzName(c.name), c.uz);
    }
}

class PackageListTest : public ::testing::Test {
protected:
    TempDir dir{"vx-list"};
    std::string folder = dir.Path();
    // Carries both the list and the removed names from call to call, which is what the tests with
    // several refreshes rely on. Each test gets a new fixture, so nothing passes between tests.
    FileListLogic logic{IsPackageName};
    ScriptedPrompts prompts;
};

TEST_F(PackageListTest, ListsPackageNamesInListingOrderAndNeverFolders) {
    const std::vector<std::string> files = {"DM-Deck16.unr", "Song.umx", "Map.unr.uz", "Map.uz2",
                                            "a.u.bak",       "notes.url", "LOUD.UMX", "readme.txt"};
    for (const auto& f : files) WriteFile(dir / f, f);
    ASSERT_TRUE(platform::CreateFolder(dir / "Old.u"));
    ASSERT_TRUE(platform::CreateFolder(dir / "Archived.unr"));
    // A folder carrying further attributes is still a folder.
    if (platform::SupportsAttributes(folder)) {
        ASSERT_TRUE(platform::SetAttributes(dir / "Archived.unr", platform::AttrArchive | platform::AttrHidden));
    }

    logic.Refresh(folder, false);
    EXPECT_EQ(logic.list.items,
              InListingOrder(folder, {"DM-Deck16.unr", "Song.umx", "LOUD.UMX"}));
    EXPECT_EQ(logic.list.selectionMark, -1);

    // Refresh without clearing appends; with clearing, starts over.
    logic.Refresh(folder, true);
    EXPECT_EQ(logic.list.Count(), 3);
}

TEST_F(PackageListTest, MissingFolderAndEmptyFolder) {
    // A folder that does not exist is reported just like an empty one, with the same warning and
    // no separate error.
    logic.OnRefreshList(dir / "missing", prompts);
    EXPECT_EQ(logic.list.Count(), 0);
    logic.OnRefreshList(folder, prompts);
    EXPECT_EQ(prompts.warnings, (std::vector<std::string>{"The Directory is Empty!", "The Directory is Empty!"}));

    WriteFile(dir / "a.unr", "x");
    logic.OnRefreshList(folder, prompts);
    // Warnings pile up in `prompts`, so a count still at 2 means that the refresh with a file
    // present added none.
    EXPECT_EQ(prompts.warnings.size(), 2u);
}

TEST_F(PackageListTest, RemoveRecordsSelectedNamesAndRescans) {
    for (const char* f : {"a.unr", "b.unr", "c.unr", "d.unr", "e.unr"}) WriteFile(dir / f, f);
    logic.Refresh(folder, true);
    // Named in a different order from the one expected below, to show that the order of the
    // request has no influence on the recorded order.
    SelectAll(logic.list, {"e.unr", "b.unr", "d.unr"});

    logic.OnRemove(folder, prompts);
    EXPECT_TRUE(prompts.warnings.empty());
    std::vector<std::string> removed = logic.exclusions.Names();
    // Taken in list order, which is the listing order.
    EXPECT_EQ(removed, InListingOrder(folder, {"b.unr", "d.unr", "e.unr"}));
    EXPECT_EQ(logic.list.items, InListingOrder(folder, {"a.unr", "c.unr"}));
    EXPECT_EQ(logic.list.selectionMark, -1);
    // The flags are kept apart from the items, so they are checked as well: one left over from
    // before the rescan would select a name that the user never chose.
    EXPECT_EQ(std::count(logic.list.selected.begin(), logic.list.selected.end(), true), 0);

    // A removed name stays hidden in another folder and after Add copies it in;
    // a name differing only in letter case is not hidden.
    TempDir other{"vx-list-other"};
    WriteFile(other / "b.unr", "other b");
    WriteFile(other / "B.unr", "other B");
    logic.Refresh(other.Path(), true);
    EXPECT_EQ(logic.list.items, std::vector<std::string>{"B.unr"});

    TempDir outside{"vx-list-src"};
    WriteFile(outside / "d.unr", "new d");
    // Add does not overwrite, so the old d.unr has to go first. The new content read below then
    // proves the copy was made, even though the removed name stays off the list.
    platform::DeleteFile(dir / "d.unr");
    // The scripted answer to the next file dialog, a list of the picked paths; OnAdd takes it in
    // place of a user's choice.
    prompts.fileAnswers.push_back({outside / "d.unr"});
    logic.OnAdd(folder, {}, prompts);
    EXPECT_EQ(ReadFile(dir / "d.unr"), "new d");
    EXPECT_EQ(logic.list.items, InListingOrder(folder, {"a.unr", "c.unr"}));
}

TEST_F(PackageListTest, RemoveWithoutSelection) {
    WriteFile(dir / "a.unr", "a");
    logic.Refresh(folder, true);
    logic.OnRemove(folder, prompts);
    EXPECT_EQ(prompts.warnings, std::vector<std::string>{"There is nothing selected!"});

    // A mark without a selected item records nothing and does not rescan.
    logic.list.Select(0, true);
    logic.list.Select(0, false);
    WriteFile(dir / "late.unr", "late");
    logic.OnRemove(folder, prompts);
    EXPECT_EQ(prompts.warnings.size(), 1u);
    EXPECT_TRUE(logic.exclusions.Names().empty());
    // late.unr is on disk but not in the list, which shows that no rescan took place.
    EXPECT_EQ(logic.list.items, std::vector<std::string>{"a.unr"});
    EXPECT_EQ(logic.list.selectionMark, -1);
}

TEST_F(PackageListTest, EveryRemovalIsKeptWithoutLimit) {
    for (int i = 0; i < 201; ++i) WriteFile(dir / ("map" + std::to_string(i) + ".unr"), "x");
    logic.Refresh(folder, true);
    ASSERT_EQ(logic.list.Count(), 201);
    for (int i = 0; i < 201; ++i) logic.list.Select(i, true);
    logic.OnRemove(folder, prompts);
    EXPECT_EQ(logic.exclusions.Names().size(), 201u);
    EXPECT_EQ(logic.list.Count(), 0);

    // The second removal must add to the 201 names already recorded, giving 202, and a refresh in
    // between must not bring back any of the earlier ones.
    WriteFile(dir / "one-more.unr", "x");
    logic.Refresh(folder, true);
    logic.list.Select(0, true);
    logic.OnRemove(folder, prompts);
    EXPECT_EQ(logic.exclusions.Names().size(), 202u);
    EXPECT_EQ(logic.list.Count(), 0);
}

TEST_F(PackageListTest, AddCopiesNewNamesAndNeverOverwrites) {
    TempDir outside{"vx-list-src"};
    WriteFile(dir / "Keep.unr", "original");
    WriteFile(outside / "Keep.unr", "replacement");
    WriteFile(outside / "New Map.unr", "new map");
    ASSERT_TRUE(platform::CreateFolder(dir / "Taken.umx"));
    WriteFile(outside / "Taken.umx", "music");

    FileDialogRequest request;
    request.title = "Pick";
    // Five picks, one of which may be copied: Keep.unr exists already, Taken.umx is the name of a
    // folder here, gone.unr has no source, and the last path ends in a slash and so carries no
    // file name. None of the four may stop New Map.unr or raise a warning.
    prompts.fileAnswers.push_back(
        {outside / "Keep.unr", outside / "New Map.unr", outside / "Taken.umx", outside / "gone.unr", outside.Path() + "/"});
    logic.OnAdd(folder, request, prompts);

    ASSERT_EQ(prompts.fileRequests.size(), 1u);
    EXPECT_EQ(prompts.fileRequests[0].title, "Pick");
    EXPECT_EQ(ReadFile(dir / "Keep.unr"), "original");
    EXPECT_EQ(ReadFile(dir / "New Map.unr"), "new map");
    EXPECT_TRUE(platform::IsFolder(dir / "Taken.umx"));
    EXPECT_FALSE(platform::Exists(dir / "gone.unr"));
    // Taken.umx is missing from the list because it is a folder in the destination, and folders
    // are not listed.
    EXPECT_EQ(logic.list.items, InListingOrder(folder, {"Keep.unr", "New Map.unr"}));
    EXPECT_TRUE(prompts.warnings.empty());
}

TEST_F(PackageListTest, CancelledAddStillRescansWithoutWarning) {
    logic.Refresh(folder, true);
    WriteFile(dir / "late.unr", "late");
    // No answer was queued, which stands for a cancelled dialog. The rescan still picks up
    // late.unr, which was written after the last refresh.
    logic.OnAdd(folder, {}, prompts);
    EXPECT_EQ(logic.list.items, std::vector<std::string>{"late.unr"});
    platform::DeleteFile(dir / "late.unr");
    // The folder is empty by now. OnRefreshList would warn about that, but the rescan after Add
    // stays quiet.
    logic.OnAdd(folder, {}, prompts);
    EXPECT_EQ(logic.list.Count(), 0);
    EXPECT_TRUE(prompts.warnings.empty());
}

// Files dropped from the file manager: what the list takes is added as Add adds
// it, everything else stays where it is and is named in one warning.
TEST(DroppedFiles, TakenAsAddTakesThemTheRestNamedInOneWarning) {
    struct Case {
        const char* what;
        FileListLogic::NameRule rule;
        const char* name;     // the dropped path's name in the source folder
        bool folder;          // the dropped path is a folder
        bool exists;          // a file of this name is in the list's folder already
        bool added;           // the source's bytes land in the list's folder
        bool warned;          // the name appears in the warning
    };
    const Case cases[] = {
        {"package", IsPackageName, "DM-New.unr", false, false, true, false},
        {"package, upper case", IsPackageName, "SONG.UMX", false, false, true, false},
        {"text file", IsPackageName, "readme.txt", false, false, false, true},
        {"uz on the package list", IsPackageName, "DM-New.unr.uz", false, false, false, true},
        {"folder named like a package", IsPackageName, "Maps.unr", true, false, false, true},
        {"name already in the folder", IsPackageName, "DM-Keep.unr", false, true, false, false},
        {"uz on the uz list", IsUzName, "DM-New.unr.uz", false, false, true, false},
        {"package on the uz list", IsUzName, "DM-New.unr", false, false, false, true},
        {"uz folder", IsUzName, "Old.uz", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir list{"vx-drop-list"}, source{"vx-drop-src"};
        const std::string dropped = source / c.name;
        if (c.folder)
            ASSERT_TRUE(platform::CreateFolder(dropped));
        else
            WriteFile(dropped, "dropped");
        if (c.exists)
            WriteFile(list / c.name, "original");
        // A file the list takes, dropped along, goes in whatever the other is.
        const std::string other = c.rule("Other.uz") ? "Other.uz" : "Other.u";
        WriteFile(source / other, "other");
        FileListLogic logic{c.rule};
        ScriptedPrompts prompts;

        logic.OnDropFiles(list.Path(), {dropped, source / other}, prompts);

        EXPECT_EQ(ReadFile(source / c.name), c.folder ? "" : "dropped");  // the source stays
        if (c.folder)
            EXPECT_FALSE(platform::Exists(list / c.name));
        else
            EXPECT_EQ(ReadFile(list / c.name), c.added ? "dropped" : c.exists ? "original" : "");
        EXPECT_EQ(ReadFile(list / other), "other");
        const bool listed = std::count(logic.list.items.begin(), logic.list.items.end(), c.name) > 0;
        EXPECT_EQ(listed, c.added || c.exists);
        EXPECT_EQ(std::count(logic.list.items.begin(), logic.list.items.end(), other), 1);
        if (c.warned) {
            ASSERT_EQ(prompts.warnings.size(), 1u);
            EXPECT_EQ(prompts.warnings[0], std::string("Not added, since this list takes no such files:\n") + c.name);
        } else {
            EXPECT_TRUE(prompts.warnings.empty());
        }
        EXPECT_TRUE(prompts.fileRequests.empty());  // no dialog on a drop
    }
}
