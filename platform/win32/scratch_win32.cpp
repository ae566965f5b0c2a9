// Scratch folders on Windows: the temporary folder, unique folders, symbolic links, and a removal that never enters a reparse point.
// SPDX-License-Identifier: MIT
#include "platform/win32/wide.h"
#include "platform/scratch.h"

#include <random>
#include <vector>

#include "platform/fs.h"

#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif

namespace platform {

using win32::FileName;
using win32::Narrow;
using win32::Widen;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string WithoutTrailingSeparators(std::string path) {
    // "C:\" keeps its separator: without it the name means the drive's current folder.
    while (path.size() > 1 && IsSeparator(path.back()) && !(path.size() == 3 && path[1] == ':')) path.pop_back();
    return path;
}

}  // namespace

std::string TemporaryFolder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
    if (n == 0 || n > MAX_PATH + 1) return ShortTemporaryFolder();
    return WithoutTrailingSeparators(Narrow(std::wstring_view(buffer, n)));
}

std::string ShortTemporaryFolder() {
    wchar_t drive[8];
    const DWORD n = ::GetEnvironmentVariableW(L"SystemDrive", drive, 8);
    if (n == 2 && drive[1] == L':') return Narrow(std::wstring_view(drive, 2)) + "\\";
    wchar_t windows[MAX_PATH + 1];
    const UINT w = ::GetWindowsDirectoryW(windows, MAX_PATH + 1);
    if (w >= 2 && windows[1] == L':') return Narrow(std::wstring_view(windows, 2)) + "\\";
    return "C:\\";
}

std::string MakeUniqueFolder(const std::string& parent, const std::string& prefix, std::string* error,
                             const std::function<void(const std::string&)>& beforeMaking) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::minstd_rand random(seed());
    DWORD last = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        const std::string path = JoinPath(parent, name);
        if (beforeMaking) beforeMaking(path);
        if (::CreateDirectoryW(FileName(path).c_str(), nullptr)) return path;
        last = ::GetLastError();
        if (last != ERROR_ALREADY_EXISTS) break;
    }
    if (error) *error = win32::ErrorText(last);
    return {};
}

bool MakeFolderLink(const std::string& target, const std::string& link, std::string* error) {
    if (::CreateSymbolicLinkW(FileName(link).c_str(), Widen(target).c_str(),
                              SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return true;
    if (error) *error = win32::ErrorText(::GetLastError());
    return false;
}

bool RemoveTree(const std::string& path) {
    if (path.empty()) return false;
    const std::wstring name = FileName(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    // A read-only file or folder refuses removal until the bit is gone.
    if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(name.c_str()) != 0
                                                       : ::DeleteFileW(name.c_str()) != 0;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ::DeleteFileW(name.c_str()) != 0;
    std::vector<std::string> entries;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileExW(FileName(JoinPath(path, "*")).c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring_view entry(found.cFileName);
            if (entry != L"." && entry != L"..") entries.push_back(Narrow(entry));
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    bool ok = true;
    for (const std::string& entry : entries) ok = RemoveTree(JoinPath(path, entry)) && ok;
    return ::RemoveDirectoryW(name.c_str()) != 0 && ok;
}

}  // namespace platform
