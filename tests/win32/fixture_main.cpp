// A small Windows program for the process tests: "args" prints its arguments, "tree" starts a leaf and hangs,
// "compress" does the same as a hung tool would and notes the leaf's id in child.pid beside itself, "leaf" hangs,
// "note" writes its arguments as "args" prints them into noted.txt beside itself, whole or not at all,
// "where" prints its command line as the system gives it and its working folder, a line each.
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    const std::wstring mode = count > 1 ? args[1] : L"";
    if (mode == L"args") {
        // Plain line ends, so the output compares byte for byte.
        ::_setmode(::_fileno(stdout), _O_BINARY);
        // Each argument in brackets on a line of its own, so empty ones show too.
        for (int i = 2; i < count; ++i) std::printf("[%s]\n", Utf8(args[i]).c_str());
        return 0;
    }
    if (mode == L"where") {
        ::_setmode(::_fileno(stdout), _O_BINARY);
        wchar_t folder[MAX_PATH + 1];
        const DWORD n = ::GetCurrentDirectoryW(MAX_PATH + 1, folder);
        std::printf("%s\n%s\n", Utf8(::GetCommandLineW()).c_str(), n ? Utf8(folder).c_str() : "");
        return 0;
    }
    if (mode == L"note") {
        std::wstring folder = args[0];
        folder.erase(folder.find_last_of(L"\\/") + 1);
        const std::wstring part = folder + L"noted.part", done = folder + L"noted.txt";
        FILE* f = ::_wfopen(part.c_str(), L"wb");
        if (!f) return 2;
        for (int i = 2; i < count; ++i) std::fprintf(f, "[%s]\n", Utf8(args[i]).c_str());
        std::fclose(f);
        return ::MoveFileW(part.c_str(), done.c_str()) ? 0 : 2;
    }
    if (mode == L"tree" || mode == L"compress") {
        std::wstring line = L"\"" + std::wstring(args[0]) + L"\" leaf";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
            return 2;
        std::printf("leaf %lu\n", info.dwProcessId);
        std::fflush(stdout);
        if (mode == L"compress") {
            std::wstring pidFile = args[0];
            pidFile.erase(pidFile.find_last_of(L"\\/") + 1);
            pidFile += L"child.pid";
            if (FILE* f = ::_wfopen(pidFile.c_str(), L"wb")) {
                std::fprintf(f, "%lu\n", info.dwProcessId);
                std::fclose(f);
            }
        }
    }
    if (mode == L"tree" || mode == L"compress" || mode == L"leaf") {
        ::Sleep(INFINITE);
    }
    return 1;
}
