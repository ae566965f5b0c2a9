// The stand-in's files and signals on POSIX systems.
// SPDX-License-Identifier: MIT
#include "tools/ucc_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/fs.h"
#include "tools/fdio.h"

namespace ucc {

namespace {

std::string Describe(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// The temporary output, removed when a signal ends the run before it is complete.
char g_tempPath[PATH_MAX + 1];
volatile sig_atomic_t g_tempSet = 0;
mode_t g_umask = 022;

extern "C" void OnFatalSignal(int sig) {
    if (g_tempSet) ::unlink(g_tempPath);
    // End with the signal itself, so whoever waits sees how the run ended.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

const int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

void InstallSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    for (const int s : kFatalSignals) sigaction(s, &sa, nullptr);
}

// Blocks the fatal signals for its lifetime, so that creating the temporary
// file and noting its name happen as one step.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (const int s : kFatalSignals) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

}  // namespace

std::vector<std::string> StartRun(int argc, char** argv) {
    g_umask = ::umask(0);
    ::umask(g_umask);
    InstallSignalHandlers();
    return std::vector<std::string>(argv, argv + argc);
}

std::string OwnFolder() {
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) throw Failure(Describe("cannot find the folder that holds UCC.exe", errno));
    const std::string self(buf.data(), static_cast<std::size_t>(n));
    const auto k = self.find_last_of('/');
    return k == 0 || k == std::string::npos ? "/" : self.substr(0, k);
}

InputFile::InputFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw Failure(Describe("cannot open " + path, errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int err = errno;
        ::close(fd_);
        throw Failure(Describe("cannot read " + path, err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw Failure(path + " is not a regular file");
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile() { ::close(fd_); }

uz::ReadFn InputFile::Reader() const { return uz::ReadFromFd(fd_); }

struct OutputFile::Temp {
    std::string path;
    int fd = -1;
    bool committed = false;
};

OutputFile::OutputFile(const std::string& folder, const std::string& name)
    : folder_(folder), final_(folder + "/" + name), temp_(std::make_unique<Temp>()) {
    std::string pattern = folder + "/" + platform::TemporaryNameTemplate(name);
    if (pattern.size() > PATH_MAX) throw Failure("path too long: " + final_);
    SignalsHeld held;
    temp_->fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (temp_->fd < 0) throw Failure(Describe("cannot write into " + folder, errno));
    temp_->path = pattern;
    std::memcpy(g_tempPath, temp_->path.c_str(), temp_->path.size() + 1);
    g_tempSet = 1;
}

OutputFile::~OutputFile() {
    if (temp_->fd >= 0) ::close(temp_->fd);
    if (!temp_->committed) {
        SignalsHeld held;
        ::unlink(temp_->path.c_str());
        g_tempSet = 0;
    }
}

uz::WriteFn OutputFile::Writer() const { return uz::WriteToFd(temp_->fd); }

namespace {

// Puts the complete temporary file at final. Replacing a file by a plain
// rename makes ext4 start writing the new file out at once (its guard for
// programs that replace a file without a flush), which costs a small file
// more than its coding. Swapping the two names, then removing the old file
// under the temporary name, ends the same without that: at every moment the
// final name holds either the old file or the new one, whole. Where the
// swap is not supported, the plain rename does it.
int PlaceFile(const char* temp, const char* final) {
    if (::renameat2(AT_FDCWD, temp, AT_FDCWD, final, RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST && ::renameat2(AT_FDCWD, temp, AT_FDCWD, final, RENAME_EXCHANGE) == 0) {
        if (::unlink(temp) == 0) return 0;
        // What was there cannot go (a folder, say): swap back, and fail as the rename would.
        const int err = errno;
        ::renameat2(AT_FDCWD, temp, AT_FDCWD, final, RENAME_EXCHANGE);
        errno = err;
        return -1;
    }
    if (errno == EEXIST || errno == EINVAL || errno == ENOSYS || errno == ENOENT) return ::rename(temp, final);
    return -1;
}

}  // namespace

// No flush here: the program that calls this tool reads every result back
// and flushes it to the disk itself before it deletes a source, and a flush on
// each call would cost a small file more than its coding. The new file still
// appears under its name only once it is whole.
void OutputFile::Commit() {
    if (::fchmod(temp_->fd, 0666 & ~g_umask) != 0) throw Failure(Describe("cannot write " + final_, errno));
    const int fd = temp_->fd;
    temp_->fd = -1;
    if (::close(fd) != 0) throw Failure(Describe("cannot write " + final_, errno));
    {
        SignalsHeld held;
        if (PlaceFile(temp_->path.c_str(), final_.c_str()) != 0)
            throw Failure(Describe("cannot create " + final_, errno));
        temp_->committed = true;
        g_tempSet = 0;
    }
}

}  // namespace ucc
