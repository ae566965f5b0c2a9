// What a run cut off in the middle left behind, finished or undone by the next run in its folder.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compress/run_recovery.h"
#include "package_writer.h"
#include "platform/file_stamp.h"
#include "platform/fs.h"
#include "run_fixture.h"
#include "tests/support/recording_console.h"
#include "uz/uz.h"

using testsupport::DecodedUz;
using testsupport::FileExists;
using testsupport::ListNames;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

using Kind = JournalEntry::Kind;

std::string Uz(const std::string& data, const std::string& storedName) {
    const std::vector<uint8_t> uz =
        uz::Encode(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), storedName, 1);
    return std::string(uz.begin(), uz.end());
}

class Recovery : public ::testing::Test {
protected:
    testsupport::TempDir dir{"vx-recover"};
    std::string work = dir / "work";
    std::string system = dir / "System";
    RecordingConsole console;

    void SetUp() override {
        ASSERT_TRUE(platform::CreateFolder(work));
        ASSERT_TRUE(platform::CreateFolder(system));
    }

    // What a cut-off run noted, then the next run of kind taking over.
    void CutOff(const std::vector<JournalEntry>& entries) {
        RunJournal journal(work);
        ASSERT_TRUE(journal.Begin());
        for (const JournalEntry& entry : entries) journal.Note(entry);
    }
    void NextRun(RecoveryKind kind) {
        RunJournal journal(work);
        RecoverAndBeginJournal(console, journal, work, kind);
    }
    std::string Text() const { return console.Transcript(); }
    bool Said(const std::string& line) const {
        return Text().find("{13}RECOVERED >{15} " + line + "\n") != std::string::npos;
    }
};

// A compress call's result beside its source: proven, it goes to Compress; a
// half-made one goes; one that stood there before the call is not touched;
// one whose source is gone is all there is of the package and is kept.
TEST_F(Recovery, ResultsBesideTheirSourcesAreFinishedOrUndone) {
    WriteFile(work + "/Good.unr", "good");
    WriteFile(work + "/Good.unr.uz", Uz("good", "Good.unr"));
    WriteFile(work + "/Half.unr", "half");
    WriteFile(work + "/Half.unr.uz", Uz("half", "Half.unr").substr(0, 20));
    WriteFile(work + "/Mine.unr", "mine");
    WriteFile(work + "/Mine.unr.uz", "the user's own file of that name");
    const platform::FileStamp mine = platform::StampFile(work + "/Mine.unr.uz");
    WriteFile(work + "/Only.unr.uz", Uz("only", "Only.unr"));  // its source was deleted
    WriteFile(work + "/Lost.unr.uz", Uz("lost", "Lost.unr").substr(0, 20));
    WriteFile(work + "/.Good.unr.uz.vxtmp-a1b2c3", "a temporary file");
    std::vector<JournalEntry> entries;
    for (const char* name : {"Good.unr", "Half.unr", "Only.unr", "Lost.unr", "Never.unr"})
        entries.push_back({Kind::Result, {work + "/" + name + ".uz", work + "/" + name, ""}});
    entries.push_back({Kind::Result, {work + "/Mine.unr.uz", work + "/Mine.unr", StampText(mine)}});
    CutOff(entries);

    NextRun(RecoveryKind::Compress);
    EXPECT_TRUE(Said("Good.unr.uz decodes to exactly Good.unr: moved into Compress")) << Text();
    EXPECT_EQ(DecodedUz(ReadFile(work + "/Compress/Good.unr.uz")), "good");
    EXPECT_TRUE(Said("Half.unr.uz was left half made: removed")) << Text();
    EXPECT_FALSE(FileExists(work + "/Half.unr.uz"));
    EXPECT_EQ(ReadFile(work + "/Mine.unr.uz"), "the user's own file of that name");
    EXPECT_TRUE(Said("Only.unr.uz decodes whole and is all that is left of Only.unr: moved into Compress")) << Text();
    EXPECT_EQ(DecodedUz(ReadFile(work + "/Compress/Only.unr.uz")), "only");
    EXPECT_TRUE(Said("Lost.unr.uz was left where it is (the .uz is cut short), since Lost.unr is no longer there "
                     "to make it again"))
        << Text();
    EXPECT_TRUE(FileExists(work + "/Lost.unr.uz"));
    EXPECT_TRUE(Said("1 temporary file of a run that was cut off removed")) << Text();
    for (const auto& [source, data] : {std::pair{"Good.unr", "good"}, {"Half.unr", "half"}, {"Mine.unr", "mine"}})
        EXPECT_EQ(ReadFile(work + "/" + source), data) << "sources stay for the run to compress";
    // The journal is this run's now, and holds nothing of the last one.
    EXPECT_TRUE(RunJournal(work).Leftovers().empty());
}

// A decompress call's package in the System folder goes only when it is what
// its .uz holds, wherever the run had moved the .uz by then, or its copy.
TEST_F(Recovery, PackagesInTheSystemFolderGoOnlyWhenTheyAreOurs) {
    const std::string out = work + "/Decompress";
    ASSERT_TRUE(platform::CreateFolder(out));
    ASSERT_TRUE(platform::CreateFolder(out + "/Backup"));
    const std::string a = testsupport::MakePackage("a"), b = testsupport::MakePackage("b"),
                      c = testsupport::MakePackage("c"), game = testsupport::MakePackage("the game's own");
    WriteFile(work + "/A.u.uz", Uz(a, "A.u"));
    WriteFile(system + "/A.u", a);
    WriteFile(system + "/.A.u.vxtmp-x1y2z3", "half of A.u");
    WriteFile(out + "/Backup/B.u.uz", Uz(b, "B.u"));  // the run moved it there already
    WriteFile(system + "/B.u", b);
    WriteFile(out + "/C.u", c);  // its copy was in place; the .uz is gone
    WriteFile(system + "/C.u", c);
    WriteFile(work + "/Core.u.uz", Uz(testsupport::MakePackage("another Core"), "Core.u"));
    WriteFile(system + "/Core.u", game);
    std::vector<JournalEntry> entries;
    for (const char* name : {"A.u", "B.u", "C.u", "Core.u"})
        entries.push_back({Kind::Restored, {system + "/" + name, work + "/" + name + ".uz", out + "/" + name}});
    entries.push_back({Kind::Result, {work + "/X.unr.uz", work + "/X.unr", ""}});
    CutOff(entries);

    // A compress run leaves the System folder, which it does not hold, alone.
    NextRun(RecoveryKind::Compress);
    EXPECT_EQ(ListNames(system), (std::vector<std::string>{".A.u.vxtmp-x1y2z3", "A.u", "B.u", "C.u", "Core.u"}));
    EXPECT_EQ(RunJournal(work).Leftovers().size(), 4u) << "carried for the next decompress run";

    NextRun(RecoveryKind::Decompress);
    for (const char* name : {"A.u", "B.u", "C.u"})
        EXPECT_TRUE(Said(std::string(name) +
                         " was restored into the System folder by a run that was cut off: removed from there"))
            << Text();
    EXPECT_TRUE(Said("Core.u in the System folder was left as it is: it is not what Core.u.uz holds")) << Text();
    EXPECT_EQ(ListNames(system), std::vector<std::string>{"Core.u"});
    EXPECT_EQ(ReadFile(system + "/Core.u"), game);
    EXPECT_EQ(ReadFile(out + "/C.u"), c);
}

// A redirect run cut off leaves copies of the install's packages staged in
// the redirect folder: they go, and nothing of the redirect's own.
TEST_F(Recovery, ARedirectsStagedCopiesGo) {
    const std::string staging = work + "/" + kStagingFolderName;
    ASSERT_TRUE(platform::CreateFolder(staging));
    ASSERT_TRUE(platform::CreateFolder(staging + "/0"));
    WriteFile(staging + "/0/DM-Lost.unr", "a copy");
    WriteFile(staging + "/0/DM-Lost.unr.uz", "half a .uz");
    WriteFile(work + "/DM-Lost.unr.uz", Uz("lost", "DM-Lost.unr"));
    CutOff({});
    NextRun(RecoveryKind::Redirect);
    EXPECT_FALSE(platform::Exists(staging));
    EXPECT_TRUE(Said("the copies a run that was cut off staged in .velmorantix-staging removed")) << Text();
    EXPECT_EQ(DecodedUz(ReadFile(work + "/DM-Lost.unr.uz")), "lost");
}

}  // namespace

// With nothing listed, a folder a run was cut off in still gets its run: the
// leftovers are its work.
TEST_F(CompressWindowTest, ACutOffRunIsRecoveredEvenWithNothingListed) {
    WriteFile(work + "/Map.unr.uz", Uz("map", "Map.unr"));
    {
        RunJournal journal(work);
        ASSERT_TRUE(journal.Begin());
        journal.Note({Kind::Result, {work + "/Map.unr.uz", work + "/Map.unr", ""}});
    }
    dlg->RefreshPackageList(true);
    ASSERT_EQ(dlg->packages.list.Count(), 0);
    dlg->OnCompress();
    EXPECT_TRUE(prompts.warnings.empty());
    EXPECT_TRUE(Has("RECOVERED >{15} Map.unr.uz decodes whole and is all that is left of Map.unr: moved into Compress"))
        << Transcript(console);
    EXPECT_EQ(DecodedUz(ReadFile(work + "/Compress/Map.unr.uz")), "map");
    EXPECT_FALSE(FileExists(work + "/" + RunJournal::kFileName)) << "the run ended well";
}
