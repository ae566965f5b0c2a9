// The file-system layer on Linux: POSIX calls, with attributes kept in extended attributes.
// SPDX-License-Identifier: MIT
#include "platform/fs.h"

#include "platform/file_safety.h"

#include "platform/posix/stat_stamp.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace platform {

namespace {

constexpr const char* kDosAttribName = "user.DOSATTRIB";
constexpr size_t kCopyChunk = 1 << 20;

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded (it can report a late write error).
    bool Close() {
        if (fd_ < 0) return true;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }
    void Reset(int fd = -1) {
        Close();
        fd_ = fd;
    }

private:
    int fd_;
};

bool NoAttributeSupport(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// Reads the stored attribute bits. Both Wine's form ("0x4") and Samba's, which
// puts the same hexadecimal text before a NUL and a binary record, start with
// the text; anything else carries nothing we can read and counts as no bits.
uint32_t ParseDosAttrib(const char* data, size_t size) {
    if (size < 3 || data[0] != '0' || (data[1] != 'x' && data[1] != 'X')) return 0;
    uint32_t value = 0;
    size_t i = 2;
    for (; i < size && i < 2 + 8; ++i) {
        const char c = data[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    if (i == 2) return 0;
    if (i < size && data[i] != '\0') return 0;
    return value;
}

uint32_t ReadDosAttrib(const char* path) {
    char buffer[256];
    const ssize_t n = ::getxattr(path, kDosAttribName, buffer, sizeof buffer);
    if (n < 0) {
        // Samba's binary record can outgrow a small buffer; its text comes first.
        if (errno != ERANGE) return 0;
        std::vector<char> big(65536);
        const ssize_t m = ::getxattr(path, kDosAttribName, big.data(), big.size());
        return m > 0 ? ParseDosAttrib(big.data(), static_cast<size_t>(m)) : 0;
    }
    return ParseDosAttrib(buffer, static_cast<size_t>(n));
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies from the current offsets until the source ends; returns the bytes copied or -1.
int64_t CopyContents(int in, int out) {
    int64_t total = 0;
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
            if (n > 0) {
                total += n;
                continue;
            }
            if (n == 0) return total;
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP &&
                errno != ENOTSUP && errno != EPERM && errno != ETXTBSY)
                return -1;
            // Some file systems refuse the kernel copy; the offsets have moved
            // by what was copied so far, so plain reads carry on from there.
            kernelCopy = false;
            buffer.resize(kCopyChunk);
        }
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) return total;
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(n))) return -1;
        total += n;
    }
}

void SyncFolder(const std::string& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) ::fsync(dir.Get());
}

// A file under a temporary name beside target, renamed over it once complete.
class TempFile {
public:
    explicit TempFile(const std::string& target) : folder_(ParentFolder(target)) {
        std::string pattern = JoinPath(folder_, TemporaryNameTemplate(BaseName(target)));
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            fd_.Reset(fd);
            path_ = name.data();
        }
    }
    ~TempFile() {
        fd_.Close();
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool Valid() const { return fd_.Valid(); }
    int Get() const { return fd_.Get(); }
    const std::string& Path() const { return path_; }

    // Flushes the data, closes, and gives the file target's name unless that
    // is taken; the file stays under its temporary name otherwise.
    PlaceResult CommitNoReplace(const std::string& target) {
        if (::fsync(fd_.Get()) != 0 || !fd_.Close()) return PlaceResult::Failed;
        const PlaceResult placed = MoveNoReplace(path_, target);
        if (placed == PlaceResult::Placed) {
            path_.clear();
            SyncFolder(folder_);
        }
        return placed;
    }
    // Keeps the file under its temporary name when it goes out of scope.
    void Keep() { path_.clear(); }

    // Flushes the data (unless it is scratch), closes, and renames the file over target.
    bool Commit(const std::string& target, CopyDurability durability = CopyDurability::Flushed) {
        const bool flush = durability == CopyDurability::Flushed;
        if (flush && ::fsync(fd_.Get()) != 0) return false;
        if (!fd_.Close()) return false;
        if (::rename(path_.c_str(), target.c_str()) != 0) return false;
        path_.clear();
        if (flush) SyncFolder(folder_);
        return true;
    }

private:
    std::string folder_;
    std::string path_;
    Fd fd_;
};

}  // namespace

bool Exists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ListFolder(const std::string& folder, std::vector<DirEntry>& out, bool withAttributes) {
    out.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    const int dirFd = ::dirfd(dir);
    std::string path;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        DirEntry item;
        item.name = name;
        // Links count by what they point to, so a link to a folder is listed as one.
        if (entry->d_type == DT_DIR) {
            item.isFolder = true;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st;
            item.isFolder = ::fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (item.isFolder) item.attributes = AttrDirectory;
        if (withAttributes) {
            path = JoinPath(folder, item.name);
            item.attributes |= ReadDosAttrib(path.c_str());
        }
        out.push_back(std::move(item));
    }
    ::closedir(dir);
    return true;
}

bool CreateFolder(const std::string& path) {
    return !path.empty() && ::mkdir(path.c_str(), 0777) == 0;
}

bool CopyFile(const std::string& from, const std::string& to, CopyDurability durability) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid()) return false;
    struct stat st;
    if (::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

    TempFile temp(to);
    if (!temp.Valid()) return false;
    const int64_t copied = CopyContents(in.Get(), temp.Get());
    struct stat after, written;
    if (copied < 0 || ::fstat(in.Get(), &after) != 0 || ::fstat(temp.Get(), &written) != 0)
        return false;
    // A source that changed size while it was read gives no whole copy.
    if (copied != after.st_size || written.st_size != after.st_size) return false;

    ::fchmod(temp.Get(), st.st_mode & 07777);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(temp.Get(), times);
    char attrib[256];
    const ssize_t n = ::fgetxattr(in.Get(), kDosAttribName, attrib, sizeof attrib);
    if (n > 0) ::fsetxattr(temp.Get(), kDosAttribName, attrib, static_cast<size_t>(n), 0);
    return temp.Commit(to, durability);
}

bool MoveFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    if (!CopyFile(from, to)) return false;
    return ::unlink(from.c_str()) == 0;
}

bool DeleteFile(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(path.c_str()) == 0;
}

bool SyncFile(const std::string& path) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid() || ::fsync(file.Get()) != 0) return false;
    SyncFolder(ParentFolder(path));
    return true;
}

int64_t FreeBytes(const std::string& path) {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) return -1;
    return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

int64_t FileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

int64_t LastWriteTime(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec);
}

uint32_t GetAttributes(const std::string& path) { return ReadDosAttrib(path.c_str()); }

// AttrNormal means "no other attributes", as on Windows: it is never stored, and
// a set of no bits removes the extended attribute, so GetAttributes gives 0.
// A link is refused and the l- calls never follow one, so no attribute lands on
// a file the link leads to, even when a link takes the name between the calls.
bool SetAttributes(const std::string& path, uint32_t attributes) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    const uint32_t bits = attributes & ~(AttrNormal | AttrDirectory);
    if (bits == 0) {
        if (::lremovexattr(path.c_str(), kDosAttribName) == 0) return true;
        return errno == ENODATA || NoAttributeSupport(errno);
    }
    char text[16];
    const int length = std::snprintf(text, sizeof text, "0x%x", bits);
    if (::lsetxattr(path.c_str(), kDosAttribName, text, static_cast<size_t>(length), 0) == 0)
        return true;
    return NoAttributeSupport(errno);
}

bool AddAttributes(const std::string& path, uint32_t attributes) {
    return SetAttributes(path, GetAttributes(path) | attributes);
}

bool SupportsAttributes(const std::string& path) {
    char probe[1];
    if (::getxattr(path.c_str(), kDosAttribName, probe, 0) >= 0) return true;
    return !NoAttributeSupport(errno);
}

bool WriteFileAtomic(const std::string& path, const std::string& data) {
    TempFile temp(path);
    if (!temp.Valid()) return false;
    if (!WriteAll(temp.Get(), data.data(), data.size())) return false;
    // A rewritten file keeps its permissions; a new one gets the usual ones.
    struct stat st;
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(temp.Get(), mode);
    return temp.Commit(path);
}

bool ReadFile(const std::string& path, std::string& out) {
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.Valid()) return false;
    struct stat st;
    if (::fstat(in.Get(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    std::string data;
    if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    out = std::move(data);
    return true;
}

ReadStatus ReadRegularFile(const std::string& path, size_t maxBytes, std::string& out) {
    // Looked at before it is opened: opening a device can itself do something.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
    if (!S_ISREG(st.st_mode)) return ReadStatus::NotRegular;
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return ReadStatus::TooLarge;
    // Whatever stands there by the time of the open, the open cannot wait for a
    // FIFO's writer, and the descriptor's own kind decides.
    Fd in(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in.Valid()) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    if (::fstat(in.Get(), &st) != 0) return ReadStatus::Failed;
    if (!S_ISREG(st.st_mode)) return ReadStatus::NotRegular;
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return ReadStatus::TooLarge;
    // One byte past the limit tells a file that grew since its size was seen.
    std::string data(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (data.size() > maxBytes) return ReadStatus::TooLarge;
            data.resize(std::min(maxBytes + 1, data.size() * 2));
        }
        const ssize_t n = ::read(in.Get(), data.data() + filled, data.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadStatus::Failed;
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    if (filled > maxBytes) return ReadStatus::TooLarge;
    data.resize(filled);
    out = std::move(data);
    return ReadStatus::Read;
}

std::string FinalLinkTarget(const std::string& path) {
    // The same bound on a chain of links as the system's own path lookup.
    constexpr int kMaxLinks = 40;
    std::string current = path;
    std::vector<char> buffer(4096);
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
        if (n < 0 || static_cast<size_t>(n) >= buffer.size()) return path;
        const std::string target(buffer.data(), static_cast<size_t>(n));
        if (!target.empty() && target[0] == kPathSeparator) {
            current = target;
        } else {
            const size_t last = LastSeparator(current);
            current = last == std::string::npos ? target : JoinPath(current.substr(0, last + 1), target);
        }
    }
    return path;
}

std::string ModulePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    size_t end = folder.find_last_not_of(kPathSeparator);
    std::string joined = end == std::string::npos ? std::string() : folder.substr(0, end + 1);
    joined += kPathSeparator;
    const size_t start = name.find_first_not_of(kPathSeparator);
    if (start != std::string::npos) joined.append(name, start, std::string::npos);
    return joined;
}

std::string AbsolutePath(const std::string& path) {
    if (path.empty() || path[0] == kPathSeparator) return path;
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return path;
        buffer.resize(buffer.size() * 2);
    }
    const std::string full = JoinPath(buffer.data(), path);
    std::vector<std::string> parts;
    size_t lastUp = std::string::npos;  // the index of the last ".." in parts
    for (size_t start = 0; start <= full.size();) {
        size_t end = full.find(kPathSeparator, start);
        if (end == std::string::npos) end = full.size();
        std::string part = full.substr(start, end - start);
        if (part == "..") lastUp = parts.size();
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    std::string result = "/";
    size_t first = 0;
    if (lastUp != std::string::npos) {
        std::string through;
        for (size_t i = 0; i <= lastUp; ++i) through += kPathSeparator + parts[i];
        if (char* real = ::realpath(through.c_str(), nullptr)) {
            result = real;
            std::free(real);
            first = lastUp + 1;
        } else {
            // What does not exist can only be read by its names.
            std::vector<std::string> kept;
            for (size_t i = 0; i <= lastUp; ++i) {
                if (parts[i] != "..") kept.push_back(parts[i]);
                else if (!kept.empty()) kept.pop_back();
            }
            for (const std::string& part : kept) result = JoinPath(result, part);
            first = lastUp + 1;
        }
    }
    for (size_t i = first; i < parts.size(); ++i) result = JoinPath(result, parts[i]);
    return result;
}

size_t LastSeparator(const std::string& path) {
    for (size_t i = path.size(); i > 0; --i)
        if (IsPathSeparator(path[i - 1])) return i - 1;
    return std::string::npos;
}

std::string ParentFolder(const std::string& path) {
    const size_t last = LastSeparator(path);
    if (last == std::string::npos) return ".";
    if (last == 0) return "/";
    return path.substr(0, last);
}

std::string BaseName(const std::string& path) {
    const size_t last = LastSeparator(path);
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string HomeFolder() {
    // A relative HOME would name a different folder from every current folder.
    const char* home = std::getenv("HOME");
    if (home && home[0] == kPathSeparator) return home;
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == kPathSeparator)
        return found->pw_dir;
    return {};
}

std::string ConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == kPathSeparator) return config;
    return JoinPath(HomeFolder(), ".config");
}

std::string SettingsFilePath(const std::string& fileName, std::string* error) {
    if (error) error->clear();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const bool configSet = config && config[0] == kPathSeparator;
    // Without a home the file would land wherever the program happens to run.
    if (!configSet && HomeFolder().empty()) {
        if (error) *error = "neither HOME nor the password database gives a home folder for this user";
        return {};
    }
    return JoinPath(ConfigFolder(), fileName);
}

// ---- FileReader

OpenOutcome FileReader::Open(const std::string& path) {
    Close();
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the file
    // type is checked before anything is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error_ = errno;
        if (error_ == ENOENT || error_ == ENOTDIR) return OpenOutcome::Missing;
        // ELOOP: a link at the end of the path; ENXIO: a socket or a device without its driver.
        if (error_ == ELOOP || error_ == ENXIO) return OpenOutcome::NotRegularFile;
        return OpenOutcome::Failed;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error_ = errno;
        ::close(fd);
        return OpenOutcome::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return OpenOutcome::NotRegularFile;
    }
    // O_NONBLOCK stays: it changes nothing for a regular file's reads.
    fd_ = fd;
    size_ = static_cast<int64_t>(st.st_size);
    return OpenOutcome::Opened;
}

namespace {

// Calls step(destination, bytes wanted, bytes already in) until n bytes are
// in or it reports the end (0); a failure (below 0) other than an
// interruption leaves its errno in error and gives -1.
template <typename Step>
int64_t ReadFully(void* buffer, size_t n, int& error, Step step) {
    auto* at = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < n) {
        const ssize_t k = step(at + got, n - got, got);
        if (k == 0) break;
        if (k < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return -1;
        }
        got += static_cast<size_t>(k);
    }
    return static_cast<int64_t>(got);
}

}  // namespace

int64_t FileReader::Read(void* buffer, size_t n) {
    if (fd_ < 0) {
        error_ = EBADF;
        return -1;
    }
    return ReadFully(buffer, n, error_, [this](char* at, size_t want, size_t) { return ::read(fd_, at, want); });
}

int64_t FileReader::ReadAt(uint64_t offset, void* buffer, size_t n) {
    if (fd_ < 0 || offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - n) {
        error_ = fd_ < 0 ? EBADF : EINVAL;
        return -1;
    }
    return ReadFully(buffer, n, error_, [this, offset](char* at, size_t want, size_t done) {
        return ::pread(fd_, at, want, static_cast<off_t>(offset + done));
    });
}

namespace {

int OpenAppending(const std::string& path, int more) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | more, 0644);
}

}  // namespace

bool AppendingFile::Create(const std::string& path) {
    Close();
    fd_ = OpenAppending(path, O_TRUNC);
    return fd_ >= 0;
}

bool AppendingFile::Open(const std::string& path) {
    Close();
    fd_ = OpenAppending(path, 0);
    return fd_ >= 0;
}

bool AppendingFile::Append(std::string_view text) {
    if (fd_ < 0) return false;
    return WriteAll(fd_, text.data(), text.size());
}

void AppendingFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

GuardedDelete DeleteIfUnchanged(const std::string& path, const FileStamp& stamp) {
    // The file is held open while it goes, so an edit that lands between the
    // last look and the unlink still shows on it afterwards.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    if (!fd.Valid()) return Exists(path) ? GuardedDelete::Failed : GuardedDelete::Changed;
    struct stat held;
    if (::fstat(fd.Get(), &held) != 0 || !stamp.exists || StampOf(held) != stamp) return GuardedDelete::Changed;
    struct stat named;
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return GuardedDelete::Changed;
    if (::unlink(path.c_str()) != 0) return GuardedDelete::Failed;
    // Going changes the change time; an edit changes the size or the last write.
    struct stat after;
    const bool edited = ::fstat(fd.Get(), &after) != 0 || after.st_size != held.st_size ||
                        after.st_mtim.tv_sec != held.st_mtim.tv_sec || after.st_mtim.tv_nsec != held.st_mtim.tv_nsec;
    if (!edited) return GuardedDelete::Deleted;
    // The edited bytes go back under the file's own name, whole before they
    // have it; should a new file have taken the name meanwhile, they stay
    // beside it under "(edited)", or under their temporary name at worst.
    TempFile back(path);
    if (!back.Valid() || ::lseek(fd.Get(), 0, SEEK_SET) != 0 || CopyContents(fd.Get(), back.Get()) < 0 ||
        ::fchmod(back.Get(), held.st_mode & 07777) != 0)
        return GuardedDelete::Failed;
    switch (back.CommitNoReplace(path)) {
        case PlaceResult::Placed: return GuardedDelete::Changed;
        case PlaceResult::Failed: back.Keep(); return GuardedDelete::Failed;
        case PlaceResult::Taken: break;
    }
    if (MoveNoReplace(back.Path(), path + " (edited)") != PlaceResult::Placed) back.Keep();
    return GuardedDelete::Changed;
}

FileStamp FileReader::Stamp() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return {};
    return StampOf(st);
}

std::string FileReader::LastError() const {
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in buffer.
    return ::strerror_r(error_, buffer, sizeof buffer);
}

void FileReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = -1;
}

}  // namespace platform
