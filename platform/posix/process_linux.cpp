// Child processes on Linux: vfork and exec into a process group of their own, one output pipe, pidfd waits.
// SPDX-License-Identifier: MIT
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/fs.h"

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadChunk = 64 * 1024;
// How long output from grandchildren is still read once the child itself has ended.
constexpr std::chrono::milliseconds kExitGrace(100);
// Without a pidfd the child's end is noticed by looking at least this often.
constexpr std::chrono::milliseconds kExitCheckInterval(20);

std::string ErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

std::vector<char*> ArgumentPointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// This program's environment with the given variables set, as entries for the
// child. Made before the spawn, which only reads it.
std::vector<std::string> ChildEnvironment(const std::vector<EnvironmentVariable>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(changes.begin(), changes.end(),
                                          [&](const EnvironmentVariable& v) { return v.name == name; });
        if (!replaced) entries.emplace_back(text);
    }
    for (const EnvironmentVariable& v : changes) entries.push_back(v.name + "=" + v.value);
    return entries;
}

// A child starts with every signal at its default action, as a tool started
// from a fresh shell would: an ignored SIGPIPE, say, would leave a tool writing
// into a closed pipe forever. The reset also keeps this program's handlers from
// ever running in the child before its exec, while it still shares our memory.
// Only the signals not at their default now need it; the kernel's account of
// them is one read, where asking for each signal would take 64 calls.
using SignalSet = uint64_t;  // bit n-1 stands for signal n
constexpr SignalSet kEverySignal = ~SignalSet{0};

// The bits of a line such as "SigIgn:\t0000000000001000", or nothing when the
// line is missing or not such a number.
std::optional<SignalSet> HexField(std::string_view text, std::string_view label) {
    const size_t at = text.find(label);
    if (at == std::string_view::npos) return std::nullopt;
    SignalSet bits = 0;
    int digits = 0;
    for (size_t i = at + label.size(); i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\t' || c == ' ') continue;
        const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (value < 0) break;
        bits = bits << 4 | static_cast<SignalSet>(value);
        ++digits;
    }
    if (digits == 0 || digits > 16) return std::nullopt;
    return bits;
}

// Ignored or caught signals of this process, or every signal when the account
// cannot be read.
SignalSet SignalsNotAtDefault() {
    static const int status = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (status < 0) return kEverySignal;
    char text[8192];
    // Read from its start, the file is made anew.
    const ssize_t n = ::pread(status, text, sizeof text, 0);
    if (n <= 0) return kEverySignal;
    const std::string_view view(text, static_cast<size_t>(n));
    const std::optional<SignalSet> ignored = HexField(view, "\nSigIgn:");
    const std::optional<SignalSet> caught = HexField(view, "\nSigCgt:");
    return ignored && caught ? *ignored | *caught : kEverySignal;
}

// Signals 32 and 33 belong to the C library, which refuses to have them set;
// their handlers (if any) go at the exec, and nothing sends them to the child.
void ResetSignalsInChild(SignalSet signals) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG && signal <= 64; ++signal)
        if ((signals >> (signal - 1) & 1) != 0 && signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &byDefault, nullptr);
}

// Blocks every signal of the calling thread, the C library's own included, and
// gives back the mask it had. Raw calls: the library's wrappers leave its own out.
SignalSet BlockAllSignals() {
    SignalSet old = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &kEverySignal, &old, sizeof(SignalSet));
    return old;
}
void SetSignalMask(SignalSet mask) {
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &mask, nullptr, sizeof(SignalSet));
}

// The children's standard input, opened once for the whole program.
int NullInput() {
    static const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd;
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// All a child needs up to its exec, made ready before it exists.
struct ChildPlan {
    const char* program;
    char* const* args;
    char* const* environment;
    int input;   // becomes standard input
    int output;  // becomes standard output and error
    SignalSet signalsToReset;
    const char* workingFolder;  // null: this program's
};

// The child's side until its exec: system calls only, since it still shares
// this process's memory and the starting thread's stack.
[[noreturn]] void ExecChild(const ChildPlan& plan, volatile int* execError) {
    ResetSignalsInChild(plan.signalsToReset);
    // A group of its own, so that Terminate() reaches the tool's children.
    ::setpgid(0, 0);
    if (::dup2(plan.input, STDIN_FILENO) < 0 || ::dup2(plan.output, STDOUT_FILENO) < 0 ||
        ::dup2(plan.output, STDERR_FILENO) < 0) {
        *execError = errno;
        ::_exit(127);
    }
    if (plan.workingFolder && ::chdir(plan.workingFolder) != 0) {
        *execError = errno;
        ::_exit(127);
    }
    // Descriptors some library opened without close-on-exec stay out of the
    // tool; a kernel without close_range has them closed one by one.
    if (::syscall(SYS_close_range, STDERR_FILENO + 1, ~0u, 0) != 0) {
        struct rlimit files {};
        const rlim_t limit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                                 ? std::min<rlim_t>(files.rlim_cur, rlim_t{1} << 20)
                                 : rlim_t{1} << 16;
        for (rlim_t fd = STDERR_FILENO + 1; fd < limit; ++fd) ::close(static_cast<int>(fd));
    }
    SetSignalMask(0);
    ::execve(plan.program, plan.args, plan.environment);
    *execError = errno;
    ::_exit(127);
}

// vfork: the child borrows this thread's memory until its exec, so a start
// costs neither a copy of this process nor a stack of its own. This thread
// goes on once the child has made its exec or left; a failed exec leaves its
// reason in *execError. Every signal stays blocked until the child is ready.
pid_t StartChild(const ChildPlan& plan, volatile int* execError) {
    const SignalSet mask = BlockAllSignals();
    const pid_t pid = ::vfork();
    if (pid == 0) ExecChild(plan, execError);
    const int error = errno;
    SetSignalMask(mask);
    errno = error;
    return pid;
}

}  // namespace

struct ChildProcess::State {
    std::mutex mutex;  // guards pid, reaped, status and killSent against Terminate()
    pid_t pid = -1;
    bool started = false;
    bool reaped = false;
    bool killSent = false;
    int status = 0;
    bool statusKnown = false;
    int outputFd = -1;
    int pidFd = -1;
    std::string startError;
    bool waited = false;
    ProcessResult result;

    // Reaps the child if it has ended. Only a reaped child's pid can be reused,
    // so this and Terminate() share the mutex.
    bool TryReap() {
        std::lock_guard<std::mutex> lock(mutex);
        if (reaped) return true;
        int st = 0;
        const pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            reaped = true;
            status = st;
            statusKnown = true;
        } else if (r < 0 && errno == ECHILD) {
            // Someone else reaped it (SIGCHLD set to be ignored); its status is lost.
            reaped = true;
        }
        return reaped;
    }

    // Waits for the end without reaping, then reaps under the mutex.
    void ReapBlocking() {
        siginfo_t info;
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
        }
        TryReap();
    }

    ProcessResult MakeResult() const {
        ProcessResult r;
        r.started = true;
        if (statusKnown && WIFEXITED(status)) {
            r.exited = true;
            r.exitStatus = WEXITSTATUS(status);
        } else if (statusKnown && WIFSIGNALED(status)) {
            r.signal = WTERMSIG(status);
        }
        // A child that exited by itself as the kill went out was not ended by it.
        r.terminated = killSent && !r.exited;
        return r;
    }
};

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}

ChildProcess::~ChildProcess() {
    if (state_->started && !state_->reaped) {
        Terminate();
        state_->ReapBlocking();
    }
    CloseFd(state_->outputFd);
    CloseFd(state_->pidFd);
}

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::vector<EnvironmentVariable>& environment, const ChildStart& how) {
    State& s = *state_;
    if (s.started) {
        s.startError = "a process was already started";
        return false;
    }
    if (argv.empty() || argv[0].empty()) {
        s.startError = ErrorText(ENOENT);
        return false;
    }
    // The program is looked up here: the child may do nothing but system calls.
    const std::string program = FindProgram(how.program.empty() ? argv[0] : how.program);
    if (program.empty()) {
        s.startError = ErrorText(ENOENT);
        return false;
    }
    std::vector<char*> args = ArgumentPointers(argv);
    const std::vector<std::string> entries =
        environment.empty() ? std::vector<std::string>() : ChildEnvironment(environment);
    std::vector<char*> envp = ArgumentPointers(entries);
    char* const* const childEnvironment = environment.empty() ? environ : envp.data();
    const int nullInput = NullInput();
    if (nullInput < 0) {
        s.startError = ErrorText(errno);
        return false;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        s.startError = ErrorText(errno);
        return false;
    }
    const ChildPlan plan{program.c_str(), args.data(), childEnvironment, nullInput, fds[1], SignalsNotAtDefault(),
                         how.workingFolder.empty() ? nullptr : how.workingFolder.c_str()};
    volatile int execError = 0;
    const pid_t pid = StartChild(plan, &execError);
    const int forkError = pid < 0 ? errno : 0;
    ::close(fds[1]);
    if (pid < 0 || execError != 0) {
        // A failed exec is reported as the start's error, and its child reaped,
        // so nothing half-started is left behind.
        if (pid > 0)
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        ::close(fds[0]);
        s.startError = ErrorText(pid < 0 ? forkError : execError);
        return false;
    }
    // A new pipe's end has no other status flags to keep.
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.pid = pid;
    s.started = true;
    s.outputFd = fds[0];
    s.pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    s.startError.clear();
    return true;
}

ProcessResult ChildProcess::Wait(const std::function<void(std::string_view)>& onOutput,
                                 const std::function<void()>& idle,
                                 std::chrono::milliseconds idleInterval) {
    State& s = *state_;
    if (!s.started) {
        ProcessResult r;
        r.startError = s.startError;
        return r;
    }
    if (s.waited) return s.result;
    if (idleInterval < std::chrono::milliseconds(1)) idleInterval = std::chrono::milliseconds(1);

    const std::unique_ptr<char[]> buffer(new char[kReadChunk]);
    Clock::time_point nextIdle = Clock::now() + idleInterval;
    Clock::time_point graceEnd{};
    bool childEnded = false;
    // With a pidfd the child is looked at only once the pidfd says it ended.
    bool lookForEnd = s.pidFd < 0;
    for (;;) {
        if (!childEnded && lookForEnd) childEnded = s.TryReap();
        if (childEnded && s.outputFd < 0) break;
        Clock::time_point now = Clock::now();
        if (childEnded) {
            if (graceEnd == Clock::time_point{}) graceEnd = now + kExitGrace;
            else if (now >= graceEnd) break;
        }

        Clock::time_point wake = nextIdle;
        if (childEnded) wake = std::min(wake, graceEnd);
        else if (s.pidFd < 0) wake = std::min(wake, now + kExitCheckInterval);
        const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(std::max(wake - now, Clock::duration::zero()));

        pollfd fds[2];
        nfds_t count = 0;
        const int outputIndex = s.outputFd >= 0 ? static_cast<int>(count) : -1;
        if (s.outputFd >= 0) fds[count++] = {s.outputFd, POLLIN, 0};
        const int pidIndex = !childEnded && s.pidFd >= 0 ? static_cast<int>(count) : -1;
        if (pidIndex >= 0) fds[count++] = {s.pidFd, POLLIN, 0};
        const int ready = ::poll(count ? fds : nullptr, count, static_cast<int>(timeout.count()));
        if (ready < 0 && errno != EINTR) break;

        if (pidIndex >= 0 && ready > 0 && (fds[pidIndex].revents & (POLLIN | POLLHUP | POLLERR))) lookForEnd = true;
        if (outputIndex >= 0 && ready > 0 && (fds[outputIndex].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(s.outputFd, buffer.get(), kReadChunk);
            if (n > 0) {
                if (onOutput) onOutput(std::string_view(buffer.get(), static_cast<size_t>(n)));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                CloseFd(s.outputFd);
            }
        }
        // Checked after every chunk too, so a flood of output cannot starve the idle hook.
        now = Clock::now();
        if (now >= nextIdle) {
            if (idle) idle();
            nextIdle = Clock::now() + idleInterval;
        }
    }
    if (!childEnded) s.ReapBlocking();
    CloseFd(s.outputFd);
    CloseFd(s.pidFd);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.waited = true;
    s.result = s.MakeResult();
    return s.result;
}

void ChildProcess::Terminate() {
    State& s = *state_;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.started || s.reaped) return;
    // The group reaches the child's own children; the pid itself covers a child
    // that moved to another group. Neither can be a reused id while unreaped.
    ::kill(-s.pid, SIGKILL);
    ::kill(s.pid, SIGKILL);
    s.killSent = true;
}

int ChildProcess::Pid() const { return state_->pid; }

const std::string& ChildProcess::StartError() const { return state_->startError; }

std::string FindProgram(const std::string& name) {
    if (name.empty()) return {};
    if (name.find(kPathSeparator) != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry stands for the current folder.
        const std::string candidate = JoinPath(dir.empty() ? "." : dir, name);
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

bool StartDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    // Everything the forked side needs is prepared here: after fork() in a
    // program with threads only async-signal-safe calls are allowed.
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) return false;
    std::vector<char*> args = ArgumentPointers(argv);
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) return false;
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    sigset_t none;
    sigemptyset(&none);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;

    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        if (devNull >= 0) ::close(devNull);
        return false;
    }
    if (middle == 0) {
        // The middle process leaves at once, so the program is adopted by init
        // and never becomes a zombie of ours.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::sigaction(SIGPIPE, &defaultAction, nullptr);
        if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
        ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
        ::execv(program.c_str(), args.data());
        const int error = errno;
        ssize_t ignored = ::write(errorPipe[1], &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }
    ::close(errorPipe[1]);
    if (devNull >= 0) ::close(devNull);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes on a successful exec; an error number arrives otherwise.
    int error = 0;
    ssize_t n;
    while ((n = ::read(errorPipe[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(errorPipe[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

}  // namespace platform
