// The console primitives, the banner and the two endings.
#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

void OpenProcessingConsole(IConsole& console, const std::string& title) { console.Open(title); }

void CloseProcessingConsole(IConsole& console) { console.Close(); }

void SetConsoleColor(IConsole& console, ConsoleColor color) { console.SetColor(color); }

void ConsolePrint(IConsole& console, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        console.Write(std::string_view(text.data(), static_cast<size_t>(length)));
    }
    va_end(again);
}

void PrintBlock(IConsole& console, ConsoleColor statusColor, const std::string& status,
                const std::string& detail) {
    console.SetColor(statusColor);
    console.Write(status);
    console.SetColor(kColorDetail);
    console.Write(detail);
    console.SetColor(kColorResting);
}

void PrintBanner(IConsole& console) {
    console.SetColor(kColorDetail);
    ConsolePrint(console, "\n         ******************************************\n");
    ConsolePrint(console, "         *         Velmorantix.exe                *\n");
    ConsolePrint(console, "         *         Author:*XQV*Moonlantern        *\n");
    ConsolePrint(console, "         ******************************************\n\n");
    console.SetColor(kColorResting);
}

void CountdownEnding(IConsole& console) {
    using std::chrono::milliseconds;
    console.Sleep(milliseconds(2000));
    ConsolePrint(console, "\n\n\n                    EXITING IN!\n\n");
    for (int n = 5; n >= 0; --n) {
        console.Sleep(milliseconds(1000));
        ConsolePrint(console, "                        %i\n\n", n);
    }
}

void KeyWaitEnding(IConsole& console) {
    console.SetColor(kColorStatus);
    ConsolePrint(console, "\n\n\n                    PRESS ANY KEY TO EXIT!\n");
    console.SetColor(kColorHidden);
    console.WaitForKey();
}
