// The folder lock: flock(2) on an O_DIRECTORY descriptor opened close-on-exec.
// SPDX-License-Identifier: MIT
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

FolderLock::~FolderLock() { Release(); }

FolderLock::FolderLock(FolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), status_(std::exchange(other.status_, LockStatus::CannotOpen)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
        status_ = std::exchange(other.status_, LockStatus::CannotOpen);
    }
    return *this;
}

void FolderLock::Release() {
    // Closing the only descriptor of the open folder ends the lock.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    status_ = LockStatus::CannotOpen;
}

FolderLock TryLock(const std::string& folder) {
    FolderLock lock;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lock;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Network file systems may turn the lock into one that needs a
        // descriptor open for writing, which a folder's cannot be.
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        lock.status_ = held ? LockStatus::HeldElsewhere : LockStatus::Unsupported;
        return lock;
    }
    lock.fd_ = fd;
    lock.status_ = LockStatus::Locked;
    return lock;
}

}  // namespace platform
