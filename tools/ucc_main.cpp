// The stand-in UCC.exe: compresses packages to .uz and restores them, the way the game's tool does.
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/cores.h"
#include "platform/fs.h"
#include "tools/fdio.h"
#include "uz/uz.h"

namespace {

// A failure with the one line that explains it.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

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

std::string FolderOf(const std::string& path) {
    const auto k = path.find_last_of('/');
    if (k == std::string::npos) return ".";
    if (k == 0) return "/";
    return path.substr(0, k);
}

// A name read from a file, safe to print: control bytes and quotes escaped.
std::string Printable(const std::string& s) {
    std::string out;
    for (const unsigned char c : s) {
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string OwnFolder() {
    const std::string self = platform::ModulePath();
    if (self.empty()) throw Failure(Describe("cannot find the folder that holds UCC.exe", errno));
    return FolderOf(self);
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Opens a regular file for reading into fd and returns its size.
std::uint64_t OpenInput(const std::string& path, Fd& fd) {
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw Failure(Describe("cannot open " + path, errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw Failure(Describe("cannot read " + path, errno));
    if (!S_ISREG(st.st_mode)) throw Failure(path + " is not a regular file");
    return static_cast<std::uint64_t>(st.st_size);
}

// The output, written under a temporary name in its folder and renamed into
// place only when complete; removed on any failure.
class OutputFile {
public:
    OutputFile(const std::string& folder, const std::string& name) : final_(platform::JoinPath(folder, name)) {
        std::string pattern = platform::JoinPath(folder, platform::TemporaryNameTemplate(name));
        if (pattern.size() > PATH_MAX) throw Failure("path too long: " + final_);
        SignalsHeld held;
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) throw Failure(Describe("cannot write into " + folder, errno));
        temp_ = pattern;
        std::memcpy(g_tempPath, temp_.c_str(), temp_.size() + 1);
        g_tempSet = 1;
    }
    ~OutputFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_) {
            SignalsHeld held;
            ::unlink(temp_.c_str());
            g_tempSet = 0;
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return fd_; }
    const std::string& Path() const { return final_; }

    // No fsync here: the program that calls this tool reads every result
    // back and flushes it to the disk itself before it deletes a source, and
    // a flush on each call would cost a small file more than its coding. The
    // rename still makes the file appear only once it is whole.
    void Commit() {
        if (::fchmod(fd_, 0666 & ~g_umask) != 0) throw Failure(Describe("cannot write " + final_, errno));
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throw Failure(Describe("cannot write " + final_, errno));
        SignalsHeld held;
        if (::rename(temp_.c_str(), final_.c_str()) != 0) throw Failure(Describe("cannot create " + final_, errno));
        committed_ = true;
        g_tempSet = 0;
    }

private:
    std::string final_, temp_;
    int fd_ = -1;
    bool committed_ = false;
};

void Line(const std::string& s) {
    std::fputs(s.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int Compress(const std::string& path) {
    const std::string name = platform::BaseName(path);
    if (name.empty() || name == "." || name == "..") throw Failure(path + " is not a file");
    Fd in;
    const std::uint64_t size = OpenInput(path, in);
    Line("Compressing " + name + " (" + std::to_string(size) + " bytes)");

    OutputFile out(FolderOf(path), name + ".uz");
    uz::Encoder encoder(name, platform::UsableCores());
    // Sized to the file (it may still grow while it is read), and not zeroed.
    const std::size_t room = static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 4096, std::uint64_t{1} << 20));
    const auto buf = std::make_unique_for_overwrite<std::uint8_t[]>(room);
    const uz::ReadFn read = uz::ReadFromFd(in.get());
    for (std::size_t n; (n = read(buf.get(), room)) != 0;) encoder.Write(std::span(buf.get(), n));
    const std::uint64_t packed = encoder.Finish();
    encoder.WriteTo(uz::WriteToFd(out.fd()));
    out.Commit();

    std::string done = "Compressed " + name + " -> " + name + ".uz";
    if (size != 0) done += " (" + std::to_string((packed * 100 + size / 2) / size) + "%)";
    Line(done);
    if (packed > size)
        Line("Warning: " + name + ".uz (" + std::to_string(packed) + " bytes) is larger than " + name + " (" +
             std::to_string(size) +
             " bytes); game clients older than patch 469 fetch only as many bytes as the unpacked size and "
             "then cannot decode it");
    return 0;
}

int Decompress(const std::string& path) {
    const std::string uzName = platform::BaseName(path);
    if (uzName.size() <= 3 || ::strcasecmp(uzName.c_str() + uzName.size() - 3, ".uz") != 0)
        throw Failure(path + " is not a .uz file (the name must end in .uz)");
    // The restored file is named after the .uz file; the name recorded inside
    // comes from whoever made the file and never chooses where output goes.
    const std::string name = uzName.substr(0, uzName.size() - 3);
    if (name == "." || name == "..") throw Failure(path + " does not name a file to restore");
    Fd in;
    const std::uint64_t size = OpenInput(path, in);
    const std::string system = OwnFolder();
    Line("Decompressing " + uzName + " (" + std::to_string(size) + " bytes)");

    uz::Decoder decoder(uz::ReadFromFd(in.get()), size, platform::UsableCores());
    if (decoder.StoredName() != name)
        Line("Note: " + uzName + " records the name \"" + Printable(decoder.StoredName()) + "\"; restoring it as " +
             name);
    OutputFile out(system, name);
    const std::uint64_t restored = decoder.Run(uz::WriteToFd(out.fd()));
    out.Commit();
    Line("Decompressed " + uzName + " -> " + out.Path() + " (" + std::to_string(restored) + " bytes)");
    return 0;
}

void Usage(std::FILE* to) {
    std::fputs(
        "Usage: UCC.exe <command> <parameters>\n"
        "\n"
        "Commands:\n"
        "  UCC.exe compress <file>         Compresses <file> into <file>.uz beside it\n"
        "  UCC.exe decompress <file>.uz    Restores the file into the folder that holds UCC.exe\n"
        "  UCC.exe help                    Shows this list\n",
        to);
    std::fflush(to);
}

int Fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error: %s\n", message.c_str());
    std::fflush(stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    g_umask = ::umask(0);
    ::umask(g_umask);
    InstallSignalHandlers();

    if (argc < 2) {
        Usage(stdout);
        return 1;
    }
    const std::string verb = argv[1];
    if (::strcasecmp(verb.c_str(), "help") == 0 || verb == "-h" || verb == "--help") {
        Usage(stdout);
        return 0;
    }
    const bool compress = ::strcasecmp(verb.c_str(), "compress") == 0;
    if (!compress && ::strcasecmp(verb.c_str(), "decompress") != 0)
        return Fail("unknown command \"" + Printable(verb) + "\" (try: UCC.exe help)");
    if (argc < 3) return Fail(verb + " needs the path of one file");
    if (argc > 3) return Fail(verb + " takes the path of one file, " + std::to_string(argc - 2) + " were given");

    // The path is taken as it is, whatever it starts with or holds.
    const std::string path = argv[2];
    try {
        return compress ? Compress(path) : Decompress(path);
    } catch (const uz::FormatError& e) {
        return Fail(path + ": " + e.what());
    } catch (const Failure& e) {
        return Fail(e.what());
    } catch (const std::system_error& e) {
        return Fail((compress ? "compressing " : "decompressing ") + path + " failed: " + e.code().message());
    } catch (const std::bad_alloc&) {
        return Fail("out of memory while working on " + path);
    } catch (const std::exception& e) {
        return Fail(path + ": " + e.what());
    }
}
