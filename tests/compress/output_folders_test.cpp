// The output folders of a run: their console lines, Desktop.ini, attributes, and moving failed files.
#include <gtest/gtest.h>

#include "compress/output_folders.h"
#include "platform/fs.h"
#include "support.h"
#include "transcript.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::string NewLine(const std::string& color, const std::string& path) {
    return "{" + color + "}NEW DIRECTORY CREATED >{15}" + path + "\n{9}";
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
    EXPECT_EQ(Transcript(console), NewLine("13", compress) + NewLine("13", compress + "/Backup"));
    EXPECT_TRUE(platform::IsFolder(compress + "/Backup"));

    const std::string expected = "[.ShellClassInfo]\r\nIconFile=" + ModulePath() +
                                 "\r\nIconIndex=0\r\nConfirmFileOp=0\r\n"
                                 "InfoTip=Velmorantix Directory Folder\r\n";
    EXPECT_EQ(ReadFile(compress + "/Desktop.ini"), expected);
    EXPECT_FALSE(ModulePath().empty());

    if (!platform::SupportsAttributes(dir.Path())) {
        GTEST_SKIP() << "the file system under " << dir.Path() << " keeps no extended attributes";
    }
    EXPECT_EQ(platform::GetAttributes(compress) & platform::AttrSystem, platform::AttrSystem);
    EXPECT_EQ(platform::GetAttributes(compress + "/Desktop.ini"), platform::AttrHidden);
    EXPECT_EQ(platform::GetAttributes(compress + "/Backup"), 0u);
}

TEST_F(OutputFoldersTest, LaterRunPrintsNothingAndRewritesDesktopIni) {
    const std::string compress = dir / "Compress";
    ASSERT_TRUE(platform::CreateFolder(compress));
    ASSERT_TRUE(platform::CreateFolder(compress + "/Backup"));
    WriteFile(compress + "/Desktop.ini", "stale");
    platform::SetAttributes(compress + "/Desktop.ini", platform::AttrHidden | platform::AttrReadOnly);

    PrepareOutputFolders(console, dir.Path(), "Compress", false);
    EXPECT_EQ(Transcript(console), "");
    EXPECT_NE(ReadFile(compress + "/Desktop.ini").find("IconFile=" + ModulePath() + "\r\n"), std::string::npos);
    if (platform::SupportsAttributes(dir.Path())) {
        EXPECT_EQ(platform::GetAttributes(compress + "/Desktop.ini"), platform::AttrHidden);
    }
}

TEST_F(OutputFoldersTest, DeletingSourcesMakesNoBackup) {
    PrepareOutputFolders(console, dir.Path(), "Compress", true);
    EXPECT_EQ(Transcript(console), NewLine("13", dir / "Compress"));
    EXPECT_FALSE(platform::Exists(dir / "Compress/Backup"));
}

TEST_F(OutputFoldersTest, FoldersThatCannotBeMade) {
    struct Case { const char* what; std::string base; };
    // A regular file in place of the working folder, and a folder of the kernel's
    // where nobody, not even root, may create anything.
    WriteFile(dir / "plain-file", "x");
    const Case cases[] = {{"file as working folder", dir / "plain-file"}, {"/proc", "/proc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingConsole out;
        PrepareOutputFolders(out, c.base, "Compress", false);
        const std::string compress = c.base + "/Compress";
        EXPECT_EQ(Transcript(out), "{13}<ERROR>CREATING DIRECTORY >{15} " + compress +
                                       "\n{9}{15}<ERROR> CREATING DIRECTORY > " + compress + "/Backup\n{9}");
    }
}

TEST_F(OutputFoldersTest, FileInPlaceOfCompressFolderIsReported) {
    WriteFile(dir / "Compress", "not a folder");
    PrepareOutputFolders(console, dir.Path(), "Compress", true);
    EXPECT_EQ(Transcript(console), "{13}<ERROR>CREATING DIRECTORY >{15} " + dir / "Compress" + "\n{9}");
    EXPECT_EQ(ReadFile(dir / "Compress"), "not a folder");
}

TEST_F(OutputFoldersTest, FailedFilesMoveIntoFailedFolder) {
    ASSERT_TRUE(platform::CreateFolder(dir / "Compress"));
    WriteFile(dir / "one.unr", "one");
    WriteFile(dir / "two.unr", "two");

    MoveToFailed(console, dir.Path(), "Compress", "one.unr");
    const std::string failed = dir / "Compress/Failed";
    EXPECT_EQ(Transcript(console), NewLine("14", failed));
    EXPECT_EQ(ReadFile(failed + "/one.unr"), "one");
    EXPECT_FALSE(platform::Exists(dir / "one.unr"));

    // The folder is there now: nothing printed; a file of the same name is replaced.
    WriteFile(failed + "/two.unr", "old two");
    RecordingConsole second;
    MoveToFailed(second, dir.Path(), "Compress", "two.unr");
    EXPECT_EQ(Transcript(second), "");
    EXPECT_EQ(ReadFile(failed + "/two.unr"), "two");
    if (platform::SupportsAttributes(dir.Path())) { EXPECT_EQ(platform::GetAttributes(failed), 0u); }
    EXPECT_FALSE(platform::Exists(failed + "/Desktop.ini"));
}

TEST_F(OutputFoldersTest, FailedMovesLeaveTheFileAndSaySo) {
    WriteFile(dir / "one.unr", "one");
    // No Compress folder: Failed cannot be made and the file stays.
    MoveToFailed(console, dir.Path(), "Compress", "one.unr");
    const std::string failed = dir / "Compress/Failed";
    EXPECT_EQ(Transcript(console), "{14}<ERROR>CREATING DIRECTORY >{15} " + failed + "\n{9}" +
                                       "{14}<ERROR> MOVING FILE >{15} " + dir / "one.unr" + "\n{9}");
    EXPECT_EQ(ReadFile(dir / "one.unr"), "one");
}
