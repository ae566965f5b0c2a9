// No-replace moves, content comparison, case folding and link tests with Windows calls.
// SPDX-License-Identifier: MIT
#include "platform/win32/path_kind.h"
#include "platform/file_safety.h"
#include "platform/fs.h"

#include <cstring>
#include <vector>

namespace platform {

using win32::CreateTemporaryBeside;
using win32::FileName;
using win32::Handle;

namespace {

constexpr DWORD kCompareChunk = 1 << 16;

// The case-sensitivity query of newer Windows 10, which the headers here lack.
constexpr auto kFileCaseSensitiveInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(23);
constexpr ULONG kCaseSensitiveFolder = 0x1;

enum class Step { Done, Exists, OtherVolume, Error };

// Without MOVEFILE_REPLACE_EXISTING the system refuses a taken name within the
// rename itself, and without MOVEFILE_COPY_ALLOWED it never copies on its own.
Step RenameNoReplace(const std::string& from, const std::string& to) {
    if (::MoveFileExW(FileName(from).c_str(), FileName(to).c_str(), MOVEFILE_WRITE_THROUGH)) return Step::Done;
    switch (::GetLastError()) {
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS: return Step::Exists;
        case ERROR_NOT_SAME_DEVICE: return Step::OtherVolume;
        default: return Step::Error;
    }
}

// Creates an empty file under a free temporary name beside target: the name is
// ours then, and the copy may replace it.
std::string ReserveTemporaryName(const std::string& target) {
    std::string name;
    const Handle file(CreateTemporaryBeside(target, GENERIC_WRITE, 0, name));
    return name;
}

PlaceResult MoveAcrossVolumes(const std::string& from, const std::string& to) {
    const std::string temp = ReserveTemporaryName(to);
    if (temp.empty()) return PlaceResult::Failed;
    // The copy is flushed before it takes the temporary name; flushing it again
    // would need write access, which a read-only package (as from a CD) refuses.
    if (!CopyFile(from, temp)) {
        DeleteFile(temp);
        return PlaceResult::Failed;
    }
    const Step step = RenameNoReplace(temp, to);
    if (step != Step::Done) {
        DeleteFile(temp);
        return step == Step::Exists ? PlaceResult::Taken : PlaceResult::Failed;
    }
    // The source goes only once the copy carries its name on the disk.
    return DeleteFile(from) ? PlaceResult::Placed : PlaceResult::Failed;
}

struct PlainFile {
    Handle file;
    BY_HANDLE_FILE_INFORMATION info{};
};

// Opens path itself, never what a link there leads to; only an ordinary file is kept.
bool OpenPlainFile(const std::string& path, PlainFile& out) {
    win32::OpenedFile opened;
    win32::OpenRegularFile(path, false, opened);
    if (!opened.file.Valid() || !::GetFileInformationByHandle(opened.file.Get(), &out.info)) return false;
    out.file.Reset(opened.file.Release());
    return true;
}

// Reads up to size bytes, fewer only at the end of the file; false on an error.
bool ReadFull(HANDLE file, char* data, DWORD size, DWORD& done) {
    done = 0;
    while (done < size) {
        DWORD n = 0;
        if (!::ReadFile(file, data + done, size - done, &n, nullptr)) return false;
        if (n == 0) break;
        done += n;
    }
    return true;
}

bool SameOpenContents(HANDLE a, HANDLE b) {
    std::vector<char> left(kCompareChunk), right(kCompareChunk);
    for (;;) {
        DWORD n = 0, m = 0;
        if (!ReadFull(a, left.data(), kCompareChunk, n) || !ReadFull(b, right.data(), kCompareChunk, m) || n != m)
            return false;
        if (n == 0) return true;
        if (std::memcmp(left.data(), right.data(), n) != 0) return false;
    }
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

GuardedDelete DeleteIfUnchanged(const std::string& path, const FileStamp& stamp) {
    // Held open without letting anyone write, the file cannot change between
    // the look at its stamp and its going.
    win32::Handle file(::CreateFileW(win32::FileName(path).c_str(), GENERIC_READ | DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid()) return Exists(path) ? GuardedDelete::Failed : GuardedDelete::Changed;
    if (!stamp.exists || win32::StampOfHandle(file.Get()) != stamp) return GuardedDelete::Changed;
    // FILE_DISPOSITION_INFO is one BOOLEAN, whose name windows.h's DeleteFile macro may have changed.
    BOOLEAN deleteOnClose = TRUE;
    static_assert(sizeof(FILE_DISPOSITION_INFO) == sizeof deleteOnClose);
    if (!::SetFileInformationByHandle(file.Get(), FileDispositionInfo, &deleteOnClose, sizeof deleteOnClose))
        return GuardedDelete::Failed;
    return GuardedDelete::Deleted;
}

PlaceResult MoveNoReplace(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return PlaceResult::Failed;
    switch (RenameNoReplace(from, to)) {
        case Step::Done: return PlaceResult::Placed;
        case Step::Exists: return PlaceResult::Taken;
        case Step::OtherVolume: return MoveAcrossVolumes(from, to);
        case Step::Error: break;
    }
    return PlaceResult::Failed;
}

bool SameContents(const std::string& a, const std::string& b) {
    PlainFile left, right;
    if (!OpenPlainFile(a, left) || !OpenPlainFile(b, right)) return false;
    if (left.info.nFileSizeHigh != right.info.nFileSizeHigh || left.info.nFileSizeLow != right.info.nFileSizeLow)
        return false;
    return SameFile(left.info, right.info) || SameOpenContents(left.file.Get(), right.file.Get());
}

bool FolderFoldsCase(const std::string& folder) {
    if (folder.empty()) return false;
    Handle handle(::CreateFileW(FileName(folder).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!handle.Valid() || !::GetFileInformationByHandle(handle.Get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    // Windows matches names without regard to case unless a folder was marked
    // case-sensitive (as for a Linux subsystem's files); a system or file system
    // that cannot be asked has no such mark.
    ULONG flags = 0;
    if (::GetFileInformationByHandleEx(handle.Get(), kFileCaseSensitiveInfo, &flags, sizeof flags))
        return (flags & kCaseSensitiveFolder) == 0;
    return true;
}

bool IsPlainFileOrAbsent(const std::string& path) {
    const win32::PathKind kind = win32::ExaminePath(path);
    // A name too long for the file system names nothing either.
    if (!kind.exists)
        return kind.error == ERROR_FILE_NOT_FOUND || kind.error == ERROR_PATH_NOT_FOUND ||
               kind.error == ERROR_FILENAME_EXCED_RANGE;
    return !kind.isLink && !kind.isDevice && !(kind.attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsLink(const std::string& path) { return win32::ExaminePath(path).isLink; }

}  // namespace platform
