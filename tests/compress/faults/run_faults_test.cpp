// Faults during a run: files that change between the scan and their turn,
// output folders that cannot be written, a tool that cannot start or prints a
// flood, corrupt .uz files and a damaged settings file.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

#include "app/compress_dlg.h"
#include "compress/timeout.h"
#include "decompress/decompress_dlg.h"
#include "fault_rig.h"
#include "settings/settings.h"
#include "shell/shell.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FileExists;
using testsupport::ListNames;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Names = std::vector<std::string>;

// Searches for `part` literally, so the colour marks and brackets in the expected console lines
// need no escaping.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Folders of one test: a working folder, a System folder with the stand-in, a
// settings file; a compress window and a decompress window over them.
class RunFaults : public ::testing::Test {
protected:
    // Must stay the first member: members are built in declaration order, work and system take
    // their paths from root, and ucc is installed into system. Being built first, root is also
    // destroyed last, after everything that uses a path below it.
    testsupport::TempDir root{"vx-runfaults"};
    std::string work = root / "work";
    std::string system = root / "System";
    std::string ucc = faults::InstallStandIn(system);
    testsupport::ScriptedPrompts prompts;
    faults::MemoryWatchingConsole console;
    // The expected bytes by file name: a package under its own name, its packed form under that
    // name plus ".uz". The checks compare the disk with this map, so a test must pass a name
    // through Packages or UzFiles first; operator[] would quietly add an empty string for an
    // unknown name.
    std::map<std::string, std::string> data;

    // Timeout, timer and folder opener are set through free functions and not on a window, so they
    // are set again before each test and do not depend on what an earlier test left. The opener
    // set here ignores its path, and TearDown puts an empty one in its place.
    void SetUp() override {
        fs::create_directories(work);
        SetTimeoutSeconds(60);
        SetTimerDisabled(false);
        SetFolderOpener([](const std::string&) {});
    }
    void TearDown() override { SetFolderOpener({}); }

    void Packages(const Names& names) {
        // The seed goes up by one per name: for A.unr, B.unr, C.unr it is 7, 8, 9. A second call
        // in one test starts at 7 again. UzFiles starts at 70, so the two helpers use different
        // seeds for the short lists here.
        uint64_t seed = 7;
        for (const std::string& name : names) {
            data[name] = faults::MadeUpPackage(seed++, 40 * 1024);
            WriteFile(work + "/" + name, data[name]);
        }
    }
    // Writes just the .uz into the working folder and keeps the plain package in `data`. A
    // restored package found later can therefore not be a file that the test itself put there.
    void UzFiles(const Names& packages) {
        uint64_t seed = 70;
        for (const std::string& name : packages) {
            data[name] = faults::MadeUpPackage(seed++, 40 * 1024);
            data[name + ".uz"] = faults::EncodeUz(data[name], name);
            WriteFile(work + "/" + name + ".uz", data[name + ".uz"]);
        }
    }

    // One compress run over what the folder lists now, with `between` done
    // after the scan and before the run.
    void Compress(int zip, int remove, const std::function<void()>& between = {}, std::string tool = {}) {
        // The window lives for one call, while prompts and console belong to the fixture. Two runs
        // in one test therefore add to the same transcript.
        CCompressDlg dlg(CCompressDlg::Services{prompts, console, root / "Velmorantix.ini"});
        dlg.UccPath = tool.empty() ? ucc : tool;
        dlg.WorkingFolder = work;
        dlg.ZipFiles = zip;
        dlg.DeleteSourceFiles = remove;
        // Fills the list before `between` runs, so OnCompress works from names whose files may
        // have changed or gone since. Swapping the two steps would have the scan see the change,
        // and no fault would be tested.
        dlg.RefreshPackageList(true);
        // Calling an empty std::function throws std::bad_function_call, so the default argument
        // has to be skipped.
        if (between) between();
        dlg.OnCompress();
    }
    void Decompress(int remove, const std::function<void()>& between = {}, std::string tool = {}) {
        const std::string path = tool.empty() ? ucc : tool;
        // The window asks for the tool's path through a function, unlike the compress window,
        // which has it in UccPath. The lambda holds its own copy of the path.
        CDecompressDlg dlg(CDecompressDlg::Services{prompts, console, root / "Velmorantix.ini", [path] { return path; }});
        dlg.DecompressFolder = work;
        dlg.DeleteBaseFiles = remove;
        dlg.RefreshUzList(true);
        if (between) between();
        dlg.OnDecompress();
    }
    std::string Text() const { return faults::Transcript(console); }

    // Fits runs with `remove` 0: the source has to be in Backup with its bytes unchanged, and the
    // .uz has to unpack to the same bytes. Both helpers answer with an empty string when nothing
    // is wrong, so a failure prints the problem itself.
    void ExpectCompressed(const std::string& name) {
        SCOPED_TRACE(name);
        EXPECT_EQ(faults::FileProblem(work + "/Compress/Backup/" + name, data[name]), "");
        EXPECT_EQ(faults::UzProblem(work + "/Compress/" + name + ".uz", data[name]), "");
    }
    // The counterpart for decompress runs with `remove` 0: the package is in Decompress and the
    // .uz that it came from is in Decompress/Backup.
    void ExpectRestored(const std::string& name) {
        SCOPED_TRACE(name);
        EXPECT_EQ(faults::FileProblem(work + "/Decompress/" + name, data[name]), "");
        EXPECT_EQ(faults::FileProblem(work + "/Decompress/Backup/" + name + ".uz", data[name + ".uz"]), "");
    }
};

// How a listed file stops being a file before its turn comes.
struct Vanishing {
    const char* label;
    // A plain function pointer is enough because the lambdas in the table capture nothing and
    // convert to it.
    void (*apply)(const std::string& path);
    bool leavesSomething;  // something the user made stays at the path
    // GoogleTest finds this by argument-dependent lookup and prints the label as the parameter;
    // without it the struct would be shown as raw bytes.
    friend void PrintTo(const Vanishing& v, std::ostream* os) { *os << v.label; }
};

const Vanishing kVanishings[] = {
    {"Removed", [](const std::string& p) { fs::remove(p); }, false},
    {"ReplacedByAFolder",
     [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
         // Gives the folder some content, so the tests can tell an untouched folder from one that
         // was emptied or made anew.
         WriteFile(p + "/inside", "the user's own file");
     },
     true},
    {"ReplacedByADanglingLink",
     [](const std::string& p) {
         fs::remove(p);
         // The target, the path plus ".nowhere", is never created. Following the link finds
         // nothing, though the link itself is there.
         fs::create_symlink(p + ".nowhere", p);
     },
     true},
};

class VanishedBeforeItsTurn : public RunFaults, public ::testing::WithParamInterface<Vanishing> {};

TEST_P(VanishedBeforeItsTurn, CompressReportsItAndLeavesEverythingElseAlone) {
    const Vanishing& v = GetParam();
    Packages({"A.unr", "B.unr", "C.unr"});
    const std::string b = work + "/B.unr";
    // Acts on B.unr alone. A.unr and C.unr are there to show that one vanished file does not stop
    // the run for the others.
    Compress(0, 0, [&] { v.apply(b); });
    const std::string text = Text();
    EXPECT_EQ(faults::StatusOf(text, "B.unr"), "FAILED") << text;
    EXPECT_EQ(faults::ReasonOf(text, "B.unr"), "B.unr is no longer a file; it was left as it is") << text;
    ExpectCompressed("A.unr");
    ExpectCompressed("C.unr");
    // symlink_status looks at the link itself. A plain fs::exists on the path would follow the
    // dangling link and report that nothing is there, even with the link still in place.
    EXPECT_EQ(fs::exists(fs::symlink_status(b)), v.leavesSomething) << "what stands there now stays";
    if (std::string(v.label) == "ReplacedByAFolder") {
        EXPECT_EQ(faults::FileProblem(b + "/inside", "the user's own file"), "");
    }
    // What now stands at the path is not the listed file, so it must not be moved to Failed as a
    // failing source would be.
    EXPECT_FALSE(FileExists(work + "/Compress/Failed/B.unr"));
    EXPECT_FALSE(FileExists(work + "/B.unr.uz"));
}

TEST_P(VanishedBeforeItsTurn, DecompressReportsItAndLeavesEverythingElseAlone) {
    const Vanishing& v = GetParam();
    UzFiles({"A.unr", "B.unr", "C.unr"});
    const std::string b = work + "/B.unr.uz";
    // Decompress lists the .uz files first and applies the change afterwards, the same order as in
    // Compress.
    Decompress(0, [&] { v.apply(b); });
    const std::string text = Text();
    EXPECT_EQ(faults::StatusOf(text, "B.unr.uz"), "FAILED") << text;
    EXPECT_EQ(faults::ReasonOf(text, "B.unr.uz"), "B.unr.uz is no longer a file; it was left as it is") << text;
    ExpectRestored("A.unr");
    ExpectRestored("C.unr");
    EXPECT_EQ(fs::exists(fs::symlink_status(b)), v.leavesSomething);
    if (std::string(v.label) == "ReplacedByAFolder") {
        EXPECT_EQ(faults::FileProblem(b + "/inside", "the user's own file"), "");
    }
    EXPECT_FALSE(FileExists(work + "/Decompress/Failed/B.unr.uz"));
    EXPECT_EQ(ListNames(system), Names{"UCC.exe"});
}

// The label becomes part of the test's name, where GoogleTest accepts letters, digits and
// underscores, so a new label must have no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Ways, VanishedBeforeItsTurn, ::testing::ValuesIn(kVanishings),
                         [](const auto& info) { return std::string(info.param.label); });

// A regular file stands where an output folder should be, so nothing can be
// created or moved there.
struct BlockedFolder {
    const char* label;
    // Also picks the test's path: "Compress" is blocked without making a parent folder, and
    // "Compress/Failed" brings in the failing tool.
    const char* folder;  // below the working folder
    int zip, remove;
    friend void PrintTo(const BlockedFolder& b, std::ostream* os) { *os << b.label; }
};

class OutputFolderBlocked : public RunFaults, public ::testing::WithParamInterface<BlockedFolder> {};

TEST_P(OutputFolderBlocked, CompressSaysSoAndKeepsEverySourceAndResult) {
    const BlockedFolder& c = GetParam();
    // A blocker below Compress needs its parent folder before it can be written. When Compress
    // itself is blocked the folder must not exist, since the blocking file takes that very name.
    if (std::string(c.folder) != "Compress") fs::create_directories(work + "/Compress");
    const std::string blocker = work + "/" + c.folder;
    WriteFile(blocker, "a file where a folder should be");
    Packages({"A.unr", "B.utx"});
    // The Failed folder is reached only by a failing file: this tool writes a result and reports failure.
    const bool failing = std::string(c.folder) == "Compress/Failed";
    Compress(c.zip, c.remove, {}, failing ? testsupport::FakeTool("compress_exit_nonzero") : std::string());
    const std::string text = Text();

    EXPECT_EQ(faults::FileProblem(blocker, "a file where a folder should be"), "");
    // Two spellings are accepted because the message for Backup has no colour mark before the
    // path, while those for Compress and Failed have {15} there.
    EXPECT_TRUE(Contains(text, "CREATING DIRECTORY > " + blocker) || Contains(text, "CREATING DIRECTORY >{15} " + blocker))
        << text;
    for (const std::string name : {"A.unr", "B.utx"}) {
        SCOPED_TRACE(name);
        // The source is where it was or in Backup, or it was deleted behind a whole result.
        const bool inPlace = ReadFile(work + "/" + name) == data[name];
        const bool backedUp = ReadFile(work + "/Compress/Backup/" + name) == data[name];
        // Adds two bools. Without deletion the sum must be 1: 0 would mean a lost source, 2 a copy
        // left in both places. With deletion it must be 0, and the checks below then ask for a
        // whole result in its stead.
        EXPECT_EQ(inPlace + backedUp, c.remove ? 0 : 1) << text;
        // The tool reported failure and Failed cannot take the file, so the source stays where it
        // was and the transcript names it. The result checks below are skipped, as a failed file
        // owes no result.
        if (failing) {
            EXPECT_TRUE(inPlace);
            EXPECT_TRUE(Contains(text, "{14}<ERROR> MOVING FILE >{15} " + work + "/" + name)) << text;
            continue;
        }
        // The result may stay beside the source, where a blocked Compress leaves it, or be in
        // Compress when just Backup is blocked. Either place counts, provided it unpacks to the
        // source's bytes.
        const bool resultHere = faults::UzProblem(work + "/" + name + ".uz", data[name]).empty();
        const bool resultMoved = faults::UzProblem(work + "/Compress/" + name + ".uz", data[name]).empty();
        EXPECT_TRUE(resultHere || resultMoved) << text;
        // A source that was neither deleted nor backed up has to be named in the transcript, so
        // the user learns why it is still in the working folder.
        if (!backedUp && !c.remove) {
            EXPECT_TRUE(Contains(text, "{14}<ERROR> MOVING FILE >{15} " + work + "/" + name));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, OutputFolderBlocked,
    ::testing::Values(BlockedFolder{"Compress", "Compress", 0, 0}, BlockedFolder{"CompressZipDelete", "Compress", 1, 1},
                      BlockedFolder{"Backup", "Compress/Backup", 0, 0},
                      BlockedFolder{"Failed", "Compress/Failed", 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RunFaults, DecompressFolderBlockedKeepsTheUzAndThePackageInSystem) {
    UzFiles({"A.unr"});
    WriteFile(work + "/Decompress", "a file where a folder should be");
    // Deletion is switched on, which makes the checks below stricter: a .uz whose package could
    // not be moved to its folder must survive all the same.
    Decompress(1);
    const std::string text = Text();
    // The line end is part of the search, so a message about a folder further down, such as
    // Decompress/Failed, cannot pass for this one.
    EXPECT_TRUE(Contains(text, "{13}<ERROR>CREATING DIRECTORY >{15} " + work + "/Decompress\n")) << text;
    EXPECT_TRUE(Contains(text, "{14}DE-COMPRESSION FAILED!!!!!>{15}[0] A.unr.uz\n")) << text;
    EXPECT_EQ(faults::FileProblem(work + "/A.unr.uz", data["A.unr.uz"]), "");
    EXPECT_EQ(faults::FileProblem(system + "/A.unr", data["A.unr"]), "") << "the only restored copy stays in System";
    EXPECT_EQ(faults::FileProblem(work + "/Decompress", "a file where a folder should be"), "");
}

TEST_F(RunFaults, ToolThatCannotBeStartedFailsEveryFileClearly) {
    const std::string notAProgram = root / "UCC.exe";
    WriteFile(notAProgram, "this is not a program");
    // `replace` sets the whole mode to owner read and write. With no execute bit at all the start
    // is refused even for root, which gives the "Permission denied" expected below.
    fs::permissions(notAProgram, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    Packages({"A.unr", "B.umx"});
    // Can be written before the compress run, since a name ending in .uz is not on the package
    // list: the first run takes A.unr and B.umx, the second C.unr.uz.
    UzFiles({"C.unr"});
    // Both runs ask for deletion of the sources, yet each file has to turn up in Failed with its
    // bytes unchanged, because nothing was produced from it.
    Compress(0, 1, {}, notAProgram);
    Decompress(1, {}, notAProgram);
    const std::string text = Text();

    for (const std::string name : {"A.unr", "B.umx", "C.unr.uz"}) {
        EXPECT_EQ(faults::StatusOf(text, name), "FAILED") << text;
        EXPECT_EQ(faults::ReasonOf(text, name), "the tool could not be started: Permission denied") << text;
    }
    EXPECT_EQ(faults::FileProblem(work + "/Compress/Failed/A.unr", data["A.unr"]), "");
    EXPECT_EQ(faults::FileProblem(work + "/Compress/Failed/B.umx", data["B.umx"]), "");
    EXPECT_EQ(faults::FileProblem(work + "/Decompress/Failed/C.unr.uz", data["C.unr.uz"]), "");
}

TEST_F(RunFaults, ToolPrintingAHundredMegabytesNeitherStallsTheRunNorHoldsItAll) {
    const std::string flood = system + "/Flood.exe";
    faults::CopyExecutable(faults::FixturePath("ucc_flood.sh"), flood);
    faults::CopyExecutable(VX_UCC_STANDIN, system + "/UCC-standin.exe");
    Packages({"Loud.unr"});
    // Caps the stored text at 1 MiB (1048576 bytes), while BytesWritten still has to reach the
    // full 100 MiB below.
    console.SetStoreLimit(1 << 20);
    // Takes a sample before the baseline is read, so the difference after the run covers the run
    // and not what the process used earlier.
    console.SampleMemory();
    const int64_t before = console.PeakResidentBytes();
    Compress(0, 0, {}, flood);
    const int64_t growth = console.PeakResidentBytes() - before;

    // The numbers work together: at least 104857600 bytes must come through, fewer than 2097152
    // may be stored, and the peak may rise by less than 67108864. Holding the whole output in
    // memory would take more than that last bound allows.
    EXPECT_GE(console.BytesWritten(), 100u << 20);
    EXPECT_LT(console.StoredBytes(), 2u << 20);
    EXPECT_LT(growth, 64 << 20) << "memory grew by " << (growth >> 20) << " MB";
    // The success line comes after the tool's output, so it must still be in the transcript
    // although most of the flood was not stored.
    EXPECT_TRUE(Contains(Text(), "{13}COMPRESS SUCCESSFUL>{15}[0] Loud.unr\n"));
    ExpectCompressed("Loud.unr");
    std::printf("[ memory   ] 100 MB of tool output; the process grew by %lld KB\n",
                static_cast<long long>(growth >> 10));
}

// Damaged .uz files: the tool refuses them, and nothing half-restored appears.
struct Damage {
    const char* label;
    // Gets the bytes of a sound .uz and returns the damaged ones. Two of the cases ignore their
    // argument and return fixed content.
    std::string (*make)(const std::string& good);
    friend void PrintTo(const Damage& d, std::ostream* os) { *os << d.label; }
};

class CorruptUz : public RunFaults, public ::testing::WithParamInterface<Damage> {};

TEST_P(CorruptUz, FailsAndTheUzMovesToFailedUnchanged) {
    UzFiles({"Map.unr"});
    const std::string bad = GetParam().make(data["Map.unr.uz"]);
    // Overwrites the file that UzFiles wrote. `data` still holds the sound bytes, so the check in
    // Failed has to compare with `bad`.
    WriteFile(work + "/Map.unr.uz", bad);
    // With deletion on, finding the file in Failed also shows that a refused .uz is not deleted as
    // a finished one would be.
    Decompress(1);
    const std::string text = Text();
    EXPECT_TRUE(Contains(text, "{14}DE-COMPRESSION FAILED!!!!!>{15}[0] Map.unr.uz\n")) << text;
    EXPECT_EQ(faults::FileProblem(work + "/Decompress/Failed/Map.unr.uz", bad), "");
    EXPECT_EQ(ListNames(system), Names{"UCC.exe"}) << "nothing half-restored in System";
    EXPECT_FALSE(FileExists(work + "/Decompress/Map.unr"));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, CorruptUz,
    ::testing::Values(Damage{"Empty", [](const std::string&) { return std::string(); }},
                      Damage{"NotAUzAtAll", [](const std::string&) { return std::string("just some text\n"); }},
                      Damage{"CutInHalf", [](const std::string& g) { return g.substr(0, g.size() / 2); }},
                      Damage{"BodyFlipped",
                             [](const std::string& g) {
                                 std::string d = g;
                                 // Starts a third of the way in and inverts one byte in 97,
                                 // leaving length and beginning alone: for 30000 bytes these are
                                 // 10000, 10097, 10194 and so on. Inverting all bits changes a
                                 // byte whatever its value was, and the cast brings the int that ~
                                 // yields back to char.
                                 for (size_t i = d.size() / 3; i < d.size(); i += 97) d[i] = static_cast<char>(~d[i]);
                                 return d;
                             }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RunFaults, DamagedSettingsFileOpensWithDefaultsAndKeepsItsBytes) {
    const std::string file = root / "Velmorantix.ini";
    // Half a header, keys without values, a NUL, a line of 100000 control bytes and no last line end.
    std::string junk("\x00\xff[Compress\n=\n[[]]\r\r\nUCC_Path\n", 30);
    // The first piece needs its length of 30 spelled out, because its leading NUL would otherwise
    // end the literal at once. With the control bytes and the 23 bytes added last, the file has
    // 100053 bytes.
    junk += std::string(100000, '\x01') + "\n[Compress ]]x\nExit_App";
    WriteFile(file, junk);
    {
        // The inner block matters: nothing but the window's destruction lies between setting
        // WorkingFolder and reading the file back, so closing the block is what saves the
        // settings.
        CCompressDlg dlg(CCompressDlg::Services{prompts, console, file});
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.UccPath, DefaultUccPath());
        EXPECT_EQ(dlg.ExitProgram, 0);
        dlg.WorkingFolder = work;
    }
    const std::string saved = ReadFile(file);
    // Compares just the first junk.size() bytes. New settings may follow the damaged text but must
    // not change or cut it.
    EXPECT_EQ(saved.compare(0, junk.size(), junk), 0) << "every byte that was there is kept";
    CompressSettings values;
    // Reads through the normal loader to show that the saved value can be found again behind the
    // damaged text, not merely that some bytes were added.
    LoadCompressSettings(file, values);
    EXPECT_EQ(values.workingFolder, work);
}

}  // namespace
