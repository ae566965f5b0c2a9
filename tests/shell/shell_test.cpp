// Tests of the shell helpers: file names out of paths, the folder picker's answers, opening a folder.
// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/shell.h"
#include "support.h"

namespace {

// Checks the shell helpers by comparing results with tables and by recording what they ask of
// others. Names are cut from paths with no disk access; the folder picker gets scripted answers
// that are held against a real temporary folder; opening a folder goes to a callback that stores
// the path. The start folder and the opener stay set between calls, so each test sets them before
// the call that uses them.
TEST(FileNameFromPath, TakesThePartAfterTheLastSlash) {
    struct Case {
        std::string path;
        std::string name;
    };
    const Case cases[] = {
        {"/UT/Maps/DM-Deck16.unr", "DM-Deck16.unr"},
        {"DM-Deck16.unr", ""},
        {"/UT/Maps/", ""},
        {"/", ""},
        {"", ""},
#ifdef _WIN32
        // Windows takes either slash.
        {"/UT/Maps\\DM-Deck16.unr", "DM-Deck16.unr"},
        {"C:\\UT\\Maps\\DM-Deck16.unr", "DM-Deck16.unr"},
        {"C:\\UT/Maps\\", ""},
#else
        {"/UT/Maps\\DM-Deck16.unr", "Maps\\DM-Deck16.unr"},  // a backslash is an ordinary character
        {"C:\\UT\\Maps\\DM-Deck16.unr", ""},
        {"\\", ""},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileNameFromPath(c.path, false), c.name);
        // With true as the second argument the path comes back whole, even in the rows where false
        // gives an empty name.
        EXPECT_EQ(FileNameFromPath(c.path, true), c.path);
    }
}

TEST(BrowseForFolder, ReturnsOnlyARealFolder) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "file.unr", "x");
    struct Case {
        const char* name;
        std::string answer;
        std::string result;
    };
    const Case cases[] = {
        {"folder", dir.Path(), dir.Path()},
        {"trailing slash dropped", dir.Path() + "//", dir.Path()},
        {"root kept whole", "/", "/"},
        {"cancelled", "", ""},
        {"a file", dir / "file.unr", ""},
        {"a missing path", dir / "missing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new prompts object for each row keeps the count of one request below tied to this
        // row's call.
        testsupport::ScriptedPrompts prompts;
        prompts.folderAnswers.push_back(c.answer);
        SetBrowseStartFolder(dir / "start");
        EXPECT_EQ(BrowseForFolder(prompts), c.result);
        ASSERT_EQ(prompts.folderRequests.size(), 1u);
        EXPECT_EQ(prompts.folderRequests[0].first, "Select Directory");
        EXPECT_EQ(prompts.folderRequests[0].second, dir / "start");
    }
    // The start folder stays until it is set again.
    testsupport::ScriptedPrompts prompts;
    // No answer is queued, so the picker gets an empty string, as for a cancel; only the recorded
    // request matters here.
    BrowseForFolder(prompts);
    EXPECT_EQ(prompts.folderRequests.at(0).second, dir / "start");
    EXPECT_EQ(g_browseStartFolder, dir / "start");
}

TEST(OpenFolderInShell, HandsThePathToTheOpener) {
    std::vector<std::string> opened;
    SetFolderOpener([&](const std::string& path) { opened.push_back(path); });
    OpenFolderInShell("/ut/Maps with blanks");
    // The opener holds a reference to the local vector, so it is replaced before that vector goes
    // out of scope.
    SetFolderOpener({});
    EXPECT_EQ(opened, std::vector<std::string>{"/ut/Maps with blanks"});
}

}  // namespace
