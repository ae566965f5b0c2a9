// A decompress run trusts neither the name a .uz stores nor what a tool leaves
// in the System folder: only a package equal to our own decoding counts, and
// the game's own files are never touched.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <span>

#include "decompress_rig.h"
#include "uz/uz.h"

using namespace decompresstest;
using testsupport::FileExists;
using testsupport::ListNames;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

using Names = std::vector<std::string>;

// A .uz named fileName in folder that stores storedName and holds data.
std::string WriteUz(const std::string& folder, const std::string& fileName, const std::string& storedName,
                    const std::string& data) {
    // The header gets storedName while the file on disk is called fileName, so the two can be made
    // to disagree.
    const std::vector<uint8_t> uz =
        uz::Encode(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), storedName, 1);
    const std::string bytes(uz.begin(), uz.end());
    WriteFile(folder + "/" + fileName, bytes);
    return bytes;
}

// Shows that a text is somewhere in the transcript, not where or how often. Colour marks such as
// {15} are part of what is searched.
bool Has(const Rig& rig, const std::string& text) { return rig.Transcript().find(text) != std::string::npos; }

// fileName is the .uz on disk, storedName what its header says, and line a piece of the reason the
// transcript must give.
struct StoredNameCase {
    const char* label;
    const char* fileName;
    const char* storedName;
    const char* line;
    friend void PrintTo(const StoredNameCase& c, std::ostream* os) { *os << c.label; }
};

class StoredNameTest : public testing::TestWithParam<StoredNameCase> {};

TEST_P(StoredNameTest, ANameThatIsNotTheFilesOwnIsRefusedBeforeTheToolRuns) {
    const StoredNameCase& c = GetParam();
    Rig rig;
    rig.InstallFixture("decompress_recording_ucc");
    WriteFile(rig.system + "/UWindow.u", "the game's own UWindow.u");
    const std::string uz = WriteUz(rig.work, c.fileName, c.storedName, Pkg("a map"));
    rig.Open();
    rig.dlg->OnDecompress();

    EXPECT_TRUE(Has(rig, FailureBlock(0, c.fileName))) << rig.Transcript();
    EXPECT_TRUE(Has(rig, c.line)) << rig.Transcript();
    EXPECT_FALSE(FileExists(rig.system + "/calls.log")) << "the tool never ran";
    EXPECT_EQ(ReadFile(rig.work + "/Decompress/Failed/" + c.fileName), uz) << "the .uz is kept";
    EXPECT_EQ(ListNames(rig.system), (Names{"UCC.exe", "UWindow.u"}));
    EXPECT_EQ(ReadFile(rig.system + "/UWindow.u"), "the game's own UWindow.u");
    EXPECT_FALSE(FileExists(rig.root / "evil.u"));
}

// The first two cases store the bare name of a different file; the last two store a path, once
// with each kind of slash.
INSTANTIATE_TEST_SUITE_P(
    Names, StoredNameTest,
    testing::Values(
        StoredNameCase{"AnotherPackage", "Map.u.uz", "UWindow.u",
                       "    (the .uz stores the name UWindow.u, not Map.u; the tool was not run)\n"},
        StoredNameCase{"Settings", "Map.u.uz", "UnrealTournament.ini", "not Map.u; the tool was not run"},
        StoredNameCase{"ClimbsOut", "evil.u.uz", "../../evil.u", "which is not a bare file name"},
        StoredNameCase{"Backslash", "evil.u.uz", "..\\..\\evil.u", "which is not a bare file name"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(DecompressProof, ANameThatDiffersOnlyInCaseIsTaken) {
    Rig rig;
    rig.InstallStandIn();
    const std::string uz = WriteUz(rig.work, "Map.unr.uz", "map.unr", Pkg("the map"));
    rig.Open();
    rig.dlg->OnDecompress();

    EXPECT_TRUE(Has(rig, SuccessBlock(0, "Map.unr.uz"))) << rig.Transcript();
    EXPECT_EQ(ReadFile(rig.work + "/Decompress/Map.unr"), Pkg("the map"));
    EXPECT_EQ(ListNames(rig.system), Names{"UCC.exe"});
}

TEST(DecompressProof, ADifferentFileOfThePackagesNameInSystemIsNeverTouched) {
    Rig rig;
    rig.InstallFixture("decompress_recording_ucc");
    WriteFile(rig.system + "/Map.unr", "another Map.unr");
    const std::string uz = WriteUz(rig.work, "Map.unr.uz", "Map.unr", Pkg("the map"));
    rig.Open();
    rig.dlg->OnDecompress();

    EXPECT_TRUE(Has(rig, FailureBlock(0, "Map.unr.uz") +
                             "{15}    (a different file named Map.unr is in the System folder; it was left as it is)\n"))
        << rig.Transcript();
    EXPECT_EQ(ReadFile(rig.system + "/Map.unr"), "another Map.unr");
    EXPECT_FALSE(FileExists(rig.work + "/Decompress/Map.unr"));
    EXPECT_EQ(ReadFile(rig.work + "/Decompress/Failed/Map.unr.uz"), uz);
}

TEST(DecompressProof, UnderWineAGameFileThatDiffersOnlyInCaseIsNeverTouched) {
#ifdef _WIN32
    GTEST_SKIP() << "starts the tool through a wine of its own, a shell script; Windows runs the tool itself";
#endif
    Rig rig;
    // A Windows tool: wine (a stand-in of the test's own) runs the real stand-in beside it.
    WriteFile(rig.system + "/UCC.exe", "MZ a Windows program");
    CopyExecutable(VX_UCC_STANDIN, rig.system + "/ucc-real");
    const std::string bin = rig.root / "bin";
    std::filesystem::create_directories(bin);
    WriteFile(bin + "/wine", "#!/bin/sh\nexe=$1; shift\nexec \"$(dirname \"$exe\")/ucc-real\" \"$@\"\n");
    std::filesystem::permissions(bin + "/wine", std::filesystem::perms::owner_all);
    testsupport::ScopedEnv path("PATH", (bin + ":" + std::getenv("PATH")).c_str());
    WriteFile(rig.system + "/UWindow.u", "the game's own UWindow.u");
    const std::string uz = WriteUz(rig.work, "uwindow.u.uz", "uwindow.u", Pkg("not the game's"));
    WriteUz(rig.work, "Other.u.uz", "Other.u", Pkg("another package"));
    rig.Open();
    rig.SetRows({"uwindow.u.uz", "Other.u.uz"});
    rig.dlg->OnDecompress();

    EXPECT_TRUE(Has(rig, "(a different file named UWindow.u is in the System folder; it was left as it is)"))
        << rig.Transcript();
    EXPECT_EQ(ReadFile(rig.system + "/UWindow.u"), "the game's own UWindow.u");
    EXPECT_EQ(ReadFile(rig.work + "/Decompress/Failed/uwindow.u.uz"), uz);
    EXPECT_TRUE(Has(rig, SuccessBlock(1, "Other.u.uz"))) << "the tool runs through wine" << rig.Transcript();
    EXPECT_EQ(ReadFile(rig.work + "/Decompress/Other.u"), Pkg("another package"));
    EXPECT_EQ(ListNames(rig.system), (Names{"UCC.exe", "UWindow.u", "ucc-real"}));
}

struct FakeRestore {
    const char* mode;  // what the decompress_fake tool does (see tests/fixtures/fake_tool.cpp)
    bool counts;
    const char* line;
    friend void PrintTo(const FakeRestore& c, std::ostream* os) { *os << c.mode; }
};

class FakeRestoreTest : public testing::TestWithParam<FakeRestore> {};

TEST_P(FakeRestoreTest, OnlyAPackageEqualToOurDecodingCounts) {
    const FakeRestore& fake = GetParam();
    testsupport::ScopedEnv mode("VX_FAKE_RESTORE", fake.mode);
    Rig rig;
    rig.InstallFixture("decompress_fake");
    const std::string data = MadeUpPackage("Map.unr", 300000);
    // Read now, because the run either deletes the .uz or moves it to Failed.
    const std::string uz = ReadFile(rig.MakeUz("Map.unr", data));
    // Deleting is the harsher setting: a package wrongly accepted would cost the .uz as well,
    // which the failing cases check.
    DecompressSettings stored;
    stored.deleteFiles = 1;  // a success deletes the .uz
    rig.Open(stored);
    rig.dlg->OnDecompress();

    EXPECT_TRUE(Has(rig, fake.line)) << rig.Transcript();
    if (fake.counts) {
        EXPECT_TRUE(Has(rig, SuccessBlock(0, "Map.unr.uz"))) << rig.Transcript();
        EXPECT_EQ(ReadFile(rig.work + "/Decompress/Map.unr"), data);
        EXPECT_FALSE(FileExists(rig.work + "/Map.unr.uz"));
    } else {
        EXPECT_TRUE(Has(rig, FailureBlock(0, "Map.unr.uz"))) << rig.Transcript();
        EXPECT_EQ(ReadFile(rig.work + "/Decompress/Failed/Map.unr.uz"), uz) << "the .uz is kept";
        EXPECT_FALSE(FileExists(rig.work + "/Decompress/Map.unr"));
    }
    // Holds for both outcomes: an accepted package has been taken out, and a refused one, or
    // Stray.u, has been removed.
    EXPECT_EQ(ListNames(rig.system), Names{"UCC.exe"}) << "nothing is left in System";
}

// Equality of bytes decides, not the tool's exit status: good ends with status 2 and still counts,
// with a warning, while different and cut share one message because in both the bytes do not
// match.
INSTANTIATE_TEST_SUITE_P(
    Tools, FakeRestoreTest,
    testing::Values(
        FakeRestore{"stray", false, "the tool wrote Stray.u into the System folder, which was removed)"},
        FakeRestore{"different", false, "(the .uz decodes to different bytes than Map.unr"},
        FakeRestore{"cut", false, "(the .uz decodes to different bytes than Map.unr"},
        FakeRestore{"good", true, "{14}<WARNING> >{15} the tool ended with status 2, but Map.unr equals what Map.unr.uz holds\n"}),
    [](const auto& info) { return std::string(info.param.mode); });

TEST(DecompressProof, APackagePathThatIsALinkFailsBeforeTheToolRuns) {
#ifdef _WIN32
    GTEST_SKIP() << "makes a symbolic link, which Windows grants only to administrators";
#endif
    Rig rig;
    rig.InstallFixture("decompress_recording_ucc");
    const std::string victim = rig.root / "victim";
    WriteFile(victim, "not yours");
    std::filesystem::create_symlink(victim, rig.system + "/Map.unr");
    rig.MakeUz("Map.unr", Pkg("the map"));
    rig.Open();
    rig.dlg->OnDecompress();

    EXPECT_TRUE(Has(rig, "(Map.unr in the System folder is a link or not a regular file; the tool was not run)"))
        << rig.Transcript();
    EXPECT_FALSE(FileExists(rig.system + "/calls.log"));
    EXPECT_EQ(ReadFile(victim), "not yours");
    EXPECT_TRUE(std::filesystem::is_symlink(rig.system + "/Map.unr"));
}

}  // namespace
