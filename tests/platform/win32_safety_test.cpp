// The Windows half of the careful file calls, the run lock and program launches, on real files.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/file_safety.h"
#include "platform/folder_lock.h"
#include "platform/fs.h"
#include "platform/launch.h"

using namespace platform;

namespace {

// A fresh folder under the system's temporary folder, removed with everything in it.
class Win32Folder : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        root_ = std::filesystem::temp_directory_path() / ("vx-win32-" + std::to_string(seed()));
        // create_directory returns false for a folder that already exists, so a clash of random
        // names stops the test before its body runs.
        ASSERT_TRUE(std::filesystem::create_directory(root_));
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code does not throw, so a file that Windows still holds open
        // cannot turn the cleanup into a test failure.
        std::filesystem::remove_all(root_, ignored);
    }
    std::string Root() const { return root_.string(); }
    std::string At(const std::string& name) const { return JoinPath(Root(), name); }
    // Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
    // returns a string. The path comes back even if the write failed.
    std::string Put(const std::string& name, const std::string& data) const {
        const std::string path = At(name);
        EXPECT_TRUE(WriteFileAtomic(path, data));
        return path;
    }
    // The marker text keeps a file that cannot be read apart from an empty one, which gives "".
    static std::string Contents(const std::string& path) {
        std::string data;
        return ReadFile(path, data) ? data : "<missing>";
    }

private:
    std::filesystem::path root_;
};

TEST_F(Win32Folder, MoveNoReplaceNeverTakesAnOccupiedName) {
    const std::string from = Put("from.u", "new"), taken = Put("taken.uz", "old");
    // A refused move must leave both files as they were, so the source is checked as well as the
    // target.
    EXPECT_EQ(MoveNoReplace(from, taken), PlaceResult::Taken);
    EXPECT_EQ(Contents(from), "new");
    EXPECT_EQ(Contents(taken), "old");
    // A name that differs only in case is the same name here.
    EXPECT_EQ(MoveNoReplace(from, At("TAKEN.UZ")), PlaceResult::Taken);
    EXPECT_EQ(Contents(taken), "old");

    EXPECT_EQ(MoveNoReplace(from, At("free.uz")), PlaceResult::Placed);
    EXPECT_FALSE(Exists(from));
    EXPECT_EQ(Contents(At("free.uz")), "new");
    // The source went away with the move just before. That has to be reported as Failed, not
    // Taken, and must not create the target.
    EXPECT_EQ(MoveNoReplace(from, At("other.uz")), PlaceResult::Failed);
    EXPECT_FALSE(Exists(At("other.uz")));
}

TEST_F(Win32Folder, SameContentsNeedsTwoFilesWithTheSameBytes) {
    const std::string a = Put("a", "hello"), same = Put("same", "hello"), other = Put("other", "hellp"),
                      longer = Put("longer", "hello!");
    struct Case {
        const char* what;
        std::string left, right;
        bool same;
    };
    // "hellp" has the same size as "hello" and differs in its last byte, so comparing sizes or the
    // beginning is not enough. One path given twice counts as equal, while a folder, a missing
    // file or a device gives false.
    const Case cases[] = {
        {"equal bytes", a, same, true},
        {"one file twice", a, a, true},
        {"a byte apart", a, other, false},
        {"sizes apart", a, longer, false},
        {"a folder", a, Root(), false},
        {"a missing file", a, At("missing"), false},
        {"a device", a, At("NUL"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SameContents(c.left, c.right), c.same);
        // Asked both ways round, because the folder, the missing file or the device must be
        // refused on the left side too.
        EXPECT_EQ(SameContents(c.right, c.left), c.same);
    }
}

TEST_F(Win32Folder, PlainFileOrAbsentAndLinks) {
    const std::string file = Put("file.u", "x");
    struct Case {
        const char* what;
        std::string path;
        bool plainOrAbsent;
    };
    // Absent includes a path whose parent folder is missing. NUL names a device even with a folder
    // in front of it, so it is neither a plain file nor absent.
    const Case cases[] = {
        {"a file", file, true},
        {"nothing", At("missing.u"), true},
        {"nothing in a missing folder", At("missing\\file.u"), true},
        {"a folder", Root(), false},
        {"a device name", At("NUL"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsPlainFileOrAbsent(c.path), c.plainOrAbsent);
        EXPECT_FALSE(IsLink(c.path));
    }
    EXPECT_TRUE(FolderFoldsCase(Root()));
    // For a folder that does not exist the answer is false, even though its existing parent folds
    // case.
    EXPECT_FALSE(FolderFoldsCase(At("missing")));
    EXPECT_EQ(FinalLinkTarget(file), file);
}

TEST_F(Win32Folder, OneLockPerFolderWhateverNamesIt) {
    ASSERT_TRUE(CreateFolder(At("Work")));
    FolderLock first = TryLock(At("Work"));
    ASSERT_EQ(first.Status(), LockStatus::Locked);
    // Another case and a trailing backslash still name the same folder. The lock also holds
    // against a second attempt from this same process.
    EXPECT_EQ(TryLock(At("WORK\\")).Status(), LockStatus::HeldElsewhere);
    // The parent is a folder of its own, so the lock on Work does not cover it. The temporary
    // object gives its lock back at the end of the statement.
    EXPECT_EQ(TryLock(Root()).Status(), LockStatus::Locked);

    // Moving hands over the lock without a gap: first becomes false, the folder stays held, and
    // only Release on the new owner frees it.
    FolderLock moved = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(TryLock(At("work")).Status(), LockStatus::HeldElsewhere);
    moved.Release();
    EXPECT_EQ(TryLock(At("Work")).Status(), LockStatus::Locked);

    std::vector<DirEntry> entries;
    ASSERT_TRUE(ListFolder(At("Work"), entries));
    EXPECT_TRUE(entries.empty()) << "the lock must leave nothing in the folder";
    EXPECT_EQ(TryLock(At("missing")).Status(), LockStatus::CannotOpen);
    EXPECT_EQ(TryLock(Put("file", "x")).Status(), LockStatus::CannotOpen);
}

TEST_F(Win32Folder, BoundedReadsTakeOnlyPlainFiles) {
    const std::string file = Put("five", "12345");
    struct Case {
        const char* what;
        std::string path;
        size_t limit;
        ReadStatus status;
        OpenOutcome opened;
    };
    // The limit is inclusive: five bytes pass with limit 5 and are TooLarge with limit 4.
    // FileReader takes no limit, so it opens the file in both cases. A path that runs through a
    // plain file counts as Missing.
    const Case cases[] = {
        {"within the limit", file, 5, ReadStatus::Read, OpenOutcome::Opened},
        {"past the limit", file, 4, ReadStatus::TooLarge, OpenOutcome::Opened},
        {"nothing", At("missing"), 5, ReadStatus::Missing, OpenOutcome::Missing},
        {"through a file", JoinPath(file, "x"), 5, ReadStatus::Missing, OpenOutcome::Missing},
        {"a folder", Root(), 5, ReadStatus::NotRegular, OpenOutcome::NotRegularFile},
        {"a device", At("NUL"), 5, ReadStatus::NotRegular, OpenOutcome::NotRegularFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = "kept";
        EXPECT_EQ(ReadRegularFile(c.path, c.limit, out), c.status);
        // The output string changes only on success; after every other status it still holds its
        // earlier text.
        EXPECT_EQ(out, c.status == ReadStatus::Read ? "12345" : "kept");
        FileReader reader;
        EXPECT_EQ(reader.Open(c.path), c.opened);
    }

    FileReader reader;
    ASSERT_EQ(reader.Open(file), OpenOutcome::Opened);
    EXPECT_EQ(reader.Size(), 5);
    char buffer[8];
    // A read larger than the file returns the 5 bytes there are, the next one returns 0 for the
    // end, and a read after Close returns -1 and sets an error text.
    EXPECT_EQ(reader.Read(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "12345");
    EXPECT_EQ(reader.Read(buffer, sizeof buffer), 0);
    reader.Close();
    EXPECT_EQ(reader.Read(buffer, 1), -1);
    EXPECT_FALSE(reader.LastError().empty());
    EXPECT_GT(FreeBytes(file), 0);
    EXPECT_EQ(FreeBytes(At("missing\\deeper")), -1);
}

TEST(Win32Launch, ProgramsRunByThemselvesFromWhereTheyAre) {
    struct Case {
        const char* path;
        const char* program;
    };
    // A bare name gets ".\" in front, so that it means the current folder and is not searched for
    // elsewhere. Paths that already name a folder stay as they are.
    const Case cases[] = {
        {"ucc.exe", ".\\ucc.exe"},
        {"System\\ucc.exe", "System\\ucc.exe"},
        {"C:\\UT\\System\\ucc.exe", "C:\\UT\\System\\ucc.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ProgramLaunch launch = LaunchProgram(c.path);
        EXPECT_EQ(launch.prefix, std::vector<std::string>{c.program});
        EXPECT_TRUE(launch.error.empty());
        EXPECT_TRUE(launch.environment.empty());
        EXPECT_TRUE(LaunchEnvironment(launch.prefix).empty());
    }
}

}  // namespace
