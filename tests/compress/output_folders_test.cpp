// The output folders of a run: their console lines, Desktop.ini, attributes, and moving failed files.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "compress/output_folders.h"
#include "platform/file_safety.h"
#include "platform/fs.h"
#include "platform/launch.h"
#include "support.h"
#include "transcript.h"

using testsupport::Joined;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The line for a new folder in transcript form: its colour, the path in {15}, and the {9} that
// follows the line end. `color` differs by folder, 13 for Compress and Backup, 14 for Failed.
std::string NewLine(const std::string& color, const std::string& path) {
    return "{" + color + "}NEW DIRECTORY CREATED >{15}" + path + "\n{9}";
}

#ifdef _WIN32
// A constant and not a macro, so the tests can branch with a plain `if` and both branches are
// compiled on each platform.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// The bits the program sets, without the archive bit that Windows gives every
// file it writes.
uint32_t OwnAttributes(const std::string& path) {
    const uint32_t bits = platform::GetAttributes(path);
    return kWindows ? bits & ~platform::AttrArchive : bits;
}

// The links these tests put in a folder; Windows grants them only to administrators.
void MakeLink(const std::string& target, const std::string& link) {
    // The target need not exist; the move test uses that to make a dangling link.
    std::filesystem::create_symlink(target, link);
}

}  // namespace

class OutputFoldersTest : public ::testing::Test {
protected:
    TempDir dir{"vx-folders"};
    RecordingConsole console;
};

TEST_F(OutputFoldersTest, FreshFolderGetsCompressThenBackupAndAMarkedCompress) {
    PrepareOutputFolders(console, dir.Path(), "Compress", false);
    const std::string compress = dir / "Compress";
    EXPECT_EQ(Transcript(console), NewLine("13", compress) + NewLine("13", Joined(compress, "Backup")));
    EXPECT_TRUE(platform::IsFolder(compress + "/Backup"));

    const std::string expected = "[.ShellClassInfo]\r\nIconFile=" + ModulePath() +
                                 "\r\nIconIndex=0\r\nConfirmFileOp=0\r\n"
                                 "InfoTip=Velmorantix Directory Folder\r\n";
    EXPECT_FALSE(ModulePath().empty());
    if (!platform::DesktopReadsFolderMarks()) {
        // No file browser here reads the mark: none is made, and no attribute set.
        EXPECT_FALSE(platform::Exists(compress + "/Desktop.ini"));
        EXPECT_EQ(platform::GetAttributes(compress) & platform::AttrSystem, 0u);
        return;
    }
    EXPECT_EQ(ReadFile(compress + "/Desktop.ini"), expected);

    if (!platform::SupportsAttributes(dir.Path())) {
        GTEST_SKIP() << "the file system under " << dir.Path() << " keeps no extended attributes";
    }
    EXPECT_EQ(platform::GetAttributes(compress) & platform::AttrSystem, platform::AttrSystem);
    EXPECT_EQ(OwnAttributes(compress + "/Desktop.ini"), platform::AttrHidden);
    EXPECT_EQ(OwnAttributes(compress + "/Backup"), 0u);
}

TEST_F(OutputFoldersTest, LaterRunPrintsNothingAndRewritesDesktopIni) {
    const std::string compress = dir / "Compress";
    ASSERT_TRUE(platform::CreateFolder(compress));
    ASSERT_TRUE(platform::CreateFolder(compress + "/Backup"));
    WriteFile(compress + "/Desktop.ini", "stale");
    platform::SetAttributes(compress + "/Desktop.ini", platform::AttrHidden | platform::AttrReadOnly);

    PrepareOutputFolders(console, dir.Path(), "Compress", false);
    EXPECT_EQ(Transcript(console), "");
    if (!platform::DesktopReadsFolderMarks()) {
        EXPECT_EQ(ReadFile(compress + "/Desktop.ini"), "stale") << "a file of that name not of ours is left alone";
        return;
    }
    EXPECT_NE(ReadFile(compress + "/Desktop.ini").find("IconFile=" + ModulePath() + "\r\n"), std::string::npos);
    if (platform::SupportsAttributes(dir.Path())) {
        EXPECT_EQ(OwnAttributes(compress + "/Desktop.ini"), platform::AttrHidden);
    }
}

// Where no file browser reads the mark, the one an earlier version of the
// program made goes: it would only be uploaded to the redirect server.
TEST_F(OutputFoldersTest, AMarkOfAnEarlierVersionGoesWhereNoFileBrowserReadsIt) {
    if (platform::DesktopReadsFolderMarks()) GTEST_SKIP() << "this desktop reads the mark";
    const std::string compress = dir / "Compress";
    ASSERT_TRUE(platform::CreateFolder(compress));
    WriteFolderCustomization(compress, false);
    platform::AddAttributes(compress, platform::AttrSystem);
    PrepareOutputFolders(console, dir.Path(), "Compress", true);
    EXPECT_FALSE(platform::Exists(compress + "/Desktop.ini"));
    EXPECT_EQ(platform::GetAttributes(compress) & platform::AttrSystem, 0u);
}

TEST_F(OutputFoldersTest, DeletingSourcesMakesNoBackup) {
    // The last argument says that sources will be deleted. No file would ever go to Backup then,
    // so it is not made.
    PrepareOutputFolders(console, dir.Path(), "Compress", true);
    EXPECT_EQ(Transcript(console), NewLine("13", dir / "Compress"));
    EXPECT_FALSE(platform::Exists(dir / "Compress/Backup"));
}

TEST_F(OutputFoldersTest, FoldersThatCannotBeMade) {
    struct Case { const char* what; std::string base; };
    // A regular file in place of the working folder, and a folder of the kernel's
    // where nobody, not even root, may create anything (Linux's own, left out on Windows).
    WriteFile(dir / "plain-file", "x");
    const Case cases[] = {{"file as working folder", dir / "plain-file"}, {"/proc", "/proc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (kWindows && c.base == "/proc") continue;
        RecordingConsole out;
        PrepareOutputFolders(out, c.base, "Compress", false);
        const std::string compress = Joined(c.base, "Compress");
        // Backup is tried even after Compress has failed, so two lines appear. They differ in
        // colour and in where {15} stands, and the literal keeps both forms.
        EXPECT_EQ(Transcript(out), "{13}<ERROR>CREATING DIRECTORY >{15} " + compress +
                                       "\n{9}{15}<ERROR> CREATING DIRECTORY > " + Joined(compress, "Backup") +
                                       "\n{9}");
    }
}

TEST_F(OutputFoldersTest, FileInPlaceOfCompressFolderIsReported) {
    WriteFile(dir / "Compress", "not a folder");
    PrepareOutputFolders(console, dir.Path(), "Compress", true);
    // `/` binds tighter than `+`, so dir / "Compress" is joined to a path first and then added to
    // the text. With deletion on, Backup is not tried and there is one line, not two.
    EXPECT_EQ(Transcript(console), "{13}<ERROR>CREATING DIRECTORY >{15} " + dir / "Compress" + "\n{9}");
    EXPECT_EQ(ReadFile(dir / "Compress"), "not a folder");
}

TEST_F(OutputFoldersTest, FailedFilesMoveIntoFailedFolder) {
    // Needed first: MoveToFailed makes the Failed folder but not the Compress folder above it, as
    // FailedMovesLeaveTheFileAndSaySo shows.
    ASSERT_TRUE(platform::CreateFolder(dir / "Compress"));
    WriteFile(dir / "one.unr", "one");
    WriteFile(dir / "two.unr", "two");

    MoveToFailed(console, dir.Path(), "Compress", "one.unr");
    const std::string failed = Joined(dir.Path(), "Compress", "Failed");
    EXPECT_EQ(Transcript(console), NewLine("14", failed));
    EXPECT_EQ(ReadFile(failed + "/one.unr"), "one");
    EXPECT_FALSE(platform::Exists(dir / "one.unr"));

    // The folder is there now: nothing printed for it; a different file of the
    // same name is kept, and the failed one goes beside it.
    WriteFile(failed + "/two.unr", "old two");
    // A new console, so the transcript below holds the second move alone and proves that no line
    // was printed for the existing folder.
    RecordingConsole second;
    MoveToFailed(second, dir.Path(), "Compress", "two.unr");
    EXPECT_EQ(Transcript(second), "{15}KEPT BESIDE AN EARLIER FILE > " + Joined(failed, "two (2).unr") + "\n{9}");
    EXPECT_EQ(ReadFile(failed + "/two.unr"), "old two");
    EXPECT_EQ(ReadFile(failed + "/two (2).unr"), "two");
    EXPECT_FALSE(platform::Exists(dir / "two.unr"));
    if (platform::SupportsAttributes(dir.Path())) { EXPECT_EQ(OwnAttributes(failed), 0u); }
    // Failed is a plain folder: unlike Compress it gets neither attributes nor a Desktop.ini.
    EXPECT_FALSE(platform::Exists(failed + "/Desktop.ini"));
}

TEST_F(OutputFoldersTest, FailedMovesLeaveTheFileAndSaySo) {
    WriteFile(dir / "one.unr", "one");
    // No Compress folder: Failed cannot be made and the file stays.
    MoveToFailed(console, dir.Path(), "Compress", "one.unr");
    const std::string failed = Joined(dir.Path(), "Compress", "Failed");
    // Two lines, since the move is reported too when its folder could not be made. The second one
    // names the file that stays behind.
    EXPECT_EQ(Transcript(console), "{14}<ERROR>CREATING DIRECTORY >{15} " + failed + "\n{9}" +
                                       "{14}<ERROR> MOVING FILE >{15} " + dir / "one.unr" + "\n{9}");
    EXPECT_EQ(ReadFile(dir / "one.unr"), "one");
}

TEST(NumberedName, GoesBeforeTheExtensionAndBeforeThePackagesOneForUz) {
    const struct {
        const char* name;
        int number;
        const char* numbered;
    } cases[] = {
        {"Map.u", 2, "Map (2).u"},
        {"Map.unr", 3, "Map (3).unr"},
        {"Map.unr.uz", 2, "Map (2).unr.uz"},
        {"My.Map.utx.uz", 2, "My.Map (2).utx.uz"},
        {"Map.uz", 2, "Map (2).uz"},
        {"My.Map.unr", 12, "My.Map (12).unr"},
        {"a.u.bak", 2, "a.u (2).bak"},
        {"Map", 2, "Map (2)"},
        {".hidden", 2, ".hidden (2)"},
        {".u.uz", 2, ".u (2).uz"},
    };
    // The number goes before the last extension, and for a .uz before the package extension in
    // front of it: My.Map.utx.uz keeps ".utx.uz" and becomes "My.Map (2).utx.uz". A dot at the
    // start opens no extension, so .hidden gets its number at the end, and .u.uz keeps just ".uz".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NumberedName(c.name, c.number), c.numbered);
    }
}

namespace {

std::string Kept(const std::string& path) { return "{15}KEPT BESIDE AN EARLIER FILE > " + path + "\n{9}"; }

}  // namespace

// Each case puts files into Dest before the move of {name} from the working folder.
TEST_F(OutputFoldersTest, MovesKeepEveryDifferentFileAndReplaceOnlyCopiesOrOlderResults) {
    struct Existing {
        std::string name;
        std::string data;  // "->" + target: a symbolic link; "/": a folder
    };
    const struct {
        const char* what;
        std::string name;
        // KeepBeside gives the arriving file a numbered name when a different one has its place;
        // ReplaceResult lets it take the place of an older result.
        MoveRule rule;
        std::vector<Existing> existing;
        std::string arrivesAs;     // the name the moved file has in Dest
        // Given in byte order, as ListNames is compared directly: a space sorts before a dot, so
        // "Map (2).unr" precedes "Map.unr", and upper case precedes lower.
        std::vector<std::string> destAfter;
        bool keptLine;
        // Defaults to false, so rows that run everywhere leave it out.
        bool needsPosix = false;  // a link, or two names differing only in case, side by side
    } cases[] = {
        {"free name", "Map.unr", MoveRule::KeepBeside, {}, "Map.unr", {"Map.unr"}, false},
        {"different file kept", "Map.unr", MoveRule::KeepBeside, {{"Map.unr", "old"}},
         "Map (2).unr", {"Map (2).unr", "Map.unr"}, true},
        {"next free number", "Map.unr", MoveRule::KeepBeside,
         {{"Map.unr", "old"}, {"Map (2).unr", "older"}}, "Map (3).unr",
         {"Map (2).unr", "Map (3).unr", "Map.unr"}, true},
        {"uz numbered before the package extension", "Map.unr.uz", MoveRule::KeepBeside,
         {{"Map.unr.uz", "old"}}, "Map (2).unr.uz", {"Map (2).unr.uz", "Map.unr.uz"}, true},
        {"identical file replaced", "Map.unr", MoveRule::KeepBeside, {{"Map.unr", "new"}},
         "Map.unr", {"Map.unr"}, false},
        {"a folder of the name is kept", "Map.unr", MoveRule::KeepBeside, {{"Map.unr", "/"}},
         "Map (2).unr", {"Map (2).unr", "Map.unr"}, true},
        {"a dangling link of the name is kept", "Map.unr", MoveRule::KeepBeside,
         {{"Map.unr", "->gone"}}, "Map (2).unr", {"Map (2).unr", "Map.unr"}, true, true},
        {"a name differing in case is another name here", "Map.unr", MoveRule::KeepBeside,
         {{"map.unr", "old"}}, "Map.unr", {"Map.unr", "map.unr"}, false, true},
        {"older result replaced", "Map.unr.uz", MoveRule::ReplaceResult, {{"Map.unr.uz", "old"}},
         "Map.unr.uz", {"Map.unr.uz"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (kWindows && c.needsPosix) continue;
        TempDir work{"vx-move-into"};
        const std::string dest = work / "Dest";
        ASSERT_TRUE(platform::CreateFolder(dest));
        for (const Existing& e : c.existing) {
            // What stands at this path depends on `data`: "/" makes a folder, a leading "->" a
            // link to the name after it, and other text a plain file. The link's target "gone" is
            // never made in the work folder, so that link dangles.
            const std::string path = dest + "/" + e.name;
            if (e.data == "/")
                ASSERT_TRUE(platform::CreateFolder(path));
            else if (e.data.rfind("->", 0) == 0)
                MakeLink(work / e.data.substr(2), path);
            else
                WriteFile(path, e.data);
        }
        // The moved file holds "new" in each case. That is why the row for an identical file puts
        // "new" into Dest beforehand, while the others use different text.
        WriteFile(work / c.name, "new");
        RecordingConsole out;
        // Landing under a numbered name counts as success too; the transcript tells the two apart,
        // not the return value.
        EXPECT_TRUE(MoveIntoFolder(out, work / c.name, dest, c.rule));
        EXPECT_FALSE(platform::Exists(work / c.name));
        EXPECT_EQ(ReadFile(dest + "/" + c.arrivesAs), "new");
        EXPECT_EQ(testsupport::ListNames(dest), c.destAfter);
        for (const Existing& e : c.existing) {
            // Skips the entry whose name the moved file took over, and folders and links, which
            // have no text of their own to compare. Their names are covered by the listing above.
            if (e.name == c.arrivesAs || e.data == "/" || e.data.rfind("->", 0) == 0) continue;
            EXPECT_EQ(ReadFile(dest + "/" + e.name), e.data) << e.name << " is kept as it was";
        }
        // The line gives the name under which the file arrived, not the one it collided with. A
        // free name or a replaced file prints nothing.
        EXPECT_EQ(Transcript(out), c.keptLine ? Kept(Joined(dest, c.arrivesAs)) : "");
    }
}

TEST_F(OutputFoldersTest, DesktopIniNeverWritesThroughALinkOfThatName) {
    if (kWindows) GTEST_SKIP() << "makes a symbolic link, which Windows grants only to administrators";
    const std::string compress = dir / "Compress";
    ASSERT_TRUE(platform::CreateFolder(compress));
    WriteFile(dir / "elsewhere.txt", "the user's own file");
    MakeLink(dir / "elsewhere.txt", compress + "/Desktop.ini");

    // The mark written, and written over the link, for a desktop that reads it.
    WriteFolderCustomization(compress, true);
    EXPECT_EQ(ReadFile(dir / "elsewhere.txt"), "the user's own file");
    EXPECT_FALSE(platform::IsLink(compress + "/Desktop.ini")) << "the name itself is replaced";
    EXPECT_NE(ReadFile(compress + "/Desktop.ini").find("[.ShellClassInfo]"), std::string::npos);
    if (platform::SupportsAttributes(dir.Path())) {
        EXPECT_EQ(platform::GetAttributes(dir / "elsewhere.txt"), 0u);
        EXPECT_EQ(platform::GetAttributes(compress + "/Desktop.ini"), platform::AttrHidden);
    }
}

TEST_F(OutputFoldersTest, ALinkInPlaceOfCompressLeavesItsTargetUnmarked) {
    if (kWindows) GTEST_SKIP() << "makes a symbolic link, which Windows grants only to administrators";
    const std::string target = dir / "redirect";
    ASSERT_TRUE(platform::CreateFolder(target));
    MakeLink(target, dir / "Compress");

    PrepareOutputFolders(console, dir.Path(), "Compress", false);
    // One line: the link leads to a folder, so Compress counts as present and is not announced,
    // while Backup is made inside the target.
    EXPECT_EQ(Transcript(console), NewLine("13", Joined(dir.Path(), "Compress", "Backup")))
        << "the Backup folder is still made";
    // Desktop.ini would land in a folder that the link merely points to, so neither it nor the
    // system mark may be put there.
    EXPECT_EQ(testsupport::ListNames(target), std::vector<std::string>{"Backup"}) << "no Desktop.ini";
    EXPECT_TRUE(platform::IsLink(dir / "Compress"));
    if (platform::SupportsAttributes(dir.Path())) { EXPECT_EQ(platform::GetAttributes(target), 0u); }
}

TEST(NamesDifferingInCaseOnly, PairsEachFirstSpellingWithTheLaterOnes) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* what;
        std::vector<std::string> names;
        Pairs pairs;
    } cases[] = {
        {"none", {"a.unr", "b.unr", "Map.u"}, {}},
        {"one pair", {"Map.unr", "other.u", "MAP.unr"}, {{"Map.unr", "MAP.unr"}}},
        {"three spellings", {"map.u", "Map.u", "x.u", "MAP.U"}, {{"map.u", "Map.u"}, {"map.u", "MAP.U"}}},
        {"two groups in list order", {"b.u", "a.u", "A.u", "B.u"}, {{"b.u", "B.u"}, {"a.u", "A.u"}}},
        {"the same spelling twice is no pair", {"Map.u", "Map.u"}, {}},
    };
    // Each later spelling is paired with the first one and not with its neighbour: map.u, Map.u,
    // MAP.U give two pairs, both starting with map.u. Groups follow the place of their first name
    // in the list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NamesDifferingInCaseOnly(c.names), c.pairs);
    }
    RecordingConsole console;
    // Returns the number of pairs it warned about; the name x.u in between has no partner and is
    // not mentioned.
    EXPECT_EQ(WarnNamesDifferingInCaseOnly(console, {"Map.unr", "x.u", "MAP.unr"}), 1u);
    EXPECT_EQ(Transcript(console), "{14}<WARNING> NAMES DIFFER ONLY IN CASE >{15} Map.unr / MAP.unr\n{9}");
}

TEST_F(OutputFoldersTest, RunLockIsRefusedWithItsReasonWhileHeldOrUnopenable) {
    const std::string other = dir / "other";
    ASSERT_TRUE(platform::CreateFolder(other));
    // The third path is another spelling of the first, so comparing the strings alone would not
    // show the repeat. Locking that folder twice would make the run refuse itself.
    RunLocks first = LockRunFolders({dir.Path(), other, dir.Path() + "/."});
    ASSERT_TRUE(first) << first.refusal;
    EXPECT_EQ(first.held.size(), 2u) << "a folder named twice is locked once";

    const std::string free = dir / "free";
    ASSERT_TRUE(platform::CreateFolder(free));
    // `free` can be locked but `other` is held by `first`, so the whole request is refused and the
    // message names `other`.
    const RunLocks held = LockRunFolders({free, other});
    EXPECT_FALSE(held);
    // `held` is still alive here, so the lock on `free` must have been given up on refusal and not
    // when that object ends. The temporary made by this line releases its own lock at the end of
    // the statement.
    EXPECT_TRUE(LockRunFolders({free})) << "a refused run keeps none of its locks";
    EXPECT_EQ(held.refusal, "Another run is working in this folder:\n" + other + "\nPlease wait until it has ended.");
    EXPECT_TRUE(LockRunFolders({dir / "missing"})) << "a folder no run can open refuses no run";

    // Assigning an empty object drops the locks held until now, after which the same two folders
    // can be locked again.
    first = RunLocks{};
    EXPECT_TRUE(LockRunFolders({dir.Path(), other}));
}
