// Times a compress run of 1000 packages against a plain loop that runs the same
// tool on the same files, and the package list of 10,000 entries against ls -f.
// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/compress_dlg.h"
#include "bench/compress/instant_tool.h"
#include "bench/support/bench_support.h"
#include "compress/file_list.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "uz/uz.h"

#ifdef VX_BENCH_WX_CONSOLE
#include <wx/app.h>
#include <wx/init.h>

#include "console/wx_console_frame.h"
#endif
#include "tests/support/recording_console.h"

namespace {

using bench::BestMs;
using bench::Clock;
using bench::MakeTempFolder;
using bench::Median;
using bench::Ms;
using bench::HandOverUzBody;
using bench::kPackageData;
using bench::RemoveTree;

constexpr int kPackages = 1000;
constexpr int kRunRounds = 40;  // at least; up to three times as many while the ratio is unsettled
constexpr double kRunLimit = 1.10;
constexpr int kListEntries = 10000;
constexpr int kListRounds = 30;
constexpr double kListLimit = 1.5;

std::vector<std::string> MakePackages(const std::string& folder) {
    std::vector<std::string> names;
    for (int i = 0; i < kPackages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DM-Bench%04d.unr", i);
        names.emplace_back(name);
        // Plain writes: flushing each file would only load the disk while the timing runs.
        const std::string path = platform::JoinPath(folder, name);
        const int fd = ::creat(path.c_str(), 0644);
        const bool written = fd >= 0 && ::write(fd, kPackageData, sizeof kPackageData - 1) ==
                                            static_cast<ssize_t>(sizeof kPackageData - 1);
        if (fd < 0 || ::close(fd) != 0 || !written) {
            std::perror(path.c_str());
            std::exit(2);
        }
    }
    return names;
}

// Passes everything to the real console, except that the key wait of the
// ending returns at once: it waits for a person, which is no part of the work.
class NoKeyWaitConsole : public IConsole {
public:
    explicit NoKeyWaitConsole(IConsole& inner) : inner_(inner) {}
    void Open(const std::string& title) override { inner_.Open(title); }
    void Close() override { inner_.Close(); }
    void SetColor(ConsoleColor color) override { inner_.SetColor(color); }
    void Write(std::string_view text) override { inner_.Write(text); }
    void Sleep(std::chrono::milliseconds duration) override { inner_.Sleep(duration); }
    void WaitForKey() override {}
    void KeepAlive() override { inner_.KeepAlive(); }
    void RunBeside(const std::function<void()>& work) override { inner_.RunBeside(work); }

private:
    IConsole& inner_;
};

// Nobody answers: a box during the benchmark means it went wrong.
class NoPrompts : public IPrompts {
public:
    void ShowWarning(const std::string& text) override {
        std::printf("FAIL: unexpected warning: %s\n", text.c_str());
        std::exit(1);
    }
    std::vector<std::string> ChooseFiles(const FileDialogRequest&) override { return {}; }
    std::string ChooseFolder(const std::string&, const std::string&) override { return {}; }
};

// The whole Compress button: checks, console, folders, the guarded tool calls,
// moving every source and result, and the key-wait ending. Returns ms, or -1
// when not every file compressed.
double TimeCompressRun(IConsole& console, const std::string& tool) {
    const std::string work = MakeTempFolder("run");
    MakePackages(work);
    NoKeyWaitConsole noWait(console);
    NoPrompts prompts;
    double ms = -1;
    {
        CCompressDlg dlg(CCompressDlg::Services{prompts, noWait, platform::JoinPath(work, "unused.ini")});
        dlg.UccPath = tool;
        dlg.WorkingFolder = work;
        // Held to a loop of one call after the other, the run makes one at a time too.
        dlg.Jobs = 1;
        dlg.RefreshPackageList(true);
        if (dlg.packages.list.Count() != kPackages) {
            std::printf("FAIL: listed %d of %d packages\n", dlg.packages.list.Count(), kPackages);
            std::exit(1);
        }
        const auto start = Clock::now();
        dlg.OnCompress();
        ms = Ms(Clock::now() - start);
    }
    std::vector<platform::DirEntry> results;
    platform::ListFolder(platform::JoinPath(work, "Compress"), results);
    const auto compressed = std::count_if(results.begin(), results.end(), [](const platform::DirEntry& e) {
        return e.name.size() > 3 && e.name.compare(e.name.size() - 3, 3, ".uz") == 0;
    });
    RemoveTree(work);
    if (compressed != kPackages) {
        std::printf("FAIL: %ld of %d packages compressed\n", static_cast<long>(compressed), kPackages);
        return -1;
    }
    return ms;
}

enum class Loop { ForkExec, Spawn, SpawnPipe };

// The least a run must do: start the tool on each file and wait for it. With
// fork and exec, this large process is copied for every file; posix_spawn
// spares that, as a small script's loop would. SpawnPipe gives the tool's
// standard output and error to a pipe read to its end, as the run does; Spawn
// leaves them where this program's go.
double TimePlainLoop(const std::string& tool, Loop loop) {
    const std::string work = MakeTempFolder("loop");
    const std::vector<std::string> names = MakePackages(work);
    const auto start = Clock::now();
    for (const std::string& name : names) {
        std::string path = platform::JoinPath(work, name);
        std::string verb = "compress";
        std::string program = tool;
        char* args[] = {program.data(), verb.data(), path.data(), nullptr};
        pid_t pid = -1;
        if (loop == Loop::ForkExec) {
            pid = ::fork();
            if (pid == 0) {
                ::execv(tool.c_str(), args);
                ::_exit(127);
            }
        } else if (loop == Loop::Spawn) {
            if (::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, args, environ) != 0) continue;
        } else {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) continue;
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
            const int rc = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, args, environ);
            posix_spawn_file_actions_destroy(&actions);
            ::close(fds[1]);
            char buffer[4096];
            for (ssize_t n; rc == 0 && ((n = ::read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR));) {
            }
            ::close(fds[0]);
            if (rc != 0) continue;
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    const double ms = Ms(Clock::now() - start);
    RemoveTree(work);
    return ms;
}

// Runs the compress run through the given console and the plain loop whose
// tool writes into a pipe read to its end, side by side round by round, and
// judges the median of the rounds' ratios: a slow spell of a shared machine
// lasts longer than a round and weighs on both sides of it. Which of the two
// goes first turns each round (the file system is slower just after a phase
// has deleted its files). Rounds are added, up to three times as many, while
// the ratio's 95% range still holds the limit. For reference, the first
// rounds also run the same run through the recording console (with the
// window console: what the window costs) and a loop with its output left alone.
bool BenchRun(IConsole& console, const char* consoleName, bool alsoRecording) {
    const std::string tool = VX_INSTANT_UCC;
    bench::Paired pair;  // the run against the pipe loop
    std::vector<double> recorded, spawnLoop;
    bool ok = true;
    bench::TakeRounds(kRunRounds, 3 * kRunRounds, kRunLimit, {&pair}, [&](int round) {
        if (!ok) return;
        if (round < kRunRounds) {
            if (alsoRecording) {
                RecordingConsole recording;
                const double ms = TimeCompressRun(recording, tool);
                ok = ok && ms >= 0;
                recorded.push_back(ms);
            }
            spawnLoop.push_back(TimePlainLoop(tool, Loop::Spawn));
        }
        double run = -1, loop = -1;
        for (int k = 0; k < 2; ++k) {
            if ((k + round) % 2 == 0)
                run = TimeCompressRun(console, tool);
            else
                loop = TimePlainLoop(tool, Loop::SpawnPipe);
        }
        ok = ok && run >= 0;
        if (ok) pair.Add(run, loop);
    });
    if (!ok) return false;
    // Copying this large process for every file is far slower; once shows it.
    const double forkLoop = TimePlainLoop(tool, Loop::ForkExec);

    const double ratio = pair.MedianRatio();
    const auto [low, high] = pair.RatioRange();
    const auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    const std::vector<double>& run = pair.a;
    const std::vector<double>& pipeLoop = pair.b;
    std::printf("compress run, %d packages, %s: median %.1f ms (best %.1f) over %zu rounds\n", kPackages,
                consoleName, Median(run), best(run), pair.Rounds());
    std::printf("  plain posix_spawn loop, output into a pipe read to its end: median %.1f ms\n", Median(pipeLoop));
    std::printf("  ratio of each round's run to the same round's loop: median %.3f (95%% range %.3f-%.3f; "
                "rounds from %.3f to %.3f)  (limit %.2f)\n",
                ratio, low, high, *std::min_element(pair.ratio.begin(), pair.ratio.end()),
                *std::max_element(pair.ratio.begin(), pair.ratio.end()), kRunLimit);
    std::printf("  for reference, median against median %.3f; best against best: %.1f ms against %.1f ms, ratio %.3f\n",
                Median(run) / Median(pipeLoop), best(run), best(pipeLoop), best(run) / best(pipeLoop));
    std::printf("  for reference, a plain posix_spawn loop, output not redirected: median %.1f ms; ratio %.3f\n",
                Median(spawnLoop), Median(run) / Median(spawnLoop));
    std::printf("  for reference, a plain fork/exec loop: %.1f ms (one round); ratio %.3f\n", forkLoop,
                Median(run) / forkLoop);
    if (alsoRecording)
        std::printf("  for reference, the same run with the recording console: median %.1f ms; "
                    "ratio %.3f to the pipe loop\n",
                    Median(recorded), Median(recorded) / Median(pipeLoop));
    if (ratio > kRunLimit) {
        std::printf("FAIL: the run is slower than %.2f times the plain loop\n", kRunLimit);
        return false;
    }
    return true;
}

bool BenchList() {
    const std::string folder = MakeTempFolder("list");
    for (int i = 0; i < kListEntries; ++i) {
        const bool isFolder = i % 50 == 0;
        const std::string name = (isFolder ? "Folder" : "DM-Map") + std::to_string(i) + (isFolder ? "" : ".unr");
        const std::string path = platform::JoinPath(folder, name);
        if (isFolder)
            platform::CreateFolder(path);
        else
            ::close(::creat(path.c_str(), 0644));
    }
    FileListLogic logic(IsPackageName);
    const double refresh = BestMs(kListRounds, [&] { logic.Refresh(folder, true); });
    const int listed = logic.list.Count();
    std::string output;
    const double ls = BestMs(kListRounds, [&] { platform::RunAndCollect({"ls", "-f", folder}, &output); });
    RemoveTree(folder);

    const double ratio = refresh / ls;
    std::printf("package list, %d entries (%d listed): %.2f ms; ls -f: %.2f ms; ratio %.2f (limit %.1f)\n",
                kListEntries, listed, refresh, ls, ratio, kListLimit);
    if (listed != kListEntries - kListEntries / 50) {
        std::printf("FAIL: listed %d packages\n", listed);
        return false;
    }
    if (ratio > kListLimit) {
        std::printf("FAIL: the list is slower than %.1f times ls -f\n", kListLimit);
        return false;
    }
    return true;
}

}  // namespace


int main(int argc, char** argv) {
    bool ok = true;
    HandOverUzBody();
#ifdef VX_BENCH_WX_CONSOLE
    // The console window needs a display; without one the benchmark runs itself under Xvfb.
    if (!std::getenv("DISPLAY") && !std::getenv("VX_BENCH_UNDER_XVFB")) {
        setenv("VX_BENCH_UNDER_XVFB", "1", 1);
        std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                                   const_cast<char*>("-s"), const_cast<char*>("-screen 0 1280x1024x24")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("xvfb-run", args.data());
        std::printf("note: xvfb-run could not be started; using the recording console\n");
    }
    wxApp::SetInstance(new wxApp);
    if (wxEntryStart(argc, argv) && wxTheApp->CallOnInit()) {
        WxProcessingConsole console;
        ok = BenchRun(console, "console window", true) && ok;
        wxEntryCleanup();
    } else {
        std::printf("note: no display for the console window; using the recording console\n");
        RecordingConsole console;
        ok = BenchRun(console, "recording console", false) && ok;
    }
#else
    (void)argc;
    (void)argv;
    std::printf("note: built without the window library; using the recording console\n");
    RecordingConsole console;
    ok = BenchRun(console, "recording console", false) && ok;
#endif
    ok = BenchList() && ok;
    return ok ? 0 : 1;
}
