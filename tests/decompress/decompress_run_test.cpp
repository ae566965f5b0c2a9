// The decompress run with the stand-in tool as a real child process, run from
// a System folder of each test's own, and fixture tools where one must misbehave.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstring>

#include "compress/timeout.h"
#include "decompress_rig.h"
#include "platform/fs.h"

using namespace decompresstest;
using testsupport::FileExists;
using testsupport::Joined;
using testsupport::ListNames;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

using Names = std::vector<std::string>;

// Positions of each text in haystack, in order; fails when one is missing or out of order.
void ExpectInOrder(const std::string& haystack, const std::vector<std::string>& texts) {
    // from moves past each match, so a later text must start after the earlier one ends, and a
    // text listed twice needs two occurrences. In "ab", looking for b and then a fails: b matches
    // at position 1, and the search for a starts at 2.
    size_t from = 0;
    for (const std::string& text : texts) {
        const size_t at = haystack.find(text, from);
        // An ASSERT returns from this helper only; the calling test goes on.
        ASSERT_NE(at, std::string::npos) << "missing after position " << from << ": " << text
                                         << "\nin:\n" << haystack;
        from = at + text.size();
    }
}

// A .uz whose header is sound but whose data stops halfway.
std::string Truncated(const std::string& uz) {
    std::string data = ReadFile(uz);
    data.resize(data.size() / 2);
    WriteFile(uz, data);
    return uz;
}

class DecompressRunDeleting : public testing::TestWithParam<bool> {};

TEST_P(DecompressRunDeleting, ThreeFilesOfWhichTheSecondFails) {
    const bool deleteBaseFiles = GetParam();
    Rig rig;
    rig.InstallStandIn();
    const std::string a = MadeUpPackage("A.unr", 40000), c = MadeUpPackage("C.umx", 70000);
    rig.MakeUz("A.unr", a);
    Truncated(rig.MakeUz("B.utx", MadeUpPackage("B.utx", 50000)));
    rig.MakeUz("C.umx", c);

    DecompressSettings stored;
    stored.deleteFiles = deleteBaseFiles;
    CDecompressDlg& dlg = rig.Open(stored);
    // Sets the order, so the cut file is number 1 and a good file follows it: its success shows
    // that one failure does not end the run.
    rig.SetRows({"A.unr.uz", "B.utx.uz", "C.umx.uz"});
    dlg.OnDecompress();

    const std::string out = rig.work + "/Decompress";
    ExpectInOrder(rig.Transcript(), {SuccessBlock(0, "A.unr.uz"), FailureBlock(1, "B.utx.uz"),
                                     SuccessBlock(2, "C.umx.uz")});
    EXPECT_EQ(rig.console.Titles(), Names{"Unvelmorantix Processing!!!!"});
    EXPECT_EQ(ReadFile(out + "/A.unr"), a);
    EXPECT_EQ(ReadFile(out + "/C.umx"), c);
    EXPECT_FALSE(FileExists(out + "/B.utx"));
    EXPECT_EQ(ListNames(rig.system), Names{"UCC.exe"});  // the run took its packages out again
    EXPECT_EQ(ListNames(out + "/Failed"), Names{"B.utx.uz"});
    // With deletion on, Backup is not even made. Failed is checked above for both settings, since
    // a failed .uz is kept whatever the option.
    if (deleteBaseFiles)
        EXPECT_FALSE(FileExists(out + "/Backup"));
    else
        EXPECT_EQ(ListNames(out + "/Backup"), (Names{"A.unr.uz", "C.umx.uz"}));
    EXPECT_EQ(ListNames(rig.work), Names{"Decompress"});
    EXPECT_EQ(dlg.files.list.Count(), 0);  // emptied, not scanned again
}

INSTANTIATE_TEST_SUITE_P(DeleteBaseFiles, DecompressRunDeleting, testing::Bool(),
                         [](const auto& info) { return info.param ? "Delete" : "Backup"; });

// The .uz format has no checksum: a .uz may decode whole to bytes that are no
// package. Such a file fails with the reader's reason, is kept, and nothing of
// it is left in System; a game file of that name there is never touched.
TEST(DecompressRun, WhatIsNoSoundPackageFailsAndTheUzIsKept) {
    struct Case {
        const char* label;
        std::string bytes;
        const char* reason;
    };
    std::string cut = Pkg("a package whose tables were lost");
    cut.resize(cut.size() - 20);
    const Case cases[] = {
        {"NotAPackage", "plain text", "it is not a package of the engine"},
        {"TablesCutOff", cut, "its import table cannot hold"},
    };
    for (const Case& c : cases) {
        for (const bool alreadyInSystem : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (alreadyInSystem ? " in System already" : ""));
            Rig rig;
            rig.InstallStandIn();
            const std::string uz = ReadFile(rig.MakeUz("Map.unr", c.bytes));
            if (alreadyInSystem) WriteFile(rig.system + "/Map.unr", c.bytes);
            rig.Open();
            rig.SetRows({"Map.unr.uz"});
            rig.dlg->OnDecompress();
            const std::string text = rig.Transcript();
            EXPECT_NE(text.find(FailureBlock(0, "Map.unr.uz") +
                                "{15}    (Map.unr, as the .uz decodes it, is not a sound package: "),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
            EXPECT_EQ(ReadFile(rig.work + "/Decompress/Failed/Map.unr.uz"), uz);
            EXPECT_FALSE(FileExists(rig.work + "/Decompress/Map.unr"));
            EXPECT_EQ(ListNames(rig.system), alreadyInSystem ? (Names{"Map.unr", "UCC.exe"}) : Names{"UCC.exe"});
            if (alreadyInSystem) {
                EXPECT_EQ(ReadFile(rig.system + "/Map.unr"), c.bytes);
            }
        }
    }
}

TEST(DecompressRun, BackupIsMadeBeforeTheFirstFileEvenWhenEveryFileFails) {
    Rig rig;
    rig.InstallStandIn();
    WriteFile(rig.work + "/Junk.unr.uz", "not a uz file");
    rig.Open();
    rig.dlg->OnDecompress();
    const std::string backup = Joined(rig.work, "Decompress", "Backup");
    // Failed, unlike Backup, is made once a file has failed, so its line comes after the failure
    // block.
    ExpectInOrder(rig.Transcript(),
                  {"{13}NEW DIRECTORY CREATED >{15}" + Joined(rig.work, "Decompress") + "\n{9}",
                   "{13}NEW DIRECTORY CREATED >{15}" + backup + "\n{9}", FailureBlock(0, "Junk.unr.uz"),
                   "{14}NEW DIRECTORY CREATED >{15}" + Joined(rig.work, "Decompress", "Failed") + "\n{9}"});
    EXPECT_TRUE(ListNames(backup).empty());
    EXPECT_EQ(ReadFile(rig.work + "/Decompress/Failed/Junk.unr.uz"), "not a uz file");
}

TEST(DecompressRun, PackageAlreadyInSystemIsCopiedAndLeftThereWithoutRunningTheTool) {
    Rig rig;
    rig.InstallFixture("decompress_recording_ucc");
    WriteFile(rig.system + "/Map.unr", Pkg("the package already there"));
    const std::string uz = ReadFile(rig.MakeUz("Map.unr", Pkg("the package already there")));
    rig.Open();
    rig.dlg->OnDecompress();

    const std::string transcript = rig.Transcript();
    EXPECT_NE(transcript.find(NoteBlock("Map.unr")), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("[0]"), std::string::npos);
    EXPECT_EQ(transcript.find("DE-COMPRESS"), std::string::npos);
    EXPECT_FALSE(FileExists(rig.system + "/calls.log"));  // the tool never ran
    EXPECT_EQ(ReadFile(rig.work + "/Decompress/Map.unr"), Pkg("the package already there"));
    EXPECT_EQ(ReadFile(rig.system + "/Map.unr"), Pkg("the package already there"));
    EXPECT_EQ(ReadFile(rig.work + "/Decompress/Backup/Map.unr.uz"), uz);
}

TEST(DecompressRun, ARerunKeepsTheEarlierBackupAndReplacesTheEarlierPackage) {
    Rig rig;
    rig.InstallFixture("decompress_recording_ucc");
    const std::string out = Joined(rig.work, "Decompress");
    ASSERT_TRUE(platform::CreateFolder(out));
    ASSERT_TRUE(platform::CreateFolder(out + "/Backup"));
    WriteFile(out + "/Backup/Map.unr.uz", "last time's uz");
    WriteFile(out + "/Map.unr", "last time's package");
    WriteFile(rig.system + "/Map.unr", Pkg("the package already there"));
    const std::string uz = ReadFile(rig.MakeUz("Map.unr", Pkg("the package already there")));
    rig.Open();
    rig.dlg->OnDecompress();

    const std::string transcript = rig.Transcript();
    EXPECT_NE(transcript.find("{15}KEPT BESIDE AN EARLIER FILE > " + Joined(out, "Backup", "Map (2).unr.uz") + "\n{9}"),
              std::string::npos) << transcript;
    EXPECT_EQ(ReadFile(out + "/Backup/Map.unr.uz"), "last time's uz");
    EXPECT_EQ(ReadFile(out + "/Backup/Map (2).unr.uz"), uz);
    EXPECT_EQ(ReadFile(out + "/Map.unr"), Pkg("the package already there")) << "a result replaces the older one";
    EXPECT_FALSE(FileExists(rig.work + "/Map.unr.uz"));
}

TEST(DecompressRun, ToolThatCrashesAfterWritingPartOfThePackageFailsAndKeepsTheUz) {
    Rig rig;
    rig.InstallFixture("decompress_crash_leaves_package");
    const std::string uz = ReadFile(rig.MakeUz("Map.unr", MadeUpPackage("Map.unr", 20000)));
    rig.Open();
    // Set on the open window, after Open has stored the settings. With deletion on, a false
    // success would lose the .uz.
    rig.dlg->DeleteBaseFiles = 1;
    rig.dlg->OnDecompress();

    const std::string transcript = rig.Transcript();
    EXPECT_NE(transcript.find("DE-COMPRESSION FAILED!!!!!>"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("the tool ended with status 1"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("DE-COMPRESS SUCCESSFUL>"), std::string::npos);
    // The cut-short package is neither taken as restored nor left to pass as
    // "already in the System folder" on the next run; the .uz is kept.
    EXPECT_FALSE(FileExists(rig.system + "/Map.unr"));
    EXPECT_FALSE(FileExists(rig.work + "/Decompress/Map.unr"));
    EXPECT_EQ(ReadFile(rig.work + "/Decompress/Failed/Map.unr.uz"), uz);
}

TEST(DecompressRun, ToolThatHangsIsEndedAfterTheTimeLimitAndItsFileFails) {
    Rig rig;
    rig.InstallFixture("compress_hang");
    const std::string uz = ReadFile(rig.MakeUz("Map.unr", MadeUpPackage("Map.unr", 20000)));
    rig.Open();
    // One second keeps the wait short and appears in the message checked below.
    rig.dlg->ToolTimeLimitSeconds = 1;
    // The flag is global and an earlier test may have left it set, so it is cleared to give the
    // check at the end a meaning.
    g_uccKilled = false;
    rig.dlg->OnDecompress();

    const std::string transcript = rig.Transcript();
    EXPECT_NE(transcript.find("DE-COMPRESSION FAILED!!!!!>"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("the tool ran longer than 1 seconds and was ended"), std::string::npos);
    EXPECT_EQ(ReadFile(rig.work + "/Decompress/Failed/Map.unr.uz"), uz);
    EXPECT_FALSE(g_uccKilled);  // the compress run's flag is not this run's
}

TEST(DecompressRun, ToolWhoseNameIsNotSevenCharactersLong) {
    Rig rig;
    // The name has 13 characters against the 7 of UCC.exe, so code that cuts a fixed length off
    // the tool's path to get its folder would go wrong here.
    rig.InstallStandIn("ucc-bin-amd64");
    const std::string data = MadeUpPackage("Deck.unr", 30000);
    rig.MakeUz("Deck.unr", data);
    rig.Open();
    rig.dlg->OnDecompress();
    EXPECT_NE(rig.Transcript().find(SuccessBlock(0, "Deck.unr.uz")), std::string::npos);
    EXPECT_EQ(ReadFile(rig.work + "/Decompress/Deck.unr"), data);
    EXPECT_EQ(ListNames(rig.system), Names{"ucc-bin-amd64"});
}

TEST(DecompressRun, TheToolIsTheOneTheMainWindowHoldsAtTheTimeOfTheRun) {
    Rig rig;
    rig.InstallFixture("decompress_recording_ucc");
    rig.MakeUz("Map.unr", Pkg("map"));
    rig.Open();
    // Picked in the main window after this one opened.
    rig.InstallFixture("decompress_recording_ucc", "Other.exe");
    rig.dlg->OnDecompress();
    EXPECT_EQ(ReadFile(rig.system + "/calls.log"), "decompress " + Joined(rig.work, "Map.unr.uz") + "\n");
}

TEST(DecompressRun, CopyThatCannotReplaceItsTargetKeepsThePackageInSystem) {
    Rig rig;
    rig.InstallStandIn();
    const std::string data = MadeUpPackage("Map.unr", 20000);
    rig.MakeUz("Map.unr", data);
    // Something the copy cannot replace stands where the package's copy belongs.
    std::filesystem::create_directories(rig.work + "/Decompress/Map.unr");
    // The file makes the folder non-empty, so it cannot be removed or replaced like an empty one,
    // and it shows that nothing in the folder was lost.
    WriteFile(rig.work + "/Decompress/Map.unr/keep.txt", "keep");
    rig.Open();
    rig.dlg->OnDecompress();

    ExpectInOrder(rig.Transcript(), {"{14}<ERROR> COPYING FILE >{15} " + Joined(rig.work, "Decompress", "Map.unr") + "\n{9}",
                                     FailureBlock(0, "Map.unr.uz")});
    EXPECT_EQ(rig.Transcript().find("SUCCESSFUL"), std::string::npos);
    // A successful run takes the package out of System. Here it stays, because it is the only
    // restored copy.
    EXPECT_EQ(ReadFile(rig.system + "/Map.unr"), data);
    EXPECT_TRUE(FileExists(rig.work + "/Decompress/Failed/Map.unr.uz"));
    EXPECT_EQ(ReadFile(rig.work + "/Decompress/Map.unr/keep.txt"), "keep");
}

// A Decompress folder on a file system too small for the restored package.
class SmallDisk {
public:
    // Mounting needs rights that a test run may lack, so a failure is recorded rather than
    // reported, and the test can skip with the reason.
    explicit SmallDisk(const std::string& where) : where_(where) {
        std::filesystem::create_directories(where);
#ifdef _WIN32
        error_ = "Windows mounts no file system in a folder for a test";
#else
        if (mount("tmpfs", where.c_str(), "tmpfs", 0, "size=256k") == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
#endif
    }
    ~SmallDisk() {
#ifndef _WIN32
        // A lazy unmount detaches the folder at once even if something still has a file open
        // there; it is done only for a mount that succeeded.
        if (mounted_) umount2(where_.c_str(), MNT_DETACH);
#endif
    }
    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }

private:
    std::string where_;
    bool mounted_ = false;
    std::string error_;
};

TEST(DecompressRun, CopyOntoAFullDiskKeepsThePackageInSystemAndTheUzInFailed) {
    Rig rig;
    rig.InstallStandIn();
    const std::string small = rig.root / "Small";
    SmallDisk disk(small);
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.Error();
    const std::string data = Pkg(std::string(2 * 1024 * 1024, '\x11'));  // compresses to almost nothing
    rig.MakeUz("Big.unr", data, small);

    DecompressSettings stored;
    stored.decompressFolder = small;
    rig.Open(stored);
    rig.dlg->OnDecompress();

    EXPECT_NE(rig.Transcript().find(FailureBlock(0, "Big.unr.uz")), std::string::npos) << rig.Transcript();
    EXPECT_EQ(rig.Transcript().find("SUCCESSFUL"), std::string::npos);
    EXPECT_EQ(ReadFile(rig.system + "/Big.unr"), data);
    EXPECT_TRUE(FileExists(small + "/Decompress/Failed/Big.unr.uz"));
    EXPECT_FALSE(FileExists(small + "/Decompress/Big.unr"));
    rig.Close();
}

TEST(DecompressRun, FolderThatVanishedAfterOpeningFailsEveryFileAndLosesNothing) {
    Rig rig;
    rig.InstallStandIn();
    rig.MakeUz("A.unr", MadeUpPackage("A.unr", 10000));
    WriteFile(rig.work + "/B.unr.uz", "b");
    WriteFile(rig.system + "/B.unr", "already restored");
    rig.Open();
    rig.SetRows({"A.unr.uz", "B.unr.uz"});
    // Renamed after the rows are set, so the window still lists files whose folder is gone.
    std::filesystem::rename(rig.work, rig.root / "Moved");
    rig.dlg->OnDecompress();

    const std::string out = Joined(rig.work, "Decompress");
    ExpectInOrder(rig.Transcript(),
                  {"{13}<ERROR>CREATING DIRECTORY >{15} " + out + "\n{9}",
                   "{15}<ERROR> CREATING DIRECTORY > " + Joined(out, "Backup") + "\n{9}", FailureBlock(0, "A.unr.uz"),
                   FailureBlock(1, "B.unr.uz")});
    // What is in the System folder cannot be held against a .uz that is gone.
    EXPECT_EQ(rig.Transcript().find("NOTE:"), std::string::npos);
    EXPECT_EQ(rig.Transcript().find("SUCCESSFUL"), std::string::npos);
    // The missing folder must not be made anew, not even as a parent of Decompress.
    EXPECT_FALSE(FileExists(rig.work));
    EXPECT_EQ(ListNames(rig.root / "Moved"), (Names{"A.unr.uz", "B.unr.uz"}));
    EXPECT_EQ(ListNames(rig.system), (Names{"B.unr", "UCC.exe"}));
}

// How a run ends, and which windows are asked to close, in what order.
struct EndingCase {
    const char* name;
    // These are numbers, not flags: the case with exitWindow 2 shows that a value other than 1 can
    // count as on.
    int exitProgram, exitWindow, openFolder;
    Names events;  // after the run; "{work}" stands for the Decompress folder
    friend void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }
};

class DecompressEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(DecompressEnding, EndsAsTheOptionsSay) {
    const EndingCase& c = GetParam();
    Rig rig;
    rig.InstallFixture("decompress_recording_ucc");
    WriteFile(rig.work + "/A.unr.uz", "a");
    DecompressSettings stored;
    stored.exitApp = c.exitProgram;
    stored.exitWindow = c.exitWindow;
    stored.openFolder = c.openFolder;
    rig.Open(stored);
    rig.dlg->OnDecompress();

    Names expected;
    for (std::string event : c.events) {
        // The rig's folder is not known when the cases are listed, so it is put in here; 6 is the
        // length of {work}.
        if (const size_t at = event.find("{work}"); at != std::string::npos) event.replace(at, 6, rig.work);
        expected.push_back(event);
    }
    EXPECT_EQ(rig.events, expected);
    EXPECT_EQ(rig.console.CloseCount(), 1);
    // A window that stays open waits for a key. One that closes counts down in seven sleeps; the
    // log names just the one of 2000 ms, so countdown appears once.
    if (c.exitWindow == 0)
        EXPECT_EQ(rig.console.KeyWaitCount(), 1);
    else
        EXPECT_EQ(rig.console.Sleeps().size(), 7u);
}

// exitProgram alone closes nothing: it takes effect only with exitWindow, and then the main window
// is asked first. Where the folder is opened, that comes after the wait and before a window is
// asked to close; the console closes last in every case.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecompressEnding,
    testing::Values(
        EndingCase{"A_KeyWait", 0, 0, 0, {"key wait", "console closed"}},
        EndingCase{"A_KeyWaitOpensFolder", 0, 0, 1, {"key wait", "open {work}", "console closed"}},
        EndingCase{"C_KeyWaitClosesNothing", 1, 0, 1, {"key wait", "open {work}", "console closed"}},
        EndingCase{"B_ClosesThisWindow", 0, 1, 1, {"countdown", "open {work}", "close", "console closed"}},
        EndingCase{"B_StoredNumberCountsAsOn", 0, 2, 0, {"countdown", "close", "console closed"}},
        EndingCase{"D_ClosesMainFirst", 1, 1, 1,
                   {"countdown", "open {work}", "close main", "close", "console closed"}},
        EndingCase{"D_WithoutFolder", 1, 1, 0, {"countdown", "close main", "close", "console closed"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
