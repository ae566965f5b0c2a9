// Decompress runs with several tool calls at once: everything the user sees
// comes in list order, and two files that restore one package never run together.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>

#include "decompress/decompress_run.h"
#include "decompress_rig.h"
#include "platform/file_stamp.h"
#include "platform/fs.h"

using namespace decompresstest;
using testsupport::FileExists;
using testsupport::ListNames;
using testsupport::ReadFile;

namespace {

using Names = std::vector<std::string>;

// A rig whose tool waits a quarter second per digit of the file's name and
// then restores it; four calls at once.
class DecompressJobs : public testing::Test {
protected:
    Rig rig;
    std::string log = rig.root / "finished.log";
    testsupport::ScopedEnv finished{"VX_CALLS_LOG", log.c_str()};

    void SetUp() override {
        if (testsupport::JobsUnderTest() < 2) GTEST_SKIP() << "about several calls at once";
        rig.InstallFixture("decompress_reverse");
    }
    // Makes a .uz of each name's package (unless the test made it) and runs the window's Decompress over them, listed as given.
    std::map<std::string, std::string> Run(const Names& names) {
        std::map<std::string, std::string> packages;
        for (const std::string& name : names) {
            if (FileExists(rig.work + "/" + name)) continue;
            const std::string package = name.substr(0, name.size() - 3);
            packages[package] = MadeUpPackage(package, 30000 + 1000 * packages.size());
            rig.MakeUz(package, packages[package]);
        }
        CDecompressDlg& dlg = rig.Open();
        rig.SetRows(names);
        dlg.OnDecompress();
        return packages;
    }
};

// A .uz edited after its package was proven, while an earlier file's call
// still ran, stays where it is as edited; its package is not counted.
TEST_F(DecompressJobs, AUzEditedAfterItsProofIsKeptAndItsPackageNotCounted) {
    const std::string edited = rig.work + "/Edited0.unr.uz";
    testsupport::ScopedEnv by("VX_EDIT_BY", "Slow4.unr.uz");
    testsupport::ScopedEnv file("VX_EDIT_FILE", edited.c_str());
    rig.MakeUz("Edited0.unr", MadeUpPackage("Edited0.unr", 20000));
    const std::string uz = ReadFile(edited);
    Run({"Slow4.unr.uz", "Edited0.unr.uz"});

    const std::string text = rig.Transcript();
    EXPECT_NE(text.find(SuccessBlock(0, "Slow4.unr.uz")), std::string::npos) << text;
    EXPECT_NE(text.find(FailureBlock(1, "Edited0.unr.uz") +
                        "{15}    (Edited0.unr.uz changed after it was restored, so its package is out of date; the .uz "
                        "was left where it is)\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(ReadFile(edited), uz + "edited\n");
    EXPECT_FALSE(FileExists(rig.work + "/Decompress/Edited0.unr"));
    EXPECT_FALSE(FileExists(rig.work + "/Decompress/Failed/Edited0.unr.uz"));
    EXPECT_EQ(ListNames(rig.system), Names{"UCC.exe"});
}

TEST_F(DecompressJobs, CallsFinishingInReverseOrderShowAndSortEverythingInListOrder) {
    const Names names = {"Map4.unr.uz", "Map3.unr.uz", "Map2.unr.uz", "Map1.unr.uz"};
    const auto packages = Run(names);
    EXPECT_EQ(ReadFile(log), "Map1.unr.uz\nMap2.unr.uz\nMap3.unr.uz\nMap4.unr.uz\n")
        << "the calls ran at once and ended in reverse";

    // Each file's own output, then its block, in list order.
    const std::string text = rig.Transcript();
    size_t at = 0;
    for (size_t i = 0; i < names.size(); ++i)
        for (const std::string& part : {"restoring " + names[i] + "\n", "done " + names[i] + "\n",
                                        SuccessBlock(static_cast<int>(i), names[i])}) {
            const size_t found = text.find(part, at);
            ASSERT_NE(found, std::string::npos) << part << " after " << at << " in\n" << text;
            at = found + part.size();
        }
    const std::string out = rig.work + "/Decompress";
    for (const auto& [package, data] : packages) EXPECT_EQ(ReadFile(out + "/" + package), data) << package;
    EXPECT_EQ(ListNames(rig.system), Names{"UCC.exe"}) << "the run took its packages out again";
    EXPECT_EQ(ListNames(out), testsupport::WithFolderMark({"Backup", "Map1.unr", "Map2.unr", "Map3.unr", "Map4.unr"}))
        << "no staged copy left behind";
    // A move changes the moved file's change time: the moves came in list order.
    int64_t last = 0;
    for (const std::string& name : names) {
        const platform::FileStamp stamp = platform::StampFile(out + "/Backup/" + name);
        ASSERT_TRUE(stamp.exists) << name;
        EXPECT_GE(stamp.changedNs, last) << name;
        last = stamp.changedNs;
    }
}

TEST_F(DecompressJobs, FilesRestoringOnePackageNameNeverRunAtOnce) {
    // Map2.unr and map2.unr are one package to a tool that folds case; the
    // second call would find the first one's package in the System folder.
#ifdef _WIN32
    GTEST_SKIP() << "a Windows folder cannot hold Map2.unr.uz and map2.unr.uz side by side";
#endif
    const std::string marks = rig.root / "marks";
    ASSERT_TRUE(platform::CreateFolder(marks));
    testsupport::ScopedEnv marking("VX_MARKS", marks.c_str());
    const auto packages = Run({"Map2.unr.uz", "map2.unr.uz", "Tex1.utx.uz", "MAP2.unr.uz"});
    EXPECT_FALSE(FileExists(marks + "/overlap")) << ReadFile(marks + "/overlap");
    const std::string out = rig.work + "/Decompress";
    for (const auto& [package, data] : packages) EXPECT_EQ(ReadFile(out + "/" + package), data) << package;
    EXPECT_EQ(ListNames(rig.system), Names{"UCC.exe"});
    EXPECT_EQ(ListNames(out + "/Backup"), (Names{"MAP2.unr.uz", "Map2.unr.uz", "Tex1.utx.uz", "map2.unr.uz"}));
}

TEST_F(DecompressJobs, AFailingFileRemovesNothingAnotherFileInHandIsWriting) {
    // Bad1 fails while Map3's call still writes its package under a temporary name.
    const std::string bad = rig.MakeUz("Bad1.utx", MadeUpPackage("Bad1.utx", 50000));
    std::string data = ReadFile(bad);
    data.resize(data.size() / 2);
    testsupport::WriteFile(bad, data);
    const auto packages = Run({"Bad1.utx.uz", "Map3.unr.uz"});
    const std::string out = rig.work + "/Decompress";
    EXPECT_EQ(ReadFile(out + "/Map3.unr"), packages.at("Map3.unr"));
    EXPECT_EQ(ListNames(out + "/Failed"), Names{"Bad1.utx.uz"});
    EXPECT_EQ(rig.Transcript().find("into the System folder, which was removed"), std::string::npos)
        << rig.Transcript();
    EXPECT_EQ(ListNames(rig.system), Names{"UCC.exe"});
}

// Asks the run to stop once the first file's block is out, while the calls
// of the files after it still run.
class StopAfterFirstConsole : public RecordingConsole {
public:
    void Write(std::string_view text) override {
        if (text.find("DE-COMPRESS SUCCESSFUL>") != std::string_view::npos) stop_ = true;
        RecordingConsole::Write(text);
    }
    bool StopRequested() const override { return stop_; }

private:
    std::atomic<bool> stop_{false};
};

TEST_F(DecompressJobs, StopEndsEveryCallAndLeavesTheFilesNotDoneAsTheyWere) {
    const Names names = {"Map1.unr.uz", "Map4.unr.uz", "Map6.unr.uz"};
    std::map<std::string, std::string> uzBytes;
    for (const std::string& name : names) {
        const std::string package = name.substr(0, name.size() - 3);
        uzBytes[name] = ReadFile(rig.MakeUz(package, MadeUpPackage(package, 30000)));
    }
    StopAfterFirstConsole console;
    DecompressRunOptions options;
    options.uccPath = rig.uccPath;
    options.decompressFolder = rig.work;
    options.jobs = 4;
    PrepareDecompressFolders(console, options);
    const DecompressRunResult result = RunDecompress(console, options, names);

    EXPECT_EQ(ReadFile(log), "Map1.unr.uz\n") << "the other calls were ended before they finished";
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.succeeded, 1);
    const std::string text = console.Transcript();
    EXPECT_EQ(text.find("[1] Map4.unr.uz"), std::string::npos) << "a stopped file gets no block\n" << text;
    EXPECT_NE(text.find("RUN STOPPED >{15} 1 of 3 done"), std::string::npos) << text;
    const std::string out = rig.work + "/Decompress";
    EXPECT_TRUE(FileExists(out + "/Map1.unr"));
    EXPECT_EQ(ListNames(out + "/Backup"), Names{"Map1.unr.uz"});
    for (const std::string& name : {names[1], names[2]}) {
        EXPECT_EQ(ReadFile(rig.work + "/" + name), uzBytes[name]) << name << " stays as it was";
        EXPECT_FALSE(FileExists(out + "/" + name.substr(0, name.size() - 3))) << name;
    }
    // Nothing of the stopped calls' packages stays behind, in System (not even
    // what the tool was writing under a temporary name) or as a staged copy.
    for (const std::string& folder : {rig.system, out})
        for (const std::string& left : ListNames(folder))
            EXPECT_TRUE(left == "UCC.exe" || left == "Backup" || left == "Desktop.ini" || left == "Map1.unr")
                << folder << ": " << left;
}

}  // namespace
