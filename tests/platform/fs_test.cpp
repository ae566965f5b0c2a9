// Tests of the file-system layer on real files in temporary folders.
// SPDX-License-Identifier: MIT
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "support.h"

using namespace platform;
using testsupport::Fixture;
using testsupport::ScopedEnv;
using testsupport::SplitNul;
using testsupport::TempDir;

namespace {

// Reads the folder directly with readdir, giving an order to compare ListFolder with that does not
// depend on the code under test. The entries "." and ".." are dropped.
std::vector<std::string> RawReaddirNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Follows links, as stat does. The structure starts zeroed, so a failed call gives zeros instead
// of leftover memory.
struct stat StatOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

// Sets access and modification time to a whole second. A fixed time in the past makes it visible
// whether a copy carried the time over or got the current one.
void SetMtime(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Repeatable bytes in which i / 7 breaks the 256-byte cycle that i * 131 alone would have, so a
// block copied to the wrong place is likely to show.
std::string Pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return data;
}

}  // namespace

TEST(FsExists, TellsFilesFoldersAndMissingPaths) {
    TempDir tmp;
    testsupport::WriteFile(tmp / "file", "x");
    ASSERT_TRUE(CreateFolder(tmp / "folder"));
    ASSERT_EQ(::symlink((tmp / "folder").c_str(), (tmp / "folderlink").c_str()), 0);
    // Separates the two questions: Exists asks about the name itself and is true for a link
    // leading nowhere, while IsFolder follows the link and is false here but true for folderlink.
    ASSERT_EQ(::symlink((tmp / "gone").c_str(), (tmp / "dangling").c_str()), 0);
    const struct {
        const char* name;
        std::string path;
        bool exists;
        bool folder;
    } cases[] = {
        {"file", tmp / "file", true, false},
        {"folder", tmp / "folder", true, true},
        {"folder with trailing separator", tmp / "folder/", true, true},
        {"missing", tmp / "missing", false, false},
        {"inside a missing folder", tmp / "missing/child", false, false},
        {"through a file", tmp / "file/child", false, false},
        {"link to a folder", tmp / "folderlink", true, true},
        {"dangling link", tmp / "dangling", true, false},
        {"empty path", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Exists(c.path), c.exists);
        EXPECT_EQ(IsFolder(c.path), c.folder);
    }
}

TEST(FsExists, PathInsideUnreadableFolderIsMissing) {
    TempDir tmp;
    ASSERT_TRUE(CreateFolder(tmp / "locked"));
    testsupport::WriteFile(tmp / "locked/file", "x");
    // Lets other accounts pass through the temporary folder. Otherwise the child that has given up
    // root might not reach "locked" at all, and the check that the folder itself is still seen
    // would fail.
    ASSERT_EQ(::chmod(tmp.Path().c_str(), 0755), 0);
    // Without search permission nothing inside can be looked up, though the folder's own name
    // stays visible through its parent.
    ASSERT_EQ(::chmod((tmp / "locked").c_str(), 0), 0);
    if (::geteuid() != 0) {
        EXPECT_FALSE(Exists(tmp / "locked/file"));
        EXPECT_TRUE(Exists(tmp / "locked"));
        return;
    }
    // Permission bits do not stop root, so the check runs in a child that has
    // given up root for the "nobody" account.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Status 3 is kept for this failure, so that the parent can skip instead of fail.
        // _exit ends the child without running the test program's own exit handlers.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const bool hidden = !Exists(tmp / "locked/file");
        const bool folderSeen = Exists(tmp / "locked");
        ::_exit(hidden && folderSeen ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that was killed by a signal has no exit status to read, so this must hold before
    // WEXITSTATUS is used.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop root here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FsListFolder, KeepsReaddirOrderAndMarksFolders) {
    TempDir tmp;
    for (int i = 0; i < 40; ++i) testsupport::WriteFile(tmp / ("file" + std::to_string(i) + ".u"), "x");
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(CreateFolder(tmp / ("dir" + std::to_string(i))));
    ASSERT_EQ(::symlink((tmp / "dir0").c_str(), (tmp / "link-to-dir").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "file0.u").c_str(), (tmp / "link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "gone").c_str(), (tmp / "dangling").c_str()), 0);

    // The old entry must be gone after the call: ListFolder replaces the vector's contents and
    // does not append to them.
    std::vector<DirEntry> entries = {{"stale", false, 0}};
    ASSERT_TRUE(ListFolder(tmp.Path(), entries));
    std::vector<std::string> names;
    for (const DirEntry& e : entries) {
        names.push_back(e.name);
        // Folders are dir0 to dir4 and the link to one of them. The link to a file and the
        // dangling link must be listed too, but not as folders.
        const bool folder = e.name.rfind("dir", 0) == 0 || e.name == "link-to-dir";
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.isFolder, folder);
        EXPECT_EQ(e.attributes, folder ? uint32_t(AttrDirectory) : 0u);
    }
    // Compares order as well as names. Nothing changes the folder between the two readings, so
    // both should meet the entries in the same order; a sorted listing would normally fail here.
    EXPECT_EQ(names, RawReaddirNames(tmp.Path()));
}

TEST(FsListFolder, ReportsFoldersThatCannotBeListed) {
    TempDir tmp;
    testsupport::WriteFile(tmp / "file", "x");
    std::vector<DirEntry> entries;
    EXPECT_FALSE(ListFolder(tmp / "missing", entries));
    EXPECT_FALSE(ListFolder(tmp / "file", entries));
    EXPECT_TRUE(ListFolder(tmp.Path(), entries));
    // The same vector went through two failed calls first, so a size of one also shows that those
    // left nothing behind in the final result.
    EXPECT_EQ(entries.size(), 1u);
}

TEST(FsCopyFile, ReplacesTargetWholeAndLeavesNoTemporaryFile) {
    // The length is 3145745, an odd number, so with a chunk of any even size the last piece is a
    // partial one.
    const std::string source = Pattern(3 * 1024 * 1024 + 17);  // more than one copy chunk
    const struct {
        const char* name;
        // nullopt means that no target exists beforehand, while an empty string means an existing
        // file of zero bytes. The 5 MiB target is longer than the source, so a copy that wrote
        // over it without cutting it would leave a tail.
        std::optional<std::string> oldTarget;
    } cases[] = {
        {"new target", std::nullopt},
        {"longer target", std::string(5 * 1024 * 1024, 'o')},
        {"empty target", std::string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        testsupport::WriteFile(tmp / "a.u", source);
        // Mode and time are set after the contents are written, since writing would change the
        // time again. The checks below expect the copy to have both.
        ASSERT_EQ(::chmod((tmp / "a.u").c_str(), 0640), 0);
        SetMtime(tmp / "a.u", 1000000000);
        if (c.oldTarget) testsupport::WriteFile(tmp / "b.u", *c.oldTarget);

        ASSERT_TRUE(CopyFile(tmp / "a.u", tmp / "b.u"));
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data,
        // as EXPECT_EQ would try to.
        EXPECT_TRUE(testsupport::ReadFile(tmp / "b.u") == source);
        EXPECT_EQ(testsupport::ListNames(tmp.Path()), (std::vector<std::string>{"a.u", "b.u"}));
        // The mask removes the file type bits from st_mode and keeps the permissions with the
        // set-id and sticky bits.
        EXPECT_EQ(StatOf(tmp / "b.u").st_mode & 07777, 0640u);
        EXPECT_EQ(LastWriteTime(tmp / "b.u"), 1000000000);
        EXPECT_TRUE(testsupport::ReadFile(tmp / "a.u") == source);
    }
}

TEST(FsCopyFile, FailureLeavesTargetAsItWas) {
    TempDir tmp;
    testsupport::WriteFile(tmp / "a.u", "new");
    testsupport::WriteFile(tmp / "b.u", "old");
    ASSERT_TRUE(CreateFolder(tmp / "folder"));
    const struct {
        const char* name;
        std::string from, to;
    } cases[] = {
        {"missing source", tmp / "missing.u", tmp / "b.u"},
        {"source is a folder", tmp / "folder", tmp / "b.u"},
        {"target folder missing", tmp / "a.u", tmp / "nowhere/b.u"},
        {"target is a folder", tmp / "a.u", tmp / "folder"},
    };
    // The cases share one tree, so each must leave it exactly as it was for the next. The listings
    // catch a temporary file left beside the target, or inside the folder that was named as the
    // target.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(CopyFile(c.from, c.to));
        EXPECT_EQ(testsupport::ReadFile(tmp / "b.u"), "old");
        EXPECT_EQ(testsupport::ListNames(tmp.Path()), (std::vector<std::string>{"a.u", "b.u", "folder"}));
        EXPECT_TRUE(testsupport::ListNames(tmp / "folder").empty());
    }
}

TEST(FsMoveFile, ReplacesTargetOnTheSameFileSystem) {
    TempDir tmp;
    testsupport::WriteFile(tmp / "a.u", "new");
    testsupport::WriteFile(tmp / "b.u", "old and longer");
    ASSERT_TRUE(MoveFile(tmp / "a.u", tmp / "b.u"));
    EXPECT_EQ(testsupport::ReadFile(tmp / "b.u"), "new");
    EXPECT_FALSE(Exists(tmp / "a.u"));
    // The source went away with the first move, so a second one must fail. The next line checks
    // the other side: with no folder to move into, the source stays.
    EXPECT_FALSE(MoveFile(tmp / "a.u", tmp / "c.u"));
    EXPECT_FALSE(MoveFile(tmp / "b.u", tmp / "nowhere/b.u"));
    EXPECT_EQ(testsupport::ReadFile(tmp / "b.u"), "new");
}

TEST(FsMoveFile, CopiesAcrossFileSystemsAndRemovesSourceOnlyAfterwards) {
    TempDir tmp;
    // Held by pointer because the folder must be created while TMPDIR names /dev/shm but is needed
    // after that block ends.
    std::unique_ptr<TempDir> other;
    {
        ScopedEnv shm("TMPDIR", "/dev/shm");
        other = std::make_unique<TempDir>("vx-move");
    }
    // On one file system a rename would do, and the copying path that this test is about would
    // never run.
    if (StatOf(tmp.Path()).st_dev == StatOf(other->Path()).st_dev)
        GTEST_SKIP() << "/dev/shm is on the same file system as " << tmp.Path();
    const std::string data = Pattern(2 * 1024 * 1024);
    testsupport::WriteFile(tmp / "a.u", data);
    SetMtime(tmp / "a.u", 1200000000);
    testsupport::WriteFile(*other / "a.u", "old");

    ASSERT_TRUE(MoveFile(tmp / "a.u", *other / "a.u"));
    EXPECT_TRUE(testsupport::ReadFile(*other / "a.u") == data);
    // A rename keeps the time by itself; here it has to be carried over to the newly written file.
    EXPECT_EQ(LastWriteTime(*other / "a.u"), 1200000000);
    EXPECT_FALSE(Exists(tmp / "a.u"));
    EXPECT_EQ(testsupport::ListNames(other->Path()), std::vector<std::string>{"a.u"});

    // A copy that cannot be made keeps the source.
    testsupport::WriteFile(tmp / "b.u", "keep");
    EXPECT_FALSE(MoveFile(tmp / "b.u", *other / "nowhere/b.u"));
    EXPECT_EQ(testsupport::ReadFile(tmp / "b.u"), "keep");
}

TEST(FsDeleteFile, RemovesFilesOnly) {
    TempDir tmp;
    testsupport::WriteFile(tmp / "a.u", "x");
    ASSERT_TRUE(CreateFolder(tmp / "folder"));
    EXPECT_TRUE(DeleteFile(tmp / "a.u"));
    EXPECT_FALSE(Exists(tmp / "a.u"));
    // Deleting a file that is already gone counts as a failure, so callers can tell it from a
    // deletion that took place.
    EXPECT_FALSE(DeleteFile(tmp / "a.u"));
    EXPECT_FALSE(DeleteFile(tmp / "folder"));
    EXPECT_TRUE(IsFolder(tmp / "folder"));
}

TEST(FsSizes, SizeAndTimeOfFilesOnly) {
    TempDir tmp;
    testsupport::WriteFile(tmp / "a.u", "12345");
    SetMtime(tmp / "a.u", 1300000000);
    EXPECT_EQ(FileSize(tmp / "a.u"), 5);
    EXPECT_EQ(LastWriteTime(tmp / "a.u"), 1300000000);
    // A folder has a size of its own in stat, but FileSize gives -1 for it just as for a missing
    // path. An empty file would give 0, so the two cannot be confused.
    EXPECT_EQ(FileSize(tmp.Path()), -1);
    EXPECT_EQ(FileSize(tmp / "missing"), -1);
    EXPECT_EQ(LastWriteTime(tmp / "missing"), -1);
}

class FsAttributes : public ::testing::Test {
protected:
    // Skipping here keeps the test bodies from running where attributes cannot be stored, since
    // their read-back checks would fail there.
    void SetUp() override {
        if (!SupportsAttributes(tmp.Path()))
            GTEST_SKIP() << "no user extended attributes on the file system of " << tmp.Path();
        testsupport::WriteFile(file, "x");
    }
    std::string Stored() const {
        char buffer[64];
        const ssize_t n = ::getxattr(file.c_str(), "user.DOSATTRIB", buffer, sizeof buffer);
        return n < 0 ? "<none>" : std::string(buffer, static_cast<size_t>(n));
    }
    // Must stay declared before file, whose initial value is built from it.
    TempDir tmp;
    std::string file = tmp / "Desktop.ini";
};

TEST_F(FsAttributes, SetAddAndClearReadBack) {
    EXPECT_EQ(GetAttributes(file), 0u);
    ASSERT_TRUE(SetAttributes(file, AttrSystem));
    EXPECT_EQ(GetAttributes(file), uint32_t(AttrSystem));
    // Adding keeps the bits already there, so both are set now, whereas SetAttributes further down
    // replaces the whole value and drops AttrSystem.
    ASSERT_TRUE(AddAttributes(file, AttrHidden));
    EXPECT_EQ(GetAttributes(file), uint32_t(AttrSystem | AttrHidden));
    EXPECT_EQ(Stored(), "0x6");  // the text Wine and Samba read
    ASSERT_TRUE(SetAttributes(file, AttrHidden));
    EXPECT_EQ(GetAttributes(file), uint32_t(AttrHidden));
    // AttrNormal stands for no bits at all: it removes the stored attribute instead of writing a
    // zero, as Stored shows. Combined with another bit, as in the last step, it has no effect on
    // the result.
    ASSERT_TRUE(SetAttributes(file, AttrNormal));
    EXPECT_EQ(GetAttributes(file), 0u);
    EXPECT_EQ(Stored(), "<none>");
    ASSERT_TRUE(SetAttributes(file, AttrNormal | AttrReadOnly));
    EXPECT_EQ(GetAttributes(file), uint32_t(AttrReadOnly));
}

TEST_F(FsAttributes, FoldersCarryStoredBitsInListings) {
    ASSERT_TRUE(CreateFolder(tmp / "Compress"));
    ASSERT_TRUE(AddAttributes(tmp / "Compress", AttrSystem));
    ASSERT_TRUE(SetAttributes(file, AttrHidden | AttrSystem));
    std::vector<DirEntry> entries;
    // The third argument asks for the stored bits. The listing without it, tested above, expects
    // nothing beyond AttrDirectory.
    ASSERT_TRUE(ListFolder(tmp.Path(), entries, true));
    ASSERT_EQ(entries.size(), 2u);
    for (const DirEntry& e : entries) {
        SCOPED_TRACE(e.name);
        // For a folder the stored bits are joined with AttrDirectory, although only AttrSystem was
        // set on it.
        EXPECT_EQ(e.attributes, e.name == "Compress" ? uint32_t(AttrDirectory | AttrSystem)
                                                     : uint32_t(AttrHidden | AttrSystem));
    }
}

// The number counts only if it is hexadecimal text with "0x" in front and ends at a NUL or at the
// end of the value. So "0x21" followed by a NUL and binary data gives 0x21, but "0x2junk" gives 0
// and not 2. Whatever cannot be read gives 0, the same as no attributes.
TEST_F(FsAttributes, ReadsForeignValuesTolerantly) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::string stored;
        uint32_t expected;
    } cases[] = {
        {"text", "0x22", 0x22},
        {"text with its NUL", "0x4\0"s, 0x4},
        {"text before a binary record", "0x21\0\x03\0\x00\x01\xff"s, 0x21},
        {"upper-case digits", "0x1A", 0x1a},
        {"binary only", "\x01\0\0\0"s, 0},
        {"no digits", "0x", 0},
        {"not hexadecimal", "0xzz", 0},
        {"trailing text", "0x2junk", 0},
        {"decimal", "34", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written with setxattr directly, because SetAttributes would not produce these forms.
        // Data and size are passed so that NULs inside the value are stored too, and flags of 0
        // let each round replace the value before it.
        ASSERT_EQ(::setxattr(file.c_str(), "user.DOSATTRIB", c.stored.data(), c.stored.size(), 0), 0);
        EXPECT_EQ(GetAttributes(file), c.expected);
    }
}

TEST_F(FsAttributes, SettingNeverFollowsALink) {
    // Gives the file a bit to lose: a clearing call that followed the link would be noticed, which
    // it would not be on a file without attributes.
    ASSERT_TRUE(SetAttributes(file, AttrReadOnly));
    ASSERT_TRUE(CreateFolder(tmp / "Folder"));
    ASSERT_EQ(::symlink(file.c_str(), (tmp / "to-file").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "Folder").c_str(), (tmp / "to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "gone").c_str(), (tmp / "dangling").c_str()), 0);
    const struct {
        const char* name;
        std::string link;
        std::string target;
    } cases[] = {
        {"link to a file", tmp / "to-file", file},
        {"link to a folder", tmp / "to-folder", tmp / "Folder"},
        {"dangling link", tmp / "dangling", tmp / "gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The target that does not exist reads as 0 before and after, so for the dangling link the
        // refusals themselves are the real check.
        const uint32_t before = GetAttributes(c.target);
        EXPECT_FALSE(SetAttributes(c.link, AttrHidden));
        EXPECT_FALSE(AddAttributes(c.link, AttrSystem));
        EXPECT_FALSE(SetAttributes(c.link, AttrNormal)) << "clearing is refused as well";
        EXPECT_EQ(GetAttributes(c.target), before);
    }
    EXPECT_EQ(GetAttributes(file), uint32_t(AttrReadOnly));
}

TEST(FsAttributesMissing, MissingFilesReportFailure) {
    TempDir tmp;
    EXPECT_FALSE(SetAttributes(tmp / "missing", AttrHidden));
    EXPECT_FALSE(AddAttributes(tmp / "missing", AttrHidden));
    // Reading cannot tell a missing file from one without attributes; only the setting calls
    // report the difference.
    EXPECT_EQ(GetAttributes(tmp / "missing"), 0u);
}

TEST(FsAttributesUnsupported, SettingSucceedsAndReadsNothing) {
    // procfs keeps no user extended attributes.
    const std::string path = "/proc/self/status";
    if (SupportsAttributes(path)) GTEST_SKIP() << path << " unexpectedly keeps extended attributes";
    // Where attributes cannot be kept, setting them is quietly accepted, so callers need no
    // special case for such file systems. A missing file, in contrast, is a failure.
    EXPECT_TRUE(SetAttributes(path, AttrHidden));
    EXPECT_TRUE(AddAttributes(path, AttrSystem));
    EXPECT_TRUE(SetAttributes(path, AttrNormal));
    EXPECT_EQ(GetAttributes(path), 0u);
}

TEST(FsWholeFiles, WriteAtomicReplacesAndKeepsPermissions) {
    TempDir tmp;
    using namespace std::string_literals;
    // Holds CRLF line ends, a NUL and a byte above 127, so any newline translation or stop at the
    // NUL would change it. The s suffix is what keeps the part after the NUL in the string.
    const std::string data = "[Compress]\r\nCompress_Path=/ut\0binary\xff"s;
    ASSERT_TRUE(WriteFileAtomic(tmp / "Velmorantix.ini", "old contents that are longer"));
    // Narrower than a new file usually gets, so a replacement that did not take over the old
    // file's permissions would show.
    ASSERT_EQ(::chmod((tmp / "Velmorantix.ini").c_str(), 0600), 0);
    ASSERT_TRUE(WriteFileAtomic(tmp / "Velmorantix.ini", data));
    // A successful read must replace what the string held before; the failed reads below must
    // leave it alone.
    std::string read = "junk";
    ASSERT_TRUE(ReadFile(tmp / "Velmorantix.ini", read));
    EXPECT_EQ(read, data);
    EXPECT_EQ(StatOf(tmp / "Velmorantix.ini").st_mode & 07777, 0600u);
    EXPECT_EQ(testsupport::ListNames(tmp.Path()), std::vector<std::string>{"Velmorantix.ini"});

    EXPECT_FALSE(WriteFileAtomic(tmp / "nowhere/x.ini", data));
    read = "kept";
    EXPECT_FALSE(ReadFile(tmp / "missing.ini", read));
    EXPECT_FALSE(ReadFile(tmp.Path(), read));
    EXPECT_EQ(read, "kept");
}

// Separators are trimmed on both sides of the joint, so "/ut/Maps//" and "/DM-Deck16.unr" meet
// with a single one. The root keeps its separator, an empty folder adds none, so the name stays
// relative, and an empty name leaves the folder with one at its end.
TEST(FsPaths, JoinPathUsesExactlyOneSeparator) {
    const struct {
        std::string folder, name, joined;
    } cases[] = {
        {"/ut/Maps", "DM-Deck16.unr", "/ut/Maps/DM-Deck16.unr"},
        {"/ut/Maps/", "DM-Deck16.unr", "/ut/Maps/DM-Deck16.unr"},
        {"/ut/Maps//", "/DM-Deck16.unr", "/ut/Maps/DM-Deck16.unr"},
        {"/", "tmp", "/tmp"},
        {"//", "tmp", "/tmp"},
        {"Maps", "Compress/Backup", "Maps/Compress/Backup"},
        {"", "DM-Deck16.unr", "DM-Deck16.unr"},
        {"/ut/Maps", "", "/ut/Maps/"},
        {"/ut/my maps", "a b.u", "/ut/my maps/a b.u"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " + " + c.name);
        EXPECT_EQ(JoinPath(c.folder, c.name), c.joined);
    }
}

TEST(FsPaths, AbsolutePathCountsFromTheCurrentFolderAndReadsDotDotAsTheSystemDoes) {
    TempDir tmp;
    // The folder as the system names it, its links followed.
    const std::string root = std::filesystem::canonical(tmp.Path()).string();
    ASSERT_EQ(::mkdir((root + "/a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/a/b").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((root + "/a/b").c_str(), (root + "/l").c_str()), 0);
    std::vector<char> before(4096);
    ASSERT_TRUE(::getcwd(before.data(), before.size()));
    ASSERT_EQ(::chdir((root + "/a").c_str()), 0);
    const struct {
        std::string path, absolute;
    } cases[] = {
        {"b", root + "/a/b"},
        {"./b/./", root + "/a/b"},
        {"../a/b", root + "/a/b"},
        {"rel name with space", root + "/a/rel name with space"},
        // What is absolute already stays as it was written.
        {"/abs//x/./y/", "/abs//x/./y/"},
        {"/", "/"},
        {"", ""},
        // Through the link, ".." leads to the folder above the link's target, as the system goes.
        {"../l/..", root + "/a"},
        {"../l/../missing/x", root + "/a/missing/x"},
        // What does not exist can only be read by its names.
        {"missing/../../x", root + "/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AbsolutePath(c.path), c.absolute);
    }
    ASSERT_EQ(::chdir(before.data()), 0);
}

// A path that ends in a separator has an empty base name; the last folder's name is not given
// instead.
TEST(FsPaths, BaseNameIsWhatFollowsTheLastSeparator) {
    const struct {
        std::string path, base;
    } cases[] = {
        {"/ut/System/UCC.exe", "UCC.exe"},
        {"UCC.exe", "UCC.exe"},
        {"/ut/System/", ""},
        {"/", ""},
        {"", ""},
#ifndef _WIN32
        {"/ut/Sys\\tem\\UCC.exe", "Sys\\tem\\UCC.exe"},  // a backslash belongs to the name here
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(BaseName(c.path), c.base);
    }
}

TEST(FsPaths, HomeAndConfigFolderFollowTheEnvironment) {
    {
        ScopedEnv home("HOME", "/home/admin");
        ScopedEnv config("XDG_CONFIG_HOME", "/etc/xdg-admin");
        EXPECT_EQ(HomeFolder(), "/home/admin");
        EXPECT_EQ(ConfigFolder(), "/etc/xdg-admin");
    }
    {
        ScopedEnv home("HOME", "/home/admin");
        // A relative value is passed over as if it were not set, and the folder under HOME is
        // used.
        ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ(ConfigFolder(), "/home/admin/.config");
    }
    {
        ScopedEnv home("HOME", nullptr);
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        EXPECT_FALSE(HomeFolder().empty());  // from the password entry
        EXPECT_EQ(ConfigFolder(), HomeFolder() + "/.config");
    }
}

TEST(FsPaths, ModulePathNamesThisProgram) {
    const std::string path = ModulePath();
    // Tied to the name of the built test program: renaming the program means changing this string.
    EXPECT_EQ(BaseName(path), "platform_fs_test");
    EXPECT_TRUE(Exists(path));
}

TEST(FsFileReader, OpensRegularFilesOnlyAndNeverWaits) {
    TempDir tmp;
    testsupport::WriteFile(tmp / "file", "data");
    ASSERT_EQ(::symlink((tmp / "file").c_str(), (tmp / "link").c_str()), 0);
    ASSERT_EQ(::symlink((tmp / "nowhere").c_str(), (tmp / "dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    ASSERT_TRUE(CreateFolder(tmp / "folder"));
    const struct {
        const char* name;
        OpenOutcome outcome;
    } cases[] = {
        {"file", OpenOutcome::Opened},
        {"missing", OpenOutcome::Missing},
        {"file/below", OpenOutcome::Missing},
        {"link", OpenOutcome::NotRegularFile},
        {"dangling", OpenOutcome::NotRegularFile},
        {"fifo", OpenOutcome::NotRegularFile},  // no writer: a blocking open would wait for ever
        {"folder", OpenOutcome::NotRegularFile},
    };
    // One reader serves all cases, so every Open after the first also shows that a reader already
    // used, and in the second case still holding an open file, reports on the new path.
    FileReader reader;
    // The path itself is judged, not what it leads to: a link to a regular file is refused, and a
    // dangling link is NotRegularFile and not Missing. A path below a regular file does count as
    // Missing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reader.Open(tmp / c.name), c.outcome);
    }
    EXPECT_EQ(reader.Open("/dev/null"), OpenOutcome::NotRegularFile);
}

TEST(FsFileReader, ReadsInPiecesToTheEnd) {
    TempDir tmp;
    std::string data(10000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    testsupport::WriteFile(tmp / "file", data);
    FileReader reader;
    ASSERT_EQ(reader.Open(tmp / "file"), OpenOutcome::Opened);
    EXPECT_EQ(reader.Size(), 10000);
    std::string back;
    char piece[4096];
    // Stops at 0 for the end or -1 for an error; after an error the collected data would be too
    // short and fail the comparison. With full reads the pieces are 4096, 4096 and 1808 bytes.
    for (int64_t got; (got = reader.Read(piece, sizeof piece)) > 0;) back.append(piece, static_cast<size_t>(got));
    EXPECT_EQ(back, data);
    EXPECT_EQ(reader.Read(piece, sizeof piece), 0);
    reader.Close();
    // A closed reader gives -1 and sets an error text, so it cannot be mistaken for a file read to
    // its end, which goes on giving 0.
    EXPECT_EQ(reader.Read(piece, sizeof piece), -1);
    EXPECT_FALSE(reader.LastError().empty());
}
