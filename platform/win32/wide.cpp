// Conversions between the program's UTF-8 and the UTF-16 of the Windows calls.
// SPDX-License-Identifier: MIT
#include "platform/win32/wide.h"

#include <random>
#include <vector>

#include "platform/fs.h"

namespace platform::win32 {

// Converts text in two passes, first asking Windows for the length and then filling a string of
// exactly that size. FileName widens a path and rewrites it only when it is long, and
// CreateTemporaryBeside sends each candidate name through it. ErrorText goes the other way and
// narrows a system message.
std::wstring Widen(std::string_view text) {
    // Windows rejects a source length of 0 as an error, so empty text is answered before the call.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
    return out;
}

std::string Narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring FileName(const std::string& path) {
    std::wstring wide = Widen(path);
    // Folder calls refuse names past MAX_PATH less room for an 8.3 file name.
    if (wide.size() < MAX_PATH - 12 || wide.starts_with(L"\\\\?\\")) return wide;
    // Given no buffer, the call returns the size needed with the terminator; the second call
    // returns the length without it, so the resize drops the spare character.
    DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    full.resize(n);
    // The prefix turns off all parsing, so the name must already be in its final form.
    if (full.starts_with(L"\\\\.\\")) return full;
    // A share such as \\server\share\a loses its two leading backslashes and becomes
    // \\?\UNC\server\share\a.
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string ErrorText(DWORD error) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer to its own buffer in text, hence the cast,
    // and LocalFree must release it.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n ? Narrow(std::wstring_view(text, n)) : "error " + std::to_string(error);
    if (text) ::LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out;
}

HANDLE CreateTemporaryBeside(const std::string& target, DWORD access, DWORD share, std::string& name) {
    const std::string pattern = JoinPath(ParentFolder(target), TemporaryNameTemplate(BaseName(target)));
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::minstd_rand random(seed());
    // CREATE_NEW tests and creates in one step, so a name already taken just leads to another try;
    // a different error ends the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = pattern;
        // Overwrites exactly the last six characters, so the pattern must end in its placeholders.
        // The minus 1 keeps the array's closing NUL out of the draw.
        for (size_t i = name.size() - 6; i < name.size(); ++i) name[i] = kLetters[random() % (sizeof kLetters - 1)];
        const HANDLE h = ::CreateFileW(FileName(name).c_str(), access, share, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    name.clear();
    return INVALID_HANDLE_VALUE;
}

}  // namespace platform::win32
