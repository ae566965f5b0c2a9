// A small Windows program for the process tests: "args" prints its arguments, "tree" starts a leaf and hangs,
// "compress" does the same as a hung tool would and notes the leaf's id in child.pid beside itself, "leaf" hangs,
// "note" (or "--note", which the terminal's program passes on to the window program) writes its arguments
// as "args" prints them into noted.txt beside itself, whole or not at all,
// "where" prints its command line as the system gives it and its working folder, a line each,
// "console REPORT PROGRAM ARGS..." runs the program on a console of its own and writes what the console
// then shows into REPORT: each line's text, then the colours its characters were given.
// SPDX-License-Identifier: MIT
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

// Runs line with its standard handles on a new console of this program's, then writes the console's
// lines (blanks at the end cut) into report, and a last line "colours:" with each text attribute a
// character other than a blank was shown in.
int OnConsole(const std::wstring& report, std::wstring line) {
    ::FreeConsole();
    if (!::AllocConsole()) return 3;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr);
    const HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) return 3;
    // Wide and tall enough that no line of a short run wraps or scrolls away.
    ::SetConsoleScreenBufferSize(out, COORD{200, 500});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
        return 3;
    ::WaitForSingleObject(info.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(info.hProcess, &status);

    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (!::GetConsoleScreenBufferInfo(out, &screen)) return 3;
    FILE* f = ::_wfopen(report.c_str(), L"wb");
    if (!f) return 3;
    std::string colours;
    const SHORT width = screen.dwSize.X;
    for (SHORT row = 0; row <= screen.dwCursorPosition.Y; ++row) {
        std::wstring text(static_cast<size_t>(width), L' ');
        std::basic_string<WORD> attributes(static_cast<size_t>(width), 0);
        DWORD got = 0;
        ::ReadConsoleOutputCharacterW(out, text.data(), width, COORD{0, row}, &got);
        ::ReadConsoleOutputAttribute(out, attributes.data(), width, COORD{0, row}, &got);
        for (SHORT column = 0; column < width; ++column) {
            const std::string attribute = " " + std::to_string(attributes[column]);
            if (text[column] != L' ' && (colours + " ").find(attribute + " ") == std::string::npos) colours += attribute;
        }
        text.erase(text.find_last_not_of(L' ') + 1);
        std::fprintf(f, "%s\n", Utf8(text.c_str()).c_str());
    }
    std::fprintf(f, "colours:%s\n", colours.c_str());
    std::fclose(f);
    return static_cast<int>(status);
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
    if (mode == L"note" || mode == L"--note") {
        std::wstring folder = args[0];
        folder.erase(folder.find_last_of(L"\\/") + 1);
        const std::wstring part = folder + L"noted.part", done = folder + L"noted.txt";
        FILE* f = ::_wfopen(part.c_str(), L"wb");
        if (!f) return 2;
        for (int i = 2; i < count; ++i) std::fprintf(f, "[%s]\n", Utf8(args[i]).c_str());
        std::fclose(f);
        return ::MoveFileW(part.c_str(), done.c_str()) ? 0 : 2;
    }
    if (mode == L"console" && count > 3) {
        std::wstring line;
        for (int i = 3; i < count; ++i) line += (i > 3 ? L" \"" : L"\"") + std::wstring(args[i]) + L"\"";
        return OnConsole(args[2], line);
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
