// Tests of child processes, program launches and the file browser, with real programs and small fixture scripts.
// SPDX-License-Identifier: MIT
#include "platform/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/fs.h"
#include "platform/launch.h"
#include "support.h"

using namespace platform;
using namespace std::chrono_literals;
using testsupport::Fixture;
using testsupport::ScopedEnv;
using testsupport::SplitNul;
using testsupport::TempDir;

namespace {

// True once pid is gone or only a zombie waiting for its new parent.
bool ProcessEnded(pid_t pid) {
    // The kernel drops the /proc entry once a process has been reaped, so a file that cannot be
    // opened or read counts as ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The program name stands in parentheses and may itself hold spaces or a ')', so the last ')'
    // is the one to count from. In "42 (sh) Z 1" it is at index 6 and the state letter at index 8.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Polls /proc every 5 ms instead of calling waitpid, so it also works for a grandchild, and a
// child of ours stays unreaped. The state is looked at before the clock, so a process that has
// already ended passes even with a limit of zero.
bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ProcessEnded(pid)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// atoi turns text without a leading number into 0. Callers must check for a positive value before
// they signal the pid, because kill takes 0 as the caller's own process group.
pid_t ReadPid(const std::string& path) {
    return static_cast<pid_t>(std::atoi(testsupport::ReadFile(path).c_str()));
}

}  // namespace

TEST(ChildProcess, DeliversOutputWhileTheChildRuns) {
    TempDir tmp;
    const std::string marker = tmp / "marker";
    ChildProcess child;
    ASSERT_TRUE(child.Start({Fixture("proc_lines.sh"), marker}));
    std::string output;
    // The fixture goes on only once the marker exists, so its second line
    // proves the first one was handed over before the child ended.
    ProcessResult r = child.Wait([&](std::string_view chunk) {
        output += chunk;
        // Searches everything collected so far, because a chunk may end in the middle of a line.
        // Exists keeps later chunks from writing the marker again.
        if (output.find("first\n") != std::string::npos && !Exists(marker))
            testsupport::WriteFile(marker, "");
    });
    EXPECT_EQ(output, "first\nsecond\nthird\n");
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 7);
    EXPECT_FALSE(r.terminated);
}

TEST(ChildProcess, ReportsHowTheChildEnded) {
    // Exit status and signal exclude each other: a child that exited has signal 0, and a signalled
    // one has status -1. The SIGTERM here does not come through Terminate, so terminated stays
    // false.
    const struct {
        const char* name;
        const char* arg;
        bool exited;
        int status;
        int signal;
    } cases[] = {
        {"success", "0", true, 0, 0},
        {"failure status", "3", true, 3, 0},
        {"killed by a signal", "signal", false, -1, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = RunAndCollect({Fixture("proc_exit.sh"), c.arg}, nullptr);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.exited, c.exited);
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_EQ(r.signal, c.signal);
        EXPECT_FALSE(r.terminated);
    }
}

TEST(ChildProcess, ProgramThatCannotStartSaysWhy) {
    TempDir tmp;
    testsupport::WriteFile(tmp / "plain", "#!/bin/sh\necho hi\n");
    ::chmod((tmp / "plain").c_str(), 0644);
    // Gets execute permission, so only its contents stand in the way. execvp would hand such a
    // file to a shell after ENOEXEC; the table below expects the error instead.
    testsupport::WriteFile(tmp / "garbage", "\x01\x02 not a program");
    ::chmod((tmp / "garbage").c_str(), 0755);
    const struct {
        const char* name;
        std::vector<std::string> argv;
        std::string error;
    } cases[] = {
        {"missing path", {tmp / "UCC.exe", "compress"}, std::strerror(ENOENT)},
        {"missing on PATH", {"vx-no-such-program", "compress"}, std::strerror(ENOENT)},
        {"not executable", {tmp / "plain"}, std::strerror(EACCES)},
        {"no known format", {tmp / "garbage"}, std::strerror(ENOEXEC)},
        {"a folder", {tmp.Path()}, std::strerror(EACCES)},
        {"no arguments at all", {}, std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess child;
        // After a failed Start the object can still be used: Wait must return the same error
        // without calling the callback, and Terminate must cope with having no process.
        EXPECT_FALSE(child.Start(c.argv));
        EXPECT_EQ(child.StartError(), c.error);
        bool called = false;
        const ProcessResult r = child.Wait([&](std::string_view) { called = true; });
        EXPECT_FALSE(r.started);
        EXPECT_FALSE(r.exited);
        EXPECT_EQ(r.startError, c.error);
        EXPECT_FALSE(called);
        child.Terminate();  // harmless
        // Filled beforehand to show that RunAndCollect empties the string even when nothing could
        // be started.
        std::string output = "stale";
        EXPECT_EQ(RunAndCollect(c.argv, &output).startError, c.error);
        EXPECT_EQ(output, "");
    }
}

TEST(ChildProcess, ArgumentsReachTheChildUnchanged) {
    TempDir tmp;
    ScopedEnv out("VX_ARGV_FILE", (tmp / "argv").c_str());
    // Spaces, quotes, $ and wildcards would change if a shell saw them, the \xff\xfe bytes if the
    // text were converted, and the empty entry would be lost in a join and split.
    const std::vector<std::string> args = {
        "compress",
        "/ut/My Maps/DM-Deck16][.unr",
        "it's \"quoted\"",
        "$HOME and $(date) and `id`",
        "a;b|c&d>e<f",
        "*.u ?.unr [ab]",
        "-leading-dash",
        "--",
        "back\\slash\\",
        "\xc3\xa9t\xc3\xa9 \xe2\x82\xac",
        "\xff\xfe not UTF-8",
        "",
        "tab\there\nnewline",
    };
    std::vector<std::string> argv = {Fixture("proc_record_args.sh")};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = RunAndCollect(argv, nullptr);
    ASSERT_TRUE(r.exited) << r.startError;
    // NUL is the one byte an argument cannot contain, so the record splits without doubt even with
    // a newline or an empty argument in it.
    EXPECT_EQ(SplitNul(testsupport::ReadFile(tmp / "argv")), args);
}

TEST(ChildProcess, TerminateFromAnotherThreadEndsChildAndGrandchild) {
    TempDir tmp;
    ChildProcess child;
    ASSERT_TRUE(child.Start({Fixture("proc_grandchild.sh"), tmp / "pid", "wait"}));
    std::thread killer;
    std::string output;
    const ProcessResult r = child.Wait([&](std::string_view chunk) {
        output += chunk;
        // The kill waits for "started" so that it hits a running script. The joinable check
        // prevents a second start: assigning to a std::thread that is still joinable ends the
        // whole program.
        if (!killer.joinable() && output.find("started") != std::string::npos)
            killer = std::thread([&child] { child.Terminate(); });
    });
    // The thread holds a reference to child, so it must finish before child is destroyed. It was
    // never started if "started" did not arrive.
    if (killer.joinable()) killer.join();
    EXPECT_EQ(output, "started\n");
    EXPECT_TRUE(r.terminated);
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGKILL);
    const pid_t grandchild = ReadPid(tmp / "pid");
    ASSERT_GT(grandchild, 0);
    // An orphan may stay a zombie until its new parent reaps it, and the kill itself takes a
    // moment, hence a time limit instead of a single look.
    EXPECT_TRUE(EndsWithin(grandchild, 2000ms)) << "the grandchild " << grandchild << " still runs";
}

TEST(ChildProcess, TerminateAfterTheChildEndedChangesNothing) {
    // Ended but not yet reaped: the kill reaches a zombie, which did exit by itself.
    ChildProcess child;
    ASSERT_TRUE(child.Start({Fixture("proc_exit.sh"), "0"}));
    ASSERT_TRUE(EndsWithin(child.Pid(), 2000ms));
    child.Terminate();
    ProcessResult r = child.Wait({});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_FALSE(r.terminated);
    // Reaped: nothing is signalled any more, and the result stands.
    child.Terminate();
    r = child.Wait({});
    EXPECT_TRUE(r.exited);
    EXPECT_FALSE(r.terminated);
}

TEST(ChildProcess, GrandchildHoldingThePipeDoesNotHoldUpWait) {
    TempDir tmp;
    ChildProcess child;
    // With "exit" the script leaves while the grandchild still has the write end of the output
    // pipe open. The pipe gives no end of file then, so Wait has to finish on the child's own
    // exit.
    ASSERT_TRUE(child.Start({Fixture("proc_grandchild.sh"), tmp / "pid", "exit"}));
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = child.Wait([&](std::string_view chunk) { output += chunk; });
    const auto took = std::chrono::steady_clock::now() - start;
    const pid_t grandchild = ReadPid(tmp / "pid");
    // Must come before the kill: had the grandchild already ended, the pipe would have closed by
    // itself and the time measured above would prove nothing.
    EXPECT_FALSE(ProcessEnded(grandchild)) << "the fixture's sleep should still hold the pipe";
    if (grandchild > 0) ::kill(grandchild, SIGKILL);
    EXPECT_EQ(output, "started\n");
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_LT(took, 3s);
}

TEST(ChildProcess, ChildThatEndsByItselfIsNotHeldUpByTheGraceForGrandchildren) {
    // Were the grace period (100 ms) spent after every child, no call could be faster.
    auto fastest = std::chrono::steady_clock::duration::max();
    // A busy machine can slow some runs, but a fixed delay would slow all ten, so the fastest one
    // decides. The 60 ms limit lies under the grace period and still leaves room for starting a
    // process.
    for (int i = 0; i < 10; ++i) {
        std::string output;
        const auto start = std::chrono::steady_clock::now();
        const ProcessResult r = RunAndCollect({"printf", "%s\n", "last words"}, &output);
        fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(output, "last words\n");
    }
    EXPECT_LT(fastest, 60ms);
}

TEST(ChildProcess, FloodOfOutputArrivesInBoundedChunksWithIdleCalls) {
    constexpr size_t kTotal = 50 * 1024 * 1024;
    ChildProcess child;
    ASSERT_TRUE(child.Start({"head", "-c", std::to_string(kTotal), "/dev/zero"}));
    size_t received = 0, largest = 0, idleDuringFlood = 0;
    bool allZero = true;
    const ProcessResult r = child.Wait(
        [&](std::string_view chunk) {
            received += chunk.size();
            largest = std::max(largest, chunk.size());
            allZero = allZero && chunk.find_first_not_of('\0') == std::string_view::npos;
        },
        [&] {
            // Counts only calls made before the last byte has arrived. Later ones would not show
            // whether a steady stream keeps the idle callback from running.
            if (received < kTotal) ++idleDuringFlood;
        },
        1ms);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(received, kTotal);
    EXPECT_TRUE(allZero);
    // With at most 1 MiB per chunk, the 50 MiB must arrive in at least 50 calls.
    EXPECT_LE(largest, size_t(1024 * 1024));
    EXPECT_GT(idleDuringFlood, 0u);
}

TEST(ChildProcess, IdleRunsWhileTheChildIsSilent) {
    ChildProcess child;
    ASSERT_TRUE(child.Start({"sleep", "0.2"}));
    int idles = 0;
    const ProcessResult r = child.Wait({}, [&] { ++idles; }, 10ms);
    EXPECT_TRUE(r.exited);
    // The lower bound is a quarter of the expected number, for a loaded machine on which each
    // round takes longer than 10 ms.
    EXPECT_GE(idles, 5);   // about 20 expected
    EXPECT_LE(idles, 40);  // no busy loop
}

TEST(ChildProcess, DestructorEndsARunningChild) {
    TempDir tmp;
    pid_t pid;
    {
        ChildProcess child;
        ASSERT_TRUE(child.Start({Fixture("ucc_hang.sh")}));
        pid = child.Pid();
    }
    // Reaped by the destructor: the pid is no child of ours any more.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    // errno belongs to the waitpid just above, so no other call may come between. A child still
    // running would have given 0, and an unreaped zombie its pid.
    EXPECT_EQ(errno, ECHILD);
}

TEST(RunAndCollect, CollectsAllOutput) {
    std::string output;
    // Were "a b" split in two, printf would use its format twice and print "a|b" and "c|" on
    // separate lines.
    const ProcessResult r = RunAndCollect({"printf", "%s|%s\n", "a b", "c"}, &output);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(output, "a b|c\n");
}

// A tool reads nothing from this program's input and sees none of its other
// descriptors, even one a library opened without close-on-exec.
TEST(ChildProcess, ChildGetsEmptyInputAndNoStrayDescriptors) {
    const int stray = ::open("/dev/zero", O_RDONLY);
    // Descriptors 0 to 2 are the child's own input and outputs, so a stray one with such a number
    // would prove nothing.
    ASSERT_GE(stray, 3);
    std::string output;
    // $$ stays the outer shell's pid inside $(...), while /proc/self would name readlink. The word
    // "sh" passed after the script becomes $0, which makes the descriptor number $1.
    const std::string script =
        "printf 'stdin=%s\\n' \"$(readlink /proc/$$/fd/0)\"; printf 'read=%s\\n' \"$(cat)\"; "
        "if [ -e /proc/$$/fd/$1 ]; then echo stray=open; else echo stray=closed; fi";
    for (int call = 0; call < 2; ++call) {  // the second call reuses what the first set up
        const ProcessResult r = RunAndCollect({"/bin/sh", "-c", script, "sh", std::to_string(stray)}, &output);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(output, "stdin=/dev/null\nread=\nstray=closed\n");
    }
    ::close(stray);
}

// Whatever this program ignores or blocks, a tool starts as if from a fresh
// shell: an inherited ignored SIGPIPE would keep it writing into a closed pipe.
TEST(ChildProcess, ChildStartsWithNoSignalIgnoredOrBlocked) {
    // A start before the changes: what the next start resets is looked at anew.
    ASSERT_TRUE(RunAndCollect({"true"}, nullptr).exited);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // SIGWINCH and SIGURG are ignored by default, but SigIgn lists only signals set to SIG_IGN, so
    // they count here as well. SIGRTMAX is the highest number and tests the end of the range.
    const int ignored[] = {SIGPIPE, SIGHUP, SIGWINCH, SIGURG, SIGRTMAX};
    struct sigaction saved[std::size(ignored)];
    for (size_t i = 0; i < std::size(ignored); ++i) ASSERT_EQ(::sigaction(ignored[i], &ignore, &saved[i]), 0);
    sigset_t block, savedMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR2);
    sigaddset(&block, SIGTERM);
    // The mask of the calling thread and ignored signals both survive fork and exec, so the child
    // would inherit them unless they are reset in between.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &savedMask), 0);

    std::string output;
    // /proc/self is grep's own entry, so the masks printed are those the tool was started with.
    const ProcessResult r = RunAndCollect({"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}, &output);

    ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    // Put back before the checks, because a failing ASSERT leaves the test at once and later tests
    // may run in this same process.
    for (size_t i = 0; i < std::size(ignored); ++i) ::sigaction(ignored[i], &saved[i], nullptr);
    EXPECT_TRUE(r.exited);
    unsigned long long blockedBits = ~0ull, ignoredBits = ~0ull;
    ASSERT_EQ(std::sscanf(output.c_str(), "SigBlk: %llx SigIgn: %llx", &blockedBits, &ignoredBits), 2) << output;
    EXPECT_EQ(blockedBits, 0u);
    // Signals 32 and 33 are the C library's own, which it keeps to itself; the
    // library in the tool takes them over.
    const unsigned long long libraryOwn = (1ull << 31) | (1ull << 32);
    // Bit n - 1 stands for signal n. An inherited ignored SIGPIPE, signal 13, would leave 0x1000
    // here.
    EXPECT_EQ(ignoredBits & ~libraryOwn, 0u) << output;
}

TEST(FindProgram, LooksUpExecutablesOnPath) {
    TempDir tmp;
    ASSERT_TRUE(CreateFolder(tmp / "bin"));
    testsupport::WriteFile(tmp / "bin/plain", "");
    ::chmod((tmp / "bin/plain").c_str(), 0644);
    testsupport::WriteFile(tmp / "bin/tool", "");
    ::chmod((tmp / "bin/tool").c_str(), 0755);
    // Execute permission on a folder means it may be entered, so permission alone must not make it
    // a match.
    ASSERT_TRUE(CreateFolder(tmp / "bin/folder"));
    ::chmod((tmp / "bin/folder").c_str(), 0755);
    const std::string path = "/nonexistent:" + (tmp / "bin") + ":/usr/bin:/bin";
    ScopedEnv env("PATH", path.c_str());
    EXPECT_EQ(FindProgram("tool"), tmp / "bin/tool");
    EXPECT_EQ(FindProgram("plain"), "");
    EXPECT_EQ(FindProgram("folder"), "");
    EXPECT_EQ(FindProgram("vx-no-such-program"), "");
    // sh may lie in /usr/bin or in /bin, so only the tail is compared: "/usr/bin/sh" has 11
    // characters and substr(8) gives "/sh".
    EXPECT_EQ(FindProgram("sh").substr(FindProgram("sh").size() - 3), "/sh");
    // A name with a slash is not looked up on PATH and comes back as given.
    EXPECT_EQ(FindProgram("./relative/tool"), "./relative/tool");
    EXPECT_EQ(FindProgram(""), "");
}

TEST(StartDetached, RunsTheProgramAndLeavesNoZombie) {
    TempDir tmp;
    ScopedEnv out("VX_ARGV_FILE", (tmp / "argv").c_str());
    ASSERT_TRUE(StartDetached({Fixture("proc_record_args.sh"), "/ut/my maps", "$x"}));
    const auto end = std::chrono::steady_clock::now() + 3s;
    // A detached program offers no Wait, so its record file is polled. The loop wants both
    // arguments, because the file may be seen while the script is still writing it.
    while (SplitNul(testsupport::ReadFile(tmp / "argv")).size() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(SplitNul(testsupport::ReadFile(tmp / "argv")),
              (std::vector<std::string>{"/ut/my maps", "$x"}));
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    // The call asked for any child at all, so ECHILD also rules out a helper process left behind
    // between us and the program.
    EXPECT_EQ(errno, ECHILD);

    EXPECT_FALSE(StartDetached({"vx-no-such-program"}));
    EXPECT_FALSE(StartDetached({tmp / "argv"}));  // not executable
    EXPECT_FALSE(StartDetached({}));
}

TEST(ChildProcess, ExtraVariablesAreSetOnTopOfOurEnvironment) {
    ScopedEnv replaced("VX_REPLACED", "old");
    ScopedEnv kept("VX_KEPT", "kept");
    ChildProcess child;
    // env -0 ends each entry with NUL, so a newline inside some other variable cannot split it.
    // The = inside "new=value" must stay part of the value.
    ASSERT_TRUE(child.Start({"env", "-0"}, {{"VX_REPLACED", "new=value"}, {"VX_ADDED", ""}}));
    std::string output;
    EXPECT_TRUE(child.Wait([&](std::string_view chunk) { output.append(chunk); }).exited);
    const std::vector<std::string> entries = SplitNul(output);
    // Counts whole entries, because a replaced variable could also end up listed twice, once with
    // each value.
    const auto count = [&](const std::string& entry) { return std::count(entries.begin(), entries.end(), entry); };
    EXPECT_EQ(count("VX_REPLACED=new=value"), 1);
    EXPECT_EQ(count("VX_REPLACED=old"), 0);
    EXPECT_EQ(count("VX_ADDED="), 1);
    EXPECT_EQ(count("VX_KEPT=kept"), 1);
    EXPECT_EQ(count(std::string("PATH=") + std::getenv("PATH")), 1);
}

TEST(OpenInFileBrowser, HandsTheFolderToXdgOpenOnThePath) {
    TempDir tmp;
    ASSERT_TRUE(CreateFolder(tmp / "bin"));
    const std::string path = tmp / "bin";
    // PATH is this one folder, so an xdg-open installed on the machine cannot be found and open a
    // real window.
    ScopedEnv env("PATH", path.c_str());
    EXPECT_FALSE(OpenInFileBrowser("/ut/Maps"));  // no xdg-open there

    ASSERT_EQ(::symlink(Fixture("proc_record_args.sh").c_str(), (tmp / "bin/xdg-open").c_str()), 0);
    ScopedEnv out("VX_ARGV_FILE", (tmp / "argv").c_str());
    ASSERT_TRUE(OpenInFileBrowser("/ut/my maps"));
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (SplitNul(testsupport::ReadFile(tmp / "argv")).empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(SplitNul(testsupport::ReadFile(tmp / "argv")), std::vector<std::string>{"/ut/my maps"});
}

TEST(ChildProcess, StartsAProgramUnderAnotherNameInAWorkingFolderOfItsOwn) {
    TempDir tmp;
    // The folder as the system names it, its links followed.
    const std::string folder = std::filesystem::canonical(tmp.Path()).string();
    const struct {
        const char* name;
        std::vector<std::string> argv;
        ChildStart how;
        std::string output;  // or, when it cannot start, the reason
        bool starts;
    } cases[] = {
        {"first word apart from the file", {"UCC.exe", "/proc/self/cmdline"}, {FindProgram("cat"), ""},
         std::string("UCC.exe\0/proc/self/cmdline\0", 27), true},
        {"working folder", {"pwd", "-P"}, {"", folder}, folder + "\n", true},
        {"both", {"UCC.exe", "-P"}, {FindProgram("pwd"), folder}, folder + "\n", true},
        {"missing working folder", {"pwd"}, {"", folder + "/gone"}, std::strerror(ENOENT), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess child;
        ASSERT_EQ(child.Start(c.argv, {}, c.how), c.starts) << child.StartError();
        if (!c.starts) {
            EXPECT_EQ(child.StartError(), c.output);
            continue;
        }
        std::string output;
        const ProcessResult r = child.Wait([&](std::string_view chunk) { output.append(chunk); });
        EXPECT_TRUE(r.exited && r.exitStatus == 0);
        EXPECT_EQ(output, c.output);
    }
}

TEST(LaunchFromOwnFolder, NamesTheProgramWithoutItsFolderWhereTheSystemLetsIt) {
    TempDir tmp;
    ASSERT_TRUE(CreateFolder(tmp / "bin"));
    testsupport::WriteFile(tmp / "bin/wine", "#!/bin/sh\n");
    ::chmod((tmp / "bin/wine").c_str(), 0755);
    ASSERT_TRUE(CreateFolder(tmp / "Unreal Tournament"));
    const std::string windows = tmp / "Unreal Tournament/UCC.exe", native = tmp / "Unreal Tournament/ucc-bin";
    testsupport::WriteFile(windows, "MZ");
    testsupport::WriteFile(native, "\x7f" "ELF");
    const std::string folder = tmp / "Unreal Tournament";
    const struct {
        const char* name;
        std::string program;
        bool wineOnPath;
        std::string file;
        std::vector<std::string> words;
        bool pathInWords;
        bool error;
    } cases[] = {
        {"native program", native, true, native, {"./ucc-bin"}, false, false},
        {"Windows program under wine", windows, true, tmp / "bin/wine", {tmp / "bin/wine", windows}, true, false},
        {"Windows program without wine", windows, false, windows, {"./UCC.exe"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env("PATH", c.wineOnPath ? (tmp / "bin").c_str() : tmp.Path().c_str());
        const OwnFolderLaunch launch = LaunchFromOwnFolder(c.program);
        EXPECT_EQ(launch.file, c.file);
        EXPECT_EQ(launch.words, c.words);
        EXPECT_EQ(launch.workingFolder, folder);
        EXPECT_EQ(launch.pathInWords, c.pathInWords);
        EXPECT_EQ(!launch.error.empty(), c.error);
        EXPECT_EQ(launch.environment, LaunchProgram(c.program).environment);
    }
}

TEST(ProgramProblem, TellsWhatCannotRunBeforeAStart) {
    TempDir tmp;
    ASSERT_TRUE(CreateFolder(tmp / "bin"));
    testsupport::WriteFile(tmp / "bin/wine", "#!/bin/sh\n");
    ::chmod((tmp / "bin/wine").c_str(), 0755);
    const auto file = [&](const std::string& name, const std::string& data, mode_t mode) {
        testsupport::WriteFile(tmp / name, data);
        ::chmod((tmp / name).c_str(), mode);
        return tmp / name;
    };
    const struct {
        const char* name;
        std::string path;
        bool wineOnPath;
        std::string problem;  // a part of it; empty: none
    } cases[] = {
        {"compiled program", file("ucc-bin", "\x7f" "ELF rest", 0755), false, ""},
        {"script", file("ucc.sh", "#!/bin/sh\n", 0755), false, ""},
        {"Windows program with wine", file("UCC.exe", "MZ", 0644), true, ""},
        {"Windows program without wine", tmp / "UCC.exe", false, "Wine is needed to run"},
        {"folder", tmp / "bin", false, " is a folder, not a program"},
        {"not executable", file("plain", "#!/bin/sh\n", 0644), false, " cannot be run: it is not marked as executable"},
        {"no known format", file("garbage", "\x01\x02 not a program", 0755), false, " is not a program this system can run"},
        {"missing", tmp / "none", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env("PATH", c.wineOnPath ? (tmp / "bin").c_str() : tmp.Path().c_str());
        const std::string problem = ProgramProblem(c.path);
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.path), std::string::npos) << problem;
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

TEST(LaunchProgram, WindowsProgramsNeedWine) {
    TempDir tmp;
    ASSERT_TRUE(CreateFolder(tmp / "bin"));
    testsupport::WriteFile(tmp / "bin/wine", "#!/bin/sh\n");
    ::chmod((tmp / "bin/wine").c_str(), 0755);
    testsupport::WriteFile(tmp / "UCC.exe", "MZ");
    // Written as two literals because a hex escape takes every hex digit that follows it, and the
    // E would become part of the number.
    testsupport::WriteFile(tmp / "ucc-bin", "\x7f" "ELF");
    // Without Wine the prefix still names the program, and error carries the reason. A missing
    // file is no error at this stage.
    const struct {
        const char* name;
        std::string program;
        bool wineOnPath;
        std::vector<std::string> prefix;
        std::string error;
        bool wineEnvironment;
    } cases[] = {
        {"Windows program with wine", tmp / "UCC.exe", true, {tmp / "bin/wine", tmp / "UCC.exe"}, "", true},
        {"Windows program without wine", tmp / "UCC.exe", false, {tmp / "UCC.exe"},
         "Wine is needed to run " + (tmp / "UCC.exe") + " and was not found", false},
        {"native program", tmp / "ucc-bin", true, {tmp / "ucc-bin"}, "", false},
        {"missing file", tmp / "none", true, {tmp / "none"}, "", false},
    };
    ScopedEnv debug("WINEDEBUG", nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without wine, PATH is the parent folder, which holds bin but no wine itself, so a copy
        // installed on the machine is not found either.
        const std::string path = c.wineOnPath ? tmp / "bin" : tmp.Path();
        ScopedEnv env("PATH", path.c_str());
        const ProgramLaunch launch = LaunchProgram(c.program);
        EXPECT_EQ(launch.prefix, c.prefix);
        EXPECT_EQ(launch.error, c.error);
        EXPECT_EQ(!launch.environment.empty(), c.wineEnvironment);
        // The environment must follow from the prefix alone, so a caller that kept only the prefix
        // gets the same one.
        EXPECT_EQ(LaunchEnvironment(launch.prefix), launch.environment);
    }
}
