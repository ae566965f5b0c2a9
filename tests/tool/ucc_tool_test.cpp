// Tests of how the game's tool is called, with fixture scripts standing in for it.
// SPDX-License-Identifier: MIT
#include "tool/ucc_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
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
    // Empty by default, in which case Write only records. It runs on whichever thread calls Write,
    // before that call returns.
    std::function<void(std::string_view)> onWrite;
    void Write(std::string_view text) override {
        // Recorded first, so the hook already finds the new text in the console.
        RecordingConsole::Write(text);
        if (onWrite) onWrite(text);
    }
};

}  // namespace

// The result keeps its final slash, so a file name can be appended directly: "/UCC.exe" has its
// last slash at index 0 and gives "/". With no slash the folder is empty, not ".".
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

// The tool's first bytes, not its name, decide whether wine is put in front: content starting with
// "MZ" gets it when PATH offers one. A file that is missing or too short to hold both letters is
// treated like a native tool.
TEST(UccCommandLine, WindowsToolRunsThroughWineWhenItIsThere) {
    TempDir tmp;
    ASSERT_TRUE(platform::CreateFolder(tmp / "with-wine"));
    ASSERT_TRUE(platform::CreateFolder(tmp / "without-wine"));
    testsupport::WriteFile(tmp / "with-wine/wine", "#!/bin/sh\n");
    ::chmod((tmp / "with-wine/wine").c_str(), 0755);
    // The explicit length keeps the bytes after the embedded zero; built from the bare literal,
    // the string would stop after three bytes.
    testsupport::WriteFile(tmp / "UCC.exe", std::string("MZ\x90\0\x03", 5));
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape.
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
        // PATH holds just this one folder, so a wine installed on the machine cannot affect the
        // result.
        const std::string path = tmp / (c.wineOnPath ? "with-wine" : "without-wine");
        ScopedEnv env("PATH", path.c_str());
        EXPECT_EQ(UccCommandLine(c.uccPath, "compress", "/m/a b.u"), c.expected);
        // UccProgram must give the same command without its last two entries, the verb and the
        // target: wine and the tool in the first case, the tool alone in the native one.
        EXPECT_EQ(UccProgram(c.uccPath), std::vector<std::string>(c.expected.begin(), c.expected.end() - 2));
    }
}

// Covers a tool that exits normally but with status 3: it counts as started and exited, yet not as
// succeeded. Its output must still reach the console whole and in more than one piece.
TEST(RunUcc, ShowsOutputAsItArrivesInTheRestingColour) {
    RecordingConsole console;
    // Starts from another colour, so the text can only be in the resting colour if RunUcc switches
    // to it.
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
    // A leading dash, spaces, quotes, a variable, a semicolon, a wildcard, a backslash and
    // two-byte UTF-8 letters: a shell between RunUcc and the tool would split or expand some of
    // these.
    const std::string target = "-rf /ut/My \"Maps\"/$HOME;*.u \\ \xc3\xa9t\xc3\xa9.unr";
    RecordingConsole console;
    const ToolOutcome outcome = RunUcc(Fixture("proc_record_args.sh"), "decompress", target, console);
    EXPECT_TRUE(outcome.Succeeded());
    // Arguments are compared as zero-separated entries, so a space or quote inside the target
    // cannot be mistaken for a boundary.
    EXPECT_EQ(SplitNul(testsupport::ReadFile(tmp / "argv")), (std::vector<std::string>{"decompress", target}));
}

TEST(RunUcc, WindowsToolRunsUnderWine) {
    TempDir tmp;
    ASSERT_TRUE(platform::CreateFolder(tmp / "bin"));
    // This "wine" is a link to the recording script, so what it records is the argument list wine
    // would receive, beginning with the tool's path.
    ASSERT_EQ(::symlink(Fixture("proc_record_args.sh").c_str(), (tmp / "bin/wine").c_str()), 0);
    testsupport::WriteFile(tmp / "UCC.exe", "MZ windows program");
    // The test's folder comes first so its wine is found before an installed one; the system
    // folders stay so the script can still find ordinary commands.
    const std::string path = (tmp / "bin") + ":/usr/bin:/bin";
    ScopedEnv env("PATH", path.c_str());
    ScopedEnv out("VX_ARGV_FILE", (tmp / "argv").c_str());
    RecordingConsole console;
    EXPECT_TRUE(RunUcc(tmp / "UCC.exe", "compress", "/m/a.u", console).Succeeded());
    EXPECT_EQ(SplitNul(testsupport::ReadFile(tmp / "argv")),
              (std::vector<std::string>{tmp / "UCC.exe", "compress", "/m/a.u"}));
}

// A PATH of the test's own whose wine records what it was given.
class FakeWine {
public:
    // Uses EXPECT rather than ASSERT because googletest's fatal assertions cannot be used in a
    // constructor.
    FakeWine() {
        EXPECT_TRUE(platform::CreateFolder(tmp / "bin"));
        EXPECT_EQ(::symlink(Fixture("wine_record.sh").c_str(), (tmp / "bin/wine").c_str()), 0);
        testsupport::WriteFile(tmp / "UCC.exe", "MZ windows program");
    }
    // Must stay declared before path, whose initialiser reads it; members are initialised in the
    // order of declaration.
    TempDir tmp;
    const std::string path = (tmp / "bin") + ":/usr/bin:/bin";
    // The child's environment, name to value.
    std::map<std::string, std::string> Environment() const {
        std::map<std::string, std::string> variables;
        for (const std::string& entry : SplitNul(testsupport::ReadFile(tmp / "env"))) {
            // Splits at the first '=' because a value may contain more of them: "A=b=c" becomes A
            // with the value "b=c".
            const size_t eq = entry.find('=');
            variables[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        return variables;
    }
};

// The first of LC_ALL, LC_CTYPE and LANG that is set decides the locale. If it does not name
// UTF-8, or none is set, both LC_ALL and LANG become C.UTF-8; otherwise all three stay as given.
// WINEDEBUG is filled in only when it is unset, so an empty value counts as the user's choice.
TEST(RunUcc, WineGetsAUtf8LocaleAndQuietDebugChannelsButKeepsWhatTheUserChose) {
    const std::optional<std::string> unset;
    using Vars = std::map<std::string, std::optional<std::string>>;
    const struct {
        const char* name;
        Vars given;     // nullopt: not set
        Vars expected;  // nullopt: absent in the child
    } cases[] = {
        {"plain C locale", {{"LC_ALL", unset}, {"LC_CTYPE", unset}, {"LANG", "C"}, {"WINEDEBUG", unset}},
         {{"LC_ALL", "C.UTF-8"}, {"LANG", "C.UTF-8"}, {"WINEDEBUG", "-all"}}},
        {"no locale at all", {{"LC_ALL", unset}, {"LC_CTYPE", unset}, {"LANG", unset}, {"WINEDEBUG", unset}},
         {{"LC_ALL", "C.UTF-8"}, {"LANG", "C.UTF-8"}, {"WINEDEBUG", "-all"}}},
        {"UTF-8 language kept", {{"LC_ALL", unset}, {"LC_CTYPE", unset}, {"LANG", "de_DE.UTF-8"}, {"WINEDEBUG", "+relay"}},
         {{"LC_ALL", unset}, {"LANG", "de_DE.UTF-8"}, {"WINEDEBUG", "+relay"}}},
        {"utf8 spelled short", {{"LC_ALL", unset}, {"LC_CTYPE", "en_GB.utf8"}, {"LANG", "C"}, {"WINEDEBUG", ""}},
         {{"LC_ALL", unset}, {"LC_CTYPE", "en_GB.utf8"}, {"LANG", "C"}, {"WINEDEBUG", ""}}},
        {"LC_ALL decides over LANG", {{"LC_ALL", "POSIX"}, {"LC_CTYPE", unset}, {"LANG", "en_US.UTF-8"}, {"WINEDEBUG", unset}},
         {{"LC_ALL", "C.UTF-8"}, {"LANG", "C.UTF-8"}, {"WINEDEBUG", "-all"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so a recording left by an earlier case cannot satisfy a
        // later one.
        FakeWine wine;
        ScopedEnv path("PATH", wine.path.c_str());
        ScopedEnv argv("VX_ARGV_FILE", (wine.tmp / "argv").c_str());
        ScopedEnv env("VX_ENV_FILE", (wine.tmp / "env").c_str());
        ScopedEnv prefix("WINEPREFIX", "/home/ut/.wine-ut99");
        // Holds the case's settings until the end of the iteration, since they must still be in
        // force when RunUcc starts the child. A null value stands for a variable that is not set.
        std::vector<std::unique_ptr<ScopedEnv>> given;
        for (const auto& [name, value] : c.given)
            given.push_back(std::make_unique<ScopedEnv>(name.c_str(), value ? value->c_str() : nullptr));
        RecordingConsole console;
        EXPECT_TRUE(RunUcc(wine.tmp / "UCC.exe", "compress", "/m/\xc3\xa9t\xc3\xa9.u", console).Succeeded());
        EXPECT_EQ(SplitNul(testsupport::ReadFile(wine.tmp / "argv")),
                  (std::vector<std::string>{wine.tmp / "UCC.exe", "compress", "/m/\xc3\xa9t\xc3\xa9.u"}));
        const std::map<std::string, std::string> seen = wine.Environment();
        for (const auto& [name, value] : c.expected) {
            SCOPED_TRACE(name);
            const auto found = seen.find(name);
            // Comparing optionals keeps absent and empty apart: WINEDEBUG given as "" must arrive
            // as "", not vanish.
            EXPECT_EQ(found == seen.end() ? unset : std::optional<std::string>(found->second), value);
        }
        // Variables outside the locale and debug settings must pass through as they were; at()
        // throws if one is absent, which also fails the test.
        EXPECT_EQ(seen.at("WINEPREFIX"), "/home/ut/.wine-ut99");
        EXPECT_EQ(seen.at("PATH"), wine.path);
    }
}

// Runs the recording script directly as the tool. It does not start with "MZ", so the same LANG=C
// that is replaced for wine must arrive untouched, with nothing added.
TEST(RunUcc, NativeToolGetsTheEnvironmentUnchanged) {
    TempDir tmp;
    ScopedEnv lang("LANG", "C");
    ScopedEnv lcAll("LC_ALL", nullptr);
    ScopedEnv debug("WINEDEBUG", nullptr);
    ScopedEnv argv("VX_ARGV_FILE", (tmp / "argv").c_str());
    ScopedEnv env("VX_ENV_FILE", (tmp / "env").c_str());
    RecordingConsole console;
    EXPECT_TRUE(RunUcc(Fixture("wine_record.sh"), "compress", "/m/a.u", console).Succeeded());
    const std::string recorded = testsupport::ReadFile(tmp / "env");
    // The length of 7 takes in the terminating zero, so "LANG=C.UTF-8" would not match.
    EXPECT_NE(recorded.find(std::string("LANG=C\0", 7)), std::string::npos);
    EXPECT_EQ(recorded.find("LC_ALL="), std::string::npos);
    EXPECT_EQ(recorded.find("WINEDEBUG="), std::string::npos);
}

TEST(RunUcc, WindowsToolWithoutWineSaysWineIsMissing) {
    TempDir tmp;
    ASSERT_TRUE(platform::CreateFolder(tmp / "bin"));
    const std::string path = tmp / "bin";
    ScopedEnv env("PATH", path.c_str());
    testsupport::WriteFile(tmp / "UCC.exe", "MZ windows program");
    // Without and with execute permission a direct start can fail for different reasons, yet the
    // user must be told the same thing: wine is missing.
    for (const mode_t mode : {0644, 0755}) {
        SCOPED_TRACE(mode);
        ::chmod((tmp / "UCC.exe").c_str(), mode);
        RecordingConsole console;
        const ToolOutcome outcome = RunUcc(tmp / "UCC.exe", "compress", "/m/a.u", console);
        EXPECT_FALSE(outcome.started);
        EXPECT_EQ(outcome.startError, "Wine is needed to run " + (tmp / "UCC.exe") + " and was not found");
        EXPECT_EQ(console.Text(), "");
    }
}

// The tool's file is never created, so there are no first bytes to mark it as a Windows program,
// and the error is the system's "no such file" text rather than the one about wine.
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

// A kill requested before the run is remembered by the guard: the tool is still started, then
// ended by the kill, so started and killed are both true while exited is false.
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
    // The first write proves the tool is running, which makes it the moment to call Kill from a
    // second thread while RunUcc is still busy on this one.
    console.onWrite = [&](std::string_view) {
        // Only the first write may start the thread, since assigning to a std::thread that is
        // still joinable terminates the program.
        if (!watchdog.joinable()) watchdog = std::thread([&guard] { guard.Kill(); });
    };
    const ToolOutcome outcome = RunUcc(Fixture("ucc_hang.sh"), "compress", "/m/a.u", console, &guard);
    // The thread uses guard by reference and must be joined before either is destroyed. If the
    // tool wrote nothing, there is no thread to join.
    if (watchdog.joinable()) watchdog.join();
    EXPECT_EQ(console.Text(), "hanging\n");
    EXPECT_TRUE(outcome.killed);
    EXPECT_FALSE(outcome.exited);

    // Once the tool has ended the guard holds nothing, and a late kill is harmless.
    guard.Kill();
    ScopedEnv out("VX_ARGV_FILE", "/dev/null");
    // A fresh guard is needed, because the first one has been killed and would end this tool as
    // soon as it started.
    ToolGuard late;
    const ToolOutcome finished = RunUcc(Fixture("proc_record_args.sh"), "compress", "/dev/null", console, &late);
    late.Kill();
    EXPECT_TRUE(finished.Succeeded());
}
