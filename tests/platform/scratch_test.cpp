// Tests of scratch folders: where they go, unique names, and a removal that never follows a link.
// SPDX-License-Identifier: MIT
#include "platform/scratch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "platform/file_safety.h"
#include "platform/fs.h"
#include "support.h"

using namespace platform;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

TEST(TemporaryFolder, FollowsAnAbsoluteTmpdirAndElseIsTmp) {
    const struct {
        const char* tmpdir;  // null: unset
        std::string folder;
    } cases[] = {
        {"/var/tmp/mine/", "/var/tmp/mine"},
        {"/var/tmp", "/var/tmp"},
        {"relative/tmp", "/tmp"},
        {"", "/tmp"},
        {nullptr, "/tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir ? c.tmpdir : "unset");
        ScopedEnv tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(TemporaryFolder(), c.folder);
    }
    EXPECT_EQ(ShortTemporaryFolder(), "/tmp");
}

TEST(MakeUniqueFolder, MakesANewFolderForThisUserAlone) {
    TempDir tmp;
    const std::string first = MakeUniqueFolder(tmp.Path(), "vx-run-");
    const std::string second = MakeUniqueFolder(tmp.Path(), "vx-run-");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(ParentFolder(first), tmp.Path());
    const std::string name = BaseName(first);
    ASSERT_EQ(name.size(), 13u);
    EXPECT_EQ(name.rfind("vx-run-", 0), 0u);
    for (size_t i = 7; i < name.size(); ++i) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(name[i]))) << name;
    struct stat st {};
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::string error;
    EXPECT_EQ(MakeUniqueFolder(tmp / "missing", "vx-run-", &error), "");
    EXPECT_FALSE(error.empty());
}

TEST(RemoveTree, RemovesEverythingInsideButNothingALinkLeadsTo) {
    TempDir tmp;
    const std::string outside = tmp / "game", tree = tmp / "run";
    for (const std::string& folder : {outside, outside + "/System", tree, tree + "/1", tree + "/1/deeper"})
        ASSERT_TRUE(CreateFolder(folder));
    WriteFile(outside + "/System/UCC.exe", "the game's tool");
    WriteFile(outside + "/Readme.txt", "the game's own");
    WriteFile(tree + "/1/deeper/Copy.unr", "staged");
    WriteFile(tree + "/3.log", "log");
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/game").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/Readme.txt").c_str(), (tree + "/1/readme").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "nowhere").c_str(), (tree + "/dangling").c_str()), 0);

    EXPECT_TRUE(RemoveTree(tree));
    EXPECT_FALSE(Exists(tree));
    EXPECT_EQ(ReadFile(outside + "/System/UCC.exe"), "the game's tool");
    EXPECT_EQ(ReadFile(outside + "/Readme.txt"), "the game's own");

    // A link given as the tree is removed itself.
    ASSERT_EQ(::symlink(outside.c_str(), (tmp / "link").c_str()), 0);
    EXPECT_TRUE(RemoveTree(tmp / "link"));
    EXPECT_FALSE(IsLink(tmp / "link"));
    EXPECT_EQ(ReadFile(outside + "/Readme.txt"), "the game's own");

    EXPECT_TRUE(RemoveTree(tmp / "never there"));
}

}  // namespace
