// The compress run against real tools: the stand-in, fixtures that fail in their
// own ways, the watchdog, and the results archive.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/file_stamp.h"
#include "platform/process.h"
#include "run_fixture.h"
#include "uz/uz.h"

using testsupport::DecodedUz;
using testsupport::FileExists;
using testsupport::ListNames;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

struct Entry {
    std::string name;
    std::string data;
    time_t mtime = 0;
    uint16_t method = 0;
};

// Every entry of the archive in its order, or an error through the test.
std::vector<Entry> ReadArchive(const std::string& path) {
    std::vector<Entry> entries;
    int code = 0;
    // ZIP_CHECKCONS asks libzip for stricter consistency checks, so an archive that a lenient
    // reader would accept can still fail here.
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    // An ASSERT macro returns without a value and does not compile in a function that returns a
    // vector, so the failure is recorded and the empty list goes back to the caller.
    EXPECT_NE(za, nullptr) << "cannot open " << path << " (" << code << ")";
    if (!za) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        // data is made st.size bytes long first, since zip_fread writes straight into it and does
        // not grow it.
        Entry e{st.name, std::string(st.size, '\0'), st.mtime, st.comp_method};
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        EXPECT_EQ(zip_fread(f, e.data.data(), st.size), static_cast<zip_int64_t>(st.size));
        zip_fclose(f);
        entries.push_back(e);
    }
    zip_discard(za);
    return entries;
}

// Whether a process is still alive (not gone and not a zombie).
bool Running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The line holds the pid, the name in parentheses and the state. The name may itself contain
    // spaces and parentheses, so the last closing one counts and the state stands two characters
    // on. In "42 (a) b) S" it is at index 8 and the state at 10. Z is a zombie.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A signalled process takes a moment to die; waits up to two seconds for it.
bool EndsSoon(int pid) {
    for (int i = 0; i < 200 && Running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !Running(pid);
}

// Polls up to 200 times, 10 ms apart, for a file that another process writes. The closing newline
// marks the number as complete: without that check the 12 of a half-written 1234 could be taken
// for a pid. On a timeout it returns -1, which callers must reject before using it as a pid.
int ReadPidFile(const std::string& path) {
    for (int i = 0; i < 200; ++i) {
        const std::string text = ReadFile(path);
        if (!text.empty() && text.back() == '\n') return std::stoi(text);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Makes a folder immutable (so that even root cannot add to it) until destroyed.
class Immutable {
public:
    // Setting the flag needs rights and a file system that knows it, so on_ records whether chattr
    // succeeded. Callers ask On() first, and the destructor clears just what was set; a folder
    // left immutable could not be emptied or deleted.
    explicit Immutable(std::string path) : path_(std::move(path)) {
        std::string out;
        on_ = platform::RunAndCollect({"chattr", "+i", path_}, &out).exitStatus == 0;
    }
    ~Immutable() {
        std::string out;
        if (on_) platform::RunAndCollect({"chattr", "-i", path_}, &out);
    }
    bool On() const { return on_; }

private:
    std::string path_;
    bool on_ = false;
};

constexpr time_t kFixtureTime = 981173106;  // the date the copying fixture gives its results

}  // namespace

using CompressRunTest = CompressWindowTest;

TEST_F(CompressRunTest, StandInCompressesWithAllOptionsOff) {
    if (!FileExists(VX_UCC_STANDIN)) GTEST_SKIP() << "the stand-in tool is not built at " << VX_UCC_STANDIN;
    dlg->UccPath = VX_UCC_STANDIN;
    Packages({"DM-Test.unr"});
    dlg->OnCompress();

    const std::string compress = Joined(work, "Compress");
    const std::string text = Transcript(console);
    const size_t banner = text.find("Velmorantix.exe");
    // Joined into one string, the two lines must follow each other directly, Compress before the
    // Backup folder inside it.
    const size_t folders = text.find("{13}NEW DIRECTORY CREATED >{15}" + compress + "\n{9}"
                                     "{13}NEW DIRECTORY CREATED >{15}" + Joined(compress, "Backup") + "\n{9}");
    const size_t success = text.find(Success(0, "DM-Test.unr"));
    // find gives npos, the largest value, when nothing matches, so these checks are needed beside
    // the comparisons: a missing success line would otherwise pass as coming after the others.
    EXPECT_NE(banner, std::string::npos);
    EXPECT_NE(folders, std::string::npos);
    EXPECT_NE(success, std::string::npos);
    EXPECT_LT(banner, folders);
    EXPECT_LT(folders, success);

    EXPECT_EQ(ReadFile(compress + "/Backup/DM-Test.unr"), "data of DM-Test.unr");
    const std::string result = ReadFile(compress + "/DM-Test.unr.uz");
    // The span is a view of result's bytes, not a copy, so result must stay alive and unchanged
    // during the call.
    const uz::Decoded decoded =
        uz::Decode(std::span(reinterpret_cast<const uint8_t*>(result.data()), result.size()));
    EXPECT_EQ(decoded.storedName, "DM-Test.unr");
    EXPECT_EQ(std::string(decoded.data.begin(), decoded.data.end()), "data of DM-Test.unr");
    EXPECT_EQ(ListNames(work), std::vector<std::string>{"Compress"});
    EXPECT_EQ(dlg->packages.list.Count(), 0);
    EXPECT_EQ(console.Titles(), std::vector<std::string>{"Velmorantix Processing!!!!"});
    EXPECT_EQ(console.KeyWaitCount(), 1);
    EXPECT_EQ(console.CloseCount(), 1);
    EXPECT_TRUE(events.empty());
}

TEST_F(CompressRunTest, ARerunKeepsTheEarlierBackupAndReplacesTheEarlierResult) {
    if (!FileExists(VX_UCC_STANDIN)) GTEST_SKIP() << "the stand-in tool is not built at " << VX_UCC_STANDIN;
    dlg->UccPath = VX_UCC_STANDIN;
    const std::string compress = Joined(work, "Compress");
    ASSERT_TRUE(platform::CreateFolder(compress));
    ASSERT_TRUE(platform::CreateFolder(compress + "/Backup"));
    WriteFile(compress + "/Backup/DM-Test.unr", "the map as it was last time");
    WriteFile(compress + "/DM-Test.unr.uz", "last time's result");
    Packages({"DM-Test.unr"});
    dlg->OnCompress();

    EXPECT_TRUE(Has(Success(0, "DM-Test.unr")));
    EXPECT_TRUE(Has("{15}KEPT BESIDE AN EARLIER FILE > " + Joined(compress, "Backup", "DM-Test (2).unr") + "\n{9}"));
    EXPECT_EQ(ReadFile(compress + "/Backup/DM-Test.unr"), "the map as it was last time");
    EXPECT_EQ(ReadFile(compress + "/Backup/DM-Test (2).unr"), "data of DM-Test.unr");
    const std::string result = ReadFile(compress + "/DM-Test.unr.uz");
    const uz::Decoded decoded =
        uz::Decode(std::span(reinterpret_cast<const uint8_t*>(result.data()), result.size()));
    EXPECT_EQ(std::string(decoded.data.begin(), decoded.data.end()), "data of DM-Test.unr")
        << "the new result replaces the old one";
    EXPECT_EQ(ListNames(compress), testsupport::WithFolderMark({"Backup", "DM-Test.unr.uz"}));
}

// One way for a tool to fail. The label becomes part of the test's name, so it has to be unique
// and made of letters and digits.
struct FailingTool {
    const char* label;
    const char* fixture;
    int32_t timeoutSeconds;
};

class FailingToolTest : public CompressWindowTest, public ::testing::WithParamInterface<FailingTool> {};

TEST_P(FailingToolTest, FileGoesToFailedAndNoResultIsLeft) {
    const FailingTool& tool = GetParam();
    dlg->UccPath = FakeTool(tool.fixture);
    SetTimeoutSeconds(tool.timeoutSeconds);
    Packages({"Map.unr"});
    dlg->OnCompress();

    EXPECT_TRUE(Has(Failure(0, "Map.unr"))) << Transcript(console);
    EXPECT_FALSE(Has("COMPRESS SUCCESSFUL>"));
    EXPECT_TRUE(Has("{14}NEW DIRECTORY CREATED >{15}" + Joined(work, "Compress", "Failed") + "\n{9}"));
    EXPECT_EQ(ReadFile(work + "/Compress/Failed/Map.unr"), "data of Map.unr");
    EXPECT_EQ(ListNames(work), std::vector<std::string>{"Compress"});
    EXPECT_EQ(ListNames(work + "/Compress"), testsupport::WithFolderMark({"Backup", "Failed"}));
    EXPECT_TRUE(ListNames(work + "/Compress/Backup").empty());
    EXPECT_EQ(dlg->packages.list.Count(), 0);
}

// The hanging tool gets 1 second so that the watchdog ends it soon, while 180 seconds leaves the
// others to fail by themselves. ZeroTimeout runs the copying tool that succeeds in other tests, so
// the 0 alone makes it fail.
INSTANTIATE_TEST_SUITE_P(
    Tools, FailingToolTest,
    ::testing::Values(FailingTool{"HangsPastTimeout", "compress_hang", 1},
                      FailingTool{"ExitsNonZero", "compress_exit_nonzero", 180},
                      FailingTool{"WritesNothing", "compress_write_nothing", 180},
                      FailingTool{"LeavesPartialResult", "compress_partial_uz", 180},
                      FailingTool{"CrashesAfterWriting", "compress_crash_leaves_uz", 180},
                      FailingTool{"CannotStart", "no-such-tool", 180},
                      FailingTool{"ZeroTimeout", "compress_copy_uz", 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CompressRunTest, AnOldResultDoesNotMakeASuccess) {
    dlg->UccPath = FakeTool("compress_write_nothing");
    Packages({"Map.unr"});
    // If the run took the mere presence of Map.unr.uz as proof, this old file would turn a tool
    // that wrote nothing into a success.
    WriteFile(work + "/Map.unr.uz", "from an earlier run");
    dlg->OnCompress();
    EXPECT_TRUE(Has(Failure(0, "Map.unr")));
    // The tool did not write it, so it is not the tool's leftover: it stays.
    EXPECT_EQ(ReadFile(work + "/Map.unr.uz"), "from an earlier run");
    EXPECT_TRUE(FileExists(work + "/Compress/Failed/Map.unr"));
}

TEST_F(CompressRunTest, MixedRunDeletingSources) {
    dlg->DeleteSourceFiles = 1;
    Packages({"a.unr", "bad.unr", "c.umx"});
    const std::vector<std::string> order = dlg->packages.list.items;
    dlg->OnCompress();

    for (int i = 0; i < 3; ++i) {
        const std::string& name = order[static_cast<size_t>(i)];
        SCOPED_TRACE(name);
        if (name == "bad.unr") {
            EXPECT_TRUE(Has(Failure(i, name)));
            // Deleting sources applies to files that succeeded; one that failed is still moved to
            // Failed.
            EXPECT_TRUE(FileExists(work + "/Compress/Failed/bad.unr"));
        } else {
            EXPECT_TRUE(Has(Success(i, name)));
            EXPECT_EQ(DecodedUz(ReadFile(work + "/Compress/" + name + ".uz")), "data of " + name);
        }
    }
    EXPECT_EQ(ListNames(work), std::vector<std::string>{"Compress"});
    // Nothing is backed up when sources are deleted, so the folder is not even made.
    EXPECT_FALSE(FileExists(work + "/Compress/Backup"));
}

TEST_F(CompressRunTest, ArchiveCollectsResultsAndLaterRunsAddToIt) {
    dlg->ZipFiles = 1;
    Packages({"a.unr", "bad.unr", "b.utx"});
    const std::vector<std::string> order = dlg->packages.list.items;
    dlg->OnCompress();

    const std::string archivePath = Joined(work, "Compress", "Velmorantix.zip");
    EXPECT_TRUE(Has("{13}COMPRESSED ZIP FOLDER CREATED >>{15}" + archivePath + "\n{9}"));
    std::vector<std::string> expected;
    for (const auto& n : order)
        if (n != "bad.unr") expected.push_back(n + ".uz");
    std::vector<Entry> entries = ReadArchive(archivePath);
    ASSERT_EQ(entries.size(), 2u);
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(entries[i].name, expected[i]);
        EXPECT_EQ(DecodedUz(entries[i].data), "data of " + expected[i].substr(0, expected[i].size() - 3));
        EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE);
        EXPECT_EQ(entries[i].mtime, kFixtureTime);
    }
    // No result is left in the working folder or put into the Compress folder.
    EXPECT_EQ(ListNames(work), std::vector<std::string>{"Compress"});
    EXPECT_EQ(ListNames(work + "/Compress"),
              testsupport::WithFolderMark({"Backup", "Failed", "Velmorantix.zip"}));

    // A second run replaces the entry of the same name and keeps the others.
    WriteFile(work + "/a.unr", "second a");
    WriteFile(work + "/z.unr", "z");
    dlg->RefreshPackageList(true);
    dlg->OnCompress();
    entries = ReadArchive(archivePath);
    ASSERT_EQ(entries.size(), 3u);
    for (const Entry& e : entries) {
        if (e.name == "a.unr.uz") { EXPECT_EQ(DecodedUz(e.data), "second a"); }
        if (e.name == "b.utx.uz") { EXPECT_EQ(DecodedUz(e.data), "data of b.utx"); }
    }
    EXPECT_EQ(entries[2].name, "z.unr.uz");
    EXPECT_EQ(ListNames(work), std::vector<std::string>{"Compress"});
}

TEST_F(CompressRunTest, ArchiveOfARunWhereEveryFileFailed) {
    dlg->ZipFiles = 1;
    Packages({"bad1.unr", "bad2.unr"});
    dlg->OnCompress();
    const std::string archivePath = Joined(work, "Compress", "Velmorantix.zip");
    EXPECT_TRUE(Has("{13}COMPRESSED ZIP FOLDER CREATED >>{15}" + archivePath + "\n{9}"));
    // By default libzip removes an archive that ends up without entries, so the file's presence is
    // checked apart from its being empty.
    EXPECT_TRUE(FileExists(archivePath));
    EXPECT_TRUE(ReadArchive(archivePath).empty());
}

struct UnwritableArchive {
    const char* label;
    // A plain function pointer, so the lambdas passed below must capture nothing.
    void (*prepare)(const std::string& compressFolder);
};

class UnwritableArchiveTest : public CompressWindowTest,
                              public ::testing::WithParamInterface<UnwritableArchive> {};

TEST_P(UnwritableArchiveTest, ResultsStayInTheWorkingFolder) {
    const std::string compress = Joined(work, "Compress");
    ASSERT_TRUE(platform::CreateFolder(compress));
    GetParam().prepare(compress);
    const std::string archivePath = Joined(compress, "Velmorantix.zip");
    const bool wasFolder = platform::IsFolder(archivePath);
    const std::string before = wasFolder ? "" : ReadFile(archivePath);

    dlg->ZipFiles = 1;
    // With the sources deleted, the results are the sole copies left in these folders, so dropping
    // them along with a failed archive would lose the data.
    dlg->DeleteSourceFiles = 1;
    Packages({"a.unr", "b.unr"});
    std::unique_ptr<Immutable> frozen;
    if (std::string(GetParam().label) == "FolderFrozen") {
        // Freezing has to come after prepare, which still writes the archive into this folder;
        // from here on no entry can be added to it or removed.
        frozen = std::make_unique<Immutable>(compress);
        if (!frozen->On()) GTEST_SKIP() << "chattr +i is not available here";
    }
    dlg->OnCompress();
    frozen.reset();

    EXPECT_TRUE(Has("{14}<ERROR> ZIP FOLDER NOT CREATED >>{15} " + archivePath)) << Transcript(console);
    EXPECT_TRUE(Has("{14}RESULTS KEPT IN >>{15} " + work + "\n{9}"));
    EXPECT_FALSE(Has("COMPRESSED ZIP FOLDER CREATED"));
    EXPECT_EQ(DecodedUz(ReadFile(work + "/a.unr.uz")), "data of a.unr");
    EXPECT_EQ(DecodedUz(ReadFile(work + "/b.unr.uz")), "data of b.unr");
    EXPECT_EQ(platform::IsFolder(archivePath), wasFolder);
    if (!wasFolder) { EXPECT_EQ(ReadFile(archivePath), before); }
}

INSTANTIATE_TEST_SUITE_P(
    Archives, UnwritableArchiveTest,
    ::testing::Values(
        UnwritableArchive{"ArchiveIsAFolder",
                          [](const std::string& c) { platform::CreateFolder(c + "/Velmorantix.zip"); }},
        UnwritableArchive{"ArchiveIsCorrupt",
                          [](const std::string& c) {
                              // Starts like a zip file but has no central directory, so it cannot
                              // be opened as one. The space after \x04 ends the escape; a hex
                              // digit there would be read as part of it.
                              WriteFile(c + "/Velmorantix.zip", "PK\x03\x04 this is not really an archive");
                          }},
        UnwritableArchive{"FolderFrozen",
                          [](const std::string& c) {
                              // An archive from before that cannot be rewritten in place.
                              zip_t* za = zip_open((c + "/Velmorantix.zip").c_str(), ZIP_CREATE, nullptr);
                              // 3 is the length of the text, and the 0 tells libzip not to free
                              // it. libzip reads the buffer when zip_close writes the archive, so
                              // it must live until then, as a string literal does.
                              zip_source_t* s = zip_source_buffer(za, "old", 3, 0);
                              zip_file_add(za, "old.unr.uz", s, 0);
                              zip_close(za);
                          }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CompressRunTest, TimeoutEndsOnlyItsOwnToolAndItsChildren) {
#ifdef _WIN32
    GTEST_SKIP() << "follows the processes through /proc, which Windows has not; "
                    "WatchdogTest.EndsOnlyTheRunsOwnToolAndItsChildren checks the same there";
#endif
    // Two copies of the same hanging tool under the same file name: one is the
    // run's tool, the other merely runs on the machine at the same time.
    for (const char* copy : {"run", "other"}) {
        ASSERT_TRUE(platform::CreateFolder(dir / copy));
        ASSERT_TRUE(platform::CopyFile(FakeTool("compress_hang_with_child"), dir / copy + "/UCC.exe"));
    }
    platform::ChildProcess other;
    ASSERT_TRUE(other.Start({dir / "other/UCC.exe", "compress", "elsewhere.unr"}));
    // Waits until the other tool has started its child, so that both are known to be up before the
    // run begins.
    const int otherChild = ReadPidFile(dir / "other/child.pid");
    ASSERT_GT(otherChild, 0);

    dlg->UccPath = dir / "run/UCC.exe";
    SetTimeoutSeconds(1);
    Packages({"Map.unr"});
    dlg->OnCompress();

    EXPECT_TRUE(Has(Failure(0, "Map.unr")));
    const int runChild = ReadPidFile(dir / "run/child.pid");
    ASSERT_GT(runChild, 0);
    // Ending the tool alone would leave its child running, so the child is looked for too.
    EXPECT_TRUE(EndsSoon(runChild));
    EXPECT_TRUE(Running(other.Pid()));
    EXPECT_TRUE(Running(otherChild));
    other.Terminate();
}

TEST_F(CompressRunTest, DisableTimerCoversExactlyTheNextRun) {
    // With a timeout of 0 every guarded file fails, so only an unguarded run succeeds.
    SetTimeoutSeconds(0);
    SetTimerDisabled(true);
    Packages({"first.unr"});
    dlg->OnCompress();
    EXPECT_TRUE(Has(Success(0, "first.unr")));
    // The run itself turns the switch back, so the second run is guarded again with the timeout
    // still at 0.
    EXPECT_FALSE(IsTimerDisabled());

    Packages({"second.unr"});
    dlg->OnCompress();
    EXPECT_TRUE(Has(Failure(0, "second.unr")));
    EXPECT_TRUE(FileExists(work + "/Compress/Failed/second.unr"));
}

// A move that fails is reported right after its file's line, before anything
// the tool prints for the next file, whether or not the tool prints anything.
class MoveFailureOrderTest : public CompressWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MoveFailureOrderTest, EachMoveErrorFollowsItsOwnFile) {
    dlg->UccPath = FakeTool(GetParam());
    const bool talks = std::string(GetParam()) == "compress_talk_copy";
    ASSERT_TRUE(platform::CreateFolder(work + "/Compress"));
    // A file by that name keeps the Backup folder from being made, so moving each source there
    // fails while the compressing succeeds.
    WriteFile(work + "/Compress/Backup", "a file where the Backup folder should be");
    Packages({"a.unr", "b.utx", "c.umx"});
    const std::vector<std::string> order = dlg->packages.list.items;
    dlg->OnCompress();

    const std::string text = Transcript(console);
    // Each search starts where the last match ended, so a piece printed too early is not found and
    // the order itself is tested.
    size_t at = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order[i]);
        std::vector<std::string> expected;
        if (talks) expected.push_back("compressing " + order[i] + "\n");
        expected.push_back(Success(static_cast<int>(i), order[i]));
        expected.push_back("{14}<ERROR> MOVING FILE >{15} " + Joined(work, order[i]) + "\n{9}");
        for (const std::string& piece : expected) {
            const size_t found = text.find(piece, at);
            ASSERT_NE(found, std::string::npos) << "missing in order: " << piece << "\n" << text;
            at = found + piece.size();
        }
        EXPECT_EQ(ReadFile(work + "/" + order[i]), "data of " + order[i]);
        EXPECT_EQ(DecodedUz(ReadFile(work + "/Compress/" + order[i] + ".uz")), "data of " + order[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, MoveFailureOrderTest,
                         ::testing::Values("compress_talk_copy", "compress_copy_uz"),
                         [](const auto& info) {
                             return std::string(info.param) == "compress_talk_copy" ? "ToolThatTalks"
                                                                                      : "SilentTool";
                         });

namespace {

// Asks the run to stop once the tool has begun on the second file.
class StoppingConsole : public RecordingConsole {
public:
    void Write(std::string_view text) override {
        // The tool prints this word and a name when it begins a file, so the count is the number
        // of files begun. The text still goes to the base class, which keeps the transcript.
        if (text.find("compressing ") != std::string_view::npos) ++started_;
        RecordingConsole::Write(text);
    }
    bool StopRequested() const override { return started_ >= 2; }
    void ShowProgress(const std::string& text) override { progress.push_back(text); }
    std::vector<std::string> progress;

private:
    // Atomic, so that Write and StopRequested may run on different threads.
    std::atomic<int> started_{0};
};

}  // namespace

TEST(CompressRunStop, TheToolInHandIsEndedItsFileLeftAsItWasAndTheRestUntouched) {
    testsupport::TempDir dir{"vx-stop"};
    const std::string work = dir / "work";
    ASSERT_TRUE(platform::CreateFolder(work));
    const std::vector<std::string> names = {"A.unr", "B.unr", "C.unr"};
    for (const std::string& name : names) WriteFile(work + "/" + name, "data of " + name);
    StoppingConsole console;
    CompressRunOptions options;
    options.uccPath = FakeTool("compress_talk_slow");
    options.workingFolder = work;
    // RunCompress is called directly here, without the window, so the folders it moves files into
    // have to be made first.
    PrepareCompressFolders(console, options);
    const auto start = std::chrono::steady_clock::now();
    const CompressRunResult result = RunCompress(console, options, names);

    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "the second tool was ended";
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.succeeded, 1);
    const std::string text = console.Transcript();
    EXPECT_NE(text.find("{13}COMPRESS SUCCESSFUL>{15}[0] A.unr\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("[1] B.unr"), std::string::npos) << "the stopped file gets no block";
    // The stopped file counts as neither failed nor skipped but among the 2 left, with C.unr. The
    // text breaks off at 0:0, so a time such as 0:03 fits and one of ten seconds or more does not.
    EXPECT_NE(text.find("{14}RUN STOPPED >{15} 1 of 3 done: 1 succeeded, 0 failed, 0 skipped, in 0:0"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("; the other 2 were left as they are\n{9}"), std::string::npos) << text;
    EXPECT_EQ(DecodedUz(ReadFile(work + "/Compress/A.unr.uz")), "data of A.unr");
    EXPECT_EQ(ReadFile(work + "/Compress/Backup/A.unr"), "data of A.unr");
    for (const char* name : {"B.unr", "C.unr"}) {
        EXPECT_EQ(ReadFile(work + "/" + name), std::string("data of ") + name) << name;
        EXPECT_FALSE(FileExists(work + "/" + name + ".uz")) << name;
    }
    ASSERT_FALSE(console.progress.empty());
    // rfind with position 0 tests just the beginning, so a result of 0 means that the text starts
    // with this piece.
    EXPECT_EQ(console.progress.front().rfind("1 of 3 - 0:0", 0), 0u) << console.progress.front();
    EXPECT_EQ(console.progress.front().substr(console.progress.front().size() - 5), " left");
}

// Four calls at once that finish in reverse order: what the user sees, the
// archive's entries and the moves still come in list order.
namespace fs = std::filesystem;

TEST(CompressRunJobs, CallsFinishingInReverseOrderShowAndSortEverythingInListOrder) {
    testsupport::TempDir dir{"vx-jobs"};
    const std::string work = dir / "work";
    ASSERT_TRUE(platform::CreateFolder(work));
    // The list runs from Map4 down to Map1 and the log below from Map1 up to Map4, so the two
    // orders are easy to tell apart.
    const std::vector<std::string> names = {"Map4.unr", "Map3.unr", "Map2.unr", "Map1.unr"};
    for (const std::string& name : names) WriteFile(work + "/" + name, "data of " + name);
    RecordingConsole console;
    CompressRunOptions options;
    options.uccPath = FakeTool("compress_reverse_uz");
    options.workingFolder = work;
    // One job for each file: with 3 jobs, Map1.unr could not start until another had ended and so
    // could not be the first to finish.
    options.jobs = 4;
    for (const bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "archive" : "results in Compress");
        options.zipFiles = zip;
        // The first pass moved the sources to Backup, so they are copied back for the second.
        if (zip)
            for (const std::string& name : names) fs::copy_file(work + "/Compress/Backup/" + name, work + "/" + name,
                                                                fs::copy_options::overwrite_existing);
        RecordingConsole run;
        PrepareCompressFolders(run, options);
        const std::string log = dir / "finished.log";
        // The tool inherits this variable, which tells it where to log the end of a call; the
        // setting lasts until the pass is over.
        testsupport::ScopedEnv finished("VX_CALLS_LOG", log.c_str());
        const CompressRunResult result = RunCompress(run, options, names);
        EXPECT_EQ(result.succeeded, 4);
        EXPECT_EQ(ReadFile(log), "Map1.unr\nMap2.unr\nMap3.unr\nMap4.unr\n") << "the calls ran at once and ended in reverse";
        // The log is compared as a whole, so lines from the first pass must not be there in the
        // second.
        fs::remove(log);

        // Each file's own output, then its block, in list order.
        const std::string text = run.Transcript();
        size_t at = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            // Output must not interleave: one file's opening line, closing line and success line
            // all come before the next file's.
            for (const std::string& part : {"compressing " + names[i] + "\n", "done " + names[i] + "\n",
                                            "COMPRESS SUCCESSFUL>{15}[" + std::to_string(i) + "] " + names[i]}) {
                const size_t found = text.find(part, at);
                ASSERT_NE(found, std::string::npos) << part << " after " << at << " in\n" << text;
                at = found + part.size();
            }
        }
        if (zip) {
            const std::vector<Entry> entries = ReadArchive(work + "/Compress/Velmorantix.zip");
            ASSERT_EQ(entries.size(), names.size());
            for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(entries[i].name, names[i] + ".uz");
        } else {
            // A move changes the moved file's change time: the moves came in list order.
            int64_t last = 0;
            for (const std::string& name : names) {
                const platform::FileStamp stamp = platform::StampFile(work + "/Compress/" + name + ".uz");
                ASSERT_TRUE(stamp.exists) << name;
                // Equal times are allowed, since two moves can fall within one tick of the file
                // system's clock.
                EXPECT_GE(stamp.changedNs, last) << name;
                last = stamp.changedNs;
            }
        }
    }
}

// The largest file's call starts first: with two slots a small file listed
// first waits for a slot, while the two larger ones run.
TEST(CompressRunJobs, TheLargestFilesCallsStartFirst) {
    testsupport::TempDir dir{"vx-largest"};
    const std::string work = dir / "work";
    ASSERT_TRUE(platform::CreateFolder(work));
    // compress_reverse_uz waits a quarter second per name's digit and notes a file as its call ends.
    WriteFile(work + "/Small1.unr", "small");
    WriteFile(work + "/Big0.unr", std::string(200000, 'b'));
    WriteFile(work + "/Mid0.unr", std::string(20000, 'm'));
    RecordingConsole console;
    CompressRunOptions options;
    options.uccPath = FakeTool("compress_reverse_uz");
    options.workingFolder = work;
    options.jobs = 2;
    PrepareCompressFolders(console, options);
    const std::string log = dir / "finished.log";
    testsupport::ScopedEnv finished("VX_CALLS_LOG", log.c_str());
    const CompressRunResult result = RunCompress(console, options, {"Small1.unr", "Big0.unr", "Mid0.unr"});
    EXPECT_EQ(result.succeeded, 3);
    const std::string calls = ReadFile(log);
    EXPECT_EQ(calls.substr(calls.size() - 11), "Small1.unr\n") << "the small file started last:\n" << calls;
    // What the user sees still comes in list order.
    const std::string text = console.Transcript();
    EXPECT_LT(text.find("[0] Small1.unr"), text.find("[1] Big0.unr")) << text;
    EXPECT_LT(text.find("[1] Big0.unr"), text.find("[2] Mid0.unr")) << text;
}

// A tool that floods its output while an earlier file's call still runs is
// not held up: its output waits in a file of the run's own, the run's memory
// stays bounded, and that file goes with the run.
TEST(CompressRunJobs, AFloodingToolIsNotHeldUpAndItsOutputWaitsOnDisk) {
    testsupport::TempDir dir{"vx-flood"};
    const std::string work = dir / "work", temporary = dir / "tmp";
    ASSERT_TRUE(platform::CreateFolder(work));
    ASSERT_TRUE(platform::CreateFolder(temporary));
    testsupport::ScopedEnv tmp("TMPDIR", temporary.c_str());
    WriteFile(work + "/Slow4.unr", "slow");
    WriteFile(work + "/Flood0.unr", "flood");
    RecordingConsole console;
    console.SetStoreLimit(1 << 20);  // the test's own console keeps no flood
    CompressRunOptions options;
    options.uccPath = FakeTool("compress_flood_or_wait");
    options.workingFolder = work;
    options.jobs = 2;
    PrepareCompressFolders(console, options);
    const std::string log = dir / "finished.log";
    testsupport::ScopedEnv finished("VX_CALLS_LOG", log.c_str());
    const auto peak = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return 0L;
    };
    const long before = peak();
    const CompressRunResult result = RunCompress(console, options, {"Slow4.unr", "Flood0.unr"});
    EXPECT_EQ(result.succeeded, 2);
    EXPECT_EQ(ReadFile(log), "Flood0.unr\nSlow4.unr\n") << "the flood ended while the slow call still ran";
    EXPECT_LT(peak() - before, 48L * 1024) << "kB more at the peak, for 64 MB of output";
    const std::string text = console.Transcript();
    EXPECT_LT(text.find("[0] Slow4.unr"), text.find("[1] Flood0.unr")) << "shown in list order all the same";
    EXPECT_TRUE(ListNames(temporary).empty()) << "the run's own folder, and what it held there, are gone";
}

// While the person is asked whether to stop, no new call starts; answered No,
// the run goes on.
namespace {
class AskingConsole : public RecordingConsole {
public:
    std::atomic<bool> asking{true};
    bool HoldsNewCalls() const override { return asking; }
};
}  // namespace

TEST(CompressRunStop, NoCallStartsWhileTheStopQuestionIsOpen) {
    for (const unsigned jobs : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(jobs) + " at once");
        testsupport::TempDir dir{"vx-asking"};
        const std::string work = dir / "work";
        ASSERT_TRUE(platform::CreateFolder(work));
        const std::vector<std::string> names = {"A.unr", "B.unr", "C.unr"};
        for (const std::string& name : names) WriteFile(work + "/" + name, "data of " + name);
        AskingConsole console;
        CompressRunOptions options;
        options.uccPath = FakeTool("compress_counting_uz");
        options.workingFolder = work;
        options.jobs = jobs;
        PrepareCompressFolders(console, options);
        const std::string log = dir / "calls.log";
        testsupport::ScopedEnv calls("VX_CALLS_LOG", log.c_str());
        CompressRunResult result;
        std::thread run([&] { result = RunCompress(console, options, names); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(FileExists(log)) << "a call started while the question was open";
        console.asking = false;  // No
        run.join();
        EXPECT_EQ(result.succeeded, 3);
        EXPECT_FALSE(result.stopped);
    }
}
