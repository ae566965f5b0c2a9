// The run journal's file: entries noted, read back by the next run, carried over, and gone once a run ends well.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/file_stamp.h"
#include "platform/fs.h"
#include "support.h"
#include "tool/run_journal.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

using Kind = JournalEntry::Kind;

TEST(RunJournal, WhatARunCutOffNotedIsReadBackWhateverThePathsHold) {
    testsupport::TempDir dir{"vx-journal"};
    const std::vector<JournalEntry> entries = {
        {Kind::Result, {dir / "Map.unr.uz", dir / "Map.unr", ""}},
        {Kind::Restored, {"/g/System/A\tB.u", "/w/A\tB.u.uz", "/w/Decompress/A\tB.u"}},
        {Kind::Result, {"line\nbreak\\n.uz", "back\\slash\r", "1:2:3:4:5:1"}},
        {Kind::RunFolder, {"/tmp/vx-run-abc"}},
    };
    {
        RunJournal journal(dir.Path());
        ASSERT_TRUE(journal.Begin());
        for (const JournalEntry& entry : entries) journal.Note(entry);
        // Killed here: the journal object never ends.
    }
    RunJournal next(dir.Path());
    EXPECT_EQ(next.Path(), dir / RunJournal::kFileName);
    EXPECT_FALSE(platform::IsTemporaryName(RunJournal::kFileName));
    EXPECT_EQ(next.Leftovers(), entries);

    // A line cut off as it was written, and one of a kind this program does not know, are passed over.
    WriteFile(next.Path(), ReadFile(next.Path()) + "future\tx\n" + "result\t/half");
    EXPECT_EQ(next.Leftovers(), entries);
}

TEST(RunJournal, ARunThatEndsWellLeavesNothingButWhatItCarried) {
    testsupport::TempDir dir{"vx-journal"};
    RunJournal journal(dir.Path());
    ASSERT_TRUE(journal.Begin());
    journal.Note({Kind::Result, {"a.uz", "a", ""}});
    journal.End();
    EXPECT_FALSE(FileExists(journal.Path()));
    EXPECT_TRUE(journal.Leftovers().empty());

    // What a run leaves for another kind of run stays across runs that end well.
    const JournalEntry carried{Kind::Restored, {"/g/System/B.u", "/w/B.u.uz", "/w/Decompress/B.u"}};
    {
        RunJournal preparation(dir.Path());
        ASSERT_TRUE(preparation.Begin({carried}));
    }
    RunJournal run(dir.Path());
    ASSERT_TRUE(run.Continue());
    run.Note({Kind::Result, {"c.uz", "c", ""}});
    EXPECT_EQ(run.Leftovers().size(), 2u);
    run.End();
    EXPECT_EQ(run.Leftovers(), std::vector<JournalEntry>{carried});
}

TEST(RunJournal, NotesFromSeveralThreadsAreEachWhole) {
    testsupport::TempDir dir{"vx-journal"};
    RunJournal journal(dir.Path());
    ASSERT_TRUE(journal.Continue());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                journal.Note({Kind::Result, {std::string(300, 'a' + t) + std::to_string(i), "s", ""}});
        });
    for (std::thread& thread : threads) thread.join();
    const std::vector<JournalEntry> read = journal.Leftovers();
    ASSERT_EQ(read.size(), 1600u);
    for (const JournalEntry& entry : read) {
        ASSERT_EQ(entry.fields.size(), 3u);
        EXPECT_EQ(entry.fields[0].substr(0, 300), std::string(300, entry.fields[0][0]));
    }
}

TEST(RunJournal, StampsGoThroughTheirText) {
    testsupport::TempDir dir{"vx-journal"};
    WriteFile(dir / "file", "data");
    const platform::FileStamp stamp = platform::StampFile(dir / "file");
    EXPECT_EQ(StampFromText(StampText(stamp)), stamp);
    EXPECT_EQ(StampText(platform::StampFile(dir / "missing")), "");
    EXPECT_FALSE(StampFromText("").exists);
}

}  // namespace
