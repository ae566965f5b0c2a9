// The console window's text model and its colour palette.
// SPDX-License-Identifier: MIT
#include "console/console_buffer.h"

#include <algorithm>
#include <array>

// Turns the raw byte stream of a run into coloured lines of bounded number and width, and turns
// stored bytes back into characters for painting. Write goes through the bytes with a small state
// machine whose state (an open escape sequence, a waiting carriage return, an unfinished UTF-8
// character) lives in members, so a sequence may be split over several calls. What it keeps ends
// up in the last line, with its byte count, and each change raises the version. DecodeConsoleText
// must give as many characters as Write counted columns, so the two have to change together.
ConsoleRgb ConsolePaletteRgb(int index) {
    // The colours of today's Windows console: the same sixteen meanings as the
    // classic table, but the dark blue of the tool's output (9) reads on black.
    static constexpr std::array<ConsoleRgb, 16> kPalette = {{
        {0x0C, 0x0C, 0x0C}, {0x00, 0x37, 0xDA}, {0x13, 0xA1, 0x0E}, {0x3A, 0x96, 0xDD},
        {0xC5, 0x0F, 0x1F}, {0x88, 0x17, 0x98}, {0xC1, 0x9C, 0x00}, {0xCC, 0xCC, 0xCC},
        {0x76, 0x76, 0x76}, {0x3B, 0x78, 0xFF}, {0x16, 0xC6, 0x0C}, {0x61, 0xD6, 0xD6},
        {0xE7, 0x48, 0x56}, {0xB4, 0x00, 0x9E}, {0xF9, 0xF1, 0xA5}, {0xF2, 0xF2, 0xF2},
    }};
    // The mask keeps the index within the table for any int: 23 gives entry 7.
    return kPalette[static_cast<unsigned>(index) & 0x0F];
}

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Continuation bytes a lead byte announces; 0 for bytes that cannot lead.
int SequenceTail(unsigned char b) {
    // C0 and C1 are left out because they could only begin overlong forms.
    if (b >= 0xC2 && b <= 0xDF) return 1;
    if (b >= 0xE0 && b <= 0xEF) return 2;
    // Leads above F4 would encode values past U+10FFFF.
    if (b >= 0xF0 && b <= 0xF4) return 3;
    return 0;
}

bool IsPrintableAscii(unsigned char b) { return b >= 0x20 && b < 0x7F; }

}  // namespace

// Limits of zero are raised to 1, and one empty line is added at once, because the other methods
// use lines_.back() without testing for an empty deque.
ConsoleBuffer::ConsoleBuffer(size_t maxLines, size_t maxColumns)
    : maxLines_(maxLines > 0 ? maxLines : 1), maxColumns_(maxColumns > 0 ? maxColumns : 1) {
    lines_.emplace_back();
}

void ConsoleBuffer::Write(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);

        if (escape_ != Escape::None) {
            // A byte that cannot belong to the sequence ends it and is then
            // handled as ordinary text.
            bool consumed = true;
            // A byte left unconsumed always comes with escape_ back at None, so the next turn
            // reads it as text and the loop moves on. A line feed inside an unfinished sequence
            // therefore still ends the line.
            switch (escape_) {
            case Escape::Start:
                if (b == '[') escape_ = Escape::Csi;
                else if (b == ']') escape_ = Escape::Osc;
                else if (b < 0x20) { escape_ = Escape::None; consumed = false; }
                else escape_ = Escape::None;
                break;
            case Escape::Csi:
                // The final byte ends the sequence; the length limit keeps an unfinished one from
                // swallowing output without end.
                if (b >= 0x40 && b <= 0x7E) escape_ = Escape::None;
                else if (b < 0x20 || b > 0x7E || ++escapeLength_ > 64) { escape_ = Escape::None; consumed = b >= 0x20; }
                break;
            case Escape::Osc:
                if (b == 0x07) escape_ = Escape::None;
                else if (b == 0x1B) escape_ = Escape::OscEnd;
                else if (b == '\n' || ++escapeLength_ > 512) { escape_ = Escape::None; consumed = b != '\n'; }
                break;
            case Escape::OscEnd:
                escape_ = Escape::None;
                consumed = b == '\\';
                break;
            case Escape::None:
                break;
            }
            if (consumed) ++i;
            continue;
        }

        // Printable ASCII is taken in one stretch, up to the room left on the line. With 1990 of
        // 2000 columns used, 30 characters are stored as 10, then a line break, then 20.
        if (IsPrintableAscii(b)) {
            ResolvePendingReturn();
            if (lines_.back().columns >= maxColumns_) BreakLine();
            const size_t room = maxColumns_ - lines_.back().columns;
            size_t end = i + 1;
            while (end < text.size() && end - i < room &&
                   IsPrintableAscii(static_cast<unsigned char>(text[end])))
                ++end;
            AppendPlain(text.substr(i, end - i), end - i);
            utf8Pending_ = 0;
            i = end;
            continue;
        }

        ++i;
        switch (b) {
        case '\n':
            // Forgetting the waiting return here is what lets "\r\n" keep the line's text.
            pendingReturn_ = false;
            BreakLine();
            break;
        case '\r':
            // Nothing is erased yet, so a counter ending in "\r" stays visible until new text
            // replaces it.
            pendingReturn_ = true;
            break;
        case '\t': {
            ResolvePendingReturn();
            if (lines_.back().columns >= maxColumns_) BreakLine();
            const size_t column = lines_.back().columns;
            // From column 10 this gives 6 spaces, up to column 16; the next line keeps a tab from
            // passing the column limit.
            size_t spaces = 8 - column % 8;
            if (spaces > maxColumns_ - column) spaces = maxColumns_ - column;
            AppendPlain(std::string(spaces, ' '), spaces);
            utf8Pending_ = 0;
            break;
        }
        case 0x1B:
            escape_ = Escape::Start;
            escapeLength_ = 0;
            break;
        default:
            if (b < 0x80) break;  // other control characters are not shown
            ResolvePendingReturn();
            {
                const std::vector<ConsoleRun>& runs = lines_.back().runs;
                // A new run decodes on its own, so no sequence carries into it.
                if (runs.empty() || runs.back().color != color_) utf8Pending_ = 0;
            }
            if (utf8Pending_ > 0 && IsContinuation(b)) {
                --utf8Pending_;
                // A continuation byte adds no column and skips the limit test, so a character
                // begun in the last column stays whole on its line.
                AppendPlain(std::string_view(text.data() + i - 1, 1), 0);
            } else {
                if (lines_.back().columns >= maxColumns_) BreakLine();
                // The bytes E2 82 AC count as 1, 0 and 0 columns, one character in all.
                utf8Pending_ = IsContinuation(b) ? 0 : SequenceTail(b);
                AppendPlain(std::string_view(text.data() + i - 1, 1), 1);
            }
            break;
        }
    }
}

void ConsoleBuffer::Clear() {
    // Cleared lines count as dropped, so their stable numbers are not used again.
    dropped_ += lines_.size();
    lines_.clear();
    lines_.emplace_back();
    storedBytes_ = 0;
    pendingReturn_ = false;
    utf8Pending_ = 0;
    escape_ = Escape::None;
    ++version_;
}

std::string ConsoleBuffer::LineText(size_t index) const {
    std::string text;
    for (const ConsoleRun& run : lines_[index].runs) text += run.text;
    return text;
}

void ConsoleBuffer::AppendPlain(std::string_view bytes, size_t columns) {
    ConsoleLine& line = lines_.back();
    // Text in the colour of the last run extends that run, so many small writes don't make many
    // runs.
    if (line.runs.empty() || line.runs.back().color != color_) line.runs.push_back({color_, {}});
    line.runs.back().text.append(bytes);
    line.columns += columns;
    storedBytes_ += bytes.size();
    ++version_;
}

void ConsoleBuffer::BreakLine() {
    lines_.emplace_back();
    utf8Pending_ = 0;
    // Lines are added one at a time, so removing a single line restores the limit.
    if (lines_.size() > maxLines_) {
        for (const ConsoleRun& run : lines_.front().runs) storedBytes_ -= run.text.size();
        lines_.pop_front();
        ++dropped_;
    }
    ++version_;
}

void ConsoleBuffer::RestartLine() {
    // The line object stays in place, so its stable number survives the redraw.
    ConsoleLine& line = lines_.back();
    for (const ConsoleRun& run : line.runs) storedBytes_ -= run.text.size();
    line.runs.clear();
    line.columns = 0;
    utf8Pending_ = 0;
    ++version_;
}

void ConsoleBuffer::ResolvePendingReturn() {
    if (!pendingReturn_) return;
    pendingReturn_ = false;
    RestartLine();
}

std::u32string DecodeConsoleText(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        const int tail = SequenceTail(b);
        if (b < 0x80 || tail == 0) {
            // ASCII, a stray continuation byte or a byte that cannot lead: one
            // character each, the high ones read as Latin-1.
            out.push_back(b);
            ++i;
            continue;
        }
        static constexpr unsigned char kLeadMask[] = {0, 0x1F, 0x0F, 0x07};
        char32_t code = b & kLeadMask[tail];
        size_t j = i + 1;
        int got = 0;
        while (got < tail && j < bytes.size() && IsContinuation(static_cast<unsigned char>(bytes[j]))) {
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (static_cast<unsigned char>(bytes[j]) & 0x3F);
            ++j;
            ++got;
        }
        if (got == 0) {
            // A lead byte with no continuation stands for itself, so a lone E9 reads as U+00E9.
            out.push_back(b);
        } else if (got < tail) {
            // One replacement covers the whole broken sequence, as Write counted one column for
            // it.
            out.push_back(U'\uFFFD');
        } else {
            // Two-byte forms need no overlong test because SequenceTail already refuses C0 and C1.
            const bool overlong = (tail == 2 && code < 0x800) || (tail == 3 && code < 0x10000);
            const bool invalid = overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF;
            out.push_back(invalid ? U'\uFFFD' : code);
        }
        i = j;
    }
    return out;
}

std::vector<ConsoleRow> WrapConsoleLine(std::u32string_view chars, size_t columns) {
    columns = std::max<size_t>(1, columns);
    std::vector<ConsoleRow> rows;
    size_t begin = 0;
    while (chars.size() - begin > columns) {
        // chars[limit] is the first character that does not fit on this row.
        const size_t limit = begin + columns;
        size_t cut = limit;
        while (cut > begin && chars[cut] != U' ') --cut;
        size_t end = cut;
        while (end > begin && chars[end - 1] == U' ') --end;
        if (end == begin) {
            // No blank after a word on the row: the word goes on to the next.
            rows.push_back({begin, limit});
            begin = limit;
            continue;
        }
        rows.push_back({begin, end});
        begin = cut;
        while (begin < chars.size() && chars[begin] == U' ') ++begin;
        if (begin == chars.size()) return rows;
    }
    rows.push_back({begin, chars.size()});
    return rows;
}
