// Runs started at nearly the same moment on one folder, from copies of the
// program: exactly one runs, the others are refused and touch nothing.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fault_rig.h"
#include "platform/fs.h"
#include "platform/process.h"

namespace {

using testsupport::ListNames;
using testsupport::WriteFile;

// Counts the outputs that contain `part`, not how often it occurs: an output with the text twice
// still adds 1.
size_t Count(const std::vector<std::string>& outputs, const std::string& part) {
    size_t n = 0;
    for (const std::string& output : outputs) n += output.find(part) != std::string::npos ? 1 : 0;
    return n;
}

TEST(RunLock, OfManyRunsStartedAtOnceOnOneFolderExactlyOneRuns) {
    testsupport::TempDir root{"vx-lock"};
    const std::string work = root / "work";
    ASSERT_TRUE(platform::CreateFolder(work));
    const std::vector<std::string> names = {"DM-One.unr", "DM-Two.unr"};
    for (const std::string& name : names) WriteFile(work + "/" + name, "data of " + name);
    // Set before any child starts, so each run inherits it and looks for its configuration below
    // the test's folder, not in the user's own.
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", (root / "config").c_str());

    constexpr int kRuns = 12;
    std::vector<std::unique_ptr<platform::ChildProcess>> drivers;
    for (int i = 0; i < kRuns; ++i) {
        drivers.push_back(std::make_unique<platform::ChildProcess>());
        // Each run is a process of its own, so the lock has to work between processes and not just
        // between threads.
        ASSERT_TRUE(drivers.back()->Start({VX_FAULT_DRIVER, "compress", work, testsupport::FakeTool("compress_slow_uz")}))
            << drivers.back()->StartError();
    }
    // Has its full size before the threads start. Each reader appends to its own element, so they
    // need no mutex; growing the vector meanwhile would pull the strings away from under them.
    std::vector<std::string> outputs(kRuns);
    std::vector<std::thread> readers;
    for (int i = 0; i < kRuns; ++i)
        readers.emplace_back([&, i] { drivers[i]->Wait([&](std::string_view chunk) { outputs[i].append(chunk); }); });
    // All readers must have ended before the outputs are read below.
    for (std::thread& reader : readers) reader.join();

    std::string all;
    for (const std::string& output : outputs) all += output + "\n----\n";
    EXPECT_EQ(Count(outputs, "[console Velmorantix Processing!!!!]"), 1u) << all;
    EXPECT_EQ(Count(outputs, "[warning Another run is working in this folder:\n" + work +
                                 "\nPlease wait until it has ended.]"),
              static_cast<size_t>(kRuns - 1))
        << all;
    // Both packages have moved into Compress, and neither the winner nor the refused runs left
    // anything beside it.
    EXPECT_EQ(ListNames(work), std::vector<std::string>{"Compress"});
    for (const std::string& name : names) {
        EXPECT_EQ(testsupport::ReadFile(work + "/Compress/Backup/" + name), "data of " + name);
        EXPECT_EQ(testsupport::DecodedUz(testsupport::ReadFile(work + "/Compress/" + name + ".uz")), "data of " + name);
    }
}

}  // namespace
