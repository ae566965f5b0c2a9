// The console primitives, the banner and the two endings.
// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

// Sends formatted text, coloured status blocks, the banner and the two endings through IConsole.
// For a status block, each row's texts come from res::BlockText, their placeholders are filled
// from the arguments, and the pieces are written in the row's colours. Blocks and the banner
// finish in kColorResting, while KeyWaitEnding leaves kColorHidden set.
void OpenProcessingConsole(IConsole& console, const std::string& title) { console.Open(title); }

void CloseProcessingConsole(IConsole& console) { console.Close(); }

void SetConsoleColor(IConsole& console, ConsoleColor color) { console.SetColor(color); }

void ConsolePrint(IConsole& console, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy. An empty result or
    // a formatting error (negative length) writes nothing.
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

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

void AppendEscape(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    switch (c) {
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default:
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
    }
}

bool KeptInOutput(unsigned char c) { return c == '\n' || c == '\r' || c == '\t'; }

// Escapes the control characters of text for which keep is false.
template <typename Keep>
std::string Escaped(std::string_view text, Keep keep) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // U+0080 to U+009F: a terminal may take them for the escapes they stand for.
        if (c == 0xc2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80) {
            AppendEscape(out, c);
            AppendEscape(out, static_cast<unsigned char>(text[++i]));
        } else if (IsControl(c) && !keep(c)) {
            AppendEscape(out, c);
        } else {
            out += text[i];
        }
    }
    return out;
}

// Writes text with each "{}" replaced by the next of args (nothing once they run out).
void WriteFilled(IConsole& console, std::string_view text, const std::vector<std::string>& args,
                 size_t& next) {
    std::string out;
    out.reserve(text.size() + 64);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}') {
            // The values are names, paths and reasons: one line each, whatever a name holds.
            if (next < args.size()) out += PrintableName(args[next++]);
            ++i;
        } else {
            out += text[i];
        }
    }
    console.Write(out);
}

}  // namespace

std::string PrintableName(std::string_view text) {
    return Escaped(text, [](unsigned char) { return false; });
}

std::string PrintableOutput(std::string_view text) { return Escaped(text, KeptInOutput); }

void WritePrintableOutput(IConsole& console, std::string_view text) {
    const bool plain = std::none_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c == 0xc2 || (IsControl(c) && !KeptInOutput(c));
    });
    if (plain)
        console.WriteToolOutput(text);
    else
        console.WriteToolOutput(PrintableOutput(text));
}

void PrintStatusBlock(IConsole& console, const std::vector<res::Block>& rows,
                      const std::vector<std::string>& args) {
    // One index runs through all rows: a status that takes args[0] leaves args[1] to its detail or
    // to the next row.
    size_t next = 0;
    bool known = false;
    ConsoleColor current = kColorResting;
    // Skips a colour that is already set. The first call must go through, because the colour on
    // entry is not known here.
    const auto setColor = [&](ConsoleColor color) {
        if (known && color == current) return;
        console.SetColor(color);
        current = color;
        known = true;
    };
    for (res::Block row : rows) {
        const res::BlockRow& text = res::BlockText(row);
        if (!text.status.empty()) {
            setColor(static_cast<ConsoleColor>(text.statusColor));
            WriteFilled(console, text.status, args, next);
        }
        setColor(kColorDetail);
        WriteFilled(console, text.detail, args, next);
    }
    console.SetColor(kColorResting);
}

void PrintStatusBlock(IConsole& console, res::Block row, const std::vector<std::string>& args) {
    PrintStatusBlock(console, std::vector<res::Block>{row}, args);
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
    // A second passes before each of the numbers 5 to 0, so with the opening two seconds the
    // ending sleeps for eight.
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
