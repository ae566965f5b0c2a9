// Update runs: a package whose result already decodes to exactly it is skipped
// without a tool call; new, changed and stale ones are compressed again.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "compress/result_archive.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "run_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::DecodedUz;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Runs the same scenario twice: with true the results live in Compress/Velmorantix.zip, with false
// they are loose .uz files in Compress. The counting tool's log shows which packages were really
// compressed, and decoding the results shows whether they are current.
class UpdateRunTest : public CompressWindowTest, public ::testing::WithParamInterface<bool> {
protected:
    std::string log = dir / "calls.log";

    // Returns the packages logged since the last call, then deletes the log so that each run is
    // counted alone. The names are sorted because several jobs may finish in any order.
    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        std::string text = ReadFile(log);
        for (size_t at = 0; at < text.size();) {
            // For a last line without a line end, end is npos: substr then stops at the end of the
            // text, and the next step ends the loop.
            const size_t end = text.find('\n', at);
            calls.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        fs::remove(log);
        std::sort(calls.begin(), calls.end());
        return calls;
    }
    // What the archive or the Compress folder holds for name, decoded.
    std::string Result(const std::string& name) {
        if (!GetParam()) return DecodedUz(ReadFile(work + "/Compress/" + name + ".uz"));
        ResultArchive archive(work + "/Compress/Velmorantix.zip");
        std::vector<uint8_t> entry;
        // A marker that matches no package content, so a missing entry shows up as such in the
        // failed comparison.
        if (!archive.Open() || !archive.ReadEntry(name + ".uz", entry)) return "<no entry>";
        return DecodedUz(std::string(entry.begin(), entry.end()));
    }
};

TEST_P(UpdateRunTest, OnlyNewChangedAndStalePackagesAreCompressedAgain) {
    const bool zip = GetParam();
    testsupport::ScopedEnv calls("VX_CALLS_LOG", log.c_str());
    dlg->UccPath = FakeTool("compress_counting_uz");
    dlg->ZipFiles = zip ? 1 : 0;
    const std::vector<std::string> first = {"Same.unr", "Changed.unr", "Stale.utx"};
    Packages(first);
    dlg->OnCompress();
    // ASSERT, since the later runs mean nothing unless all three packages were compressed here.
    // The call also empties the log for the second run.
    ASSERT_EQ(Calls(), (std::vector<std::string>{"Changed.unr", "Same.unr", "Stale.utx"}));

    // The sources come back, one changed, one new; Stale's result is an older version's.
    for (const std::string& name : first) fs::copy_file(work + "/Compress/Backup/" + name, work + "/" + name);
    WriteFile(work + "/Changed.unr", "a new version");
    WriteFile(work + "/New.umx", "data of New.umx");
    // Only a loose result is replaced by an outdated one. In the archive case Stale.utx keeps its
    // current result and so counts as up to date.
    if (!zip) {
        fs::create_directories(dir / "old");
        WriteFile(dir / "old/Stale.utx", "an older version");
        std::string out;
        // The old version has the same file name in another folder, so its .uz differs from the
        // current one by content and not by stored name. It is made with a different tool than the
        // counting one, which keeps it out of the expected calls.
        platform::RunAndCollect({VX_UCC_STANDIN, "compress", dir / "old/Stale.utx"}, &out);
        ASSERT_TRUE(platform::CopyFile(dir / "old/Stale.utx.uz", work + "/Compress/Stale.utx.uz"));
    }
    dlg->UpdateOnly = 1;
    dlg->RefreshPackageList(true);
    // Copied before the run, because the index printed in the console lines is a position in the
    // list as it stood at the start.
    const std::vector<std::string> order = dlg->packages.list.items;
    dlg->OnCompress();

    std::vector<std::string> expected = {"Changed.unr", "New.umx"};
    if (!zip) expected.push_back("Stale.utx");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Calls(), expected) << Transcript(console);
    const auto index = [&](const std::string& name) {
        return std::to_string(std::find(order.begin(), order.end(), name) - order.begin());
    };
    EXPECT_TRUE(Has("{13}ALREADY UP TO DATE >{15}[" + index("Same.unr") + "] Same.unr\n{9}")) << Transcript(console);
    EXPECT_EQ(ReadFile(work + "/Same.unr"), "data of Same.unr") << "a skipped package stays where it is";
    EXPECT_EQ(Result("Changed.unr"), "a new version");
    EXPECT_EQ(Result("New.umx"), "data of New.umx");
    // Reached in two ways: compressed again over the outdated loose file, or left untouched in the
    // archive.
    EXPECT_EQ(Result("Stale.utx"), "data of Stale.utx");
    EXPECT_EQ(Result("Same.unr"), "data of Same.unr");
    // Same.unr and Stale.utx in the archive case, Same.unr alone otherwise.
    const int skipped = zip ? 2 : 1;
    EXPECT_TRUE(Has(", " + std::to_string(skipped) + " skipped, in ")) << Transcript(console);

    // A third run over what is left: nothing to do, no tool call at all.
    WriteFile(work + "/Changed.unr", "a new version");
    // Same content as in the second run, so the results made there still match. Same.unr was
    // skipped and never left the folder.
    WriteFile(work + "/New.umx", "data of New.umx");
    dlg->RefreshPackageList(true);
    dlg->OnCompress();
    EXPECT_TRUE(Calls().empty()) << Transcript(console);
}

INSTANTIATE_TEST_SUITE_P(Results, UpdateRunTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "InTheArchive" : "InCompress"); });

}  // namespace
