// The console primitives, the banner, the two endings and the recording console.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/terminal_console.h"
#include "tests/support/recording_console.h"

namespace {

using std::chrono::milliseconds;

// Every call as one string: "{n}" for a colour, "sleep n", "key", or the text written.
std::vector<std::string> Steps(const RecordingConsole& console) {
    // Two writes in a row stay two entries, so a test can check how the text was split as well as
    // where the colours and waits fall.
    std::vector<std::string> steps;
    for (const RecordingConsole::Call& call : console.Calls()) {
        switch (call.kind) {
        case RecordingConsole::CallKind::Open: steps.push_back("open " + call.text); break;
        case RecordingConsole::CallKind::Close: steps.push_back("close"); break;
        case RecordingConsole::CallKind::SetColor: steps.push_back("{" + std::to_string(call.color) + "}"); break;
        case RecordingConsole::CallKind::Write: steps.push_back(call.text); break;
        case RecordingConsole::CallKind::Sleep: steps.push_back("sleep " + std::to_string(call.duration.count())); break;
        case RecordingConsole::CallKind::WaitForKey: steps.push_back("key"); break;
        }
    }
    return steps;
}

TEST(ConsoleText, BannerIsFourFixedWidthLinesInWhiteThenBlue) {
    RecordingConsole console;
    PrintBanner(console);
    const std::vector<std::string> expected = {
        "{15}",
        "\n         ******************************************\n",
        "         *         Velmorantix.exe                *\n",
        "         *         Author:*XQV*Moonlantern        *\n",
        "         ******************************************\n\n",
        "{9}",
    };
    EXPECT_EQ(Steps(console), expected);
    for (const RecordingConsole::Piece& piece : console.Pieces()) {
        EXPECT_EQ(piece.color, kColorDetail);
        // The first piece opens with a line break, which would make find return 0, so it is
        // skipped. The next break then ends the row after 9 spaces and 42 characters, at index 51.
        const std::string line = piece.text.substr(piece.text.front() == '\n' ? 1 : 0);
        EXPECT_EQ(line.find('\n'), 51u) << line;
    }
}

// The strings in braces fill the detail part: "3" and "Maps.unr" become "[3] Maps.unr". The colour
// goes 13, 15 and back to 9, so text written later does not inherit the detail colour.
TEST(ConsoleText, BlockPutsStatusAndDetailOnOneLine) {
    RecordingConsole console;
    PrintStatusBlock(console, res::Block::CompressSuccessful, {"3", "Maps.unr"});
    const std::vector<std::string> expected = {"{13}", "COMPRESS SUCCESSFUL>", "{15}", "[3] Maps.unr\n", "{9}"};
    EXPECT_EQ(Steps(console), expected);
    EXPECT_EQ(console.Text(), "COMPRESS SUCCESSFUL>[3] Maps.unr\n");
    EXPECT_EQ(console.TextIn(kColorStatus), "COMPRESS SUCCESSFUL>");
    EXPECT_EQ(console.Color(), kColorResting);
}

// A name can hold anything a file system allows: on the console it shows its
// control characters as escapes, so it can neither drive the terminal nor
// print a line of its own.
TEST(ConsoleText, NamesShowTheirControlCharactersAsEscapes) {
    struct Case {
        std::string text, name, output;
    };
    const Case cases[] = {
        {"DM-Deck16.unr", "DM-Deck16.unr", "DM-Deck16.unr"},
        {"\x1b[2J.unr.uz", "\\x1b[2J.unr.uz", "\\x1b[2J.unr.uz"},
        {"a\nb.unr", "a\\nb.unr", "a\nb.unr"},
        {"tab\there\r", "tab\\there\\r", "tab\there\r"},
        {"del\x7f", "del\\x7f", "del\\x7f"},
        {"csi\xc2\x9b" "1m", "csi\\xc2\\x9b1m", "csi\\xc2\\x9b1m"},     // U+009B, a terminal's escape too
        {"Stra\xc3\x9f" "e \xc2\xa9", "Stra\xc3\x9f" "e \xc2\xa9", "Stra\xc3\x9f" "e \xc2\xa9"},  // letters stay
        {"\\ already", "\\ already", "\\ already"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrintableName(c.text), c.name);
        EXPECT_EQ(PrintableOutput(c.text), c.output);
        RecordingConsole written;
        WritePrintableOutput(written, c.text);
        EXPECT_EQ(Steps(written), std::vector<std::string>{c.output});
    }
    RecordingConsole console;
    PrintStatusBlock(console, res::Block::CompressSuccessful, {"0", "a\nCOMPRESS SUCCESSFUL>[1] b.unr"});
    EXPECT_EQ(Steps(console), (std::vector<std::string>{"{13}", "COMPRESS SUCCESSFUL>", "{15}",
                                                        "[0] a\\nCOMPRESS SUCCESSFUL>[1] b.unr\n", "{9}"}));
}

TEST(ConsoleText, PrintFormatsAndWritesTheWholeResultOnce) {
    const std::string longName(5000, 'x');
    struct Case {
        const char* name;
        // A plain function pointer takes lambdas without captures alone, so the long name has to
        // come in as a parameter.
        void (*print)(IConsole&, const std::string&);
        std::string expected;
    };
    const Case cases[] = {
        {"index and name", [](IConsole& c, const std::string&) { ConsolePrint(c, "[%i] %s\n", 7, "A.u"); },
         "[7] A.u\n"},
        {"decimal", [](IConsole& c, const std::string&) { ConsolePrint(c, "%d files", -12); }, "-12 files"},
        {"no arguments", [](IConsole& c, const std::string&) { ConsolePrint(c, "NOTE: "); }, "NOTE: "},
        {"longer than any fixed buffer",
         [](IConsole& c, const std::string& s) { ConsolePrint(c, "[%i] %s\n", 0, s.c_str()); },
         "[0] " + longName + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingConsole console;
        c.print(console, longName);
        // Checked before the text, because Text() joins the writes and would look the same if the
        // result had gone out in several parts.
        ASSERT_EQ(console.WriteCount(), 1u);
        EXPECT_EQ(console.Text(), c.expected);
    }
}

TEST(ConsoleEndings, CountdownWaitsTwoSecondsThenCountsFiveToZero) {
    RecordingConsole console;
    CountdownEnding(console);
    std::vector<std::string> expected = {"sleep 2000", "\n\n\n                    EXITING IN!\n\n"};
    // The sleep comes before its number, and 0 is shown too, which makes six rounds.
    for (int n = 5; n >= 0; --n) {
        expected.push_back("sleep 1000");
        expected.push_back("                        " + std::to_string(n) + "\n\n");
    }
    EXPECT_EQ(Steps(console), expected);
    // 2000 ms up front plus 6 times 1000 ms gives 8000 ms.
    milliseconds total{0};
    for (milliseconds s : console.Sleeps()) total += s;
    EXPECT_EQ(total, milliseconds(8000));
}

// Colour 0 is set after the prompt and before the wait, and is not set back, so the prompt stays
// readable while text that follows is hidden.
TEST(ConsoleEndings, KeyWaitShowsPromptThenHidesWhatFollows) {
    RecordingConsole console;
    KeyWaitEnding(console);
    const std::vector<std::string> expected = {"{13}", "\n\n\n                    PRESS ANY KEY TO EXIT!\n", "{0}", "key"};
    EXPECT_EQ(Steps(console), expected);
    EXPECT_EQ(console.Color(), kColorHidden);
}

TEST(RecordingConsole, BlockingKeyWaitEndsOnPressFromAnotherThread) {
    RecordingConsole console;
    console.SetBlockingKeyWait(true);
    std::thread run([&] {
        console.WaitForKey();
        console.Write("after");
    });
    // Without this the check below could pass merely because the thread had not reached its wait
    // yet.
    ASSERT_TRUE(console.WaitUntilWaitingForKey(milliseconds(2000)));
    // Gives a wait that returned too early time to write "after" and so be noticed.
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(console.Text(), "");  // still waiting
    console.PressKey();
    run.join();
    EXPECT_EQ(console.Text(), "after");

    // A press that comes first is kept for the next wait.
    console.PressKey();
    // Runs on the test's own thread with nobody left to press a key, so it would hang if the
    // earlier press had been lost.
    console.WaitForKey();
    EXPECT_EQ(console.KeyWaitCount(), 2);
}

// The limit cuts the stored text, while the counts still cover everything written.
TEST(RecordingConsole, StoreLimitKeepsCountsAndTheBlocksBetweenFloods) {
    RecordingConsole console;
    console.SetStoreLimit(1000);
    PrintBanner(console);
    const uint64_t banner = console.BytesWritten();
    const std::string chunk(64 * 1024, 'o');
    constexpr int kChunks = 320;  // 20 MB of tool output
    for (int i = 0; i < kChunks; ++i) console.Write(chunk);
    PrintStatusBlock(console, res::Block::CompressSuccessful, {"0", "A.u"});

    // The 28 is the status block: 20 bytes for "COMPRESS SUCCESSFUL>" and 8 for "[0] A.u" with its
    // line break.
    EXPECT_EQ(console.BytesWritten(), banner + uint64_t(kChunks) * chunk.size() + 28);
    // Four banner lines, 320 chunks and the two halves of the block: 326 writes.
    EXPECT_EQ(console.WriteCount(), 4u + kChunks + 2);
    // The block is kept on top of the limit, so 1028 bytes are held although the flood had used up
    // the 1000.
    EXPECT_EQ(console.StoredBytes(), 1000u + 28);

    const std::vector<RecordingConsole::Piece> pieces = console.Pieces();
    // Keeps the indexes below from wrapping round, as size() is unsigned.
    ASSERT_GE(pieces.size(), 3u);
    const RecordingConsole::Piece& detail = pieces[pieces.size() - 1];
    const RecordingConsole::Piece& status = pieces[pieces.size() - 2];
    EXPECT_EQ(status, (RecordingConsole::Piece{kColorStatus, "COMPRESS SUCCESSFUL>", 20}));
    EXPECT_EQ(detail, (RecordingConsole::Piece{kColorDetail, "[0] A.u\n", 8}));
    // The banner leaves the resting colour set, so the chunks are written in it, while banner and
    // block text use other colours. Summing the byte counts, not the text lengths, gives the full
    // 20 MB even where text was dropped.
    uint64_t flood = 0;
    for (const RecordingConsole::Piece& piece : pieces)
        if (piece.color == kColorResting) flood += piece.bytes;
    EXPECT_EQ(flood, uint64_t(kChunks) * chunk.size());
}

}  // namespace

// The lines --quiet leaves out: the tool's own progress, never its complaints.
TEST(TerminalConsole, ToldApartTheToolsProgressFromItsOtherLines) {
    const std::pair<const char*, bool> lines[] = {
        {"Compressing /ut/Maps/DM-Deck16.unr (1021355 bytes)\n", true},
        {"stage 0: 0.000017 secs\r\n", true},
        {"  stage 3: 0.000454 secs\n", true},
        {"Total: 0.000606 secs\n", true},
        {"Compressed /ut/Maps/DM-Deck16.unr -> /ut/Maps/DM-Deck16.unr.uz (37%)\n", true},
        {"Decompressed /w/Map.unr.uz -> Map.unr\n", true},
        {"Source compress not found\n", false},
        {"Exiting due to error\n", false},
        {"General protection fault!\n", false},
        {"stage fright\n", false},
        {"\n", false},
    };
    for (const auto& [line, progress] : lines) EXPECT_EQ(TerminalConsole::IsToolProgressLine(line), progress) << line;
}
