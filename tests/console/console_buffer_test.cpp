// The console window's text model: runs, line ends, control text, limits, palette.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_buffer.h"
#include "resources/control_colours.h"

namespace {

// Joins the lines with "|", which none of the sample texts contains, so each bar in an expected
// string marks a line break. The line still being written is included, even when it is empty.
std::string AllLines(const ConsoleBuffer& buffer) {
    std::string all;
    for (size_t i = 0; i < buffer.LineCount(); ++i) all += (i ? "|" : "") + buffer.LineText(i);
    return all;
}

// Decodes each run by itself, so a character whose bytes fall into two runs is not joined. This is
// the count the buffer's own columns value is compared with.
size_t DecodedColumns(const ConsoleLine& line) {
    size_t columns = 0;
    for (const ConsoleRun& run : line.runs) columns += DecodeConsoleText(run.text).size();
    return columns;
}

TEST(ConsoleBuffer, RunsFollowColourChangesAndLinesFollowLineEnds) {
    ConsoleBuffer buffer;
    buffer.SetColor(15);
    buffer.Write("ab");
    buffer.SetColor(9);  // no text in 9: no run
    buffer.SetColor(13);
    buffer.Write("cd\nef");
    buffer.Write("g\n");

    // Two ended lines and the empty one after the last line end. "ef" and "g" come from separate
    // writes but share a colour and a line, so they form one run.
    ASSERT_EQ(buffer.LineCount(), 3u);
    const ConsoleLine& first = buffer.Line(0);
    ASSERT_EQ(first.runs.size(), 2u);
    EXPECT_EQ(first.runs[0].color, 15);
    EXPECT_EQ(first.runs[0].text, "ab");
    EXPECT_EQ(first.runs[1].color, 13);
    EXPECT_EQ(first.runs[1].text, "cd");
    ASSERT_EQ(buffer.Line(1).runs.size(), 1u);
    EXPECT_EQ(buffer.Line(1).runs[0].text, "efg");
    EXPECT_EQ(buffer.Line(2).columns, 0u);  // the line being written
}

TEST(ConsoleBuffer, ControlTextBecomesWhatATerminalShows) {
    struct Case {
        const char* name;
        // Written one after another to the same buffer, so a carriage return or an escape sequence
        // cut between two writes has to be remembered across calls.
        std::vector<std::string> writes;
        std::string lines;
    };
    // A lone carriage return clears nothing until more text arrives: "75%" replaces "50%", but
    // "done" stays. A tab after one column adds seven spaces to reach column 8, and one at column
    // 8 adds eight to reach 16.
    const Case cases[] = {
        {"crlf is one line end", {"a\r\nb"}, "a|b"},
        {"crlf split over writes", {"abc\r", "\ndef"}, "abc|def"},
        {"lone cr starts the line over", {"50%\r", "75%"}, "75%"},
        {"cr then nothing keeps the line", {"done\r"}, "done"},
        {"tab to the next multiple of eight", {"a\tb\tc"}, "a       b       c"},
        {"tab at a multiple of eight", {"abcdefgh\tx"}, "abcdefgh        x"},
        {"bell backspace and form feed dropped", {"a\x07" "b\x08" "c\x0c" "d\x7f"}, "abcd"},
        {"colour escapes dropped", {"\x1b[1;31mred\x1b[0m"}, "red"},
        {"escape split over writes", {"x\x1b[3", "2my"}, "xy"},
        {"title escape dropped", {"\x1b]0;title\x07" "after"}, "after"},
        {"unfinished escape ends at line end", {"\x1b]0;tit\nnext"}, "|next"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleBuffer buffer;
        for (const std::string& w : c.writes) buffer.Write(w);
        EXPECT_EQ(AllLines(buffer), c.lines);
        // Bytes and columns can be compared directly here because the remaining text is plain
        // ASCII.
        for (size_t i = 0; i < buffer.LineCount(); ++i)
            EXPECT_EQ(buffer.Line(i).columns, buffer.LineText(i).size());
    }
}

TEST(ConsoleBuffer, ColumnsCountCharactersAsTheyAreDrawn) {
    struct Case {
        const char* name;
        std::string text;
        std::u32string drawn;
    };
    // A lead byte with no valid continuation after it is read as Latin-1, so 0xE9 before "!" is
    // one é. A sequence that began properly and was then cut, such as E2 82 before "x", becomes
    // one replacement character, giving two columns with the "x".
    const Case cases[] = {
        {"utf-8", "caf\xc3\xa9 \xe2\x82\xac", U"caf\u00e9 \u20ac"},
        {"latin-1 byte", "caf\xe9!", U"caf\u00e9!"},
        {"stray continuation", "a\x80" "b", U"a\u0080b"},
        {"cut sequence", "\xe2\x82x", U"\uFFFDx"},
        {"overlong", "\xc0\xaf", U"\u00c0\u00af"},
        {"surrogate", "\xed\xa0\x80", U"\uFFFD"},
        {"four bytes", "\xf0\x9f\x99\x82", U"\U0001F642"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeConsoleText(c.text), c.drawn);
        // Written byte by byte, the buffer must count what the view will draw.
        ConsoleBuffer buffer;
        for (char ch : c.text) buffer.Write(std::string(1, ch));
        EXPECT_EQ(buffer.Line(0).columns, c.drawn.size());
        EXPECT_EQ(DecodedColumns(buffer.Line(0)), c.drawn.size());
    }

    // A colour change in the middle of a character splits it the same way on both sides.
    ConsoleBuffer buffer;
    // The first two bytes of the euro sign go to one run and the third to another. The buffer must
    // not count them as one character, since decoding run by run never sees them together.
    buffer.Write("\xe2\x82");
    buffer.SetColor(13);
    buffer.Write("\xac");
    EXPECT_EQ(buffer.Line(0).columns, DecodedColumns(buffer.Line(0)));
}

TEST(ConsoleBuffer, LongLinesContinueAndOldLinesGo) {
    ConsoleBuffer narrow(100, 10);
    // The limits are 100 lines and 10 columns, so 25 characters continue as 10, 10 and 5.
    narrow.Write(std::string(25, 'x'));
    EXPECT_EQ(AllLines(narrow), "xxxxxxxxxx|xxxxxxxxxx|xxxxx");
    // A character is never split across lines.
    ConsoleBuffer accents(100, 10);
    // Width is counted in characters: nine x and the first é fill ten columns with eleven bytes,
    // and the second é moves on whole.
    accents.Write(std::string(9, 'x') + "\xc3\xa9\xc3\xa9");
    ASSERT_EQ(accents.LineCount(), 2u);
    EXPECT_EQ(accents.LineText(1), "\xc3\xa9");

    // 20 MB of lines of different lengths, in pipe-sized chunks.
    ConsoleBuffer buffer(100, 50);
    std::string chunk;
    uint64_t lines = 0;
    while (chunk.size() < 64 * 1024) {
        // Lengths run from 0 to 69 against a limit of 50, which mixes empty, short and continued
        // lines.
        chunk += std::string(lines % 70, 'a' + lines % 26) + "\n";
        ++lines;
    }
    // Whole chunks only. Each ends with a line end, so the next starts on a fresh line and makes
    // the same number of rows.
    const int chunks = 20 * 1024 * 1024 / static_cast<int>(chunk.size());
    uint64_t rows = 0;  // lines the buffer makes of one chunk (long ones continue)
    // A line of exactly 50 still makes one row: its line end must not add an empty one. Lengths up
    // to 69 never need a third.
    for (uint64_t n = 0; n < lines; ++n) rows += (n % 70) > 50 ? 2 : 1;
    const uint64_t versionBefore = buffer.Version();
    for (int i = 0; i < chunks; ++i) buffer.Write(chunk);
    buffer.Write("last");

    EXPECT_EQ(buffer.LineCount(), 100u);
    EXPECT_LE(buffer.StoredBytes(), 100u * 50u);
    // No row may be lost uncounted: those dropped and those kept add up to all rows written, plus
    // one for "last".
    EXPECT_EQ(buffer.DroppedLines() + buffer.LineCount(), rows * chunks + 1);
    EXPECT_EQ(buffer.LineText(99), "last");
    EXPECT_GT(buffer.Version(), versionBefore);

    // At the default limits a flood without line ends stays bounded too.
    ConsoleBuffer unbroken;
    const std::string block(1 << 20, 'z');
    // With no line end, rows arise just from the column limit, and 20 MiB must make enough of them
    // to reach the line limit.
    for (int i = 0; i < 20; ++i) unbroken.Write(block);
    EXPECT_EQ(unbroken.LineCount(), ConsoleBuffer::kDefaultMaxLines);
    EXPECT_LE(unbroken.StoredBytes(), ConsoleBuffer::kDefaultMaxLines * ConsoleBuffer::kDefaultMaxColumns);
}

TEST(ConsoleBuffer, VersionChangesOnlyWithTheText) {
    ConsoleBuffer buffer;
    const uint64_t start = buffer.Version();
    // Neither a colour change nor a dropped bell alters the text, so the version has to stay the
    // same after both.
    buffer.SetColor(14);
    buffer.Write("\x07");
    EXPECT_EQ(buffer.Version(), start);
    buffer.Write("x");
    EXPECT_NE(buffer.Version(), start);
}

TEST(ConsolePalette, TodaysWindowsColoursFromTheForegroundBits) {
    const uint32_t expected[16] = {0x0C0C0C, 0x0037DA, 0x13A10E, 0x3A96DD, 0xC50F1F, 0x881798,
                                   0xC19C00, 0xCCCCCC, 0x767676, 0x3B78FF, 0x16C60C, 0x61D6D6,
                                   0xE74856, 0xB4009E, 0xF9F1A5, 0xF2F2F2};
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        // The table holds 0xRRGGBB, so red is in the top byte; the casts keep the low eight bits
        // of each shifted value.
        const ConsoleRgb want{static_cast<uint8_t>(expected[i] >> 16), static_cast<uint8_t>(expected[i] >> 8),
                              static_cast<uint8_t>(expected[i])};
        EXPECT_EQ(ConsolePaletteRgb(i), want);
        // Only the low four bits choose the colour: 0x4E gives the same entry as 14.
        EXPECT_EQ(ConsolePaletteRgb(i | 0x40), want);  // background bits do not count
    }
}

double Luminance(ConsoleRgb c) { return RelativeLuminance(Rgb{c.r, c.g, c.b}); }

TEST(ConsolePalette, KeepsTheMeaningsAndTheToolsOutputReadsOnBlack) {
    // Each bright colour is the light form of its dark partner.
    for (int i = 1; i < 8; ++i) {
        SCOPED_TRACE(i);
        // Adding 8 sets the intensity bit, so 4 (C50F1F) is paired with 12 (E74856).
        EXPECT_GT(Luminance(ConsolePaletteRgb(i + 8)), Luminance(ConsolePaletteRgb(i)));
    }
    // The tool's output (9) and the plain text (7, 15) on the black background
    // reach the contrast readable text needs (4.5 : 1).
    for (int i : {7, 9, 15}) {
        SCOPED_TRACE(i);
        // The contrast ratio is (lighter + 0.05) / (darker + 0.05), and black has luminance 0. The
        // bound therefore asks for a luminance of at least 4.5 * 0.05 - 0.05 = 0.175.
        EXPECT_GE((Luminance(ConsolePaletteRgb(i)) + 0.05) / 0.05, 4.5);
    }
}

// The rows of each line as text, "|" between them.
std::string Wrapped(const std::string& line, size_t columns) {
    const std::u32string chars(line.begin(), line.end());
    std::string shown;
    for (const ConsoleRow& row : WrapConsoleLine(chars, columns)) {
        if (row.begin > row.end || row.end > line.size()) return "bad row";
        shown += (shown.empty() ? "" : "|") + line.substr(row.begin, row.end - row.begin);
    }
    return shown;
}

TEST(ConsoleWrap, BreaksBetweenWordsAndCutsOnlyWordsLongerThanARow) {
    const struct {
        const char* name;
        std::string line;
        size_t columns;
        std::string rows;
    } cases[] = {
        {"fits", "the other 48", 12, "the other 48"},
        {"empty", "", 10, ""},
        {"a word that would be cut goes whole to the next row", "skipped the other 48", 14,
         "skipped the|other 48"},
        {"the blank at the row's end is the break", "abcd efgh", 4, "abcd|efgh"},
        {"blanks at a break show on neither row", "ab    cd", 4, "ab|cd"},
        {"blanks at the end leave no empty row", "abcd    ", 4, "abcd"},
        {"a word longer than a row is cut", "abcdefghij", 4, "abcd|efgh|ij"},
        {"a long word after a short one starts its own row", "ab abcdefgh", 4, "ab|abcd|efgh"},
        {"leading blanks then a long word: cut, no empty row", "  abcdefgh", 4, "  ab|cdef|gh"},
        {"the line's indent stays on its first row", "   * title of the banner *", 12,
         "   * title|of the|banner *"},
        {"one column", "a b", 1, "a|b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Wrapped(c.line, c.columns), c.rows);
    }
}

}  // namespace
