// Packages edited while a run of four calls at once works on them: the newest
// version of every package is whole somewhere, and no result of an older one
// is counted.
// SPDX-License-Identifier: MIT
//
// VX_FAULT_SEED replays a series.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "compress/compress_run.h"
#include "fault_rig.h"
#include "platform/fs.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;

uint64_t Seed() {
    if (const char* text = std::getenv("VX_FAULT_SEED"); text && *text) return std::strtoull(text, nullptr, 0);
    return std::random_device{}() ^ (static_cast<uint64_t>(std::random_device{}()) << 32);
}

// Adds text to the file as an editor saving in place would: only to a file
// that is there (a package that has moved on is not made again).
bool AppendIfThere(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

class EditDuringRun : public ::testing::TestWithParam<bool> {};

TEST_P(EditDuringRun, EveryNewestVersionIsWholeAndNoStaleResultCounts) {
    const bool deletes = GetParam();
    const uint64_t seed = Seed();
    std::printf("[ seed     ] VX_FAULT_SEED=%llu\n", static_cast<unsigned long long>(seed));
    std::mt19937_64 rng(seed);
    int edits = 0, stale = 0;
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial) + ", seed " + std::to_string(seed));
        testsupport::TempDir root{"vx-edit"};
        const std::string work = root / "work";
        ASSERT_TRUE(platform::CreateFolder(work));
        std::map<std::string, std::string> newest;
        std::vector<std::string> names;
        for (int i = 0; i < 8; ++i) {
            const std::string name = "Pkg" + std::to_string(i) + ".unr";
            newest[name] = faults::MadeUpPackage(rng(), std::uniform_int_distribution<size_t>(50, 400)(rng) * 1024);
            testsupport::WriteFile(work + "/" + name, newest[name]);
            names.push_back(name);
        }
        CompressRunOptions options;
        options.uccPath = faults::InstallStandIn(root / "System");
        options.workingFolder = work;
        options.deleteSourceFiles = deletes;
        options.jobs = 4;
        RecordingConsole console;
        PrepareCompressFolders(console, options);
        std::atomic<bool> done{false};
        CompressRunResult result;
        std::thread run([&] {
            result = RunCompress(console, options, names);
            done = true;
        });
        // Edits at random moments while the run lasts.
        while (!done) {
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 8000)(rng)));
            const std::string& name = names[rng() % names.size()];
            const std::string more = "edit " + std::to_string(rng()) + "\n";
            if (AppendIfThere(work + "/" + name, more)) {
                newest[name] += more;
                ++edits;
            }
        }
        run.join();

        const std::string text = faults::Transcript(console);
        int succeeded = 0;
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const std::string& bytes = newest[name];
            const std::string status = faults::StatusOf(text, name);
            const bool inPlace = ReadFile(work + "/" + name) == bytes;
            const bool backedUp = ReadFile(work + "/Compress/Backup/" + name) == bytes;
            const bool result = faults::UzProblem(work + "/Compress/" + name + ".uz", bytes).empty();
            EXPECT_TRUE(inPlace || backedUp || result) << "the newest version is lost\n" << text;
            if (status == "SUCCESSFUL") {
                ++succeeded;
                EXPECT_TRUE(result) << "a result counted that is not of the newest version\n" << text;
                EXPECT_FALSE(FileExists(work + "/" + name)) << text;
            } else {
                EXPECT_EQ(status, "FAILED") << text;
                EXPECT_TRUE(inPlace) << "a changed package stays where it is\n" << text;
                EXPECT_FALSE(FileExists(work + "/Compress/" + name + ".uz")) << text;
                ++stale;
            }
            EXPECT_FALSE(FileExists(work + "/" + name + ".uz")) << "no result is left beside its source";
        }
        EXPECT_EQ(result.succeeded, succeeded);
    }
    std::printf("[ edits    ] %d edits, %d packages kept as edited\n", edits, stale);
}

INSTANTIATE_TEST_SUITE_P(Sources, EditDuringRun, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Deleted") : "BackedUp"; });

}  // namespace
