// The newer file-system calls on Windows: free space, bounded reads, links, settings, the file reader.
// SPDX-License-Identifier: MIT
#include "platform/win32/path_kind.h"
#include "platform/file_safety.h"
#include "platform/fs.h"

#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

using win32::FileName;
using win32::Handle;
using win32::Narrow;
using win32::Widen;

namespace win32 {

namespace {

// The REPARSE_DATA_BUFFER of the driver headers, which the desktop headers lack.
struct LinkReparseData {
    ULONG tag;
    USHORT dataLength;
    USHORT reserved;
    USHORT substituteOffset;
    USHORT substituteLength;
    USHORT printOffset;
    USHORT printLength;
};
constexpr ULONG kSymlinkRelative = 1;

bool NamesDevice(const std::wstring& name) {
    if (name.starts_with(L"\\\\?\\")) return false;
    // Windows turns a reserved name such as "NUL" or "dir\COM1.txt" into "\\.\NUL".
    const DWORD n = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (n == 0) return false;
    std::wstring full(n, L'\0');
    full.resize(::GetFullPathNameW(name.c_str(), n, full.data(), nullptr));
    return full.starts_with(L"\\\\.\\");
}

HANDLE OpenItself(const std::wstring& name, DWORD access, DWORD flags) {
    return ::CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool IsNameLink(const Handle& file) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return ::GetFileInformationByHandleEx(file.Get(), FileAttributeTagInfo, &tag, sizeof tag) &&
           (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag);
}

// The target a symbolic link or junction names, as written in it; empty when
// path is no such link.
std::string LinkText(const std::string& path, bool& relative) {
    Handle link(OpenItself(FileName(path), 0, 0));
    if (!link.Valid()) return {};
    std::vector<char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD got = 0;
    if (!::DeviceIoControl(link.Get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                           static_cast<DWORD>(buffer.size()), &got, nullptr) ||
        got < sizeof(LinkReparseData))
        return {};
    LinkReparseData head;
    std::memcpy(&head, buffer.data(), sizeof head);
    size_t names = sizeof head;
    relative = false;
    if (head.tag == IO_REPARSE_TAG_SYMLINK) {
        ULONG flags = 0;
        if (got < names + sizeof flags) return {};
        std::memcpy(&flags, buffer.data() + names, sizeof flags);
        relative = (flags & kSymlinkRelative) != 0;
        names += sizeof flags;
    } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
        return {};
    }
    // The print name is the one the user wrote; the substitute name carries the NT prefix.
    USHORT offset = head.printOffset, length = head.printLength;
    if (length == 0) offset = head.substituteOffset, length = head.substituteLength;
    if (names + offset + length > got) return {};
    std::wstring target(length / sizeof(wchar_t), L'\0');
    std::memcpy(target.data(), buffer.data() + names + offset, target.size() * sizeof(wchar_t));
    if (target.starts_with(L"\\??\\UNC\\")) target = L"\\\\" + target.substr(8);
    else if (target.starts_with(L"\\??\\")) target.erase(0, 4);
    return Narrow(target);
}

}  // namespace

bool IsMissingError(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_NETPATH || error == ERROR_DIRECTORY;
}

PathKind ExaminePath(const std::string& path) {
    PathKind kind;
    if (path.empty()) {
        kind.error = ERROR_FILE_NOT_FOUND;
        return kind;
    }
    const std::wstring name = FileName(path);
    // Asked first: what the attribute call says about a device name differs between versions.
    if (NamesDevice(name)) {
        kind.exists = kind.isDevice = true;
        return kind;
    }
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        kind.error = ::GetLastError();
        return kind;
    }
    kind.exists = true;
    kind.attributes = attributes;
    kind.isDevice = (attributes & FILE_ATTRIBUTE_DEVICE) != 0;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // Opened without access, only to ask which kind of reparse point it is.
        Handle itself(OpenItself(name, 0, 0));
        // One that cannot be asked counts as a link, so it is never taken for a plain file.
        kind.isLink = !itself.Valid() || IsNameLink(itself);
    }
    return kind;
}

void OpenRegularFile(const std::string& path, bool followLinks, OpenedFile& out) {
    out.file.Reset();
    out.size = -1;
    out.notRegular = false;
    const PathKind kind = ExaminePath(path);
    // Looked at before the open: opening a device can itself do something.
    if (!kind.exists) {
        out.error = kind.error;
        return;
    }
    if (kind.isDevice || (kind.isLink && !followLinks) ||
        ((kind.attributes & FILE_ATTRIBUTE_DIRECTORY) && !kind.isLink)) {
        out.notRegular = true;
        return;
    }
    const std::wstring name = FileName(path);
    // A data-only reparse point is read through its filter, like a link followed.
    const bool itself = !followLinks && !(kind.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    const DWORD flags = FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS |
                        (itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    out.file.Reset(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, flags, nullptr));
    if (!out.file.Valid()) {
        out.error = ::GetLastError();
        out.file.Reset();
        return;
    }
    // Whatever stands there by the time of the open, the handle's own kind decides.
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileType(out.file.Get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(out.file.Get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (itself && IsNameLink(out.file))) {
        out.error = ::GetLastError();
        out.notRegular = true;
        out.file.Reset();
        return;
    }
    out.size = (int64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

}  // namespace win32

size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

std::string AbsolutePath(const std::string& path) {
    if (path.empty() || IsPathSeparator(path[0])) return path;
    if (path.size() >= 3 && path[1] == ':' && IsPathSeparator(path[2])) return path;
    const std::wstring wide = Widen(path);
    DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    return Narrow(full);
}

std::string ParentFolder(const std::string& path) {
    const size_t last = LastSeparator(path);
    if (last == std::string::npos) return ".";
    // "C:\name" keeps the root's separator, as "\name" does; "C:name" has no folder part.
    if (last == 0 || (last == 2 && path[1] == ':')) return path.substr(0, last + 1);
    return path.substr(0, last);
}

int64_t FreeBytes(const std::string& path) {
    if (path.empty()) return -1;
    // The call takes a folder; for a file the folder that holds it tells the same.
    const std::string folder = IsFolder(path) ? path : ParentFolder(path);
    std::wstring name = FileName(folder);
    if (!name.ends_with(L'\\') && !name.ends_with(L'/')) name += L'\\';
    ULARGE_INTEGER forCaller;
    // What the caller may use, which a disk quota can make less than what is free.
    if (!::GetDiskFreeSpaceExW(name.c_str(), &forCaller, nullptr, nullptr)) return -1;
    return static_cast<int64_t>(forCaller.QuadPart);
}

ReadStatus ReadRegularFile(const std::string& path, size_t maxBytes, std::string& out) {
    win32::OpenedFile opened;
    win32::OpenRegularFile(path, true, opened);
    if (opened.notRegular) return ReadStatus::NotRegular;
    if (!opened.file.Valid())
        return win32::IsMissingError(opened.error) ? ReadStatus::Missing : ReadStatus::Failed;
    if (static_cast<uint64_t>(opened.size) > maxBytes) return ReadStatus::TooLarge;
    // One byte past the limit tells a file that grew since its size was seen.
    std::string data(static_cast<size_t>(opened.size) + 1, '\0');
    size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            if (data.size() > maxBytes) return ReadStatus::TooLarge;
            data.resize(std::min(maxBytes + 1, data.size() * 2));
        }
        const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - filled, 1u << 20));
        DWORD got = 0;
        if (!::ReadFile(opened.file.Get(), data.data() + filled, want, &got, nullptr)) return ReadStatus::Failed;
        if (got == 0) break;
        filled += got;
    }
    if (filled > maxBytes) return ReadStatus::TooLarge;
    data.resize(filled);
    out = std::move(data);
    return ReadStatus::Read;
}

std::string FinalLinkTarget(const std::string& path) {
    // The same bound on a chain of links as the system's own path lookup.
    constexpr int kMaxLinks = 63;
    std::string current = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        const win32::PathKind kind = win32::ExaminePath(current);
        if (!kind.exists || !kind.isLink) return current;
        bool relative = false;
        const std::string target = win32::LinkText(current, relative);
        if (target.empty()) return path;
        const bool rooted = IsPathSeparator(target[0]) || (target.size() >= 2 && target[1] == ':');
        if (!relative || rooted) {
            current = target;
        } else {
            const size_t last = LastSeparator(current);
            current = last == std::string::npos ? target : JoinPath(current.substr(0, last + 1), target);
        }
    }
    return path;
}

std::string SettingsFilePath(const std::string& fileName, std::string* error) {
    if (error) error->clear();
    const std::string folder = ConfigFolder();
    // Without a folder of the user's the file would land wherever the program happens to run.
    if (folder.empty()) {
        if (error) *error = "neither APPDATA nor the system gives a settings folder for this user";
        return {};
    }
    // Each user's application data is theirs; the bare name would land in the
    // Windows folder, which ordinary users may not write on today's Windows.
    const std::string own = JoinPath(folder, "Velmorantix");
    const std::string file = JoinPath(own, fileName);
    if (!Exists(file)) {
        // Settings kept where earlier versions kept them carry over, as a copy:
        // the earlier file stays as it was, whatever becomes of this one.
        const std::string earlier = JoinPath(WindowsFolder(), fileName);
        if (Exists(earlier) && (IsFolder(own) || CreateFolder(own))) CopyFile(earlier, file);
    }
    return file;
}

// ---- FileReader: the handle is kept in fd_, since kernel handles fit in 32 bits.

OpenOutcome FileReader::Open(const std::string& path) {
    Close();
    win32::OpenedFile opened;
    win32::OpenRegularFile(path, false, opened);
    if (opened.notRegular) return OpenOutcome::NotRegularFile;
    if (!opened.file.Valid()) {
        error_ = static_cast<int>(opened.error);
        return win32::IsMissingError(opened.error) ? OpenOutcome::Missing : OpenOutcome::Failed;
    }
    size_ = opened.size;
    fd_ = HandleToLong(opened.file.Release());
    return OpenOutcome::Opened;
}

int64_t FileReader::Read(void* buffer, size_t n) {
    if (fd_ < 0) {
        error_ = ERROR_INVALID_HANDLE;
        return -1;
    }
    auto* at = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < n) {
        const DWORD want = static_cast<DWORD>(std::min<size_t>(n - got, 1u << 20));
        DWORD k = 0;
        if (!::ReadFile(LongToHandle(fd_), at + got, want, &k, nullptr)) {
            error_ = static_cast<int>(::GetLastError());
            return -1;
        }
        if (k == 0) break;
        got += k;
    }
    return static_cast<int64_t>(got);
}

int64_t FileReader::ReadAt(uint64_t offset, void* buffer, size_t n) {
    if (fd_ < 0) {
        error_ = ERROR_INVALID_HANDLE;
        return -1;
    }
    const HANDLE file = LongToHandle(fd_);
    // A read with an offset on a handle opened for plain reads moves its file
    // pointer, so the pointer is put back where Read left it.
    LARGE_INTEGER zero{}, kept{};
    if (!::SetFilePointerEx(file, zero, &kept, FILE_CURRENT)) {
        error_ = static_cast<int>(::GetLastError());
        return -1;
    }
    auto* at = static_cast<char*>(buffer);
    size_t got = 0;
    int64_t result = 0;
    while (got < n) {
        const uint64_t from = offset + got;
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(from);
        where.OffsetHigh = static_cast<DWORD>(from >> 32);
        const DWORD want = static_cast<DWORD>(std::min<size_t>(n - got, 1u << 20));
        DWORD k = 0;
        if (!::ReadFile(file, at + got, want, &k, &where)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            error_ = static_cast<int>(error);
            result = -1;
            break;
        }
        if (k == 0) break;
        got += k;
    }
    if (!::SetFilePointerEx(file, kept, nullptr, FILE_BEGIN) && result == 0) {
        error_ = static_cast<int>(::GetLastError());
        return -1;
    }
    return result < 0 ? -1 : static_cast<int64_t>(got);
}

namespace {

int OpenAppending(const std::string& path, DWORD disposition) {
    // Writing into the file a link leads to is not asked of this.
    if (IsLink(path)) return -1;
    const HANDLE file = ::CreateFileW(win32::FileName(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? -1 : HandleToLong(file);
}

}  // namespace

bool AppendingFile::Create(const std::string& path) {
    Close();
    fd_ = OpenAppending(path, CREATE_ALWAYS);
    return fd_ >= 0;
}

bool AppendingFile::Open(const std::string& path) {
    Close();
    fd_ = OpenAppending(path, OPEN_ALWAYS);
    return fd_ >= 0;
}

bool AppendingFile::Append(std::string_view text) {
    if (fd_ < 0) return false;
    // Only with the right to append alone does Windows put each write at the
    // end in one piece.
    DWORD written = 0;
    return ::WriteFile(LongToHandle(fd_), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

void AppendingFile::Close() {
    if (fd_ >= 0) ::CloseHandle(LongToHandle(fd_));
    fd_ = -1;
}

FileStamp FileReader::Stamp() const {
    if (fd_ < 0) return {};
    return win32::StampOfHandle(LongToHandle(fd_));
}

std::string FileReader::LastError() const { return win32::ErrorText(static_cast<DWORD>(error_)); }

void FileReader::Close() {
    if (fd_ >= 0) ::CloseHandle(LongToHandle(fd_));
    fd_ = -1;
    size_ = -1;
}

}  // namespace platform
