// Moves that never replace, content comparison, case folding and link tests, on real files.
// SPDX-License-Identifier: MIT
#include "platform/file_safety.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/fs.h"
#include "support.h"

using namespace platform;
using testsupport::ListNames;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Makes repeatable bytes whose last one the caller picks, so two patterns of equal size can differ
// at the very end and nowhere else. The i / 7 term keeps the data from repeating every 256 bytes:
// byte 1 is 131, byte 2 is 262 & 0xff = 6, byte 7 is 918 & 0xff = 150.
std::string Pattern(size_t size, char last) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    if (size > 0) data[size - 1] = last;
    return data;
}

// Gives the path stored in the link itself, whether or not it leads anywhere. readlink adds no
// terminating NUL, so the length has to come from its result; a failure gives an empty string.
std::string LinkTarget(const std::string& link) {
    char buffer[4096];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

TEST(MoveNoReplace, TakenNamesAreNeverReplaced) {
    TempDir tmp;
    ASSERT_TRUE(CreateFolder(tmp / "dest"));
    ASSERT_TRUE(CreateFolder(tmp / "dest/folder"));
    WriteFile(tmp / "dest/file", "theirs");
    // The link's target is never created. A check that follows links would take this name for a
    // free one.
    ASSERT_EQ(::symlink((tmp / "gone").c_str(), (tmp / "dest/dangling").c_str()), 0);
    // Each target stands for a file that appeared after the caller found the name free.
    const struct {
        const char* name;
        std::string target;
    } cases[] = {
        {"a file", tmp / "dest/file"},
        {"a folder", tmp / "dest/folder"},
        {"a dangling link", tmp / "dest/dangling"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew in each round, so a round that wrongly moved the file away does not spoil
        // the next.
        WriteFile(tmp / "mine", "mine");
        EXPECT_EQ(MoveNoReplace(tmp / "mine", c.target), PlaceResult::Taken);
        EXPECT_EQ(ReadFile(tmp / "mine"), "mine");
    }
    EXPECT_EQ(ReadFile(tmp / "dest/file"), "theirs");
    EXPECT_TRUE(IsFolder(tmp / "dest/folder"));
    EXPECT_EQ(LinkTarget(tmp / "dest/dangling"), tmp / "gone");
    // A move that wrote through the dangling link would have created this file.
    EXPECT_FALSE(Exists(tmp / "gone"));
    EXPECT_EQ(ListNames(tmp / "dest"), (std::vector<std::string>{"dangling", "file", "folder"}));
}

TEST(MoveNoReplace, FreeNamesAndMissingSources) {
    TempDir tmp;
    WriteFile(tmp / "mine", "mine");
    EXPECT_EQ(MoveNoReplace(tmp / "mine", tmp / "moved"), PlaceResult::Placed);
    EXPECT_EQ(ReadFile(tmp / "moved"), "mine");
    EXPECT_FALSE(Exists(tmp / "mine"));
    // The first move took the source away, so this one has nothing to move. Failed must stay
    // distinct from Taken, which is kept for an occupied target name.
    EXPECT_EQ(MoveNoReplace(tmp / "mine", tmp / "again"), PlaceResult::Failed);
    EXPECT_EQ(MoveNoReplace(tmp / "moved", tmp / "missing/moved"), PlaceResult::Failed);
    EXPECT_EQ(ReadFile(tmp / "moved"), "mine");
}

TEST(MoveNoReplace, AcrossFileSystemsCopiesWholeAndStillRefuses) {
    TempDir here;
    const char* other = "/dev/shm";
    struct stat a, b;
    // Different device numbers mean that a plain rename cannot do the move and the contents have
    // to be copied. Without a second file system the test would only repeat the cases above, so it
    // is skipped.
    if (::stat(other, &b) != 0 || ::stat(here.Path().c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at " << other;
    // The folder has to be created while TMPDIR names the other file system, yet must outlive the
    // block that holds that setting; the optional allows both.
    std::optional<TempDir> made;
    {
        testsupport::ScopedEnv onOther("TMPDIR", other);
        made.emplace("vx-move");
    }
    const TempDir& there = *made;
    const std::string data = Pattern(3 << 20, 'z');
    WriteFile(here / "Map.unr", data);
    WriteFile(there / "Taken.unr", "theirs");

    // The refusal is tried first because it must leave the source whole, and the successful move
    // below needs that same source.
    EXPECT_EQ(MoveNoReplace(here / "Map.unr", there / "Taken.unr"), PlaceResult::Taken);
    EXPECT_EQ(ReadFile(there / "Taken.unr"), "theirs");
    EXPECT_EQ(ReadFile(here / "Map.unr"), data);
    EXPECT_EQ(ListNames(there.Path()), std::vector<std::string>{"Taken.unr"}) << "no temporary file is left";

    EXPECT_EQ(MoveNoReplace(here / "Map.unr", there / "Map.unr"), PlaceResult::Placed);
    EXPECT_EQ(ReadFile(there / "Map.unr"), data);
    EXPECT_FALSE(Exists(here / "Map.unr"));
    // The exact listing also shows that a copy made under a temporary name has been renamed or
    // removed by the time the call returns.
    EXPECT_EQ(ListNames(there.Path()), (std::vector<std::string>{"Map.unr", "Taken.unr"}));
}

TEST(SameContents, ComparesBytesOfRegularFilesOnly) {
    TempDir tmp;
    // This and the pattern ending in 'b' agree in their first 299999 bytes, so a comparison that
    // stops early, or looks at sizes alone, would call them the same.
    const std::string big = Pattern(300000, 'a');
    WriteFile(tmp / "big", big);
    WriteFile(tmp / "big-copy", big);
    WriteFile(tmp / "big-last-differs", Pattern(300000, 'b'));
    WriteFile(tmp / "short", big.substr(0, 299999));
    WriteFile(tmp / "empty", "");
    WriteFile(tmp / "empty-too", "");
    // Reading through the link would give equal bytes; the expected answer is still false because
    // the link itself is not a regular file.
    ASSERT_EQ(::symlink((tmp / "big").c_str(), (tmp / "link-to-big").c_str()), 0);
    ASSERT_TRUE(CreateFolder(tmp / "folder"));
    ASSERT_TRUE(CreateFolder(tmp / "folder-too"));
    const struct {
        const char* name;
        std::string a, b;
        bool same;
    } cases[] = {
        {"same bytes", tmp / "big", tmp / "big-copy", true},
        {"one file with itself", tmp / "big", tmp / "big", true},
        {"two empty files", tmp / "empty", tmp / "empty-too", true},
        {"last byte differs", tmp / "big", tmp / "big-last-differs", false},
        {"one byte shorter", tmp / "big", tmp / "short", false},
        {"a link to the same bytes", tmp / "big-copy", tmp / "link-to-big", false},
        {"two folders", tmp / "folder", tmp / "folder-too", false},
        {"a missing file", tmp / "big", tmp / "missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Asked in both orders, so a shorter file, a link or a missing file is met once as the
        // first argument and once as the second.
        EXPECT_EQ(SameContents(c.a, c.b), c.same);
        EXPECT_EQ(SameContents(c.b, c.a), c.same);
    }
}

TEST(FolderFoldsCase, OrdinaryFoldersMatchNamesExactly) {
    TempDir tmp;
    ASSERT_TRUE(CreateFolder(tmp / "Full"));
    WriteFile(tmp / "Full/Map.unr", "x");
    ASSERT_TRUE(CreateFolder(tmp / "Both"));
    WriteFile(tmp / "Both/map.unr", "x");
    // Two spellings can stand side by side only in a folder that tells case apart. Where case is
    // folded, this write would land in the file made just before.
    WriteFile(tmp / "Both/MAP.UNR", "y");
    ASSERT_TRUE(CreateFolder(tmp / "Empty"));
    ASSERT_TRUE(CreateFolder(tmp / "Digits"));
    // A name without letters has no second spelling in another case, so it can give no evidence of
    // folding.
    WriteFile(tmp / "Digits/123", "x");
    // The last name is deliberately not created: a folder that does not exist must answer false as
    // well.
    for (const char* name : {"Full", "Both", "Empty", "Digits", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(FolderFoldsCase(tmp / name));
    }
    EXPECT_EQ(ListNames(tmp / "Full"), std::vector<std::string>{"Map.unr"}) << "nothing is created to find out";
    EXPECT_EQ(ListNames(tmp / "Empty"), std::vector<std::string>{});
}

TEST(IsPlainFileOrAbsent, OnlyMissingPathsAndRegularFilesPass) {
    TempDir tmp;
    WriteFile(tmp / "file", "x");
    ASSERT_TRUE(CreateFolder(tmp / "folder"));
    ASSERT_EQ(::symlink((tmp / "file").c_str(), (tmp / "to-file").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "folder").c_str(), (tmp / "to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "gone").c_str(), (tmp / "dangling").c_str()), 0);
    // A named pipe is neither a folder nor a link, so it shows that the path must really be a
    // regular file and not just something other than those two.
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string path;
        bool plainOrAbsent;
        bool link;
    } cases[] = {
        {"missing", tmp / "missing", true, false},
        {"regular file", tmp / "file", true, false},
        {"folder", tmp / "folder", false, false},
        {"link to a file", tmp / "to-file", false, true},
        {"link to a folder", tmp / "to-folder", false, true},
        {"dangling link", tmp / "dangling", false, true},
        {"named pipe", tmp / "fifo", false, false},
        {"under a file", tmp / "file/child", false, false},
    };
    // The two questions are independent: a named pipe fails the first without being a link. A path
    // below a regular file cannot exist either, yet it is not accepted as absent, unlike a name
    // missing from a real folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsPlainFileOrAbsent(c.path), c.plainOrAbsent);
        EXPECT_EQ(IsLink(c.path), c.link);
    }
}

// A source goes only while it is the file its stamp is of: one edited, replaced
// or turned into a link since stays as it is.
TEST(DeleteIfUnchanged, DeletesOnlyTheFileItsStampIsOf) {
    TempDir dir{"vx-guarded"};
    const std::string file = dir / "Map.unr";
    WriteFile(file, "package");
    FileStamp stamp = StampFile(file);
    EXPECT_EQ(DeleteIfUnchanged(file, stamp), GuardedDelete::Deleted);
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(DeleteIfUnchanged(file, stamp), GuardedDelete::Changed) << "gone already: nothing to delete";

    WriteFile(file, "package");
    stamp = StampFile(file);
    WriteFile(file, "package, edited");
    EXPECT_EQ(DeleteIfUnchanged(file, stamp), GuardedDelete::Changed);
    EXPECT_EQ(ReadFile(file), "package, edited");

    // Another file under the same name, of the same size and time, is still another file.
    WriteFile(dir / "other", "package, edited");
    stamp = StampFile(file);
    ASSERT_EQ(::rename((dir / "other").c_str(), file.c_str()), 0);
    EXPECT_EQ(DeleteIfUnchanged(file, stamp), GuardedDelete::Changed);
    EXPECT_TRUE(Exists(file));

    const std::string link = dir / "link.unr";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    EXPECT_EQ(DeleteIfUnchanged(link, StampFile(link)), GuardedDelete::Failed) << "a link is never followed";
    EXPECT_TRUE(Exists(link));
    EXPECT_EQ(DeleteIfUnchanged(file, FileStamp{}), GuardedDelete::Changed);
    EXPECT_TRUE(Exists(file));
}
