// The text model of the console window: coloured lines with a bounded scrollback.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

struct ConsoleRgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const ConsoleRgb& other) const = default;
};

// The 16 console colours as today's Windows console shows them; only the
// foreground bits (the low four) of the attribute count, the background is
// always black.
ConsoleRgb ConsolePaletteRgb(int index);

// Text of one colour within a line. Bytes are kept as written (UTF-8 when the
// tool writes it); the line's column count says how many characters they make.
struct ConsoleRun {
    ConsoleColor color = 0;
    std::string text;
};

struct ConsoleLine {
    std::vector<ConsoleRun> runs;
    size_t columns = 0;  // characters shown, as DecodeConsoleText counts them
};

// How written text becomes lines:
// - "\n" ends a line; "\r\n" counts as one line end.
// - A lone "\r" starts the line over: the text that follows it replaces what the
//   line held (the way progress counters redraw themselves in a terminal).
// - A tab moves to the next multiple of 8 columns, filling with spaces.
// - Other control characters and terminal escape sequences (ESC [ ... and
//   ESC ] ... ) are dropped, never shown raw.
// - A line longer than the column limit continues on a new line, so nothing
//   is cut; once there are more lines than the line limit the oldest go.
// Appending costs amortised constant time per byte.
class ConsoleBuffer {
public:
    static constexpr size_t kDefaultMaxLines = 5000;
    static constexpr size_t kDefaultMaxColumns = 2000;

    explicit ConsoleBuffer(size_t maxLines = kDefaultMaxLines, size_t maxColumns = kDefaultMaxColumns);

    void SetColor(ConsoleColor color) { color_ = color; }
    ConsoleColor Color() const { return color_; }
    void Write(std::string_view text);
    void Clear();

    // Never zero: the last line is the one being written, empty after a "\n".
    size_t LineCount() const { return lines_.size(); }
    const ConsoleLine& Line(size_t index) const { return lines_[index]; }
    // The line's characters without colours, as bytes.
    std::string LineText(size_t index) const;

    // Lines dropped from the front since the buffer was made; with it a line
    // keeps a stable number (DroppedLines() + index) while older ones go.
    uint64_t DroppedLines() const { return dropped_; }
    // Bytes of text held by all lines, and the limits.
    size_t StoredBytes() const { return storedBytes_; }
    size_t MaxLines() const { return maxLines_; }
    size_t MaxColumns() const { return maxColumns_; }

    // Changes whenever the visible content changes, so a view knows when to repaint.
    uint64_t Version() const { return version_; }

private:
    enum class Escape { None, Start, Csi, Osc, OscEnd };

    void AppendPlain(std::string_view bytes, size_t columns);
    void BreakLine();
    void RestartLine();
    void ResolvePendingReturn();

    std::deque<ConsoleLine> lines_;
    size_t maxLines_;
    size_t maxColumns_;
    ConsoleColor color_ = 7;
    uint64_t dropped_ = 0;
    size_t storedBytes_ = 0;
    uint64_t version_ = 0;
    bool pendingReturn_ = false;   // a "\r" waits to see whether "\n" follows
    int utf8Pending_ = 0;          // continuation bytes still expected by the last character
    bool runOpen_ = false;         // the last run of the last line takes more text
    Escape escape_ = Escape::None;
    size_t escapeLength_ = 0;
};

// Decodes a run's bytes into characters, one per column as ConsoleLine counts
// them: well-formed UTF-8 gives its characters; a lone byte that does not start
// valid UTF-8 is taken as Latin-1; a broken multi-byte sequence gives U+FFFD.
std::u32string DecodeConsoleText(std::string_view bytes);

// One row of a line as a window of some width shows it: the characters
// [begin, end) of the line.
struct ConsoleRow {
    size_t begin = 0;
    size_t end = 0;
    bool operator==(const ConsoleRow& other) const = default;
};

// The rows of a line of chars in a window columns wide: a line that does not
// fit breaks after the last blank that leaves the row within the width, so
// words stay whole; the blanks at a break show on neither row. A word longer
// than a row is cut where the row ends. An empty line is one empty row.
std::vector<ConsoleRow> WrapConsoleLine(std::u32string_view chars, size_t columns);
