// The compress run's watchdog on Windows: a hung tool and what it started end; the same tool run by anyone else lives on.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <windows.h>
// The program's own CopyFile, MoveFile and DeleteFile, not the Windows macros of those names.
#undef CopyFile
#undef MoveFile
#undef DeleteFile

#include <chrono>
#include <thread>

#include "platform/process.h"
#include "process_probe.h"
#include "run_fixture.h"

namespace {

DWORD ReadPidFile(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        const std::string text = testsupport::ReadFile(path);
        if (!text.empty() && text.back() == '\n') return static_cast<DWORD>(std::stoul(text));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

using win32test::Ends;
using win32test::Running;

using WatchdogTest = CompressWindowTest;

TEST_F(WatchdogTest, EndsOnlyTheRunsOwnToolAndItsChildren) {
    // Two copies of the same hanging tool under the same file name: one is the
    // run's tool, the other merely runs on the machine at the same time.
    for (const char* copy : {"run", "other"}) {
        ASSERT_TRUE(platform::CreateFolder(dir / copy));
        ASSERT_TRUE(platform::CopyFile(VX_WIN32_FIXTURE, dir / copy + "\\UCC.exe"));
    }
    platform::ChildProcess other;
    ASSERT_TRUE(other.Start({dir / "other\\UCC.exe", "compress", "elsewhere.unr"})) << other.StartError();
    const DWORD otherChild = ReadPidFile(dir / "other\\child.pid");
    ASSERT_NE(otherChild, 0u);

    dlg->UccPath = dir / "run\\UCC.exe";
    SetTimeoutSeconds(1);
    Packages({"Map.unr"});
    dlg->OnCompress();

    EXPECT_NE(Transcript(console).find(Failure(0, "Map.unr")), std::string::npos) << Transcript(console);
    const DWORD runChild = ReadPidFile(dir / "run\\child.pid");
    ASSERT_NE(runChild, 0u);
    EXPECT_TRUE(Ends(runChild));
    EXPECT_TRUE(Running(static_cast<DWORD>(other.Pid())));
    EXPECT_TRUE(Running(otherChild));
    // The package is kept, in Failed.
    EXPECT_EQ(testsupport::ReadFile(work + "\\Compress\\Failed\\Map.unr"), "data of Map.unr");
    other.Terminate();
    other.Wait({});
    EXPECT_TRUE(Ends(otherChild));
}

}  // namespace
