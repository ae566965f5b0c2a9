// No-replace moves, content comparison and case-folding tests with Linux calls.
// SPDX-License-Identifier: MIT
#include "platform/file_safety.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/fs.h"

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

namespace platform {

namespace {

constexpr size_t kCompareChunk = 1 << 16;

enum class Step { Done, Exists, CrossDevice, Error };

Step StepFromErrno(int error) {
    if (error == EEXIST) return Step::Exists;
    if (error == EXDEV) return Step::CrossDevice;
    return Step::Error;
}

// A rename that fails rather than replace; never a plain rename.
Step RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return Step::Done;
    if (errno != EINVAL && errno != ENOSYS) return StepFromErrno(errno);
    // The file system cannot refuse within a rename; link() refuses a taken name too.
    if (::link(from.c_str(), to.c_str()) != 0) return StepFromErrno(errno);
    if (::unlink(from.c_str()) != 0) {
        // Both names lead to the same file, so dropping the new one loses nothing.
        ::unlink(to.c_str());
        return Step::Error;
    }
    return Step::Done;
}

PlaceResult MoveAcrossFileSystems(const std::string& from, const std::string& to) {
    // A placeholder of our own reserves a temporary name the copy may replace.
    const std::string pattern = JoinPath(ParentFolder(to), TemporaryNameTemplate(BaseName(to)));
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return PlaceResult::Failed;
    ::close(fd);
    const std::string temp = name.data();
    if (!CopyFile(from, temp)) {
        ::unlink(temp.c_str());
        return PlaceResult::Failed;
    }
    const Step step = RenameNoReplace(temp, to);
    if (step != Step::Done) {
        ::unlink(temp.c_str());
        return step == Step::Exists ? PlaceResult::Taken : PlaceResult::Failed;
    }
    // The source goes only once the copy's name is on the disk as well.
    if (!SyncFile(to) || ::unlink(from.c_str()) != 0) return PlaceResult::Failed;
    return PlaceResult::Placed;
}

int OpenPlainFile(const std::string& path, struct stat& st) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads up to size bytes, fewer only at the end of the file; -1 on an error.
ssize_t ReadFull(int fd, char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool SameOpenContents(int a, int b) {
    std::vector<char> left(kCompareChunk), right(kCompareChunk);
    for (;;) {
        const ssize_t n = ReadFull(a, left.data(), left.size());
        const ssize_t m = ReadFull(b, right.data(), right.size());
        if (n < 0 || m < 0 || n != m) return false;
        if (n == 0) return true;
        if (std::memcmp(left.data(), right.data(), static_cast<size_t>(n)) != 0) return false;
    }
}

bool HasAsciiLetter(const std::string& name) {
    for (const char c : name)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return false;
}

std::string SwapAsciiCase(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

// Whether name in dirFd is also found under its case-swapped spelling as the same file.
bool FoundUnderSwappedCase(int dirFd, const std::string& name, const struct stat& own) {
    struct stat swapped;
    if (::fstatat(dirFd, SwapAsciiCase(name).c_str(), &swapped, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return swapped.st_dev == own.st_dev && swapped.st_ino == own.st_ino;
}

}  // namespace

PlaceResult MoveNoReplace(const std::string& from, const std::string& to) {
    switch (RenameNoReplace(from, to)) {
        case Step::Done: return PlaceResult::Placed;
        case Step::Exists: return PlaceResult::Taken;
        case Step::CrossDevice: return MoveAcrossFileSystems(from, to);
        case Step::Error: break;
    }
    return PlaceResult::Failed;
}

bool SameContents(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    const int fa = OpenPlainFile(a, sa);
    if (fa < 0) return false;
    const int fb = OpenPlainFile(b, sb);
    if (fb < 0) {
        ::close(fa);
        return false;
    }
    const bool same = sa.st_size == sb.st_size &&
                      ((sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) || SameOpenContents(fa, fb));
    ::close(fa);
    ::close(fb);
    return same;
}

bool FolderFoldsCase(const std::string& folder) {
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;
    int flags = 0;
    bool folds = ::ioctl(dirFd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    bool decided = folds;
    if (!decided) {
        std::vector<DirEntry> entries;
        ListFolder(folder, entries);
        for (const DirEntry& entry : entries) {
            struct stat own;
            if (!HasAsciiLetter(entry.name) ||
                ::fstatat(dirFd, entry.name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            folds = FoundUnderSwappedCase(dirFd, entry.name, own);
            decided = true;
            break;
        }
    }
    struct stat self;
    if (!decided && ::fstat(dirFd, &self) == 0) {
        // An empty folder: its own name in its parent tells, when both share a file system.
        const std::string own = BaseName(folder);
        const int parentFd = ::open(ParentFolder(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat parent;
        if (parentFd >= 0 && HasAsciiLetter(own) && ::fstat(parentFd, &parent) == 0 &&
            parent.st_dev == self.st_dev)
            folds = FoundUnderSwappedCase(parentFd, own, self);
        if (parentFd >= 0) ::close(parentFd);
    }
    ::close(dirFd);
    return folds;
}

bool IsPlainFileOrAbsent(const std::string& path) {
    struct stat st;
    // A name too long for the file system names nothing either.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENAMETOOLONG;
    return S_ISREG(st.st_mode);
}

bool IsLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace platform
