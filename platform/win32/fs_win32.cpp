// The file-system layer on Windows: wide-character calls, long names, real attribute bits.
// SPDX-License-Identifier: MIT
#include "platform/fs.h"

#include <shlobj.h>

#include <vector>

#include "platform/win32/wide.h"

namespace platform {

using win32::CreateTemporaryBeside;
using win32::FileName;
using win32::Handle;
using win32::Narrow;
using win32::Widen;

namespace {

constexpr DWORD kCopyChunk = 1 << 20;
// The bits this program reads and sets; the rest (compression, reparse points, ...) belong to the system.
constexpr DWORD kOwnBits = AttrReadOnly | AttrHidden | AttrSystem | AttrArchive;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

int64_t UnixSeconds(const FILETIME& time) {
    const uint64_t ticks = (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    // 100-nanosecond ticks since 1601; the Unix epoch is 11644473600 s later.
    return static_cast<int64_t>(ticks / 10000000) - 11644473600LL;
}

bool AttributeData(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
    return !path.empty() && ::GetFileAttributesExW(FileName(path).c_str(), GetFileExInfoStandard, &data);
}

HANDLE OpenForReading(const std::string& path, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return ::CreateFileW(FileName(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, flags, nullptr);
}

bool WriteAll(HANDLE file, const char* data, size_t size) {
    while (size > 0) {
        const DWORD chunk = size > kCopyChunk ? kCopyChunk : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

// Renames a complete file over target. A read-only target refuses to be
// replaced on Windows, unlike a read-only file on Linux, so its bit is cleared
// for the rename; what replaces it is already whole on disk by then.
bool ReplaceWith(const std::wstring& from, const std::wstring& target) {
    constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (::MoveFileExW(from.c_str(), target.c_str(), flags)) return true;
    const DWORD error = ::GetLastError();
    const DWORD old = ::GetFileAttributesW(target.c_str());
    if (error != ERROR_ACCESS_DENIED || old == INVALID_FILE_ATTRIBUTES || !(old & FILE_ATTRIBUTE_READONLY) ||
        (old & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    ::SetFileAttributesW(target.c_str(), old & ~FILE_ATTRIBUTE_READONLY);
    if (::MoveFileExW(from.c_str(), target.c_str(), flags)) return true;
    ::SetFileAttributesW(target.c_str(), old);
    ::SetLastError(error);
    return false;
}

// A file under a temporary name beside target, renamed over it once complete.
class TempFile {
public:
    explicit TempFile(const std::string& target) {
        std::string name;
        file_.Reset(CreateTemporaryBeside(target, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, name));
        if (file_.Valid()) path_ = FileName(name);
    }
    ~TempFile() {
        file_.Reset();
        if (!path_.empty()) ::DeleteFileW(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool Valid() const { return file_.Valid(); }
    HANDLE Get() const { return file_.Get(); }

    // Flushes the data, closes, gives the file its attributes and renames it over target.
    bool Commit(const std::string& target, DWORD attributes,
                CopyDurability durability = CopyDurability::Flushed) {
        if (durability == CopyDurability::Flushed && !::FlushFileBuffers(file_.Get())) return false;
        file_.Reset();
        if (attributes != FILE_ATTRIBUTE_NORMAL) ::SetFileAttributesW(path_.c_str(), attributes);
        if (!ReplaceWith(path_, FileName(target))) {
            ::SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
            return false;
        }
        path_.clear();
        return true;
    }

private:
    std::wstring path_;
    Handle file_;
};

std::string KnownFolder(const KNOWNFOLDERID& id) {
    wchar_t* path = nullptr;
    std::string out;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path))) out = Narrow(path);
    ::CoTaskMemFree(path);
    return out;
}

std::string Environment(const wchar_t* name) {
    const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    value.resize(::GetEnvironmentVariableW(name, value.data(), n));
    return Narrow(value);
}

}  // namespace

bool Exists(const std::string& path) {
    return !path.empty() && ::GetFileAttributesW(FileName(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = ::GetFileAttributesW(FileName(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    // A link or junction counts by what it leads to; opening it follows it.
    Handle target(OpenForReading(path, FILE_FLAG_BACKUP_SEMANTICS));
    BY_HANDLE_FILE_INFORMATION info;
    return target.Valid() && ::GetFileInformationByHandle(target.Get(), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ListFolder(const std::string& folder, std::vector<DirEntry>& out, bool withAttributes) {
    out.clear();
    if (folder.empty()) return false;
    const std::wstring pattern = FileName(JoinPath(folder, "*"));
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        // An empty drive root has no entries at all; anything else is a folder we cannot open.
        return ::GetLastError() == ERROR_FILE_NOT_FOUND && IsFolder(folder);
    }
    do {
        const wchar_t* name = data.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
        DirEntry item;
        item.name = Narrow(name);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            item.isFolder = IsFolder(JoinPath(folder, item.name));
        else
            item.isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (item.isFolder) item.attributes = AttrDirectory;
        // The listing brings the bits along; they are handed on only when asked
        // for, so that a listing means the same on every platform.
        if (withAttributes) item.attributes |= data.dwFileAttributes & kOwnBits;
        out.push_back(std::move(item));
    } while (::FindNextFileW(find, &data));
    const bool complete = ::GetLastError() == ERROR_NO_MORE_FILES;
    ::FindClose(find);
    return complete;
}

bool CreateFolder(const std::string& path) {
    return !path.empty() && ::CreateDirectoryW(FileName(path).c_str(), nullptr);
}

bool CopyFile(const std::string& from, const std::string& to, CopyDurability durability) {
    Handle in(OpenForReading(from, FILE_FLAG_SEQUENTIAL_SCAN));
    BY_HANDLE_FILE_INFORMATION info;
    if (!in.Valid() || !::GetFileInformationByHandle(in.Get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    const int64_t expected = (int64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;

    TempFile temp(to);
    if (!temp.Valid()) return false;
    std::vector<char> buffer(kCopyChunk);
    int64_t copied = 0;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in.Get(), buffer.data(), kCopyChunk, &got, nullptr)) return false;
        if (got == 0) break;
        if (!WriteAll(temp.Get(), buffer.data(), got)) return false;
        copied += got;
    }
    LARGE_INTEGER after;
    // A source that changed size while it was read gives no whole copy.
    if (!::GetFileSizeEx(in.Get(), &after) || after.QuadPart != expected || copied != expected) return false;
    ::SetFileTime(temp.Get(), &info.ftCreationTime, &info.ftLastAccessTime, &info.ftLastWriteTime);
    const DWORD attributes = info.dwFileAttributes & kOwnBits;
    return temp.Commit(to, attributes ? attributes : FILE_ATTRIBUTE_NORMAL, durability);
}

bool MoveFile(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    if (ReplaceWith(FileName(from), FileName(to))) return true;
    // Across volumes Windows would write the target in place; a copy under a
    // temporary name keeps a partial file from ever carrying the final name.
    if (::GetLastError() != ERROR_NOT_SAME_DEVICE) return false;
    if (!CopyFile(from, to)) return false;
    return DeleteFile(from);
}

bool DeleteFile(const std::string& path) {
    if (path.empty()) return false;
    const std::wstring name = FileName(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (::DeleteFileW(name.c_str())) return true;
    // As on Linux, being read-only does not keep a file from being deleted.
    if (!(attributes & FILE_ATTRIBUTE_READONLY)) return false;
    ::SetFileAttributesW(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (::DeleteFileW(name.c_str())) return true;
    ::SetFileAttributesW(name.c_str(), attributes);
    return false;
}

bool SyncFile(const std::string& path) {
    // Flushing needs write access; the folder entry is written through by the moves themselves.
    Handle file(::CreateFileW(FileName(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.Valid() && ::FlushFileBuffers(file.Get());
}

int64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!AttributeData(path, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
    return (int64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

int64_t LastWriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return AttributeData(path, data) ? UnixSeconds(data.ftLastWriteTime) : -1;
}

uint32_t GetAttributes(const std::string& path) {
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(FileName(path).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes & kOwnBits;
}

bool SetAttributes(const std::string& path, uint32_t attributes) {
    if (path.empty()) return false;
    // Windows itself reads a set of no bits as FILE_ATTRIBUTE_NORMAL.
    const DWORD bits = attributes & kOwnBits;
    return ::SetFileAttributesW(FileName(path).c_str(), bits ? bits : FILE_ATTRIBUTE_NORMAL);
}

bool AddAttributes(const std::string& path, uint32_t attributes) {
    return SetAttributes(path, GetAttributes(path) | attributes);
}

bool SupportsAttributes(const std::string&) { return true; }

bool WriteFileAtomic(const std::string& path, const std::string& data) {
    TempFile temp(path);
    if (!temp.Valid() || !WriteAll(temp.Get(), data.data(), data.size())) return false;
    // A rewritten file keeps its bits (a hidden Desktop.ini stays hidden).
    const DWORD old = ::GetFileAttributesW(FileName(path).c_str());
    const DWORD kept = old == INVALID_FILE_ATTRIBUTES ? 0 : old & kOwnBits;
    return temp.Commit(path, kept ? kept : FILE_ATTRIBUTE_NORMAL);
}

bool ReadFile(const std::string& path, std::string& out) {
    Handle in(OpenForReading(path, FILE_FLAG_SEQUENTIAL_SCAN));
    LARGE_INTEGER size;
    if (!in.Valid() || !::GetFileSizeEx(in.Get(), &size)) return false;
    std::string data;
    data.reserve(static_cast<size_t>(size.QuadPart));
    std::vector<char> buffer(65536);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return false;
        if (got == 0) break;
        data.append(buffer.data(), got);
    }
    out = std::move(data);
    return true;
}

std::string ModulePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    // A program started through a long name is reported with the prefix; the program shows plain names.
    if (buffer.starts_with(L"\\\\?\\UNC\\")) buffer = L"\\\\" + buffer.substr(8);
    else if (buffer.starts_with(L"\\\\?\\")) buffer.erase(0, 4);
    return Narrow(buffer);
}

// Windows takes '/' as a separator too, so both are dropped at the seam; the
// one put in is always '\'.
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    size_t end = folder.size();
    while (end > 0 && IsSeparator(folder[end - 1])) --end;
    size_t start = 0;
    while (start < name.size() && IsSeparator(name[start])) ++start;
    std::string joined = folder.substr(0, end);
    joined += kPathSeparator;
    joined.append(name, start, std::string::npos);
    return joined;
}

std::string BaseName(const std::string& path) {
    const size_t last = LastSeparator(path);
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string HomeFolder() {
    std::string home = Environment(L"USERPROFILE");
    return home.empty() ? KnownFolder(FOLDERID_Profile) : home;
}

std::string ConfigFolder() {
    std::string appData = Environment(L"APPDATA");
    return appData.empty() ? KnownFolder(FOLDERID_RoamingAppData) : appData;
}

std::string WindowsFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const UINT n = ::GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    return n > 0 && n <= MAX_PATH ? Narrow(std::wstring_view(buffer, n)) : std::string();
}

}  // namespace platform
