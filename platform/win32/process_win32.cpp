// Child processes on Windows: CreateProcessW in a job object of their own, one overlapped output pipe.
// SPDX-License-Identifier: MIT
#include "platform/process.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/fs.h"
#include "platform/win32/wide.h"

namespace platform {

using win32::Handle;
using win32::Narrow;
using win32::Widen;

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kReadChunk = 64 * 1024;
// How long output from grandchildren is still read once the child itself has ended.
constexpr std::chrono::milliseconds kExitGrace(100);
// The code a child ended by Terminate() exits with: the one Windows gives a
// console program its user broke off, so whoever logs it reads it as ended.
constexpr UINT kEndedExitCode = 0xC000013A;

bool HasSeparator(const std::string& name) { return name.find_first_of("\\/") != std::string::npos; }

bool IsProgramFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(win32::FileName(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool HasExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    const size_t separator = name.find_last_of("\\/");
    return dot != std::string::npos && (separator == std::string::npos || dot > separator);
}

// The file CreateProcessW is to run: the name itself, or with .exe added as
// Windows does when the name has no extension of its own.
std::string ProgramFile(const std::string& candidate) {
    if (IsProgramFile(candidate)) return candidate;
    if (!HasExtension(candidate) && IsProgramFile(candidate + ".exe")) return candidate + ".exe";
    return {};
}

// One argument as the C runtime's command-line parser reads it back: quotes
// only when needed; backslashes are literal unless they come before a quote,
// where they are doubled, and the quote itself is escaped.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == arg.size()) {
            // The closing quote follows, so every backslash before it is doubled.
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += arg[i];
    }
    line += L'"';
}

// The program name is read by other rules (no escapes; a quote only toggles),
// and a Windows file name cannot hold a quote, so plain quotes serve. A first
// word chosen apart from the program file goes in bare when it can: a program
// that splits its command line at spaces then still reads it as one word.
std::wstring CommandLine(const std::string& program, const std::vector<std::string>& argv, bool bareWhenPlain = false) {
    const std::wstring first = Widen(program);
    const bool bare = bareWhenPlain && !first.empty() && first.find_first_of(L" \t") == std::wstring::npos;
    std::wstring line = bare ? first : L"\"" + first + L"\"";
    for (size_t i = 1; i < argv.size(); ++i) {
        line += L' ';
        AppendQuoted(line, Widen(argv[i]));
    }
    return line;
}

HANDLE InheritableNulInput() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

// A pipe whose reading end (ours) allows overlapped reads, so that waiting for
// output, for the child's end and for the next idle call is one wait.
bool OutputPipe(Handle& readEnd, Handle& writeEnd, DWORD& error) {
    static std::atomic<unsigned> counter{0};
    const std::wstring name = L"\\\\.\\pipe\\velmorantix-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter.fetch_add(1)) + L"-" + std::to_wstring(::GetTickCount64());
    readEnd.Reset(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                     0, kReadChunk, 0, nullptr));
    if (!readEnd.Valid()) {
        error = ::GetLastError();
        return false;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    writeEnd.Reset(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr));
    if (!writeEnd.Valid()) {
        error = ::GetLastError();
        readEnd.Reset();
        return false;
    }
    return true;
}

// Names exactly the handles a child may inherit, so that no other inheritable
// handle of this program (another tool's pipe, say) keeps a pipe open past its child.
class InheritList {
public:
    explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            ::DeleteProcThreadAttributeList(list);
            return;
        }
        list_ = list;
    }
    ~InheritList() {
        if (list_) ::DeleteProcThreadAttributeList(list_);
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// A job that ends whatever is left in it when its last handle closes, so
// that a tool outlives neither its run nor this program.
HANDLE KillOnCloseJob() {
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

}  // namespace

struct ChildProcess::State {
    std::mutex mutex;  // guards ended and killSent against Terminate()
    Handle process;
    Handle job;
    DWORD pid = 0;
    bool started = false;
    bool ended = false;
    bool killSent = false;
    Handle output;
    std::string startError;
    bool waited = false;
    ProcessResult result;

    ProcessResult MakeResult() {
        ProcessResult r;
        r.started = true;
        DWORD code = 0;
        if (::GetExitCodeProcess(process.Get(), &code) && code != STILL_ACTIVE) {
            r.exited = true;
            r.exitStatus = static_cast<int>(code);
        }
        // A child that exited by itself as the kill went out was not ended by it.
        if (killSent && r.exited && code == kEndedExitCode) {
            r.exited = false;
            r.terminated = true;
        }
        return r;
    }

    void MarkEnded() {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
    }
};

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}

ChildProcess::~ChildProcess() {
    State& s = *state_;
    if (s.started && !s.ended) {
        Terminate();
        ::WaitForSingleObject(s.process.Get(), INFINITE);
    }
}

namespace {

// This program's environment with the given variables set, as a block for
// CreateProcessW (NAME=value strings, each ended by a NUL, then one more).
std::wstring EnvironmentBlock(const std::vector<EnvironmentVariable>& environment) {
    std::wstring block;
    if (wchar_t* strings = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = strings; *entry; entry += std::wcslen(entry) + 1) {
            const std::wstring_view text(entry);
            const size_t equals = text.find(L'=', 1);
            const std::wstring name(text.substr(0, equals));
            const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const EnvironmentVariable& v) {
                return _wcsicmp(win32::Widen(v.name).c_str(), name.c_str()) == 0;
            });
            if (!replaced) block.append(text).push_back(L'\0');
        }
        ::FreeEnvironmentStringsW(strings);
    }
    for (const EnvironmentVariable& v : environment) block += win32::Widen(v.name + "=" + v.value) + L'\0';
    block.push_back(L'\0');
    return block;
}

}  // namespace

bool ChildProcess::Start(const std::vector<std::string>& argv, const std::vector<EnvironmentVariable>& environment,
                         const ChildStart& how) {
    State& s = *state_;
    if (s.started) {
        s.startError = "a process was already started";
        return false;
    }
    const std::string program = argv.empty() ? std::string() : FindProgram(how.program.empty() ? argv[0] : how.program);
    if (program.empty()) {
        s.startError = win32::ErrorText(ERROR_FILE_NOT_FOUND);
        return false;
    }
    Handle readEnd, writeEnd;
    DWORD error = 0;
    if (!OutputPipe(readEnd, writeEnd, error)) {
        s.startError = win32::ErrorText(error);
        return false;
    }
    Handle input(InheritableNulInput());
    std::vector<HANDLE> inherited{writeEnd.Get()};
    if (input.Valid()) inherited.push_back(input.Get());
    InheritList inheritList(inherited);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.Valid() ? input.Get() : nullptr;
    startup.StartupInfo.hStdOutput = writeEnd.Get();
    startup.StartupInfo.hStdError = writeEnd.Get();
    startup.lpAttributeList = inheritList.Get();
    DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    if (inheritList.Get()) flags |= EXTENDED_STARTUPINFO_PRESENT;

    std::wstring line = how.program.empty() ? CommandLine(program, argv) : CommandLine(argv[0], argv, true);
    const std::wstring application = win32::FileName(program);
    // The working folder takes no long-name prefix: the system keeps it as given.
    const std::wstring folder = Widen(how.workingFolder);
    PROCESS_INFORMATION info{};
    std::wstring block = environment.empty() ? std::wstring() : EnvironmentBlock(environment);
    if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                          environment.empty() ? nullptr : block.data(), folder.empty() ? nullptr : folder.c_str(),
                          &startup.StartupInfo, &info)) {
        s.startError = win32::ErrorText(::GetLastError());
        return false;
    }
    Handle thread(info.hThread);
    s.process.Reset(info.hProcess);
    // The child joins the job before it runs a single instruction, so nothing
    // it starts can slip out of the job's reach.
    s.job.Reset(KillOnCloseJob());
    if (s.job.Valid() && !::AssignProcessToJobObject(s.job.Get(), s.process.Get())) s.job.Reset();
    ::ResumeThread(thread.Get());

    std::lock_guard<std::mutex> lock(s.mutex);
    s.pid = info.dwProcessId;
    s.started = true;
    s.output.Reset(readEnd.Release());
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
    Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.Get();
    bool outputOpen = s.output.Valid() && event.Valid();
    bool pending = false;
    bool childEnded = false;
    Clock::time_point nextIdle = Clock::now() + idleInterval;
    Clock::time_point graceEnd{};

    auto deliver = [&](DWORD got) {
        if (got > 0 && onOutput) onOutput(std::string_view(buffer.get(), got));
    };
    auto callIdleWhenDue = [&] {
        // Checked after every chunk too, so a flood of output cannot starve the idle hook.
        if (Clock::now() >= nextIdle) {
            if (idle) idle();
            nextIdle = Clock::now() + idleInterval;
        }
    };
    for (;;) {
        if (outputOpen && !pending) {
            DWORD got = 0;
            ::ResetEvent(event.Get());
            if (::ReadFile(s.output.Get(), buffer.get(), kReadChunk, &got, &overlapped)) {
                deliver(got);
                callIdleWhenDue();
                if (!childEnded && ::WaitForSingleObject(s.process.Get(), 0) == WAIT_OBJECT_0) childEnded = true;
                if (childEnded) {
                    // Grandchildren that keep writing are read only for the grace period.
                    if (graceEnd == Clock::time_point{}) graceEnd = Clock::now() + kExitGrace;
                    else if (Clock::now() >= graceEnd) break;
                }
                continue;
            }
            if (::GetLastError() == ERROR_IO_PENDING) pending = true;
            else outputOpen = false;  // every writer has closed its end
        }
        if (childEnded && !outputOpen) break;
        Clock::time_point now = Clock::now();
        if (childEnded) {
            if (graceEnd == Clock::time_point{}) graceEnd = now + kExitGrace;
            else if (now >= graceEnd) break;
        }
        Clock::time_point wake = nextIdle;
        if (childEnded) wake = std::min(wake, graceEnd);
        const auto timeout =
            std::chrono::ceil<std::chrono::milliseconds>(std::max(wake - now, Clock::duration::zero()));

        HANDLE handles[2];
        DWORD count = 0;
        const DWORD outputIndex = pending ? count : MAXDWORD;
        if (pending) handles[count++] = event.Get();
        const DWORD processIndex = !childEnded ? count : MAXDWORD;
        if (!childEnded) handles[count++] = s.process.Get();
        const DWORD ready = count ? ::WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(timeout.count()))
                                  : (::Sleep(static_cast<DWORD>(timeout.count())), WAIT_TIMEOUT);
        if (ready == WAIT_OBJECT_0 + outputIndex) {
            DWORD got = 0;
            pending = false;
            if (::GetOverlappedResult(s.output.Get(), &overlapped, &got, FALSE)) deliver(got);
            else outputOpen = false;
        } else if (ready == WAIT_OBJECT_0 + processIndex) {
            childEnded = true;
        } else if (ready == WAIT_FAILED) {
            break;
        }
        callIdleWhenDue();
    }
    if (pending) {
        // The buffer must outlive the read, so the cancelled read is waited for.
        DWORD got = 0;
        ::CancelIoEx(s.output.Get(), &overlapped);
        ::GetOverlappedResult(s.output.Get(), &overlapped, &got, TRUE);
    }
    if (!childEnded) ::WaitForSingleObject(s.process.Get(), INFINITE);
    s.output.Reset();
    s.MarkEnded();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.waited = true;
    s.result = s.MakeResult();
    return s.result;
}

void ChildProcess::Terminate() {
    State& s = *state_;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.started || s.ended) return;
    // The job holds the child and all it started; without one (a job that
    // refused it) only the child itself can be reached.
    if (!(s.job.Valid() && ::TerminateJobObject(s.job.Get(), kEndedExitCode)))
        ::TerminateProcess(s.process.Get(), kEndedExitCode);
    s.killSent = true;
}

int ChildProcess::Pid() const { return static_cast<int>(state_->pid); }

const std::string& ChildProcess::StartError() const { return state_->startError; }

std::string FindProgram(const std::string& name) {
    if (name.empty()) return {};
    if (HasSeparator(name)) {
        const std::string file = ProgramFile(name);
        return file.empty() ? name : file;
    }
    const DWORD n = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(n, L'\0');
    path.resize(n ? ::GetEnvironmentVariableW(L"PATH", path.data(), n) : 0);
    const std::string dirs = Narrow(path);
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(';', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') dir = dir.substr(1, dir.size() - 2);
        if (!dir.empty()) {
            const std::string file = ProgramFile(JoinPath(dir, name));
            if (!file.empty()) return file;
        }
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

bool StartDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) return false;
    std::wstring line = CommandLine(program, argv);
    const std::wstring application = win32::FileName(program);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Outside any job of ours, and with no handle of ours, it lives on by itself.
    if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_UNICODE_ENVIRONMENT | CREATE_BREAKAWAY_FROM_JOB | DETACHED_PROCESS, nullptr, nullptr,
                          &startup, &info) &&
        !::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, nullptr, nullptr, &startup, &info))
        return false;
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return true;
}

}  // namespace platform
