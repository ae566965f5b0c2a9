// Runs into a small file system that fills up part-way: every failed step is
// reported, the run goes on, and no file is lost or left half-written.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/compress_dlg.h"
#include "compress/timeout.h"
#include "decompress/decompress_dlg.h"
#include "fault_rig.h"
#include "platform/fs.h"
#include "settings/profile.h"
#include "shell/shell.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FileExists;
using testsupport::ListNames;
using testsupport::ReadFile;
using testsupport::WriteFile;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A compress window over a working folder on a small file system of its own.
class FullDiskCompress : public ::testing::Test {
protected:
    testsupport::TempDir root{"vx-fulldisk"};
    faults::SmallFileSystem disk{"2m"};
    std::string work = disk.Path() + "/work";
    testsupport::ScriptedPrompts prompts;
    RecordingConsole console;
    std::unique_ptr<CCompressDlg> dlg;
    std::map<std::string, std::string> packages;
    std::vector<std::string> order;

    void SetUp() override {
        if (!disk.Mounted()) GTEST_SKIP() << disk.Error();
        fs::create_directories(work);
        SetTimeoutSeconds(60);
        SetTimerDisabled(false);
        SetFolderOpener([](const std::string&) {});
        dlg = std::make_unique<CCompressDlg>(CCompressDlg::Services{prompts, console, root / "Velmorantix.ini"});
        dlg->WorkingFolder = work;
        dlg->UccPath = faults::InstallStandIn(root / "System");
        // How full the disk gets after each file is what these tests are about,
        // so the files go one after the other unless a test says otherwise.
        dlg->Jobs = 1;
    }
    void TearDown() override {
        dlg.reset();
        SetFolderOpener({});
    }

    void AddPackage(const std::string& name, size_t size, uint64_t seed, bool random = false) {
        packages[name] = random ? faults::RandomBytes(seed, size) : faults::MadeUpPackage(seed, size);
        order.push_back(name);
        WriteFile(work + "/" + name, packages[name]);
    }
    // How much room the .uz of a package takes (as the codec writes it).
    int64_t UzSize(const std::string& name) const {
        return static_cast<int64_t>(faults::EncodeUz(packages.at(name), name).size());
    }
    std::string Text() const { return faults::Transcript(console); }
};

// With one call at a time and with several: the run stops at the first file
// the full disk fails, the files in flight then are left as they were, and so
// are the files after them.
class FullDiskCompressJobs : public FullDiskCompress, public ::testing::WithParamInterface<int> {};

TEST_P(FullDiskCompressJobs, AResultThatDoesNotFitStopsTheRunAndNothingIsLost) {
    dlg->Jobs = GetParam();
    for (int i = 0; i < 5; ++i) AddPackage("Map" + std::to_string(i) + ".unr", 180 * 1024, 100 + i);
    // Room for the first two results and part of the third; tmpfs takes whole pages.
    PrepareCompressFolders(console, dlg->RunOptions());
    disk.FillLeaving(UzSize(order[0]) + UzSize(order[1]) + UzSize(order[2]) / 2 + 16 * 1024);
    dlg->RefreshPackageList(true);
    const std::vector<std::string> listed = dlg->packages.list.items;
    dlg->OnCompress();
    const std::string text = Text();

    int succeeded = 0, failed = 0, untouched = 0;
    for (const std::string& name : listed) {
        SCOPED_TRACE(name);
        const std::string status = faults::StatusOf(text, name);
        if (status == "SUCCESSFUL") {
            EXPECT_EQ(failed + untouched, 0) << "no file succeeds after the run stopped";
            ++succeeded;
            EXPECT_EQ(faults::UzProblem(work + "/Compress/" + name + ".uz", packages[name]), "");
            EXPECT_EQ(faults::FileProblem(work + "/Compress/Backup/" + name, packages[name]), "");
        } else if (status == "FAILED") {
            ++failed;
            EXPECT_EQ(faults::FileProblem(work + "/Compress/Failed/" + name, packages[name]), "");
            EXPECT_FALSE(FileExists(work + "/Compress/" + name + ".uz"));
        } else {
            ASSERT_EQ(status, "") << text;
            EXPECT_EQ(failed, 1) << "the files after the one that stopped the run are left as they were";
            ++untouched;
            EXPECT_EQ(faults::FileProblem(work + "/" + name, packages[name]), "") << "a file not done stays as it was";
        }
        EXPECT_FALSE(FileExists(work + "/" + name + ".uz")) << "a result left in the working folder";
    }
    // One at a time, the first two results fit for sure; with several in
    // flight at once, any of them may be the one the disk stops.
    EXPECT_GE(succeeded, GetParam() == 1 ? 1 : 0);
    EXPECT_LE(succeeded, 3);
    EXPECT_EQ(failed, 1) << text;
    EXPECT_GE(untouched, 1);
    EXPECT_TRUE(Contains(text, std::to_string(untouched) + " left untouched, in ")) << "the summary counts them: "
                                                                                    << text;
    // The tool's own complaint and the run's reason both name the failure, and the run says why it stopped.
    EXPECT_TRUE(Contains(text, "(the tool ended with status")) << text;
    EXPECT_TRUE(Contains(text, "{14}<ERROR> DISK FULL >{15} " + work +
                                   ": the run stopped after this file; the files after it were left as they are\n"))
        << text;
    // Nothing half-written, no temporary file left behind anywhere.
    for (const std::string& file : faults::FilesBelow(work))
        EXPECT_FALSE(platform::IsTemporaryName(fs::path(file).filename().string())) << file;
    EXPECT_EQ(console.KeyWaitCount(), 1) << "the run ended";
}

INSTANTIATE_TEST_SUITE_P(Jobs, FullDiskCompressJobs, ::testing::Values(1, 4),
                         [](const auto& info) { return info.param == 1 ? std::string("OneAtATime") : "FourAtOnce"; });

TEST_F(FullDiskCompress, ArchiveThatCannotBeWrittenKeepsTheResultsAndTheOldArchive) {
    // An archive from an earlier run, whole, that must survive the failed rewrite.
    const std::string archive = work + "/Compress/Velmorantix.zip";
    fs::create_directories(work + "/Compress");
    {
        zip_t* za = zip_open(archive.c_str(), ZIP_CREATE, nullptr);
        ASSERT_NE(za, nullptr);
        zip_file_add(za, "Old.unr.uz", zip_source_buffer(za, "old result", 10, 0), 0);
        ASSERT_EQ(zip_close(za), 0);
    }
    const std::string oldArchive = ReadFile(archive);
    // Packages that do not compress: deleting a source then frees no more than its result takes.
    for (int i = 0; i < 4; ++i) AddPackage("Tex" + std::to_string(i) + ".utx", 200 * 1024, 200 + i, true);
    int64_t largest = 0;
    for (const std::string& name : order) largest = std::max(largest, UzSize(name));
    // Each result fits while its source is still there, and so does the next
    // one while that source waits for its delete (a file's proof and moves run
    // beside the tool call of the file after it, and a quick tool may write
    // first); deleting the sources makes room for the results after them, but
    // the archive that would hold all four does not fit.
    disk.FillLeaving(2 * largest + largest / 2);
    dlg->ZipFiles = 1;
    dlg->DeleteSourceFiles = 1;
    dlg->RefreshPackageList(true);
    dlg->OnCompress();
    const std::string text = Text();

    for (const std::string& name : order) {
        SCOPED_TRACE(name);
        EXPECT_EQ(faults::StatusOf(text, name), "SUCCESSFUL") << text;
        EXPECT_EQ(faults::UzProblem(work + "/" + name + ".uz", packages[name]), "")
            << "a result whose source is deleted must stay while the archive is not written";
    }
    EXPECT_TRUE(Contains(text, "{14}<ERROR> ZIP FOLDER NOT CREATED >>{15} " + archive)) << text;
    EXPECT_TRUE(Contains(text, "{14}RESULTS KEPT IN >>{15} " + work + "\n"));
    EXPECT_FALSE(Contains(text, "COMPRESSED ZIP FOLDER CREATED"));
    EXPECT_EQ(faults::FileProblem(archive, oldArchive), "");
    EXPECT_EQ(ListNames(work + "/Compress"), testsupport::WithFolderMark({"Velmorantix.zip"}))
        << "no temporary archive left behind";
}

TEST(FullDiskDecompress, PackageThatCannotBeWrittenIntoSystemFailsAndTheUzStaysWhole) {
    testsupport::TempDir root{"vx-fulldisk"};
    faults::SmallFileSystem disk("4m");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Error();
    // The game's System folder is the one that is full; the .uz files are elsewhere.
    const std::string system = disk.Path() + "/System";
    const std::string ucc = faults::InstallStandIn(system);
    const std::string work = root / "work";
    fs::create_directories(work);
    const std::string small = faults::MadeUpPackage(1, 20 * 1024);
    const std::string big = faults::MadeUpPackage(2, 900 * 1024);
    WriteFile(work + "/Small.unr.uz", faults::EncodeUz(small, "Small.unr"));
    WriteFile(work + "/Big.unr.uz", faults::EncodeUz(big, "Big.unr"));
    const std::string bigUz = ReadFile(work + "/Big.unr.uz");
    disk.FillLeaving(200 * 1024);

    testsupport::ScriptedPrompts prompts;
    RecordingConsole console;
    SetFolderOpener([](const std::string&) {});
    {
        CDecompressDlg dlg(CDecompressDlg::Services{prompts, console, root / "Velmorantix.ini", [&] { return ucc; }});
        dlg.DecompressFolder = work;
        dlg.files.list.Append("Big.unr.uz");
        dlg.files.list.Append("Small.unr.uz");
        dlg.OnDecompress();
    }
    SetFolderOpener({});
    const std::string text = faults::Transcript(console);
    EXPECT_TRUE(Contains(text, "{14}DE-COMPRESSION FAILED!!!!!>{15}[0] Big.unr.uz\n")) << text;
    // Less room is left than the package needs: the run stops, and the file
    // after it is left as it was.
    EXPECT_TRUE(Contains(text, "<ERROR> DISK FULL >{15} " + system)) << text;
    EXPECT_FALSE(Contains(text, "Small.unr.uz\n")) << text;
    EXPECT_EQ(faults::FileProblem(work + "/Decompress/Failed/Big.unr.uz", bigUz), "");
    EXPECT_EQ(faults::FileProblem(work + "/Small.unr.uz", faults::EncodeUz(small, "Small.unr")), "");
    EXPECT_EQ(ListNames(system), (std::vector<std::string>{"UCC.exe"})) << "nothing half-written in System";
    EXPECT_FALSE(FileExists(work + "/Decompress/Big.unr"));
}

// Four restores at once into a System folder that fills: the run stops at the
// first file the disk fails, every file after it is left as it was, the
// System folder is left as it was, and every package is whole somewhere.
TEST(FullDiskDecompress, AFullSystemFolderStopsARunOfSeveralCallsAtOnce) {
    testsupport::TempDir root{"vx-fulldisk"};
    faults::SmallFileSystem disk("4m");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Error();
    const std::string system = disk.Path() + "/System";
    const std::string ucc = faults::InstallStandIn(system);
    const std::string work = root / "work";
    fs::create_directories(work);
    std::map<std::string, std::string> packages, uzs;
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        const std::string package = "Tex" + std::to_string(i) + ".utx";
        packages[package] = testsupport::MakePackage(faults::RandomBytes(300 + i, 300 * 1024));
        uzs[package] = faults::EncodeUz(packages[package], package);
        WriteFile(work + "/" + package + ".uz", uzs[package]);
        names.push_back(package + ".uz");
    }
    disk.FillLeaving(750 * 1024);

    testsupport::ScriptedPrompts prompts;
    RecordingConsole console;
    SetFolderOpener([](const std::string&) {});
    {
        CDecompressDlg dlg(CDecompressDlg::Services{prompts, console, root / "Velmorantix.ini", [&] { return ucc; },
                                                    [] {}, [] {}, [] { return 4u; }});
        dlg.DecompressFolder = work;
        for (const std::string& name : names) dlg.files.list.Append(name);
        dlg.OnDecompress();
    }
    SetFolderOpener({});
    const std::string text = faults::Transcript(console);
    int succeeded = 0, failed = 0, untouched = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string package = name.substr(0, name.size() - 3);
        const std::string status = faults::StatusOf(text, name);
        if (status == "SUCCESSFUL") {
            EXPECT_EQ(failed + untouched, 0) << "no file succeeds after the run stopped";
            ++succeeded;
            EXPECT_EQ(faults::FileProblem(work + "/Decompress/" + package, packages[package]), "");
            EXPECT_EQ(faults::FileProblem(work + "/Decompress/Backup/" + name, uzs[package]), "");
        } else if (status == "FAILED") {
            ++failed;
            EXPECT_EQ(faults::FileProblem(work + "/Decompress/Failed/" + name, uzs[package]), "");
        } else {
            ASSERT_EQ(status, "") << text;
            EXPECT_EQ(failed, 1) << "the files after the one that stopped the run are left as they were";
            ++untouched;
            EXPECT_EQ(faults::FileProblem(work + "/" + name, uzs[package]), "");
            EXPECT_FALSE(FileExists(work + "/Decompress/" + package));
        }
    }
    EXPECT_EQ(failed, 1) << text;
    EXPECT_GE(untouched, 1) << text;
    EXPECT_TRUE(Contains(text, "<ERROR> DISK FULL >{15} " + system)) << text;
    EXPECT_TRUE(Contains(text, std::to_string(untouched) + " left untouched, in ")) << text;
    EXPECT_EQ(ListNames(system), (std::vector<std::string>{"UCC.exe"})) << "the System folder is as it was";
}

TEST(FullDiskSettings, SaveFailsAndTheOldFileStaysWhole) {
    faults::SmallFileSystem disk("64k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Error();
    const std::string file = disk.Path() + "/Velmorantix.ini";
    CompressSettings old;
    old.uccPath = "/games/ut/System/UCC.exe";
    old.workingFolder = "/maps";
    ASSERT_TRUE(SaveCompressSettings(file, old));
    const std::string before = ReadFile(file);
    disk.FillLeaving(0);

    CompressSettings changed = old;
    changed.workingFolder = "/maps/new " + std::string(3000, 'x');
    EXPECT_FALSE(SaveCompressSettings(file, changed));
    DecompressSettings decompress;
    EXPECT_FALSE(SaveDecompressSettings(file, decompress));
    EXPECT_EQ(faults::FileProblem(file, before), "");
    EXPECT_EQ(ListNames(disk.Path()), (std::vector<std::string>{"Velmorantix.ini", "filler"}));
}

}  // namespace
