// Tests of how the game's tool is called, with fixture scripts standing in for it.
#include "tool/ucc_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "tests/support/recording_console.h"
#include "platform/fs.h"
#include "support.h"

using testsupport::Fixture;
using testsupport::ScopedEnv;
using testsupport::SplitNul;
using testsupport::TempDir;

namespace {

// The recording console, with a hook that sees each write as it comes.
class HookedConsole : public RecordingConsole {
public:
    std::function<void(std::string_view)> onWrite;
    void Write(std::string_view text) override {
        RecordingConsole::Write(text);
        if (onWrite) onWrite(text);
    }
};

}  // namespace

TEST(SystemFolder, IsThePathUpToItsLastSeparator) {
    const struct {
        std::string uccPath, folder;
    } cases[] = {
        {"/ut/System/UCC.exe", "/ut/System/"},
        {"/ut/System/ucc-bin-amd64", "/ut/System/"},
        {"/ut/System/", "/ut/System/"},
        {"/UCC.exe", "/"},
        {"System/UCC.exe", "System/"},
        {"UCC.exe", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uccPath);
        EXPECT_EQ(SystemFolder(c.uccPath), c.folder);
    }
}

TEST(UccCommandLine, WindowsToolRunsThroughWineWhenItIsThere) {
    TempDir tmp;
    ASSERT_TRUE(platform::CreateFolder(tmp / "with-wine"));
    ASSERT_TRUE(platform::CreateFolder(tmp / "without-wine"));
    testsupport::WriteFile(tmp / "with-wine/wine", "#!/bin/sh\n");
    ::chmod((tmp / "with-wine/wine").c_str(), 0755);
    testsupport::WriteFile(tmp / "UCC.exe", std::string("MZ\x90\0\x03", 5));
    testsupport::WriteFile(tmp / "ucc-bin", "\x7f" "ELF");
    testsupport::WriteFile(tmp / "M", "M");
    const std::string wine = tmp / "with-wine/wine";
    const struct {
        const char* name;
        std::string uccPath;
        bool wineOnPath;
        std::vector<std::string> expected;
    } cases[] = {
        {"Windows tool with wine", tmp / "UCC.exe", true, {wine, tmp / "UCC.exe", "compress", "/m/a b.u"}},
        {"Windows tool without wine", tmp / "UCC.exe", false, {tmp / "UCC.exe", "compress", "/m/a b.u"}},
        {"native tool", tmp / "ucc-bin", true, {tmp / "ucc-bin", "compress", "/m/a b.u"}},
        {"file too short to tell", tmp / "M", true, {tmp / "M", "compress", "/m/a b.u"}},
        {"missing tool", tmp / "none.exe", true, {tmp / "none.exe", "compress", "/m/a b.u"}},
        {"bare name means the current folder", "UCC.exe", false, {"./UCC.exe", "compress", "/m/a b.u"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp / (c.wineOnPath ? "with-wine" : "without-wine");
        ScopedEnv env("PATH", path.c_str());
        EXPECT_EQ(UccCommandLine(c.uccPath, "compress", "/m/a b.u"), c.expected);
        EXPECT_EQ(UccProgram(c.uccPath), std::vector<std::string>(c.expected.begin(), c.expected.end() - 2));
    }
}

TEST(RunUcc, ShowsOutputAsItArrivesInTheRestingColour) {
    RecordingConsole console;
    console.SetColor(kColorStatus);
    const ToolOutcome outcome = RunUcc(Fixture("ucc_talk.sh"), "compress", "/ut/My Maps/a.u", console);
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_FALSE(outcome.killed);
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_EQ(console.Text(), "verb=compress\ntarget=/ut/My Maps/a.u\n");
    EXPECT_EQ(console.TextIn(kColorResting), console.Text());
    EXPECT_GE(console.Pieces().size(), 2u);  // the tool pauses between its lines
    EXPECT_GT(console.KeepAliveCount(), 0u);
}

TEST(RunUcc, ArgumentsReachTheToolUnchanged) {
    TempDir tmp;
    ScopedEnv out("VX_ARGV_FILE", (tmp / "argv").c_str());
    const std::string target = "-rf /ut/My \"Maps\"/$HOME;*.u \\ \xc3\xa9t\xc3\xa9.unr";
    RecordingConsole console;
    const ToolOutcome outcome = RunUcc(Fixture("proc_record_args.sh"), "decompress", target, console);
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_EQ(SplitNul(testsupport::ReadFile(tmp / "argv")), (std::vector<std::string>{"decompress", target}));
}

TEST(RunUcc, WindowsToolRunsUnderWine) {
    TempDir tmp;
    ASSERT_TRUE(platform::CreateFolder(tmp / "bin"));
    ASSERT_EQ(::symlink(Fixture("proc_record_args.sh").c_str(), (tmp / "bin/wine").c_str()), 0);
    testsupport::WriteFile(tmp / "UCC.exe", "MZ windows program");
    const std::string path = (tmp / "bin") + ":/usr/bin:/bin";
    ScopedEnv env("PATH", path.c_str());
    ScopedEnv out("VX_ARGV_FILE", (tmp / "argv").c_str());
    RecordingConsole console;
    EXPECT_TRUE(RunUcc(tmp / "UCC.exe", "compress", "/m/a.u", console).Succeeded());
    EXPECT_EQ(SplitNul(testsupport::ReadFile(tmp / "argv")),
              (std::vector<std::string>{tmp / "UCC.exe", "compress", "/m/a.u"}));
}

TEST(RunUcc, ToolThatCannotStartPrintsNothing) {
    TempDir tmp;
    RecordingConsole console;
    ToolGuard guard;
    const ToolOutcome outcome = RunUcc(tmp / "UCC.exe", "compress", tmp / "a.u", console, &guard);
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.startError, std::strerror(ENOENT));
    EXPECT_FALSE(outcome.Succeeded());
    const auto calls = console.Calls();
    ASSERT_EQ(calls.size(), 1u);  // the colour only
    EXPECT_EQ(calls[0].kind, RecordingConsole::CallKind::SetColor);
    EXPECT_EQ(calls[0].color, kColorResting);
}

TEST(RunUcc, GuardKillBeforeStartEndsTheToolAtOnce) {
    RecordingConsole console;
    ToolGuard guard;
    guard.Kill();
    const auto start = std::chrono::steady_clock::now();
    const ToolOutcome outcome = RunUcc(Fixture("ucc_hang.sh"), "compress", "/m/a.u", console, &guard);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.killed);
    EXPECT_FALSE(outcome.exited);
    EXPECT_TRUE(guard.KillRequested());
}

TEST(RunUcc, GuardKillFromAnotherThreadEndsARunningTool) {
    HookedConsole console;
    ToolGuard guard;
    std::thread watchdog;
    console.onWrite = [&](std::string_view) {
        if (!watchdog.joinable()) watchdog = std::thread([&guard] { guard.Kill(); });
    };
    const ToolOutcome outcome = RunUcc(Fixture("ucc_hang.sh"), "compress", "/m/a.u", console, &guard);
    if (watchdog.joinable()) watchdog.join();
    EXPECT_EQ(console.Text(), "hanging\n");
    EXPECT_TRUE(outcome.killed);
    EXPECT_FALSE(outcome.exited);

    // Once the tool has ended the guard holds nothing, and a late kill is harmless.
    guard.Kill();
    ScopedEnv out("VX_ARGV_FILE", "/dev/null");
    ToolGuard late;
    const ToolOutcome finished = RunUcc(Fixture("proc_record_args.sh"), "compress", "/dev/null", console, &late);
    late.Kill();
    EXPECT_TRUE(finished.Succeeded());
}
