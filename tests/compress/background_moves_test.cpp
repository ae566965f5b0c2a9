// Moves made beside a run: every file reaches its folder, and what failed is
// printed when its batch is finished, in the order of the batches.
// SPDX-License-Identifier: MIT
#include "compress/background_moves.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "support.h"
#include "transcript.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::string MoveError(const std::string& path) { return "{14}<ERROR> MOVING FILE >{15} " + path + "\n{9}"; }
std::string Kept(const std::string& path) { return "{15}KEPT BESIDE AN EARLIER FILE > " + path + "\n{9}"; }

class BackgroundMovesTest : public ::testing::Test {
protected:
    TempDir dir{"vx-moves"};
    std::string dest = dir / "Dest";
    // Never created, so a move into it fails and yields an error line.
    std::string missing = dir / "Missing";
    RecordingConsole console;

    void SetUp() override { ASSERT_TRUE(platform::CreateFolder(dest)); }
};

}  // namespace

TEST_F(BackgroundMovesTest, MovesEveryFileAndPrintsItsLinesOnlyWhenFinished) {
    WriteFile(dir / "a.unr", "a");
    WriteFile(dir / "b.unr", "new b");
    WriteFile(dest + "/b.unr", "old b");
    WriteFile(dir / "c.unr.uz", "c");
    WriteFile(dir / "d.unr.uz", "new d");
    WriteFile(dest + "/d.unr.uz", "old d");
    BackgroundMoves moves(console);
    moves.Add(dir / "a.unr", dest);
    moves.Add(dir / "b.unr", dest);
    moves.Add(dir / "c.unr.uz", missing);
    moves.Add(dir / "d.unr.uz", dest, MoveRule::ReplaceResult);
    moves.Begin();
    EXPECT_EQ(Transcript(console), "") << "nothing is printed before the batch is finished";
    moves.Finish();

    EXPECT_EQ(ReadFile(dest + "/a.unr"), "a");
    EXPECT_EQ(ReadFile(dest + "/b.unr"), "old b") << "a different file of the same name is kept";
    EXPECT_EQ(ReadFile(dest + "/b (2).unr"), "new b");
    EXPECT_EQ(ReadFile(dest + "/d.unr.uz"), "new d") << "an older result is replaced";
    EXPECT_FALSE(platform::Exists(dir / "a.unr"));
    EXPECT_EQ(ReadFile(dir / "c.unr.uz"), "c") << "a move that fails leaves the file where it was";
    const std::string lines = Kept(testsupport::Joined(dest, "b (2).unr")) + MoveError(dir / "c.unr.uz");
    EXPECT_EQ(Transcript(console), lines) << "in the order of the moves";

    moves.Finish();  // nothing in hand
    moves.Add(dir / "c.unr.uz", dest);
    moves.Complete();
    EXPECT_EQ(ReadFile(dest + "/c.unr.uz"), "c");
    EXPECT_EQ(Transcript(console), lines);
}

TEST_F(BackgroundMovesTest, BatchesReportInTheirOrderAndTheLastIsMadeOnDestruction) {
    for (const char* name : {"x.unr", "y.unr", "z.unr"}) WriteFile(dir / name, name);
    {
        BackgroundMoves moves(console);
        moves.Add(dir / "x.unr", missing);
        moves.Begin();
        moves.Add(dir / "y.unr", missing);
        moves.Begin();  // finishes the first batch before it hands over the second
        // x.unr is reported by the second Begin; y.unr is not yet, although its batch has been
        // handed over.
        EXPECT_EQ(Transcript(console), MoveError(dir / "x.unr"));
        moves.Finish();
        EXPECT_EQ(Transcript(console), MoveError(dir / "x.unr") + MoveError(dir / "y.unr"));

        moves.Add(dir / "z.unr", dest);
        // No Finish follows: leaving the block destroys the BackgroundMoves, and the destructor
        // has to complete this batch before the checks below look at the disk.
        moves.Begin();
    }
    EXPECT_EQ(ReadFile(dest + "/z.unr"), "z.unr");
    EXPECT_FALSE(platform::Exists(dir / "z.unr"));
}
