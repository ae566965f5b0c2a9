// Scratch folders on Linux: mkdtemp, symlink, and a removal by descriptors that never follows a link.
// SPDX-License-Identifier: MIT
#include "platform/scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/fs.h"

namespace platform {

namespace {

std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();
    return path;
}

// Empties the folder open at dirFd, which the caller closes. Each entry is
// looked at without following it, and a folder is entered only through a
// descriptor opened without following a link, so a link put in its place in
// between is removed rather than entered.
void EmptyFolderAt(int dirFd) {
    const int listFd = ::dup(dirFd);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                EmptyFolderAt(sub);
                ::close(sub);
                ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
                continue;
            }
        }
        ::unlinkat(dirFd, name.c_str(), 0);
    }
}

}  // namespace

std::string TemporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    if (dir && dir[0] == kPathSeparator) return WithoutTrailingSeparators(dir);
    return "/tmp";
}

std::string ShortTemporaryFolder() { return "/tmp"; }

std::string MakeUniqueFolder(const std::string& parent, const std::string& prefix, std::string* error,
                             const std::function<void(const std::string&)>& beforeMaking) {
    // As mkdtemp does, but each name is told of before the folder is made.
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    int last = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        const std::string path = JoinPath(parent, name);
        if (beforeMaking) beforeMaking(path);
        // For this user alone, as mkdtemp makes it.
        if (::mkdir(path.c_str(), 0700) == 0) return path;
        last = errno;
        if (last != EEXIST) break;
    }
    if (error) *error = std::strerror(last);
    return {};
}

bool MakeFolderLink(const std::string& target, const std::string& link, std::string* error) {
    if (::symlink(target.c_str(), link.c_str()) == 0) return true;
    if (error) *error = std::strerror(errno);
    return false;
}

bool RemoveTree(const std::string& path) {
    struct stat st;
    if (path.empty()) return false;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return ::unlink(path.c_str()) == 0;  // no longer a folder: whatever took its place
    EmptyFolderAt(fd);
    ::close(fd);
    // Whatever could not be removed inside keeps the folder too.
    return ::rmdir(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
