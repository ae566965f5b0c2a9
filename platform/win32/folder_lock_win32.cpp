// The folder lock on Windows: a named object keyed by the folder's volume and file id.
// SPDX-License-Identifier: MIT
#include "platform/win32/wide.h"
#include "platform/folder_lock.h"

#include <cstdio>
#include <utility>

namespace platform {

// fd_ keeps the handle of the named object; kernel handles fit in 32 bits.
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
    // Closing the only handle of the object ends it, and with it the lock.
    if (fd_ >= 0) ::CloseHandle(LongToHandle(fd_));
    fd_ = -1;
    status_ = LockStatus::CannotOpen;
}

FolderLock TryLock(const std::string& folder) {
    FolderLock lock;
    if (folder.empty()) return lock;
    // The volume and file id name the folder whatever path leads to it (a
    // different case, a share, a link), and looking them up writes nothing.
    win32::Handle handle(::CreateFileW(win32::FileName(folder).c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!handle.Valid() || !::GetFileInformationByHandle(handle.Get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return lock;
    wchar_t name[64];
    std::swprintf(name, 64, L"Local\\Velmorantix-%08lx-%08lx%08lx", static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow));
    // Whoever creates the object holds the lock for as long as its handle is
    // open. A mutex's ownership would belong to one thread, and a run may let
    // go of its lock on another; the object's existence belongs to no thread.
    // Passing no security attributes keeps the handle from being inherited,
    // and the system closes it when the process ends, however it ends.
    HANDLE object = ::CreateMutexW(nullptr, FALSE, name);
    const DWORD error = ::GetLastError();
    if (!object) {
        // A name taken by another user's object in this session is held as well.
        lock.status_ = error == ERROR_ACCESS_DENIED ? LockStatus::HeldElsewhere : LockStatus::Unsupported;
        return lock;
    }
    if (error == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(object);
        lock.status_ = LockStatus::HeldElsewhere;
        return lock;
    }
    lock.fd_ = HandleToLong(object);
    lock.status_ = LockStatus::Locked;
    return lock;
}

}  // namespace platform
