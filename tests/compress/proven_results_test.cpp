// A compress run counts a result only when our own decoding proves it: every
// broken .uz a tool may leave fails its file, and the package is never lost.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_fixture.h"

namespace {

using testsupport::DecodedUz;
using testsupport::FileExists;
using testsupport::ListNames;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Bytes of a package that spans three blocks and barely compresses.
std::string MadeUpPackage(size_t size) {
    std::string data(size, '\0');
    uint32_t x = 12345;
    for (char& c : data) {
        // Unsigned arithmetic wraps by definition, so the fixed seed gives the same bytes on each
        // call and a failing run can be repeated. The top byte is taken because the low bits of
        // such a generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return data;
}

// One row of the table below. The line is searched for as a substring of the console transcript,
// so a row may give just the part that identifies its reason.
struct FakeUz {
    const char* mode;     // what the compress_fake_uz tool leaves (see tests/fixtures/fake_tool.cpp)
    bool counts;          // whether the result is proven
    const char* line;     // what the console says of it
    friend void PrintTo(const FakeUz& c, std::ostream* os) { *os << c.mode; }
};

class FakeUzTest : public CompressWindowTest, public ::testing::WithParamInterface<FakeUz> {};

// Runs one compress over a single package with a tool whose result the mode selects, then checks
// console, folders and bytes together. A proven result must leave the .uz in Compress and no
// source; an unproven one must leave the source in Compress/Failed and no .uz in either place.
TEST_P(FakeUzTest, OnlyAProvenResultCountsAndThePackageIsKeptOtherwise) {
    const FakeUz& fake = GetParam();
    testsupport::ScopedEnv mode("VX_FAKE_UZ", fake.mode);
    const std::string package = MadeUpPackage(600 * 1024);
    WriteFile(work + "/Map.unr", package);
    dlg->RefreshPackageList(true);
    dlg->UccPath = FakeTool("compress_fake_uz");
    dlg->DeleteSourceFiles = 1;  // the harshest case: a success deletes the only copy
    dlg->OnCompress();

    const std::string text = Transcript(console);
    EXPECT_TRUE(Has(fake.line)) << text;
    if (fake.counts) {
        EXPECT_TRUE(Has(Success(0, "Map.unr"))) << text;
        // Compared with the copy in memory, since by now the source file itself has been deleted.
        EXPECT_EQ(DecodedUz(ReadFile(work + "/Compress/Map.unr.uz")), package);
        EXPECT_FALSE(FileExists(work + "/Map.unr"));
    } else {
        EXPECT_TRUE(Has(Failure(0, "Map.unr"))) << text;
        EXPECT_FALSE(Has("COMPRESS SUCCESSFUL>"));
        EXPECT_EQ(ReadFile(work + "/Compress/Failed/Map.unr"), package) << "the package is kept whole";
        EXPECT_FALSE(FileExists(work + "/Compress/Map.unr.uz"));
        EXPECT_FALSE(FileExists(work + "/Map.unr.uz")) << "the broken result this call wrote is removed";
    }
    // Holds for both outcomes: neither the package, a result nor a leftover temporary file may
    // remain beside the Compress folder.
    EXPECT_EQ(ListNames(work), std::vector<std::string>{"Compress"});
}

INSTANTIATE_TEST_SUITE_P(
    Tools, FakeUzTest,
    ::testing::Values(
        FakeUz{"empty", false, "    (the .uz is empty)\n"},
        FakeUz{"short", false, "is not in the .uz format (it is too short to hold a .uz signature)"},
        FakeUz{"cut", false, "    (the .uz is cut short)\n"},
        FakeUz{"othername", false, "    (the .uz stores the name Other.unr, not Map.unr)\n"},
        FakeUz{"othercontent", false, "(the .uz decodes to different bytes than Map.unr"},
        FakeUz{"lastbyte", false, "(the .uz decodes to different bytes than Map.unr"},
        FakeUz{"notuz", false, "is not in the .uz format (its first bytes are not a .uz signature)"},
        FakeUz{"nonzero", true,
               "{14}<WARNING> >{15} the tool ended with status 3, but Map.unr.uz decodes whole to Map.unr\n{9}"},
        FakeUz{"larger", true,
               "{14}<WARNING> >{15} Map.unr.uz is larger than Map.unr; some game clients mishandle such files\n{9}"}),
    [](const auto& info) { return std::string(info.param.mode); });

using CompressLinkTest = CompressWindowTest;

TEST_F(CompressLinkTest, AResultPathThatIsALinkFailsBeforeTheToolRunsAndIsNotFollowed) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test, so on Windows nothing below it runs.
    GTEST_SKIP() << "makes a symbolic link, which Windows grants only to administrators";
#endif
    Packages({"Map.unr"});
    const std::string victim = dir / "victim.txt";
    WriteFile(victim, "not yours");
    // The link sits exactly where the tool would write its result, so a run that followed it would
    // overwrite victim.txt.
    std::filesystem::create_symlink(victim, work + "/Map.unr.uz");
    dlg->UccPath = VX_UCC_STANDIN;
    dlg->OnCompress();

    // Joined into one string, so the reason has to follow the failure line directly, with nothing
    // printed between them.
    EXPECT_TRUE(Has(Failure(0, "Map.unr") + "    (Map.unr.uz is a link or not a regular file; the tool was not run)\n"))
        << Transcript(console);
    EXPECT_EQ(ReadFile(victim), "not yours");
    // Unlike a broken result the run itself wrote, a path that was there beforehand is left alone.
    EXPECT_TRUE(std::filesystem::is_symlink(work + "/Map.unr.uz")) << "what the user put there stays";
    EXPECT_EQ(ReadFile(work + "/Compress/Failed/Map.unr"), "data of Map.unr");
}

}  // namespace
