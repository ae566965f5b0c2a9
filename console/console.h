// The processing console of a run: its colours, its primitives and the two endings.
// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "resources/console_blocks.h"

// A console text attribute; only the foreground bits are used (blue 1, green 2,
// red 4, intensity 8).
using ConsoleColor = uint16_t;

inline constexpr ConsoleColor kColorHidden = 0;    // hides the key-wait prompt
inline constexpr ConsoleColor kColorResting = 9;   // bright blue, between blocks
inline constexpr ConsoleColor kColorStatus = 13;   // bright magenta status words
inline constexpr ConsoleColor kColorFailure = 14;  // bright yellow failure words
inline constexpr ConsoleColor kColorDetail = 15;   // bright white

// What a concrete console does. The window console keeps every window of the
// program repainting while it waits; the recording console serves the tests.
class IConsole {
public:
    virtual ~IConsole() = default;
    virtual void Open(const std::string& title) = 0;
    virtual void Close() = 0;
    virtual void SetColor(ConsoleColor color) = 0;
    // Shows text in the current colour, as it arrives.
    virtual void Write(std::string_view text) = 0;
    // The same for what a program the run started printed (the game's tool):
    // a console may leave out its progress lines, or its line ends' carriage
    // returns where no terminal shows them.
    virtual void WriteToolOutput(std::string_view text) { Write(text); }
    // Waits the given time while the program's windows stay live.
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
    // Returns once a key has been pressed in the console.
    virtual void WaitForKey() = 0;
    // Called often during long operations (a tool run) so windows can repaint.
    virtual void KeepAlive() {}
    // Runs work, which writes to this console, and returns once it is done. A
    // console that paints its window on the calling thread runs work on a
    // thread of its own meanwhile, so painting never holds the work up; work
    // may then only SetColor, Write and KeepAlive, and touches no window.
    virtual void RunBeside(const std::function<void()>& work) { work(); }
    // Whether the person asked the run to stop (the console's Stop button, or
    // Ctrl+C on a terminal). Asked from the run's thread, often.
    virtual bool StopRequested() const { return false; }
    // Shows how far the run is, after the console's title ("37 of 120 - 2:10 left").
    virtual void ShowProgress(const std::string& text) { (void)text; }
};

void OpenProcessingConsole(IConsole& console, const std::string& title);
void CloseProcessingConsole(IConsole& console);
void SetConsoleColor(IConsole& console, ConsoleColor color);

// A name (or any text from outside) made fit for one console line: control
// characters (line breaks, tabs and escapes among them, and the C1 controls
// as UTF-8 encodes them) shown as escapes such as \n, \t and \x1b, so a file
// name can neither move the terminal's cursor nor print a false line.
std::string PrintableName(std::string_view text);
// The same for the output of a program the run started: its line ends and tabs
// stay, every other control character is shown as an escape.
std::string PrintableOutput(std::string_view text);
// Writes PrintableOutput(text) as tool output, without a copy when text needs no escape.
void WritePrintableOutput(IConsole& console, std::string_view text);

// Formats like printf and writes the whole result at once; no newline is added.
void ConsolePrint(IConsole& console, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Prints rows of the status block table one after the other: each status word
// in its colour, each detail in 15, then back to 9. The "{}" of the rows take
// args in order. A colour is set only where it changes within the block.
void PrintStatusBlock(IConsole& console, const std::vector<res::Block>& rows,
                      const std::vector<std::string>& args);
// The common case: one row.
void PrintStatusBlock(IConsole& console, res::Block row, const std::vector<std::string>& args);

void PrintBanner(IConsole& console);
// Waits 2000 ms, prints the heading, then 5 down to 0 a second apart.
void CountdownEnding(IConsole& console);
// Prints the prompt in 13, switches to 0 and waits for a key press.
void KeyWaitEnding(IConsole& console);

inline constexpr const char* kCompressConsoleTitle = "Velmorantix Processing!!!!";
inline constexpr const char* kDecompressConsoleTitle = "Unvelmorantix Processing!!!!";
