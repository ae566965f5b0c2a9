// An exclusive lock on a folder for the length of a run, kept by a descriptor of the folder itself.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace platform {

enum class LockStatus {
    Locked,         // this object holds the lock
    HeldElsewhere,  // another run (in this process or another) holds it
    CannotOpen,     // the folder cannot be opened (missing, not a folder, no access)
    Unsupported,    // the folder opened but its file system offers no such lock
};

// Holds the lock until it goes out of scope. The lock lives on an open
// descriptor of the folder, so no file is ever created in the folder, the
// descriptor is closed on exec (a tool the run starts never holds it), and the
// kernel lets go of it when the process ends, however it ends.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    LockStatus Status() const { return status_; }
    explicit operator bool() const { return status_ == LockStatus::Locked; }
    // Lets go of the lock now; the object then reports CannotOpen.
    void Release();

private:
    friend FolderLock TryLock(const std::string& folder);
    int fd_ = -1;
    LockStatus status_ = LockStatus::CannotOpen;
};

// Takes the lock on folder without waiting: a lock, or why there is none.
FolderLock TryLock(const std::string& folder);

}  // namespace platform
